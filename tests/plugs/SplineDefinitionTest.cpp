/*
 * Checks how a spline definition, a set of points plus an interpolation, turns into a spline with
 * a basis and back. The conversion repeats the end points for some interpolations and adds control
 * points for the monotone one, while trimEndPoints() removes the repeats again. Tables of small
 * cases feed helpers that build point containers and compare the results bit by bit. The colour
 * instances are compared with the scalar one, channel by channel. Equality is tested last,
 * including shared x positions, signed zero and NaN.
 */
#include "Korvel/plugs/SplineDefinition.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

using Points = std::vector<std::pair<float, float>>;

// Copying the bytes is the well-defined way to read a float's representation. Unlike ==, comparing
// the results tells -0 from 0.
uint32_t bits( float f )
{
	uint32_t result;
	std::memcpy( &result, &f, sizeof( result ) );
	return result;
}

// Points of equal x are all kept, in the order given, so a table row can list the same point
// several times.
Splineff::PointContainer pointMap( const Points &points )
{
	Splineff::PointContainer result;
	for( const auto &p : points )
	{
		result.insert( p );
	}
	return result;
}

// Compares bit patterns, so that a point that is off by one ulp, or a -0
// where 0 is expected, is reported.
void expectPointsBitwise( const Splineff::PointContainer &actual, const Points &expected )
{
	// The sizes must agree before expected[i] is indexed. A failure leaves this helper only, and
	// the calling test carries on with its next case.
	ASSERT_EQ( actual.size(), expected.size() );
	size_t i = 0;
	for( const auto &p : actual )
	{
		EXPECT_EQ( bits( p.first ), bits( expected[i].first ) ) << "x of point " << i << ": " << p.first << " != " << expected[i].first;
		EXPECT_EQ( bits( p.second ), bits( expected[i].second ) ) << "y of point " << i << ": " << p.second << " != " << expected[i].second;
		++i;
	}
}

// Allows values outside the named interpolations, to reach the fallback behaviour.
SplineDefinitionInterpolation interpolation( int i )
{
	return static_cast<SplineDefinitionInterpolation>( i );
}

} // namespace

TEST( SplineDefinitionTest, Default )
{
	const SplineDefinitionff d;
	EXPECT_TRUE( d.points.empty() );
	EXPECT_EQ( d.interpolation, SplineDefinitionInterpolation::CatmullRom );
	// With no points there is no end point to repeat, so the conversion must cope with an empty
	// container.
	const Splineff s = d.spline();
	EXPECT_TRUE( s.points.empty() );
	EXPECT_EQ( s.basis, CubicBasisf::catmullRom() );
	EXPECT_EQ( s.basis.step, 1 );
}

TEST( SplineDefinitionTest, Conversion )
{
	using I = SplineDefinitionInterpolation;
	const CubicBasisf &linear = CubicBasisf::linear();
	const CubicBasisf &catmullRom = CubicBasisf::catmullRom();
	const CubicBasisf &bSpline = CubicBasisf::bSpline();
	const CubicBasisf &bezier = CubicBasisf::bezier();

	struct Case
	{
		const char *name;
		I interpolation;
		Points points;
		const CubicBasisf &basis;
		Points expected;
	};
	// The monotone rows place control points a third of the width from each key point, offset in y
	// by a third of width times tangent, with end tangents of zero. In "monotoneRising" the inner
	// tangent is 6 / 4.5 = 1.333, so the y values around (1, 2) are 2 - 0.444 = 1.556 and 2 +
	// 0.444 = 2.444. Values such as 0.666666627f are results of float rounding, so reordering the
	// arithmetic in the conversion can break them.
	const Case cases[] = {
		{ "catmullRom", I::CatmullRom, { { 0, 0 }, { 1, 1 } }, catmullRom, { { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 1 } } },
		{ "bSpline", I::BSpline, { { 0, 0 }, { 1, 1 } }, bSpline, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 1 }, { 1, 1 } } },
		{ "bSplineInner", I::BSpline, { { 0, 0 }, { 0.5, 2 }, { 1, 1 } }, bSpline, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0.5, 2 }, { 1, 1 }, { 1, 1 }, { 1, 1 } } },
		{ "linear", I::Linear, { { 0, 0 }, { 1, 1 } }, linear, { { 0, 0 }, { 1, 1 } } },
		// The copy of the first point goes after every point of equal x.
		{ "catmullRomSharedX", I::CatmullRom, { { 0, 0 }, { 0, 1 }, { 1, 1 } }, catmullRom, { { 0, 0 }, { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 1 } } },
		// A single point is both the first and the last, so each repetition
		// copies it twice.
		{ "catmullRomOnePoint", I::CatmullRom, { { 0.5, 2 } }, catmullRom, { { 0.5, 2 }, { 0.5, 2 }, { 0.5, 2 } } },
		{ "outOfRange", interpolation( 7 ), { { 0, 0 }, { 1, 1 } }, catmullRom, { { 0, 0 }, { 1, 1 } } },
		{ "outOfRangeNegative", interpolation( -1 ), { { 0, 3 } }, catmullRom, { { 0, 3 } } },
		{ "monotoneEmpty", I::MonotoneCubic, {}, bezier, {} },
		{ "monotoneOnePoint", I::MonotoneCubic, { { 0.5, 2 } }, bezier, { { 0.5, 2 } } },
		{
			"monotoneTwoPoints", I::MonotoneCubic, { { 0, 0 }, { 1, 1 } }, bezier,
			{ { 0, 0 }, { 0.333333343f, 0 }, { 0.666666687f, 1 }, { 1, 1 } }
		},
		{
			// Opposite slopes: flat inner tangent.
			"monotonePeak", I::MonotoneCubic, { { 0, 0 }, { 1, 1 }, { 2, 0 } }, bezier,
			{ { 0, 0 }, { 0.333333343f, 0 }, { 0.666666687f, 1 }, { 1, 1 }, { 1.33333337f, 1 }, { 1.66666675f, 0 }, { 2, 0 } }
		},
		{
			// Inner tangent 6 / 4.5.
			"monotoneRising", I::MonotoneCubic, { { 0, 0 }, { 1, 2 }, { 2, 3 } }, bezier,
			{ { 0, 0 }, { 0.333333343f, 0 }, { 0.666666687f, 1.55555558f }, { 1, 2 }, { 1.33333337f, 2.44444442f }, { 1.66666675f, 3 }, { 2, 3 } }
		},
		{
			// Unequal widths, inner tangent 1.
			"monotoneUnequalWidths", I::MonotoneCubic, { { 0, 0 }, { 1, 1 }, { 3, 3 } }, bezier,
			{ { 0, 0 }, { 0.333333343f, 0 }, { 0.666666687f, 0.666666627f }, { 1, 1 }, { 1.66666675f, 1.66666675f }, { 2.33333349f, 3 }, { 3, 3 } }
		},
		{
			// A flat side gives a flat inner tangent.
			"monotoneFlatSide", I::MonotoneCubic, { { 0, 1 }, { 1, 1 }, { 2, 4 } }, bezier,
			{ { 0, 1 }, { 0.333333343f, 1 }, { 0.666666687f, 1 }, { 1, 1 }, { 1.33333337f, 1 }, { 1.66666675f, 4 }, { 2, 4 } }
		},
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		const SplineDefinitionff d( pointMap( c.points ), c.interpolation );
		// The copy shows that the repeated points go into the returned spline and not into the
		// definition itself.
		const SplineDefinitionff before = d;
		const Splineff s = d.spline();
		EXPECT_EQ( s.basis, c.basis );
		EXPECT_EQ( s.basis.step, c.basis.step );
		expectPointsBitwise( s.points, c.expected );
		EXPECT_TRUE( d == before );
	}
}

TEST( SplineDefinitionTest, EndPointMultiplicity )
{
	// Pairs of interpolation number and the times each end point occurs: 1 for linear and
	// monotone, 2 for Catmull-Rom, 3 for B-spline. Unknown numbers give 1, although spline() gives
	// them the Catmull-Rom basis, so their points pass through unrepeated.
	const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 1 }, { 7, 1 }, { -1, 1 } };
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.first );
		EXPECT_EQ( SplineDefinitionff( {}, interpolation( c.first ) ).endPointMultiplicity(), c.second );
	}
}

TEST( SplineDefinitionTest, MonotoneCubicTreatsChannelsSeparately )
{
	// Red rises on both sides of the inner point, green peaks there and blue
	// falls on both sides.
	SplineDefinitionfColor3f d;
	// The slopes on either side of the inner point are 2 and 0.5 for red, 1 and -0.5 for green,
	// and -1 and -1 for blue.
	d.interpolation = SplineDefinitionInterpolation::MonotoneCubic;
	d.points.insert( { 0.0f, Imath::Color3f( 0, 0, 3 ) } );
	d.points.insert( { 1.0f, Imath::Color3f( 2, 1, 2 ) } );
	d.points.insert( { 3.0f, Imath::Color3f( 3, 0, 0 ) } );

	const SplinefColor3f s = d.spline();
	EXPECT_EQ( s.basis, CubicBasisf::bezier() );
	// Two control points go between each pair of neighbours, so three key points become 3 + 2 * 2
	// = 7.
	ASSERT_EQ( s.points.size(), 7u );

	// The inner key point is the fourth, its first control point the fifth:
	// the control point differs from the key point in y exactly where the
	// tangent is not zero.
	auto key = std::next( s.points.begin(), 3 );
	auto control = std::next( key );
	EXPECT_GT( control->second[0], key->second[0] );
	// Green changes direction at this point, so its tangent is zero and the control point repeats
	// the key's value exactly.
	EXPECT_EQ( bits( control->second[1] ), bits( key->second[1] ) );
	EXPECT_LT( control->second[2], key->second[2] );

	// Each channel matches the scalar instance run on that channel alone.
	for( int c = 0; c < 3; ++c )
	{
		SCOPED_TRACE( c );
		SplineDefinitionff scalar;
		scalar.interpolation = SplineDefinitionInterpolation::MonotoneCubic;
		for( const auto &p : d.points )
		{
			scalar.points.insert( { p.first, p.second[c] } );
		}
		Points expected;
		for( const auto &p : scalar.spline().points )
		{
			expected.push_back( p );
		}
		Splineff::PointContainer channel;
		for( const auto &p : s.points )
		{
			// The end hint appends each point, keeping the order in which the spline lists them.
			channel.insert( channel.end(), { p.first, p.second[c] } );
		}
		expectPointsBitwise( channel, expected );
	}
}

TEST( SplineDefinitionTest, Color4fKeepsAlpha )
{
	SplineDefinitionfColor4f d;
	d.interpolation = SplineDefinitionInterpolation::MonotoneCubic;
	// Only alpha differs between the two points, so a conversion that handled just three channels
	// would show in the result.
	d.points.insert( { 0.0f, Imath::Color4f( 0, 0, 0, 0 ) } );
	d.points.insert( { 1.0f, Imath::Color4f( 0, 0, 0, 1 ) } );

	const SplinefColor4f s = d.spline();
	ASSERT_EQ( s.points.size(), 4u );
	// Both end tangents are zero, so the control points repeat the alpha of their nearest key
	// point: 0, 0, then 1, 1.
	const float expectedAlpha[] = { 0, 0, 1, 1 };
	size_t i = 0;
	for( const auto &p : s.points )
	{
		EXPECT_EQ( bits( p.second.a ), bits( expectedAlpha[i++] ) );
	}
}

TEST( SplineDefinitionTest, TrimEndPoints )
{
	using I = SplineDefinitionInterpolation;
	struct Case
	{
		const char *name;
		I interpolation;
		Points points;
		bool result;
		Points expected;
	};
	// Trimming needs at least twice the multiplicity in points: 4 for Catmull-Rom, 6 for B-spline,
	// 2 for the others. The repeats at each end must agree in y as well as x. If either condition
	// fails, the result is false and the points stay as they were. With a multiplicity of 1 there
	// is nothing to remove, so two points succeed unchanged.
	const Case cases[] = {
		{ "catmullRom", I::CatmullRom, { { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 1 } }, true, { { 0, 0 }, { 1, 1 } } },
		{ "catmullRomInner", I::CatmullRom, { { 0, 0 }, { 0, 0 }, { 0.5, 3 }, { 1, 1 }, { 1, 1 } }, true, { { 0, 0 }, { 0.5, 3 }, { 1, 1 } } },
		{ "catmullRomFirstDiffers", I::CatmullRom, { { 0, 0 }, { 0, 0.5 }, { 1, 1 }, { 1, 1 } }, false, { { 0, 0 }, { 0, 0.5 }, { 1, 1 }, { 1, 1 } } },
		{ "catmullRomLastDiffers", I::CatmullRom, { { 0, 0 }, { 0, 0 }, { 1, 0.5 }, { 1, 1 } }, false, { { 0, 0 }, { 0, 0 }, { 1, 0.5 }, { 1, 1 } } },
		{ "catmullRomTooFew", I::CatmullRom, { { 0, 0 }, { 0, 0 }, { 0, 0 } }, false, { { 0, 0 }, { 0, 0 }, { 0, 0 } } },
		{ "catmullRomSamePoint", I::CatmullRom, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } }, true, { { 0, 0 }, { 0, 0 } } },
		{ "bSpline", I::BSpline, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 1 }, { 1, 1 }, { 1, 1 } }, true, { { 0, 0 }, { 1, 1 } } },
		{ "bSplineOnlyDoubled", I::BSpline, { { 0, 0 }, { 0, 0 }, { 0.5, 1 }, { 0.6, 1 }, { 1, 1 }, { 1, 1 } }, false, { { 0, 0 }, { 0, 0 }, { 0.5, 1 }, { 0.6, 1 }, { 1, 1 }, { 1, 1 } } },
		{ "linearEmpty", I::Linear, {}, false, {} },
		{ "linearOnePoint", I::Linear, { { 0, 0 } }, false, { { 0, 0 } } },
		{ "linearTwoPoints", I::Linear, { { 0, 0 }, { 0, 0 } }, true, { { 0, 0 }, { 0, 0 } } },
		{ "monotoneThreePoints", I::MonotoneCubic, { { 0, 0 }, { 0.5, 1 }, { 1, 1 } }, true, { { 0, 0 }, { 0.5, 1 }, { 1, 1 } } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		SplineDefinitionff d( pointMap( c.points ), c.interpolation );
		EXPECT_EQ( d.trimEndPoints(), c.result );
		expectPointsBitwise( d.points, c.expected );
		EXPECT_EQ( d.interpolation, c.interpolation );
	}
}

TEST( SplineDefinitionTest, TrimEndPointsUndoesSpline )
{
	using I = SplineDefinitionInterpolation;
	for( I interpolation : { I::CatmullRom, I::BSpline } )
	{
		// The round trip needs at least two points. A single Catmull-Rom point becomes three,
		// which trimming refuses because it wants four.
		const SplineDefinitionff d( pointMap( { { 0, 0 }, { 0.25f, 2 }, { 1, 1 } } ), interpolation );
		SplineDefinitionff trimmed( d.spline().points, interpolation );
		EXPECT_TRUE( trimmed.trimEndPoints() );
		EXPECT_TRUE( trimmed == d );
	}
}

TEST( SplineDefinitionTest, Equality )
{
	using I = SplineDefinitionInterpolation;
	const float nan = std::numeric_limits<float>::quiet_NaN();

	struct Case
	{
		const char *name;
		SplineDefinitionff a;
		SplineDefinitionff b;
		bool equal;
	};
	// Points compare in container order with float equality. That makes swapped points at a shared
	// x unequal, -0 equal to 0, and NaN unequal to NaN, unlike the bitwise helper above.
	const Case cases[] = {
		{ "same", { pointMap( { { 0, 0 }, { 1, 1 } } ), I::Linear }, { pointMap( { { 0, 0 }, { 1, 1 } } ), I::Linear }, true },
		{ "defaults", {}, {}, true },
		{ "interpolation", { pointMap( { { 0, 0 } } ), I::Linear }, { pointMap( { { 0, 0 } } ), I::BSpline }, false },
		{ "count", { pointMap( { { 0, 0 } } ), I::Linear }, { pointMap( { { 0, 0 }, { 0, 0 } } ), I::Linear }, false },
		{ "x", { pointMap( { { 0, 0 } } ), I::Linear }, { pointMap( { { 0.5, 0 } } ), I::Linear }, false },
		{ "y", { pointMap( { { 0, 0 } } ), I::Linear }, { pointMap( { { 0, 0.5 } } ), I::Linear }, false },
		{ "sharedXOrder", { pointMap( { { 0, 0 }, { 0, 1 } } ), I::Linear }, { pointMap( { { 0, 1 }, { 0, 0 } } ), I::Linear }, false },
		{ "negativeZero", { pointMap( { { -0.0f, -0.0f } } ), I::Linear }, { pointMap( { { 0, 0 } } ), I::Linear }, true },
		{ "nan", { pointMap( { { 0, nan } } ), I::Linear }, { pointMap( { { 0, nan } } ), I::Linear }, false },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( c.a == c.b, c.equal );
		EXPECT_EQ( c.a != c.b, !c.equal );
		// The comparison must give the same answer with its sides swapped.
		EXPECT_EQ( c.b == c.a, c.equal );
	}

	// A NaN makes a definition unequal even to itself.
	const SplineDefinitionff withNaN( pointMap( { { 0, nan } } ), I::Linear );
	// Both names refer to one object, so a shortcut that treated equal addresses as equal values
	// would fail here.
	const SplineDefinitionff &same = withNaN;
	EXPECT_FALSE( withNaN == same );
	EXPECT_TRUE( withNaN != same );
}

TEST( SplineDefinitionTest, ColorEqualityComparesEveryChannel )
{
	SplineDefinitionfColor4f a;
	a.points.insert( { 0.0f, Imath::Color4f( 1, 2, 3, 4 ) } );
	SplineDefinitionfColor4f b = a;
	EXPECT_TRUE( a == b );
	// The y value can be edited in place because the container orders its points by x alone. The
	// other three channels stay equal, so alpha has to decide.
	b.points.begin()->second.a = 5;
	EXPECT_FALSE( a == b );
	EXPECT_TRUE( a != b );
}
