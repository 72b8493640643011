// Path matchers at the sizes production sets reach: paths of many elements,
// and patterns of many "..." elements.

#include "Growth.h"

#include "Tavrix/MurmurHash.h"
#include "Tavrix/PathMatcher.h"

#include "benchmark/benchmark.h"

#include <string>
#include <vector>

using namespace Tavrix;
using namespace BenchSupport;

namespace
{

std::vector<InternedString> longPath( size_t size )
{
	std::vector<InternedString> path;
	path.reserve( size );
	for( size_t i = 0; i < size; ++i )
	{
		path.push_back( "e" + std::to_string( i % 64 ) );
	}
	return path;
}

} // namespace

// Every walk of a matcher holding one long path and a sibling of its parent:
// adding it, adding it into a matcher that shares its leading elements,
// matching, listing, hashing, comparing and destroying.
static void BM_PathMatcherLongPath( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			state.PauseTiming();
			std::vector<InternedString> path = longPath( size );
			std::vector<InternedString> sibling( path.begin(), path.end() - 1 );
			sibling.push_back( "sibling" );
			state.ResumeTiming();

			PathMatcher matcher;
			matcher.addPath( path );
			PathMatcher other;
			other.addPath( sibling );
			other.addPaths( matcher );
			benchmark::DoNotOptimize( other.match( path ) );
			std::vector<std::string> paths;
			other.paths( paths );
			MurmurHash h;
			murmurHashAppend( h, other );
			benchmark::DoNotOptimize( h );
			benchmark::DoNotOptimize( other == matcher );
		}
	);
}
BENCHMARK( BM_PathMatcherLongPath )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Matches a 40-element path against a pattern of the argument's number of
// "..." elements, each followed by a name the path holds often; the pattern
// cannot match, so every way of placing the ellipses is in question.
static void BM_PathMatcherEllipses( benchmark::State &state )
{
	const int ellipses = state.range( 0 );
	std::string pattern;
	for( int i = 0; i < ellipses; ++i )
	{
		pattern += "/.../a";
	}
	pattern += "/missing";
	PathMatcher matcher;
	matcher.addPath( pattern );
	const std::vector<InternedString> path( 40, InternedString( "a" ) );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( matcher.match( path ) );
	}
}
BENCHMARK( BM_PathMatcherEllipses )->Arg( 2 )->Arg( 4 )->Arg( 8 )->Arg( 16 )->Arg( 32 )->Unit( benchmark::kMicrosecond );
