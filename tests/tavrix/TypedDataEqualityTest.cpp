/*
 * Checks equality and hashing together across the typed data classes: equal values must hash
 * alike, different values must hash apart, and values of different types must differ even where
 * their contents match. A table holds a pair of makers for each row, and the first two tests call
 * them to get fresh objects. The type mix-ups and the components of a transformation matrix have
 * tables of their own, since the main one only compares values within a type.
 */
#include "support/ObjectEquality.h"

#include "Tavrix/DateTimeData.h"
#include "Tavrix/PathMatcherData.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/TransformationMatrixData.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/date_time/posix_time/posix_time_types.hpp"

#include "gtest/gtest.h"

#include <functional>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Imath;

namespace
{

/// Makes two different values of one data type, afresh on each call.
struct Case
{
	std::string name;
	// A maker instead of a ready object, because two calls then give two objects with separate
	// storage. Equality has to compare the values and cannot succeed merely because the storage is
	// shared.
	std::function<DataPtr ()> a;
	std::function<DataPtr ()> b;
};

// D must be named by the caller, and in return the parameters have a fixed type, so rows can pass
// braced lists such as { 1, 2 }. The lambdas capture copies, since the arguments are often
// temporaries that are gone when a maker is called.
template<typename D>
Case makeCase( const typename D::ValueType &a, const typename D::ValueType &b )
{
	return {
		D::staticTypeName(),
		[a] { return DataPtr( new D( a ) ); },
		[b] { return DataPtr( new D( b ) ); }
	};
}

// Gives 13:00 on a leap day plus the given microseconds. time( 0 ) and time( 1 ) differ by a
// single microsecond, so a hash or comparison that stopped at whole seconds would take them for
// equal.
boost::posix_time::ptime time( int microseconds )
{
	return boost::posix_time::ptime(
		boost::gregorian::date( 2024, 2, 29 ),
		boost::posix_time::hours( 13 ) + boost::posix_time::microseconds( microseconds )
	);
}

TransformationMatrixd translated( double x )
{
	TransformationMatrixd result;
	result.translate = V3d( x, 0, 0 );
	return result;
}

// Puts control points at (0, 0) and (1, y) and leaves the rest of the spline at its default, so
// two results differ in the value of their last point alone.
template<typename S>
S splineThrough( const typename S::YType &y )
{
	S result;
	result.points.insert( { typename S::XType( 0 ), typename S::YType( 0 ) } );
	result.points.insert( { typename S::XType( 1 ), y } );
	return result;
}

// The parameter type turns a braced list in a row into a vector of strings before the matcher sees
// it.
PathMatcher pathMatcher( const std::vector<std::string> &paths )
{
	return PathMatcher( paths );
}

// setTranslation returns a reference into the temporary matrix, so the result is returned by
// value.
M44f translatedMatrix( float x )
{
	return M44f().setTranslation( V3f( x, 0, 0 ) );
}

// Each row holds two values that must not be equal, so never add one whose values compare equal. A
// type may have several rows for its edge cases. Many pairs are close on purpose: { "a", "b" } and
// { "ab" } hold the same characters, so the hash must mark where strings end, and {} and { 0 }
// show that length counts. 1.0 and 1.0000000001 would become equal if cut down to float.
const std::vector<Case> &cases()
{
	static const std::vector<Case> g_cases = {
		makeCase<BoolData>( false, true ),
		makeCase<CharData>( 'a', 'b' ),
		makeCase<UCharData>( 1, 255 ),
		makeCase<ShortData>( -1, 1 ),
		makeCase<UShortData>( 1, 2 ),
		makeCase<IntData>( 1, -1 ),
		makeCase<UIntData>( 1, 2 ),
		makeCase<Int64Data>( 1, std::int64_t( 1 ) << 40 ),
		makeCase<UInt64Data>( 1, 2 ),
		makeCase<HalfData>( half( 1.0f ), half( 1.5f ) ),
		makeCase<FloatData>( 1.0f, 1.5f ),
		makeCase<DoubleData>( 1.0, 1.0000000001 ),
		makeCase<StringData>( "a", "ab" ),
		makeCase<StringData>( "", "a" ),
		makeCase<InternedStringData>( InternedString( "a" ), InternedString( "b" ) ),
		makeCase<DateTimeData>( time( 0 ), time( 1 ) ),
		makeCase<DateTimeData>( time( 0 ), boost::posix_time::ptime( boost::posix_time::not_a_date_time ) ),
		makeCase<DateTimeData>( boost::posix_time::ptime( boost::posix_time::pos_infin ), boost::posix_time::ptime( boost::posix_time::neg_infin ) ),
		makeCase<V2iData>( V2i( 1, 2 ), V2i( 2, 1 ) ),
		makeCase<V3iData>( V3i( 1, 2, 3 ), V3i( 1, 2, 4 ) ),
		makeCase<V2fData>( V2f( 1, 2 ), V2f( 1, 3 ) ),
		makeCase<V3fData>( V3f( 1, 2, 3 ), V3f( 0, 2, 3 ) ),
		makeCase<V2dData>( V2d( 1, 2 ), V2d( 1, 2.5 ) ),
		makeCase<V3dData>( V3d( 1, 2, 3 ), V3d( 1, 2, -3 ) ),
		makeCase<Color3fData>( Color3f( 1, 0, 0 ), Color3f( 0, 1, 0 ) ),
		makeCase<Color4fData>( Color4f( 1, 0, 0, 1 ), Color4f( 1, 0, 0, 0 ) ),
		makeCase<Box2iData>( Box2i( V2i( 0 ), V2i( 1 ) ), Box2i( V2i( 0 ), V2i( 2 ) ) ),
		makeCase<Box3iData>( Box3i( V3i( 0 ), V3i( 1 ) ), Box3i( V3i( -1 ), V3i( 1 ) ) ),
		makeCase<Box2fData>( Box2f( V2f( 0 ), V2f( 1 ) ), Box2f() ),
		makeCase<Box3fData>( Box3f( V3f( 0 ), V3f( 1 ) ), Box3f( V3f( 0 ), V3f( 1, 1, 2 ) ) ),
		makeCase<Box2dData>( Box2d( V2d( 0 ), V2d( 1 ) ), Box2d( V2d( 0.5 ), V2d( 1 ) ) ),
		makeCase<Box3dData>( Box3d( V3d( 0 ), V3d( 1 ) ), Box3d() ),
		makeCase<M33fData>( M33f(), M33f().setTranslation( V2f( 1, 0 ) ) ),
		makeCase<M33dData>( M33d(), M33d().setScale( 2.0 ) ),
		makeCase<M44fData>( M44f(), translatedMatrix( 1 ) ),
		makeCase<M44dData>( M44d(), M44d().setScale( 2.0 ) ),
		makeCase<QuatfData>( Quatf(), Quatf( 0, 1, 0, 0 ) ),
		makeCase<QuatdData>( Quatd(), Quatd( 0, 0, 0, 1 ) ),
		makeCase<TransformationMatrixfData>( TransformationMatrixf(), TransformationMatrixf( V3f( 2 ), Eulerf(), V3f( 0 ) ) ),
		makeCase<TransformationMatrixdData>( translated( 0 ), translated( 1 ) ),

		makeCase<BoolVectorData>( { true, false }, { true, true } ),
		makeCase<BoolVectorData>( {}, { false } ),
		makeCase<CharVectorData>( { 'a' }, { 'a', 'b' } ),
		makeCase<UCharVectorData>( { 1, 2 }, { 2, 1 } ),
		makeCase<ShortVectorData>( { 1 }, { 2 } ),
		makeCase<UShortVectorData>( { 1 }, {} ),
		makeCase<IntVectorData>( { 1, 2, 3 }, { 1, 2, 4 } ),
		makeCase<IntVectorData>( {}, { 0 } ),
		makeCase<UIntVectorData>( { 1, 2 }, { 1 } ),
		makeCase<Int64VectorData>( { 1 }, { -1 } ),
		makeCase<UInt64VectorData>( { 1 }, { 1, 1 } ),
		makeCase<HalfVectorData>( { half( 1.0f ) }, { half( 2.0f ) } ),
		makeCase<FloatVectorData>( { 1.0f, 2.0f }, { 1.0f, 2.5f } ),
		makeCase<DoubleVectorData>( { 1.0 }, { 1.0, 0.0 } ),
		makeCase<StringVectorData>( { "a", "b" }, { "ab" } ),
		makeCase<StringVectorData>( {}, { "" } ),
		makeCase<InternedStringVectorData>( { InternedString( "a" ), InternedString( "b" ) }, { InternedString( "b" ), InternedString( "a" ) } ),
		makeCase<V2iVectorData>( { V2i( 1 ) }, { V2i( 2 ) } ),
		makeCase<V3iVectorData>( { V3i( 1 ) }, { V3i( 1 ), V3i( 1 ) } ),
		makeCase<V2fVectorData>( { V2f( 1 ) }, { V2f( 1, 2 ) } ),
		makeCase<V3fVectorData>( { V3f( 1, 2, 3 ) }, { V3f( 3, 2, 1 ) } ),
		makeCase<V2dVectorData>( { V2d( 1 ) }, {} ),
		makeCase<V3dVectorData>( { V3d( 1 ) }, { V3d( 2 ) } ),
		makeCase<Color3fVectorData>( { Color3f( 1 ) }, { Color3f( 0.5 ) } ),
		makeCase<Color4fVectorData>( { Color4f( 1 ) }, { Color4f( 1, 1, 1, 0 ) } ),
		makeCase<Box2iVectorData>( { Box2i( V2i( 0 ), V2i( 1 ) ) }, { Box2i() } ),
		makeCase<Box3iVectorData>( { Box3i( V3i( 0 ), V3i( 1 ) ) }, { Box3i( V3i( 0 ), V3i( 2 ) ) } ),
		makeCase<Box2fVectorData>( { Box2f( V2f( 0 ), V2f( 1 ) ) }, {} ),
		makeCase<Box3fVectorData>( { Box3f( V3f( 0 ), V3f( 1 ) ) }, { Box3f( V3f( 0 ), V3f( 1 ) ), Box3f() } ),
		makeCase<Box2dVectorData>( { Box2d( V2d( 0 ), V2d( 1 ) ) }, { Box2d( V2d( 1 ), V2d( 1 ) ) } ),
		makeCase<Box3dVectorData>( { Box3d( V3d( 0 ), V3d( 1 ) ) }, { Box3d() } ),
		makeCase<M33fVectorData>( { M33f() }, { M33f().setScale( 2.0f ) } ),
		makeCase<M33dVectorData>( { M33d() }, { M33d(), M33d() } ),
		makeCase<M44fVectorData>( { M44f() }, { translatedMatrix( 2 ) } ),
		makeCase<M44dVectorData>( { M44d() }, { M44d().setScale( 3.0 ) } ),
		makeCase<QuatfVectorData>( { Quatf() }, { Quatf( 0, 1, 0, 0 ) } ),
		makeCase<QuatdVectorData>( { Quatd() }, {} ),

		makeCase<SplineffData>( splineThrough<Splineff>( 1.0f ), splineThrough<Splineff>( 2.0f ) ),
		makeCase<SplineddData>( splineThrough<Splinedd>( 1.0 ), Splinedd() ),
		makeCase<SplinefColor3fData>( splineThrough<SplinefColor3f>( Color3f( 1 ) ), splineThrough<SplinefColor3f>( Color3f( 1, 0, 0 ) ) ),
		makeCase<SplinefColor4fData>( splineThrough<SplinefColor4f>( Color4f( 1 ) ), splineThrough<SplinefColor4f>( Color4f( 1, 1, 1, 0 ) ) ),
		makeCase<PathMatcherData>( pathMatcher( { "/a" } ), pathMatcher( { "/a", "/b/..." } ) ),
		makeCase<PathMatcherData>( PathMatcher(), pathMatcher( { "/" } ) ),
	};
	return g_cases;
}

} // namespace

TEST( TypedDataEqualityTest, EqualValuesAreEqualAndHashAlike )
{
	for( const Case &c : cases() )
	{
		SCOPED_TRACE( c.name );
		// Both values of the row go through the same checks, so special ones such as an empty box,
		// an empty vector or a date that is not a date are covered too.
		for( const auto &make : { c.a, c.b } )
		{
			DataPtr first = make();
			DataPtr second = make();
			EXPECT_TRUE( first->isEqualTo( second.get() ) );
			EXPECT_FALSE( first->isNotEqualTo( second.get() ) );
			EXPECT_TRUE( *first == *second );
			// Equal objects must hash alike, or a lookup keyed by hash would miss a value that is
			// already there.
			EXPECT_EQ( first->hash(), second->hash() );

			// The objects above were built separately, while a copy comes from the first object
			// itself. Both ways must give the same equality and hash.
			ObjectPtr copy = first->copy();
			EXPECT_TRUE( copy->isEqualTo( first.get() ) );
			EXPECT_EQ( copy->hash(), first->hash() );

			// Comparing with null is allowed and gives false.
			EXPECT_FALSE( first->isEqualTo( nullptr ) );
		}
	}
}

TEST( TypedDataEqualityTest, DifferentValuesDifferAndHashApart )
{
	for( const Case &c : cases() )
	{
		SCOPED_TRACE( c.name );
		DataPtr a = c.a();
		DataPtr b = c.b();
		// Asked both ways round, since each object runs the comparison from its own side.
		EXPECT_FALSE( a->isEqualTo( b.get() ) );
		EXPECT_FALSE( b->isEqualTo( a.get() ) );
		EXPECT_TRUE( *a != *b );
		EXPECT_NE( a->hash(), b->hash() );
	}
}

// The contents of these pairs match or nearly match, so the type has to decide. A float 0 and an
// int 0 have the same bits, and two empty vectors have no contents at all to tell them apart.
TEST( TypedDataEqualityTest, SameBitsOfDifferentTypesDiffer )
{
	const struct
	{
		// The pointers own the new objects in the table, which live until the test ends.
		DataPtr a;
		DataPtr b;
	} pairs[] = {
		{ new IntData( 1 ), new UIntData( 1 ) },
		{ new FloatData( 0 ), new IntData( 0 ) },
		{ new V3fData( V3f( 1, 2, 3 ) ), new Color3fData( Color3f( 1, 2, 3 ) ) },
		{ new StringData( "a" ), new InternedStringData( InternedString( "a" ) ) },
		{ new IntVectorData(), new FloatVectorData() },
		{ new FloatVectorData(), new StringVectorData() },
		{ new M44fData(), new M44fVectorData( { M44f() } ) },
		{ new Box2iData( Box2i( V2i( 0 ), V2i( 1 ) ) ), new V2iVectorData( { V2i( 0 ), V2i( 1 ) } ) },
		{ new Data(), new IntData( 0 ) },
	};
	for( const auto &p : pairs )
	{
		// The types' names label a failure, as the pairs have no name of their own.
		SCOPED_TRACE( std::string( p.a->typeName() ) + " " + p.b->typeName() );
		EXPECT_FALSE( p.a->isEqualTo( p.b.get() ) );
		EXPECT_FALSE( p.b->isEqualTo( p.a.get() ) );
		// The hashes differ because the type id is hashed along with the value.
		EXPECT_NE( p.a->hash(), p.b->hash() );
	}
}

// Equality and hash go by the components, not by the matrix they produce. Several edits leave the
// matrix at the identity, such as moving the scale pivot while the scale is 1, or changing the
// rotation order while the angles are zero. They must still count as different values.
TEST( TypedDataEqualityTest, TransformationMatrixComponents )
{
	// Each component on its own makes a different transform.
	const std::function<void ( TransformationMatrixf & )> edits[] = {
		[] ( TransformationMatrixf &m ) { m.scalePivot.x = 1; },
		[] ( TransformationMatrixf &m ) { m.scale.y = 2; },
		[] ( TransformationMatrixf &m ) { m.shear.z = 1; },
		[] ( TransformationMatrixf &m ) { m.scalePivotTranslation.x = 1; },
		[] ( TransformationMatrixf &m ) { m.rotatePivot.y = 1; },
		[] ( TransformationMatrixf &m ) { m.rotationOrientation = Quatf( 0, 1, 0, 0 ); },
		[] ( TransformationMatrixf &m ) { m.rotate.z = 1; },
		[] ( TransformationMatrixf &m ) { m.rotate.setOrder( Eulerf::ZYX ); },
		[] ( TransformationMatrixf &m ) { m.rotatePivotTranslation.z = 1; },
		[] ( TransformationMatrixf &m ) { m.translate.x = 1; },
	};
	TransformationMatrixfDataPtr identity = new TransformationMatrixfData;
	// Kept outside the loop and seeded with the identity's hash, so that one list serves the
	// checks of the whole table.
	std::vector<MurmurHash> hashes = { identity->hash() };
	for( const auto &edit : edits )
	{
		TransformationMatrixfDataPtr edited = identity->copy();
		// Writing to the copy detaches it, so the identity stays unchanged and each edit starts
		// from it afresh.
		edit( edited->writable() );
		TestSupport::expectUnequalWithNewHash( edited.get(), identity.get(), hashes );
	}
}
