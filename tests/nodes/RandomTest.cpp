/*
 * Checks the Random node against expected values computed independently by the helpers below.
 * Rand48, boostStringHash and seedWithEntry rebuild the seed and the draws, and expectedFloat and
 * expectedColor turn these into the numbers that a read of outFloat or outColor must equal, mostly
 * bit for bit. The tests set plugs on a fresh node, make a Context current through valueIn,
 * colorIn or hashIn, and compare values and hashes separately, since the caches look results up by
 * hash. The last test reads one shared node from several threads.
 */
#include "computation/ComputeTestUtils.h"
#include "plugs/PlugTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Random.h"

#include "Tavrix/GeometricTypedData.h"
#include "Tavrix/SimpleTypedData.h"

#include "Imath/ImathColorAlgo.h"

#include "boost/format.hpp"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

// The expected values below are derived here from the node's documented
// algorithm, step by step, with nothing taken from its implementation.

/// Imath's 48-bit generator: the seed is scrambled and its low 16 bits fill
/// both the low and the high word of the 48-bit state, which then advances by
/// the rand48 recurrence; a draw is the new state over 2^48.
class Rand48
{

	public :

		// The product wraps at 64 bits, and only the low 32 bits of the scrambled value are used.
		// Seed 1 scrambles to 0xffff29ff, so low is 0x29ff, middle is 0xffff and the state starts
		// as 0x29ffffff29ff.
		explicit Rand48( std::uint64_t seed )
		{
			const std::uint64_t scrambled = ( seed * 0xa5a573a5ull ) ^ 0x5a5a5a5aull;
			const std::uint64_t low = scrambled & 0xffff;
			const std::uint64_t middle = ( scrambled >> 16 ) & 0xffff;
			m_engine.seed( ( low << 32 ) | ( middle << 16 ) | low );
		}

		// The engine advances first and returns the new state, so the seeded state itself is not a
		// draw. States are below 2^48 and fit a double exactly, which makes the quotient exact and
		// keeps it in [0, 1).
		double next()
		{
			return double( m_engine() ) / double( std::uint64_t( 1 ) << 48 );
		}

	private :

		std::linear_congruential_engine<std::uint64_t, 0x5deece66dull, 0xb, std::uint64_t( 1 ) << 48> m_engine;

};

/// Boost's hash of a string: its characters combined in turn into a 64-bit
/// value that starts at 0.
std::uint64_t boostStringHash( const std::string &text )
{
	const std::uint64_t m = 0xc6a4a7935bd1e995ull;
	std::uint64_t h = 0;
	for( char c : text )
	{
		// The cast sign-extends where char is signed, so bytes from 0x80 up would depend on the
		// platform; the hexadecimal digits hashed here are plain ASCII. The products wrap modulo
		// 2^64, as the hash requires.
		std::uint64_t k = static_cast<std::uint64_t>( c ) * m;
		k ^= k >> 47;
		k *= m;
		h ^= k;
		h *= m;
		h += 0xe6546b64;
	}
	return h;
}

/// "seed" plus the Boost hash of the hexadecimal text of the variable's data
/// hash (first word, then second, 16 lowercase digits each).
std::uint64_t seedWithEntry( int seed, const Data &variableValue )
{
	const MurmurHash h = variableValue.hash();
	// Zero padding keeps the text at 32 characters: a word of 0x1f gives 000000000000001f. Without
	// it, different pairs of words could print alike.
	const std::string text = boost::str( boost::format( "%016x%016x" ) % h.h1() % h.h2() );
	// The seed is widened with its sign before it becomes unsigned, and the sum wraps at 64 bits.
	// The whole sum is the expected seed, though Rand48 draws only on its low 32 bits.
	return std::uint64_t( std::int64_t( seed ) ) + boostStringHash( text );
}

// Uses a new generator and its first draw. With range (5, -3) and a draw of 0.25 the result is 5 *
// 0.75 + -3 * 0.25 = 3, so reversed ends need no special case.
float expectedFloat( std::uint64_t seed, const Imath::V2f &range = Imath::V2f( 0, 1 ) )
{
	// Interpolated in double precision from the float ends.
	const double u = Rand48( seed ).next();
	// The two products avoid forming y - x in float, which for (-3e38, 3e38) would be 6e38 and
	// overflow. Rounding to float comes last, so two equal ends a give back a.
	return float( double( range.x ) * ( 1 - u ) + double( range.y ) * u );
}

// The defaults equal those TypeAndPlugs expects of the plugs, so ColorSpreads() describes a node
// whose color plugs were left alone.
struct ColorSpreads
{
	Imath::Color3f base = Imath::Color3f( 0.712f, 0.704f, 0.666f );
	float hue = 0.2f;
	float saturation = 0.2f;
	float value = 0.2f;
};

// Keeps two intermediate values beside the color, so that tests can search for a seed by the case
// it reaches.
struct ExpectedColor
{
	Imath::Color3f color;
	/// The shifted hue before it is brought back into [0, 1].
	float shiftedHue;
	float saturation;
};

// Hue is shifted by adding, while saturation and value are scaled. With u1 = 0.25 and a hue spread
// of 0.5, hue 0 shifts by -0.25 and wraps to 0.75; with u2 = 0.75 and a saturation spread of 1,
// saturation 1 becomes 1.5, as nothing clamps it.
ExpectedColor expectedColor( std::uint64_t seed, const ColorSpreads &spreads )
{
	Rand48 generator( seed );
	const Imath::V3d hsv = Imath::rgb2hsv_d( Imath::V3d( spreads.base[0], spreads.base[1], spreads.base[2] ) );
	// HSV is computed in double and narrowed to float here, and again after each adjustment. The
	// tests compare colors exactly, so moving one of these roundings could change the last bit.
	const float h = float( hsv[0] ), s = float( hsv[1] ), v = float( hsv[2] );

	// The draws go to hue, saturation and value in this order. Declarators are evaluated left to
	// right, so the calls to next() are in sequence.
	const double u1 = generator.next(), u2 = generator.next(), u3 = generator.next();
	ExpectedColor result;
	result.shiftedHue = float( h + ( 2 * u1 - 1 ) * spreads.hue );
	float hue = result.shiftedHue;
	// One step is enough: hue starts in [0, 1] and the spread is at most 1. Values of exactly 0 or
	// 1 stay as they are.
	if( hue < 0 )
	{
		hue += 1;
	}
	else if( hue > 1 )
	{
		hue -= 1;
	}
	result.saturation = float( s * ( 1 + ( 2 * u2 - 1 ) * spreads.saturation ) );
	const float value = float( v * ( 1 + ( 2 * u3 - 1 ) * spreads.value ) );

	const Imath::V3d rgb = Imath::hsv2rgb_d( Imath::V3d( hue, result.saturation, value ) );
	result.color = Imath::Color3f( float( rgb[0] ), float( rgb[1] ), float( rgb[2] ) );
	return result;
}

void setSpreads( Random *random, const ColorSpreads &spreads )
{
	random->baseColorPlug()->setValue( spreads.base );
	random->huePlug()->setValue( spreads.hue );
	random->saturationPlug()->setValue( spreads.saturation );
	random->valuePlug()->setValue( spreads.value );
}

/// The value and hash of `plug` with `context` current.
template<typename P>
auto valueIn( const P *plug, const Context &context )
{
	Context::Scope scope( &context );
	return plug->getValue();
}

MurmurHash hashIn( const ValuePlug *plug, const Context &context )
{
	Context::Scope scope( &context );
	return plug->hash();
}

Imath::Color3f colorIn( const Random *random, const Context &context )
{
	return valueIn( random->outColorPlug(), context );
}

const InternedString g_variable( "variable" );

} // namespace

TEST( RandomTest, TypeAndPlugs )
{
	RandomPtr random = new Random;
	EXPECT_EQ( random->getName(), "Random" );
	EXPECT_EQ( random->typeId(), RandomTypeId );
	EXPECT_STREQ( random->typeName(), "Korvel::Random" );
	EXPECT_TRUE( random->isInstanceOf( ComputeNodeTypeId ) );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( RandomTypeId ), "Korvel::Random" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( RandomTypeId ), ComputeNodeTypeId );

	struct Case { const ValuePlug *plug; const char *name; TypeId typeId; Plug::Direction direction; };
	const Case cases[] = {
		{ random->seedPlug(), "seed", IntPlugTypeId, Plug::In },
		{ random->contextEntryPlug(), "contextEntry", StringPlugTypeId, Plug::In },
		{ random->floatRangePlug(), "floatRange", V2fPlugTypeId, Plug::In },
		{ random->outFloatPlug(), "outFloat", FloatPlugTypeId, Plug::Out },
		{ random->baseColorPlug(), "baseColor", Color3fPlugTypeId, Plug::In },
		{ random->huePlug(), "hue", FloatPlugTypeId, Plug::In },
		{ random->saturationPlug(), "saturation", FloatPlugTypeId, Plug::In },
		{ random->valuePlug(), "value", FloatPlugTypeId, Plug::In },
		{ random->outColorPlug(), "outColor", Color3fPlugTypeId, Plug::Out },
	};
	std::vector<std::string> expectedNames = { "user" };
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		ASSERT_NE( c.plug, nullptr );
		EXPECT_EQ( c.plug->getName(), c.name );
		EXPECT_EQ( c.plug->typeId(), c.typeId );
		EXPECT_EQ( c.plug->direction(), c.direction );
		EXPECT_EQ( c.plug->getFlags(), unsigned( Plug::Default ) );
		expectedNames.push_back( c.name );
	}
	EXPECT_EQ( PlugTest::childNames( random.get() ), expectedNames );

	const float highest = std::numeric_limits<float>::max();
	EXPECT_EQ( random->seedPlug()->defaultValue(), 0 );
	EXPECT_EQ( random->seedPlug()->minValue(), 0 );
	EXPECT_EQ( random->seedPlug()->maxValue(), std::numeric_limits<int>::max() );
	EXPECT_EQ( random->contextEntryPlug()->defaultValue(), "" );
	EXPECT_EQ( random->contextEntryPlug()->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	EXPECT_EQ( random->floatRangePlug()->defaultValue(), Imath::V2f( 0, 1 ) );
	EXPECT_FALSE( random->floatRangePlug()->hasMinValue() || random->floatRangePlug()->hasMaxValue() );
	EXPECT_EQ( random->floatRangePlug()->interpretation(), GeometricData::None );
	EXPECT_FALSE( random->outFloatPlug()->hasMinValue() || random->outFloatPlug()->hasMaxValue() );
	EXPECT_EQ( random->baseColorPlug()->defaultValue(), Imath::Color3f( 0.712f, 0.704f, 0.666f ) );
	EXPECT_EQ( random->baseColorPlug()->maxValue(), Imath::Color3f( highest ) );
	EXPECT_FALSE( random->baseColorPlug()->hasMinValue() );
	for( const FloatPlug *spread : { random->huePlug(), random->saturationPlug(), random->valuePlug() } )
	{
		SCOPED_TRACE( spread->getName().string() );
		EXPECT_EQ( spread->defaultValue(), 0.2f );
		EXPECT_EQ( spread->minValue(), 0.0f );
		EXPECT_EQ( spread->maxValue(), 1.0f );
	}
	EXPECT_EQ( random->outColorPlug()->defaultValue(), Imath::Color3f( 0 ) );
	EXPECT_FALSE( random->outColorPlug()->hasMinValue() || random->outColorPlug()->hasMaxValue() );
}

TEST( RandomTest, AffectsFollowsTheInputsOfEachOutput )
{
	RandomPtr random = new Random;
	random->userPlug()->addChild( new IntPlug( "extra", Plug::In, 0, 0, 1, Plug::Default | Plug::Dynamic ) );
	const Color3fPlug *outColor = random->outColorPlug();
	const std::vector<const Plug *> floatOnly = { random->outFloatPlug() };
	const std::vector<const Plug *> colorOnly = { outColor->getChild( 0 ), outColor->getChild( 1 ), outColor->getChild( 2 ) };
	// The comparison is of vectors, so order counts: outFloat comes before the three color
	// components. Components are listed rather than outColor because affects() deals in leaf
	// plugs.
	const std::vector<const Plug *> both = { random->outFloatPlug(), outColor->getChild( 0 ), outColor->getChild( 1 ), outColor->getChild( 2 ) };

	struct Case { const char *input; std::vector<const Plug *> outputs; };
	const Case cases[] = {
		{ "seed", both },
		{ "contextEntry", both },
		{ "floatRange.x", floatOnly },
		{ "floatRange.y", floatOnly },
		{ "baseColor.r", colorOnly },
		{ "baseColor.b", colorOnly },
		{ "hue", colorOnly },
		{ "saturation", colorOnly },
		{ "value", colorOnly },
		{ "outFloat", {} },
		{ "user.extra", {} },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.input );
		DependencyNode::AffectedPlugsContainer outputs;
		random->affects( random->descendant<Plug>( c.input ), outputs );
		EXPECT_EQ( outputs, c.outputs );
	}

	EXPECT_THROWS_WITH_TEXT(
		Tavrix::Exception, [&] { DependencyNode::AffectedPlugsContainer outputs; random->affects( random->floatRangePlug(), outputs ); },
		"DependencyNode::affects() called with non-leaf plug Random.floatRange"
	);
}

TEST( RandomTest, FloatIsTheFirstDrawOfTheSeedAcrossTheRange )
{
	struct Case { int seed; Imath::V2f range; };
	const Case cases[] = {
		{ 0, Imath::V2f( 0, 1 ) },
		{ 1, Imath::V2f( 0, 1 ) },
		{ 42, Imath::V2f( -10, 10 ) },
		{ 2147483647, Imath::V2f( 0, 1 ) },
		// Reversed: the values run from the first end towards the second.
		{ 7, Imath::V2f( 5, -3 ) },
		{ 123456, Imath::V2f( 1e6f, 1e-3f ) },
		// Wider than the largest float.
		{ 5, Imath::V2f( -3e38f, 3e38f ) },
	};

	Context context;
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.seed );
		RandomPtr random = new Random;
		random->seedPlug()->setValue( c.seed );
		random->floatRangePlug()->setValue( c.range );
		EXPECT_EQ( random->computeSeed( &context ), std::uint64_t( c.seed ) );
		const float value = valueIn( random->outFloatPlug(), context );
		// Equality is exact: the node must round to the same float as expectedFloat.
		EXPECT_EQ( value, expectedFloat( c.seed, c.range ) );
		EXPECT_GE( value, std::min( c.range.x, c.range.y ) );
		EXPECT_LE( value, std::max( c.range.x, c.range.y ) );
	}

	// The first draw of the generator seeded with 0, worked out by hand.
	RandomPtr random = new Random;
	// A new node has seed 0 and range (0, 1), so its output is the draw itself. The literal does
	// not come from Rand48, so it would also expose a mistake in that helper.
	EXPECT_EQ( valueIn( random->outFloatPlug(), context ), 0.058791913f );

	// An empty range gives its one value exactly, whatever the draw.
	for( int seed : { 0, 3, 99, 65535 } )
	{
		SCOPED_TRACE( seed );
		random->seedPlug()->setValue( seed );
		for( float a : { 0.1f, -7.3f, 3.0e7f } )
		{
			random->floatRangePlug()->setValue( Imath::V2f( a ) );
			EXPECT_EQ( valueIn( random->outFloatPlug(), context ), a );
		}
	}
}

TEST( RandomTest, ContextEntryAddsTheHashOfTheVariablesValue )
{
	struct Case { const char *name; DataPtr value; };
	const Case cases[] = {
		{ "int", new IntData( 7 ) },
		{ "float", new FloatData( 2.5f ) },
		{ "string", new StringData( "shot010" ) },
		{ "v3f", new V3fData( Imath::V3f( 1, 2, 3 ) ) },
	};

	RandomPtr random = new Random;
	random->seedPlug()->setValue( 11 );
	random->contextEntryPlug()->setValue( "variable" );
	// Different data types show that the seed depends on the value's own hash and not on a
	// conversion to a number.
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		Context context;
		context.set( g_variable, c.value.get() );
		const std::uint64_t seed = seedWithEntry( 11, *c.value );
		EXPECT_EQ( random->computeSeed( &context ), seed );
		EXPECT_EQ( valueIn( random->outFloatPlug(), context ), expectedFloat( seed ) );
		EXPECT_EQ( colorIn( random.get(), context ), expectedColor( seed, ColorSpreads() ).color );
	}
}

TEST( RandomTest, HashSeedAppendsTheVariablesStoredHashWord )
{
	RandomPtr random = new Random;
	random->seedPlug()->setValue( 3 );
	Context context;
	context.set( g_variable, 5 );

	// An absent word means that nothing is appended, which differs from appending 0: an empty
	// entry adds nothing, while an entry naming a missing variable adds a zero word.
	struct Case { const char *entry; std::optional<std::uint64_t> word; };
	const Case cases[] = {
		{ "", std::nullopt },
		{ "variable", context.variableHash( g_variable ).h1() },
		{ "missing", 0 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.entry );
		random->contextEntryPlug()->setValue( c.entry );
		MurmurHash expected;
		expected.append( random->seedPlug()->hash() );
		if( c.word )
		{
			expected.append( *c.word );
		}
		MurmurHash h;
		random->hashSeed( &context, h );
		EXPECT_EQ( h, expected );
	}
}

TEST( RandomTest, MissingVariableComputesAsAnEmptyEntry )
{
	RandomPtr random = new Random;
	random->seedPlug()->setValue( 21 );
	Context context;
	const float withoutEntry = valueIn( random->outFloatPlug(), context );
	const Imath::Color3f colorWithoutEntry = colorIn( random.get(), context );
	const MurmurHash hashWithoutEntry = hashIn( random->outFloatPlug(), context );

	random->contextEntryPlug()->setValue( "missing" );
	EXPECT_EQ( random->computeSeed( &context ), 21u );
	EXPECT_EQ( valueIn( random->outFloatPlug(), context ), withoutEntry );
	EXPECT_EQ( colorIn( random.get(), context ), colorWithoutEntry );
	// The hash differs because of the zero word that HashSeedAppendsTheVariablesStoredHashWord
	// expects. Equal values under two hashes cost a second computation but cannot give a wrong
	// result.
	EXPECT_NE( hashIn( random->outFloatPlug(), context ), hashWithoutEntry );
}

TEST( RandomTest, OnlyTheNamedVariableVariesTheOutputs )
{
	RandomPtr random = new Random;
	random->contextEntryPlug()->setValue( "variable" );
	const std::vector<const ValuePlug *> outputs = {
		random->outFloatPlug(), random->outColorPlug()->getChild( 0 ), random->outColorPlug()->getChild( 1 ), random->outColorPlug()->getChild( 2 )
	};

	Context base;
	base.set( g_variable, 1 );
	// Copies of base share variable = 1, so a difference below comes from what is set after the
	// copy.
	Context otherVariable( base );
	otherVariable.set( "other", 100 );
	otherVariable.setFrame( 50 );
	Context namedVariable( base );
	namedVariable.set( g_variable, 2 );

	EXPECT_NE( random->computeSeed( &base ), random->computeSeed( &namedVariable ) );
	EXPECT_EQ( random->computeSeed( &base ), random->computeSeed( &otherVariable ) );
	for( const ValuePlug *output : outputs )
	{
		SCOPED_TRACE( output->fullName() );
		EXPECT_EQ( hashIn( output, otherVariable ), hashIn( output, base ) );
		EXPECT_NE( hashIn( output, namedVariable ), hashIn( output, base ) );
	}
	EXPECT_EQ( valueIn( random->outFloatPlug(), otherVariable ), valueIn( random->outFloatPlug(), base ) );
	EXPECT_EQ( colorIn( random.get(), otherVariable ), colorIn( random.get(), base ) );
	EXPECT_NE( valueIn( random->outFloatPlug(), namedVariable ), valueIn( random->outFloatPlug(), base ) );
}

// The context stores no hash for "ui:" variables, so the hash caches cannot
// tell their values apart: were the value to vary the result, whichever
// value was read first would be handed out for every other. The node treats
// such a variable as absent.
TEST( RandomTest, UIVariablesAreIgnored )
{
	const InternedString uiVariable( "ui:variable" );
	RandomPtr random = new Random;
	random->seedPlug()->setValue( 8 );
	random->contextEntryPlug()->setValue( "ui:variable" );

	Context empty;
	const float expected = expectedFloat( 8 );
	const Imath::Color3f expectedColorValue = expectedColor( 8, ColorSpreads() ).color;
	// Taken with the entry already set: a missing variable adds a zero word to the hash, so a hash
	// taken with an empty entry would not match.
	const MurmurHash expectedHash = hashIn( random->outFloatPlug(), empty );
	for( int value : { 1, 2, 3 } )
	{
		SCOPED_TRACE( value );
		Context context;
		context.set( uiVariable, value );
		EXPECT_EQ( random->computeSeed( &context ), 8u );
		EXPECT_EQ( hashIn( random->outFloatPlug(), context ), expectedHash );
		EXPECT_EQ( valueIn( random->outFloatPlug(), context ), expected );
		EXPECT_EQ( colorIn( random.get(), context ), expectedColorValue );
	}
}

TEST( RandomTest, ContextEntryIsSubstitutedWhenComputed )
{
	RandomPtr random = new Random;
	random->seedPlug()->setValue( 4 );
	random->contextEntryPlug()->setValue( "${which}" );

	for( int value : { 10, 20 } )
	{
		SCOPED_TRACE( value );
		Context context;
		// The lookup has two steps: ${which} becomes "variable", and the value of that variable,
		// 10 at first, is hashed into the seed.
		context.set( "which", std::string( "variable" ) );
		context.set( g_variable, value );
		EXPECT_EQ( valueIn( random->outFloatPlug(), context ), expectedFloat( seedWithEntry( 4, IntData( value ) ) ) );
	}
}

TEST( RandomTest, SeedIsHashedThroughItsInput )
{
	ComputeTest::FunctionNodePtr frameNode = new ComputeTest::FunctionNode( "frameNode" );
	// frameNode is captured by reference, so the node does not own a pointer to itself through its
	// own function; the variable must outlive the reads below.
	frameNode->hashFunction = [&] ( const ValuePlug *output, const Context *context, MurmurHash &h ) {
		frameNode->ComputeNode::hash( output, context, h );
		// The result depends on the frame, so the frame must be in the hash. Without it frame 2
		// could be given the value cached for frame 1.
		h.append( context->getFrame() );
	};
	frameNode->computeFunction = [] ( ValuePlug *output, const Context *context ) {
		static_cast<IntPlug *>( output )->setValue( int( context->getFrame() ) );
	};
	RandomPtr random = new Random;
	random->seedPlug()->setInput( frameNode->outPlug() );

	for( int frame : { 1, 2, 3, 1 } )
	{
		SCOPED_TRACE( frame );
		Context context;
		context.setFrame( float( frame ) );
		EXPECT_EQ( valueIn( random->outFloatPlug(), context ), expectedFloat( frame ) );
		EXPECT_EQ( colorIn( random.get(), context ), expectedColor( frame, ColorSpreads() ).color );
	}
}

TEST( RandomTest, ColorVariesTheBaseByTheSpreads )
{
	// Seeds are chosen here, from the draws, so that each row reaches the
	// case it is named after.
	struct Case
	{
		const char *name;
		ColorSpreads spreads;
		std::function<bool ( const ExpectedColor & )> reaches;
	};
	// Pure red has hue 0, so with a spread of 0.5 a draw u1 below 0.5 takes the hue below 0.
	ColorSpreads red;
	red.base = Imath::Color3f( 1, 0, 0 );
	red.hue = 0.5f;
	// A little blue moves the hue to 1 - 0.1 / 6, about 0.983. A shift above 0.017, that is u1
	// above about 0.517, then passes 1.
	ColorSpreads nearlyRed = red;
	nearlyRed.base = Imath::Color3f( 1, 0, 0.1f );
	ColorSpreads widest;
	widest.hue = widest.saturation = widest.value = 1;

	const Case cases[] = {
		{ "default spreads", ColorSpreads(), [] ( const ExpectedColor & ) { return true; } },
		{ "widest spreads", widest, [] ( const ExpectedColor & ) { return true; } },
		{ "hue below 0 wraps", red, [] ( const ExpectedColor &e ) { return e.shiftedHue < 0; } },
		{ "hue above 1 wraps", nearlyRed, [] ( const ExpectedColor &e ) { return e.shiftedHue > 1; } },
	};

	Context context;
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		int seed = 0;
		// Ends at the first seed that reaches the case, which is seed 0 for rows that accept
		// anything. A condition no draw can meet would loop forever, so a new row must be
		// reachable.
		while( !c.reaches( expectedColor( seed, c.spreads ) ) )
		{
			++seed;
		}
		RandomPtr random = new Random;
		random->seedPlug()->setValue( seed );
		setSpreads( random.get(), c.spreads );
		const Imath::Color3f expected = expectedColor( seed, c.spreads ).color;
		EXPECT_EQ( random->randomColor( seed ), expected );
		EXPECT_EQ( colorIn( random.get(), context ), expected );
	}
}

TEST( RandomTest, UnclampedSaturationReachesTheConversion )
{
	// Saturation above 1 makes the smallest component negative.
	ColorSpreads saturated;
	saturated.base = Imath::Color3f( 1, 0, 0 );
	// With the hue fixed at red, green and blue are both value * ( 1 - saturation ): for
	// saturation 1.5 and value 1 that is -0.5.
	saturated.hue = 0;
	saturated.saturation = 1;
	RandomPtr random = new Random;
	setSpreads( random.get(), saturated );
	int seed = 0;
	// Base saturation is 1 and is scaled by 2 * u2, so the search stops at the first seed with u2
	// above 0.55. The margin over 1 keeps the component clearly negative.
	while( expectedColor( seed, saturated ).saturation <= 1.1f )
	{
		++seed;
	}
	const Imath::Color3f color = random->randomColor( seed );
	EXPECT_LT( std::min( color[1], color[2] ), 0.0f );
}

TEST( RandomTest, ZeroSpreadsGiveTheBaseColor )
{
	const Imath::Color3f bases[] = { Imath::Color3f( 0.712f, 0.704f, 0.666f ), Imath::Color3f( 0.1f, 0.9f, 0.3f ), Imath::Color3f( 0.5f ) };
	RandomPtr random = new Random;
	random->huePlug()->setValue( 0 );
	random->saturationPlug()->setValue( 0 );
	random->valuePlug()->setValue( 0 );
	for( const Imath::Color3f &base : bases )
	{
		random->baseColorPlug()->setValue( base );
		// 4000000000 is above the seed plug's limit of 2147483647, but randomColor() takes a wider
		// seed directly.
		for( std::uint64_t seed : { 0u, 17u, 4000000000u } )
		{
			SCOPED_TRACE( seed );
			const Imath::Color3f color = random->randomColor( seed );
			for( int i = 0; i < 3; ++i )
			{
				EXPECT_NEAR( color[i], base[i], 1e-6f );
			}
		}
	}
}

TEST( RandomTest, ColorComponentsHashApartButShareOneColor )
{
	RandomPtr random = new Random;
	random->seedPlug()->setValue( 9 );
	Context context;
	context.set( g_variable, 3 );
	random->contextEntryPlug()->setValue( "variable" );

	const Color3fPlug *outColor = random->outColorPlug();
	const MurmurHash r = hashIn( outColor->getChild( 0 ), context );
	const MurmurHash g = hashIn( outColor->getChild( 1 ), context );
	const MurmurHash b = hashIn( outColor->getChild( 2 ), context );
	// Components share the color but hold different numbers, so equal hashes would let the cache
	// give the red value to green.
	EXPECT_NE( r, g );
	EXPECT_NE( g, b );
	EXPECT_NE( r, b );
	EXPECT_EQ( colorIn( random.get(), context ), random->randomColor( seedWithEntry( 9, IntData( 3 ) ) ) );
}

TEST( RandomConcurrency, ManyContextsAtOnce )
{
	RandomPtr random = new Random;
	random->contextEntryPlug()->setValue( "variable" );
	const int count = int( 2000 * TestSupport::testScale() );
	std::vector<float> floats( count );
	std::vector<Imath::Color3f> colors( count );
	// Plain threads rather than a parallel loop: the thread pool's hand-over
	// of the results is invisible to ThreadSanitizer, a join is not.
	const int threadCount = 8;
	std::vector<std::thread> threads;
	for( int t = 0; t < threadCount; ++t )
	{
		// t is captured by value because the loop changes it while threads run. Thread t takes the
		// indices t, t + 8, t + 16 and so on, so no two threads write the same element and no lock
		// is needed.
		threads.emplace_back( [&, t] {
			for( int i = t; i < count; i += threadCount )
			{
				Context context;
				// Values repeat after 500 indices. 500 is 4 more than a multiple of 8, so index 0
				// falls to thread 0 and index 500 to thread 4: two threads read the node for the
				// same value.
				context.set( g_variable, i % 500 );
				Context::Scope scope( &context );
				floats[i] = random->outFloatPlug()->getValue();
				colors[i] = random->outColorPlug()->getValue();
			}
		} );
	}
	for( auto &thread : threads )
	{
		thread.join();
	}
	for( int i = 0; i < count; ++i )
	{
		const std::uint64_t seed = seedWithEntry( 0, IntData( i % 500 ) );
		ASSERT_EQ( floats[i], expectedFloat( seed ) ) << i;
		ASSERT_EQ( colors[i], expectedColor( seed, ColorSpreads() ).color ) << i;
	}
}
