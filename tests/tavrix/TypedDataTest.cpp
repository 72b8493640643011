/*
 * Covers how a typed data object holds its value: copies share it until one side asks to write,
 * and the hash follows the value. Sharing is observed through the address that readable() returns,
 * which is the same for two objects as long as they share. Calling writable() or assigning a value
 * separates an object from the others first. The remaining tests pin the default values, the way a
 * hash is put together and the one case where sharing changes the answer to an equality test.
 */
#include "Tavrix/DateTimeData.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/TransformationMatrixData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>

using namespace Tavrix;

TEST( TypedDataTest, CopySharesValueUntilWritten )
{
	IntVectorDataPtr original = new IntVectorData( { 1, 2, 3 } );
	// The address of the vector object, not of its elements, serves below to tell whether a value
	// is shared or moved.
	const std::vector<int> *originalAddress = &original->readable();

	IntVectorDataPtr copy = original->copy();
	EXPECT_NE( copy.get(), original.get() );
	EXPECT_EQ( &copy->readable(), originalAddress );

	// Writing the copy gives it a value of its own, and leaves the original
	// where it was.
	copy->writable().push_back( 4 );
	EXPECT_NE( &copy->readable(), originalAddress );
	EXPECT_EQ( &original->readable(), originalAddress );
	EXPECT_EQ( original->readable(), std::vector<int>( { 1, 2, 3 } ) );
	EXPECT_EQ( copy->readable(), std::vector<int>( { 1, 2, 3, 4 } ) );

	// Once nothing shares it, writing keeps the address.
	const std::vector<int> *copyAddress = &copy->readable();
	// push_back may move the elements to a larger buffer, but the vector object stays put, so the
	// address still shows that no new value was made.
	copy->writable().push_back( 5 );
	EXPECT_EQ( &copy->readable(), copyAddress );
	// The original became the only owner when the copy detached, so it too is written in place.
	original->writable()[0] = 10;
	EXPECT_EQ( &original->readable(), originalAddress );
	EXPECT_EQ( copy->readable()[0], 1 );
}

// The object that writes is the one that moves to a new value, even when it is the original. The
// copy keeps the old address and content.
TEST( TypedDataTest, OriginalWritingDetachesToo )
{
	StringDataPtr original = new StringData( "a" );
	StringDataPtr copy = original->copy();
	const std::string *shared = &copy->readable();

	original->writable() = "b";
	EXPECT_EQ( &copy->readable(), shared );
	EXPECT_EQ( copy->readable(), "a" );
	EXPECT_EQ( original->readable(), "b" );
}

TEST( TypedDataTest, CopyThroughObjectKeepsTypeAndShares )
{
	ObjectPtr original = new FloatVectorData( { 1.0f, 2.0f } );
	ObjectPtr copy = original->copy();
	ASSERT_EQ( copy->typeId(), FloatVectorDataTypeId );
	FloatVectorDataPtr typedCopy = runTimeCast<FloatVectorData>( copy );
	ASSERT_TRUE( typedCopy );
	// The static cast is valid because the object was created as this class above. Copying through
	// a base pointer must share the value just as a typed copy does.
	EXPECT_EQ( &typedCopy->readable(), &static_cast<FloatVectorData *>( original.get() )->readable() );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );
}

TEST( TypedDataTest, Assignment )
{
	IntDataPtr a = new IntData( 1 );
	IntDataPtr b = a->copy();

	// Assigning a value to a shared object leaves the other owner alone.
	*b = 2;
	// b shared its value with a until the assignment, which had to detach b first.
	EXPECT_EQ( a->readable(), 1 );
	EXPECT_EQ( b->readable(), 2 );

	// Assigning an object shares its value.
	*a = *b;
	EXPECT_EQ( &a->readable(), &b->readable() );
	// Sharing set up by assignment ends in the same way: a detaches and becomes 3 while b stays 2.
	a->writable() = 3;
	EXPECT_EQ( b->readable(), 2 );
}

TEST( TypedDataTest, DefaultValues )
{
	// The temporary pointer lives to the end of the whole expression, so the reference from
	// readable() is still valid while it is compared.
	EXPECT_EQ( IntDataPtr( new IntData )->readable(), 0 );
	EXPECT_EQ( BoolDataPtr( new BoolData )->readable(), false );
	EXPECT_EQ( HalfDataPtr( new HalfData )->readable(), half( 0.0f ) );
	EXPECT_EQ( StringDataPtr( new StringData )->readable(), "" );
	EXPECT_EQ( InternedStringDataPtr( new InternedStringData )->readable(), InternedString() );
	// The Imath vectors and colours would otherwise be uninitialised.
	EXPECT_EQ( V2iDataPtr( new V2iData )->readable(), Imath::V2i( 0 ) );
	EXPECT_EQ( V3fDataPtr( new V3fData )->readable(), Imath::V3f( 0 ) );
	EXPECT_EQ( Color3fDataPtr( new Color3fData )->readable(), Imath::Color3f( 0 ) );
	EXPECT_EQ( Color4fDataPtr( new Color4fData )->readable(), Imath::Color4f( 0 ) );
	// An Imath box starts out empty, with its minimum above its maximum, and not as a point at the
	// origin.
	EXPECT_TRUE( Box3fDataPtr( new Box3fData )->readable().isEmpty() );
	EXPECT_EQ( M44fDataPtr( new M44fData )->readable(), Imath::M44f() );
	EXPECT_EQ( QuatdDataPtr( new QuatdData )->readable(), Imath::Quatd() );
	EXPECT_TRUE( DateTimeDataPtr( new DateTimeData )->readable().is_not_a_date_time() );
	EXPECT_EQ( TransformationMatrixfDataPtr( new TransformationMatrixfData )->readable().transform(), Imath::M44f() );
	EXPECT_TRUE( V3fVectorDataPtr( new V3fVectorData )->readable().empty() );

	// Writing one default object leaves the others at the default.
	V3fDataPtr written = new V3fData;
	// Default objects may share one value among themselves, so a write that failed to detach would
	// change the default for later objects. Both ways of writing are tried, through writable() and
	// by assignment.
	written->writable() = Imath::V3f( 1 );
	EXPECT_EQ( V3fDataPtr( new V3fData )->readable(), Imath::V3f( 0 ) );
	*written = Imath::V3f( 2 );
	EXPECT_EQ( V3fDataPtr( new V3fData )->readable(), Imath::V3f( 0 ) );

	// So two default objects are equal and hash alike.
	EXPECT_TRUE( V3fDataPtr( new V3fData )->isEqualTo( V3fDataPtr( new V3fData ).get() ) );
	EXPECT_EQ( Color4fDataPtr( new Color4fData )->hash(), Color4fDataPtr( new Color4fData )->hash() );
}

TEST( TypedDataTest, WritingRenewsTheHash )
{
	FloatVectorDataPtr data = new FloatVectorData( { 1.0f } );
	// Taking the hash before the write matters: a remembered hash that the write failed to discard
	// would show up as unchanged below.
	const MurmurHash before = data->hash();
	FloatVectorDataPtr copy = data->copy();
	EXPECT_EQ( copy->hash(), before );

	data->writable().push_back( 2.0f );
	EXPECT_NE( data->hash(), before );
	EXPECT_EQ( data->hash(), FloatVectorDataPtr( new FloatVectorData( { 1.0f, 2.0f } ) )->hash() );
	// The copy still holds the old value, so its hash must stay as it was.
	EXPECT_EQ( copy->hash(), before );

	*copy = std::vector<float>( { 3.0f } );
	EXPECT_EQ( copy->hash(), FloatVectorDataPtr( new FloatVectorData( { 3.0f } ) )->hash() );
}

TEST( TypedDataTest, HashIsTypeThenValueHash )
{
	MurmurHash valueHash;
	valueHash.append( 1.5f );
	MurmurHash expected;
	// The cast makes append take the id as a TypeId, whatever type the constant itself has, so the
	// same bytes are hashed.
	expected.append( static_cast<TypeId>( FloatDataTypeId ) );
	expected.append( valueHash );

	EXPECT_EQ( FloatDataPtr( new FloatData( 1.5f ) )->hash(), expected );

	// Starting from a hash that is not empty shows that this overload adds to what is already
	// there and does not overwrite it.
	MurmurHash appended( 1, 2 );
	FloatDataPtr( new FloatData( 1.5f ) )->hash( appended );
	MurmurHash expectedAppended( 1, 2 );
	expectedAppended.append( static_cast<TypeId>( FloatDataTypeId ) );
	expectedAppended.append( valueHash );
	EXPECT_EQ( appended, expectedAppended );
}

// NaN is unequal to itself, so comparing two separate NaN values gives false. A copy shares its
// value with the original and an object shares it with itself, and shared values count as equal
// without comparing the contents.
TEST( TypedDataTest, NaNEqualsItselfOnlyWhenShared )
{
	FloatDataPtr a = new FloatData( std::numeric_limits<float>::quiet_NaN() );
	FloatDataPtr b = new FloatData( std::numeric_limits<float>::quiet_NaN() );
	EXPECT_FALSE( a->isEqualTo( b.get() ) );
	EXPECT_FALSE( a->isEqualTo( FloatDataPtr( new FloatData( 1.0f ) ).get() ) );
	EXPECT_TRUE( a->isEqualTo( a->copy().get() ) );
	EXPECT_TRUE( a->isEqualTo( a.get() ) );
}
