/*
 * Checks records that pair a typed pointer with a hash: how the hash is built, and how records are
 * compared, copied and validated. Building a record from a name and a pointer hashes the value,
 * type id and name at that moment, unless the name starts with "ui:", and keeps the pointer rather
 * than a copy. Comparing values at different addresses, making data, copying and validating then
 * go through a registry keyed by type id, and throw for a type that is not in it. The client type
 * declared first joins that registry in the last test and goes through the same steps.
 */
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/PathMatcherData.h"
#include "Tavrix/SplineData.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>

namespace ContextValueTest
{

/// A value type of a client library.
struct Tally
{
	int count;
};

// Lives in the namespace of Tally so that argument-dependent lookup finds it from library
// templates. Registered comparison needs it when two records point at different objects.
bool operator == ( const Tally &a, const Tally &b )
{
	return a.count == b.count;
}

// Found by argument-dependent lookup through Tally, both by expectedHash() below and by code in
// the library's namespaces. Both must reach this one overload, or the hashes compared in the last
// test would differ.
void murmurHashAppend( Tavrix::MurmurHash &h, const Tally &tally )
{
	h.append( tally.count );
	h.append( "tally" );
}

constexpr Tavrix::TypeId g_tallyDataTypeId = 199101;

} // namespace ContextValueTest

// Both macros are used at global scope with qualified names, which is why the namespace closes and
// reopens around them. This one ties the type id and name to Tally before TallyData is first
// named.
TAVRIX_TYPEDDATA_TYPE( ContextValueTest::g_tallyDataTypeId, "ContextValueTest::TallyData", ContextValueTest::Tally )

namespace ContextValueTest
{

using TallyData = Tavrix::TypedData<Tally>;

} // namespace ContextValueTest

TAVRIX_DEFINE_TYPEDDATA( ContextValueTest::TallyData )

using namespace Tavrix;
using namespace Korvel;

namespace
{

// The value hash as documented: the value's own append, the type id as 4
// bytes, then the name's handle as 8 raw bytes.
template<typename T>
MurmurHash expectedHash( const InternedString &name, const T &value )
{
	// The order of the three appends is part of the result: changing it here alone would make
	// every comparison with a real record fail.
	MurmurHash h;
	murmurHashAppend( h, value );
	h.append( TypedData<T>::staticTypeId() );
	// The bytes appended are those of the pointer itself, not of the characters it points to. The
	// expected hash therefore holds only within one run of the program and has to be computed, not
	// written down as a constant.
	const std::string *handle = name.handle();
	h.appendBytes( &handle, sizeof( handle ) );
	return h;
}

} // namespace

TEST( ContextValueTest, HashMixesValueTypeAndName )
{
	const InternedString a( "a" );
	const InternedString b( "b" );
	const float f = 1.5f;
	const int i = 3;
	const std::string s = "text";
	const Imath::V3f v( 1, 2, 3 );
	const Imath::Color3f c( 1, 2, 3 );
	const double d = 0.25;
	const std::vector<std::string> strings = { "x", "y" };
	const Splineff spline;

	EXPECT_EQ( Context::Value( a, &f ).hash(), expectedHash( a, f ) );
	EXPECT_EQ( Context::Value( a, &i ).hash(), expectedHash( a, i ) );
	EXPECT_EQ( Context::Value( a, &s ).hash(), expectedHash( a, s ) );
	EXPECT_EQ( Context::Value( a, &d ).hash(), expectedHash( a, d ) );
	EXPECT_EQ( Context::Value( a, &strings ).hash(), expectedHash( a, strings ) );
	EXPECT_EQ( Context::Value( a, &spline ).hash(), expectedHash( a, spline ) );

	// The same value under two names, and the same components under two types.
	EXPECT_NE( Context::Value( a, &f ).hash(), Context::Value( b, &f ).hash() );
	EXPECT_NE( Context::Value( a, &v ).hash(), Context::Value( a, &c ).hash() );

	EXPECT_EQ( Context::Value( a, &f ).typeId(), FloatData::staticTypeId() );
	EXPECT_EQ( Context::Value( a, &v ).typeId(), V3fData::staticTypeId() );
	EXPECT_EQ( Context::Value( a, &spline ).typeId(), SplineffData::staticTypeId() );
	// The record hands back the very address it was given, so the variable has to outlive the
	// record.
	EXPECT_EQ( Context::Value( a, &f ).rawValue(), &f );
}

TEST( ContextValueTest, OnlyUIPrefixedNamesAreUnhashed )
{
	const int value = 10;
	struct Case { const char *name; bool hashed; };
	const Case cases[] = {
		{ "ui:x", false },
		{ "ui:", false },
		{ "ui", true },
		{ "u:x", true },
		{ "uix", true },
		{ "Ui:x", true },
		{ "", true },
	};
	for( const Case &c : cases )
	{
		// An unhashed record keeps the default hash, so the comparison yields false for "ui:x" and
		// must match hashed = false. For "ui", which lacks the colon, it yields true.
		EXPECT_EQ( Context::Value( c.name, &value ).hash() != MurmurHash(), c.hashed ) << c.name;
	}
}

TEST( ContextValueTest, EmptyVectors )
{
	const InternedString name( "empty" );
	const std::vector<float> floats;
	const std::vector<std::string> strings;

	const MurmurHash floatsHash = Context::Value( name, &floats ).hash();
	const MurmurHash stringsHash = Context::Value( name, &strings ).hash();
	// Even with no elements, the type id and the name are still mixed in. That keeps both hashes
	// away from the default, and the type id keeps them apart from each other.
	EXPECT_NE( floatsHash, MurmurHash() );
	EXPECT_NE( stringsHash, MurmurHash() );
	EXPECT_NE( floatsHash, stringsHash );

	// The float vector's zero-length append already changes the hash; the
	// string vector appends nothing of its own.
	MurmurHash h;
	// On a default hash the zero-length append leaves no trace, so this case alone could not tell
	// the two vector types apart. The later cases start from ( 1, 2 ) to make the difference
	// visible.
	h.append( floats );
	EXPECT_EQ( h, MurmurHash() );
	h = MurmurHash( 1, 2 );
	h.append( floats );
	EXPECT_NE( h, MurmurHash( 1, 2 ) );
	h = MurmurHash( 1, 2 );
	h.append( strings );
	EXPECT_EQ( h, MurmurHash( 1, 2 ) );
}

TEST( ContextValueTest, Equality )
{
	const InternedString name( "x" );
	const float one = 1.0f;
	// A separate variable with the same value gives a second address, so equality has to come from
	// comparing values and not pointers.
	const float otherOne = 1.0f;
	const float two = 2.0f;
	const int intOne = 1;
	// Two NaN variables separate the two ways to be equal. The same address compares equal without
	// looking at the value, while different addresses compare the floats, and NaN never equals
	// NaN.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float otherNan = std::numeric_limits<float>::quiet_NaN();

	EXPECT_EQ( Context::Value( name, &one ), Context::Value( name, &otherOne ) );
	EXPECT_NE( Context::Value( name, &one ), Context::Value( name, &two ) );
	EXPECT_NE( Context::Value( name, &one ), Context::Value( name, &intOne ) );
	EXPECT_EQ( Context::Value( name, &nan ), Context::Value( name, &nan ) );
	EXPECT_NE( Context::Value( name, &nan ), Context::Value( name, &otherNan ) );

	// Hashes play no part: a record given a wrong hash still equals.
	EXPECT_EQ( Context::Value( FloatDataTypeId, &one, MurmurHash( 1, 1 ) ), Context::Value( name, &otherOne ) );

	const std::vector<InternedString> path = { "a", "b" };
	const std::vector<InternedString> samePath = { "a", "b" };
	const std::vector<InternedString> otherPath = { "a" };
	EXPECT_EQ( Context::Value( name, &path ), Context::Value( name, &samePath ) );
	EXPECT_NE( Context::Value( name, &path ), Context::Value( name, &otherPath ) );

	PathMatcher matcher;
	matcher.addPath( "/a/b" );
	PathMatcher sameMatcher;
	sameMatcher.addPath( "/a/b" );
	EXPECT_EQ( Context::Value( name, &matcher ), Context::Value( name, &sameMatcher ) );
	const PathMatcher emptyMatcher;
	EXPECT_NE( Context::Value( name, &matcher ), Context::Value( name, &emptyMatcher ) );

	// Types outside the registry compare by pointer only.
	const std::vector<Imath::Box2d> d( 1 );
	const std::vector<Imath::Box2d> otherD( 1 );
	// Equal pointers settle the comparison before the registry is needed. With different pointers
	// a registered comparison is required, so the next check throws instead of answering false,
	// even though both vectors hold one default box.
	EXPECT_EQ( Context::Value( name, &d ), Context::Value( name, &d ) );
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { (void)( Context::Value( name, &d ) == Context::Value( name, &otherD ) ); },
		"Context does not support type Box2dVectorData"
	);
}

TEST( ContextValueTest, DataConversions )
{
	const InternedString name( "v" );
	V3fDataPtr data = new V3fData( Imath::V3f( 1, 2, 3 ), GeometricData::Point );

	const Context::Value fromData( name, data.get() );
	// The record points into the data's own storage, so the data must stay alive while the record
	// is used.
	EXPECT_EQ( fromData.rawValue(), &data->readable() );
	EXPECT_EQ( fromData.hash(), Context::Value( name, &data->readable() ).hash() );
	EXPECT_TRUE( fromData.references( data.get() ) );
	// The temporary holds the same 1, 2, 3 at another address, which shows that references() tests
	// identity, not equal values.
	EXPECT_FALSE( fromData.references( V3fDataPtr( new V3fData( Imath::V3f( 1, 2, 3 ) ) ).get() ) );

	// A made copy holds the value with the default interpretation.
	DataPtr made = fromData.makeData();
	// The type has to be confirmed before the static casts below, which do no check of their own.
	ASSERT_EQ( made->typeId(), V3fData::staticTypeId() );
	EXPECT_EQ( static_cast<V3fData *>( made.get() )->readable(), Imath::V3f( 1, 2, 3 ) );
	EXPECT_EQ( static_cast<V3fData *>( made.get() )->getInterpretation(), GeometricData::None );

	// Starts out holding unrelated data, so the checks below also show that copy() replaces what
	// the owner held.
	ConstDataPtr owner = new IntData( 1 );
	const Context::Value copied = fromData.copy( owner );
	EXPECT_EQ( copied.hash(), fromData.hash() );
	EXPECT_EQ( copied.typeId(), fromData.typeId() );
	// A count of one means that the copied record holds no reference itself: the owner alone keeps
	// the new storage alive and must outlive the record.
	EXPECT_EQ( owner->refCount(), 1 );
	EXPECT_TRUE( copied.references( owner.get() ) );
	EXPECT_EQ( copied, fromData );
	EXPECT_NE( copied.rawValue(), fromData.rawValue() );
}

TEST( ContextValueTest, ReferencesComparesTypesFirst )
{
	// A V3f and a Color3f data can hold their values at the same offset: the
	// record of one never references the other.
	V3fDataPtr v = new V3fData( Imath::V3f( 0 ) );
	// This constructor takes the type id as given, so the record can claim to be a float at the
	// exact address of the V3f. The addresses agree and only the type check can make references()
	// answer false.
	const Context::Value record( FloatDataTypeId, &v->readable(), MurmurHash() );
	EXPECT_FALSE( record.references( v.get() ) );

	// Data of an unregistered type is rejected without asking the registry.
	Box2dVectorDataPtr d = new Box2dVectorData;
	EXPECT_FALSE( Context::Value( "x", &v->readable() ).references( d.get() ) );
}

TEST( ContextValueTest, Validate )
{
	const InternedString name( "x" );
	// Not const, so that the value can change underneath the record further down.
	int value = 1;
	const Context::Value record( name, &value );
	EXPECT_NO_THROW( record.validate( name ) );
	// The name is part of the hash, so hashing the value again under "y" cannot reproduce the hash
	// stored for "x".
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { record.validate( "y" ); }, "Context variable \"y\" has an invalid hash" );

	// The record still holds the hash made from 1, while its pointer now leads to 2, so validation
	// under the right name fails as well.
	value = 2;
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { record.validate( name ); }, "Context variable \"x\" has an invalid hash" );
}

TEST( ContextValueTest, Registry )
{
	const TypeId registered[] = {
		FloatDataTypeId, IntDataTypeId, BoolDataTypeId, StringDataTypeId, InternedStringDataTypeId,
		V2iDataTypeId, V3iDataTypeId, V2fDataTypeId, V3fDataTypeId, Color3fDataTypeId, Color4fDataTypeId,
		Box2iDataTypeId, UInt64DataTypeId, InternedStringVectorDataTypeId, PathMatcherDataTypeId,
		Box2fDataTypeId, Box3iDataTypeId, Box3fDataTypeId, FloatVectorDataTypeId, IntVectorDataTypeId,
		StringVectorDataTypeId, V2iVectorDataTypeId, V3iVectorDataTypeId, V2fVectorDataTypeId,
		V3fVectorDataTypeId, Color3fVectorDataTypeId, Color4fVectorDataTypeId
	};
	for( TypeId typeId : registered )
	{
		EXPECT_EQ( Context::Value::typeMap().count( typeId ), 1u ) << RunTimeTyped::typeNameFromTypeId( typeId );
	}
	// A lower bound, because the registry is shared by the whole process and other code, such as
	// the last test here, may add types to it.
	EXPECT_GE( Context::Value::typeMap().size(), 27u );

	struct Case { TypeId typeId; const char *message; };
	const Case unsupported[] = {
		{ Box2dVectorDataTypeId, "Context does not support type Box2dVectorData" },
		{ Box2iVectorDataTypeId, "Context does not support type Box2iVectorData" },
		{ Box3iVectorDataTypeId, "Context does not support type Box3iVectorData" },
		{ CompoundDataTypeId, "Context does not support type CompoundData" },
		{ 987654, "Context does not support type " },
	};
	for( const Case &c : unsupported )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { Context::Value::typeFunctions( c.typeId ); }, c.message );
	}

	// A record can be built from a plain pointer to an unregistered type, since the compiler knows
	// the type there. The registry is missed only later, when just the type id is left to go by.
	const std::vector<Imath::Box2f> boxes( 1 );
	const Context::Value record( "m", &boxes );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { record.makeData(); }, "Context does not support type Box2fVectorData" );
	ConstDataPtr owner;
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { record.copy( owner ); }, "Context does not support type Box2fVectorData" );
	// The failed copy() must leave the owner as it was, here null.
	EXPECT_FALSE( owner );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { record.validate( "m" ); }, "Context does not support type Box2fVectorData" );
	// Starting from data of a type known only at run time, the constructor itself needs the
	// registry, so it throws before there is any record.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { Context::Value( "c", CompoundDataPtr( new CompoundData ).get() ); }, "Context does not support type CompoundData" );
}

TEST( ContextValueTest, RegisterType )
{
	// A client's type becomes fully supported once registered: hashed through
	// its own append, compared, converted and validated.
	Context::Value::registerType<ContextValueTest::TallyData>();
	const ContextValueTest::Tally tally{ 3 };
	const ContextValueTest::Tally sameTally{ 3 };
	const Context::Value record( "tally", &tally );
	EXPECT_EQ( record.typeId(), ContextValueTest::g_tallyDataTypeId );
	EXPECT_EQ( record.hash(), expectedHash( InternedString( "tally" ), tally ) );
	// The two objects have different addresses, so this goes through the registered comparison and
	// the operator defined at the top.
	EXPECT_EQ( record, Context::Value( "tally", &sameTally ) );
	EXPECT_NO_THROW( record.validate( "tally" ) );
	DataPtr data = record.makeData();
	ASSERT_EQ( data->typeId(), ContextValueTest::g_tallyDataTypeId );
	EXPECT_EQ( static_cast<ContextValueTest::TallyData *>( data.get() )->readable().count, 3 );
}
