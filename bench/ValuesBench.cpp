/*
 * Times copying a small value, hashing a vector afresh or repeatedly unchanged, and gaining write
 * access to a new copy of a compound; inputs are built before each timed loop.
 */
#include "Tavrix/CompoundData.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "benchmark/benchmark.h"

using namespace Tavrix;

namespace
{

void copySimpleData( benchmark::State &state )
{
	FloatDataPtr data = new FloatData( 1.0f );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( data->copy() );
	}
}
BENCHMARK( copySimpleData );

void hashVectorData( benchmark::State &state )
{
	// Fresh data each time measures the hash itself; shared data the cache.
	const bool cached = state.range( 1 );
	FloatVectorDataPtr data = new FloatVectorData( std::vector<float>( state.range( 0 ), 1.0f ) );
	for( auto _ : state )
	{
		if( !cached )
		{
			data->writable();
		}
		benchmark::DoNotOptimize( data->hash() );
	}
	// Uncached, 1000 floats count as 4000 bytes per iteration; cached runs report 0, since a
	// throughput would be meaningless there.
	state.SetBytesProcessed( cached ? 0 : state.iterations() * state.range( 0 ) * sizeof( float ) );
}
BENCHMARK( hashVectorData )->Args( { 1000, 0 } )->Args( { 1000000, 0 } )->Args( { 1000000, 1 } );

void detachCompoundData( benchmark::State &state )
{
	CompoundDataPtr data = new CompoundData;
	for( int i = 0; i < state.range( 0 ); ++i )
	{
		data->writable()[InternedString( "member" + std::to_string( i ) )] = new IntData( i );
	}
	for( auto _ : state )
	{
		// Copied anew in each iteration, because a copy already detached would leave the next
		// writable() nothing to measure; the timing includes copy() itself.
		CompoundDataPtr copy = data->copy();
		benchmark::DoNotOptimize( &copy->writable() );
	}
}
BENCHMARK( detachCompoundData )->Arg( 10 )->Arg( 1000 );

} // namespace
