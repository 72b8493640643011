/*
 * Pins the ids, names and base types of the object classes, then exercises what the registry does
 * with them: lookup, creation, casting, copying and replacement. One shared table of expected
 * values drives the first three tests, which compare it with both the classes' own static answers
 * and the registry's. The later tests build their own objects, among them a class without an id of
 * its own. The registry outlives a single test, so the replacement test works on an id that the
 * table does not use.
 */
#include "support/ExpectThrow.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/CompoundObject.h"
#include "Tavrix/DateTimeData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/NullObject.h"
#include "Tavrix/ObjectVector.h"
#include "Tavrix/PathMatcherData.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/TransformationMatrixData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Tavrix;

namespace
{

// One row of the table. The expected values are literals, kept apart from what the class reports,
// so a changed id in the library shows up as a mismatch instead of changing both sides at once.
struct Case
{
	TypeId typeId;
	std::string typeName;
	TypeId baseTypeId;
	// What the class itself says, to check against the fixed ids.
	TypeId staticTypeId;
	std::string staticTypeName;
};

// The arguments give the expected values and T gives the actual ones. The base defaults to Data,
// so only the rows that derive straight from Object have to name theirs.
template<typename T>
Case entry( TypeId typeId, const char *typeName, TypeId baseTypeId = DataTypeId )
{
	return { typeId, typeName, baseTypeId, T::staticTypeId(), T::staticTypeName() };
}

// Built on the first call and then shared by the tests, so the static ids and names are read while
// a test runs and not during start-up. A new data type needs a row here and a higher count in
// TableIsComplete.
const std::vector<Case> &cases()
{
	static const std::vector<Case> g_cases = {
		entry<Data>( 2, "Data", ObjectTypeId ),
		entry<CompoundData>( 31, "CompoundData" ),
		entry<CompoundObject>( 55, "CompoundObject", ObjectTypeId ),
		entry<ObjectVector>( 263, "ObjectVector", ObjectTypeId ),
		entry<NullObject>( 1001, "NullObject", ObjectTypeId ),

		entry<BoolData>( 60, "BoolData" ),
		entry<CharData>( 27, "CharData" ),
		entry<UCharData>( 28, "UCharData" ),
		entry<ShortData>( 202, "ShortData" ),
		entry<UShortData>( 203, "UShortData" ),
		entry<IntData>( 24, "IntData" ),
		entry<UIntData>( 26, "UIntData" ),
		entry<Int64Data>( 216, "Int64Data" ),
		entry<UInt64Data>( 217, "UInt64Data" ),
		entry<HalfData>( 188, "HalfData" ),
		entry<FloatData>( 22, "FloatData" ),
		entry<DoubleData>( 23, "DoubleData" ),
		entry<StringData>( 29, "StringData" ),
		entry<InternedStringData>( 373, "InternedStringData" ),
		entry<DateTimeData>( 269, "DateTimeData" ),
		entry<V2iData>( 66, "V2iData" ),
		entry<V3iData>( 131, "V3iData" ),
		entry<V2fData>( 32, "V2fData" ),
		entry<V3fData>( 33, "V3fData" ),
		entry<V2dData>( 34, "V2dData" ),
		entry<V3dData>( 35, "V3dData" ),
		entry<Color3fData>( 44, "Color3fData" ),
		entry<Color4fData>( 45, "Color4fData" ),
		entry<Box2iData>( 64, "Box2iData" ),
		entry<Box3iData>( 133, "Box3iData" ),
		entry<Box2fData>( 36, "Box2fData" ),
		entry<Box3fData>( 37, "Box3fData" ),
		entry<Box2dData>( 38, "Box2dData" ),
		entry<Box3dData>( 39, "Box3dData" ),
		entry<M33fData>( 56, "M33fData" ),
		entry<M33dData>( 57, "M33dData" ),
		entry<M44fData>( 40, "M44fData" ),
		entry<M44dData>( 41, "M44dData" ),
		entry<QuatfData>( 42, "QuatfData" ),
		entry<QuatdData>( 43, "QuatdData" ),
		entry<TransformationMatrixfData>( 155, "TransformationMatrixfData" ),
		entry<TransformationMatrixdData>( 156, "TransformationMatrixdData" ),

		entry<BoolVectorData>( 160, "BoolVectorData" ),
		entry<CharVectorData>( 7, "CharVectorData" ),
		entry<UCharVectorData>( 8, "UCharVectorData" ),
		entry<ShortVectorData>( 204, "ShortVectorData" ),
		entry<UShortVectorData>( 205, "UShortVectorData" ),
		entry<IntVectorData>( 5, "IntVectorData" ),
		entry<UIntVectorData>( 6, "UIntVectorData" ),
		entry<Int64VectorData>( 218, "Int64VectorData" ),
		entry<UInt64VectorData>( 219, "UInt64VectorData" ),
		entry<HalfVectorData>( 65, "HalfVectorData" ),
		entry<FloatVectorData>( 3, "FloatVectorData" ),
		entry<DoubleVectorData>( 4, "DoubleVectorData" ),
		entry<StringVectorData>( 21, "StringVectorData" ),
		entry<InternedStringVectorData>( 372, "InternedStringVectorData" ),
		entry<V2iVectorData>( 184, "V2iVectorData" ),
		entry<V3iVectorData>( 185, "V3iVectorData" ),
		entry<V2fVectorData>( 9, "V2fVectorData" ),
		entry<V3fVectorData>( 11, "V3fVectorData" ),
		entry<V2dVectorData>( 10, "V2dVectorData" ),
		entry<V3dVectorData>( 12, "V3dVectorData" ),
		entry<Color3fVectorData>( 48, "Color3fVectorData" ),
		entry<Color4fVectorData>( 49, "Color4fVectorData" ),
		entry<Box2iVectorData>( 1004, "Box2iVectorData" ),
		entry<Box3iVectorData>( 1005, "Box3iVectorData" ),
		entry<Box2fVectorData>( 1006, "Box2fVectorData" ),
		entry<Box3fVectorData>( 13, "Box3fVectorData" ),
		entry<Box2dVectorData>( 1007, "Box2dVectorData" ),
		entry<Box3dVectorData>( 14, "Box3dVectorData" ),
		entry<M33fVectorData>( 15, "M33fVectorData" ),
		entry<M33dVectorData>( 16, "M33dVectorData" ),
		entry<M44fVectorData>( 17, "M44fVectorData" ),
		entry<M44dVectorData>( 18, "M44dVectorData" ),
		entry<QuatfVectorData>( 19, "QuatfVectorData" ),
		entry<QuatdVectorData>( 20, "QuatdVectorData" ),

		entry<SplineffData>( 232, "SplineffData" ),
		entry<SplineddData>( 233, "SplineddData" ),
		entry<SplinefColor3fData>( 234, "SplinefColor3fData" ),
		entry<SplinefColor4fData>( 235, "SplinefColor4fData" ),
		entry<PathMatcherData>( 1002, "PathMatcherData" ),
	};
	return g_cases;
}

} // namespace

TEST( TypeRegistrationTest, TableIsComplete )
{
	// The five core objects, the 70 data types of the context dispatch table,
	// and PathMatcherData, Box3iData and the four box vectors that the table
	// leaves out.
	std::set<TypeId> ids;
	// Sets drop duplicates, so an id or name that two rows share makes its set smaller than the
	// table.
	std::set<std::string> names;
	for( const Case &c : cases() )
	{
		ids.insert( c.typeId );
		names.insert( c.typeName );
	}
	// The sum is 81. It fails when a row is added or dropped without this count being changed,
	// which the two set comparisons below could not notice.
	EXPECT_EQ( cases().size(), 5u + 70u + 6u );
	EXPECT_EQ( ids.size(), cases().size() );
	EXPECT_EQ( names.size(), cases().size() );
}

TEST( TypeRegistrationTest, IdsNamesAndBasesAreRegistered )
{
	for( const Case &c : cases() )
	{
		SCOPED_TRACE( c.typeName );
		// The class and the registry are separate sources, so each is checked against the literal:
		// first the statics, then the lookups from id to name and from name to id.
		EXPECT_EQ( c.staticTypeId, c.typeId );
		EXPECT_EQ( c.staticTypeName, c.typeName );
		EXPECT_EQ( RunTimeTyped::typeNameFromTypeId( c.typeId ), c.typeName );
		EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( c.typeName.c_str() ), c.typeId );
		EXPECT_EQ( RunTimeTyped::baseTypeId( c.typeId ), c.baseTypeId );
		// The base check above covers one step. These two follow the chain further up, through
		// Object to RunTimeTyped.
		EXPECT_TRUE( RunTimeTyped::inheritsFrom( c.typeId, ObjectTypeId ) );
		EXPECT_TRUE( RunTimeTyped::inheritsFrom( c.typeId, RunTimeTypedTypeId ) );
		// Holds for types that can be created, which includes plain Data.
		EXPECT_TRUE( Object::isType( c.typeId ) );
	}

	// Object has a name and a base in the registry, yet isType refuses it because it cannot be
	// created. Being known and being creatable are separate things.
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( ObjectTypeId ), "Object" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( ObjectTypeId ), RunTimeTypedTypeId );
	EXPECT_FALSE( Object::isType( ObjectTypeId ) );
}

TEST( TypeRegistrationTest, CreateMakesEachRegisteredType )
{
	for( const Case &c : cases() )
	{
		SCOPED_TRACE( c.typeName );
		// Runs the same checks on an object made by id and one made by name. The braced list keeps
		// both objects alive for the length of the loop.
		for( const ObjectPtr &o : { Object::create( c.typeId ), Object::create( c.typeName ) } )
		{
			// Stops the test on null, since the lines below dereference the pointer.
			ASSERT_TRUE( o );
			EXPECT_EQ( o->typeId(), c.typeId );
			EXPECT_EQ( o->typeName(), c.typeName );
			EXPECT_TRUE( o->isInstanceOf( c.typeId ) );
			EXPECT_TRUE( o->isInstanceOf( c.typeName.c_str() ) );
			EXPECT_TRUE( o->isInstanceOf( ObjectTypeId ) );
			EXPECT_TRUE( o->isInstanceOf( "Object" ) );
			EXPECT_TRUE( o->isInstanceOf( RunTimeTypedTypeId ) );
			// Looking at the direct base is enough, because each row's base is either Data or
			// Object. For V3fData both sides are true, for CompoundObject both are false.
			EXPECT_EQ( o->isInstanceOf( DataTypeId ), c.baseTypeId == DataTypeId || c.typeId == DataTypeId );
			// The cast must give null exactly when the id check says the object is not data.
			EXPECT_EQ( runTimeCast<Data>( o.get() ) != nullptr, o->isInstanceOf( DataTypeId ) );
			// A new object equals another new one of its type.
			EXPECT_TRUE( o->isEqualTo( Object::create( c.typeId ).get() ) );
		}
	}
}

TEST( TypeRegistrationTest, CreateRefusesUnknownAndAbstractTypes )
{
	const struct
	{
		// Held as a function so that the throw happens inside the checking macro below and not
		// while the table is being built.
		std::function<ObjectPtr ()> create;
		// The text tells two failures apart: an id or name with no entry is "not registered",
		// while an entry that has no way to make an object is "not creatable". An unknown type is
		// quoted by whatever key the caller gave, a number or a name.
		std::string message;
	} failures[] = {
		{ [] { return Object::create( 99999 ); }, "Type 99999 is not a registered Object type." },
		{ [] { return Object::create( std::string( "NoSuchType" ) ); }, "Type \"NoSuchType\" is not a registered Object type." },
		{ [] { return Object::create( ObjectTypeId ); }, "Type \"Object\" (1) is not a creatable Object type." },
		{ [] { return Object::create( RunTimeTypedTypeId ); }, "Type \"RunTimeTyped\" (1000) is not a creatable Object type." },
	};
	for( const auto &f : failures )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { f.create(); }, f.message );
	}
}

/// Data that keeps the id of plain data, and so can only be copied through
/// an object of its own class.
class Unregistered : public Data
{
	public :

		explicit Unregistered( int value = 0 ) : value( value ) {}
		int value;

	protected :

		// Supplies the blank object that copyFrom then fills. Creating one from the type id would
		// give a plain Data, which has no room for value.
		ObjectPtr copyTarget() const override
		{
			return new Unregistered;
		}

		// The base part is copied first, then the member added here. The static cast relies on
		// other being an Unregistered, so this must only run between objects of this class.
		void copyFrom( const Object *other, CopyContext *context ) override
		{
			Data::copyFrom( other, context );
			value = static_cast<const Unregistered *>( other )->value;
		}
};

TEST( TypeRegistrationTest, AClassWithoutAnIdOfItsOwnCopiesAsItself )
{
	ObjectPtr original = new Unregistered( 3 );
	ObjectPtr copy = original->copy();
	// The type id is that of Data, as checked below, so C++'s own dynamic_cast is what proves the
	// class here.
	ASSERT_TRUE( dynamic_cast<Unregistered *>( copy.get() ) );
	EXPECT_EQ( static_cast<Unregistered *>( copy.get() )->value, 3 );
	EXPECT_EQ( copy->typeId(), DataTypeId );

	// Also as a member, shared members staying shared.
	CompoundObjectPtr compound = new CompoundObject;
	// The same object goes in under two names. After the copy both names must lead to one new
	// object: a shallow copy would fail the inequality below, and copying each member separately
	// would fail the last check.
	compound->members()["a"] = original;
	compound->members()["b"] = original;
	CompoundObjectPtr compoundCopy = compound->copy();
	const Unregistered *member = dynamic_cast<const Unregistered *>( compoundCopy->members()["a"].get() );
	ASSERT_TRUE( member );
	EXPECT_NE( member, original.get() );
	EXPECT_EQ( member->value, 3 );
	EXPECT_EQ( compoundCopy->members()["b"].get(), member );
}

// A cast succeeds for the object's own class and its bases and gives null otherwise, without
// throwing. It takes both smart and raw pointers.
TEST( TypeRegistrationTest, RunTimeCast )
{
	ObjectPtr object = new V3fData( Imath::V3f( 1, 2, 3 ) );

	EXPECT_EQ( runTimeCast<V3fData>( object ).get(), object.get() );
	// V3fData is another name for this template instance, so this is the same cast spelled
	// differently.
	EXPECT_EQ( runTimeCast<TypedData<Imath::V3f>>( object ).get(), object.get() );
	EXPECT_EQ( runTimeCast<Data>( object ).get(), object.get() );
	EXPECT_EQ( runTimeCast<const Object>( object.get() ), object.get() );
	// Both types hold three floats, but the cast goes by type and not by layout.
	EXPECT_EQ( runTimeCast<Color3fData>( object ), nullptr );
	EXPECT_EQ( runTimeCast<V3fVectorData>( object ), nullptr );
	EXPECT_EQ( runTimeCast<CompoundData>( object ), nullptr );

	ObjectPtr compoundObject = new CompoundObject;
	// CompoundObject derives straight from Object, so unlike CompoundData it is not data.
	EXPECT_EQ( runTimeCast<Data>( compoundObject ), nullptr );
	EXPECT_EQ( runTimeCast<CompoundObject>( compoundObject ).get(), compoundObject.get() );
	// A null pointer casts to null, so callers may pass one on without testing it first.
	EXPECT_EQ( runTimeCast<FloatData>( ObjectPtr() ), nullptr );
}

// The entry made here stays registered when the test ends, so the id must not be one that another
// test relies on.
TEST( TypeRegistrationTest, RegisteringAgainReplacesTheEntry )
{
	const TypeId typeId = 199002;
	// Both creators return IntData with different values, so the value of the created object shows
	// which creator ran.
	Object::registerType( typeId, "TypeRegistrationTest::First", DataTypeId, [] () -> ObjectPtr { return new IntData( 1 ); } );
	EXPECT_TRUE( Object::create( typeId )->isEqualTo( IntDataPtr( new IntData( 1 ) ).get() ) );

	Object::registerType( typeId, "TypeRegistrationTest::Second", DataTypeId, [] () -> ObjectPtr { return new IntData( 2 ); } );
	EXPECT_TRUE( Object::create( typeId )->isEqualTo( IntDataPtr( new IntData( 2 ) ).get() ) );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( typeId ), "TypeRegistrationTest::Second" );
	// Replacing an entry under a new name must also drop the old name. Otherwise a lookup of
	// "First" would still find an id that now calls itself "Second".
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "TypeRegistrationTest::First" ), InvalidTypeId );

	// Without a creator the type is abstract.
	Object::registerType( typeId, "TypeRegistrationTest::Second", DataTypeId, nullptr );
	EXPECT_FALSE( Object::isType( typeId ) );
	EXPECT_THROW( Object::create( typeId ), Exception );
	// The creators above returned IntData, yet taking one away leaves IntData's own entry as it
	// was.
	EXPECT_TRUE( Object::isType( IntDataTypeId ) );
}
