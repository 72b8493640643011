/*
 * Checks the matrices that TransformPlug and Transform2DPlug build from translate, rotate, scale
 * and pivot, along with their child structure, counterparts and connections. The tables send
 * single points through matrix() and compare within a tolerance, which pins down the order of the
 * steps. The arithmetic tests rebuild the matrix by hand and compare bits, which also pins down
 * the order of the float operations. A point is a row vector on the left, so in a written product
 * the leftmost matrix acts first.
 */
#include "PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/Transform2DPlug.h"
#include "Korvel/plugs/TransformPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

namespace
{

// Stricter than ==, since 0.0f and -0.0f are equal as numbers but differ in their bytes. Suits
// matrices of plain floats, which have no padding bytes that could differ by chance.
template<typename M>
bool bitEqual( const M &a, const M &b )
{
	return !std::memcmp( &a, &b, sizeof( M ) );
}

// Nine significant digits are enough to tell any two different floats apart, so a failed bitwise
// comparison shows which element is off, even by one last bit.
template<typename M>
std::string str( const M &m )
{
	std::ostringstream s;
	s.precision( 9 );
	s << m;
	return s.str();
}

// Row vectors, as the plugs' matrices are for.
Imath::V3f transformed( const Imath::V3f &p, const Imath::M44f &m )
{
	Imath::V3f result;
	// Treats p as a point and not a direction, so the translation in the matrix's last row is
	// added.
	m.multVecMatrix( p, result );
	return result;
}

Imath::V2f transformed( const Imath::V2f &p, const Imath::M33f &m )
{
	Imath::V2f result;
	m.multVecMatrix( p, result );
	return result;
}

// The plain product of two 3x3 matrices, row by column, summed left to right.
Imath::M33f product( const Imath::M33f &a, const Imath::M33f &b )
{
	Imath::M33f result;
	for( int i = 0; i < 3; ++i )
	{
		for( int j = 0; j < 3; ++j )
		{
			// Float addition is not associative, so grouping these terms in another way could
			// change the last bit and break the bitwise comparison in the 2D arithmetic test.
			result[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
		}
	}
	return result;
}

// Takes the elements row by row, so for a 2D transform g and h are the translation and the last
// column is 0, 0, 1.
Imath::M33f rows( float a, float b, float c, float d, float e, float f, float g, float h, float i )
{
	return Imath::M33f( a, b, c, d, e, f, g, h, i );
}

// Needed because 90 degrees has no exact float value in radians: its cosine comes out as a tiny
// number instead of 0. The error allowed is absolute, which suits the small coordinates in the
// tables.
const float g_tolerance = 1e-5f;

} // namespace

TEST( TransformPlugTest, RunTimeTypingAndChildren )
{
	TransformPlugPtr plug = new TransformPlug;
	EXPECT_EQ( TransformPlugTypeId, 110044 );
	expectValuePlugTyping( plug.get(), 110044, "Korvel::TransformPlug" );
	EXPECT_EQ( plug->getName(), "TransformPlug" );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "translate", "rotate", "scale", "pivot" } ) );
	EXPECT_EQ( plug->translatePlug(), plug->getChild<V3fPlug>( "translate" ) );
	EXPECT_EQ( plug->rotatePlug(), plug->getChild<V3fPlug>( "rotate" ) );
	EXPECT_EQ( plug->scalePlug(), plug->getChild<V3fPlug>( "scale" ) );
	EXPECT_EQ( plug->pivotPlug(), plug->getChild<V3fPlug>( "pivot" ) );
	EXPECT_EQ( plug->scalePlug()->defaultValue(), Imath::V3f( 1 ) );
	EXPECT_EQ( plug->rotatePlug()->interpretation(), GeometricData::None );
	EXPECT_FALSE( plug->translatePlug()->hasMinValue() );
	EXPECT_FALSE( plug->translatePlug()->hasMaxValue() );

	Transform2DPlugPtr plug2D = new Transform2DPlug;
	EXPECT_EQ( Transform2DPlugTypeId, 110058 );
	expectValuePlugTyping( plug2D.get(), 110058, "Korvel::Transform2DPlug" );
	EXPECT_EQ( childNames( plug2D.get() ), ( std::vector<std::string> { "translate", "rotate", "scale", "pivot" } ) );
	EXPECT_EQ( plug2D->translatePlug(), plug2D->getChild<V2fPlug>( "translate" ) );
	EXPECT_EQ( plug2D->rotatePlug(), plug2D->getChild<FloatPlug>( "rotate" ) );
	EXPECT_EQ( plug2D->scalePlug(), plug2D->getChild<V2fPlug>( "scale" ) );
	EXPECT_EQ( plug2D->pivotPlug(), plug2D->getChild<V2fPlug>( "pivot" ) );
	// An unlimited plug still answers minValue(), with the lowest float, so rotation may be
	// negative or go past a full turn.
	EXPECT_EQ( plug2D->rotatePlug()->minValue(), std::numeric_limits<float>::lowest() );
	EXPECT_FALSE( plug2D->rotatePlug()->hasMaxValue() );
	EXPECT_EQ( plug2D->scalePlug()->defaultValue(), Imath::V2f( 1 ) );

	// Four parts and no more.
	for( ValuePlug *p : { static_cast<ValuePlug *>( plug.get() ), static_cast<ValuePlug *>( plug2D.get() ) } )
	{
		// The extra child has the type of a real part, so it is refused because the plug is full
		// and not because of its type. The failed addChild() leaves the four children in place.
		EXPECT_FALSE( p->acceptsChild( V3fPlugPtr( new V3fPlug( "extra" ) ).get() ) );
		EXPECT_THROW( p->addChild( new V3fPlug( "extra" ) ), Exception );
		EXPECT_EQ( p->children().size(), 4u );
	}
}

TEST( TransformPlugTest, ChildrenKeepDynamicButTheirComponentsDoNot )
{
	const unsigned flags = Plug::Default | Plug::Dynamic;
	TransformPlugPtr plug = new TransformPlug( "t", Plug::Out, Imath::V3f( 0 ), Imath::V3f( 0 ), Imath::V3f( 1 ), Imath::V3f( 0 ), flags );
	Transform2DPlugPtr plug2D = new Transform2DPlug( "t", Plug::Out, Imath::V2f( 0 ), 0, Imath::V2f( 1 ), Imath::V2f( 0 ), flags );
	for( const ValuePlug *p : { static_cast<const ValuePlug *>( plug.get() ), static_cast<const ValuePlug *>( plug2D.get() ) } )
	{
		for( const auto &child : p->children() )
		{
			const Plug *part = static_cast<const Plug *>( child.get() );
			EXPECT_EQ( part->getFlags(), flags ) << part->getName();
			EXPECT_EQ( part->direction(), Plug::Out );
			// Dynamic goes one level down, from the plug to its parts. The x, y and z plugs inside
			// a part are back to Plug::Default.
			for( const auto &component : part->children() )
			{
				EXPECT_EQ( static_cast<const Plug *>( component.get() )->getFlags(), Plug::Default );
			}
		}
	}
}

TEST( TransformPlugTest, IdentityWhateverThePivot )
{
	// Moving by -p and back by p must cancel exactly, even for a coordinate of 1e6. The check is
	// on bits, so a leftover -0.0f would fail it as well.
	for( const Imath::V3f &pivot : { Imath::V3f( 0 ), Imath::V3f( 1.1f, -2.3f, 1e6f ) } )
	{
		TransformPlugPtr plug = new TransformPlug;
		plug->pivotPlug()->setValue( pivot );
		EXPECT_TRUE( bitEqual( plug->matrix(), Imath::M44f() ) ) << str( plug->matrix() );
	}
	for( const Imath::V2f &pivot : { Imath::V2f( 0 ), Imath::V2f( 1.1f, -2.3f ) } )
	{
		Transform2DPlugPtr plug = new Transform2DPlug;
		plug->pivotPlug()->setValue( pivot );
		EXPECT_TRUE( bitEqual( plug->matrix(), Imath::M33f() ) ) << str( plug->matrix() );
	}
}

TEST( TransformPlugTest, MatrixComposesScaleRotationAndTranslationAboutThePivot )
{
	struct Case
	{
		Imath::V3f translate, rotate, scale, pivot;
		Imath::V3f point, expected;
	};
	// Traced for the second pivot case: (2, 0, 0) less the pivot (1, 0, 0) is (1, 0, 0), scaling
	// by 2 gives (2, 0, 0), 90 degrees about Z gives (0, 2, 0), and adding the pivot back gives
	// (1, 2, 0). The X and Y case tells the orders apart: X takes (0, 1, 0) to (0, 0, 1) and Y
	// takes that to (1, 0, 0), whereas Y first would end at (0, 0, 1).
	const Case cases[] = {
		{ Imath::V3f( 0 ), Imath::V3f( 0, 0, 90 ), Imath::V3f( 1 ), Imath::V3f( 0 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 0, 1, 0 ) },
		{ Imath::V3f( 0 ), Imath::V3f( 90, 0, 0 ), Imath::V3f( 1 ), Imath::V3f( 0 ), Imath::V3f( 0, 1, 0 ), Imath::V3f( 0, 0, 1 ) },
		{ Imath::V3f( 0 ), Imath::V3f( 0, 90, 0 ), Imath::V3f( 1 ), Imath::V3f( 0 ), Imath::V3f( 0, 0, 1 ), Imath::V3f( 1, 0, 0 ) },
		// X first, then Y.
		{ Imath::V3f( 0 ), Imath::V3f( 90, 90, 0 ), Imath::V3f( 1 ), Imath::V3f( 0 ), Imath::V3f( 0, 1, 0 ), Imath::V3f( 1, 0, 0 ) },
		// Y first, then Z.
		{ Imath::V3f( 0 ), Imath::V3f( 0, 90, 90 ), Imath::V3f( 1 ), Imath::V3f( 0 ), Imath::V3f( 0, 0, 1 ), Imath::V3f( 0, 1, 0 ) },
		// The pivot stays where it is.
		{ Imath::V3f( 0 ), Imath::V3f( 0, 0, 45 ), Imath::V3f( 2 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 1, 0, 0 ) },
		{ Imath::V3f( 0 ), Imath::V3f( 0, 0, 90 ), Imath::V3f( 2 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 2, 0, 0 ), Imath::V3f( 1, 2, 0 ) },
		// Translation after scale.
		{ Imath::V3f( 5, 0, 0 ), Imath::V3f( 0 ), Imath::V3f( 2 ), Imath::V3f( 0 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 7, 0, 0 ) },
		// Scale before rotation: the stretched axis turns.
		{ Imath::V3f( 0 ), Imath::V3f( 0, 0, 90 ), Imath::V3f( 3, 1, 1 ), Imath::V3f( 0 ), Imath::V3f( 1, 0, 0 ), Imath::V3f( 0, 3, 0 ) },
	};
	for( const Case &c : cases )
	{
		TransformPlugPtr plug = new TransformPlug;
		plug->translatePlug()->setValue( c.translate );
		plug->rotatePlug()->setValue( c.rotate );
		plug->scalePlug()->setValue( c.scale );
		plug->pivotPlug()->setValue( c.pivot );
		const Imath::V3f result = transformed( c.point, plug->matrix() );
		EXPECT_TRUE( result.equalWithAbsError( c.expected, g_tolerance ) )
			<< "rotate " << c.rotate << " point " << c.point << " gives " << result << " not " << c.expected;
	}
}

TEST( TransformPlugTest, MatrixArithmetic )
{
	// Without rotation every step is exact: M = T( -p ) S( s ) T( p + t ).
	TransformPlugPtr plug = new TransformPlug;
	plug->translatePlug()->setValue( Imath::V3f( 5, 6, 7 ) );
	plug->scalePlug()->setValue( Imath::V3f( 2, 4, 0.5f ) );
	plug->pivotPlug()->setValue( Imath::V3f( 1, 2, 3 ) );
	// The last row is -p * s + ( p + t ). For x that is -1 * 2 + ( 1 + 5 ) = 4, for y 0 and for z
	// 8.5, values a float holds exactly, so bits can be compared without rotation.
	const Imath::M44f expected(
		2, 0, 0, 0,
		0, 4, 0, 0,
		0, 0, 0.5f, 0,
		-2 + 6, -8 + 8, -1.5f + 10, 1
	);
	EXPECT_TRUE( bitEqual( plug->matrix(), expected ) ) << str( plug->matrix() );

	// With rotation, the matrix is the one Imath's own operations build,
	// bit for bit, from single-precision radians.
	const Imath::V3f t( 0.3f, -1.7f, 2.9f ), r( 31.5f, -47.25f, 123.0f ), s( 1.5f, 0.75f, -2.0f ), p( 0.1f, 0.2f, -0.3f );
	// The same plug is used again, so all four parts are overwritten to leave nothing of the first
	// half behind.
	plug->translatePlug()->setValue( t );
	plug->rotatePlug()->setValue( r );
	plug->scalePlug()->setValue( s );
	plug->pivotPlug()->setValue( p );
	// The conversion stays in float throughout. Going through double could round to a neighbouring
	// radian value and change the matrix bits.
	const Imath::V3f radians( r.x * 0.017453292f, r.y * 0.017453292f, r.z * 0.017453292f );
	Imath::M44f imath;
	// Each of these Imath calls puts its step in front of what the matrix already does, so they
	// are written in reverse: the last call, the move by -p, is the first to act on a point.
	imath.translate( p + t );
	imath.rotate( radians );
	imath.scale( s );
	imath.translate( -p );
	EXPECT_TRUE( bitEqual( plug->matrix(), imath ) ) << str( plug->matrix() ) << " not " << str( imath );

	// And that is T( -p ) S( s ) Rx Ry Rz T( p + t ), up to rounding.
	const auto rotation = [] ( int axis, float degrees ) {
		Imath::M44f m;
		const float a = degrees * 0.017453292f, c = std::cos( a ), sn = std::sin( a );
		// The two axes that turn, in cyclic order: Y and Z for axis 0, Z and X for axis 1, X and Y
		// for axis 2. A positive angle turns i towards j, so about Y it takes Z to X, as in the
		// table of cases.
		const int i = ( axis + 1 ) % 3, j = ( axis + 2 ) % 3;
		m[i][i] = c; m[i][j] = sn; m[j][i] = -sn; m[j][j] = c;
		return m;
	};
	Imath::M44f minusPivot, scale, plusPivot;
	minusPivot.setTranslation( -p );
	scale.setScale( s );
	plusPivot.setTranslation( p + t );
	const Imath::M44f composed = minusPivot * scale * rotation( 0, r.x ) * rotation( 1, r.y ) * rotation( 2, r.z ) * plusPivot;
	// This route multiplies whole matrices and so rounds at other points than Imath's in-place
	// calls, which rules out a bitwise comparison.
	EXPECT_TRUE( plug->matrix().equalWithAbsError( composed, g_tolerance ) ) << str( plug->matrix() ) << " not " << str( composed );
}

TEST( Transform2DPlugTest, MatrixComposesScaleRotationAndTranslationAboutThePivot )
{
	struct Case
	{
		Imath::V2f translate;
		float rotate;
		Imath::V2f scale, pivot;
		Imath::V2f point, expected;
	};
	// In the first case (2, 1) less the pivot (1, 1) is (1, 0), a quarter turn makes it (0, 1),
	// and adding the pivot gives (1, 2). In the translated case (2, 2) becomes (1, 1), scales to
	// (2, 3), returns to (3, 4) and moves by (10, 20) to (13, 24).
	const Case cases[] = {
		{ Imath::V2f( 0 ), 90, Imath::V2f( 1 ), Imath::V2f( 1, 1 ), Imath::V2f( 2, 1 ), Imath::V2f( 1, 2 ) },
		{ Imath::V2f( 0 ), 90, Imath::V2f( 1 ), Imath::V2f( 0 ), Imath::V2f( 1, 0 ), Imath::V2f( 0, 1 ) },
		{ Imath::V2f( 0 ), -90, Imath::V2f( 1 ), Imath::V2f( 0 ), Imath::V2f( 1, 0 ), Imath::V2f( 0, -1 ) },
		// Scaled about the pivot, then translated.
		{ Imath::V2f( 10, 20 ), 0, Imath::V2f( 2, 3 ), Imath::V2f( 1, 1 ), Imath::V2f( 2, 2 ), Imath::V2f( 13, 24 ) },
		// Scale before rotation.
		{ Imath::V2f( 0 ), 90, Imath::V2f( 3, 1 ), Imath::V2f( 0 ), Imath::V2f( 1, 0 ), Imath::V2f( 0, 3 ) },
	};
	for( const Case &c : cases )
	{
		Transform2DPlugPtr plug = new Transform2DPlug;
		plug->translatePlug()->setValue( c.translate );
		plug->rotatePlug()->setValue( c.rotate );
		plug->scalePlug()->setValue( c.scale );
		plug->pivotPlug()->setValue( c.pivot );
		const Imath::V2f result = transformed( c.point, plug->matrix() );
		EXPECT_TRUE( result.equalWithAbsError( c.expected, g_tolerance ) )
			<< "rotate " << c.rotate << " point " << c.point << " gives " << result << " not " << c.expected;
	}
}

TEST( Transform2DPlugTest, MatrixArithmetic )
{
	// T( -p ) S( s ) R( a ) T( p ) T( t ), multiplied left to right in single
	// precision.
	const Imath::V2f t( 0.3f, -1.7f ), s( 1.5f, -0.75f ), p( 0.1f, 0.2f );
	const float a = 33.3f;
	// The values go in as defaults and are never set, so matrix() works from the defaults here.
	Transform2DPlugPtr plug = new Transform2DPlug( "t", Plug::In, t, a, s, p );

	const float radians = a * 0.017453292f;
	const float c = std::cos( radians ), sn = std::sin( radians );
	Imath::M33f expected = rows( 1, 0, 0, 0, 1, 0, -p.x, -p.y, 1 );
	expected = product( expected, rows( s.x, 0, 0, 0, s.y, 0, 0, 0, 1 ) );
	expected = product( expected, rows( c, sn, 0, -sn, c, 0, 0, 0, 1 ) );
	expected = product( expected, rows( 1, 0, 0, 0, 1, 0, p.x, p.y, 1 ) );
	// Pivot and translation are added in two separate steps, unlike the 3D matrix, which uses the
	// sum p + t. Merging them here could round differently and fail the bitwise check.
	expected = product( expected, rows( 1, 0, 0, 0, 1, 0, t.x, t.y, 1 ) );
	EXPECT_TRUE( bitEqual( plug->matrix(), expected ) ) << str( plug->matrix() ) << " not " << str( expected );
}

TEST( TransformPlugTest, CreateCounterpart )
{
	const unsigned flags = Plug::Default | Plug::Dynamic;
	TransformPlugPtr plug = new TransformPlug(
		"t", Plug::In, Imath::V3f( 1, 2, 3 ), Imath::V3f( 4, 5, 6 ), Imath::V3f( 7, 8, 9 ), Imath::V3f( 10, 11, 12 ), flags
	);
	// Neither this value nor the connection made below may reach the counterpart, which starts
	// from the defaults and so reads (1, 2, 3).
	plug->translatePlug()->setValue( Imath::V3f( -1 ) );
	TransformPlugPtr input = new TransformPlug( "input", Plug::Out );
	plug->setInput( input );

	PlugPtr counterpart = plug->createCounterpart( "c", Plug::Out );
	TransformPlug *c = runTimeCast<TransformPlug>( counterpart.get() );
	ASSERT_TRUE( c );
	EXPECT_EQ( c->getName(), "c" );
	EXPECT_EQ( c->direction(), Plug::Out );
	EXPECT_EQ( c->getFlags(), flags );
	EXPECT_EQ( c->translatePlug()->getValue(), Imath::V3f( 1, 2, 3 ) );
	EXPECT_EQ( c->rotatePlug()->defaultValue(), Imath::V3f( 4, 5, 6 ) );
	EXPECT_EQ( c->scalePlug()->defaultValue(), Imath::V3f( 7, 8, 9 ) );
	EXPECT_EQ( c->pivotPlug()->defaultValue(), Imath::V3f( 10, 11, 12 ) );
	EXPECT_EQ( c->pivotPlug()->getFlags(), flags );
	EXPECT_EQ( c->getInput(), nullptr );

	Transform2DPlugPtr plug2D = new Transform2DPlug(
		"t", Plug::In, Imath::V2f( 1, 2 ), 3, Imath::V2f( 4, 5 ), Imath::V2f( 6, 7 ), flags
	);
	// Differs from the default of 3, so the check on the counterpart shows which of the two was
	// carried over.
	plug2D->rotatePlug()->setValue( 45 );
	PlugPtr counterpart2D = plug2D->createCounterpart( "c", Plug::In );
	Transform2DPlug *c2D = runTimeCast<Transform2DPlug>( counterpart2D.get() );
	ASSERT_TRUE( c2D );
	EXPECT_EQ( c2D->getFlags(), flags );
	EXPECT_EQ( c2D->translatePlug()->defaultValue(), Imath::V2f( 1, 2 ) );
	EXPECT_EQ( c2D->rotatePlug()->getValue(), 3.0f );
	EXPECT_EQ( c2D->scalePlug()->defaultValue(), Imath::V2f( 4, 5 ) );
	EXPECT_EQ( c2D->pivotPlug()->defaultValue(), Imath::V2f( 6, 7 ) );
}

TEST( TransformPlugTest, ConnectionsAndSetFromGoPartByPart )
{
	TransformPlugPtr source = new TransformPlug( "s", Plug::Out, Imath::V3f( 1, 2, 3 ), Imath::V3f( 0, 0, 90 ) );
	TransformPlugPtr plug = new TransformPlug( "p" );
	plug->setFrom( source.get() );
	EXPECT_TRUE( bitEqual( plug->matrix(), source->matrix() ) );

	TransformPlugPtr connected = new TransformPlug( "c" );
	connected->setInput( source );
	// Connecting the whole plugs also connects the single components, here the Z angle of rotate,
	// which holds the 90 degrees.
	EXPECT_EQ( connected->rotatePlug()->getChild( 2 )->getInput(), source->rotatePlug()->getChild( 2 ) );
	EXPECT_TRUE( bitEqual( connected->matrix(), source->matrix() ) );
	EXPECT_EQ( connected->hash(), source->hash() );
}

TEST( TransformPlugTest, MissingParts )
{
	TransformPlugPtr plug = new TransformPlug( "t" );
	// Parts are found by position and type, not by name. With rotate gone, scale and pivot each
	// move up one place, so scalePlug() returns the child named "pivot" and nothing is left in the
	// fourth place. The error therefore names pivot, although rotate was the one removed.
	plug->removeChild( plug->rotatePlug() );
	EXPECT_EQ( plug->pivotPlug(), nullptr );
	EXPECT_EQ( plug->scalePlug()->getName(), "pivot" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->matrix(); }, "Plug \"t\" has no child \"pivot\" of type Korvel::V3fPlug" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->createCounterpart( "c", Plug::In ); }, "Plug \"t\" has no child \"pivot\" of type Korvel::V3fPlug" );

	// A child of the wrong type in a part's place is no part.
	Transform2DPlugPtr plug2D = new Transform2DPlug( "t" );
	// The float rotate moves into the first place, where a V2fPlug is expected, and scale moves
	// into the second, where a FloatPlug is expected. Both lookups give null, and matrix() reports
	// translate, the first of them.
	plug2D->removeChild( plug2D->translatePlug() );
	EXPECT_EQ( plug2D->translatePlug(), nullptr );
	EXPECT_EQ( plug2D->rotatePlug(), nullptr );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug2D->matrix(); }, "Plug \"t\" has no child \"translate\" of type Korvel::V2fPlug" );
}
