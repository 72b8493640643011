/*
 * Produces a repeatable random float and a random variation of a base colour. computeSeed()
 * combines the seed plug with the value of a chosen context variable, and a fresh generator
 * started from that seed makes the draws, so no state passes from one evaluation to the next.
 * hashSeed() is the counterpart for the caches and must follow whatever computeSeed() depends on.
 * The colour is computed per component, each evaluation building the whole colour and keeping one
 * channel.
 */
#include "Korvel/nodes/Random.h"

#include "Korvel/computation/Context.h"

#include "Imath/ImathColorAlgo.h"
#include "Imath/ImathRandom.h"

#include "boost/functional/hash.hpp"

#include <algorithm>
#include <limits>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Random );

namespace
{

/// The first word of the hash that `context` stores for `name`, or 0 when it
/// holds no such variable.
std::uint64_t storedHashWord( const Context *context, const InternedString &name )
{
	// The context's lookup of a stored hash throws for a missing variable,
	// so the names are asked first: cheaper than an exception or a copy of
	// the value, and with a list kept per thread, free of allocations.
	thread_local std::vector<InternedString> names;
	// The list outlives the call, so names from an earlier context must go first.
	names.clear();
	context->names( names );
	if( std::find( names.begin(), names.end(), name ) == names.end() )
	{
		return 0;
	}
	return context->variableHash( name ).h1();
}

} // namespace

// Shared by all instances; the accessors add fixed offsets to it, so the order of the addChild()
// calls in the constructor must match them.
size_t Random::g_firstPlugIndex = 0;

Random::Random( const std::string &name )
	:	ComputeNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	// lowest() is the most negative float; min() would be the smallest positive one and shut out
	// negative values.
	const float lowest = std::numeric_limits<float>::lowest();
	const float highest = std::numeric_limits<float>::max();
	addChild( new IntPlug( "seed", Plug::In, 0, 0, std::numeric_limits<int>::max() ) );
	addChild( new StringPlug( "contextEntry", Plug::In, "", Plug::Default, StringAlgo::AllSubstitutions ) );
	addChild( new V2fPlug( "floatRange", Plug::In, Imath::V2f( 0, 1 ), Imath::V2f( lowest ), Imath::V2f( highest ), Plug::Default, GeometricData::None ) );
	addChild( new FloatPlug( "outFloat", Plug::Out, 0, lowest, highest ) );
	addChild( new Color3fPlug( "baseColor", Plug::In, Imath::Color3f( 0.712f, 0.704f, 0.666f ), Imath::Color3f( lowest ), Imath::Color3f( highest ), Plug::Default, GeometricData::None ) );
	// The limit of 1 matters to randomColor(), which corrects the hue by a single turn.
	addChild( new FloatPlug( "hue", Plug::In, 0.2f, 0, 1 ) );
	addChild( new FloatPlug( "saturation", Plug::In, 0.2f, 0, 1 ) );
	addChild( new FloatPlug( "value", Plug::In, 0.2f, 0, 1 ) );
	addChild( new Color3fPlug( "outColor", Plug::Out, Imath::Color3f( 0 ), Imath::Color3f( lowest ), Imath::Color3f( highest ), Plug::Default, GeometricData::None ) );
}

Random::~Random()
{
}

IntPlug *Random::seedPlug()
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

const IntPlug *Random::seedPlug() const
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

StringPlug *Random::contextEntryPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

const StringPlug *Random::contextEntryPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

V2fPlug *Random::floatRangePlug()
{
	return getChild<V2fPlug>( g_firstPlugIndex + 2 );
}

const V2fPlug *Random::floatRangePlug() const
{
	return getChild<V2fPlug>( g_firstPlugIndex + 2 );
}

FloatPlug *Random::outFloatPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 3 );
}

const FloatPlug *Random::outFloatPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 3 );
}

Color3fPlug *Random::baseColorPlug()
{
	return getChild<Color3fPlug>( g_firstPlugIndex + 4 );
}

const Color3fPlug *Random::baseColorPlug() const
{
	return getChild<Color3fPlug>( g_firstPlugIndex + 4 );
}

FloatPlug *Random::huePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 5 );
}

const FloatPlug *Random::huePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 5 );
}

FloatPlug *Random::saturationPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 6 );
}

const FloatPlug *Random::saturationPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 6 );
}

FloatPlug *Random::valuePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 7 );
}

const FloatPlug *Random::valuePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 7 );
}

Color3fPlug *Random::outColorPlug()
{
	return getChild<Color3fPlug>( g_firstPlugIndex + 8 );
}

const Color3fPlug *Random::outColorPlug() const
{
	return getChild<Color3fPlug>( g_firstPlugIndex + 8 );
}

std::uint64_t Random::computeSeed( const Context *context ) const
{
	const std::int64_t seed = seedPlug()->getValue();

	const std::string entry = contextEntryPlug()->getValue();
	if( entry.empty() )
	{
		return seed;
	}

	const InternedString name( entry );
	// Null marks a missing variable and is tested before variableHash(), which would throw for
	// one.
	const ConstDataPtr value = context->getAsData( name, nullptr );
	// A variable that the context gives no hash of its own (those named
	// "ui:...") is invisible to the hash caches, which would hand out the
	// value computed for whichever of its values came first: it must not
	// vary the seed either.
	if( !value || context->variableHash( name ) == MurmurHash() )
	{
		return seed;
	}

	// Reduces the value's hash to one integer, which works for a variable of any type. The sum
	// below is unsigned, so overflow simply wraps.
	const std::uint64_t entryHash = boost::hash<std::string>()( value->hash().toString() );
	return static_cast<std::uint64_t>( seed ) + entryHash;
}

// The name in "contextEntry" is not hashed itself, as computeSeed() uses it only to find a value.
// A missing variable adds 0 where an empty entry adds nothing; the seed is the same in both cases,
// and the differing hashes cost only a separate cache entry.
void Random::hashSeed( const Context *context, MurmurHash &h ) const
{
	seedPlug()->hash( h );

	const std::string entry = contextEntryPlug()->getValue();
	if( entry.empty() )
	{
		return;
	}
	h.append( storedHashWord( context, InternedString( entry ) ) );
}

Imath::Color3f Random::randomColor( std::uint64_t seed ) const
{
	Imath::Rand48 generator( seed );

	const Imath::Color3f base = baseColorPlug()->getValue();
	const Imath::V3d baseHSV = Imath::rgb2hsv_d( Imath::V3d( base[0], base[1], base[2] ) );
	const float h = static_cast<float>( baseHSV[0] );
	const float s = static_cast<float>( baseHSV[1] );
	const float v = static_cast<float>( baseHSV[2] );

	// Each spread is read just before its draw: the order of the draws is
	// what makes one seed give one colour.
	const double hueSpread = huePlug()->getValue();
	const double u1 = generator.nextf();
	// u - ( 1 - u ) maps a draw from [0, 1) to [-1, 1), so the hue moves by at most the spread
	// either way. A hue of 0.9 with spread 0.2 and a draw of 0.95 gives 0.9 + 0.9 * 0.2 = 1.08,
	// which wraps to 0.08.
	float hue = static_cast<float>( h + ( u1 - ( 1 - u1 ) ) * hueSpread );
	if( hue < 0 )
	{
		hue = static_cast<float>( hue + 1.0 );
	}
	else if( hue > 1 )
	{
		hue = static_cast<float>( hue - 1.0 );
	}

	const double saturationSpread = saturationPlug()->getValue();
	const double u2 = generator.nextf();
	const double valueSpread = valuePlug()->getValue();
	const double u3 = generator.nextf();

	// Saturation and value are scaled, not shifted: 0.5 with spread 0.2 and a draw of 0.75 becomes
	// 0.5 * 1.1 = 0.55. A grey base therefore stays grey and a black one black, whatever the
	// spreads.
	const float saturation = static_cast<float>( ( 1 + ( u2 - ( 1 - u2 ) ) * saturationSpread ) * s );
	const float value = static_cast<float>( ( 1 + ( u3 - ( 1 - u3 ) ) * valueSpread ) * v );

	const Imath::V3d rgb = Imath::hsv2rgb_d( Imath::V3d( hue, saturation, value ) );
	return Imath::Color3f( static_cast<float>( rgb[0] ), static_cast<float>( rgb[1] ), static_cast<float>( rgb[2] ) );
}

void Random::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	// Compound plugs are recognised through the parent of the component that changed. The float
	// range leaves the colour alone, and the colour settings leave the float alone.
	const bool affectsFloat =
		input == seedPlug() || input == contextEntryPlug() ||
		input->parent() == floatRangePlug()
	;
	const bool affectsColor =
		input == seedPlug() || input == contextEntryPlug() ||
		input->parent() == baseColorPlug() ||
		input == huePlug() || input == saturationPlug() || input == valuePlug()
	;

	if( affectsFloat )
	{
		outputs.push_back( outFloatPlug() );
	}
	if( affectsColor )
	{
		const Color3fPlug *color = outColorPlug();
		for( size_t i = 0, e = color->children().size(); i < e; ++i )
		{
			if( const ValuePlug *child = color->GraphComponent::getChild<ValuePlug>( i ) )
			{
				outputs.push_back( child );
			}
		}
	}
}

void Random::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );

	if( output == outFloatPlug() )
	{
		hashSeed( context, h );
		floatRangePlug()->hash( h );
	}
	else if( output->parent() == outColorPlug() )
	{
		// All three components append the same inputs, since each depends on the whole colour; any
		// difference between their hashes comes from ComputeNode::hash() above.
		hashSeed( context, h );
		baseColorPlug()->hash( h );
		huePlug()->hash( h );
		saturationPlug()->hash( h );
		valuePlug()->hash( h );
	}
}

void Random::compute( ValuePlug *output, const Context *context ) const
{
	if( output == outFloatPlug() )
	{
		Imath::Rand48 generator( computeSeed( context ) );
		const Imath::V2f range = floatRangePlug()->getValue();
		// The draw blends the two ends: a range of 2 to 4 with u = 0.25 gives 2 * 0.75 + 4 * 0.25
		// = 2.5. The ends may stand in descending order.
		const double u = generator.nextf();
		// In double precision, from the float ends.
		static_cast<FloatPlug *>( output )->setValue( static_cast<float>( range.x * ( 1 - u ) + range.y * u ) );
		return;
	}

	const Color3fPlug *color = outColorPlug();
	if( output->parent() == color )
	{
		// Each component repeats the same draws from the same seed, which is what makes the three
		// channels belong to one colour.
		const Imath::Color3f c = randomColor( computeSeed( context ) );
		const float component =
			output == color->getChild( 0 ) ? c[0] :
			output == color->getChild( 1 ) ? c[1] :
			c[2]
		;
		static_cast<FloatPlug *>( output )->setValue( component );
		return;
	}

	ComputeNode::compute( output, context );
}
