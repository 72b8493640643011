/*
 * Checks how metadata values are registered, replaced, removed, undone and announced. Most tests
 * make an edit, then compare the lines gathered by a `SignalLog` with the exact lines expected.
 * `take()` empties the log, so each comparison covers only what happened since the last one, and a
 * stray or missing signal shows up at once. Registrations against types and string targets outlive
 * the test that makes them, so tests here use keys or targets that the others do not look up.
 * Later tests drop the log and connect slots of their own, to see what happens when a slot throws,
 * edits the registry or outlives its node.
 */
#include "MetadataTestUtils.h"
#include "support/ExpectThrow.h"

#include "graph/GraphTestUtils.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <new>

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

using Lines = std::vector<std::string>;

namespace
{

// Gives the decimal form that `SignalLog` writes for a type id, so `TestNodeTypeId` becomes
// "194001" in the expected lines.
std::string id( TypeId typeId )
{
	return std::to_string( typeId );
}

// Takes its argument by value, so the caller's lines keep their order.
Lines sorted( Lines lines )
{
	std::sort( lines.begin(), lines.end() );
	return lines;
}

/// A script "s" holding a `TestNode` "n", whose per-node signals are
/// logged, with the log restricted to keys beginning "reg:".
struct ScriptFixture
{
	ScriptFixture()
		:	script( new ScriptNode( "s" ) ), node( new TestNode( "n" ) )
	{
		// The node has to be under the script before anything is edited: scopes opened on the
		// script then record its edits, and its full name becomes "s.n", as the expected lines
		// have it.
		script->addChild( node );
		log.setKeyPrefix( "reg:" );
		log.watch( node.get() );
	}

	ScriptNodePtr script;
	TestNodePtr node;
	// Declared last, so destroyed first: the connections end while the node still exists. The
	// slots capture the log's address, so a fixture must stay where it was built.
	SignalLog log;
};

} // namespace

TEST( MetadataRegistrationTest, InstanceValueUndoAndRedo )
{
	ScriptFixture f;
	const InternedString key( "reg:undo" );
	const std::string n = id( TestNodeTypeId );

	{
		// Two separate scopes make two undo steps, so each `undo()` below goes back by exactly one
		// registration.
		UndoScope scope( f.script );
		Metadata::registerValue( f.node.get(), key, stringData( "a" ) );
	}
	{
		UndoScope scope( f.script );
		Metadata::registerValue( f.node.get(), key, stringData( "b" ) );
	}
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "b" );
	// One edit of a node logs two lines, the global one and then the per-node one: "node 194001
	// reg:undo s.n", then "nodeSignal s.n reg:undo InstanceRegistered". Replacing "a" by "b" is
	// announced just like the first registration.
	EXPECT_EQ( f.log.take(), ( Lines{
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
	} ) );

	// Undoing a change puts the old value back as a registration; undoing
	// the first registration removes the key.
	f.script->undo();
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "a" );
	f.script->undo();
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "null" );
	// `text()` gives "null" both for a missing key and for a stored null, so the list of keys is
	// needed to show that the key itself has gone.
	std::vector<InternedString> keys;
	Metadata::registeredValues( f.node.get(), keys, true );
	EXPECT_TRUE( keys.empty() );
	EXPECT_EQ( f.log.take(), ( Lines{
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceDeregistered",
	} ) );

	// Redo replays the edits in their first order, "a" and then "b", and both count as
	// registrations again.
	f.script->redo();
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "a" );
	f.script->redo();
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "b" );
	EXPECT_EQ( f.log.take(), ( Lines{
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
	} ) );

	// Deregistration undoes too, and keeps persistence.
	{
		UndoScope scope( f.script );
		Metadata::deregisterValue( f.node.get(), key );
	}
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "null" );
	// Undoing a removal is announced as a registration, because the value "b" comes back.
	f.script->undo();
	EXPECT_EQ( text( Metadata::valueInternal( f.node.get(), key ) ), "b" );
	EXPECT_EQ( f.log.take(), ( Lines{
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceDeregistered",
		"node " + n + " reg:undo s.n", "nodeSignal s.n reg:undo InstanceRegistered",
	} ) );
}

TEST( MetadataRegistrationTest, PlugInstanceValueUndo )
{
	ScriptFixture f;
	const InternedString key( "reg:plug" );
	// The path is relative to the node: "in" is the `TestPlug` made by the `TestNode` constructor,
	// and "x" is its child.
	Plug *x = f.node->descendant<Plug>( "in.x" );
	{
		UndoScope scope( f.script );
		Metadata::registerValue( x, key, stringData( "a" ) );
	}
	f.script->undo();
	const std::string n = id( TestNodeTypeId );
	// A plug is announced by the type of its node and its path below that node, here 194001 and
	// 'in.x', followed by its full name s.n.in.x. The per-node line comes from the plug signal of
	// the watched node, not from a signal of the plug.
	EXPECT_EQ( f.log.take(), ( Lines{
		"plug " + n + " 'in.x' reg:plug s.n.in.x", "plugSignal s.n.in.x reg:plug InstanceRegistered",
		"plug " + n + " 'in.x' reg:plug s.n.in.x", "plugSignal s.n.in.x reg:plug InstanceDeregistered",
	} ) );
}

TEST( MetadataRegistrationTest, ChangesThatChangeNothing )
{
	ScriptFixture f;
	const InternedString key( "reg:same" );
	// Counts the undo steps by undoing everything, then redoes everything, so the values end up as
	// they were. Undo and redo emit signals of their own, so the log is emptied before returning;
	// a caller must `take()` any lines it wants to check first.
	auto undoSteps = [&] {
		size_t steps = 0;
		while( f.script->undoAvailable() )
		{
			f.script->undo();
			++steps;
		}
		while( f.script->redoAvailable() )
		{
			f.script->redo();
		}
		f.log.take();
		return steps;
	};

	{
		UndoScope scope( f.script );
		Metadata::registerValue( f.node.get(), key, stringData( "a" ), true );
	}
	f.log.take();
	// Later counts are compared with this one, so they do not depend on how many steps the setup
	// itself left.
	const size_t steps = undoSteps();

	// An equal value, the same pointer, and removing an absent key: no
	// undo step and no signal.
	const ConstDataPtr value = stringData( "v" );
	{
		UndoScope scope( f.script );
		Metadata::registerValue( f.node.get(), key, stringData( "a" ), true );
		Metadata::deregisterValue( f.node.get(), "reg:absent" );
		// The key was absent until now, so storing null is a real change. It alone gives this
		// scope its undo step; the two calls before it add nothing.
		Metadata::registerValue( f.node.get(), "reg:null", nullptr );
	}
	// Drops the lines of that one real change, so that the next check sees only the repeated null.
	f.log.take();
	{
		UndoScope scope( f.script );
		Metadata::registerValue( f.node.get(), "reg:null", nullptr );
	}
	EXPECT_EQ( f.log.take(), Lines() );
	// The one extra step is the first registration of "reg:null". Had the scope that repeats it
	// left a step too, the count would be `steps + 2`.
	EXPECT_EQ( undoSteps(), steps + 1 );

	// Another persistence is a change.
	{
		UndoScope scope( f.script );
		// The value equals the stored one and only the last argument differs, yet this is
		// announced and can be undone.
		Metadata::registerValue( f.node.get(), key, stringData( "a" ), false );
	}
	EXPECT_EQ( f.log.take(), ( Lines{ "node " + id( TestNodeTypeId ) + " reg:same s.n", "nodeSignal s.n reg:same InstanceRegistered" } ) );
	EXPECT_EQ( undoSteps(), steps + 2 );

	std::vector<InternedString> keys;
	// `undoSteps()` redid everything, so the key is now held without persistence, and the fourth
	// argument leaves such keys out. The undo below brings the persistent registration back, and
	// the count goes from 0 to 1.
	Metadata::registeredValues( f.node.get(), keys, true, true );
	EXPECT_EQ( std::count( keys.begin(), keys.end(), key ), 0 );
	f.script->undo();
	keys.clear();
	Metadata::registeredValues( f.node.get(), keys, true, true );
	EXPECT_EQ( std::count( keys.begin(), keys.end(), key ), 1 );
}

TEST( MetadataRegistrationTest, NullInstanceValues )
{
	ScriptFixture f;
	Metadata::registerValue( f.node.get(), "reg:null", nullptr );
	std::vector<InternedString> keys;
	Metadata::registeredValues( f.node.get(), keys, true );
	EXPECT_EQ( keys, std::vector<InternedString>{ "reg:null" } );
	// A stored null cannot be told from a missing value by lookup alone; only the list of keys and
	// the signal show that something was registered.
	EXPECT_EQ( Metadata::valueInternal( f.node.get(), "reg:null" ), nullptr );
	EXPECT_EQ( f.log.take(), ( Lines{ "node " + id( TestNodeTypeId ) + " reg:null s.n", "nodeSignal s.n reg:null InstanceRegistered" } ) );
}

TEST( MetadataRegistrationTest, ComponentsWithoutSignals )
{
	SignalLog log;
	log.setKeyPrefix( "reg:" );

	// A plug without a node, and a component that is neither node nor plug,
	// keep their values and announce nothing.
	PlugPtr plug = new Plug( "loose" );
	// The child has a parent but no node above it, so there is no node type or path under which to
	// announce its edits.
	plug->addChild( new Plug( "child" ) );
	GraphComponentPtr component = new GraphComponent( "component" );
	Metadata::registerValue( plug->getChild( "child" ), "reg:loose", stringData( "a" ) );
	Metadata::registerValue( component.get(), "reg:loose", stringData( "b" ) );
	EXPECT_EQ( text( Metadata::valueInternal( plug->getChild( "child" ), "reg:loose" ) ), "a" );
	EXPECT_EQ( text( Metadata::valueInternal( component.get(), "reg:loose" ) ), "b" );
	EXPECT_EQ( log.take(), Lines() );

	// A node whose signals nobody requested gets only the global ones.
	TestNodePtr node = new TestNode( "quiet" );
	Metadata::registerValue( node->descendant<Plug>( "in.y" ), "reg:quiet", stringData( "c" ) );
	// The full name starts at the topmost parent, and this node has none, so it is "quiet.in.y"
	// with no script name in front.
	EXPECT_EQ( log.take(), ( Lines{ "plug " + id( TestNodeTypeId ) + " 'in.y' reg:quiet quiet.in.y" } ) );
}

TEST( MetadataRegistrationTest, UnheldComponentsAreChangedDirectly )
{
	// A component that nothing holds yet, as inside its constructor, takes
	// its values directly, and survives: a reference taken and dropped for
	// the edit would destroy it.
	TestNode node( "unheld" );
	Metadata::registerValue( &node, "reg:unheld", stringData( "a" ) );
	// The plug is held by its parent, but the node above it is not, so an edit of a child must not
	// take a reference to the node either.
	Metadata::registerValue( node.inPlug(), "reg:unheld", stringData( "b" ) );
	EXPECT_EQ( text( Metadata::valueInternal( &node, "reg:unheld" ) ), "a" );
	EXPECT_EQ( text( Metadata::valueInternal( node.inPlug(), "reg:unheld" ) ), "b" );
	Metadata::deregisterValue( &node, "reg:unheld" );
	EXPECT_EQ( text( Metadata::valueInternal( &node, "reg:unheld" ) ), "null" );
	// The count is still zero, so no edit has left a reference behind. The node lives on the stack
	// and is destroyed at the end of the scope.
	EXPECT_EQ( node.refCount(), 0 );
}

TEST( MetadataRegistrationTest, TypeRegistrationSignals )
{
	const std::string t = id( TestNodeTypeId );
	const std::string p = id( TestPlugTypeId );
	TestNodePtr a = new TestNode( "a" );
	DerivedTestNodePtr b = new DerivedTestNode( "b" );
	OtherNodePtr c = new OtherNode( "c" );
	// Two nested plugs of the test type, "c.tp" and "c.tp.inner", show that plugs are found below
	// the top level too, and on a node whose own type is not `TestNode`.
	c->addChild( new TestPlug( "tp" ) );
	c->getChild( "tp" )->addChild( new TestPlug( "inner" ) );
	// Never watched, so it adds no per-node lines; it serves only to look up a stored value at the
	// end.
	TestNodePtr unwatched = new TestNode( "unwatched" );

	SignalLog log;
	log.setKeyPrefix( "reg:" );
	log.watch( a.get() );
	log.watch( b.get() );
	log.watch( c.get() );

	// One edit with the lines it must log, split into global and per-node ones because only the
	// global ones have a fixed order.
	struct Case
	{
		std::function<void ()> change;
		Lines global;
		/// In no particular order: the store has none.
		Lines perNode;
	};

	// The rows run in order against the same registry and build on one another. "reg:type" is
	// registered, removed and removed again, and the last is silent because the key has already
	// gone; "in.*" follows the same course. Moving or dropping a row changes what its neighbours
	// log.
	const Case cases[] = {
		// Node types: the nodes of the type and of derived types.
		{ [] { Metadata::registerValue( TestNodeTypeId, "reg:type", stringData( "v" ) ); }, { "node " + t + " reg:type null" }, { "nodeSignal a reg:type TypeRegistered", "nodeSignal b reg:type TypeRegistered" } },
		{ [] { Metadata::deregisterValue( TestNodeTypeId, "reg:type" ); }, { "node " + t + " reg:type null" }, { "nodeSignal a reg:type TypeDeregistered", "nodeSignal b reg:type TypeDeregistered" } },
		{ [] { Metadata::deregisterValue( TestNodeTypeId, "reg:type" ); }, {}, {} },
		// Even with nobody watching a node of the type, the global signal fires.
		{ [] { Metadata::registerValue( NodeTypeId, "reg:all", stringData( "v" ) ); }, { "node " + id( NodeTypeId ) + " reg:all null" }, { "nodeSignal a reg:all TypeRegistered", "nodeSignal b reg:all TypeRegistered", "nodeSignal c reg:all TypeRegistered" } },
		// Plug types: every plug of the type, of every watched node.
		{ [] { Metadata::registerValue( TestPlugTypeId, "reg:plugType", stringData( "v" ) ); }, { "plug " + p + " '' reg:plugType null" }, { "plugSignal a.in reg:plugType TypeRegistered", "plugSignal b.in reg:plugType TypeRegistered", "plugSignal c.tp reg:plugType TypeRegistered", "plugSignal c.tp.inner reg:plugType TypeRegistered" } },
		// Other types: nothing at all.
		{ [] { Metadata::registerValue( GraphComponentTypeId, "reg:gc", stringData( "v" ) ); }, {}, {} },
		// Node type and path: the matching plugs of the nodes of the type.
		{ [] { Metadata::registerValue( TestNodeTypeId, "in.x", "reg:path", stringData( "v" ) ); }, { "plug " + t + " 'in.x' reg:path null" }, { "plugSignal a.in.x reg:path TypeRegistered", "plugSignal b.in.x reg:path TypeRegistered" } },
		{ [] { Metadata::registerValue( TestNodeTypeId, "in.*", "reg:pattern", stringData( "v" ) ); }, { "plug " + t + " 'in.*' reg:pattern null" }, { "plugSignal a.in.x reg:pattern TypeRegistered", "plugSignal a.in.y reg:pattern TypeRegistered", "plugSignal b.in.x reg:pattern TypeRegistered", "plugSignal b.in.y reg:pattern TypeRegistered" } },
		{ [] { Metadata::deregisterValue( TestNodeTypeId, "in.*", "reg:pattern" ); }, { "plug " + t + " 'in.*' reg:pattern null" }, { "plugSignal a.in.x reg:pattern TypeDeregistered", "plugSignal a.in.y reg:pattern TypeDeregistered", "plugSignal b.in.x reg:pattern TypeDeregistered", "plugSignal b.in.y reg:pattern TypeDeregistered" } },
		{ [] { Metadata::deregisterValue( TestNodeTypeId, "in.*", "reg:pattern" ); }, {}, {} },
		// Plug type and path: paths relative to each plug of the type.
		{ [] { Metadata::registerValue( TestPlugTypeId, "x", "reg:plugPath", stringData( "v" ) ); }, { "plug " + p + " 'x' reg:plugPath null" }, { "plugSignal a.in.x reg:plugPath TypeRegistered", "plugSignal b.in.x reg:plugPath TypeRegistered" } },
		{ [] { Metadata::registerValue( TestPlugTypeId, "inner", "reg:plugPath2", stringData( "v" ) ); }, { "plug " + p + " 'inner' reg:plugPath2 null" }, { "plugSignal c.tp.inner reg:plugPath2 TypeRegistered" } },
		// A type outside the node and plug hierarchies with a path: only the
		// global signal.
		{ [] { Metadata::registerValue( GraphComponentTypeId, "in", "reg:gcPath", stringData( "v" ) ); }, { "plug " + id( GraphComponentTypeId ) + " 'in' reg:gcPath null" }, { "plugSignal a.in reg:gcPath TypeRegistered", "plugSignal b.in reg:gcPath TypeRegistered" } },
	};

	for( size_t i = 0; i < std::size( cases ); ++i )
	{
		// Adds the row's index to the message of any failure below, since the rows share the same
		// checks.
		SCOPED_TRACE( i );
		cases[i].change();
		Lines lines = log.take();
		Lines global, perNode;
		for( const auto &line : lines )
		{
			// Both per-node prefixes are 10 characters long. Global lines begin "node " or "plug
			// ", with a space after the fourth character, so they match neither.
			const bool isPerNode = line.compare( 0, 10, "nodeSignal" ) == 0 || line.compare( 0, 10, "plugSignal" ) == 0;
			( isPerNode ? perNode : global ).push_back( line );
		}
		// The global signal comes first.
		EXPECT_EQ( lines.size(), global.size() + perNode.size() );
		// Compares the start of the whole log with the global lines taken from it, so a per-node
		// line logged before a global one makes this fail. `lines` is at least as long as
		// `global`, so the comparison stays in range.
		EXPECT_TRUE( std::equal( global.begin(), global.end(), lines.begin() ) );
		EXPECT_EQ( global, cases[i].global );
		EXPECT_EQ( sorted( perNode ), sorted( cases[i].perNode ) );
	}

	// A registration on GraphComponent is stored even though nothing was
	// said.
	EXPECT_EQ( text( Metadata::valueInternal( unwatched.get(), "reg:gc" ) ), "v" );
}

TEST( MetadataRegistrationTest, StringTargetSignals )
{
	SignalLog log;
	log.setKeyPrefix( "reg:" );
	Metadata::registerValue( "regTarget", "reg:key", stringData( "a" ) );
	Metadata::registerValue( "regTarget", "reg:key", stringData( "b" ) );
	Metadata::deregisterValue( "regTarget", "reg:key" );
	Metadata::deregisterValue( "regTarget", "reg:key" );
	Metadata::deregisterValue( "regNeverTarget", "reg:key" );
	// Five calls give three lines: two registrations and the first removal. Removing the key
	// again, or from a target that never had it, is silent. These lines carry no reason, so
	// registering and removing look alike.
	EXPECT_EQ( log.take(), ( Lines{ "value regTarget reg:key", "value regTarget reg:key", "value regTarget reg:key" } ) );
}

TEST( MetadataRegistrationTest, EmptyFunctionsAreRefused )
{
	SignalLog log;
	log.setKeyPrefix( "reg:" );
	const std::string message = "Cannot register an empty function for metadata key \"reg:empty\"";
	// Values stored beforehand under the same key show that a refused registration neither
	// replaces nor removes what is there.
	Metadata::registerValue( "regEmptyTarget", "reg:empty", stringData( "kept" ) );
	Metadata::registerValue( TestNodeTypeId, "reg:empty", stringData( "kept" ) );
	// Drops the lines of the two registrations above, so that the last check covers only the
	// refused ones.
	log.take();
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [] { Metadata::registerValue( "regEmptyTarget", "reg:empty", Metadata::ValueFunction() ); }, message );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [] { Metadata::registerValue( TestNodeTypeId, "reg:empty", Metadata::GraphComponentValueFunction() ); }, message );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [] { Metadata::registerValue( TestNodeTypeId, "in", "reg:empty", Metadata::PlugValueFunction() ); }, message );

	// The earlier registrations stand, and nothing was announced.
	TestNodePtr node = new TestNode;
	EXPECT_EQ( text( Metadata::valueInternal( "regEmptyTarget", "reg:empty" ) ), "kept" );
	EXPECT_EQ( text( Metadata::valueInternal( node.get(), "reg:empty" ) ), "kept" );
	// The path "in" had no earlier registration, so nothing may be found here; the value stored
	// for the node type does not reach its plugs.
	EXPECT_EQ( text( Metadata::valueInternal( node->inPlug(), "reg:empty" ) ), "null" );
	EXPECT_EQ( log.take(), Lines() );
}

TEST( MetadataRegistrationTest, FailingSlotsAreReported )
{
	GraphTest::CapturedMessages messages;
	std::vector<std::string> calls;
	// The three slots act only on this test's key. They are scoped, so the throwing ones are
	// disconnected at the end and do not affect later tests.
	boost::signals2::scoped_connection first = Metadata::valueChangedSignal().connect(
		[&]( InternedString, InternedString key ) {
			if( key == "reg:failing" )
			{
				calls.push_back( "first" );
				throw Tavrix::Exception( "Slot failed" );
			}
		}
	);
	boost::signals2::scoped_connection second = Metadata::valueChangedSignal().connect(
		[&]( InternedString, InternedString key ) {
			if( key == "reg:failing" )
			{
				calls.push_back( "second" );
				// An int is no exception type and carries no text, so the report for this slot can
				// only be "Unknown error".
				throw 1;
			}
		}
	);
	boost::signals2::scoped_connection third = Metadata::valueChangedSignal().connect(
		[&]( InternedString, InternedString key ) {
			if( key == "reg:failing" )
			{
				calls.push_back( "third" );
			}
		}
	);

	// The call returns normally although two slots throw: the value is stored, and the exceptions
	// do not reach the caller.
	Metadata::registerValue( "failingTarget", "reg:failing", stringData( "a" ) );
	EXPECT_EQ( text( Metadata::valueInternal( "failingTarget", "reg:failing" ) ), "a" );
	// Slots run in the order they were connected, and a throw from one does not keep the later
	// ones from running.
	EXPECT_EQ( calls, ( std::vector<std::string>{ "first", "second", "third" } ) );
	EXPECT_EQ(
		messages.messages(),
		( std::vector<CapturingMessageHandler::Message>{
			GraphTest::errorMessage( "Emitting signal", "Slot failed" ),
			GraphTest::errorMessage( "Emitting signal", "Unknown error" ),
		} )
	);
}

TEST( MetadataRegistrationTest, SlotsMayUseTheRegistry )
{
	// Slots of every per-node emission may look up, register, request
	// signals of new nodes and destroy nodes, on this thread.
	std::vector<TestNodePtr> nodes;
	for( int i = 0; i < 8; ++i )
	{
		nodes.push_back( new TestNode( "n" + std::to_string( i ) ) );
	}
	std::vector<TestNodePtr> made;
	std::vector<std::string> seen;
	// Declared after the vectors that the slots refer to, so the slots are disconnected before
	// those vectors are destroyed.
	std::vector<boost::signals2::scoped_connection> connections;
	for( const auto &node : nodes )
	{
		connections.emplace_back( Metadata::nodeValueChangedSignal( node.get() ).connect(
			[&]( Node *n, InternedString key, Metadata::ValueChangedReason ) {
				// The slot's own registration of "reg:seen" signals the same node. Without this
				// check that nested call would run the body again and add a second entry to
				// `seen`.
				if( key != "reg:reentrant" )
				{
					return;
				}
				// The new value can already be looked up while its registration is still being
				// announced.
				seen.push_back( n->getName().string() + "=" + text( Metadata::valueInternal( n, key ) ) );
				Metadata::registerValue( n, "reg:seen", stringData( "yes" ) );
				// A registration for a whole type, made while another one is still being
				// announced. The node's name makes the key differ from slot to slot.
				Metadata::registerValue( TestPlugTypeId, "reg:fromSlot" + n->getName().string(), stringData( "v" ) );
				TestNodePtr fresh = new TestNode;
				Metadata::nodeValueChangedSignal( fresh.get() );
				// Keeps the new node alive after the slot returns, so that its signals still exist
				// while the outer emission goes on.
				made.push_back( fresh );
				// Destroys the nodes not yet signalled, among others.
				nodes.clear();
			}
		) );
	}

	Metadata::registerValue( TestNodeTypeId, "reg:reentrant", stringData( "v" ) );
	// The first slot to run drops the other nodes, so their slots must not be called and there is
	// one entry, not eight. It has to be an assertion, because the next line reads `seen[0]`.
	ASSERT_EQ( seen.size(), 1u );
	// Which node comes first is not fixed, so the name is cut off before comparing: "n3=v" would
	// leave "=v".
	EXPECT_EQ( seen[0].substr( seen[0].find( '=' ) ), "=v" );
	EXPECT_EQ( made.size(), 1u );
	EXPECT_TRUE( nodes.empty() );
}

namespace
{

/// Components made always at the same address, so that the test can show
/// that a component made where another died inherits nothing from it.
template<typename Base>
class Reused : public Base
{

	public :

		using Base::Base;

		// Hands out the same block every time, so at most one object for each `Base` may exist at
		// once; a second would be built on top of the first. A size over the block's only fails
		// the test, it does not stop the construction.
		static void *operator new( size_t size )
		{
			EXPECT_LE( size, sizeof( g_storage ) );
			return &g_storage;
		}

		// Does nothing because the storage is static. The destructor has still run by then, and
		// that is the part this test relies on.
		static void operator delete( void * )
		{
		}

	private :

		// Each `Base` has a block of its own, so a node, a plug and a plain component can exist
		// side by side.
		static inline std::aligned_storage_t<1024, alignof( std::max_align_t )> g_storage;

};

} // namespace

TEST( MetadataRegistrationTest, DestroyedComponentsLeaveNothing )
{
	const InternedString key( "reg:destroyed" );
	int calls = 0;
	const void *address = nullptr;
	{
		boost::intrusive_ptr<Reused<TestNode>> node = new Reused<TestNode>( "first" );
		boost::intrusive_ptr<Reused<Plug>> plug = new Reused<Plug>( "first" );
		boost::intrusive_ptr<Reused<GraphComponent>> component = new Reused<GraphComponent>( "first" );
		address = node.get();
		Metadata::registerValue( component.get(), key, stringData( "component" ) );
		Metadata::registerValue( node.get(), key, stringData( "node" ) );
		Metadata::registerValue( plug.get(), key, stringData( "plug" ) );
		Metadata::registerValue( node->inPlug(), key, stringData( "child" ) );
		// A plain connection, not a scoped one: if it has ended later on, the node's destruction
		// ended it and not this object.
		boost::signals2::connection connection = Metadata::nodeValueChangedSignal( node.get() ).connect(
			[&]( Node *, InternedString, Metadata::ValueChangedReason ) { ++calls; }
		);
		Metadata::registerValue( node.get(), key, stringData( "again" ) );
		// The slot was connected after the "node" registration, so it has counted only "again".
		EXPECT_EQ( calls, 1 );
		// Destroys the node before the end of the block, so that the connection can be examined
		// while it is still in scope.
		node = nullptr;
		// Destroying the node ended the connection.
		EXPECT_FALSE( connection.connected() );
	}

	boost::intrusive_ptr<Reused<TestNode>> node = new Reused<TestNode>( "second" );
	boost::intrusive_ptr<Reused<Plug>> plug = new Reused<Plug>( "second" );
	boost::intrusive_ptr<Reused<GraphComponent>> component = new Reused<GraphComponent>( "second" );
	// The rest proves something only if the new node really lies where the old one was, so the
	// test stops here otherwise.
	ASSERT_EQ( node.get(), address );
	EXPECT_EQ( Metadata::valueInternal( node.get(), key ), nullptr );
	EXPECT_EQ( Metadata::valueInternal( plug.get(), key ), nullptr );
	EXPECT_EQ( Metadata::valueInternal( component.get(), key ), nullptr );
	std::vector<InternedString> keys;
	Metadata::registeredValues( node.get(), keys, true );
	EXPECT_TRUE( keys.empty() );
	// The new node must get signals without slots, not those of the node that was at this address
	// before.
	EXPECT_TRUE( Metadata::nodeValueChangedSignal( node.get() ).empty() );
	EXPECT_TRUE( Metadata::plugValueChangedSignal( node.get() ).empty() );
	Metadata::registerValue( node.get(), key, stringData( "new" ) );
	// The first slot counted one call; had it survived with the address, the registration above
	// would have made it two.
	EXPECT_EQ( calls, 1 );
}
