/*
 * Times three kinds of wildcard matching: a name against patterns, a split path against a split
 * pattern, and a path against a populated matcher.
 */
#include "Tavrix/PathMatcher.h"
#include "Tavrix/StringAlgo.h"

#include "benchmark/benchmark.h"

using namespace Tavrix;

namespace
{

void matchPatternList( benchmark::State &state )
{
	const InternedString name( "framesPerSecond" );
	// The nearest miss is "frame?": the question mark takes one character, but ten follow "frame"
	// in the name.
	const std::string patterns = "ui:* scene:* frame? render:*";
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( StringAlgo::match( name, patterns ) );
	}
}
BENCHMARK( matchPatternList );

void matchPlugPath( benchmark::State &state )
{
	const std::vector<InternedString> path = { "node", "user", "compound", "child" };
	const StringAlgo::MatchPatternPath pattern = StringAlgo::matchPatternPath( "user...child", '.' );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( StringAlgo::match( path, pattern ) );
	}
}
BENCHMARK( matchPlugPath );

void pathMatcherMatch( benchmark::State &state )
{
	PathMatcher matcher;
	for( int i = 0; i < 1000; ++i )
	{
		// Object 503 lands in group 3 (503 % 10), so the path looked up below is one of those
		// added.
		matcher.addPath( "/world/group" + std::to_string( i % 10 ) + "/object" + std::to_string( i ) );
	}
	matcher.addPath( "/world/.../light*" );
	const std::vector<InternedString> path = { "world", "group3", "object503" };
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( matcher.match( path ) );
	}
}
BENCHMARK( pathMatcherMatch );

} // namespace
