/*
 * Tests how CompoundData copies, compares, hashes and looks up its named members. A copy reads the
 * same map as its original until one of them is written, so the tests compare addresses as well as
 * values. Reading through readable() leaves the sharing alone, while writable() and the non-const
 * member() give the caller objects of its own, which makes the order of these calls matter.
 */
#include "support/ObjectEquality.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Tavrix;

namespace
{

// Each call allocates new members, so two results have no pointers in common and can be equal only
// by value.
CompoundDataPtr makeCompound()
{
	CompoundDataPtr result = new CompoundData;
	result->writable()["a"] = new IntData( 1 );
	result->writable()["b"] = new StringData( "b" );
	return result;
}

} // namespace

TEST( CompoundDataTest, CopySharesMapAndMembersUntilWritten )
{
	CompoundDataPtr original = makeCompound();
	// Addresses are kept here, not values, so that the checks below can tell a shared map or
	// member from an equal one.
	const CompoundDataMap *originalMap = &original->readable();
	const Data *originalA = original->readable().at( "a" ).get();

	CompoundDataPtr copy = original->copy();
	EXPECT_EQ( &copy->readable(), originalMap );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );

	// Writing deep into the copy reaches neither the original's map nor
	// its members.
	IntData *a = copy->member<IntData>( "a" );
	ASSERT_TRUE( a );
	// The non-const member() has already replaced the shared IntData with the copy's own, before
	// any value is written.
	EXPECT_NE( a, originalA );
	a->writable() = 2;
	copy->writable()["c"] = new FloatData( 3 );

	EXPECT_EQ( &original->readable(), originalMap );
	EXPECT_EQ( original->readable().size(), 2u );
	EXPECT_EQ( original->readable().at( "a" ).get(), originalA );
	EXPECT_EQ( original->member<IntData>( "a" )->readable(), 1 );
	EXPECT_TRUE( original->isEqualTo( makeCompound().get() ) );
	EXPECT_EQ( copy->readable().size(), 3u );
	// The cast picks the const member(), which only reads.
	EXPECT_EQ( static_cast<const CompoundData *>( copy.get() )->member<IntData>( "a" )->readable(), 2 );
}

TEST( CompoundDataTest, MembersSharedWithinAMapStaySharedInItsCopies )
{
	CompoundDataPtr original = new CompoundData;
	DataPtr shared = new IntVectorData( { 1, 2 } );
	original->writable()["x"] = shared;
	original->writable()["y"] = shared;

	CompoundDataPtr copy = original->copy();
	// Asking for write access is enough to detach the copy, even though nothing is changed.
	copy->writable();
	// Both names must lead to one new object. Copying entry by entry would give two equal ones,
	// and a later write through "x" would no longer show under "y".
	EXPECT_EQ( copy->readable().at( "x" ), copy->readable().at( "y" ) );
	EXPECT_NE( copy->readable().at( "x" ), shared );
	EXPECT_TRUE( copy->readable().at( "x" )->isEqualTo( shared.get() ) );
}

TEST( CompoundDataTest, ConstructionFromAMapSharesItsMembers )
{
	// What a caller builds from another map's entries holds those very
	// objects, without copying them.
	CompoundDataPtr source = makeCompound();
	CompoundDataPtr combined = new CompoundData( source->readable() );
	combined->writable()["c"] = new BoolData( true );
	EXPECT_EQ( combined->readable().at( "a" ), source->readable().at( "a" ) );
	// The members are shared but the map is not: adding "c" to one leaves the other with its two
	// entries.
	EXPECT_EQ( source->readable().size(), 2u );
}

TEST( CompoundDataTest, EqualityAndHashCompareMembersByValue )
{
	CompoundDataPtr a = makeCompound();
	CompoundDataPtr b = makeCompound();
	EXPECT_TRUE( a->isEqualTo( b.get() ) );
	EXPECT_EQ( a->hash(), b->hash() );

	// Each edit starts from a fresh compound with "a" as 1 and "b" as "b". The type edit keeps the
	// value 1 but stores it as UIntData, and the rename keeps the StringData but moves it to "c",
	// so both the type and the name of a member have to count in equality and in the hash.
	const struct
	{
		const char *name;
		std::function<void ( CompoundDataMap & )> edit;
	} edits[] = {
		{ "member value", [] ( CompoundDataMap &m ) { m["a"] = new IntData( 2 ); } },
		{ "member type", [] ( CompoundDataMap &m ) { m["a"] = new UIntData( 1 ); } },
		{ "extra member", [] ( CompoundDataMap &m ) { m["c"] = new IntData( 1 ); } },
		{ "missing member", [] ( CompoundDataMap &m ) { m.erase( "b" ); } },
		{ "renamed member", [] ( CompoundDataMap &m ) { m["c"] = m["b"]; m.erase( "b" ); } },
		{ "null member", [] ( CompoundDataMap &m ) { m["a"] = nullptr; } },
		{ "empty", [] ( CompoundDataMap &m ) { m.clear(); } },
	};
	std::vector<MurmurHash> hashes = { a->hash() };
	for( const auto &e : edits )
	{
		SCOPED_TRACE( e.name );
		CompoundDataPtr edited = makeCompound();
		e.edit( edited->writable() );
		TestSupport::expectUnequalWithNewHash( edited.get(), a.get(), hashes );

		// This runs for the null member and the empty map as well, so copying, comparing and
		// hashing have to cope with both.
		EXPECT_TRUE( edited->isEqualTo( edited->copy().get() ) );
		EXPECT_EQ( edited->copy()->hash(), edited->hash() );
	}

	// Nested compounds compare by value too.
	CompoundDataPtr outerA = new CompoundData;
	outerA->writable()["inner"] = makeCompound();
	CompoundDataPtr outerB = new CompoundData;
	outerB->writable()["inner"] = makeCompound();
	EXPECT_TRUE( outerA->isEqualTo( outerB.get() ) );
	EXPECT_EQ( outerA->hash(), outerB->hash() );
	// Each non-const member() gives write access one level further down, so the inner "a" goes
	// from 1 to 5 and the outer comparison has to notice it.
	outerB->member<CompoundData>( "inner" )->member<IntData>( "a" )->writable() = 5;
	EXPECT_FALSE( outerA->isEqualTo( outerB.get() ) );
	EXPECT_NE( outerA->hash(), outerB->hash() );
}

TEST( CompoundDataTest, MemberOfTheWrongTypeOrMissingIsNull )
{
	CompoundDataPtr c = makeCompound();
	const CompoundData *constC = c.get();
	EXPECT_TRUE( constC->member<IntData>( "a" ) );
	// Asking for a base type finds the member too; the type need not match exactly.
	EXPECT_TRUE( constC->member<Data>( "a" ) );
	EXPECT_FALSE( constC->member<FloatData>( "a" ) );
	EXPECT_FALSE( constC->member<IntData>( "missing" ) );
	// The non-const overload follows the same rule: a member of another type gives null and does
	// not throw.
	EXPECT_FALSE( c->member<StringData>( "a" ) );
	EXPECT_TRUE( c->member<StringData>( "b" ) );
}

TEST( CompoundDataTest, IsNotEqualToCompoundObjectsOrOtherData )
{
	CompoundDataPtr empty = new CompoundData;
	EXPECT_TRUE( empty->isEqualTo( CompoundDataPtr( new CompoundData ).get() ) );
	// An empty compound has no members to differ by, so its type alone must set it apart from
	// plain Data, from either side and in the hash.
	EXPECT_FALSE( empty->isEqualTo( DataPtr( new Data ).get() ) );
	EXPECT_FALSE( DataPtr( new Data )->isEqualTo( empty.get() ) );
	EXPECT_NE( empty->hash(), DataPtr( new Data )->hash() );
}
