/*
 * Registers the base type that typed and compound data extend.
 */
#include "Tavrix/Data.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( Data )

Data::Data() = default;

Data::~Data() = default;
