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
#include <vector>

namespace Tavrix
{

// Data holding a std::vector of values. Their memory usage counts the
// vector's capacity, and they hash all their elements in one append (one
// append per element for strings). The vectors of Imath vectors are
// geometric.

TAVRIX_DECLARE_TYPEDDATA( BoolVectorData, BoolVectorDataTypeId, std::vector<bool> )
TAVRIX_DECLARE_TYPEDDATA( CharVectorData, CharVectorDataTypeId, std::vector<char> )
TAVRIX_DECLARE_TYPEDDATA( UCharVectorData, UCharVectorDataTypeId, std::vector<unsigned char> )
TAVRIX_DECLARE_TYPEDDATA( ShortVectorData, ShortVectorDataTypeId, std::vector<short> )
TAVRIX_DECLARE_TYPEDDATA( UShortVectorData, UShortVectorDataTypeId, std::vector<unsigned short> )
TAVRIX_DECLARE_TYPEDDATA( IntVectorData, IntVectorDataTypeId, std::vector<int> )
TAVRIX_DECLARE_TYPEDDATA( UIntVectorData, UIntVectorDataTypeId, std::vector<unsigned int> )
TAVRIX_DECLARE_TYPEDDATA( Int64VectorData, Int64VectorDataTypeId, std::vector<std::int64_t> )
TAVRIX_DECLARE_TYPEDDATA( UInt64VectorData, UInt64VectorDataTypeId, std::vector<std::uint64_t> )
TAVRIX_DECLARE_TYPEDDATA( HalfVectorData, HalfVectorDataTypeId, std::vector<half> )
TAVRIX_DECLARE_TYPEDDATA( FloatVectorData, FloatVectorDataTypeId, std::vector<float> )
TAVRIX_DECLARE_TYPEDDATA( DoubleVectorData, DoubleVectorDataTypeId, std::vector<double> )
TAVRIX_DECLARE_TYPEDDATA( StringVectorData, StringVectorDataTypeId, std::vector<std::string> )
TAVRIX_DECLARE_TYPEDDATA( InternedStringVectorData, InternedStringVectorDataTypeId, std::vector<InternedString> )

TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2iVectorData, V2iVectorDataTypeId, std::vector<Imath::V2i> )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3iVectorData, V3iVectorDataTypeId, std::vector<Imath::V3i> )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2fVectorData, V2fVectorDataTypeId, std::vector<Imath::V2f> )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3fVectorData, V3fVectorDataTypeId, std::vector<Imath::V3f> )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V2dVectorData, V2dVectorDataTypeId, std::vector<Imath::V2d> )
TAVRIX_DECLARE_GEOMETRICTYPEDDATA( V3dVectorData, V3dVectorDataTypeId, std::vector<Imath::V3d> )

TAVRIX_DECLARE_TYPEDDATA( Color3fVectorData, Color3fVectorDataTypeId, std::vector<Imath::Color3f> )
TAVRIX_DECLARE_TYPEDDATA( Color4fVectorData, Color4fVectorDataTypeId, std::vector<Imath::Color4f> )

TAVRIX_DECLARE_TYPEDDATA( Box2iVectorData, Box2iVectorDataTypeId, std::vector<Imath::Box2i> )
TAVRIX_DECLARE_TYPEDDATA( Box3iVectorData, Box3iVectorDataTypeId, std::vector<Imath::Box3i> )
TAVRIX_DECLARE_TYPEDDATA( Box2fVectorData, Box2fVectorDataTypeId, std::vector<Imath::Box2f> )
TAVRIX_DECLARE_TYPEDDATA( Box3fVectorData, Box3fVectorDataTypeId, std::vector<Imath::Box3f> )
TAVRIX_DECLARE_TYPEDDATA( Box2dVectorData, Box2dVectorDataTypeId, std::vector<Imath::Box2d> )
TAVRIX_DECLARE_TYPEDDATA( Box3dVectorData, Box3dVectorDataTypeId, std::vector<Imath::Box3d> )

TAVRIX_DECLARE_TYPEDDATA( M33fVectorData, M33fVectorDataTypeId, std::vector<Imath::M33f> )
TAVRIX_DECLARE_TYPEDDATA( M33dVectorData, M33dVectorDataTypeId, std::vector<Imath::M33d> )
TAVRIX_DECLARE_TYPEDDATA( M44fVectorData, M44fVectorDataTypeId, std::vector<Imath::M44f> )
TAVRIX_DECLARE_TYPEDDATA( M44dVectorData, M44dVectorDataTypeId, std::vector<Imath::M44d> )

TAVRIX_DECLARE_TYPEDDATA( QuatfVectorData, QuatfVectorDataTypeId, std::vector<Imath::Quatf> )
TAVRIX_DECLARE_TYPEDDATA( QuatdVectorData, QuatdVectorDataTypeId, std::vector<Imath::Quatd> )

} // namespace Tavrix
