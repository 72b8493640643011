/*
 * Tests CompoundObject, a map of named objects that may nest and may hold null. Its copies are
 * deep: the members are new objects straight after copy(), which the tests show by comparing
 * pointers and then by writing into the copy. Equality and hash go by member names and values, at
 * each level. The tests edit the map in place through members().
 */
#include "support/ObjectEquality.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/CompoundObject.h"
#include "Tavrix/NullObject.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Tavrix;

namespace
{

// The members are a simple value, a vector and a nested compound, so that copying and comparing
// have to recurse as well as handle plain data.
CompoundObjectPtr makeCompound()
{
	CompoundObjectPtr result = new CompoundObject;
	result->members()["i"] = new IntData( 1 );
	result->members()["v"] = new FloatVectorData( { 1.0f, 2.0f } );
	CompoundObjectPtr inner = new CompoundObject;
	inner->members()["s"] = new StringData( "s" );
	result->members()["inner"] = inner;
	return result;
}

} // namespace

TEST( CompoundObjectTest, CopyIsDeep )
{
	CompoundObjectPtr original = makeCompound();
	CompoundObjectPtr copy = original->copy();
	ASSERT_TRUE( copy );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );
	EXPECT_EQ( copy->hash(), original->hash() );

	// Equal values are not enough here: a pointer found in both maps would mean that a write to
	// one object reached the other.
	for( const auto &[name, member] : original->members() )
	{
		EXPECT_NE( copy->members().at( name ), member ) << name.string();
	}

	copy->member<CompoundObject>( "inner" )->member<StringData>( "s" )->writable() = "changed";
	copy->member<FloatVectorData>( "v" )->writable().push_back( 3.0f );
	// A newly built compound stands for the original's first state, so a write that leaked through
	// "inner" or "v" would show here.
	EXPECT_TRUE( original->isEqualTo( makeCompound().get() ) );
	EXPECT_FALSE( copy->isEqualTo( original.get() ) );
}

TEST( CompoundObjectTest, CopyKeepsSharedMembersShared )
{
	CompoundObjectPtr original = new CompoundObject;
	ObjectPtr shared = new IntVectorData( { 1 } );
	original->members()["a"] = shared;
	original->members()["b"] = shared;
	// The null has to survive the copy as an entry of its own: at() below would throw if the name
	// were dropped.
	original->members()["null"] = nullptr;

	CompoundObjectPtr copy = original->copy();
	// One object under two names becomes one new object under two names, not two equal ones.
	EXPECT_EQ( copy->members().at( "a" ), copy->members().at( "b" ) );
	EXPECT_NE( copy->members().at( "a" ), shared );
	EXPECT_EQ( copy->members().at( "null" ), nullptr );
	EXPECT_TRUE( copy->isEqualTo( original.get() ) );
}

TEST( CompoundObjectTest, EqualityAndHashCompareMembersByValue )
{
	// The hashes must also differ from one another. With "i" set to null the map keeps three
	// entries, and with "i" erased it has two, so a null member may not hash as if it were
	// missing. The nested edit leaves the outer names alone and changes only "s" inside "inner".
	const struct
	{
		const char *name;
		std::function<void ( CompoundObject::ObjectMap & )> edit;
	} edits[] = {
		{ "member value", [] ( CompoundObject::ObjectMap &m ) { m["i"] = new IntData( 2 ); } },
		{ "nested value", [] ( CompoundObject::ObjectMap &m ) {
			CompoundObjectPtr inner = new CompoundObject;
			inner->members()["s"] = new StringData( "t" );
			m["inner"] = inner;
		} },
		{ "extra member", [] ( CompoundObject::ObjectMap &m ) { m["n"] = NullObject::defaultNullObject(); } },
		{ "missing member", [] ( CompoundObject::ObjectMap &m ) { m.erase( "i" ); } },
		{ "renamed member", [] ( CompoundObject::ObjectMap &m ) { m["j"] = m["i"]; m.erase( "i" ); } },
		{ "null member", [] ( CompoundObject::ObjectMap &m ) { m["i"] = nullptr; } },
		{ "empty", [] ( CompoundObject::ObjectMap &m ) { m.clear(); } },
	};
	CompoundObjectPtr reference = makeCompound();
	EXPECT_TRUE( reference->isEqualTo( makeCompound().get() ) );
	EXPECT_EQ( reference->hash(), makeCompound()->hash() );
	std::vector<MurmurHash> hashes = { reference->hash() };
	for( const auto &e : edits )
	{
		SCOPED_TRACE( e.name );
		CompoundObjectPtr edited = makeCompound();
		e.edit( edited->members() );
		TestSupport::expectUnequalWithNewHash( edited.get(), reference.get(), hashes );
	}
}

TEST( CompoundObjectTest, DiffersFromCompoundDataWithTheSameMembers )
{
	CompoundObjectPtr object = new CompoundObject;
	object->members()["a"] = new IntData( 1 );
	CompoundDataPtr data = new CompoundData;
	data->writable()["a"] = new IntData( 1 );
	// Both hold an equal "a", so only the type of the container can tell them apart.
	EXPECT_FALSE( object->isEqualTo( data.get() ) );
	EXPECT_FALSE( data->isEqualTo( object.get() ) );
	EXPECT_NE( object->hash(), data->hash() );
}
