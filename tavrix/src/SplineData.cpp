/*
 * Expands the typed-data definition macro for scalar and colour splines.
 */
#include "Tavrix/SplineData.h"

using namespace Tavrix;

TAVRIX_DEFINE_TYPEDDATA( SplineffData )
TAVRIX_DEFINE_TYPEDDATA( SplineddData )
TAVRIX_DEFINE_TYPEDDATA( SplinefColor3fData )
TAVRIX_DEFINE_TYPEDDATA( SplinefColor4fData )
