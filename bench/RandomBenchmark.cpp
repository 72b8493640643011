// Benchmarks of the random node read cold, each against a floor measured in
// the same iterations:
//
// - "outFloat" and "outColor", read in contexts whose named variable holds a
//   value that no earlier read used, so that every read hashes and computes
//   afresh (hash processes, compute processes and the caches included);
// - the same with the named variable missing from the context and another
//   variable varying instead: each read hashes afresh, but the value, which
//   depends on nothing that varies, is found in the compute cache.
//
// The floor is what any node that hashes its inputs before computing must do,
// without plugs, processes, contexts or caches: the inputs hashed with
// `Tavrix::MurmurHash` (the seed, the variable's value and the range, or the
// base colour and spreads), the seed derived from the variable as the node
// derives it (the text of its data's hash and Boost's hash of that text), and
// the generator's draws with the interpolation or colour conversion done
// directly. A colour read computes each of its three components, and each
// computes the whole colour; the floor computes it once.

#include "AllocationCount.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Random.h"

#include "Tavrix/SimpleTypedData.h"

#include "Imath/ImathColorAlgo.h"
#include "Imath/ImathRandom.h"

#include "benchmark/benchmark.h"

#include "boost/functional/hash.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

constexpr size_t g_readsPerIteration = 1000;

/// The first of `count` values never handed out before, in any benchmark,
/// repetition or calibration run: a variable holding one was never read.
int neverSeen( int count )
{
	static std::atomic<int> g_next( 1 << 20 );
	return g_next.fetch_add( count, std::memory_order_relaxed );
}

/// The floor's seed: "seed" plus Boost's hash of the text of the hash of the
/// variable's value as data.
std::uint64_t floorSeed( int seed, int variable )
{
	const IntDataPtr data = new IntData( variable );
	return std::uint64_t( std::int64_t( seed ) ) + boost::hash<std::string>()( data->hash().toString() );
}

float floorFloat( int seed, const int *variable )
{
	const Imath::V2f range( 0, 1 );
	MurmurHash h;
	h.append( seed );
	if( variable )
	{
		h.append( *variable );
	}
	h.append( range );
	benchmark::DoNotOptimize( h );

	Imath::Rand48 generator( variable ? floorSeed( seed, *variable ) : std::uint64_t( seed ) );
	const double u = generator.nextf();
	return float( range.x * ( 1 - u ) + range.y * u );
}

Imath::Color3f floorColor( int seed, const int *variable )
{
	const Imath::Color3f base( 0.712f, 0.704f, 0.666f );
	const float spread = 0.2f;
	MurmurHash h;
	h.append( seed );
	if( variable )
	{
		h.append( *variable );
	}
	h.append( base );
	h.append( spread );
	h.append( spread );
	h.append( spread );
	benchmark::DoNotOptimize( h );

	Imath::Rand48 generator( variable ? floorSeed( seed, *variable ) : std::uint64_t( seed ) );
	const Imath::V3d hsv = Imath::rgb2hsv_d( Imath::V3d( base[0], base[1], base[2] ) );
	const double u1 = generator.nextf();
	const double u2 = generator.nextf();
	const double u3 = generator.nextf();
	float hue = float( hsv[0] + ( 2 * u1 - 1 ) * spread );
	hue = hue < 0 ? hue + 1 : ( hue > 1 ? hue - 1 : hue );
	const Imath::V3d rgb = Imath::hsv2rgb_d( Imath::V3d(
		hue, float( ( 1 + ( 2 * u2 - 1 ) * spread ) * hsv[1] ), float( ( 1 + ( 2 * u3 - 1 ) * spread ) * hsv[2] )
	) );
	return Imath::Color3f( float( rgb[0] ), float( rgb[1] ), float( rgb[2] ) );
}

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

// Arguments: whether to read the colour (else the float), and whether the
// named variable is missing. Each iteration times a batch of cold reads,
// then a batch of the floor over the same values; the reported time is the
// reads', "ratioToFloor" their time over the floor's.
void BM_RandomCold( benchmark::State &state )
{
	const bool readColor = state.range( 0 );
	const bool missing = state.range( 1 );

	RandomPtr random = new Random;
	random->seedPlug()->setValue( 5 );
	random->contextEntryPlug()->setValue( "variable" );
	const InternedString varying( missing ? "other" : "variable" );
	const Context base;
	std::vector<int> values( g_readsPerIteration );

	auto readBatch = [&] {
		for( const int &value : values )
		{
			Context::EditableScope scope( &base );
			scope.set( varying, &value );
			if( readColor )
			{
				benchmark::DoNotOptimize( random->outColorPlug()->getValue() );
			}
			else
			{
				benchmark::DoNotOptimize( random->outFloatPlug()->getValue() );
			}
		}
	};
	auto floorBatch = [&] {
		for( const int &value : values )
		{
			const int *variable = missing ? nullptr : &value;
			if( readColor )
			{
				benchmark::DoNotOptimize( floorColor( 5, variable ) );
			}
			else
			{
				benchmark::DoNotOptimize( floorFloat( 5, variable ) );
			}
		}
	};

	using Clock = std::chrono::steady_clock;
	double readSeconds = 0;
	double floorSeconds = 0;
	size_t allocations = 0;
	for( auto _ : state )
	{
		const int first = neverSeen( int( values.size() ) );
		for( size_t i = 0; i < values.size(); ++i )
		{
			values[i] = first + int( i );
		}

		const Clock::time_point readStart = Clock::now();
		{
			AllocationCount counter;
			readBatch();
			allocations += counter.count();
		}
		const Clock::duration readTime = Clock::now() - readStart;

		const Clock::time_point floorStart = Clock::now();
		floorBatch();
		const Clock::duration floorTime = Clock::now() - floorStart;

		state.SetIterationTime( seconds( readTime ) );
		readSeconds += seconds( readTime );
		floorSeconds += seconds( floorTime );
	}

	const double reads = double( state.iterations() ) * values.size();
	state.counters["readNs"] = benchmark::Counter( readSeconds * 1e9 / reads );
	state.counters["floorNs"] = benchmark::Counter( floorSeconds * 1e9 / reads );
	state.counters["ratioToFloor"] = benchmark::Counter( floorSeconds ? readSeconds / floorSeconds : 0 );
	state.counters["allocationsPerRead"] = benchmark::Counter( allocations / reads );
}

} // namespace

BENCHMARK( BM_RandomCold )
	->ArgNames( { "color", "missing" } )
	->Args( { 0, 0 } )->Args( { 1, 0 } )->Args( { 0, 1 } )->Args( { 1, 1 } )
	->UseManualTime()->Unit( benchmark::kMicrosecond )
;
