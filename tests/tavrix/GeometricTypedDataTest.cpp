/*
 * Checks the interpretation tag that vector-valued data carries beside its value, such as point,
 * normal or colour. The tag counts in equality and hashing and travels with copies and assignment
 * from another object, yet each object has its own, even while two of them share one stored value.
 * Data created without a tag reports None.
 */
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

using namespace Tavrix;
using namespace Imath;

TEST( GeometricTypedDataTest, InterpretationTakesPartInEqualityAndHash )
{
	const GeometricData::Interpretation interpretations[] = {
		GeometricData::None, GeometricData::Point, GeometricData::Normal,
		GeometricData::Vector, GeometricData::Color, GeometricData::UV
	};
	std::vector<MurmurHash> hashes;
	for( auto interpretation : interpretations )
	{
		// One object gets the tag from its constructor and the other from the setter; both routes
		// must give equal objects with equal hashes.
		V3fDataPtr a = new V3fData( V3f( 1, 2, 3 ), interpretation );
		V3fDataPtr b = new V3fData( V3f( 1, 2, 3 ) );
		b->setInterpretation( interpretation );
		EXPECT_EQ( a->getInterpretation(), interpretation );
		EXPECT_TRUE( a->isEqualTo( b.get() ) );
		EXPECT_EQ( a->hash(), b->hash() );
		// Comparing with the hashes of the earlier rounds covers each pair of the six
		// interpretations once.
		for( const MurmurHash &h : hashes )
		{
			EXPECT_NE( a->hash(), h );
		}
		hashes.push_back( a->hash() );
	}

	V3fVectorDataPtr points = new V3fVectorData( { V3f( 1 ) }, GeometricData::Point );
	V3fVectorDataPtr normals = new V3fVectorData( { V3f( 1 ) }, GeometricData::Normal );
	EXPECT_FALSE( points->isEqualTo( normals.get() ) );
	EXPECT_NE( points->hash(), normals->hash() );
}

TEST( GeometricTypedDataTest, CopiesKeepTheInterpretationButOwnIt )
{
	V2iDataPtr original = new V2iData( V2i( 1, 2 ), GeometricData::UV );
	V2iDataPtr copy = original->copy();
	EXPECT_EQ( copy->getInterpretation(), GeometricData::UV );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );
	// Equal addresses show that the copy shares the stored value rather than duplicating it.
	EXPECT_EQ( &copy->readable(), &original->readable() );

	// The interpretation belongs to the object, so setting it neither
	// detaches the value nor reaches the original.
	copy->setInterpretation( GeometricData::Point );
	EXPECT_EQ( original->getInterpretation(), GeometricData::UV );
	EXPECT_EQ( &copy->readable(), &original->readable() );
	EXPECT_FALSE( copy->isEqualTo( original.get() ) );

	// The cast makes the call go through the base class, where the static type knows nothing of
	// the tag; it must survive there too.
	ObjectPtr generic = static_cast<const Object *>( original.get() )->copy();
	ASSERT_TRUE( runTimeCast<V2iData>( generic ) );
	EXPECT_EQ( runTimeCast<V2iData>( generic )->getInterpretation(), GeometricData::UV );

	V2iDataPtr assigned = new V2iData;
	*assigned = *original;
	EXPECT_EQ( assigned->getInterpretation(), GeometricData::UV );
	*assigned = V2i( 5 );
	// Assigning a bare value replaces the value alone, so the tag taken from the original stays.
	// The original must still read (1, 2), although the two objects were equal just before.
	EXPECT_EQ( assigned->getInterpretation(), GeometricData::UV );
	EXPECT_EQ( original->readable(), V2i( 1, 2 ) );
}

TEST( GeometricTypedDataTest, CreatedDataHasNoInterpretation )
{
	const TypeId geometricTypes[] = {
		V2iDataTypeId, V3iDataTypeId, V2fDataTypeId, V3fDataTypeId, V2dDataTypeId, V3dDataTypeId,
		V2iVectorDataTypeId, V3iVectorDataTypeId, V2fVectorDataTypeId, V3fVectorDataTypeId,
		V2dVectorDataTypeId, V3dVectorDataTypeId
	};
	for( TypeId typeId : geometricTypes )
	{
		SCOPED_TRACE( RunTimeTyped::typeNameFromTypeId( typeId ) );
		ObjectPtr o = Object::create( typeId );
		ASSERT_TRUE( o );
		EXPECT_EQ( o->typeId(), typeId );
		// A geometric class has the same type as the plain one it extends.
		EXPECT_TRUE( o->isInstanceOf( DataTypeId ) );
	}
	EXPECT_EQ( V3fDataPtr( new V3fData )->getInterpretation(), GeometricData::None );
	EXPECT_EQ( runTimeCast<V3fData>( Object::create( V3fDataTypeId ) )->getInterpretation(), GeometricData::None );
}
