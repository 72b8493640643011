/*
 * Exercises plugs that hold plain values, namely bools, matrices and boxes: their typing, the
 * sources they take through `setFrom` and connections, undo, and counterparts. A bool plug
 * converts from numbers and strings, while an M44f plug refuses even an M33f one. Each test builds
 * its own plugs, and values are compared by content, as no objects are shared here.
 */
#include "PlugTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <limits>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using PlugTest::expectValuePlugTyping;

TEST( TypedPlugTest, RunTimeTyping )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
	};
	const Case cases[] = {
		{ new BoolPlug, 110023, "Korvel::BoolPlug" },
		{ new M33fPlug, 110021, "Korvel::M33fPlug" },
		{ new M44fPlug, 110022, "Korvel::M44fPlug" },
		{ new AtomicBox2fPlug, 110024, "Korvel::AtomicBox2fPlug" },
		{ new AtomicBox3fPlug, 110045, "Korvel::AtomicBox3fPlug" },
		{ new AtomicBox2iPlug, 110046, "Korvel::AtomicBox2iPlug" },
	};
	for( const Case &c : cases )
	{
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		// A plug built without a name is called after its type, less the namespace. "Korvel::" has
		// 8 characters, so "Korvel::BoolPlug" gives "BoolPlug".
		EXPECT_EQ( c.plug->getName(), std::string( c.typeName ).substr( 8 ) );
	}
}

// A number is true unless it equals zero: -0.0 equals zero and is false, while NaN equals nothing
// and is true. A string is true unless it is empty, so even "0" is true.
TEST( TypedPlugTest, BoolPlugConvertsNumbersAndStrings )
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct FloatCase
	{
		float value;
		bool expected;
	};
	for( const FloatCase &c : { FloatCase{ 0.25f, true }, FloatCase{ 0.0f, false }, FloatCase{ -0.0f, false }, FloatCase{ nan, true } } )
	{
		FloatPlugPtr source = new FloatPlug( "f", Plug::In, c.value );
		// Starts at the opposite of the expected result, so that a `setFrom` that did nothing
		// would be noticed.
		BoolPlugPtr plug = new BoolPlug( "b", Plug::In, !c.expected );
		plug->setFrom( source.get() );
		EXPECT_EQ( plug->getValue(), c.expected ) << c.value;
	}

	IntPlugPtr intSource = new IntPlug( "i", Plug::In, -1 );
	BoolPlugPtr plug = new BoolPlug;
	plug->setFrom( intSource.get() );
	EXPECT_TRUE( plug->getValue() );
	intSource->setValue( 0 );
	plug->setFrom( intSource.get() );
	EXPECT_FALSE( plug->getValue() );

	StringPlugPtr stringSource = new StringPlug( "s", Plug::In, "0" );
	plug->setFrom( stringSource.get() );
	EXPECT_TRUE( plug->getValue() );
	stringSource->setValue( "" );
	plug->setFrom( stringSource.get() );
	EXPECT_FALSE( plug->getValue() );

	BoolPlugPtr boolSource = new BoolPlug( "t", Plug::In, true );
	// The plug is false at this point, from the empty string, so a true result shows that the copy
	// took place.
	plug->setFrom( boolSource.get() );
	EXPECT_TRUE( plug->getValue() );
}

// Covers null as well as plugs of types that have no conversion.
TEST( TypedPlugTest, UnsupportedSources )
{
	BoolPlugPtr boolPlug = new BoolPlug;
	M44fPlugPtr m44 = new M44fPlug;
	M33fPlugPtr m33 = new M33fPlug;
	struct Case
	{
		ValuePlug *plug;
		const ValuePlug *source;
	};
	const Case cases[] = {
		{ boolPlug.get(), nullptr },
		{ boolPlug.get(), m44.get() },
		{ m44.get(), m33.get() },
		{ m44.get(), nullptr },
	};
	for( const Case &c : cases )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { c.plug->setFrom( c.source ); }, "Unsupported plug type" );
	}
	// Still the default after two refused calls.
	EXPECT_FALSE( boolPlug->getValue() );
}

// For a bool plug, connections allow the same source types that `setFrom` converts.
TEST( TypedPlugTest, AcceptsInput )
{
	BoolPlugPtr boolPlug = new BoolPlug;
	M44fPlugPtr m44 = new M44fPlug;
	EXPECT_TRUE( boolPlug->acceptsInput( nullptr ) );
	// The temporary smart pointer owns the source until the end of the statement, so it outlives
	// the call.
	EXPECT_TRUE( boolPlug->acceptsInput( StringPlugPtr( new StringPlug( "s", Plug::Out ) ).get() ) );
	EXPECT_TRUE( boolPlug->acceptsInput( FloatPlugPtr( new FloatPlug( "f", Plug::Out ) ).get() ) );
	EXPECT_TRUE( boolPlug->acceptsInput( IntPlugPtr( new IntPlug( "i", Plug::Out ) ).get() ) );
	EXPECT_TRUE( boolPlug->acceptsInput( BoolPlugPtr( new BoolPlug( "b", Plug::Out ) ).get() ) );
	EXPECT_FALSE( boolPlug->acceptsInput( M44fPlugPtr( new M44fPlug( "m", Plug::Out ) ).get() ) );
	EXPECT_TRUE( m44->acceptsInput( nullptr ) );
	EXPECT_TRUE( m44->acceptsInput( M44fPlugPtr( new M44fPlug( "m", Plug::Out ) ).get() ) );
	EXPECT_FALSE( m44->acceptsInput( M33fPlugPtr( new M33fPlug( "m", Plug::Out ) ).get() ) );
}

TEST( TypedPlugTest, ConnectionsFromOtherTypesConvert )
{
	AddNodePtr add = new AddNode;
	BoolPlugPtr plug = new BoolPlug;
	plug->setInput( add->sumPlug() );
	// With nothing set the sum is 0 and reads as false. Setting one operand to 2 makes the sum
	// nonzero, and the connected plug must follow without another call.
	EXPECT_FALSE( plug->getValue() );
	add->aPlug()->setValue( 2 );
	EXPECT_TRUE( plug->getValue() );
}

TEST( TypedPlugTest, ValuesAreStoredUnchanged )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node;
	script->addChild( node );
	node->addChild( new AtomicBox2iPlug( "box", Plug::In, Imath::Box2i( Imath::V2i( 0 ), Imath::V2i( 1 ) ) ) );
	AtomicBox2iPlug *box = node->getChild<AtomicBox2iPlug>( "box" );

	// A default-constructed Imath box is empty, with its minimum above its maximum. The plug must
	// keep it in that form.
	const Imath::Box2i empty;
	{
		UndoScope scope( script );
		box->setValue( empty );
	}
	EXPECT_EQ( box->getValue(), empty );
	EXPECT_TRUE( script->undoAvailable() );
	script->undo();
	EXPECT_FALSE( script->undoAvailable() );
	// Puts the empty box back, so that the next `setValue` is given a value equal to the current
	// one.
	script->redo();
	{
		UndoScope scope( script );
		box->setValue( empty );
	}
	// An equal box records nothing.
	EXPECT_TRUE( script->undoAvailable() );
	// Takes back the redone edit. A recorded second edit would leave one more step to undo.
	script->undo();
	EXPECT_FALSE( script->undoAvailable() );

	// The corners are in the wrong order on each axis, so a plug that sorted them would fail the
	// comparison.
	const Imath::Box3f inverted( Imath::V3f( 1 ), Imath::V3f( -1 ) );
	AtomicBox3fPlugPtr box3 = new AtomicBox3fPlug;
	box3->setValue( inverted );
	EXPECT_EQ( box3->getValue(), inverted );
}

TEST( TypedPlugTest, CreateCounterpart )
{
	const Imath::M33f defaultValue( 2 );
	M33fPlugPtr plug = new M33fPlug( "m", Plug::In, defaultValue, Plug::Default | Plug::Dynamic );
	// The value 3 differs from the default 2, so the checks below can tell which of the two the
	// counterpart starts from.
	plug->setValue( Imath::M33f( 3 ) );
	PlugPtr counterpart = plug->createCounterpart( "n", Plug::Out );
	M33fPlug *n = runTimeCast<M33fPlug>( counterpart.get() );
	ASSERT_TRUE( n );
	EXPECT_EQ( n->getName(), "n" );
	EXPECT_EQ( n->direction(), Plug::Out );
	EXPECT_EQ( n->getFlags(), plug->getFlags() );
	EXPECT_EQ( n->getValue(), defaultValue );
	EXPECT_EQ( n->defaultValue(), defaultValue );
	// Compared with the default hash, because the original's current value is no longer its
	// default.
	EXPECT_EQ( n->hash(), plug->defaultHash() );
}
