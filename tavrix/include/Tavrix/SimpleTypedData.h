#pragma once

#include "Tavrix/GeometricTypedData.h"
#include "Tavrix/InternedString.h"
#include "Tavrix/TypedData.h"

#include "Imath/ImathBox.h"
#include "Imath/ImathColor.h"
#include "Imath/ImathMatrix.h"
#include "Imath/ImathQuat.h"
#include "Imath/ImathVec.h"
#include "Imath/half.h"

#include <cstdint>
#include <string>

namespace Tavrix
{

// Data holding one scalar, string or Imath value. The Imath vectors are
// geometric (they carry an interpretation); colours, boxes, matrices and
// quaternions are not.

TAVRIX_DECLARE_TYPEDDATA( BoolData, BoolDataTypeId, bool )
TAVRIX_DECLARE_TYPEDDATA( CharData, CharDataTypeId, char )
TAVRIX_DECLARE_TYPEDDATA( UCharData, UCharDataTypeId, unsigned char )
TAVRIX_DECLARE_TYPEDDATA( ShortData, ShortDataTypeId, short )
TAVRIX_DECLARE_TYPEDDATA( UShortData, UShortDataTypeId, unsigned short )
TAVRIX_DECLARE_TYPEDDATA( IntData, IntDataTypeId, int )
TAVRIX_DECLARE_TYPEDDATA( UIntData, UIntDataTypeId, unsigned int )
TAVRIX_DECLARE_TYPEDDATA( Int64Data, Int64DataTypeId, std::int64_t )
TAVRIX_DECLARE_TYPEDDATA( UInt64Data, UInt64DataTypeId, std::uint64_t )
TAVRIX_DECLARE_TYPEDDATA( HalfData, HalfDataTypeId, half )
TAVRIX_DECLARE_TYPEDDATA( FloatData, FloatDataTypeId, float )
TAVRIX_DECLARE_TYPEDDATA( DoubleData, DoubleDataTypeId, double )
TAVRIX_DECLARE_TYPEDDATA( StringData, StringDataTypeId, std::string )
TAVRIX_DECLARE_TYPEDDATA( InternedStringData, InternedStringDataTypeId, InternedString )

TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2iData, V2iDataTypeId, Imath::V2i )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3iData, V3iDataTypeId, Imath::V3i )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2fData, V2fDataTypeId, Imath::V2f )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3fData, V3fDataTypeId, Imath::V3f )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2dData, V2dDataTypeId, Imath::V2d )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3dData, V3dDataTypeId, Imath::V3d )

TAVRIX_DECLARE_TYPEDDATA( Color3fData, Color3fDataTypeId, Imath::Color3f )
TAVRIX_DECLARE_TYPEDDATA( Color4fData, Color4fDataTypeId, Imath::Color4f )

TAVRIX_DECLARE_TYPEDDATA( Box2iData, Box2iDataTypeId, Imath::Box2i )
TAVRIX_DECLARE_TYPEDDATA( Box3iData, Box3iDataTypeId, Imath::Box3i )
TAVRIX_DECLARE_TYPEDDATA( Box2fData, Box2fDataTypeId, Imath::Box2f )
TAVRIX_DECLARE_TYPEDDATA( Box3fData, Box3fDataTypeId, Imath::Box3f )
TAVRIX_DECLARE_TYPEDDATA( Box2dData, Box2dDataTypeId, Imath::Box2d )
TAVRIX_DECLARE_TYPEDDATA( Box3dData, Box3dDataTypeId, Imath::Box3d )

TAVRIX_DECLARE_TYPEDDATA( M33fData, M33fDataTypeId, Imath::M33f )
TAVRIX_DECLARE_TYPEDDATA( M33dData, M33dDataTypeId, Imath::M33d )
TAVRIX_DECLARE_TYPEDDATA( M44fData, M44fDataTypeId, Imath::M44f )
TAVRIX_DECLARE_TYPEDDATA( M44dData, M44dDataTypeId, Imath::M44d )

TAVRIX_DECLARE_TYPEDDATA( QuatfData, QuatfDataTypeId, Imath::Quatf )
TAVRIX_DECLARE_TYPEDDATA( QuatdData, QuatdDataTypeId, Imath::Quatd )

} // namespace Tavrix
