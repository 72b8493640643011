/*
 * Tests evaluation, solving, equality, hashing and memory accounting of splines over float, double
 * and colour values. The curve tests build a spline from a basis and a list of points, then
 * compare samples with values worked out by hand. Points are kept sorted by x and may repeat an x,
 * which is how a curve is made to reach its ends. The hash tests feed the expected bytes to a
 * second hash and compare the two.
 */
#include "Tavrix/Spline.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>

using namespace Tavrix;

namespace
{

struct Sample
{
	float x;
	float y;
};

// Compares within an absolute tolerance and names the failing x, so that one bad sample can be
// found in a list.
void expectSamples( const Splineff &spline, std::initializer_list<Sample> samples, float tolerance = 1e-5f )
{
	for( const Sample &s : samples )
	{
		EXPECT_NEAR( spline( s.x ), s.y, tolerance ) << "at x = " << s.x;
	}
}

} // namespace

TEST( SplineTest, DefaultIsEmptyCatmullRom )
{
	const Splineff spline;
	EXPECT_EQ( spline.basis, CubicBasisf::catmullRom() );
	EXPECT_TRUE( spline.points.empty() );
	EXPECT_TRUE( spline.interval().isEmpty() );
	EXPECT_EQ( spline( 0.5f ), 0.0f );

	// With no points there is no segment to name, so solve() returns zero and sets the iterator to
	// end().
	Splineff::PointContainer::const_iterator segment;
	EXPECT_EQ( spline.solve( 0.5f, segment ), 0.0f );
	EXPECT_EQ( segment, spline.points.end() );

	EXPECT_EQ( SplinefColor3f()( 1.0f ), Imath::Color3f( 0 ) );
}

TEST( SplineTest, LinearInterpolatesBetweenPoints )
{
	const Splineff spline( CubicBasisf::linear(), { { 0, 0 }, { 1, 2 }, { 3, 3 } } );
	expectSamples( spline, {
		{ -1, 0 }, { 0, 0 }, { 0.25f, 0.5f }, { 0.5f, 1 }, { 1, 2 }, { 2, 2.5f }, { 2.5f, 2.75f }, { 3, 3 }, { 10, 3 }
	} );
	EXPECT_EQ( spline.interval(), Imath::Intervalf( 0, 3 ) );

	// The linear basis reads two points a segment, so two points make a curve.
	const Splineff two( CubicBasisf::linear(), { { 1, 10 }, { 2, 20 } } );
	expectSamples( two, { { 1, 10 }, { 1.5f, 15 }, { 1.9f, 19 }, { 2, 20 } } );

	Splineff::PointContainer::const_iterator segment;
	// The segment from x = 1 to x = 3 holds 2.5, so t = ( 2.5 - 1 ) / ( 3 - 1 ) = 0.75, and the
	// iterator names the segment's first point.
	EXPECT_NEAR( spline.solve( 2.5f, segment ), 0.75f, 1e-6f );
	ASSERT_NE( segment, spline.points.end() );
	EXPECT_EQ( segment->first, 1.0f );

	const Splinedd doubles( CubicBasisd::linear(), { { 0, 0 }, { 1, 3 } } );
	EXPECT_NEAR( doubles( 1.0 / 3.0 ), 1.0, 1e-14 );
}

TEST( SplineTest, CatmullRomWithRepeatedEndsPassesThroughPoints )
{
	// Each Catmull-Rom segment reads four points and joins the middle two, so an end must be given
	// twice to become a middle point.
	const Splineff spline( CubicBasisf::catmullRom(), { { 0, 0 }, { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3.5f, 3 }, { 3.5f, 3 } } );
	expectSamples( spline, { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3.5f, 3 }, { 5, 3 } } );
	EXPECT_EQ( spline.interval(), Imath::Intervalf( 0, 3.5f ) );

	// Without repeated ends the curve runs from the second point to the
	// second last, and holds their values beyond.
	const Splineff unrepeated( CubicBasisf::catmullRom(), { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 3 } } );
	EXPECT_EQ( unrepeated.interval(), Imath::Intervalf( 1, 2 ) );
	expectSamples( unrepeated, { { 0, 1 }, { 1, 1 }, { 2, 0 }, { 3, 0 } } );

	// Evenly spaced points make x linear in t, so the middle of a segment
	// is t = 0.5 and the value there follows from the weights alone.
	const Splinedd even( CubicBasisd::catmullRom(), { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } } );
	// The values 0, 0, 1, 1 are weighted by -1/16, 9/16, 9/16 and -1/16, which gives 9/16 - 1/16 =
	// 0.5.
	EXPECT_NEAR( even( 1.5 ), 0.5, 1e-12 );
	// At t = 0.25 the last two weights are 0.2265625 and -0.0234375.
	EXPECT_NEAR( even( 1.25 ), 0.203125, 1e-12 );
}

TEST( SplineTest, BSplineWithTripledEndsReachesEnds )
{
	// At a segment's start the B-spline weights are 1/6, 4/6, 1/6 and 0, so three equal points in
	// a row pull the curve onto their value.
	const Splineff spline( CubicBasisf::bSpline(), { { 0, 1 }, { 0, 1 }, { 0, 1 }, { 1, 5 }, { 2, 2 }, { 2, 2 }, { 2, 2 } } );
	EXPECT_EQ( spline.interval(), Imath::Intervalf( 0, 2 ) );
	expectSamples( spline, { { -1, 1 }, { 0, 1 }, { 2, 2 }, { 3, 2 } } );
	// An approximating curve: it stays below the inner point.
	EXPECT_LT( spline( 1 ), 5.0f );
	// A segment starts at x = 1 on the y values 1, 5 and 2, giving ( 1 + 20 + 2 ) / 6, about 3.83.
	EXPECT_GT( spline( 1 ), 2.0f );
}

TEST( SplineTest, BezierStepsThreePointsASegment )
{
	// Two segments: the monotone form of ( 0, 0 ), ( 1, 1 ), ( 2, 0 ) with
	// flat tangents. Evenly spaced control x makes x( t ) = t in each.
	const Splineff spline(
		CubicBasisf::bezier(),
		{ { 0, 0 }, { 1 / 3.0f, 0 }, { 2 / 3.0f, 1 }, { 1, 1 }, { 4 / 3.0f, 1 }, { 5 / 3.0f, 0 }, { 2, 0 } }
	);
	// Seven points at a step of three make two segments that share the fourth point, at x = 1.
	EXPECT_EQ( spline.interval(), Imath::Intervalf( 0, 2 ) );
	// y = 3t² - 2t³ rising, then its mirror falling.
	expectSamples( spline, { { 0, 0 }, { 0.25f, 0.15625f }, { 0.5f, 0.5f }, { 1, 1 }, { 1.5f, 0.5f }, { 1.75f, 0.15625f }, { 2, 0 } } );

	Splineff::PointContainer::const_iterator segment;
	spline.solve( 1.5f, segment );
	ASSERT_NE( segment, spline.points.end() );
	EXPECT_EQ( segment->first, 1.0f );

	// Points beyond the last whole segment are not read.
	Splineff partial = spline;
	// A third segment would need ten points, so this eighth one must neither extend the interval
	// nor pull the held end value towards 100.
	partial.points.insert( { 3, 100 } );
	EXPECT_EQ( partial.interval(), Imath::Intervalf( 0, 2 ) );
	EXPECT_NEAR( partial( 3 ), 0.0f, 1e-6f );
}

TEST( SplineTest, SolvesCurvedX )
{
	// Control x bunched towards the start makes x( t ) = t³ for the
	// Bézier basis, so y = t gives the cube root of x.
	const Splinedd spline( CubicBasisd::bezier(), { { 0, 0 }, { 0, 1 / 3.0 }, { 0, 2 / 3.0 }, { 1, 1 } } );
	// The slope of x( t ) is zero at t = 0, so 0.001, whose root is 0.1, tests the solver close to
	// where dividing by the slope would break down.
	for( double x : { 0.001, 0.125, 0.3, 0.5, 0.9 } )
	{
		EXPECT_NEAR( spline( x ), std::cbrt( x ), 1e-9 ) << x;
	}
}

TEST( SplineTest, ColourValues )
{
	const SplinefColor3f rgb( CubicBasisf::linear(), { { 0, Imath::Color3f( 0 ) }, { 1, Imath::Color3f( 1, 2, 3 ) } } );
	const Imath::Color3f c = rgb( 0.5f );
	EXPECT_NEAR( c.x, 0.5f, 1e-6f );
	EXPECT_NEAR( c.y, 1.0f, 1e-6f );
	EXPECT_NEAR( c.z, 1.5f, 1e-6f );

	const SplinefColor4f rgba(
		CubicBasisf::catmullRom(),
		{ { 0, Imath::Color4f( 0, 0, 0, 1 ) }, { 0, Imath::Color4f( 0, 0, 0, 1 ) }, { 1, Imath::Color4f( 1, 1, 1, 0 ) }, { 1, Imath::Color4f( 1, 1, 1, 0 ) } }
	);
	EXPECT_EQ( rgba( 0 ), Imath::Color4f( 0, 0, 0, 1 ) );
	EXPECT_EQ( rgba( 1 ), Imath::Color4f( 1, 1, 1, 0 ) );
	const Imath::Color4f middle = rgba( 0.5f );
	EXPECT_NEAR( middle.r, 0.5f, 1e-6f );
	EXPECT_NEAR( middle.a, 0.5f, 1e-6f );
}

TEST( SplineTest, TooFewPointsForASegmentGiveTheFirstValue )
{
	// One point repeated for Catmull-Rom is three points, one short of a segment.
	const Splineff spline( CubicBasisf::catmullRom(), { { 1, 7 }, { 1, 7 }, { 1, 7 } } );
	// The interval is empty although points exist, and evaluation falls back to the first point's
	// value instead of zero.
	EXPECT_TRUE( spline.interval().isEmpty() );
	expectSamples( spline, { { 0, 7 }, { 1, 7 }, { 2, 7 } } );

	const Splineff single( CubicBasisf::bezier(), { { 1, 4 } } );
	expectSamples( single, { { 0, 4 }, { 5, 4 } } );
}

TEST( SplineTest, Keys )
{
	const Splineff spline( CubicBasisf::linear(), { { 2, 0 }, { 0, 1 }, { 2, 5 }, { 1, 0 } } );
	EXPECT_EQ( spline.keys(), std::vector<float>( { 0, 1, 2, 2 } ) );
	EXPECT_TRUE( Splineff().keys().empty() );
}

TEST( SplineTest, NonPositiveStepThrows )
{
	// A step of zero would never advance to another segment, so evaluation and interval() both
	// throw.
	const Splineff spline( CubicBasisf( CubicBasisf::linear().matrix, 0 ), { { 0, 0 }, { 1, 1 } } );
	EXPECT_THROW( spline( 0.5f ), InvalidArgumentException );
	EXPECT_THROW( spline.interval(), InvalidArgumentException );
}

TEST( SplineTest, Equality )
{
	Splineff a( CubicBasisf::linear() );
	a.points.insert( { 0, 1 } );
	a.points.insert( { 0, 2 } );
	a.points.insert( { 1, 3 } );

	// Points that share an x stay in insertion order, so swapping the two at x = 0 makes a
	// different spline.
	Splineff reordered( CubicBasisf::linear() );
	reordered.points.insert( { 0, 2 } );
	reordered.points.insert( { 0, 1 } );
	reordered.points.insert( { 1, 3 } );

	Splineff otherBasis = a;
	otherBasis.basis = CubicBasisf::bezier();

	Splineff otherValue = a;
	otherValue.points.rbegin()->second = 4;

	Splineff fewer = a;
	fewer.points.erase( std::prev( fewer.points.end() ) );

	EXPECT_TRUE( a == Splineff( a ) );
	EXPECT_FALSE( a != Splineff( a ) );
	for( const Splineff *other : { &reordered, &otherBasis, &otherValue, &fewer } )
	{
		EXPECT_FALSE( a == *other );
		EXPECT_TRUE( a != *other );
	}

	// Equality follows floating-point comparison and not bytes: a copy holding NaN differs from
	// its source, while -0 and +0 compare equal.
	Splineff nan = a;
	nan.points.begin()->second = std::numeric_limits<float>::quiet_NaN();
	EXPECT_NE( nan, Splineff( nan ) );

	Splineff negativeZero = a;
	negativeZero.points.begin()->second = -0.0f;
	Splineff positiveZero = a;
	positiveZero.points.begin()->second = 0.0f;
	EXPECT_EQ( negativeZero, positiveZero );
}

namespace
{

// Builds the expected hash from its parts in order: the basis matrix, the step, then the key and
// value of each point. The caller passes the sizes as literal byte counts, so a change in the
// layout of a hashed type shows up as a failure.
template<typename S>
MurmurHash handHash( const S &spline, size_t matrixBytes, size_t keyBytes, size_t valueBytes )
{
	MurmurHash h;
	h.appendBytes( &spline.basis.matrix, matrixBytes );
	// Copied to a fixed-width integer so that exactly four bytes are hashed.
	const std::int32_t step = spline.basis.step;
	h.appendBytes( &step, 4 );
	for( const auto &p : spline.points )
	{
		h.appendBytes( &p.first, keyBytes );
		h.appendBytes( &p.second, valueBytes );
	}
	return h;
}

template<typename S>
MurmurHash hashOf( const S &spline )
{
	MurmurHash h;
	murmurHashAppend( h, spline );
	return h;
}

} // namespace

TEST( SplineTest, HashForm )
{
	// A float matrix is 16 values of 4 bytes, hence 64; doubles make it 128, and the colours take
	// 12 and 16 bytes.
	const Splineff ff( CubicBasisf::bezier(), { { 0, 0 }, { 0.25f, 1 }, { 0.75f, 1 }, { 1, 0 } } );
	EXPECT_EQ( hashOf( ff ), handHash( ff, 64, 4, 4 ) );

	const Splinedd dd( CubicBasisd::bSpline(), { { 0, 0.5 }, { 1, 1.5 } } );
	EXPECT_EQ( hashOf( dd ), handHash( dd, 128, 8, 8 ) );

	const SplinefColor3f rgb( CubicBasisf::linear(), { { 0, Imath::Color3f( 1, 2, 3 ) }, { 1, Imath::Color3f( 4, 5, 6 ) } } );
	EXPECT_EQ( hashOf( rgb ), handHash( rgb, 64, 4, 12 ) );

	const SplinefColor4f rgba( CubicBasisf::catmullRom(), { { 2, Imath::Color4f( 1, 2, 3, 4 ) } } );
	EXPECT_EQ( hashOf( rgba ), handHash( rgba, 64, 4, 16 ) );

	// An empty spline still hashes its basis.
	EXPECT_EQ( hashOf( Splineff() ), handHash( Splineff(), 64, 4, 4 ) );
	EXPECT_NE( hashOf( Splineff() ), MurmurHash() );
}

TEST( SplineTest, HashFollowsValue )
{
	const Splineff a( CubicBasisf::linear(), { { 0, 1 }, { 1, 2 } } );
	Splineff swapped( CubicBasisf::linear(), { { 0, 2 }, { 1, 1 } } );
	Splineff otherStep( CubicBasisf( CubicBasisf::linear().matrix, 2 ), a.points );

	EXPECT_EQ( hashOf( a ), hashOf( Splineff( a ) ) );
	EXPECT_NE( hashOf( a ), hashOf( swapped ) );
	EXPECT_NE( hashOf( a ), hashOf( otherStep ) );
}

TEST( SplineTest, MemoryUsageCountsPoints )
{
	Splineff spline;
	const size_t empty = memoryUsage( spline );
	EXPECT_GE( empty, sizeof( Splineff ) );
	spline.points = { { 0, 0 }, { 1, 1 }, { 2, 2 } };
	// This is a lower bound for a tree node, which holds a point and at least three links, to its
	// parent and two children. The assigned list has three points.
	EXPECT_GE( memoryUsage( spline ) - empty, 3 * ( sizeof( Splineff::Point ) + 3 * sizeof( void * ) ) );
}
