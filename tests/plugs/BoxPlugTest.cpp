/*
 * Checks the four box plugs, which hold a box as two child plugs, "min" and "max", with one
 * numeric child per dimension. The tests go from typing and construction through limits, setting,
 * undo, flags, connections and counterparts to a plug that has lost a corner. Most build
 * free-standing plugs, but the undo tests parent the plug to a Node inside a ScriptNode, because
 * the script is what undoes and reports the recorded steps. Value operations are expected to treat
 * the two corners as a unit: a refused setValue changes neither.
 */
#include "PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/BoxPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

TEST( BoxPlugTest, RunTimeTypingAndChildren )
{
	struct Case
	{
		PlugPtr plug;
		// Expected ids are literal numbers in the table, so renumbering a plug type fails here
		// even if its enumerator is updated to match.
		TypeId typeId;
		const char *typeName;
		TypeId cornerTypeId;
		std::vector<std::string> cornerChildNames;
	};
	const Case cases[] = {
		{ new Box2iPlug, 110036, "Korvel::Box2iPlug", V2iPlugTypeId, { "x", "y" } },
		{ new Box3iPlug, 110037, "Korvel::Box3iPlug", V3iPlugTypeId, { "x", "y", "z" } },
		{ new Box2fPlug, 110038, "Korvel::Box2fPlug", V2fPlugTypeId, { "x", "y" } },
		{ new Box3fPlug, 110039, "Korvel::Box3fPlug", V3fPlugTypeId, { "x", "y", "z" } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		// The prefix "Korvel::" is 8 characters long, so "Korvel::Box2iPlug" leaves "Box2iPlug",
		// the name a plug takes when none is given.
		EXPECT_EQ( c.plug->getName(), std::string( c.typeName ).substr( 8 ) );
		EXPECT_EQ( childNames( c.plug.get() ), ( std::vector<std::string> { "min", "max" } ) );
		for( const auto &corner : c.plug->children() )
		{
			EXPECT_EQ( corner->typeId(), c.cornerTypeId );
			EXPECT_EQ( childNames( corner.get() ), c.cornerChildNames );
			EXPECT_EQ( static_cast<const Plug *>( corner.get() )->direction(), Plug::In );
		}
		// A Box2iPlug refuses this child too, although its own corners are of that very type, so
		// two children is the limit and not just a matter of type.
		EXPECT_FALSE( c.plug->acceptsChild( V2iPlugPtr( new V2iPlug( "extra" ) ).get() ) );
	}
	EXPECT_FALSE( Box2fPlugPtr( new Box2fPlug )->isInstanceOf( AtomicBox2fPlugTypeId ) );
	EXPECT_TRUE( Box3iPlug::inheritsFrom( ValuePlugTypeId ) );

	Box2iPlugPtr plug = new Box2iPlug( "b" );
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { plug->addChild( new V2iPlug( "extra" ) ); },
		"Parent \"b\" ( of type Korvel::Box2iPlug ) rejects child \"extra\" ( of type Korvel::V2iPlug )."
	);
	EXPECT_EQ( plug->children().size(), 2u );
}

TEST( BoxPlugTest, UnlimitedByDefault )
{
	Box2iPlugPtr ints = new Box2iPlug( "b", Plug::In, Imath::Box2i( Imath::V2i( 1, 2 ), Imath::V2i( 3, 4 ) ) );
	EXPECT_FALSE( ints->hasMinValue() );
	EXPECT_FALSE( ints->hasMaxValue() );
	// A vector built from one number holds it in each component, so this compares x and y
	// together.
	EXPECT_EQ( ints->minValue(), Imath::V2i( std::numeric_limits<int>::lowest() ) );
	EXPECT_EQ( ints->maxValue(), Imath::V2i( std::numeric_limits<int>::max() ) );
	// The default box is split between the corners: its min becomes the default of the "min" child
	// and its max that of the "max" child.
	EXPECT_EQ( ints->minPlug()->defaultValue(), Imath::V2i( 1, 2 ) );
	EXPECT_EQ( ints->maxPlug()->defaultValue(), Imath::V2i( 3, 4 ) );
	EXPECT_EQ( ints->maxPlug()->interpretation(), GeometricData::None );
	EXPECT_FALSE( ints->maxPlug()->hasMaxValue() );

	Box3fPlugPtr floats = new Box3fPlug;
	EXPECT_FALSE( floats->hasMinValue() );
	EXPECT_EQ( floats->maxValue(), Imath::V3f( std::numeric_limits<float>::max() ) );
	// The default is the empty box.
	EXPECT_TRUE( floats->getValue().isEmpty() );
	EXPECT_EQ( floats->getValue(), Imath::Box3f() );
}

TEST( BoxPlugTest, LimitsAreSharedByBothCorners )
{
	Box3fPlugPtr plug = new Box3fPlug(
		"b", Plug::In, Imath::Box3f( Imath::V3f( 0 ), Imath::V3f( 1 ) ), Imath::V3f( 0 ), Imath::V3f( 1 )
	);
	EXPECT_TRUE( plug->hasMinValue() );
	EXPECT_TRUE( plug->hasMaxValue() );
	// The constructor takes one pair of limits, and the "max" corner is held to the same pair as
	// the "min" corner.
	EXPECT_EQ( plug->maxPlug()->minValue(), Imath::V3f( 0 ) );
	EXPECT_EQ( plug->maxPlug()->maxValue(), Imath::V3f( 1 ) );

	// Each component clamps to 0..1 by itself: min ( -1, 0.5, 2 ) becomes ( 0, 0.5, 1 ) and max (
	// 0.25, 3, -4 ) becomes ( 0.25, 1, 0 ). In z the min ends above the max, and no swap follows.
	plug->setValue( Imath::Box3f( Imath::V3f( -1, 0.5f, 2 ), Imath::V3f( 0.25f, 3, -4 ) ) );
	EXPECT_EQ( plug->getValue(), Imath::Box3f( Imath::V3f( 0, 0.5f, 1 ), Imath::V3f( 0.25f, 1, 0 ) ) );
}

TEST( BoxPlugTest, CornersAreStoredAsGiven )
{
	Box2iPlugPtr plug = new Box2iPlug;
	// Min lies above max in both dimensions. Sorting the corners on the way in or out would turn
	// this into ( 1, 1 ) to ( 5, 5 ).
	const Imath::Box2i inverted( Imath::V2i( 5, 5 ), Imath::V2i( 1, 1 ) );
	plug->setValue( inverted );
	EXPECT_EQ( plug->getValue().min, Imath::V2i( 5, 5 ) );
	EXPECT_EQ( plug->getValue().max, Imath::V2i( 1, 1 ) );
	EXPECT_EQ( plug->minPlug()->getValue(), Imath::V2i( 5, 5 ) );

	// A default-constructed Imath box is empty, with min at the highest float and max at the
	// lowest. Those extremes have to survive as defaults of the separate corners for the box to
	// read back as empty.
	Box2fPlugPtr empty = new Box2fPlug( "e", Plug::In, Imath::Box2f() );
	EXPECT_EQ( empty->defaultValue().min, Imath::V2f( std::numeric_limits<float>::max() ) );
	EXPECT_EQ( empty->defaultValue().max, Imath::V2f( std::numeric_limits<float>::lowest() ) );
}

TEST( BoxPlugTest, SetValueUndoesAsOneStep )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node;
	script->addChild( node );
	Box2iPlugPtr plug = new Box2iPlug( "b", Plug::In, Imath::Box2i( Imath::V2i( 0 ), Imath::V2i( 1 ) ) );
	node->addChild( plug );
	{
		// The inner block closes the scope before undo() is called, so the step is complete by
		// then.
		UndoScope scope( script );
		plug->setValue( Imath::Box2i( Imath::V2i( 2, 3 ), Imath::V2i( 4, 5 ) ) );
	}
	EXPECT_EQ( plug->getValue(), Imath::Box2i( Imath::V2i( 2, 3 ), Imath::V2i( 4, 5 ) ) );
	script->undo();
	EXPECT_EQ( plug->getValue(), Imath::Box2i( Imath::V2i( 0 ), Imath::V2i( 1 ) ) );
	// Four components changed, two in each corner, yet a single undo() restored them and leaves
	// nothing more to undo.
	EXPECT_FALSE( script->undoAvailable() );
}

// A corner that cannot take its value makes the whole setValue fail before
// the other corner changes.
TEST( BoxPlugTest, SetValueRefusedLeavesBothCorners )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node;
	script->addChild( node );
	Box2iPlugPtr plug = new Box2iPlug( "b", Plug::In, Imath::Box2i( Imath::V2i( 0 ), Imath::V2i( 1 ) ) );
	// The driver's value equals the max corner's default of ( 1, 1 ), so the box reads 0 to 1 with
	// the connection in place, and the comparison at the end can use the original box.
	V2iPlugPtr driver = new V2iPlug( "driver", Plug::In, Imath::V2i( 1 ) );
	node->addChild( plug );
	node->addChild( driver );
	// Just the max corner is driven. The min corner could still be set, so writing it before
	// checking the other one would leave the box half changed.
	plug->maxPlug()->setInput( driver );
	{
		UndoScope scope( script );
		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] { plug->setValue( Imath::Box2i( Imath::V2i( 2 ), Imath::V2i( 3 ) ) ); },
			"Cannot set value for plug \"ScriptNode.Node.b.max.x\" except during computation."
		);
	}
	EXPECT_EQ( plug->getValue(), Imath::Box2i( Imath::V2i( 0 ), Imath::V2i( 1 ) ) );
	// The scope was opened and closed, but since nothing changed it leaves no empty step behind.
	EXPECT_FALSE( script->undoAvailable() );
}

TEST( BoxPlugTest, ChildrenTakeTheFlagsWithoutDynamic )
{
	const unsigned flags = Plug::Default | Plug::Dynamic;
	Box3iPlugPtr plug = new Box3iPlug( "b", Plug::Out, Imath::Box3i(), flags );
	// The box itself keeps Dynamic; the loops below check that it is dropped for the corners and,
	// one level further down, for their components.
	EXPECT_EQ( plug->getFlags(), flags );
	for( const ValuePlug *corner : { static_cast<const ValuePlug *>( plug->minPlug() ), static_cast<const ValuePlug *>( plug->maxPlug() ) } )
	{
		EXPECT_EQ( corner->getFlags(), Plug::Default );
		EXPECT_EQ( corner->direction(), Plug::Out );
		for( const auto &component : corner->children() )
		{
			EXPECT_EQ( static_cast<const Plug *>( component.get() )->getFlags(), Plug::Default );
		}
	}
}

TEST( BoxPlugTest, SetFromAndConnections )
{
	Box2fPlugPtr source = new Box2fPlug( "s", Plug::In, Imath::Box2f( Imath::V2f( 0.5f, 1.5f ), Imath::V2f( 2.5f, -3.5f ) ) );
	Box2iPlugPtr ints = new Box2iPlug;
	ints->setFrom( source.get() );
	// Float to int conversion truncates toward zero: 0.5 gives 0, 1.5 gives 1 and -3.5 gives -3,
	// where rounding down would give -4.
	EXPECT_EQ( ints->getValue(), Imath::Box2i( Imath::V2i( 0, 1 ), Imath::V2i( 2, -3 ) ) );

	Box2fPlugPtr in = new Box2fPlug( "in" );
	EXPECT_TRUE( in->acceptsInput( source.get() ) );
	EXPECT_FALSE( in->acceptsInput( AtomicBox2fPlugPtr( new AtomicBox2fPlug( "a", Plug::Out ) ).get() ) );
	in->setInput( source );
	// Connecting the boxes connects their children at matching positions down to the numeric
	// plugs; index 1 of the max corner is its y.
	EXPECT_EQ( in->maxPlug()->getChild( 1 )->getInput(), source->maxPlug()->getChild( 1 ) );
	EXPECT_EQ( in->getValue(), source->getValue() );
	EXPECT_EQ( in->hash(), source->hash() );
}

TEST( BoxPlugTest, CreateCounterpart )
{
	const unsigned flags = Plug::Default | Plug::Dynamic;
	Box2iPlugPtr plug = new Box2iPlug(
		"b", Plug::In, Imath::Box2i( Imath::V2i( 1, 2 ), Imath::V2i( 3, 4 ) ), Imath::V2i( 0, -10 ), Imath::V2i( 10, 20 ), flags
	);
	// The value and the input are set so that the checks below can show the counterpart takes
	// neither: it starts unconnected, at the default box.
	plug->setValue( Imath::Box2i( Imath::V2i( 5 ), Imath::V2i( 6 ) ) );
	Box2iPlugPtr input = new Box2iPlug( "input", Plug::Out );
	plug->setInput( input );

	PlugPtr counterpart = plug->createCounterpart( "c", Plug::Out );
	Box2iPlug *c = runTimeCast<Box2iPlug>( counterpart.get() );
	// A fatal assertion, because the lines below dereference the pointer.
	ASSERT_TRUE( c );
	EXPECT_EQ( c->getName(), "c" );
	EXPECT_EQ( c->direction(), Plug::Out );
	EXPECT_EQ( c->getFlags(), flags );
	EXPECT_EQ( c->defaultValue(), Imath::Box2i( Imath::V2i( 1, 2 ), Imath::V2i( 3, 4 ) ) );
	EXPECT_EQ( c->getValue(), c->defaultValue() );
	EXPECT_EQ( c->minValue(), Imath::V2i( 0, -10 ) );
	EXPECT_EQ( c->maxValue(), Imath::V2i( 10, 20 ) );
	// The limits must reach the new corners as well as the accessors of the box.
	EXPECT_EQ( c->maxPlug()->minValue(), Imath::V2i( 0, -10 ) );
	EXPECT_EQ( c->getInput(), nullptr );
	EXPECT_EQ( c->minPlug()->direction(), Plug::Out );
}

TEST( BoxPlugTest, MissingCorner )
{
	Box2fPlugPtr plug = new Box2fPlug( "b", Plug::In, Imath::Box2f( Imath::V2f( 0 ), Imath::V2f( 1 ) ) );
	// With the first child gone, "max" moves from position 1 to position 0. It is then what
	// minPlug() returns, and maxPlug() has nothing left to return.
	plug->removeChild( plug->minPlug() );
	// The corners are found by position.
	EXPECT_EQ( plug->minPlug()->getName(), "max" );
	EXPECT_EQ( plug->maxPlug(), nullptr );

	// The error names the corner expected at the empty position 1, not the child that was removed.
	const std::string expected = "Plug \"b\" has no corner \"max\" of type Korvel::V2fPlug";
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->getValue(); }, expected );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->defaultValue(); }, expected );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->createCounterpart( "c", Plug::In ); }, expected );
	// The remaining corner is left as it was.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->setValue( Imath::Box2f( Imath::V2f( 5 ), Imath::V2f( 6 ) ) ); }, expected );
	// The refused setValue would have put 5 here. The remaining child, now at index 0, keeps its
	// default of 1.
	EXPECT_EQ( plug->getChild<V2fPlug>( 0 )->getValue(), Imath::V2f( 1 ) );
	// Unlike the value operations above, this query answers without throwing while a corner is
	// missing.
	EXPECT_FALSE( plug->hasMinValue() );
}
