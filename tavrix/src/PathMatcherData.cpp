/*
 * Expands the typed-data definition macro for `PathMatcherData` at file scope.
 */
#include "Tavrix/PathMatcherData.h"

using namespace Tavrix;

TAVRIX_DEFINE_TYPEDDATA( PathMatcherData )
