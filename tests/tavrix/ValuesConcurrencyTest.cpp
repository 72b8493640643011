#include "Tavrix/CompoundData.h"
#include "Tavrix/NullObject.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Tavrix;

namespace
{

/// Rounds of each test, scaled like every concurrency test.
int rounds( int base )
{
	return base * int( TestSupport::testScale() );
}

template<typename F>
void runThreads( F &&f )
{
	const unsigned numThreads = std::max( 4u, std::min( 16u, std::thread::hardware_concurrency() ) );
	std::vector<std::thread> threads;
	for( unsigned i = 0; i < numThreads; ++i )
	{
		threads.emplace_back( [&f, i] { f( i ); } );
	}
	for( auto &t : threads )
	{
		t.join();
	}
}

} // namespace

TEST( ValuesConcurrency, SharedDataIsReadHashedAndCopiedFromManyThreads )
{
	for( int round = 0; round < rounds( 20 ); ++round )
	{
		// Fresh each round, so that the threads race to fill the hash cache.
		FloatVectorDataPtr shared = new FloatVectorData( std::vector<float>( 1000, float( round ) ) );
		const MurmurHash expected = FloatVectorDataPtr( new FloatVectorData( shared->readable() ) )->hash();

		runThreads( [&] ( unsigned i ) {
			EXPECT_EQ( shared->hash(), expected );
			FloatVectorDataPtr copy = shared->copy();
			EXPECT_TRUE( copy->isEqualTo( shared.get() ) );
			EXPECT_GT( shared->memoryUsage(), 1000 * sizeof( float ) );
			// Each thread's copy detaches on its own.
			copy->writable()[0] = float( i ) + 0.5f;
			EXPECT_NE( copy->hash(), expected );
			EXPECT_EQ( shared->hash(), expected );
		} );

		EXPECT_EQ( shared->readable()[0], float( round ) );
		EXPECT_EQ( shared->hash(), expected );
	}
}

TEST( ValuesConcurrency, CompoundCopiesDetachIndependently )
{
	for( int round = 0; round < rounds( 20 ); ++round )
	{
		CompoundDataPtr shared = new CompoundData;
		shared->writable()["a"] = new IntData( 1 );
		shared->writable()["v"] = new V3fVectorData( { Imath::V3f( 1 ) } );
		const MurmurHash expected = shared->hash();

		runThreads( [&] ( unsigned i ) {
			CompoundDataPtr copy = shared->copy();
			copy->member<IntData>( "a" )->writable() = int( i ) + 2;
			copy->member<V3fVectorData>( "v" )->writable().push_back( Imath::V3f( float( i ) ) );
			EXPECT_FALSE( copy->isEqualTo( shared.get() ) );
			EXPECT_EQ( shared->hash(), expected );
			ObjectPtr generic = static_cast<const Object *>( shared.get() )->copy();
			EXPECT_TRUE( generic->isEqualTo( shared.get() ) );
		} );

		EXPECT_EQ( shared->member<IntData>( "a" )->readable(), 1 );
		EXPECT_EQ( shared->member<V3fVectorData>( "v" )->readable().size(), 1u );
		EXPECT_EQ( shared->hash(), expected );
	}
}

TEST( ValuesConcurrency, NewObjectsFromManyThreads )
{
	std::vector<NullObject *> nullObjects( 64, nullptr );
	runThreads( [&] ( unsigned i ) {
		nullObjects[i] = NullObject::defaultNullObject();
		for( int j = 0; j < rounds( 100 ); ++j )
		{
			// New data shares one default value until it is written.
			ObjectPtr o = Object::create( j % 2 ? FloatDataTypeId : CompoundDataTypeId );
			if( FloatData *f = runTimeCast<FloatData>( o.get() ) )
			{
				EXPECT_EQ( f->hash(), FloatDataPtr( new FloatData( 0.0f ) )->hash() );
				f->writable() = float( j );
				EXPECT_EQ( f->readable(), float( j ) );
			}
			else
			{
				CompoundData *c = runTimeCast<CompoundData>( o.get() );
				ASSERT_TRUE( c );
				c->writable()["j"] = new IntData( j );
				EXPECT_EQ( c->readable().size(), 1u );
			}
		}
	} );
	for( NullObject *n : nullObjects )
	{
		EXPECT_TRUE( n == nullptr || n == NullObject::defaultNullObject() );
	}
}

TEST( ValuesConcurrency, WritingAfterAnotherThreadLetGoOfTheValue )
{
	for( int round = 0; round < rounds( 20 ); ++round )
	{
		IntVectorDataPtr data = new IntVectorData( std::vector<int>( 100, round ) );
		const std::vector<int> *shared = &data->readable();

		// Another thread reads the shared value through its copy and lets
		// go of it. The flag says so without ordering anything itself: the
		// write below must be ordered after the reads by the release of the
		// value alone.
		std::atomic<bool> released( false );
		std::thread reader( [copy = data->copy(), &released] () mutable {
			int sum = 0;
			for( int v : copy->readable() )
			{
				sum += v;
			}
			EXPECT_GE( sum, 0 );
			copy.reset();
			released.store( true, std::memory_order_relaxed );
		} );
		while( !released.load( std::memory_order_relaxed ) )
		{
			std::this_thread::yield();
		}

		// Nobody shares the value now, so it is written where it is.
		data->writable()[0] = -1;
		EXPECT_EQ( &data->readable(), shared );
		reader.join();
	}
}
