/*
 * Checks that equal texts are interned as one stored string, whose address serves as the handle.
 * Equality, order and hash follow from that address, so the tests compare handles as well as
 * texts. The last test interns overlapping texts from several threads and, once they are joined,
 * checks that racing threads ended up with the same handles.
 */
#include "Tavrix/InternedString.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace Tavrix;

TEST( InternedStringTest, EqualTextsShareOneHandle )
{
	const std::string text = "interned:equal";
	const InternedString fromLiteral( "interned:equal" );
	const InternedString fromString( text );
	const InternedString fromView = InternedString( std::string_view( text ) );
	// The length cuts the literal after 14 characters, leaving "interned:equal", so a prefix needs
	// no terminator of its own to match.
	const InternedString fromPrefix( "interned:equal and more", text.size() );
	const InternedString fromCopy = fromLiteral;

	for( const InternedString *s : { &fromString, &fromView, &fromPrefix, &fromCopy } )
	{
		EXPECT_EQ( s->handle(), fromLiteral.handle() );
		EXPECT_TRUE( *s == fromLiteral );
		EXPECT_FALSE( *s != fromLiteral );
	}
	EXPECT_EQ( fromLiteral.c_str(), fromString.c_str() );

	EXPECT_EQ( fromLiteral.string(), text );
	EXPECT_STREQ( fromLiteral.c_str(), "interned:equal" );
	EXPECT_EQ( fromLiteral.size(), text.size() );
	EXPECT_FALSE( fromLiteral.empty() );
	// The conversion must give a reference to the stored string. A returned copy would bind to a
	// temporary, whose address would differ from the handle.
	const std::string &converted = fromLiteral;
	EXPECT_EQ( &converted, fromLiteral.handle() );

	const InternedString other( "interned:other" );
	EXPECT_NE( other, fromLiteral );
	EXPECT_NE( other.handle(), fromLiteral.handle() );
}

TEST( InternedStringTest, TextIsExact )
{
	// Embedded zeros and case are part of the text.
	const InternedString withZero( "a\0b", 3 );
	EXPECT_EQ( withZero.size(), 3u );
	// The length of 3 carries the text past its embedded zero; a literal passed without a length
	// ends there, giving "a".
	EXPECT_NE( withZero, InternedString( "a" ) );
	EXPECT_EQ( withZero, InternedString( std::string( "a\0b", 3 ) ) );
	EXPECT_NE( InternedString( "Case" ), InternedString( "case" ) );
	EXPECT_NE( InternedString( "trailing " ), InternedString( "trailing" ) );
}

TEST( InternedStringTest, Empty )
{
	const InternedString defaulted;
	EXPECT_EQ( defaulted, InternedString::emptyString() );
	EXPECT_EQ( defaulted, InternedString( "" ) );
	EXPECT_EQ( defaulted, InternedString( std::string() ) );
	EXPECT_EQ( defaulted, InternedString( "abc", 0 ) );
	EXPECT_TRUE( defaulted.empty() );
	EXPECT_EQ( defaulted.size(), 0u );
	EXPECT_STREQ( defaulted.c_str(), "" );
	EXPECT_EQ( &InternedString::emptyString(), &InternedString::emptyString() );
}

TEST( InternedStringTest, OrderAndHashFollowHandles )
{
	const InternedString a( "interned:order:a" );
	const InternedString b( "interned:order:b" );
	// Order is that of the addresses, not of the alphabet, so which of the two comes first can't
	// be known here and the test compares against the handles.
	EXPECT_EQ( a < b, a.handle() < b.handle() );
	EXPECT_EQ( b < a, b.handle() < a.handle() );
	EXPECT_FALSE( a < a );

	EXPECT_EQ( hash_value( a ), std::hash<const void *>()( a.handle() ) );
	EXPECT_EQ( std::hash<InternedString>()( a ), hash_value( a ) );

	std::unordered_set<InternedString> unordered = { a, b, InternedString( std::string( "interned:order:a" ) ) };
	EXPECT_EQ( unordered.size(), 2u );
	std::set<InternedString> ordered = { b, a, InternedString( "interned:order:b" ) };
	EXPECT_EQ( ordered.size(), 2u );
}

TEST( InternedStringTest, CountsUniqueTexts )
{
	const InternedString first( "interned:count:first" );
	// The count is read after the first text is interned, so repeating that text must not change
	// it. The fresh text has to be new to the whole process for the count to rise by one.
	const size_t before = InternedString::numUniqueStrings();
	InternedString again( "interned:count:first" );
	EXPECT_EQ( InternedString::numUniqueStrings(), before );
	InternedString fresh( "interned:count:fresh" );
	EXPECT_EQ( InternedString::numUniqueStrings(), before + 1 );
}

TEST( InternedStringTest, Streams )
{
	std::ostringstream s;
	s << InternedString( "interned:stream" );
	EXPECT_EQ( s.str(), "interned:stream" );
}

TEST( InternedStringConcurrency, InternsFromManyThreads )
{
	// Each thread interns the same texts in its own order, half of them
	// shared with its neighbour only, so that first interning races happen
	// on both shared and private texts.
	const size_t numThreads = 8;
	const size_t numTexts = 500 * TestSupport::testScale();
	// The outer vector has its full size before the threads start and each thread touches just its
	// own element, so the results need no lock.
	std::vector<std::vector<const std::string *>> handles( numThreads );
	std::vector<std::thread> threads;
	for( size_t t = 0; t < numThreads; ++t )
	{
		threads.emplace_back(
			[t, numTexts, &handles] {
				std::vector<const std::string *> &mine = handles[t];
				mine.resize( numTexts * 2 );
				for( size_t j = 0; j < numTexts; ++j )
				{
					// Every thread walks the shared texts from a different start.
					const size_t i = ( j + t * 37 ) % numTexts;
					mine[i] = InternedString( "interned:concurrent:shared:" + std::to_string( i ) ).handle();
					// Dividing by two gives neighbours the same pair number: threads 2 and 3 both
					// use pair1. These handles go in the upper half of the thread's results.
					const std::string pair = "interned:concurrent:pair" + std::to_string( t / 2 ) + ":" + std::to_string( i );
					mine[numTexts + i] = InternedString( pair ).handle();
				}
			}
		);
	}
	// Joining first makes the threads' writes visible to the checks below.
	for( std::thread &t : threads )
	{
		t.join();
	}

	for( size_t t = 0; t < numThreads; ++t )
	{
		for( size_t i = 0; i < numTexts; ++i )
		{
			ASSERT_EQ( handles[t][i], handles[0][i] ) << t << " " << i;
			ASSERT_EQ( *handles[t][i], "interned:concurrent:shared:" + std::to_string( i ) );
			// The index rounds down to the even neighbour, so thread 5 is compared with thread 4,
			// and an even thread with itself.
			ASSERT_EQ( handles[t][numTexts + i], handles[t - t % 2][numTexts + i] ) << t << " " << i;
		}
	}
	// Threads that share no pair texts got distinct handles for them.
	EXPECT_NE( handles[0][numTexts], handles[2][numTexts] );
	// Interning again later finds the same handles.
	EXPECT_EQ( InternedString( "interned:concurrent:shared:0" ).handle(), handles[3][0] );
}
