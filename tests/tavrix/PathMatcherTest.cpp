/*
 * Exercises a set of slash-separated paths whose elements may be glob patterns or "...", which
 * stands for zero or more elements. A query returns bits that say whether a stored path matches
 * the queried one, lies above it or lies below it, and several can hold at once. The tests follow
 * a set through adding, merging, removing and copying, and expect equality, hash and listing to
 * depend on the contents alone, not on how they were reached. The last ones use patterns, path
 * lengths and threads that would expose exponential matching, deep recursion or unsynchronised
 * sharing.
 */
#include "Tavrix/PathMatcher.h"

#include "Tavrix/MurmurHash.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;

namespace
{

// Starts from an empty vector because `PathMatcher::paths` appends to what it is given.
std::vector<std::string> paths( const PathMatcher &m )
{
	std::vector<std::string> result;
	m.paths( result );
	return result;
}

// Hashes from a fresh state, so that results for two matchers can be compared directly.
MurmurHash hash( const PathMatcher &m )
{
	MurmurHash h;
	murmurHashAppend( h, m );
	return h;
}

} // namespace

TEST( PathMatcherTest, Match )
{
	// The bits describe where the stored path lies as seen from the query. With "/a/b" stored,
	// "/a" gives Descendant and "/a/b/c" gives Ancestor. They are kept as unsigned so that they
	// can be combined.
	const unsigned Exact = PathMatcher::ExactMatch;
	const unsigned Descendant = PathMatcher::DescendantMatch;
	const unsigned Ancestor = PathMatcher::AncestorMatch;
	const unsigned None = PathMatcher::NoMatch;
	const unsigned Every = PathMatcher::EveryMatch;

	struct Case
	{
		std::vector<std::string> paths;
		const char *path;
		unsigned expected;
	};
	// The "..." rows gather every way the dots can be filled. For "/a/.../c" and the query
	// "/a/c/x", empty dots put the stored path above the query, which gives Ancestor. Dots that
	// take in "c/x" still need a "c" below it, which gives Descendant.
	const Case cases[] = {
		{ {}, "/", None },
		{ {}, "/a", None },
		// Plain paths.
		{ { "/a/b" }, "/a/b", Exact },
		{ { "/a/b" }, "/a", Descendant },
		{ { "/a/b" }, "/", Descendant },
		{ { "/a/b" }, "/a/b/c", Ancestor },
		{ { "/a/b" }, "/a/b/c/d", Ancestor },
		{ { "/a/b" }, "/a/c", None },
		{ { "/a/b" }, "/b", None },
		{ { "/a/b", "/a/b/c" }, "/a/b", Exact | Descendant },
		{ { "/a", "/a/b/c" }, "/a/b", Ancestor | Descendant },
		{ { "/" }, "/", Exact },
		{ { "/" }, "/a", Ancestor },
		// Glob elements.
		{ { "/a/*" }, "/a/x", Exact },
		{ { "/a/*" }, "/a", Descendant },
		{ { "/a/*" }, "/a/x/y", Ancestor },
		{ { "/a/*" }, "/b/x", None },
		{ { "/a/[bc]" }, "/a/c", Exact },
		{ { "/a/[bc]" }, "/a/d", None },
		{ { "/*/b", "/a/*" }, "/a/b", Exact },
		{ { "/a b/c" }, "/a b/c", Exact },
		{ { "/a b/c" }, "/a/c", None },
		// Path elements are names, never patterns.
		{ { "/a/b" }, "/a/*", None },
		{ { "/a/*" }, "/a/*", Exact },
		// "...".
		{ { "/a/..." }, "/a", Exact | Descendant },
		{ { "/a/..." }, "/a/b/c", Every },
		{ { "/a/..." }, "/", Descendant },
		{ { "/a/..." }, "/b", None },
		{ { "/..." }, "/", Exact | Descendant },
		{ { "/..." }, "/x/y", Every },
		{ { "/.../b" }, "/b", Exact | Descendant },
		{ { "/.../b" }, "/a/b/c", Ancestor | Descendant },
		{ { "/.../b" }, "/a/b/b", Every },
		{ { "/.../b" }, "/", Descendant },
		{ { "/a/.../c" }, "/a/c", Exact | Descendant },
		{ { "/a/.../c" }, "/a/x/y/c", Exact | Descendant },
		{ { "/a/.../c" }, "/a/c/x", Ancestor | Descendant },
		{ { "/a/.../c" }, "/b/c", None },
	};
	for( const auto &c : cases )
	{
		const PathMatcher m( c.paths );
		// The test for an empty set keeps `c.paths[0]` from being read in the rows that store
		// nothing.
		EXPECT_EQ( m.match( c.path ), c.expected ) << "path " << c.path << " in a set of " << c.paths.size() << ( c.paths.empty() ? "" : ", first " + c.paths[0] );
	}
}

TEST( PathMatcherTest, MatchTakesInternedPaths )
{
	const PathMatcher m( { "/a/b" } );
	EXPECT_EQ( m.match( std::vector<InternedString>{ "a", "b" } ), (unsigned)PathMatcher::ExactMatch );
	// An empty list of elements is the root, the same path as "/".
	EXPECT_EQ( m.match( std::vector<InternedString>{} ), (unsigned)PathMatcher::DescendantMatch );
}

TEST( PathMatcherTest, AddAndRemove )
{
	PathMatcher m;
	EXPECT_TRUE( m.isEmpty() );
	EXPECT_EQ( m.size(), 0u );

	EXPECT_TRUE( m.addPath( "/a/b" ) );
	EXPECT_FALSE( m.addPath( "/a/b" ) );
	// The same path given as separate elements is still a duplicate, so nothing is added.
	EXPECT_FALSE( m.addPath( std::vector<InternedString>{ "a", "b" } ) );
	EXPECT_TRUE( m.addPath( "/a/b/c" ) );
	EXPECT_TRUE( m.addPath( "/a/*" ) );
	EXPECT_TRUE( m.addPath( "/" ) );
	EXPECT_FALSE( m.isEmpty() );
	EXPECT_EQ( m.size(), 4u );
	EXPECT_EQ( paths( m ), ( std::vector<std::string>{ "/", "/a/*", "/a/b", "/a/b/c" } ) );

	// Wildcards are removed as the text they are, not as what they match.
	EXPECT_FALSE( m.removePath( "/a/x" ) );
	// "/a" lies on the way to stored paths but was never added itself, so there is nothing to
	// remove.
	EXPECT_FALSE( m.removePath( "/a" ) );
	EXPECT_TRUE( m.removePath( "/a/b" ) );
	EXPECT_FALSE( m.removePath( "/a/b" ) );
	EXPECT_EQ( m.size(), 3u );
	EXPECT_EQ( m.match( "/a/b" ), unsigned( PathMatcher::ExactMatch | PathMatcher::DescendantMatch | PathMatcher::AncestorMatch ) );

	// Removal prunes what is left empty, so no descendant is reported for it.
	EXPECT_TRUE( m.removePath( "/a/b/c" ) );
	EXPECT_EQ( m.match( "/a/b" ), unsigned( PathMatcher::ExactMatch | PathMatcher::AncestorMatch ) );
	EXPECT_TRUE( m.removePath( "/a/*" ) );
	// Only "/" is left. A leftover "/a" branch would show up here as a descendant.
	EXPECT_EQ( m.match( "/" ), (unsigned)PathMatcher::ExactMatch );
	EXPECT_TRUE( m.removePath( std::vector<InternedString>{} ) );
	EXPECT_TRUE( m.isEmpty() );
	EXPECT_EQ( m.size(), 0u );
	EXPECT_EQ( m.match( "/" ), (unsigned)PathMatcher::NoMatch );
	// A set emptied by removals must equal one that never held anything.
	EXPECT_EQ( m, PathMatcher() );

	m.addPath( "/x/..." );
	m.addPath( "/y" );
	m.clear();
	EXPECT_TRUE( m.isEmpty() );
	EXPECT_EQ( m.size(), 0u );
	EXPECT_EQ( m.match( "/x" ), (unsigned)PathMatcher::NoMatch );
}

TEST( PathMatcherTest, PathsAreListedInTextOrder )
{
	// Interned in an order unlike the alphabet, so that handle order and
	// text order are unlikely to agree.
	const PathMatcher m( { "/z/b", "/m", "/z/a", "/a/.../c", "/b*" } );
	EXPECT_EQ( paths( m ), ( std::vector<std::string>{ "/a/.../c", "/b*", "/m", "/z/a", "/z/b" } ) );
	std::vector<std::string> appended = { "kept" };
	// The entry already present must survive, which makes 1 + 5 = 6.
	m.paths( appended );
	EXPECT_EQ( appended.size(), 6u );
	EXPECT_EQ( appended[0], "kept" );
}

TEST( PathMatcherTest, AddPaths )
{
	PathMatcher m( { "/a", "/b/c" } );
	// The result tells whether at least one path was new, so an empty set, the matcher itself and
	// a subset all give false.
	EXPECT_FALSE( m.addPaths( PathMatcher() ) );
	EXPECT_FALSE( m.addPaths( m ) );
	EXPECT_FALSE( m.addPaths( PathMatcher( { "/b/c" } ) ) );
	// "/b/c" is already there and the other three are new, so the size goes from 2 to 5.
	EXPECT_TRUE( m.addPaths( PathMatcher( { "/b/c", "/b/d/e", "/f/...", "/" } ) ) );
	EXPECT_EQ( m.size(), 5u );
	EXPECT_EQ( paths( m ), ( std::vector<std::string>{ "/", "/a", "/b/c", "/b/d/e", "/f/..." } ) );

	PathMatcher empty;
	EXPECT_TRUE( empty.addPaths( m ) );
	EXPECT_EQ( empty, m );
	EXPECT_EQ( empty.size(), m.size() );
}

TEST( PathMatcherTest, CopiesAreIndependent )
{
	PathMatcher original( { "/a/b/c", "/a/d" } );
	PathMatcher copy = original;
	EXPECT_EQ( copy, original );

	// Both edits touch branches the original also has, which would show if a change to the copy
	// reached shared nodes.
	copy.addPath( "/a/b/x" );
	copy.removePath( "/a/d" );
	EXPECT_EQ( paths( original ), ( std::vector<std::string>{ "/a/b/c", "/a/d" } ) );
	EXPECT_EQ( paths( copy ), ( std::vector<std::string>{ "/a/b/c", "/a/b/x" } ) );

	// The same check in the other direction: changing the original must not reach the copy.
	original.removePath( "/a/b/c" );
	EXPECT_EQ( paths( copy ), ( std::vector<std::string>{ "/a/b/c", "/a/b/x" } ) );

	// Shared subtrees from addPaths stay independent too.
	PathMatcher merged;
	merged.addPaths( copy );
	merged.addPath( "/a/b/y" );
	EXPECT_EQ( copy.size(), 2u );
	EXPECT_EQ( copy.match( "/a/b/y" ), (unsigned)PathMatcher::NoMatch );

	PathMatcher moved = std::move( merged );
	EXPECT_EQ( moved.size(), 3u );
	// The source of a move is expected to be empty with a size of 0, which is more than being
	// merely valid.
	EXPECT_TRUE( merged.isEmpty() );
	EXPECT_EQ( merged.size(), 0u );
}

TEST( PathMatcherTest, EqualityAndHashing )
{
	const PathMatcher a( { "/a/b", "/a/*", "/c/...", "/" } );
	const PathMatcher b( { "/", "/c/...", "/a/*", "/a/b" } );
	// Reaches the same set in another order and with a detour through "/x", which must leave no
	// trace in equality or hash.
	PathMatcher c;
	c.addPath( "/c/..." );
	c.addPath( "/a/b" );
	c.addPath( "/x" );
	c.addPath( "/" );
	c.addPath( "/a/*" );
	c.removePath( "/x" );

	EXPECT_EQ( a, b );
	EXPECT_EQ( a, c );
	EXPECT_FALSE( a != c );
	EXPECT_EQ( hash( a ), hash( b ) );
	EXPECT_EQ( hash( a ), hash( c ) );

	// Sets that differ, however slightly, compare and hash differently.
	const std::vector<std::vector<std::string>> distinct = {
		{},
		{ "/" },
		{ "/a" },
		{ "/a/b" },
		{ "/a", "/b" },
		{ "/a", "/a/b" },
		{ "/ab" },
		{ "/a/*" },
		{ "/a/..." },
		{ "/.../a" },
		{ "/b/a" },
	};
	// Compares each set with all of them, itself included, building both sides separately. {
	// "/a/b" } and { "/a", "/a/b" } pass through the same elements and differ only in whether "/a"
	// is itself a member.
	for( size_t i = 0; i < distinct.size(); ++i )
	{
		for( size_t j = 0; j < distinct.size(); ++j )
		{
			const PathMatcher x( distinct[i] );
			const PathMatcher y( distinct[j] );
			EXPECT_EQ( x == y, i == j ) << i << " " << j;
			EXPECT_EQ( hash( x ) == hash( y ), i == j ) << i << " " << j;
		}
	}

	// The empty set still changes a hash, like any appended value.
	MurmurHash h( 1, 2 );
	murmurHashAppend( h, PathMatcher() );
	EXPECT_NE( h, MurmurHash( 1, 2 ) );
}

TEST( PathMatcherTest, MemoryUsage )
{
	const PathMatcher empty;
	const PathMatcher small( { "/a" } );
	const PathMatcher large( { "/a", "/b/c/d", "/b/c/e", "/f/*/..." } );
	// Exact sizes vary between platforms, so the test fixes just a lower bound and the order of
	// the three.
	EXPECT_GE( memoryUsage( empty ), sizeof( PathMatcher ) );
	EXPECT_GT( memoryUsage( small ), memoryUsage( empty ) );
	EXPECT_GT( memoryUsage( large ), memoryUsage( small ) );
}

TEST( PathMatcherTest, ManyEllipsesMatchInPolynomialTime )
{
	// Ten of ".../x" and then "z", against paths of forty elements nearly
	// all "x": tried every way the ellipses could split the path, this
	// never finishes.
	std::string pattern;
	for( int i = 0; i < 10; ++i )
	{
		pattern += "/.../x";
	}
	const PathMatcher m( { pattern + "/z" } );

	std::string xs;
	for( int i = 0; i < 39; ++i )
	{
		xs += "/x";
	}
	// There is no "z" in this path, so no exact match. The dots can still take in all of it with
	// the rest of the pattern to follow below.
	EXPECT_EQ( m.match( xs + "/x" ), unsigned( PathMatcher::DescendantMatch ) );
	// Ten of the 39 "x" elements match the pattern's own and the other 29 can be spread over ten
	// "...", in more than 160 million ways.
	EXPECT_EQ( m.match( xs + "/z" ), unsigned( PathMatcher::ExactMatch | PathMatcher::DescendantMatch ) );
	EXPECT_EQ( m.match( xs + "/z/y" ), unsigned( PathMatcher::AncestorMatch | PathMatcher::DescendantMatch ) );
}

TEST( PathMatcherTest, LongPaths )
{
	// Each operation below has to cope with a path 100000 elements deep, where a call per element
	// could exhaust the stack.
	std::vector<InternedString> path( 100000, InternedString( "a" ) );
	PathMatcher m;
	EXPECT_TRUE( m.addPath( path ) );
	PathMatcher same;
	same.addPath( path );
	PathMatcher other;
	// One element shorter than `path`, so it differs from `m` only at the very end.
	other.addPath( std::vector<InternedString>( path.begin(), path.end() - 1 ) );

	EXPECT_EQ( m.match( path ), unsigned( PathMatcher::ExactMatch ) );
	const std::vector<std::string> listed = paths( m );
	ASSERT_EQ( listed.size(), 1u );
	// Each element is listed as "/a", which is two characters.
	EXPECT_EQ( listed[0].size(), 2 * path.size() );
	EXPECT_TRUE( m == same );
	EXPECT_FALSE( m == other );
	EXPECT_EQ( hash( m ), hash( same ) );
	EXPECT_NE( hash( m ), hash( other ) );
	EXPECT_GT( memoryUsage( m ), path.size() );

	PathMatcher merged;
	EXPECT_TRUE( merged.addPaths( m ) );
	EXPECT_EQ( merged.size(), 1u );

	// Into a matcher that holds the same elements in trees of its own, the
	// two are walked side by side to the end of the path.
	std::vector<InternedString> sibling( path.begin(), path.end() - 1 );
	sibling.push_back( InternedString( "b" ) );
	// Works on a copy, so that `other` can be checked later for having stayed as it was.
	PathMatcher into = other;
	into.addPath( sibling );
	EXPECT_TRUE( into.addPaths( m ) );
	EXPECT_EQ( into.size(), 3u );
	// The exact match is the path just merged in, and the ancestor is the shorter path that came
	// from `other`.
	EXPECT_EQ( into.match( path ), unsigned( PathMatcher::ExactMatch | PathMatcher::AncestorMatch ) );
	EXPECT_EQ( into.match( sibling ), unsigned( PathMatcher::ExactMatch | PathMatcher::AncestorMatch ) );
	// The shorter path is stored itself and has both long ones below it.
	EXPECT_EQ( into.match( std::vector<InternedString>( path.begin(), path.end() - 1 ) ), unsigned( PathMatcher::ExactMatch | PathMatcher::DescendantMatch ) );
	EXPECT_FALSE( into.addPaths( same ) );
	EXPECT_EQ( into.size(), 3u );
	// The matchers added from are left as they were.
	EXPECT_TRUE( m == same );
	EXPECT_EQ( other.size(), 1u );
	EXPECT_EQ( other.match( path ), unsigned( PathMatcher::AncestorMatch ) );
	EXPECT_TRUE( m.removePath( path ) );
	EXPECT_TRUE( m.isEmpty() );
}

TEST( PathMatcherConcurrency, CopiesChangeIndependentlyOnManyThreads )
{
	const int numThreads = 8;
	const int iterations = 200 * int( TestSupport::testScale() );

	// Read by all the threads at once, while each of them changes only copies of it.
	const PathMatcher shared( { "/a/b/c", "/a/d", "/e/...", "/f/*" } );
	std::vector<std::thread> threads;
	// Sized before the threads start, so each one can write to its own slot without a lock.
	std::vector<int> failures( numThreads, 0 );
	for( int t = 0; t < numThreads; ++t )
	{
		threads.emplace_back(
			[&shared, &failures, t, iterations] {
				const std::string own = "/a/b/t" + std::to_string( t );
				for( int i = 0; i < iterations; ++i )
				{
					PathMatcher copy = shared;
					copy.addPath( own );
					copy.removePath( "/a/d" );
					// Brings "/a/d" back, so the size runs 4, 5, 4 and then 5, with `own` still
					// present.
					copy.addPaths( shared );
					if(
						copy.size() != 5 ||
						copy.match( own ) != PathMatcher::ExactMatch ||
						shared.match( own ) != PathMatcher::NoMatch ||
						shared.match( "/e/x" ) != PathMatcher::EveryMatch ||
						shared.size() != 4
					)
					{
						++failures[t];
					}
				}
			}
		);
	}
	for( auto &thread : threads )
	{
		// The threads use `shared` and `failures` by reference, so they must have ended before the
		// counts are read or either goes away.
		thread.join();
	}
	for( int t = 0; t < numThreads; ++t )
	{
		EXPECT_EQ( failures[t], 0 ) << "thread " << t;
	}
}
