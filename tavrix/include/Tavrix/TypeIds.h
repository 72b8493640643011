#pragma once

#include <cstdint>

namespace Tavrix
{

/// Identifies a run-time typed class. Zero is never a valid id.
using TypeId = std::int32_t;

/// The fixed ids of the library's own classes. Other libraries register
/// theirs with `RunTimeTyped::registerType`, from their own ranges.
enum TypeIds : TypeId
{
	InvalidTypeId = 0,
	ObjectTypeId = 1,
	DataTypeId = 2,
	FloatVectorDataTypeId = 3,
	DoubleVectorDataTypeId = 4,
	IntVectorDataTypeId = 5,
	UIntVectorDataTypeId = 6,
	CharVectorDataTypeId = 7,
	UCharVectorDataTypeId = 8,
	V2fVectorDataTypeId = 9,
	V2dVectorDataTypeId = 10,
	V3fVectorDataTypeId = 11,
	V3dVectorDataTypeId = 12,
	Box3fVectorDataTypeId = 13,
	Box3dVectorDataTypeId = 14,
	M33fVectorDataTypeId = 15,
	M33dVectorDataTypeId = 16,
	M44fVectorDataTypeId = 17,
	M44dVectorDataTypeId = 18,
	QuatfVectorDataTypeId = 19,
	QuatdVectorDataTypeId = 20,
	StringVectorDataTypeId = 21,
	FloatDataTypeId = 22,
	DoubleDataTypeId = 23,
	IntDataTypeId = 24,
	UIntDataTypeId = 26,
	CharDataTypeId = 27,
	UCharDataTypeId = 28,
	StringDataTypeId = 29,
	CompoundDataTypeId = 31,
	V2fDataTypeId = 32,
	V3fDataTypeId = 33,
	V2dDataTypeId = 34,
	V3dDataTypeId = 35,
	Box2fDataTypeId = 36,
	Box3fDataTypeId = 37,
	Box2dDataTypeId = 38,
	Box3dDataTypeId = 39,
	M44fDataTypeId = 40,
	M44dDataTypeId = 41,
	QuatfDataTypeId = 42,
	QuatdDataTypeId = 43,
	Color3fDataTypeId = 44,
	Color4fDataTypeId = 45,
	Color3fVectorDataTypeId = 48,
	Color4fVectorDataTypeId = 49,
	CompoundObjectTypeId = 55,
	M33fDataTypeId = 56,
	M33dDataTypeId = 57,
	BoolDataTypeId = 60,
	Box2iDataTypeId = 64,
	HalfVectorDataTypeId = 65,
	V2iDataTypeId = 66,
	V3iDataTypeId = 131,
	Box3iDataTypeId = 133,
	TransformationMatrixfDataTypeId = 155,
	TransformationMatrixdDataTypeId = 156,
	BoolVectorDataTypeId = 160,
	V2iVectorDataTypeId = 184,
	V3iVectorDataTypeId = 185,
	HalfDataTypeId = 188,
	ShortDataTypeId = 202,
	UShortDataTypeId = 203,
	ShortVectorDataTypeId = 204,
	UShortVectorDataTypeId = 205,
	Int64DataTypeId = 216,
	UInt64DataTypeId = 217,
	Int64VectorDataTypeId = 218,
	UInt64VectorDataTypeId = 219,
	SplineffDataTypeId = 232,
	SplineddDataTypeId = 233,
	SplinefColor3fDataTypeId = 234,
	SplinefColor4fDataTypeId = 235,
	ObjectVectorTypeId = 263,
	DateTimeDataTypeId = 269,
	InternedStringVectorDataTypeId = 372,
	InternedStringDataTypeId = 373,

	// Ids of our own choosing, clear of every id above and of the ranges
	// that client libraries use (110000 upwards).
	RunTimeTypedTypeId = 1000,
	NullObjectTypeId = 1001,
	PathMatcherDataTypeId = 1002,
	Box2iVectorDataTypeId = 1004,
	Box3iVectorDataTypeId = 1005,
	Box2fVectorDataTypeId = 1006,
	Box2dVectorDataTypeId = 1007,

	FirstClientTypeId = 100000
};

} // namespace Tavrix
