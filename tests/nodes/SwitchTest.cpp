/*
 * Builds small graphs around a switch node and checks both the value read from its output and the
 * plug that output takes as its input. Two modes run through the tests. While "index" and
 * "enabled" are not computed, the output is connected to the chosen element; once either is
 * computed, that connection goes and the switch forwards the chosen element for the current
 * context. `IntSwitch` supplies elements whose values tell their positions, and `FrameNode`
 * supplies a computed value that follows the frame, so reads that depend on it need a context in
 * scope with its frame set.
 */
#include "nodes/ScopedIntPlug.h"
#include "nodes/SwitchTestUtils.h"
#include "support/ExpectThrow.h"

#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"

#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/NameSwitch.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Korvel;
using namespace SwitchTest;
using ComputeTest::EngineTest;
using ComputeTest::MonitorScope;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;

// The largest `size_t`, used as the maximum size of the array made by hand and expected of the one
// that `setup` makes, so both kinds of array have the same limit.
const size_t g_noLimit = std::numeric_limits<size_t>::max();

/// A switch of `IntPlug`s whose `count` chosen elements each take their
/// input from a plug of `sources` holding 100 plus the element's position,
/// so that the value read from "out" tells which element passed.
///
/// With `resize`, the switch is made by `setup` and its array gains a free
/// element as each one is connected, so it ends with `count` + 1 elements.
/// Without, "in" (holding `count` elements, all of which count) and "out"
/// are added by hand, as a script being loaded adds them.
struct IntSwitch
{

	IntSwitch( size_t count, bool resize )
		:	sources( new Node( "sources" ) ), node( new Switch )
	{
		if( resize )
		{
			IntPlugPtr prototype = new IntPlug( "prototype" );
			node->setup( prototype.get() );
		}
		else
		{
			// All `count` elements have to exist from the start here, because connecting an
			// element of this array does not add another for the loop below to use.
			node->addChild( new ArrayPlug( "in", Plug::In, new IntPlug( "in0" ), count, g_noLimit, Plug::Default, /* resizeWhenInputsChange = */ false ) );
			node->addChild( new IntPlug( "out", Plug::Out ) );
		}
		// In the resizing form the loop depends on its own connections: `setup` leaves one
		// element, and connecting element `i` creates element `i` + 1 for the next pass. For a
		// `count` of 2, connecting "in0" adds "in1", and connecting "in1" adds the free "in2".
		for( size_t i = 0; i < count; ++i )
		{
			IntPlugPtr source = new IntPlug( "source" );
			sources->addChild( source );
			source->setValue( 100 + static_cast<int>( i ) );
			element( i )->setInput( source );
		}
	}

	// `i` is the position in the array, so in the resizing form `element( count )` is the free
	// last element.
	IntPlug *element( size_t i ) { return node->inPlugs()->getChild<IntPlug>( i ); }
	IntPlug *out() { return static_cast<IntPlug *>( node->outPlug() ); }

	// Holds the source plugs for as long as the switch that reads them. Tests also add their own
	// plugs here and parent the node to a script when they need undo.
	NodePtr sources;
	SwitchPtr node;

};

/// A node whose "in" plug refuses one plug as its input.
class RefusingNode : public Node
{

	public :

		RefusingNode()
			:	Node( "RefusingNode" )
		{
			addChild( new IntPlug( "in" ) );
		}

		// Compares addresses, so only the very plug stored in `refused` is turned away, not others
		// of the same type or value. The base class is asked first and its refusals stand.
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override
		{
			return Node::acceptsInput( plug, inputPlug ) && inputPlug != refused;
		}

		// Not owned, and only compared, never dereferenced. The test that sets it must keep the
		// plug alive itself.
		const Plug *refused = nullptr;

};

using NodesTest::ScopedIntPlug;
// The context variable that the index computation of the last test reads. As a reference, it names
// the same object that the scoped plug's header provides.
const Tavrix::InternedString &g_choiceName = NodesTest::g_scopedVariableName;

// Adds nothing to the fixture it derives from; it gives the tests their suite name. Inside this
// unnamed namespace the class hides the namespace of the same name, whose members are still
// reached through the using directive above.
class SwitchTest : public EngineTest
{
};

// Checks the type queries by id and by name for the switch and the class derived from it. Each row
// lists the whole chain of ancestors in `bases`, while `baseTypeId` is the direct parent alone.
TEST_F( SwitchTest, RunTimeTyping )
{
	struct Case
	{
		NodePtr node;
		Tavrix::TypeId typeId;
		const char *typeName;
		Tavrix::TypeId baseTypeId;
		std::vector<Tavrix::TypeId> bases;
		std::vector<const char *> baseNames;
	};
	const Case cases[] = {
		{
			new Switch, SwitchTypeId, "Korvel::Switch", ComputeNodeTypeId,
			{ ComputeNodeTypeId, DependencyNodeTypeId, NodeTypeId, GraphComponentTypeId },
			{ "Korvel::ComputeNode", "Korvel::DependencyNode", "Korvel::Node", "Korvel::GraphComponent" }
		},
		{
			new NameSwitch, NameSwitchTypeId, "Korvel::NameSwitch", SwitchTypeId,
			{ SwitchTypeId, ComputeNodeTypeId, DependencyNodeTypeId, NodeTypeId, GraphComponentTypeId },
			{ "Korvel::Switch", "Korvel::ComputeNode", "Korvel::DependencyNode", "Korvel::Node", "Korvel::GraphComponent" }
		},
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		EXPECT_EQ( c.node->typeId(), c.typeId );
		EXPECT_STREQ( c.node->typeName(), c.typeName );
		EXPECT_TRUE( c.node->isInstanceOf( c.typeId ) );
		EXPECT_TRUE( c.node->isInstanceOf( c.typeName ) );
		for( Tavrix::TypeId base : c.bases )
		{
			EXPECT_TRUE( c.node->isInstanceOf( base ) ) << base;
		}
		for( const char *base : c.baseNames )
		{
			EXPECT_TRUE( c.node->isInstanceOf( base ) ) << base;
		}
		// A type outside the chain has to be denied, or a query that answered true to everything
		// would pass the checks above.
		EXPECT_FALSE( c.node->isInstanceOf( ScriptNodeTypeId ) );
		EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( c.typeId ), c.baseTypeId );
		EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( c.typeId ), c.typeName );
	}
	// Derivation holds in one direction only: a name switch is a switch, but a plain switch is not
	// a name switch.
	EXPECT_FALSE( SwitchPtr( new Switch )->isInstanceOf( NameSwitchTypeId ) );
	EXPECT_EQ( SwitchPtr( new Switch )->getName(), "Switch" );
}

// A new switch has no "in" or "out", so both accessors give null until `setup` runs. The prototype
// then serves as a pattern for the first element and the output: type, default, range and metadata
// carry over, but its flags and name do not.
TEST_F( SwitchTest, SetupMakesCounterpartsOfThePrototype )
{
	SwitchPtr s = new Switch;
	EXPECT_EQ( childNames( s.get() ), ( Names{ "user", "index", "enabled" } ) );
	EXPECT_EQ( s->indexPlug()->defaultValue(), 0 );
	EXPECT_EQ( s->indexPlug()->minValue(), 0 );
	EXPECT_EQ( s->indexPlug()->maxValue(), std::numeric_limits<int>::max() );
	EXPECT_EQ( s->indexPlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_TRUE( s->enabledPlug()->defaultValue() );
	EXPECT_EQ( s->enabledPlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( s->inPlugs(), nullptr );
	EXPECT_EQ( s->outPlug(), nullptr );

	// A prototype that is not serialisable: the switch's plugs are.
	IntPlugPtr prototype = new IntPlug( "prototype", Plug::In, 7, -3, 9, Plug::Default & ~Plug::Serialisable );
	const Tavrix::ConstDataPtr red = new Tavrix::Color3fData( Imath::Color3f( 1, 0, 0 ) );
	const Tavrix::ConstDataPtr green = new Tavrix::Color3fData( Imath::Color3f( 0, 1, 0 ) );
	Metadata::registerValue( prototype.get(), "nodule:color", red );
	Metadata::registerValue( prototype.get(), "connectionGadget:color", green );
	s->setup( prototype.get() );

	EXPECT_EQ( childNames( s.get() ), ( Names{ "user", "index", "enabled", "in", "out" } ) );
	const ArrayPlug *in = s->inPlugs();
	ASSERT_TRUE( in );
	EXPECT_EQ( in->direction(), Plug::In );
	EXPECT_EQ( in->getFlags(), unsigned( Plug::Default ) );
	EXPECT_TRUE( in->resizeWhenInputsChange() );
	EXPECT_EQ( in->minSize(), 1u );
	EXPECT_EQ( in->maxSize(), g_noLimit );
	EXPECT_EQ( childNames( in ), ( Names{ "in0" } ) );

	const Plug *out = s->outPlug();
	// The cast gives both entries of the list one type, which the loop needs to deduce its own.
	// The element and the output then go through the same checks, as both are made from the
	// prototype.
	for( const Plug *plug : { static_cast<const Plug *>( in->getChild<IntPlug>( 0 ) ), out } )
	{
		// Fatal, because the `static_cast` below is valid only for a plug that exists and is an
		// `IntPlug`.
		ASSERT_TRUE( plug && plug->isInstanceOf( IntPlugTypeId ) );
		SCOPED_TRACE( plug->getName().string() );
		const IntPlug *intPlug = static_cast<const IntPlug *>( plug );
		EXPECT_EQ( intPlug->defaultValue(), 7 );
		EXPECT_EQ( intPlug->minValue(), -3 );
		EXPECT_EQ( intPlug->maxValue(), 9 );
		EXPECT_EQ( intPlug->getFlags(), unsigned( Plug::Default ) );
		// This compares pointers, so it passes only if the counterpart holds the very data object
		// registered on the prototype, not an equal copy.
		EXPECT_EQ( Metadata::value<Tavrix::Data>( plug, "nodule:color" ), red );
		EXPECT_EQ( Metadata::value<Tavrix::Data>( plug, "connectionGadget:color" ), green );
	}
	EXPECT_EQ( out->direction(), Plug::Out );
	// The connection is there straight after `setup`, because "index" is a constant 0 and the
	// first element is the one to pass.
	EXPECT_EQ( out->getInput(), in->getChild<Plug>( 0 ) );
	EXPECT_EQ( s->activeInPlug(), in->getChild<Plug>( 0 ) );
}

// `setup` has to look for both plugs before it adds either. In the "out alone" case, adding "in"
// before finding "out" would leave a half-made switch behind the exception. With both present, the
// message names "in".
TEST_F( SwitchTest, SetupTwiceThrowsAndMakesNothing )
{
	struct Case
	{
		const char *name;
		bool hasIn;
		bool hasOut;
		std::string message;
	};
	const Case cases[] = {
		{ "both", true, true, "Switch already has an \"in\" plug." },
		{ "in alone", true, false, "Switch already has an \"in\" plug." },
		{ "out alone", false, true, "Switch already has an \"out\" plug." },
	};
	IntPlugPtr prototype = new IntPlug( "prototype" );
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		SwitchPtr s = new Switch;
		if( c.hasIn )
		{
			s->addChild( new ArrayPlug( "in", Plug::In, new IntPlug( "in0" ) ) );
		}
		if( c.hasOut )
		{
			s->addChild( new IntPlug( "out", Plug::Out ) );
		}
		const Names before = childNames( s.get() );
		EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { s->setup( prototype.get() ); }, c.message );
		EXPECT_EQ( childNames( s.get() ), before );
		if( c.hasIn )
		{
			// The names above cover the switch's direct children only; this shows that the
			// existing array gained no element either.
			EXPECT_EQ( childNames( s->inPlugs() ), ( Names{ "in0" } ) );
		}
	}
}

// Each case is read with "index" taking its value through a connection
// from another node's input plug (the switch connects "out" to the chosen
// element) and from a computation (the switch forwards the chosen element's
// hash and value).
TEST_F( SwitchTest, IndexWrapsAroundTheElementsThatCount )
{
	struct Case
	{
		size_t count;
		bool resize;
		int index;
		size_t expected;
	};
	// 2^31 leaves 2 when divided by 3 and by 7. `intMin` stands for 2^64 - 2^31, which gives 1 - 2
	// = -1, so 2, by 3, and 2 - 2 = 0 by 7. `intMax` is 2^31 - 1, which gives 2 - 1 = 1 by 3.
	const int intMin = std::numeric_limits<int>::min();
	const int intMax = std::numeric_limits<int>::max();
	const Case cases[] = {
		// Arrays that grow with their inputs: the free last element never
		// counts.
		{ 2, true, 0, 0 },
		{ 2, true, 1, 1 },
		{ 2, true, 2, 0 },
		{ 2, true, 3, 1 },
		{ 1, true, 5, 0 },
		// An array that does not grow: every element counts.
		{ 3, false, 4, 1 },
		{ 3, false, 2, 2 },
		{ 1, false, 3, 0 },
		// Negative values, which only a connection brings, stand for 2^64
		// plus the value; 2^64 leaves 0 when divided by 2, 1 by 3 and by
		// 5, 2 by 7.
		{ 2, true, -1, 1 },
		{ 5, true, -1, 0 },
		{ 3, false, -1, 0 },
		{ 3, false, -2, 2 },
		{ 7, false, -1, 1 },
		{ 3, false, intMin, 2 },
		{ 7, false, intMin, 0 },
		{ 3, false, intMax, 1 },
	};
	for( const Case &c : cases )
	{
		for( bool computed : { false, true } )
		{
			SCOPED_TRACE( "count " + std::to_string( c.count ) + ( c.resize ? " resizing" : "" ) + ", index " + std::to_string( c.index ) + ( computed ? ", computed" : ", connected" ) );
			IntSwitch s( c.count, c.resize );
			FrameNodePtr frames = new FrameNode;
			IntPlugPtr indexSource = new IntPlug( "indexSource" );
			s.sources->addChild( indexSource );
			if( computed )
			{
				// `FrameNode` adds the frame to its offset, so at frame 0, set below, it computes
				// exactly `c.index`, negative values included.
				frames->offsetPlug()->setValue( c.index );
				s.node->indexPlug()->setInput( frames->outPlug() );
			}
			else
			{
				// The value is set after the connection is made, so the switch has to follow a
				// change upstream and not just read the source once when it is connected.
				s.node->indexPlug()->setInput( indexSource );
				indexSource->setValue( c.index );
			}

			Context context;
			context.setFrame( 0 );
			Context::Scope scope( &context );
			EXPECT_EQ( s.out()->getValue(), 100 + static_cast<int>( c.expected ) );
			EXPECT_EQ( s.node->activeInPlug(), s.element( c.expected ) );
			if( computed )
			{
				EXPECT_EQ( s.out()->getInput(), nullptr );
				// Equal hashes let the output and the element share one cache entry, so forwarding
				// must add nothing of its own to the hash.
				EXPECT_EQ( s.out()->hash(), s.element( c.expected )->hash() );
			}
			else
			{
				EXPECT_EQ( s.out()->getInput(), s.element( c.expected ) );
			}
		}
	}
}

TEST_F( SwitchTest, ConnectingElementsGrowsTheArray )
{
	IntSwitch s( 2, true );
	EXPECT_EQ( childNames( s.node->inPlugs() ), ( Names{ "in0", "in1", "in2" } ) );
	// Disconnecting "in1" leaves two free elements at the end, and the array drops one of them to
	// keep a single free element.
	s.element( 1 )->setInput( nullptr );
	EXPECT_EQ( childNames( s.node->inPlugs() ), ( Names{ "in0", "in1" } ) );
}

// Shows that passing a value through costs no second computation, whichever of the input and the
// output is read first. The counts depend on the order of the reads, so a read added in between
// can change them.
TEST_F( SwitchTest, OutputSharesTheCachedValueOfTheInputItPasses )
{
	using ComputeTest::AddNode;
	boost::intrusive_ptr<AddNode> first = new AddNode;
	boost::intrusive_ptr<AddNode> second = new AddNode;
	first->aPlug()->setValue( 10 );
	second->aPlug()->setValue( 20 );
	FrameNodePtr frames = new FrameNode;

	SwitchPtr s = new Switch;
	IntPlugPtr prototype = new IntPlug( "prototype" );
	s->setup( prototype.get() );
	s->inPlugs()->getChild<Plug>( 0 )->setInput( first->sumPlug() );
	s->inPlugs()->getChild<Plug>( 1 )->setInput( second->sumPlug() );
	s->indexPlug()->setInput( frames->outPlug() );
	const IntPlug *out = static_cast<IntPlug *>( s->outPlug() );
	// With a connection in place the output would take its value through that, and the forwarding
	// under test would not run.
	ASSERT_EQ( out->getInput(), nullptr );

	Context context;
	// The scope refers to `context` itself, so each later `setFrame` changes the context that
	// reads already use, with no new scope.
	Context::Scope scope( &context );

	// The input first, then the output, which finds its hash and value.
	context.setFrame( 1 );
	// Reading the index first puts its hash and value in the caches. Otherwise they would be
	// counted in the monitored block, where only the output's own hash is expected.
	EXPECT_EQ( frames->outPlug()->getValue(), 1 );
	EXPECT_EQ( second->sumPlug()->getValue(), 20 );
	{
		MonitorScope monitored;
		EXPECT_EQ( out->getValue(), 20 );
		EXPECT_EQ( monitored.monitor->computeCount(), 0u );
		EXPECT_EQ( monitored.monitor->hashCount(), 1u );
		EXPECT_EQ( monitored.monitor->hashCount( out ), 1u );
	}
	EXPECT_EQ( second->computeCount, 1 );

	// The output first, then the input, which finds what the output stored.
	context.setFrame( 2 );
	// Index 2 wraps around the two connected elements to 0, so the first node passes. This frame
	// is new to the caches, so this read does all the work that the next block finds done.
	EXPECT_EQ( out->getValue(), 10 );
	{
		MonitorScope monitored;
		EXPECT_EQ( first->sumPlug()->getValue(), 10 );
		EXPECT_EQ( monitored.monitor->computeCount(), 0u );
		EXPECT_EQ( monitored.monitor->hashCount(), 0u );
	}
	EXPECT_EQ( first->computeCount, 1 );
	EXPECT_EQ( out->hash(), first->sumPlug()->hash() );
}

// Checks that the internal connection follows each edit of "index" and "enabled", and that undo
// and redo bring it back along with the values. Each `UndoScope` groups its edits into one step;
// there are four, matched by four undos and four redos.
TEST_F( SwitchTest, ConstantIndexConnectsOutputAndUndoRestoresTheConnection )
{
	ScriptNodePtr script = new ScriptNode;
	IntSwitch s( 2, true );
	script->addChild( s.sources );
	script->addChild( s.node );
	IntPlugPtr indexSource = new IntPlug( "indexSource" );
	s.sources->addChild( indexSource );
	ASSERT_EQ( s.out()->getInput(), s.element( 0 ) );

	{
		UndoScope undoScope( script );
		s.node->indexPlug()->setValue( 1 );
	}
	EXPECT_EQ( s.out()->getInput(), s.element( 1 ) );
	{
		UndoScope undoScope( script );
		s.node->enabledPlug()->setValue( false );
	}
	// Switched off, the switch passes its first element whatever the index, which is still 1 here.
	EXPECT_EQ( s.out()->getInput(), s.element( 0 ) );
	EXPECT_EQ( s.out()->getValue(), 100 );

	// An index connected to a plug that is not computed keeps the internal
	// connection, which follows that plug's value.
	{
		UndoScope undoScope( script );
		s.node->enabledPlug()->setValue( true );
		s.node->indexPlug()->setInput( indexSource );
	}
	EXPECT_EQ( s.out()->getInput(), s.element( 0 ) );
	{
		UndoScope undoScope( script );
		indexSource->setValue( 3 );
	}
	// Two elements count, so index 3 gives 3 % 2 = 1.
	EXPECT_EQ( s.out()->getInput(), s.element( 1 ) );
	EXPECT_EQ( s.out()->getValue(), 101 );

	// Expected inputs after each undo: the source is back to 0; then the switch is off again with
	// "index" disconnected; then it is on with index 1; then the index is 0. Redo below passes
	// through the same states the other way.
	for( const Plug *expected : { s.element( 0 ), s.element( 0 ), s.element( 1 ), s.element( 0 ) } )
	{
		script->undo();
		EXPECT_EQ( s.out()->getInput(), expected );
	}
	EXPECT_EQ( s.node->indexPlug()->getValue(), 0 );
	EXPECT_EQ( s.out()->getValue(), 100 );

	for( const Plug *expected : { s.element( 1 ), s.element( 0 ), s.element( 0 ), s.element( 1 ) } )
	{
		script->redo();
		EXPECT_EQ( s.out()->getInput(), expected );
	}
}

// Checks the change from a connected output to a forwarding one and back, made by editing, undoing
// and redoing. The connection must return to the element chosen before, not merely to the first.
TEST_F( SwitchTest, ComputedIndexOrEnabledForwardsAndUndoRestoresTheConnection )
{
	ScriptNodePtr script = new ScriptNode;
	IntSwitch s( 3, true );
	FrameNodePtr frames = new FrameNode;
	script->addChild( s.sources );
	script->addChild( s.node );
	script->addChild( frames );
	s.node->indexPlug()->setValue( 2 );
	ASSERT_EQ( s.out()->getInput(), s.element( 2 ) );

	{
		UndoScope undoScope( script );
		s.node->indexPlug()->setInput( frames->outPlug() );
	}
	EXPECT_EQ( s.out()->getInput(), nullptr );
	Context context;
	Context::Scope scope( &context );
	// Frames 3 and 4 go past the three connected elements and wrap to 0 and 1; the free fourth
	// element is never chosen.
	for( int frame : { 0, 1, 2, 3, 4 } )
	{
		context.setFrame( frame );
		EXPECT_EQ( s.out()->getValue(), 100 + frame % 3 ) << frame;
	}

	script->undo();
	EXPECT_EQ( s.node->indexPlug()->getInput(), nullptr );
	EXPECT_EQ( s.out()->getInput(), s.element( 2 ) );
	EXPECT_EQ( s.out()->getValue(), 102 );
	script->redo();
	EXPECT_EQ( s.out()->getInput(), nullptr );
	context.setFrame( 1 );
	EXPECT_EQ( s.out()->getValue(), 101 );

	// A computed "enabled" forwards too: the first element passes in the
	// frames where it is off (frame 0).
	{
		UndoScope undoScope( script );
		s.node->indexPlug()->setInput( nullptr );
		s.node->enabledPlug()->setInput( frames->outPlug() );
	}
	EXPECT_EQ( s.out()->getInput(), nullptr );
	context.setFrame( 0 );
	EXPECT_EQ( s.out()->getValue(), 100 );
	context.setFrame( 1 );
	// 102 and not 101: once disconnected, "index" has its own value 2 again, not the last one it
	// received from the frame.
	EXPECT_EQ( s.out()->getValue(), 102 );

	// Both edits of the last step are undone together. "enabled" loses its input, but "index" is
	// computed again, so the output stays unconnected until the next undo.
	script->undo();
	EXPECT_EQ( s.node->enabledPlug()->getInput(), nullptr );
	EXPECT_EQ( s.out()->getInput(), nullptr );
	script->undo();
	EXPECT_EQ( s.out()->getInput(), s.element( 2 ) );
}

// Contrasts two lookups. From the output, `correspondingInput` gives the first element whatever
// the index, while `activeInPlug` gives the chosen one. From an element both lead to the output. A
// child plug maps to the child in the same place, and plugs outside the elements and the output
// map to null.
TEST_F( SwitchTest, CorrespondingAndActiveInputs )
{
	NodePtr other = new Node( "other" );
	other->addChild( new Color3fPlug( "c" ) );
	SwitchPtr s = new Switch;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	s->setup( prototype.get() );
	// The free last element does not count, so three elements leave two to choose from, and index
	// 1 reaches "in1" without wrapping.
	s->inPlugs()->resize( 3 );
	s->indexPlug()->setValue( 1 );

	const Plug *out = s->outPlug();
	const Plug *in0 = s->inPlugs()->getChild<Plug>( 0 );
	const Plug *in1 = s->inPlugs()->getChild<Plug>( 1 );
	struct Case
	{
		const char *name;
		const Plug *plug;
		const Plug *corresponding;
		const Plug *active;
	};
	const Case cases[] = {
		{ "out", out, in0, in1 },
		{ "out.g", out->getChild<Plug>( "g" ), in0->getChild<Plug>( "g" ), in1->getChild<Plug>( "g" ) },
		{ "in1", in1, out, out },
		{ "in1.b", in1->getChild<Plug>( "b" ), out->getChild<Plug>( "b" ), out->getChild<Plug>( "b" ) },
		{ "in0.r", in0->getChild<Plug>( "r" ), out->getChild<Plug>( "r" ), out->getChild<Plug>( "r" ) },
		{ "index", s->indexPlug(), nullptr, nullptr },
		{ "in", s->inPlugs(), nullptr, nullptr },
		{ "user", s->userPlug(), nullptr, nullptr },
		{ "another node's plug", other->getChild<Plug>( "c" )->getChild<Plug>( "g" ), nullptr, nullptr },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( s->correspondingInput( c.plug ), c.corresponding );
		EXPECT_EQ( s->activeInPlug( c.plug ), c.active );
	}
	EXPECT_EQ( s->activeInPlug(), in1 );
	// Null means the whole output to `activeInPlug`, the same as passing no argument, whereas
	// `correspondingInput` gives null for it.
	EXPECT_EQ( s->activeInPlug( nullptr ), in1 );
	EXPECT_EQ( s->correspondingInput( nullptr ), nullptr );
}

TEST_F( SwitchTest, AffectsFollowsTheInternalConnection )
{
	SwitchPtr s = new Switch;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	s->setup( prototype.get() );
	s->inPlugs()->resize( 2 );
	FrameNodePtr frames = new FrameNode;

	const Plug *out = s->outPlug();
	const Plug *in1 = s->inPlugs()->getChild<Plug>( 1 );
	// `affects` appends to the container it is given, so each call starts with an empty one.
	auto affected = [&s]( const Plug *input ) {
		DependencyNode::AffectedPlugsContainer outputs;
		s->affects( input, outputs );
		return outputs;
	};
	using Plugs = DependencyNode::AffectedPlugsContainer;
	// For a compound output the leaves are listed and not their parent. The comparison takes order
	// into account: r, g, b.
	const Plugs leaves = { out->getChild<Plug>( "r" ), out->getChild<Plug>( "g" ), out->getChild<Plug>( "b" ) };

	// "out" is connected to "in0": changes to an element reach it through
	// the connection.
	ASSERT_TRUE( out->getInput() );
	EXPECT_EQ( affected( s->indexPlug() ), leaves );
	EXPECT_EQ( affected( s->enabledPlug() ), leaves );
	EXPECT_EQ( affected( in1->getChild<Plug>( "g" ) ), Plugs() );

	s->indexPlug()->setInput( frames->outPlug() );
	ASSERT_FALSE( out->getInput() );
	EXPECT_EQ( affected( s->indexPlug() ), leaves );
	// Both elements are checked because the one that passes can differ between contexts: a change
	// to either may reach the output, but only at the matching leaf.
	EXPECT_EQ( affected( in1->getChild<Plug>( "g" ) ), Plugs{ out->getChild<Plug>( "g" ) } );
	EXPECT_EQ( affected( s->inPlugs()->getChild<Plug>( 0 )->getChild<Plug>( "r" ) ), Plugs{ out->getChild<Plug>( "r" ) } );
	EXPECT_EQ( affected( s->userPlug() ), Plugs() );

	// A leaf "out" is listed itself.
	IntSwitch ints( 1, true );
	DependencyNode::AffectedPlugsContainer outputs;
	ints.node->affects( ints.node->indexPlug(), outputs );
	EXPECT_EQ( outputs, Plugs{ ints.out() } );
}

// An element must refuse what a plug fed by the output would refuse, or the refused plug could
// reach it by way of the switch. The rule covers elements that are not chosen now, since a later
// index may choose them.
TEST_F( SwitchTest, ElementRefusesWhatOutputWouldRefuse )
{
	IntSwitch s( 1, true );
	NodePtr sources = new Node( "more" );
	IntPlugPtr refused = new IntPlug( "refused" );
	IntPlugPtr accepted = new IntPlug( "accepted" );
	sources->addChild( refused );
	sources->addChild( accepted );
	boost::intrusive_ptr<RefusingNode> downstream = new RefusingNode;
	// Set before connecting, so that the refusal is in force by the time the switch has to ask
	// about it.
	downstream->refused = refused.get();
	downstream->getChild<Plug>( "in" )->setInput( s.out() );

	// "in1" is not connected to "out"; only the switch's own rule relates
	// the two.
	Plug *in1 = s.element( 1 );
	ASSERT_EQ( s.out()->getInput(), s.element( 0 ) );
	EXPECT_FALSE( in1->acceptsInput( refused.get() ) );
	EXPECT_TRUE( in1->acceptsInput( accepted.get() ) );
	// Null stands for disconnecting, which has to stay possible whatever the plugs downstream
	// refuse.
	EXPECT_TRUE( in1->acceptsInput( nullptr ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { in1->setInput( refused ); }, "Plug \"" + in1->fullName() + "\" rejects input \"" + refused->fullName() + "\"." );
	EXPECT_EQ( in1->getInput(), nullptr );
	// The output itself takes no input from the switch's point of view.
	EXPECT_TRUE( s.node->acceptsInput( s.out(), refused.get() ) );
}

// The index comes from a computation that returns the value of a context variable, set to 1 below.
// With a plain `IntPlug` the index sees it and the second element passes. With the scoped type the
// variable is taken out of the context before the index is read, so the index is 0 and the first
// passes.
TEST_F( SwitchTest, ComputedIndexIsReadWithoutTheVariablesOfTheSwitchedType )
{
	for( bool scoped : { false, true } )
	{
		SCOPED_TRACE( scoped ? "scoped type" : "IntPlug" );
		ComputeTest::FunctionNodePtr choice = new ComputeTest::FunctionNode( "choice" );
		// Must depend on the same variable as the compute function, with the same 0 when it is not
		// set. Otherwise a value cached in one context could be returned in another where the
		// index differs.
		choice->hashFunction = []( const ValuePlug *, const Context *context, Tavrix::MurmurHash &h ) {
			const int *value = context->find<int>( g_choiceName );
			h.append( "choice" );
			h.append( value ? *value : 0 );
		};
		choice->computeFunction = []( ValuePlug *output, const Context *context ) {
			const int *value = context->find<int>( g_choiceName );
			static_cast<IntPlug *>( output )->setValue( value ? *value : 0 );
		};

		NodePtr sources = new Node( "sources" );
		SwitchPtr s = new Switch;
		IntPlugPtr prototype = scoped ? new ScopedIntPlug( "prototype" ) : new IntPlug( "prototype" );
		s->setup( prototype.get() );
		for( int i = 0; i < 2; ++i )
		{
			IntPlugPtr source = new IntPlug( "source" );
			sources->addChild( source );
			source->setValue( 100 + i );
			s->inPlugs()->getChild<Plug>( i )->setInput( source );
		}
		s->indexPlug()->setInput( choice->outPlug() );

		Context context;
		context.set( g_choiceName, 1 );
		Context::Scope scope( &context );
		EXPECT_EQ( static_cast<IntPlug *>( s->outPlug() )->getValue(), scoped ? 100 : 101 );
		// `activeInPlug` has to read the index in the same reduced context as the output does, or
		// it would name an element other than the one that passes.
		EXPECT_EQ( s->activeInPlug(), s->inPlugs()->getChild<Plug>( scoped ? 0 : 1 ) );
	}
}

} // namespace
