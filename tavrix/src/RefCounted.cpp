/*
 * Defines the `RefCounted` destructor out of line, with its default behaviour.
 */
#include "Tavrix/RefCounted.h"

using namespace Tavrix;

RefCounted::~RefCounted() = default;
