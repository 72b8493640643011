/*
 * Checks that memory reports include the storage behind an object and count shared storage once.
 * The big vectors hold 100,000 floats, so one counted twice or missed stands out against the small
 * slack allowed for bookkeeping. Single objects come first, then copies that share storage,
 * containers that mix shared and separate members, and finally the accumulator that does the
 * counting by address.
 */
#include "Tavrix/CompoundData.h"
#include "Tavrix/CompoundObject.h"
#include "Tavrix/ObjectVector.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

using namespace Tavrix;

namespace
{

// The bytes that the test values hold are far above the few dozen that
// objects and holders spend on themselves, which the checks leave room for.
constexpr size_t g_slack = 256;
constexpr size_t g_numFloats = 100000;
constexpr size_t g_floatBytes = g_numFloats * sizeof( float );

// Each call allocates a vector of its own, so two results share no storage.
FloatVectorDataPtr bigVector()
{
	return new FloatVectorData( std::vector<float>( g_numFloats, 1.0f ) );
}

} // namespace

TEST( MemoryUsageTest, VectorsCountTheirCapacity )
{
	FloatVectorDataPtr data = bigVector();
	EXPECT_GE( data->memoryUsage(), g_floatBytes );
	EXPECT_LT( data->memoryUsage(), g_floatBytes + g_slack );

	const size_t before = data->memoryUsage();
	// Reserving changes the capacity and not the size, so the growth shows that unused room is
	// counted too.
	data->writable().reserve( 2 * g_numFloats );
	EXPECT_GE( data->memoryUsage(), before + g_floatBytes );

	// The library packs these values as bits, so 8000 of them take 1000 bytes.
	BoolVectorDataPtr bools = new BoolVectorData( std::vector<bool>( 8000 ) );
	EXPECT_GE( bools->memoryUsage(), 1000u );
	EXPECT_LT( bools->memoryUsage(), 1000u + g_slack );
}

TEST( MemoryUsageTest, StringsCountTheirHeapBuffers )
{
	const std::string longText( 10000, 'x' );
	EXPECT_GE( StringDataPtr( new StringData( longText ) )->memoryUsage(), longText.size() );
	EXPECT_LT( StringDataPtr( new StringData( "short" ) )->memoryUsage(), g_slack );

	StringVectorDataPtr strings = new StringVectorData( { longText, longText, "short" } );
	// Equal strings still own separate buffers, so the long text counts twice here, unlike shared
	// data.
	EXPECT_GE( strings->memoryUsage(), 2 * longText.size() );
	EXPECT_LT( strings->memoryUsage(), 2 * longText.size() + g_slack );

	// Interned texts belong to the process, not to the data.
	InternedStringVectorDataPtr interned = new InternedStringVectorData( { InternedString( longText ) } );
	EXPECT_LT( interned->memoryUsage(), g_slack );
}

TEST( MemoryUsageTest, SharedHoldersCountOnce )
{
	FloatVectorDataPtr data = bigVector();
	FloatVectorDataPtr copy = data->copy();
	EXPECT_EQ( copy->memoryUsage(), data->memoryUsage() );

	Object::MemoryAccumulator shared;
	shared.accumulate( data.get() );
	shared.accumulate( copy.get() );
	shared.accumulate( data.get() );
	EXPECT_LT( shared.total(), data->memoryUsage() + g_slack );

	// Asking for write access detaches the copy from the shared storage. With nothing left in
	// common, the accumulated total is exactly the sum of the two.
	copy->writable()[0] = 2.0f;
	Object::MemoryAccumulator detached;
	detached.accumulate( data.get() );
	detached.accumulate( copy.get() );
	EXPECT_EQ( detached.total(), data->memoryUsage() + copy->memoryUsage() );
}

TEST( MemoryUsageTest, ContainersCountEachMemberOnce )
{
	FloatVectorDataPtr member = bigVector();

	CompoundObjectPtr compoundObject = new CompoundObject;
	compoundObject->members()["a"] = member;
	compoundObject->members()["b"] = member;
	// This member is a separate object that shares the storage of "a" and "b", so the floats count
	// once for the three of them. The null member must be passed over.
	compoundObject->members()["c"] = member->copy();
	compoundObject->members()["d"] = nullptr;
	EXPECT_GE( compoundObject->memoryUsage(), g_floatBytes );
	EXPECT_LT( compoundObject->memoryUsage(), g_floatBytes + 4 * g_slack );

	ObjectVectorPtr vector = new ObjectVector;
	vector->members() = { member, member, nullptr, bigVector() };
	EXPECT_GE( vector->memoryUsage(), 2 * g_floatBytes );
	EXPECT_LT( vector->memoryUsage(), 2 * g_floatBytes + 4 * g_slack );

	CompoundDataPtr compoundData = new CompoundData;
	compoundData->writable()["a"] = member;
	compoundData->writable()["b"] = member->copy();
	compoundData->writable()["c"] = bigVector();
	// "a" and "b" share one block of floats and "c" has another, which makes two.
	EXPECT_GE( compoundData->memoryUsage(), 2 * g_floatBytes );
	EXPECT_LT( compoundData->memoryUsage(), 2 * g_floatBytes + 4 * g_slack );

	// A copy of the compound shares its map, so the two count once together.
	CompoundDataPtr compoundCopy = compoundData->copy();
	Object::MemoryAccumulator both;
	both.accumulate( compoundData.get() );
	both.accumulate( compoundCopy.get() );
	EXPECT_LT( both.total(), compoundData->memoryUsage() + g_slack );

	// Nesting counts the inner members too.
	CompoundObjectPtr outer = new CompoundObject;
	outer->members()["data"] = compoundData;
	outer->members()["vector"] = vector;
	// Three blocks are distinct: the shared member, which is reached through both containers, and
	// the extra vector that each container holds. Adding up the two containers' own totals would
	// give four.
	EXPECT_GE( outer->memoryUsage(), 3 * g_floatBytes );
	EXPECT_LT( outer->memoryUsage(), 3 * g_floatBytes + 8 * g_slack );
}

TEST( MemoryUsageTest, AccumulatorCountsEachAddressOnceHoweverMany )
{
	// Enough addresses to outgrow the accumulator's inline store, each
	// offered twice, before and after it does.
	const int values[40] = {};
	Object::MemoryAccumulator accumulator;
	for( int pass = 0; pass < 2; ++pass )
	{
		for( const int &value : values )
		{
			// The result tells whether the address was new: true in the first pass, false in the
			// second. The values are all zero, so only the addresses tell them apart.
			EXPECT_EQ( accumulator.accumulate( &value, 10 ), pass == 0 );
		}
	}
	// 40 addresses at 10 bytes each, with the second pass adding nothing.
	EXPECT_EQ( accumulator.total(), 400u );
}
