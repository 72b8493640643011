/*
 * Checks that a vector of objects copies deeply and that its equality and hash depend on the
 * members' values, order and number. Null members are allowed and take part in all of this.
 */
#include "support/ObjectEquality.h"

#include "Tavrix/NullObject.h"
#include "Tavrix/ObjectVector.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Tavrix;

namespace
{

// Creates new members on each call, so two results are equal by value only. The edits below rely
// on the positions: 0 is an int, 1 a string and 2 a null.
ObjectVectorPtr makeVector()
{
	ObjectVectorPtr result = new ObjectVector;
	result->members().push_back( new IntData( 1 ) );
	result->members().push_back( new StringData( "a" ) );
	result->members().push_back( nullptr );
	return result;
}

} // namespace

TEST( ObjectVectorTest, CopyIsDeepAndKeepsSharing )
{
	ObjectVectorPtr original = makeVector();
	// Lands at positions 3 and 4, and the copy must hold one new object in both places, not two.
	ObjectPtr shared = new FloatData( 1 );
	original->members().push_back( shared );
	original->members().push_back( shared );

	ObjectVectorPtr copy = original->copy();
	ASSERT_EQ( copy->members().size(), 5u );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );
	EXPECT_EQ( copy->hash(), original->hash() );
	EXPECT_NE( copy->members()[0], original->members()[0] );
	EXPECT_EQ( copy->members()[2], nullptr );
	EXPECT_EQ( copy->members()[3], copy->members()[4] );
	EXPECT_NE( copy->members()[3], shared );

	// Writing through the copy shows that the original's member is a separate object.
	runTimeCast<IntData>( copy->members()[0] )->writable() = 2;
	EXPECT_EQ( runTimeCast<IntData>( original->members()[0] )->readable(), 1 );
}

TEST( ObjectVectorTest, EqualityAndHashFollowOrderAndValues )
{
	// Each edit is applied to a vector of its own, so they don't build on one another. A null
	// member and a `NullObject` must count as different.
	const struct
	{
		const char *name;
		std::function<void ( ObjectVector::MemberContainer & )> edit;
	} edits[] = {
		{ "value", [] ( ObjectVector::MemberContainer &m ) { m[0] = new IntData( 2 ); } },
		{ "order", [] ( ObjectVector::MemberContainer &m ) { std::swap( m[0], m[1] ); } },
		{ "null to object", [] ( ObjectVector::MemberContainer &m ) { m[2] = NullObject::defaultNullObject(); } },
		{ "object to null", [] ( ObjectVector::MemberContainer &m ) { m[0] = nullptr; } },
		{ "longer", [] ( ObjectVector::MemberContainer &m ) { m.push_back( nullptr ); } },
		{ "shorter", [] ( ObjectVector::MemberContainer &m ) { m.pop_back(); } },
		{ "empty", [] ( ObjectVector::MemberContainer &m ) { m.clear(); } },
	};
	ObjectVectorPtr reference = makeVector();
	EXPECT_TRUE( reference->isEqualTo( makeVector().get() ) );
	EXPECT_EQ( reference->hash(), makeVector()->hash() );
	std::vector<MurmurHash> hashes = { reference->hash() };
	for( const auto &e : edits )
	{
		SCOPED_TRACE( e.name );
		ObjectVectorPtr edited = makeVector();
		e.edit( edited->members() );
		TestSupport::expectUnequalWithNewHash( edited.get(), reference.get(), hashes );
	}
}
