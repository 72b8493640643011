/*
 * Declares the data classes that hold a component-wise transform, in float and double.
 */
#pragma once

#include "Tavrix/TransformationMatrix.h"
#include "Tavrix/TypedData.h"

namespace Tavrix
{

// Their ids, 155 and 156, come from `TypeIds`.
TAVRIX_DECLARE_TYPEDDATA( TransformationMatrixfData, TransformationMatrixfDataTypeId, TransformationMatrixf )
TAVRIX_DECLARE_TYPEDDATA( TransformationMatrixdData, TransformationMatrixdDataTypeId, TransformationMatrixd )

} // namespace Tavrix
