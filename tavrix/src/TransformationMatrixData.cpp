/*
 * Expands the typed-data definition macro for both transformation matrix types.
 */
#include "Tavrix/TransformationMatrixData.h"

using namespace Tavrix;

TAVRIX_DEFINE_TYPEDDATA( TransformationMatrixfData )
TAVRIX_DEFINE_TYPEDDATA( TransformationMatrixdData )
