/*
 * Pins down a 128-bit hash by its reference values, by the bytes its append overloads feed in, and
 * by how the finished value prints, sorts and compares. The main table pairs an `append` call with
 * a hand-written `appendBytes` call and runs both from the same starting hash, so an overload that
 * fed other bytes would end in a different state. Further tests cover what that pairing can't
 * show: type sizes, appends of length zero, and the seeding of one append by the state the last
 * one left. That seeding is why the number and order of calls matter, and not just the bytes.
 */
#include "Tavrix/MurmurHash.h"

#include "gtest/gtest.h"

#include "Imath/ImathBox.h"
#include "Imath/ImathColor.h"
#include "Imath/ImathMatrix.h"
#include "Imath/ImathQuat.h"
#include "Imath/ImathVec.h"
#include "Imath/half.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Tavrix;

// Two computed hashes would still agree if the mixing changed for both of them, so these fixed
// words are what holds the algorithm itself in place.
TEST( MurmurHashTest, ReferenceValues )
{
	MurmurHash one;
	one.append( 1 );
	EXPECT_EQ( one.h1(), 0x8895a3f5af28cafeULL );
	EXPECT_EQ( one.h2(), 0xd3e47dee85e9be40ULL );
	MurmurHash a;
	// By the rule checked in `ByteForms` this feeds two bytes, the letter and a terminating zero,
	// and "hello" below feeds six.
	a.append( "a" );
	EXPECT_EQ( a.h1(), 0x96a698500b4e98bdULL );
	EXPECT_EQ( a.h2(), 0xb278c9bfc754677dULL );
	MurmurHash hello;
	hello.append( std::string( "hello" ) );
	EXPECT_EQ( hello.h1(), 0x084ad4bb6b86b133ULL );
	EXPECT_EQ( hello.h2(), 0xd402ea7a9c40497bULL );
}

namespace
{

// One row of the table: two routes that must leave a hash in the same state when they start from
// the same state.
struct ByteForm
{
	// Labels the row in failure output.
	const char *name;
	/// Appends a value through its own overload.
	std::function<void ( MurmurHash & )> append;
	/// Appends the bytes documented for that value, through `appendBytes`.
	std::function<void ( MurmurHash & )> bytes;
};

// Builds a row for a type whose hashed bytes are exactly its memory. Bools, texts and containers
// don't fit this and have rows written out by hand.
template<typename T>
ByteForm rawForm( const char *name, const T &value )
{
	// Both closures hold their own copy of the value, because the arguments are temporaries that
	// are gone by the time the table is walked.
	return {
		name,
		[value]( MurmurHash &h ) { h.append( value ); },
		[value]( MurmurHash &h ) { h.appendBytes( &value, sizeof( T ) ); }
	};
}

// Gives the expected bytes for one or more texts, with a separate `appendBytes` call for each.
// Joining them into one call would give another hash. For "one", "" and "three" the calls have
// lengths 4, 1 and 6.
std::function<void ( MurmurHash & )> appendTexts( std::vector<std::string> texts )
{
	return [texts]( MurmurHash &h ) {
		for( const std::string &text : texts )
		{
			// The added 1 covers the terminating zero that `c_str()` guarantees, so an empty text
			// still feeds one byte.
			h.appendBytes( text.c_str(), text.size() + 1 );
		}
	};
}

} // namespace

TEST( MurmurHashTest, ByteForms )
{
	// The byte counts written out in the table depend on these lengths: three floats make 12 bytes
	// and two V3f make 24.
	const std::vector<float> floats = { 1.5f, -2, 3 };
	const std::vector<Imath::V3f> points = { Imath::V3f( 1, 2, 3 ), Imath::V3f( 4, 5, 6 ) };
	// The empty string in the middle checks that an element without characters still makes its own
	// call. `interned` must hold the same texts, since its row is compared with `strings`.
	const std::vector<std::string> strings = { "one", "", "three" };
	const std::vector<InternedString> interned = { InternedString( "one" ), InternedString( "" ), InternedString( "three" ) };

	// Numeric arrays and vectors are expected to go in as one block, while strings go in one call
	// per element. `std::vector<bool>` offers no pointer to its elements, so its expected form is
	// spelled out as one byte of 0 or 1 for each.
	const ByteForm forms[] = {
		{ "bool true", []( MurmurHash &h ) { h.append( true ); }, []( MurmurHash &h ) { const unsigned char b = 1; h.appendBytes( &b, 1 ); } },
		{ "bool false", []( MurmurHash &h ) { h.append( false ); }, []( MurmurHash &h ) { const unsigned char b = 0; h.appendBytes( &b, 1 ); } },
		rawForm( "char", 'x' ),
		rawForm( "signed char", static_cast<signed char>( -3 ) ),
		rawForm( "unsigned char", static_cast<unsigned char>( 250 ) ),
		rawForm( "short", static_cast<short>( -1234 ) ),
		rawForm( "unsigned short", static_cast<unsigned short>( 54321 ) ),
		rawForm( "int", -123456 ),
		rawForm( "unsigned int", 4000000000u ),
		rawForm( "long", -1234567890123L ),
		rawForm( "unsigned long", 12345678901234UL ),
		rawForm( "long long", -98765432109876LL ),
		rawForm( "unsigned long long", 98765432109876ULL ),
		rawForm( "int64", std::int64_t( -5 ) ),
		rawForm( "uint64", std::uint64_t( 5 ) ),
		rawForm( "half", half( 1.5f ) ),
		rawForm( "float", 0.1f ),
		rawForm( "double", 0.1 ),
		rawForm( "V2i", Imath::V2i( 1, -2 ) ),
		rawForm( "V2f", Imath::V2f( 1, -2 ) ),
		rawForm( "V2d", Imath::V2d( 1, -2 ) ),
		rawForm( "V3i", Imath::V3i( 1, 2, 3 ) ),
		rawForm( "V3f", Imath::V3f( 1, 2, 3 ) ),
		rawForm( "V3d", Imath::V3d( 1, 2, 3 ) ),
		rawForm( "Color3f", Imath::Color3f( 0.1f, 0.2f, 0.3f ) ),
		rawForm( "Color4f", Imath::Color4f( 0.1f, 0.2f, 0.3f, 0.4f ) ),
		rawForm( "Box2i", Imath::Box2i( Imath::V2i( 1, 2 ), Imath::V2i( 3, 4 ) ) ),
		rawForm( "Box2f", Imath::Box2f( Imath::V2f( 1, 2 ), Imath::V2f( 3, 4 ) ) ),
		rawForm( "Box3i", Imath::Box3i( Imath::V3i( 1, 2, 3 ), Imath::V3i( 4, 5, 6 ) ) ),
		rawForm( "Box3f", Imath::Box3f( Imath::V3f( 1, 2, 3 ), Imath::V3f( 4, 5, 6 ) ) ),
		rawForm( "Box3d", Imath::Box3d( Imath::V3d( 1, 2, 3 ), Imath::V3d( 4, 5, 6 ) ) ),
		rawForm( "M33f", Imath::M33f().setScale( Imath::V2f( 2, 3 ) ) ),
		rawForm( "M33d", Imath::M33d().setScale( Imath::V2d( 2, 3 ) ) ),
		rawForm( "M44f", Imath::M44f().setTranslation( Imath::V3f( 1, 2, 3 ) ) ),
		rawForm( "M44d", Imath::M44d().setTranslation( Imath::V3d( 1, 2, 3 ) ) ),
		rawForm( "Quatf", Imath::Quatf( 1, 2, 3, 4 ) ),
		rawForm( "Quatd", Imath::Quatd( 1, 2, 3, 4 ) ),
		{ "const char *", []( MurmurHash &h ) { h.append( "text" ); }, appendTexts( { "text" } ) },
		{ "std::string", []( MurmurHash &h ) { h.append( std::string( "text" ) ); }, appendTexts( { "text" } ) },
		{ "empty std::string", []( MurmurHash &h ) { h.append( std::string() ); }, appendTexts( { "" } ) },
		{ "InternedString", []( MurmurHash &h ) { h.append( InternedString( "text" ) ); }, appendTexts( { "text" } ) },
		{
			"float array", [floats]( MurmurHash &h ) { h.append( floats.data(), floats.size() ); },
			[floats]( MurmurHash &h ) { h.appendBytes( floats.data(), 12 ); }
		},
		{
			"vector of float", [floats]( MurmurHash &h ) { h.append( floats ); },
			[floats]( MurmurHash &h ) { h.appendBytes( floats.data(), 12 ); }
		},
		{
			"vector of V3f", [points]( MurmurHash &h ) { h.append( points ); },
			[points]( MurmurHash &h ) { h.appendBytes( points.data(), 24 ); }
		},
		{
			"vector of bool", []( MurmurHash &h ) { h.append( std::vector<bool>( { true, false, true } ) ); },
			[]( MurmurHash &h ) { const unsigned char b[] = { 1, 0, 1 }; h.appendBytes( b, 3 ); }
		},
		{ "vector of string", [strings]( MurmurHash &h ) { h.append( strings ); }, appendTexts( strings ) },
		{ "string array", [strings]( MurmurHash &h ) { h.append( strings.data(), strings.size() ); }, appendTexts( strings ) },
		{ "vector of InternedString", [interned]( MurmurHash &h ) { h.append( interned ); }, appendTexts( strings ) },
		{
			"MurmurHash", []( MurmurHash &h ) { h.append( MurmurHash( 0x0102030405060708ULL, 0x1112131415161718ULL ) ); },
			[]( MurmurHash &h ) { const std::uint64_t w[] = { 0x0102030405060708ULL, 0x1112131415161718ULL }; h.appendBytes( w, 16 ); }
		},
		{ "murmurHashAppend", []( MurmurHash &h ) { murmurHashAppend( h, 42 ); }, []( MurmurHash &h ) { const int i = 42; h.appendBytes( &i, 4 ); } },
	};

	for( const ByteForm &form : forms )
	{
		// The rows share the same two expectations, so the name is what tells a failing row from
		// the rest.
		SCOPED_TRACE( form.name );
		// From a fresh hash and from one that already holds something, so
		// that chaining is covered too.
		for( const MurmurHash &start : { MurmurHash(), MurmurHash( 0x1234, 0x5678 ) } )
		{
			MurmurHash viaAppend = start;
			form.append( viaAppend );
			MurmurHash viaBytes = start;
			form.bytes( viaBytes );
			EXPECT_EQ( viaAppend, viaBytes );
			// Without this a row would also pass if both routes did nothing.
			EXPECT_NE( viaAppend, start );
		}
	}
}

// `rawForm` takes its length from `sizeof( T )` and would follow a type that grew, whereas the
// literal numbers here do not.
TEST( MurmurHashTest, SizesOfByteForms )
{
	// The byte counts the hash forms promise, fixed here so that a type
	// that gains padding or changes size is noticed.
	EXPECT_EQ( sizeof( half ), 2u );
	EXPECT_EQ( sizeof( Imath::V2i ), 8u );
	EXPECT_EQ( sizeof( Imath::V3f ), 12u );
	EXPECT_EQ( sizeof( Imath::Color4f ), 16u );
	EXPECT_EQ( sizeof( Imath::Box2i ), 16u );
	EXPECT_EQ( sizeof( Imath::Box3f ), 24u );
	EXPECT_EQ( sizeof( Imath::M33f ), 36u );
	EXPECT_EQ( sizeof( Imath::M44f ), 64u );
	// Sixteen doubles of eight bytes.
	EXPECT_EQ( sizeof( Imath::M44d ), 128u );
	EXPECT_EQ( sizeof( Imath::Quatf ), 16u );
}

TEST( MurmurHashTest, ZeroLengthAppends )
{
	// A zero-length append runs the algorithm like any other: a fresh hash
	// stays zero and any other changes.
	MurmurHash fresh;
	// A null pointer is accepted as long as the length is zero.
	fresh.appendBytes( nullptr, 0 );
	EXPECT_EQ( fresh, MurmurHash() );
	fresh.append( std::vector<float>() );
	EXPECT_EQ( fresh, MurmurHash() );

	// The start has to be nonzero, because a fresh hash stays zero here and would hide whether the
	// append ran at all.
	const MurmurHash start( 1, 2 );
	MurmurHash h = start;
	h.append( std::vector<float>() );
	EXPECT_NE( h, start );
	MurmurHash viaBytes = start;
	// With no bytes to read the pointer plays no part, so this must match the empty vector above.
	viaBytes.appendBytes( "", 0 );
	EXPECT_EQ( h, viaBytes );
	// Each further empty append changes it again.
	const MurmurHash once = h;
	h.append( std::vector<Imath::V3f>() );
	EXPECT_NE( h, once );

	// Vectors of strings append per element, so an empty one appends nothing.
	MurmurHash strings = start;
	strings.append( std::vector<std::string>() );
	EXPECT_EQ( strings, start );
	strings.append( std::vector<InternedString>() );
	EXPECT_EQ( strings, start );

	// Whereas an empty string still appends its zero byte.
	MurmurHash emptyString;
	emptyString.append( "" );
	EXPECT_NE( emptyString, MurmurHash() );
}

TEST( MurmurHashTest, AppendsChain )
{
	// `append` can be called on its own result, and the second call is seeded by what the first
	// one left.
	MurmurHash separate;
	separate.append( 1 ).append( 2 );

	MurmurHash together;
	// Eight bytes in a single call, against two calls of four bytes above.
	const int both[] = { 1, 2 };
	together.append( both, 2 );

	// The same bytes in one append or two give different hashes: each
	// append is a hash of its own, seeded by the last.
	EXPECT_NE( separate, together );

	// Swapping the calls changes the seed of the second one, so the order shows in the result.
	MurmurHash reversed;
	reversed.append( 2 ).append( 1 );
	EXPECT_NE( separate, reversed );

	MurmurHash again;
	again.append( 1 ).append( 2 );
	EXPECT_EQ( separate, again );
}

TEST( MurmurHashTest, Words )
{
	const MurmurHash fresh;
	EXPECT_EQ( fresh.h1(), 0u );
	EXPECT_EQ( fresh.h2(), 0u );

	// The two-word constructor stores its arguments unmixed, which lets other tests start from a
	// chosen state.
	const MurmurHash h( 0xf00dULL, 0xbeefULL );
	EXPECT_EQ( h.h1(), 0xf00dULL );
	EXPECT_EQ( h.h2(), 0xbeefULL );
	// The two words are folded by exclusive or: 0xf00d ^ 0xbeef is 0x4ee2.
	EXPECT_EQ( hash_value( h ), 0xf00dULL ^ 0xbeefULL );
}

TEST( MurmurHashTest, ToString )
{
	struct Case
	{
		MurmurHash hash;
		const char *expected;
	};
	// Each word is padded to 16 lowercase digits, `h1` first. Without padding, the words 1 and
	// 0xabcdef would print as "1abcdef", and so would 0x1a and 0xbcdef.
	const Case cases[] = {
		{ MurmurHash(), "00000000000000000000000000000000" },
		{ MurmurHash( 1, 0xabcdef ), "00000000000000010000000000abcdef" },
		{ MurmurHash( 0xffffffffffffffffULL, 0x0123456789abcdefULL ), "ffffffffffffffff0123456789abcdef" },
		{ MurmurHash( 0x8895a3f5af28cafeULL, 0xd3e47dee85e9be40ULL ), "8895a3f5af28cafed3e47dee85e9be40" },
	};
	for( const Case &c : cases )
	{
		EXPECT_EQ( c.hash.toString(), c.expected );
		std::ostringstream s;
		s << c.hash;
		EXPECT_EQ( s.str(), c.expected );
	}
}

TEST( MurmurHashTest, Ordering )
{
	// Ordered by h1, then h2, as unsigned words.
	const MurmurHash ordered[] = {
		MurmurHash( 0, 0 ),
		MurmurHash( 0, 1 ),
		MurmurHash( 0, 0xffffffffffffffffULL ),
		MurmurHash( 1, 0 ),
		MurmurHash( 1, 5 ),
		MurmurHash( 0x8000000000000000ULL, 0 ),
	};
	// The array must stay strictly ascending and free of duplicates, because the loops use an
	// element's position as the expected answer. The last entry would come first if the words were
	// compared as signed.
	const size_t n = sizeof( ordered ) / sizeof( ordered[0] );
	for( size_t i = 0; i < n; ++i )
	{
		// Starts at 0 and not at `i`, so each pair is tried both ways round and each element
		// against itself.
		for( size_t j = 0; j < n; ++j )
		{
			EXPECT_EQ( ordered[i] < ordered[j], i < j ) << i << " " << j;
			EXPECT_EQ( ordered[i] == ordered[j], i == j ) << i << " " << j;
			EXPECT_EQ( ordered[i] != ordered[j], i != j ) << i << " " << j;
		}
	}
}
