/*
 * Checks the matrix that a TransformationMatrix builds from its separate components. Each table
 * row edits a fresh identity, multiplies one point by the resulting matrix and compares the
 * outcome with a position worked out by hand. Points are row vectors on the left of the matrix, so
 * a component that acts earlier stands further left in the product.
 */
#include "Tavrix/TransformationMatrix.h"

#include "gtest/gtest.h"

#include <cmath>
#include <functional>

using namespace Tavrix;
using namespace Imath;

namespace
{

const float g_halfPi = static_cast<float>( M_PI / 2 );

// Half pi as a float is not exact, so its cosine comes out as a tiny number instead of zero. The
// tolerance of 1e-5 on each component absorbs that.
void expectNear( const V3f &actual, const V3f &expected )
{
	EXPECT_TRUE( actual.equalWithAbsError( expected, 1e-5f ) ) << actual << " != " << expected;
}

} // namespace

TEST( TransformationMatrixTest, DefaultIsIdentity )
{
	const TransformationMatrixf m;
	EXPECT_EQ( m.transform(), M44f() );
	EXPECT_EQ( m.scale, V3f( 1 ) );
	EXPECT_EQ( m.translate, V3f( 0 ) );
	EXPECT_EQ( m, TransformationMatrixf() );
	EXPECT_EQ( TransformationMatrixd().transform(), M44d() );
}

TEST( TransformationMatrixTest, ComponentsComposeInOrder )
{
	const struct
	{
		const char *name;
		std::function<void ( TransformationMatrixf & )> setup;
		V3f point;
		V3f expected;
	} cases[] = {
		{ "translate", [] ( TransformationMatrixf &m ) { m.translate = V3f( 1, 2, 3 ); }, V3f( 1, 0, 0 ), V3f( 2, 2, 3 ) },
		{ "scale", [] ( TransformationMatrixf &m ) { m.scale = V3f( 2, 3, 4 ); }, V3f( 1 ), V3f( 2, 3, 4 ) },
		{
			"scale about its pivot",
			[] ( TransformationMatrixf &m ) { m.scale = V3f( 2 ); m.scalePivot = V3f( 1, 0, 0 ); },
			V3f( 2, 0, 0 ), V3f( 3, 0, 0 )
		},
		{
			"scale pivot translation",
			[] ( TransformationMatrixf &m ) { m.scalePivotTranslation = V3f( 0, 1, 0 ); },
			V3f( 0 ), V3f( 0, 1, 0 )
		},
		{ "shear xy", [] ( TransformationMatrixf &m ) { m.shear = V3f( 1, 0, 0 ); }, V3f( 0, 1, 0 ), V3f( 1, 1, 0 ) },
		{ "rotate", [] ( TransformationMatrixf &m ) { m.rotate = Eulerf( 0, 0, g_halfPi ); }, V3f( 1, 0, 0 ), V3f( 0, 1, 0 ) },
		{
			"rotate about its pivot",
			[] ( TransformationMatrixf &m ) { m.rotate = Eulerf( 0, 0, g_halfPi ); m.rotatePivot = V3f( 1, 0, 0 ); },
			V3f( 2, 0, 0 ), V3f( 1, 1, 0 )
		},
		{
			// The orientation turns first (about x), then the rotation
			// (about z), which leaves the z axis where it is.
			"orientation before rotation",
			[] ( TransformationMatrixf &m ) {
				// The x turn takes (0, 1, 0) to (0, 0, 1), where the z turn leaves it. The other
				// order would end at (-1, 0, 0).
				m.rotationOrientation.setAxisAngle( V3f( 1, 0, 0 ), g_halfPi );
				m.rotate = Eulerf( 0, 0, g_halfPi );
			},
			V3f( 0, 1, 0 ), V3f( 0, 0, 1 )
		},
		{
			"scale, then rotate, then translate",
			[] ( TransformationMatrixf &m ) {
				// The point (1, 0, 0) is doubled to (2, 0, 0), turned to (0, 2, 0) and moved to
				// (0, 2, 5). Translating before scaling would double the 5 too.
				m.scale = V3f( 2 );
				m.rotate = Eulerf( 0, 0, g_halfPi );
				m.translate = V3f( 0, 0, 5 );
			},
			V3f( 1, 0, 0 ), V3f( 0, 2, 5 )
		},
		{
			"constructor from scale, rotate and translate",
			[] ( TransformationMatrixf &m ) { m = TransformationMatrixf( V3f( 2 ), Eulerf( 0, 0, g_halfPi ), V3f( 0, 0, 5 ) ); },
			V3f( 1, 0, 0 ), V3f( 0, 2, 5 )
		},
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		TransformationMatrixf m;
		c.setup( m );
		expectNear( c.point * m.transform(), c.expected );
	}
}
