/*
 * Times evaluating and hashing a Catmull-Rom spline of 4 or 64 points, built before the timed
 * loop.
 */
#include "Tavrix/Spline.h"

#include "benchmark/benchmark.h"

using namespace Tavrix;

namespace
{

/// A Catmull-Rom curve through `numPoints` points, its ends repeated.
Splineff catmullRom( int numPoints )
{
	Splineff spline( CubicBasisf::catmullRom() );
	for( int i = 0; i < numPoints; ++i )
	{
		spline.points.insert( { float( i ), float( i % 3 ) } );
	}
	// A cubic segment needs a neighbour on either side; without the repeats the curve would stop
	// short of its end points.
	spline.points.insert( *spline.points.begin() );
	spline.points.insert( *spline.points.rbegin() );
	return spline;
}

void splineEvaluate( benchmark::State &state )
{
	const Splineff spline = catmullRom( state.range( 0 ) );
	const float end = float( state.range( 0 ) - 1 );
	float x = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( spline( x ) );
		x += 0.37f;
		// With 4 points, end is 3: the ninth step reaches 3.33 and wraps to 0.33.
		if( x > end )
		{
			x -= end;
		}
	}
}
BENCHMARK( splineEvaluate )->Arg( 4 )->Arg( 64 );

void splineHash( benchmark::State &state )
{
	const Splineff spline = catmullRom( state.range( 0 ) );
	for( auto _ : state )
	{
		MurmurHash h;
		murmurHashAppend( h, spline );
		benchmark::DoNotOptimize( h );
	}
}
BENCHMARK( splineHash )->Arg( 4 )->Arg( 64 );

} // namespace
