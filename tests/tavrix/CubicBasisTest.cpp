/*
 * Checks the matrices of the cubic basis factories, the weights computed from them and the
 * blending of points by those weights. The matrix rows stand for falling powers of t, from the
 * cube down to the constant, so a weight is the sum of its column times ( t^3, t^2, t, 1 ).
 * checkFactories() holds the comparison with the expected matrices, and serves both the plain test
 * and the one that calls the factories from several threads.
 */
#include "Tavrix/CubicBasis.h"

#include "gtest/gtest.h"

#include "Imath/ImathColor.h"

#include <thread>
#include <vector>

using namespace Tavrix;

namespace
{

// Holds the factory itself and not its result, so that a check can call it twice and compare the
// addresses returned.
template<typename T>
struct ExpectedBasis
{
	const char *name;
	const CubicBasis<T> &( *factory )();
	T matrix[4][4];
	int step;
};

template<typename T>
std::vector<ExpectedBasis<T>> expectedBases()
{
	// The matrices are compared exactly, so these fractions are computed in T: a sixth rounded to
	// float is not the double nearest to a sixth.
	const T sixth = T( 1 ) / T( 6 );
	const T twoThirds = T( 4 ) / T( 6 );
	return {
		{ "linear", &CubicBasis<T>::linear, { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { -1, 1, 0, 0 }, { 1, 0, 0, 0 } }, 1 },
		{
			"catmullRom", &CubicBasis<T>::catmullRom,
			{ { -0.5, 1.5, -1.5, 0.5 }, { 1, -2.5, 2, -0.5 }, { -0.5, 0, 0.5, 0 }, { 0, 1, 0, 0 } }, 1
		},
		{
			"bSpline", &CubicBasis<T>::bSpline,
			{ { -sixth, 0.5, -0.5, sixth }, { 0.5, -1, 0.5, 0 }, { -0.5, 0, 0.5, 0 }, { sixth, twoThirds, sixth, 0 } }, 1
		},
		{ "bezier", &CubicBasis<T>::bezier, { { -1, 3, -3, 1 }, { 3, -6, 3, 0 }, { -3, 3, 0, 0 }, { 1, 0, 0, 0 } }, 3 },
	};
}

template<typename T>
void checkFactories()
{
	for( const ExpectedBasis<T> &expected : expectedBases<T>() )
	{
		SCOPED_TRACE( expected.name );
		const CubicBasis<T> &basis = expected.factory();
		for( int row = 0; row < 4; ++row )
		{
			for( int column = 0; column < 4; ++column )
			{
				EXPECT_EQ( basis.matrix[row][column], expected.matrix[row][column] ) << row << ", " << column;
			}
		}
		EXPECT_EQ( basis.step, expected.step );
		// One shared instance, not a new one per call.
		EXPECT_EQ( &basis, &expected.factory() );
	}
}

} // namespace

TEST( CubicBasisTest, FactoryMatricesAreExact )
{
	checkFactories<float>();
	checkFactories<double>();
}

TEST( CubicBasisTest, Coefficients )
{
	struct Case
	{
		const char *name;
		// A reference is enough because the factories return a shared instance that outlives the
		// table.
		const CubicBasisf &basis;
		float t;
		float expected[4];
	};
	// For example, Catmull-Rom at 0.5 has the powers 0.125, 0.25, 0.5 and 1. Its first column
	// gives -0.0625 + 0.25 - 0.25 + 0 = -0.0625, and its second 0.1875 - 0.625 + 0 + 1 = 0.5625.
	const Case cases[] = {
		{ "linear start", CubicBasisf::linear(), 0.0f, { 1, 0, 0, 0 } },
		{ "linear quarter", CubicBasisf::linear(), 0.25f, { 0.75f, 0.25f, 0, 0 } },
		{ "linear end", CubicBasisf::linear(), 1.0f, { 0, 1, 0, 0 } },
		// Catmull-Rom runs from the second point to the third.
		{ "catmullRom start", CubicBasisf::catmullRom(), 0.0f, { 0, 1, 0, 0 } },
		{ "catmullRom middle", CubicBasisf::catmullRom(), 0.5f, { -0.0625f, 0.5625f, 0.5625f, -0.0625f } },
		{ "catmullRom end", CubicBasisf::catmullRom(), 1.0f, { 0, 0, 1, 0 } },
		{ "bSpline start", CubicBasisf::bSpline(), 0.0f, { 1 / 6.0f, 4 / 6.0f, 1 / 6.0f, 0 } },
		{ "bSpline end", CubicBasisf::bSpline(), 1.0f, { 0, 1 / 6.0f, 4 / 6.0f, 1 / 6.0f } },
		{ "bezier start", CubicBasisf::bezier(), 0.0f, { 1, 0, 0, 0 } },
		{ "bezier middle", CubicBasisf::bezier(), 0.5f, { 0.125f, 0.375f, 0.375f, 0.125f } },
		{ "bezier end", CubicBasisf::bezier(), 1.0f, { 0, 0, 0, 1 } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		float weights[4];
		c.basis.coefficients( c.t, weights );
		for( int i = 0; i < 4; ++i )
		{
			EXPECT_NEAR( weights[i], c.expected[i], 1e-6f ) << i;
		}
	}

	// Every factory basis reproduces a constant: its weights sum to one.
	for( const CubicBasisf *basis : { &CubicBasisf::linear(), &CubicBasisf::catmullRom(), &CubicBasisf::bSpline(), &CubicBasisf::bezier() } )
	{
		// The sum is one at any t, because in each matrix the last row adds up to one and the
		// other rows to zero. Without this, blending four equal points would not give that point
		// back.
		for( float t : { 0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f } )
		{
			float c0, c1, c2, c3;
			basis->coefficients( t, c0, c1, c2, c3 );
			EXPECT_NEAR( c0 + c1 + c2 + c3, 1.0f, 1e-6f ) << t;
		}
	}
}

TEST( CubicBasisTest, EvaluatesPointsOfAnyType )
{
	const CubicBasisf &bezier = CubicBasisf::bezier();
	// The weights at 0.5 are 0.125, 0.375, 0.375 and 0.125, so the two points at 1 contribute
	// 0.375 + 0.125 = 0.5.
	EXPECT_NEAR( bezier( 0.5f, 0.0f, 0.0f, 1.0f, 1.0f ), 0.5f, 1e-6f );

	const Imath::Color3f p0( 0, 0, 0 );
	const Imath::Color3f p1( 1, 2, 3 );
	const Imath::Color3f p2( 2, 4, 6 );
	const Imath::Color3f p3( 3, 6, 9 );
	// The points are evenly spaced, so the middle of the segment lies halfway between p1 and p2.
	// For x that is 0.5625 * 1 + 0.5625 * 2 - 0.0625 * 3 = 1.5.
	const Imath::Color3f result = CubicBasisf::catmullRom()( 0.5f, p0, p1, p2, p3 );
	EXPECT_NEAR( result.x, 1.5f, 1e-6f );
	EXPECT_NEAR( result.y, 3.0f, 1e-6f );
	EXPECT_NEAR( result.z, 4.5f, 1e-6f );
}

TEST( CubicBasisTest, Equality )
{
	EXPECT_EQ( CubicBasisf::bezier(), CubicBasisf( CubicBasisf::bezier().matrix, 3 ) );
	// The step is part of the value: the same matrix with another step is another basis.
	EXPECT_NE( CubicBasisf::bezier(), CubicBasisf( CubicBasisf::bezier().matrix, 1 ) );
	EXPECT_NE( CubicBasisf::bSpline(), CubicBasisf::catmullRom() );

	// This is a copy, so the edit below does not reach the instance that linear() shares with its
	// other callers.
	CubicBasisf changed = CubicBasisf::linear();
	changed.matrix[3][3] = 1;
	EXPECT_NE( changed, CubicBasisf::linear() );
	EXPECT_FALSE( changed == CubicBasisf::linear() );
}

TEST( CubicBasisTest, HashIsMatrixBytesThenStep )
{
	for( const CubicBasisd *basis : { &CubicBasisd::linear(), &CubicBasisd::bezier() } )
	{
		MurmurHash expected;
		// The matrix is sixteen doubles of 8 bytes, 128 in all. This fixes the order too: matrix
		// first, then the step as exactly 4 bytes.
		expected.appendBytes( &basis->matrix, 128 );
		const std::int32_t step = basis->step;
		expected.appendBytes( &step, 4 );

		MurmurHash h;
		murmurHashAppend( h, *basis );
		EXPECT_EQ( h, expected );
	}

	MurmurHash bezier;
	murmurHashAppend( bezier, CubicBasisf::bezier() );
	MurmurHash bezierStep1;
	murmurHashAppend( bezierStep1, CubicBasisf( CubicBasisf::bezier().matrix, 1 ) );
	EXPECT_NE( bezier, bezierStep1 );
}

// Run alone (as CTest runs each test), the factories' first use happens
// here, on many threads at once.
TEST( CubicBasisConcurrency, FactoriesFromManyThreads )
{
	const size_t numThreads = 8;
	std::vector<std::vector<const void *>> seen( numThreads );
	std::vector<std::thread> threads;
	// The outer vector has its full size before any thread starts, and each thread writes only its
	// own element, so no lock is needed. The index is captured by value because the loop goes on
	// changing it.
	for( size_t i = 0; i < numThreads; ++i )
	{
		threads.emplace_back(
			[&seen, i] {
				seen[i] = {
					&CubicBasisf::linear(), &CubicBasisf::catmullRom(), &CubicBasisf::bSpline(), &CubicBasisf::bezier(),
					&CubicBasisd::linear(), &CubicBasisd::catmullRom(), &CubicBasisd::bSpline(), &CubicBasisd::bezier()
				};
			}
		);
	}
	for( std::thread &t : threads )
	{
		t.join();
	}
	for( size_t i = 1; i < numThreads; ++i )
	{
		// Each thread must have got the same eight addresses as the first, so racing first calls
		// may not create second instances.
		EXPECT_EQ( seen[i], seen[0] );
	}
	// Matching addresses say nothing of the contents, so the matrices are checked once more after
	// the race.
	checkFactories<float>();
	checkFactories<double>();
}
