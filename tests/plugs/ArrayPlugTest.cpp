/*
 * Checks an array plug that keeps a free element at its end: connecting the last element adds one
 * and disconnecting trims the surplus, within a minimum and a maximum size. The fixture builds a
 * script with a node of outputs and a node to hold the array, because outside a node nothing
 * reacts to the array's connections. States are written as patterns such as "cf", so that a table
 * row can show an array before and after one step. The undo tests work through an `UndoScope` on
 * the script and expect growth and trimming to be undone together with the connection that caused
 * them.
 */
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace GraphTest;

namespace
{

// Passed as the maximum when an array may grow without limit.
const size_t g_unlimited = std::numeric_limits<size_t>::max();

/// One letter per element of an array of leaf plugs: "c" for an element
/// with an input, "f" for one without. It only reads what is there: which
/// elements the array should have is for each test to spell out.
std::string pattern( const ArrayPlug *array )
{
	std::string result;
	// Goes over the direct children only and asks each for its own input; connections of
	// components further down are for `connectedPlugs` to find.
	for( PlugIterator it( array ); !it.done(); ++it )
	{
		result += it->getInput() ? 'c' : 'f';
	}
	return result;
}

/// The names, relative to `array`, of the plugs below it that have an
/// input, in order.
std::vector<std::string> connectedPlugs( const ArrayPlug *array )
{
	std::vector<std::string> result;
	// Visits the levels below the elements too, so a connected component shows up under a dotted
	// name such as "in.x".
	for( RecursivePlugIterator it( array ); !it.done(); ++it )
	{
		if( it->getInput() )
		{
			result.push_back( it->relativeName( array ) );
		}
	}
	return result;
}

/// A script holding a node "source" with Out plugs "out0" to "out7", and an
/// empty node "node" for the arrays under test.
class ArrayPlugTest : public ::testing::Test
{

	protected :

		ArrayPlugTest()
			:	script( new ScriptNode ), source( new Node( "source" ) ), node( new Node( "node" ) )
		{
			for( int i = 0; i < 8; ++i )
			{
				// Eight outputs, so `connect` works for elements 0 to 7.
				source->addChild( new Plug( "out" + std::to_string( i ), Plug::Out ) );
			}
			// Both nodes belong to the script, since the undo tests record and replay through it.
			script->addChild( source );
			script->addChild( node );
		}

		/// An array of plain plugs named "in", added to "node".
		ArrayPlug *addArray( size_t minSize = 1, size_t maxSize = g_unlimited, bool resizeWhenInputsChange = true )
		{
			// The plug "in" becomes the first element and the model for the others, which are
			// named "in1", "in2" and so on.
			ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, new Plug( "in" ), minSize, maxSize, Plug::Default, resizeWhenInputsChange );
			node->addChild( array );
			// The node keeps the array alive once the local pointer is gone, so the result must
			// not be used after the array is removed from the node.
			return array.get();
		}

		Plug *sourcePlug( size_t i )
		{
			return source->getChild<Plug>( "out" + std::to_string( i ) );
		}

		static Plug *element( ArrayPlug *array, size_t i )
		{
			return array->getChild<Plug>( i );
		}

		void connect( ArrayPlug *array, size_t i )
		{
			// Element `i` takes output `i`, so a test can tell from an input which connection it
			// is looking at.
			element( array, i )->setInput( sourcePlug( i ) );
		}

		/// Sizes the array to `initial` and connects its "c" elements, first
		/// to last. Patterns end in "f", so no connection grows the array.
		void setUp( ArrayPlug *array, const std::string &initial )
		{
			// Called by the tests themselves, unlike the `SetUp` hook of gtest. The full size
			// comes first, because connecting an element while it is the last would add another in
			// the middle of laying out the pattern.
			array->resize( initial.size() );
			for( size_t i = 0; i < initial.size(); ++i )
			{
				if( initial[i] == 'c' )
				{
					connect( array, i );
				}
			}
			// A failure here leaves only this function; the calling test goes on.
			ASSERT_EQ( pattern( array ), initial );
		}

		ScriptNodePtr script;
		NodePtr source;
		NodePtr node;

};

TEST_F( ArrayPlugTest, RunTimeType )
{
	ArrayPlugPtr array = new ArrayPlug;
	EXPECT_EQ( array->typeId(), ArrayPlugTypeId );
	EXPECT_STREQ( array->typeName(), "Korvel::ArrayPlug" );
	// Without a name given, the type name without its namespace is used.
	EXPECT_EQ( array->getName(), "ArrayPlug" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( ArrayPlugTypeId ), PlugTypeId );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( ArrayPlugTypeId ), "Korvel::ArrayPlug" );
	for( TypeId id : { ArrayPlugTypeId, PlugTypeId, GraphComponentTypeId } )
	{
		EXPECT_TRUE( array->isInstanceOf( id ) ) << id;
	}
	EXPECT_FALSE( array->isInstanceOf( ValuePlugTypeId ) );
	for( const char *name : { "Korvel::ArrayPlug", "Korvel::Plug", "Korvel::GraphComponent" } )
	{
		EXPECT_TRUE( array->isInstanceOf( name ) ) << name;
	}
	EXPECT_FALSE( array->isInstanceOf( "Korvel::ValuePlug" ) );
}

TEST_F( ArrayPlugTest, SizesAreNormalised )
{
	struct Case { size_t minSize, maxSize, expectedMin, expectedMax; };
	// The minimum is raised to at least 1 and the maximum to at least the minimum: 3 and 1 become
	// 3 and 3. The array starts out with the minimum number of elements.
	const Case cases[] = {
		{ 0, 0, 1, 1 },
		{ 0, 5, 1, 5 },
		{ 3, 1, 3, 3 },
		{ 2, 4, 2, 4 },
		{ 1, g_unlimited, 1, g_unlimited },
	};
	for( const Case &c : cases )
	{
		ArrayPlugPtr array = new ArrayPlug( "a", Plug::In, new Plug( "in" ), c.minSize, c.maxSize );
		EXPECT_EQ( array->minSize(), c.expectedMin ) << c.minSize << " " << c.maxSize;
		EXPECT_EQ( array->maxSize(), c.expectedMax ) << c.minSize << " " << c.maxSize;
		EXPECT_EQ( array->children().size(), c.expectedMin );
	}
}

TEST_F( ArrayPlugTest, ConstructorCopiesTheElementUpToTheMinimum )
{
	PlugPtr in = new Plug( "in" );
	// Registered before the array is made, because the constructor takes the copies and gives them
	// the metadata the element has by then.
	Metadata::registerValue( in.get(), "nodule:color", new Color3fData( Imath::Color3f( 1, 0, 0 ) ) );
	Metadata::registerValue( in.get(), "connectionGadget:color", new Color3fData( Imath::Color3f( 0, 1, 0 ) ) );

	ArrayPlugPtr array = new ArrayPlug( "a", Plug::In, in, 3 );
	EXPECT_EQ( childNames( array.get() ), ( std::vector<std::string>{ "in", "in1", "in2" } ) );
	// The plug passed in is itself the first element; only the others are copies.
	EXPECT_EQ( array->getChild<Plug>( 0 ), in.get() );
	for( size_t i = 1; i < 3; ++i )
	{
		const Plug *copy = array->getChild<Plug>( i );
		EXPECT_EQ( copy->typeId(), PlugTypeId );
		EXPECT_EQ( copy->direction(), Plug::In );
		ConstColor3fDataPtr nodule = Metadata::value<Color3fData>( copy, "nodule:color" );
		ConstColor3fDataPtr gadget = Metadata::value<Color3fData>( copy, "connectionGadget:color" );
		// Fatal, since both pointers are dereferenced next.
		ASSERT_TRUE( nodule && gadget );
		EXPECT_EQ( nodule->readable(), Imath::Color3f( 1, 0, 0 ) );
		EXPECT_EQ( gadget->readable(), Imath::Color3f( 0, 1, 0 ) );
	}

	// The new elements that growth adds take the colours too.
	node->addChild( array );
	// Element 2 is the last of three and the array now has a node, so the connection adds a
	// fourth.
	array->getChild<Plug>( 2 )->setInput( sourcePlug( 0 ) );
	ASSERT_EQ( array->children().size(), 4u );
	EXPECT_TRUE( Metadata::value<Color3fData>( array->getChild<Plug>( 3 ), "nodule:color" ) );
}

TEST_F( ArrayPlugTest, DynamicFlags )
{
	struct Case { unsigned arrayFlags; unsigned elementFlags; bool expectDynamic; };
	// The array decides for the elements it starts with: its own flag is spread to them, and a
	// dynamic element in an array that is not dynamic loses the flag.
	const Case cases[] = {
		{ Plug::Default | Plug::Dynamic, Plug::Default, true },
		{ Plug::Default, Plug::Default | Plug::Dynamic, false },
		{ Plug::Default, Plug::Default, false },
	};
	for( const Case &c : cases )
	{
		// Two elements, so that the loop sees both the plug passed in and a copy of it.
		ArrayPlugPtr array = new ArrayPlug( "a", Plug::In, new Plug( "in", Plug::In, c.elementFlags ), 2, g_unlimited, c.arrayFlags );
		for( PlugIterator it( array.get() ); !it.done(); ++it )
		{
			EXPECT_EQ( it->getFlags( Plug::Dynamic ), c.expectDynamic ) << c.arrayFlags << " " << it->getName().string();
		}

		// Whatever the array, elements added later are made at run time.
		array->resize( 3 );
		EXPECT_TRUE( array->getChild<Plug>( 2 )->getFlags( Plug::Dynamic ) );
		// This array is in no node, so connecting does not grow it; it is `next` that adds the
		// element tested below.
		array->getChild<Plug>( 2 )->setInput( sourcePlug( 0 ) );
		EXPECT_TRUE( array->next()->getFlags( Plug::Dynamic ) );
	}
}

TEST_F( ArrayPlugTest, AcceptsChildrenOfExactlyTheFirstElementsType )
{
	const PlugPtr plug = new Plug( "p" );
	const ValuePlugPtr valuePlug = new ValuePlug( "v" );
	const IntPlugPtr intPlug = new IntPlug( "i" );
	const IntPlugPtr intOut = new IntPlug( "o", Plug::Out );
	const NodePtr aNode = new Node( "n" );

	ArrayPlugPtr empty = new ArrayPlug( "a", Plug::In );
	EXPECT_TRUE( empty->children().empty() );
	// With no first element to compare with, even an int plug is accepted, but a node or a plug of
	// the other direction is not.
	EXPECT_TRUE( empty->acceptsChild( intPlug.get() ) );
	EXPECT_FALSE( empty->acceptsChild( aNode.get() ) );
	EXPECT_FALSE( empty->acceptsChild( intOut.get() ) );

	ArrayPlugPtr plugs = new ArrayPlug( "a", Plug::In, new Plug( "in" ) );
	EXPECT_TRUE( plugs->acceptsChild( plug.get() ) );
	// Derived types are refused too.
	EXPECT_FALSE( plugs->acceptsChild( valuePlug.get() ) );
	EXPECT_FALSE( plugs->acceptsChild( intPlug.get() ) );
	EXPECT_THROW( plugs->addChild( intPlug ), Exception );
	// The refused plug must not have been added before the exception.
	EXPECT_EQ( plugs->children().size(), 1u );
}

TEST_F( ArrayPlugTest, AcceptsOnlyArraysAsInput )
{
	ArrayPlug *array = addArray();
	ArrayPlugPtr other = new ArrayPlug( "other", Plug::In, new Plug( "in" ), 2 );
	source->addChild( other );
	// Null has to be accepted, as it is what disconnects an array.
	EXPECT_TRUE( array->acceptsInput( nullptr ) );
	EXPECT_TRUE( array->acceptsInput( other.get() ) );
	EXPECT_FALSE( array->acceptsInput( sourcePlug( 0 ) ) );
	const ValuePlugPtr valuePlug = new ValuePlug( "v", Plug::Out );
	EXPECT_FALSE( array->acceptsInput( valuePlug.get() ) );
}

TEST_F( ArrayPlugTest, ConnectingTheLastElementGrows )
{
	struct Case { size_t minSize, maxSize; std::string initial; size_t connect; std::string expected; };
	// With no maximum, connecting element 1 of "cf" gives "ccf": it was the last, so a free one is
	// added after it. With a maximum of 2 the same step stops at "cc" and leaves no free element.
	const Case cases[] = {
		{ 1, g_unlimited, "f", 0, "cf" },
		{ 1, g_unlimited, "cf", 1, "ccf" },
		// Only the last element counts.
		{ 1, g_unlimited, "ff", 0, "cf" },
		{ 1, g_unlimited, "fff", 1, "fcf" },
		// Never beyond the maximum.
		{ 1, 2, "cf", 1, "cc" },
		{ 3, 3, "fff", 2, "ffc" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.initial + " connect " + std::to_string( c.connect ) );
		// Each row gets an array of its own, removed at the end of the loop, so that no sizes or
		// connections carry over.
		ArrayPlug *array = addArray( c.minSize, c.maxSize );
		setUp( array, c.initial );
		connect( array, c.connect );
		EXPECT_EQ( pattern( array ), c.expected );
		node->removeChild( array );
	}
}

TEST_F( ArrayPlugTest, ConnectingAComponentOfTheLastElementGrows )
{
	ValuePlugPtr in = new ValuePlug( "in" );
	in->addChild( new IntPlug( "x" ) );
	in->addChild( new IntPlug( "y" ) );
	ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, in );
	node->addChild( array );

	// A single output feeds whichever components are connected, two at once after the second step.
	IntPlugPtr sourceInt = new IntPlug( "int", Plug::Out );
	source->addChild( sourceInt );

	// Each step connects or disconnects one component, in order.
	struct Step
	{
		std::string component;
		bool connect;
		std::vector<std::string> elements;
		std::vector<std::string> connected;
	};
	// The steps share one array, so each starts where the one before ended. Disconnecting "in1.y"
	// leaves "in1" and "in2" both free, and only the first of them is kept as the spare.
	const Step steps[] = {
		{ "in.x", true, { "in", "in1" }, { "in.x" } },
		{ "in1.y", true, { "in", "in1", "in2" }, { "in.x", "in1.y" } },
		// Disconnecting a component frees its element just the same.
		{ "in1.y", false, { "in", "in1" }, { "in.x" } },
		{ "in.x", false, { "in" }, {} },
	};
	for( const Step &step : steps )
	{
		SCOPED_TRACE( ( step.connect ? "connect " : "disconnect " ) + step.component );
		array->descendant<Plug>( step.component )->setInput( step.connect ? sourceInt : nullptr );
		EXPECT_EQ( childNames( array.get() ), step.elements );
		// `pattern` would not show these connections, since the elements themselves have no input.
		EXPECT_EQ( connectedPlugs( array.get() ), step.connected );
		// Added elements are copies of the first, components and all.
		for( PlugIterator it( array.get() ); !it.done(); ++it )
		{
			EXPECT_EQ( it->typeId(), ValuePlugTypeId );
			EXPECT_EQ( childNames( it.get() ), ( std::vector<std::string>{ "x", "y" } ) );
		}
	}
}

TEST_F( ArrayPlugTest, DisconnectingTrimsTrailingFreeElements )
{
	struct Case { size_t minSize; std::string initial; size_t disconnect; std::string expected; };
	// What stays is everything up to the last connected element plus one free one, or the minimum
	// if that is larger. In "cfffcf" freeing element 4 leaves element 0 as the last connected, so
	// two elements stay; in "ccff" freeing element 0 leaves element 1, so three stay, the free one
	// in front included.
	const Case cases[] = {
		{ 1, "ccf", 1, "cf" },
		{ 1, "cf", 0, "f" },
		// Connected elements and their successors stay.
		{ 1, "cccf", 1, "cfcf" },
		{ 1, "cfcf", 2, "cf" },
		{ 1, "cfffcf", 4, "cf" },
		// Any disconnection trims surplus free elements at the end.
		{ 1, "ccff", 0, "fcf" },
		// Never below the minimum.
		{ 2, "cf", 0, "ff" },
		{ 3, "cff", 0, "fff" },
		{ 3, "ffcf", 2, "fff" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.initial + " disconnect " + std::to_string( c.disconnect ) );
		ArrayPlug *array = addArray( c.minSize );
		setUp( array, c.initial );
		element( array, c.disconnect )->setInput( nullptr );
		EXPECT_EQ( pattern( array ), c.expected );
		node->removeChild( array );
	}
}

TEST_F( ArrayPlugTest, NoResizingWithoutTheOption )
{
	ArrayPlug *array = addArray( 1, g_unlimited, /* resizeWhenInputsChange = */ false );
	EXPECT_FALSE( array->resizeWhenInputsChange() );
	connect( array, 0 );
	// The only element is now taken, and no spare is added.
	EXPECT_EQ( pattern( array ), "c" );

	// An explicit resize still works with the option off, and the surplus free elements then
	// survive the disconnection.
	setUp( array, "cff" );
	element( array, 0 )->setInput( nullptr );
	EXPECT_EQ( pattern( array ), "fff" );
}

TEST_F( ArrayPlugTest, NoResizingWhileTheArrayHasAnInput )
{
	ArrayPlugPtr other = new ArrayPlug( "other", Plug::In, new Plug( "in" ), 4 );
	source->addChild( other );

	ArrayPlug *array = addArray( 2 );
	// Connecting the whole array connects its last element too.
	array->setInput( other );
	EXPECT_EQ( array->getInput(), other.get() );
	// The input has four elements, but the array stays at two, which are paired with those of the
	// input by index.
	EXPECT_EQ( childNames( array ), ( std::vector<std::string>{ "in", "in1" } ) );
	EXPECT_EQ( element( array, 1 )->getInput(), other->getChild<Plug>( 1 ) );

	// The element changes are seen while the array still has its input.
	element( array, 1 )->setInput( sourcePlug( 1 ) );
	// Connecting the last element by itself would normally add a spare; here it only costs the
	// array its own input.
	EXPECT_EQ( array->children().size(), 2u );
	EXPECT_EQ( array->getInput(), nullptr );

	array->setInput( other );
	array->setInput( nullptr );
	EXPECT_EQ( pattern( array ), "ff" );

	// An array of three free elements does not trim when disconnected as a whole.
	array->resize( 3 );
	array->setInput( other );
	array->setInput( nullptr );
	// Three is one more than the minimum of 2, so a trim would show as "ff".
	EXPECT_EQ( pattern( array ), "fff" );
}

TEST_F( ArrayPlugTest, GrowthAndTrimmingUndo )
{
	ArrayPlug *array = addArray();
	{
		// The connection and the element it adds become one undo step.
		UndoScope scope( script );
		connect( array, 0 );
	}
	EXPECT_EQ( childNames( array ), ( std::vector<std::string>{ "in", "in1" } ) );
	// Keeps the plug alive while undo has it out of the array, so that redo can be seen to bring
	// back the same object and not a new copy.
	PlugPtr added = element( array, 1 );

	// Undo and redo replay the recorded addition and resize nothing of
	// their own.
	script->undo();
	EXPECT_EQ( pattern( array ), "f" );
	EXPECT_EQ( added->parent(), nullptr );
	script->redo();
	EXPECT_EQ( pattern( array ), "cf" );
	EXPECT_EQ( element( array, 1 ), added.get() );
	EXPECT_EQ( element( array, 0 )->getInput(), sourcePlug( 0 ) );

	{
		UndoScope scope( script );
		connect( array, 1 );
	}
	{
		// Two trims in one step: freeing element 1 turns "ccf" into "cf", and freeing element 0
		// turns that into "f".
		UndoScope scope( script );
		element( array, 1 )->setInput( nullptr );
		element( array, 0 )->setInput( nullptr );
	}
	EXPECT_EQ( pattern( array ), "f" );

	script->undo();
	EXPECT_EQ( pattern( array ), "ccf" );
	EXPECT_EQ( element( array, 1 )->getInput(), sourcePlug( 1 ) );
	script->undo();
	EXPECT_EQ( pattern( array ), "cf" );
	script->redo();
	script->redo();
	EXPECT_EQ( pattern( array ), "f" );
	// One undo for each of the three scopes. Growth and trimming must have added no steps of their
	// own, or something would be left to undo at the end.
	script->undo();
	script->undo();
	script->undo();
	EXPECT_EQ( pattern( array ), "f" );
	EXPECT_FALSE( script->undoAvailable() );
}

TEST_F( ArrayPlugTest, Resize )
{
	ArrayPlug *array = addArray( 2, 5 );
	{
		UndoScope scope( script );
		array->resize( 5 );
	}
	EXPECT_EQ( childNames( array ), ( std::vector<std::string>{ "in", "in1", "in2", "in3", "in4" } ) );

	{
		UndoScope scope( script );
		// Element 3 is not the last of five, so nothing is added.
		connect( array, 3 );
	}
	{
		UndoScope scope( script );
		array->resize( 2 );
	}
	EXPECT_EQ( pattern( array ), "ff" );
	// The removed element must not stay behind among the outputs of its source.
	EXPECT_TRUE( sourcePlug( 3 )->outputs().empty() );

	script->undo();
	// Undo brings back both the elements and the connection that the resize removed.
	EXPECT_EQ( pattern( array ), "fffcf" );
	EXPECT_EQ( element( array, 3 )->getInput(), sourcePlug( 3 ) );
	script->undo();
	script->undo();
	EXPECT_EQ( pattern( array ), "ff" );
	script->redo();
	EXPECT_EQ( pattern( array ), "fffff" );
	script->undo();

	// Below the minimum of 2 and above the maximum of 5, including the two extremes of `size_t`.
	for( size_t size : { size_t( 1 ), size_t( 6 ), size_t( 0 ), g_unlimited } )
	{
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { array->resize( size ); }, "Invalid size" ) << size;
		EXPECT_EQ( pattern( array ), "ff" );
	}
}

TEST_F( ArrayPlugTest, ResizeRemovesConnectedElements )
{
	// Removing the last element disconnects it; that must not trim the
	// array underneath the resize.
	ArrayPlug *array = addArray();
	setUp( array, "cfcf" );
	array->resize( 3 );
	// `resize` gives the exact size: the last element is now a connected one, and no free one is
	// added after it.
	EXPECT_EQ( pattern( array ), "cfc" );
	{
		UndoScope scope( script );
		// Element 2 is connected and element 1 is free, so a trim set off by removing the first
		// could take the second before `resize` gets to it.
		array->resize( 1 );
	}
	EXPECT_EQ( pattern( array ), "c" );

	script->undo();
	EXPECT_EQ( pattern( array ), "cfc" );
	EXPECT_EQ( element( array, 2 )->getInput(), sourcePlug( 2 ) );
	script->redo();
	EXPECT_EQ( pattern( array ), "c" );
}

TEST_F( ArrayPlugTest, Next )
{
	ArrayPlug *array = addArray( 1, 3 );
	Plug *first = element( array, 0 );
	EXPECT_EQ( array->next(), first );
	// A free last element is offered again, without adding one, until it is connected.
	EXPECT_EQ( array->next(), first );
	EXPECT_EQ( array->children().size(), 1u );

	setUp( array, "cff" );
	// The last element is offered although element 1 is free as well.
	EXPECT_EQ( array->next(), element( array, 2 ) );
	connect( array, 2 );
	// At the maximum with the last element taken, there is nothing to offer.
	EXPECT_EQ( pattern( array ), "cfc" );
	// Element 1 is still free here, but only the last one is considered.
	EXPECT_EQ( array->next(), nullptr );
	EXPECT_EQ( array->children().size(), 3u );

	// Outside a node nothing follows the connections, but `next` still grows.
	ArrayPlugPtr loose = new ArrayPlug( "loose", Plug::In, new Plug( "in" ) );
	loose->getChild<Plug>( 0 )->setInput( sourcePlug( 0 ) );
	// The same connection inside a node would have given two elements.
	EXPECT_EQ( loose->children().size(), 1u );
	Plug *added = loose->next();
	ASSERT_NE( added, nullptr );
	EXPECT_EQ( added->getName(), "in1" );
	EXPECT_EQ( loose->children().size(), 2u );
}

TEST_F( ArrayPlugTest, AnArrayWithoutElements )
{
	// A null element is allowed and leaves the array empty, despite the minimum of 2.
	ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, nullptr, 2, 4 );
	node->addChild( array );
	EXPECT_TRUE( array->children().empty() );

	EXPECT_EQ( array->next(), nullptr );
	// Both sizes are within the limits, so what fails is the lack of an element to copy. The
	// limits come first: below, 1 is refused as a size although there is nothing to copy either.
	for( size_t size : { size_t( 2 ), size_t( 4 ) } )
	{
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { array->resize( size ); }, "ArrayPlug \"ScriptNode.node.array\" has no element to copy." );
	}
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { array->resize( 1 ); }, "Invalid size" );
	EXPECT_TRUE( array->children().empty() );

	// Once given a first element it behaves as any other array.
	array->addChild( new Plug( "in" ) );
	array->getChild<Plug>( 0 )->setInput( sourcePlug( 0 ) );
	EXPECT_EQ( pattern( array.get() ), "cf" );
	array->getChild<Plug>( 0 )->setInput( nullptr );
	// Both elements are free now, but the minimum of 2 keeps the second from being trimmed.
	EXPECT_EQ( pattern( array.get() ), "ff" );
}

TEST_F( ArrayPlugTest, CreateCounterpart )
{
	PlugPtr in = new Plug( "in" );
	Metadata::registerValue( in.get(), "nodule:color", new Color3fData( Imath::Color3f( 1, 0, 0 ) ) );
	ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, in, 2, 7, Plug::Default | Plug::Dynamic, false );
	// Five elements, more than the minimum, so that the names below show the counterpart to have
	// the current elements and not just the fewest allowed.
	array->resize( 5 );
	array->getChild<Plug>( 1 )->setInput( sourcePlug( 1 ) );

	PlugPtr counterpart = array->createCounterpart( "copy", Plug::Out );
	// Fatal, since the cast below relies on the type.
	ASSERT_EQ( counterpart->typeId(), ArrayPlugTypeId );
	const ArrayPlug *copy = static_cast<const ArrayPlug *>( counterpart.get() );
	EXPECT_EQ( copy->getName(), "copy" );
	EXPECT_EQ( copy->direction(), Plug::Out );
	EXPECT_EQ( copy->minSize(), 2u );
	EXPECT_EQ( copy->maxSize(), 7u );
	EXPECT_FALSE( copy->resizeWhenInputsChange() );
	EXPECT_EQ( copy->getFlags(), Plug::Default | Plug::Dynamic );
	EXPECT_EQ( childNames( copy ), childNames( array.get() ) );
	for( PlugIterator it( copy ); !it.done(); ++it )
	{
		EXPECT_EQ( it->direction(), Plug::Out );
		EXPECT_EQ( it->getInput(), nullptr );
		// Unlike the copies an array makes for itself, the elements of a counterpart come without
		// this metadata.
		EXPECT_FALSE( Metadata::value<Color3fData>( it.get(), "nodule:color" ) );
	}
}

TEST_F( ArrayPlugTest, FollowsTheNodeItMovesTo )
{
	ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, new Plug( "in" ) );
	NodePtr other = new Node( "other" );
	script->addChild( other );
	node->addChild( array );
	// Moves the array straight from one node to the other, without removing it first.
	other->addChild( array );

	connect( array.get(), 0 );
	// Without a node to react through nothing would be added, so this shows that the array follows
	// the connections of `other`.
	EXPECT_EQ( pattern( array.get() ), "cf" );
	element( array.get(), 0 )->setInput( nullptr );
	EXPECT_EQ( pattern( array.get() ), "f" );
}

} // namespace
