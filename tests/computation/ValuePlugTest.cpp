/*
 * Exercises value plugs, both leaves that hold an object and containers that only group children,
 * through storage, hashing, defaults, undo, dirtiness and signal order. Edits that need an undo
 * history run on plugs inside the fixture's script, wrapped in an UndoScope; plugs built on their
 * own serve where no graph is needed. Signal checks connect slots of an EventLog and compare the
 * strings it gathered, and taking them also empties the log, so each check sees just the events
 * since the one before. Add nodes supply computed outputs, which behave differently from stored
 * values when set, connected or compared with a default.
 */
#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/computation/ValuePlug.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <optional>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using GraphTest::EventLog;

namespace
{

/// A script with a node holding plugs "x" and "y" (integers, defaults 1 and
/// 2) under a container "c", and an integer "i".
struct ScriptFixture
{
	ScriptFixture()
		:	script( new ScriptNode ), node( new Node( "n" ) )
	{
		// The node joins the script before any test edits it, so an UndoScope on the script can
		// record changes to its plugs.
		script->addChild( node );
		ValuePlugPtr c = new ValuePlug( "c" );
		c->addChild( new IntPlug( "x", Plug::In, 1 ) );
		c->addChild( new IntPlug( "y", Plug::In, 2 ) );
		node->addChild( c );
		// No default is passed here, and tests rely on the plug starting at 0, for instance when
		// undoing merged edits.
		node->addChild( new IntPlug( "i" ) );
	}

	// These look the plug up by name on each call, so x() stops finding its plug once that plug
	// has been moved out of "c".
	ValuePlug *c() { return node->getChild<ValuePlug>( "c" ); }
	IntPlug *x() { return c()->getChild<IntPlug>( "x" ); }
	IntPlug *y() { return c()->getChild<IntPlug>( "y" ); }
	IntPlug *i() { return node->getChild<IntPlug>( "i" ); }

	ScriptNodePtr script;
	NodePtr node;
};

} // namespace

// Pins the numeric type id as a literal, and checks that names and base types can be found from an
// id alone. A plug built without a name takes its type name without the namespace.
TEST( ValuePlugTest, RunTimeTyping )
{
	ValuePlugPtr p = new ValuePlug;
	EXPECT_EQ( p->typeId(), 110003 );
	EXPECT_STREQ( p->typeName(), "Korvel::ValuePlug" );
	EXPECT_EQ( p->getName(), "ValuePlug" );
	EXPECT_TRUE( p->isInstanceOf( PlugTypeId ) );
	EXPECT_TRUE( p->isInstanceOf( "Korvel::GraphComponent" ) );
	EXPECT_EQ( RunTimeTyped::baseTypeId( ValuePlugTypeId ), PlugTypeId );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( SetValueActionTypeId ), "Korvel::ValuePlug::SetValueAction" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( SetValueActionTypeId ), ActionTypeId );
}

TEST( ValuePlugTest, LeafAndContainer )
{
	ConstObjectPtr value = new IntData( 3 );
	RawPlugPtr leaf = new RawPlug( "leaf", Plug::In, value );
	EXPECT_EQ( leaf->defaultObjectValue(), value.get() );
	// The very object stored, no copy.
	EXPECT_EQ( leaf->getObjectValue<IntData>().get(), value.get() );
	// Asking for a base class of the stored type is allowed too, and yields the same object.
	EXPECT_EQ( leaf->getObjectValue<Object>().get(), value.get() );
	IntPlugPtr child = new IntPlug;
	EXPECT_FALSE( leaf->acceptsChild( child.get() ) );

	ValuePlugPtr container = new ValuePlug( "container" );
	// A container has no object of its own, so its default object is null.
	EXPECT_EQ( container->defaultObjectValue(), nullptr );
	PlugPtr plug = new Plug( "p", Plug::Out );
	ValuePlugPtr valuePlug = new ValuePlug( "v", Plug::Out );
	EXPECT_TRUE( container->acceptsChild( child.get() ) );
	EXPECT_FALSE( container->acceptsChild( plug.get() ) );
	// Null is refused as a child but accepted as an input, because setting a null input is how a
	// plug is disconnected.
	EXPECT_FALSE( container->acceptsChild( nullptr ) );
	EXPECT_TRUE( container->acceptsInput( nullptr ) );
	EXPECT_FALSE( container->acceptsInput( plug.get() ) );
	EXPECT_TRUE( container->acceptsInput( valuePlug.get() ) );
}

// The requested type is checked against the stored object when it is read, so a mismatch throws
// with the plug's name and both types instead of giving a bad cast.
TEST( ValuePlugTest, GetObjectValueOfTheWrongType )
{
	RawPlugPtr plug = new RawPlug( "p", Plug::In, new IntData( 3 ) );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->getObjectValue<FloatData>(); }, "p : getValueInternal() didn't return expected type (wanted FloatData but got IntData). Is the hash being computed correctly?" );
}

TEST( ValuePlugTest, SettingValuesIsUndoableAndRecordsOnlyChanges )
{
	// Declared first, so that they outlive the nodes whose signals they hear.
	EventLog log;
	// Set and dirtied events go to separate logs, so the order within each signal is checked
	// without fixing how the two interleave.
	EventLog dirtied;
	ScriptFixture f;
	f.node->plugSetSignal().connect( log.plugSlot( "set ", f.node.get() ) );
	f.node->plugDirtiedSignal().connect( dirtied.plugSlot( "", f.node.get() ) );

	{
		UndoScope scope( f.script );
		// The default of x is already 1, so this changes nothing: no undo step, no set signal and
		// no dirtiness may result.
		f.x()->setValue( 1 );
	}
	EXPECT_FALSE( f.script->undoAvailable() );
	EXPECT_TRUE( log.take().empty() );
	EXPECT_TRUE( dirtied.take().empty() );

	const std::uint64_t dirtyCount = f.x()->dirtyCount();
	{
		UndoScope scope( f.script );
		f.x()->setValue( 5 );
	}
	EXPECT_EQ( f.x()->getValue(), 5 );
	EXPECT_EQ( f.x()->dirtyCount(), dirtyCount + 1 );
	// The plug, then its plug ancestors, on the plug's node.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "set c.x", "set c" } ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "c.x", "c" } ) );

	// Undo and redo go through the same signalling as a direct edit, so observers hear of the
	// restored value as well.
	f.script->undo();
	EXPECT_EQ( f.x()->getValue(), 1 );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "set c.x", "set c" } ) );
	f.script->redo();
	EXPECT_EQ( f.x()->getValue(), 5 );
}

// The slot on the edited plug's node throws while the edit is still being announced. The new
// value, the downstream signal, the dirtying of cached results and the undo record must all be
// completed before the exception reaches the caller.
TEST( ValuePlugTest, AnEditWhoseSlotThrowsIsMadeWholeThenReported )
{
	struct Case
	{
		bool undoScope;
	};
	const Case cases[] = { { true }, { false } };
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.undoScope ? "in an undo scope" : "outside any undo scope" );
		EventLog downstream;
		ScriptFixture f;
		AddNodePtr add = new AddNode( "add" );
		f.script->addChild( add );
		add->aPlug()->setInput( f.i() );
		add->plugSetSignal().connect( downstream.plugSlot( "set ", add.get() ) );
		f.node->plugSetSignal().connect( [] ( Plug *plug ) {
			throw Exception( "cannot take " + plug->getName().string() );
		} );
		// Computed once, so that a stale result would come from the caches.
		EXPECT_EQ( add->sumPlug()->getValue(), 0 );

		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] {
				// The optional lets one lambda run with or without a scope. When the exception
				// unwinds the lambda the scope is closed, so the undo step is already in place
				// when the checks below run.
				std::optional<UndoScope> scope;
				if( c.undoScope )
				{
					scope.emplace( f.script );
				}
				f.i()->setValue( 5 );
			},
			"cannot take i"
		);
		EXPECT_EQ( f.i()->getValue(), 5 );
		// The downstream node still hears of the change, although the slot on the upstream node
		// threw.
		EXPECT_EQ( downstream.take(), ( std::vector<std::string>{ "set a" } ) );
		EXPECT_EQ( add->sumPlug()->getValue(), 5 );
		// Only an edit made inside an undo scope leaves something to undo and marks the script as
		// having unsaved changes.
		EXPECT_EQ( f.script->undoAvailable(), c.undoScope );
		EXPECT_EQ( f.script->unsavedChangesPlug()->getValue(), c.undoScope );
	}
}

TEST( ValuePlugTest, MergedSettingsUndoToTheFirstAndRedoToTheLast )
{
	ScriptFixture f;
	for( int value : { 10, 20, 30 } )
	{
		// All three scopes share the merge group "drag", so the edits 0 to 10, 10 to 20 and 20 to
		// 30 collapse into one step from 0 to 30. A single undo therefore gives 0 and leaves
		// nothing more to undo.
		UndoScope scope( f.script, UndoScope::Enabled, "drag" );
		f.i()->setValue( value );
	}
	f.script->undo();
	EXPECT_EQ( f.i()->getValue(), 0 );
	EXPECT_FALSE( f.script->undoAvailable() );
	f.script->redo();
	EXPECT_EQ( f.i()->getValue(), 30 );
}

// The actions are built directly and never enacted; merging is decided by the plug they act on,
// not by the value they carry.
TEST( ValuePlugTest, SetValueActionMergesOnlyWithTheSamePlug )
{
	ScriptFixture f;
	using Action = ValuePlug::SetValueAction;
	boost::intrusive_ptr<Action> a = new Action( f.x(), new IntData( 1 ) );
	boost::intrusive_ptr<Action> b = new Action( f.x(), new IntData( 2 ) );
	boost::intrusive_ptr<Action> c = new Action( f.y(), new IntData( 3 ) );
	EXPECT_EQ( a->subject(), f.x() );
	EXPECT_TRUE( a->canMerge( b.get() ) );
	EXPECT_FALSE( a->canMerge( c.get() ) );
	EXPECT_FALSE( a->canMerge( nullptr ) );
	EXPECT_TRUE( a->isInstanceOf( ActionTypeId ) );
}

TEST( ValuePlugTest, NullValuesAreRefused )
{
	RawPlugPtr plug = new RawPlug( "p", Plug::In, new IntData( 3 ) );
	EXPECT_THROW( plug->setObjectValue( nullptr ), InvalidArgumentException );
	// The refused call must leave the earlier value in place.
	EXPECT_EQ( plug->getObjectValue<IntData>()->readable(), 3 );
}

TEST( ValuePlugTest, UnreferencedPlugsAreSetDirectly )
{
	// Enacting would take, then drop, the only reference to the plug.
	IntPlug *plug = new IntPlug( "p" );
	plug->setValue( 4 );
	EXPECT_EQ( plug->getValue(), 4 );
	// The current value becomes the default, so the default turns into 4.
	plug->resetDefault();
	EXPECT_EQ( plug->defaultValue(), 4 );
	// No smart pointer may hold this plug: releasing the last reference would destroy it, and this
	// delete would then be a second one.
	delete plug;
}

TEST( ValuePlugTest, SettingOutputsOutsideAComputeFails )
{
	ScriptFixture f;
	AddNodePtr add = new AddNode( "add" );
	f.script->addChild( add );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { add->sumPlug()->setValue( 3 ); }, "Cannot set value for plug \"ScriptNode.add.sum\" except during computation." );

	f.i()->setInput( add->sumPlug() );
	// An input plug with a connection cannot be set either, since its value comes from the source.
	EXPECT_THROW( f.i()->setValue( 2 ), Exception );
	EXPECT_FALSE( f.i()->settable() );
	EXPECT_FALSE( add->sumPlug()->settable() );
	EXPECT_TRUE( f.x()->settable() );
	EXPECT_TRUE( f.c()->settable() );
	// A container is settable only while its children are, so connecting y alone is enough to make
	// "c" unsettable, though x is still free.
	f.y()->setInput( add->sumPlug() );
	EXPECT_FALSE( f.c()->settable() );
}

// The chain is out to i to downstream. Cutting the first link changes the value of i and of
// downstream, so both are announced as set, and only then do both report an input change, even
// though the direct input of downstream is still i.
TEST( ValuePlugTest, DisconnectingAnnouncesThePlugSetBeforeTheInputChange )
{
	EventLog log;
	ScriptFixture f;
	NodePtr other = new Node( "other" );
	f.script->addChild( other );
	other->addChild( new IntPlug( "out", Plug::Out ) );
	other->addChild( new IntPlug( "downstream" ) );
	IntPlug *out = other->getChild<IntPlug>( "out" );
	IntPlug *downstream = other->getChild<IntPlug>( "downstream" );

	f.i()->setInput( out );
	downstream->setInput( f.i() );

	for( Node *node : { f.node.get(), other.get() } )
	{
		// Both signals of both nodes write to one log, because their relative order is what is
		// tested. Without a node argument the slot records full names from the script down.
		node->plugSetSignal().connect( log.plugSlot( "set " ) );
		node->plugInputChangedSignal().connect( log.plugSlot( "input " ) );
	}

	// Connecting announces no plug set.
	f.x()->setInput( out );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "input ScriptNode.n.c.x" } ) );

	f.i()->setInput( nullptr );
	EXPECT_EQ(
		log.take(),
		( std::vector<std::string>{
			"set ScriptNode.n.i", "set ScriptNode.other.downstream",
			"input ScriptNode.n.i", "input ScriptNode.other.downstream"
		} )
	);
}

TEST( ValuePlugTest, ReparentingAnnouncesBothParents )
{
	EventLog log;
	ScriptFixture f;
	ValuePlugPtr d = new ValuePlug( "d" );
	f.node->addChild( d );
	// Held by pointer because the fixture's lookup goes through "c", which x is about to leave.
	IntPlugPtr x = f.x();

	f.node->plugSetSignal().connect( log.plugSlot( "set ", f.node.get() ) );
	d->addChild( x );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "set c", "set d" } ) );
}

// A new plug may be given the address of a destroyed one, so a count that restarted could repeat
// an earlier pairing of plug and count.
TEST( ValuePlugTest, DirtyCountsOfNewPlugsExceedThoseOfDestroyedOnes )
{
	IntPlugPtr plug = new IntPlug( "p" );
	for( int i = 0; i < 5; ++i )
	{
		Plug::propagateDirtiness( plug.get() );
	}
	const std::uint64_t dirtyCount = plug->dirtyCount();
	// The old plug is released before the new one is made, so that its memory is free to be used
	// again.
	plug = nullptr;
	IntPlugPtr later = new IntPlug( "p" );
	EXPECT_GE( later->dirtyCount(), dirtyCount + 1 );
}

TEST( ValuePlugTest, IsSetToDefault )
{
	ScriptFixture f;
	EXPECT_TRUE( f.c()->isSetToDefault() );
	f.x()->setValue( 3 );
	EXPECT_FALSE( f.x()->isSetToDefault() );
	EXPECT_FALSE( f.c()->isSetToDefault() );
	f.x()->setToDefault();
	EXPECT_TRUE( f.c()->isSetToDefault() );
	// A container with no children counts as default, as there is no child to differ.
	EXPECT_TRUE( ValuePlugPtr( new ValuePlug )->isSetToDefault() );

	// An input connected to another input compares that plug's value with its
	// own default.
	f.i()->setInput( f.y() );
	// y holds 2 while the default of i is 0, so i is not at its default. Once y is set to 0 it is,
	// although 0 is not the default of y itself.
	EXPECT_FALSE( f.i()->isSetToDefault() );
	f.y()->setValue( 0 );
	EXPECT_TRUE( f.i()->isSetToDefault() );

	// A computed value is never a default, even when it equals it.
	AddNodePtr add = new AddNode( "add" );
	f.script->addChild( add );
	f.i()->setInput( add->sumPlug() );
	EXPECT_EQ( f.i()->getValue(), 0 );
	EXPECT_FALSE( f.i()->isSetToDefault() );
}

TEST( ValuePlugTest, SetToDefaultOfAContainerSetsEachChild )
{
	ScriptFixture f;
	f.x()->setValue( 7 );
	f.y()->setValue( 8 );
	{
		UndoScope scope( f.script );
		f.c()->setToDefault();
	}
	EXPECT_EQ( f.x()->getValue(), 1 );
	EXPECT_EQ( f.y()->getValue(), 2 );
	// One undo brings back both children, since the container's reset was recorded as a single
	// step.
	f.script->undo();
	EXPECT_EQ( f.x()->getValue(), 7 );
	EXPECT_EQ( f.y()->getValue(), 8 );
}

TEST( ValuePlugTest, ResetDefaultIsUndoable )
{
	ScriptFixture f;
	f.x()->setValue( 7 );
	const std::uint64_t dirtyCount = f.x()->dirtyCount();
	{
		UndoScope scope( f.script );
		// Resetting the container's default reaches its children: x takes its current 7 as
		// default, while y, still at 2, keeps its default of 2. No value changes, yet x must be
		// dirtied.
		f.c()->resetDefault();
	}
	EXPECT_EQ( f.x()->defaultValue(), 7 );
	EXPECT_EQ( f.y()->defaultValue(), 2 );
	EXPECT_TRUE( f.c()->isSetToDefault() );
	EXPECT_GT( f.x()->dirtyCount(), dirtyCount );

	f.script->undo();
	EXPECT_EQ( f.x()->defaultValue(), 1 );
	// The value stays 7 because it was set outside any undo scope; the undo takes back just the
	// change of default.
	EXPECT_EQ( f.x()->getValue(), 7 );
	f.script->redo();
	EXPECT_EQ( f.x()->defaultValue(), 7 );
}

TEST( ValuePlugTest, SetFromPairsChildrenInOrder )
{
	ValuePlugPtr a = new ValuePlug( "a" );
	for( const char *name : { "x", "y", "z" } )
	{
		a->addChild( new IntPlug( name ) );
	}
	ValuePlugPtr b = new ValuePlug( "b" );
	b->addChild( new IntPlug( "x", Plug::In, 5 ) );
	b->addChild( new IntPlug( "y", Plug::In, 6 ) );

	a->setFrom( b.get() );
	EXPECT_EQ( a->getChild<IntPlug>( "x" )->getValue(), 5 );
	EXPECT_EQ( a->getChild<IntPlug>( "y" )->getValue(), 6 );
	// The source has two children, so the third has no partner and is left as it was.
	EXPECT_EQ( a->getChild<IntPlug>( "z" )->getValue(), 0 );

	EXPECT_THROWS_WITH_TEXT( Exception, [&] { a->setFrom( nullptr ); }, "Unsupported plug type" );
}

TEST( ValuePlugTest, HashesOfContainers )
{
	ValuePlugPtr empty = new ValuePlug( "empty" );
	EXPECT_EQ( empty->hash(), MurmurHash() );
	EXPECT_EQ( empty->defaultHash(), MurmurHash() );

	ValuePlugPtr c = new ValuePlug( "c" );
	c->addChild( new IntPlug( "x", Plug::In, 1 ) );
	c->addChild( new IntPlug( "y", Plug::In, 2 ) );
	// The expected hash appends each child's value hash in child order; names play no part.
	// Changing x later alters the current hash but not the default hash.
	MurmurHash expected;
	expected.append( IntData( 1 ).hash() );
	expected.append( IntData( 2 ).hash() );
	EXPECT_EQ( c->hash(), expected );
	EXPECT_EQ( c->defaultHash(), expected );

	c->getChild<IntPlug>( "x" )->setValue( 3 );
	EXPECT_NE( c->hash(), expected );
	EXPECT_EQ( c->defaultHash(), expected );

	expectHashAppendsAsOneValue( c.get() );
}

TEST( ValuePlugTest, CreateCounterpartOfAContainer )
{
	ValuePlugPtr c = new ValuePlug( "c", Plug::In, Plug::Default | Plug::Dynamic );
	c->addChild( new IntPlug( "x", Plug::In, 4 ) );
	// The new direction is passed down to the children, so x becomes an output although the
	// original is an input; flags and defaults are kept.
	PlugPtr counterpart = c->createCounterpart( "d", Plug::Out );
	EXPECT_EQ( counterpart->typeId(), ValuePlugTypeId );
	EXPECT_EQ( counterpart->getName(), "d" );
	EXPECT_EQ( counterpart->direction(), Plug::Out );
	EXPECT_EQ( counterpart->getFlags(), c->getFlags() );
	const IntPlug *x = counterpart->getChild<IntPlug>( "x" );
	// An assertion, not an expectation, since the lines below dereference the pointer.
	ASSERT_TRUE( x );
	EXPECT_EQ( x->defaultValue(), 4 );
	EXPECT_EQ( x->direction(), Plug::Out );
}

// The connection is allowed and the hash passes through, but a container has no object to hand
// over, so reading the leaf fails. The failure is both thrown and sent as one error message with
// the same text.
TEST( ValuePlugTest, LeafTakingAContainerAsInput )
{
	ValuePlugPtr container = new ValuePlug( "container", Plug::Out );
	container->addChild( new IntPlug( "x", Plug::Out, 1 ) );
	RawPlugPtr leaf = new RawPlug( "leaf", Plug::In, new IntData( 0 ) );
	leaf->setInput( container );

	EXPECT_EQ( leaf->hash(), container->hash() );
	EXPECT_FALSE( leaf->isSetToDefault() );
	GraphTest::CapturedMessages messages;
	const std::string expected = "leaf : getValueInternal() returned NULL. This should be impossible, something has gone badly wrong internally to Korvel.";
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { leaf->getObjectValue<IntData>(); }, expected );
	EXPECT_EQ( messages.messages(), ( std::vector<CapturingMessageHandler::Message>{ GraphTest::errorMessage( "ValuePlug::getObjectValue", expected ) } ) );
}
