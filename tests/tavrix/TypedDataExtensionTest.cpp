// A value type of a client library, made into typed data from outside
// namespace Tavrix through the customization points.

#include "Tavrix/TypedData.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

namespace ExtensionTest
{

/// A value whose label is a comment: it takes no part in equality or
/// hashing, but its heap storage counts as memory.
struct Widget
{
	std::vector<int> parts;
	std::string label;
};

// Leaves the label out, so widgets that differ only there are equal.
bool operator == ( const Widget &a, const Widget &b )
{
	return a.parts == b.parts;
}

// Must use the same fields as the comparison above. Adding the label here would make equal widgets
// hash apart. It sits in Widget's own namespace, where argument-dependent lookup finds it.
void murmurHashAppend( Tavrix::MurmurHash &h, const Widget &widget )
{
	h.append( widget.parts );
}

// Adds the heap storage to the object itself. It takes the capacity and not the size, because
// reserved room is allocated as well.
size_t memoryUsage( const Widget &widget )
{
	return sizeof( widget ) + widget.parts.capacity() * sizeof( int ) + widget.label.capacity();
}

// Must differ from the ids of other registered types, since registering an id again replaces its
// entry.
constexpr Tavrix::TypeId g_widgetDataTypeId = 199001;

} // namespace ExtensionTest

TAVRIX_TYPEDDATA_TYPE( ExtensionTest::g_widgetDataTypeId, "ExtensionTest::WidgetData", ExtensionTest::Widget )

namespace ExtensionTest
{

using WidgetData = Tavrix::TypedData<Widget>;
TAVRIX_DECLARE_PTR( WidgetData )

} // namespace ExtensionTest

TAVRIX_DEFINE_TYPEDDATA( ExtensionTest::WidgetData )

using namespace Tavrix;
using namespace ExtensionTest;

// No test calls a registration function. The macros above do that work, so lookup by id and
// creation by name must succeed straight away.
TEST( TypedDataExtensionTest, RegisteredWithItsIdNameAndCreator )
{
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( g_widgetDataTypeId ), "ExtensionTest::WidgetData" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( g_widgetDataTypeId ), DataTypeId );

	ObjectPtr created = Object::create( "ExtensionTest::WidgetData" );
	ASSERT_TRUE( runTimeCast<WidgetData>( created ) );
	EXPECT_EQ( created->typeId(), g_widgetDataTypeId );
	EXPECT_TRUE( created->isInstanceOf( DataTypeId ) );
	EXPECT_TRUE( created->isInstanceOf( "ExtensionTest::WidgetData" ) );
}

TEST( TypedDataExtensionTest, EqualityHashAndMemoryUseTheValueTypesFunctions )
{
	WidgetDataPtr a = new WidgetData( { { 1, 2 }, "a" } );
	WidgetDataPtr relabelled = new WidgetData( { { 1, 2 }, "b" } );
	WidgetDataPtr different = new WidgetData( { { 1, 3 }, "a" } );

	EXPECT_TRUE( a->isEqualTo( relabelled.get() ) );
	EXPECT_EQ( a->hash(), relabelled->hash() );
	EXPECT_FALSE( a->isEqualTo( different.get() ) );
	EXPECT_NE( a->hash(), different->hash() );

	// Rebuilds the hash by hand: the parts go into a hash of their own, which is then appended
	// after the type id. Appending the parts directly would give another result.
	MurmurHash valueHash;
	valueHash.append( std::vector<int>( { 1, 2 } ) );
	MurmurHash expected;
	expected.append( g_widgetDataTypeId );
	expected.append( valueHash );
	EXPECT_EQ( a->hash(), expected );

	// The contents alone need 10000 ints and 5000 characters. The check is a lower bound, as the
	// objects' own size and any spare capacity come on top.
	WidgetDataPtr big = new WidgetData( { std::vector<int>( 10000 ), std::string( 5000, 'x' ) } );
	EXPECT_GE( big->memoryUsage(), 10000 * sizeof( int ) + 5000 );
}

TEST( TypedDataExtensionTest, CopyOnWrite )
{
	WidgetDataPtr a = new WidgetData( { { 1 }, "a" } );
	WidgetDataPtr copy = a->copy();
	// Equal addresses prove that the copy shares the value and has not duplicated it. The write
	// below then has to separate the two.
	EXPECT_EQ( &copy->readable(), &a->readable() );
	copy->writable().parts.push_back( 2 );
	EXPECT_EQ( a->readable().parts, std::vector<int>( { 1 } ) );
	EXPECT_FALSE( copy->isEqualTo( a.get() ) );
}
