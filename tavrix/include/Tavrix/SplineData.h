#pragma once

#include "Tavrix/Spline.h"
#include "Tavrix/TypedData.h"

namespace Tavrix
{

// Splines held as data, as plugs and contexts exchange them.

TAVRIX_DECLARE_TYPEDDATA( SplineffData, SplineffDataTypeId, Splineff )
TAVRIX_DECLARE_TYPEDDATA( SplineddData, SplineddDataTypeId, Splinedd )
TAVRIX_DECLARE_TYPEDDATA( SplinefColor3fData, SplinefColor3fDataTypeId, SplinefColor3f )
TAVRIX_DECLARE_TYPEDDATA( SplinefColor4fData, SplinefColor4fDataTypeId, SplinefColor4f )

} // namespace Tavrix
