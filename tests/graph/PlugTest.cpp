/*
 * Checks the rules by which plugs accept, make, announce and lose connections, both for single
 * plugs and for compound ones whose children connect along with them. The fixture logs the
 * input-changed and dirtied signals of a source and a destination node, so a test acts, takes a
 * log and compares the whole sequence. Taking a log empties it, so events left over from
 * preparation have to be taken before the step of interest. Several tests wrap an edit in an
 * UndoScope and check that undo and redo bring back the same connections.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <thread>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// A node that refuses inputs from plugs called "forbidden".
class PickyNode : public Node
{
	public :
		explicit PickyNode( const std::string &name ) : Node( name ) {}
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override
		{
			// A null input stands for disconnecting, so it is checked before its name is read.
			return Node::acceptsInput( plug, inputPlug ) && !( inputPlug && inputPlug->getName() == "forbidden" );
		}
};

// Builds a plug whose children all share its direction. The caller must hold the result or parent
// it, as nothing else owns it.
PlugPtr compound( const std::string &name, Plug::Direction direction, const std::vector<std::string> &children )
{
	PlugPtr result = new Plug( name, direction );
	for( const auto &child : children )
	{
		result->addChild( new Plug( child, direction ) );
	}
	return result;
}

/// A script with a source node "src" and a destination node "dst", logging
/// input changes and dirtied plugs of both.
struct PlugTest : public ::testing::Test
{
	PlugTest()
		:	script( new ScriptNode( "script" ) ), src( new Node( "src" ) ), dst( new PickyNode( "dst" ) )
	{
		script->addChild( src );
		script->addChild( dst );
		for( Node *n : { src.get(), dst.get() } )
		{
			// Names are logged relative to the script, so a plug appears as "dst.in".
			n->plugInputChangedSignal().connect( inputs.plugSlot( "", script.get() ) );
			n->plugDirtiedSignal().connect( dirtied.plugSlot( "", script.get() ) );
		}
	}

	// Empties both logs, including events from earlier steps, so it belongs before the step of
	// interest. The returned pointer does not own the plug, which lives only as long as the node
	// or another owner holds it.
	Plug *addPlug( Node *node, PlugPtr plug )
	{
		node->addChild( plug );
		inputs.take();
		dirtied.take();
		return plug.get();
	}

	// Counts the steps by undoing them all, then redoes them so that the graph ends as it began.
	// The replay emits signals again, so a test that reads a log afterwards has to empty it first.
	// Edits made outside an UndoScope, such as the fixture's own, are not counted.
	size_t undoSteps() const
	{
		size_t steps = 0;
		while( script->undoAvailable() )
		{
			script->undo();
			++steps;
		}
		while( script->redoAvailable() )
		{
			script->redo();
		}
		return steps;
	}

	// The logs outlive the nodes whose slots write to them.
	EventLog inputs;
	EventLog dirtied;
	ScriptNodePtr script;
	NodePtr src;
	NodePtr dst;
};

} // namespace

TEST_F( PlugTest, Construction )
{
	PlugPtr p = new Plug;
	EXPECT_EQ( p->getName(), "Plug" );
	EXPECT_EQ( p->direction(), Plug::In );
	EXPECT_EQ( p->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( Plug::Default, 14 );
	EXPECT_TRUE( p->getFlags( Plug::Serialisable | Plug::Cacheable ) );
	// A mask matches only if all its flags are set: Cacheable is set by default but Dynamic is
	// not, so this one fails.
	EXPECT_FALSE( p->getFlags( Plug::Dynamic | Plug::Cacheable ) );
	EXPECT_EQ( p->node(), nullptr );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110002 ), "Korvel::Plug" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110002 ), 110000 );
	EXPECT_TRUE( p->isInstanceOf( "Korvel::GraphComponent" ) );
}

TEST_F( PlugTest, Flags )
{
	Plug *p = addPlug( dst.get(), new Plug( "p" ) );
	{
		UndoScope scope( script );
		p->setFlags( Plug::Dynamic, true );
		p->setFlags( Plug::Cacheable, false );
		// Unchanged flags record nothing.
		p->setFlags( p->getFlags() );
	}
	// The default is Serialisable, AcceptsInputs and Cacheable; adding Dynamic and dropping
	// Cacheable leaves these three.
	EXPECT_EQ( p->getFlags(), unsigned( Plug::Dynamic | Plug::Serialisable | Plug::AcceptsInputs ) );
	EXPECT_TRUE( inputs.take().empty() );
	EXPECT_TRUE( dirtied.take().empty() );
	// undoSteps() redoes what it undid, so both changes are in force again and the next undo()
	// reverts them together.
	EXPECT_EQ( undoSteps(), 1u );
	script->undo();
	EXPECT_EQ( p->getFlags(), unsigned( Plug::Default ) );
}

TEST_F( PlugTest, ConnectAndDisconnect )
{
	Plug *out = addPlug( src.get(), new Plug( "out", Plug::Out ) );
	Plug *in = addPlug( dst.get(), new Plug( "in" ) );
	Plug *in2 = addPlug( dst.get(), new Plug( "in2" ) );

	{
		UndoScope scope( script );
		in->setInput( out );
		in2->setInput( out );
	}
	EXPECT_EQ( in->getInput(), out );
	// Asking for an input of a type it does not have gives null, even though the plug is
	// connected.
	EXPECT_EQ( in->getInput<Node>(), nullptr );
	// Outputs are listed in the order in which they were connected.
	EXPECT_EQ( out->outputs(), ( Plug::OutputContainer{ in, in2 } ) );
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.in", "dst.in2" } ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "dst.in", "dst.in2" } ) );

	// Setting the current input again does nothing at all.
	{
		UndoScope scope( script );
		in->setInput( out );
	}
	EXPECT_TRUE( inputs.take().empty() );
	// Still one step: a scope in which nothing changed adds none.
	EXPECT_EQ( undoSteps(), 1u );
	// Discards the events that the replay in undoSteps() has just logged.
	inputs.take();

	script->undo();
	EXPECT_EQ( in->getInput(), nullptr );
	EXPECT_TRUE( out->outputs().empty() );
	// A step is undone from its last action to its first, so in2 is announced before in.
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.in2", "dst.in" } ) );
	script->redo();
	EXPECT_EQ( out->outputs(), ( Plug::OutputContainer{ in, in2 } ) );
	inputs.take();

	out->removeOutputs();
	EXPECT_TRUE( out->outputs().empty() );
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.in", "dst.in2" } ) );
}

TEST_F( PlugTest, AcceptanceRules )
{
	Plug *out = addPlug( src.get(), new Plug( "out", Plug::Out ) );
	Plug *forbidden = addPlug( src.get(), new Plug( "forbidden", Plug::Out ) );
	Plug *in = addPlug( dst.get(), new Plug( "in" ) );
	// The explicit flags leave out AcceptsInputs, which is what closes this plug.
	Plug *closed = addPlug( dst.get(), new Plug( "closed", Plug::In, Plug::Serialisable ) );

	EXPECT_FALSE( in->acceptsInput( in ) );
	EXPECT_TRUE( in->acceptsInput( nullptr ) );
	EXPECT_FALSE( closed->acceptsInput( out ) );
	EXPECT_FALSE( closed->acceptsInput( nullptr ) );
	// The plug refuses even null, yet this does not throw, because it has no input already and
	// setting the current input does nothing.
	EXPECT_NO_THROW( closed->setInput( nullptr ) );
	EXPECT_FALSE( in->acceptsInput( forbidden ) );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { in->setInput( forbidden ); }, "Plug \"script.dst.in\" rejects input \"script.src.forbidden\"." );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { in->setInput( in ); }, "Plug \"script.dst.in\" rejects input \"script.dst.in\"." );
	EXPECT_EQ( in->getInput(), nullptr );
	EXPECT_TRUE( inputs.take().empty() );

	// An existing connection is always acceptable, even where the node
	// would refuse it now.
	Plug *other = addPlug( dst.get(), new Plug( "other" ) );
	other->setInput( out );
	out->setName( "forbidden2" );
	// Frees the name before `out` takes it, so the two siblings never share one.
	forbidden->setName( "renamed" );
	out->setName( "forbidden" );
	EXPECT_TRUE( other->acceptsInput( out ) );

	// A plug takes only inputs that its outputs could take too.
	in->setInput( nullptr );
	Plug *downstream = addPlug( dst.get(), new Plug( "downstream" ) );
	downstream->setInput( in );
	Plug *closedOut = addPlug( src.get(), new Plug( "closedOut", Plug::Out ) );
	EXPECT_TRUE( in->acceptsInput( closedOut ) );
	// Only the downstream plug is closed, yet the answer for `in` changes, because its outputs are
	// asked as well.
	downstream->setFlags( Plug::AcceptsInputs, false );
	EXPECT_FALSE( in->acceptsInput( closedOut ) );
}

TEST_F( PlugTest, ChildDirections )
{
	PlugPtr in = new Plug( "in" );
	PlugPtr out = new Plug( "out", Plug::Out );
	EXPECT_FALSE( in->acceptsChild( out.get() ) );
	PlugPtr x = new Plug( "x", Plug::Out );
	EXPECT_TRUE( out->acceptsChild( x.get() ) );
	PlugPtr closed = new Plug( "closed", Plug::In, Plug::Serialisable );
	// This plug is an input too, but without AcceptsInputs it takes the kind of child that `in`
	// refused above.
	EXPECT_TRUE( closed->acceptsChild( out.get() ) );
	NodePtr node = new Node;
	GraphComponentPtr plain = new GraphComponent;
	EXPECT_FALSE( in->acceptsChild( node.get() ) );
	EXPECT_FALSE( in->acceptsParent( plain.get() ) );
}

TEST_F( PlugTest, CompoundConnections )
{
	Plug *a = addPlug( src.get(), compound( "a", Plug::Out, { "x", "y", "z" } ) );
	Plug *b = addPlug( dst.get(), compound( "b", Plug::In, { "x", "y" } ) );
	Plug *small = addPlug( src.get(), compound( "small", Plug::Out, { "x" } ) );

	// Too few children: refused.
	EXPECT_FALSE( b->acceptsInput( small ) );

	// More children: connected to the first ones, children first.
	b->setInput( a );
	// `a` has three children and `b` two, so x and y are paired and z stays unconnected.
	EXPECT_EQ( b->getInput(), a );
	EXPECT_EQ( b->getChild<Plug>( "x" )->getInput(), a->getChild<Plug>( "x" ) );
	EXPECT_EQ( b->getChild<Plug>( "y" )->getInput(), a->getChild<Plug>( "y" ) );
	// The parent comes last, so when it is announced its children are already connected.
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.b.x", "dst.b.y", "dst.b" } ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "dst.b.x", "dst.b.y", "dst.b" } ) );

	// Changing one child clears the parent's input, not its siblings'.
	b->getChild<Plug>( "x" )->setInput( nullptr );
	// A compound plug counts as connected only while all its children are connected to match, so
	// one change is enough to clear its input.
	EXPECT_EQ( b->getInput(), nullptr );
	EXPECT_EQ( b->getChild<Plug>( "y" )->getInput(), a->getChild<Plug>( "y" ) );

	// Connecting every child makes the parent connected too.
	b->getChild<Plug>( "x" )->setInput( a->getChild<Plug>( "x" ) );
	EXPECT_EQ( b->getInput(), a );

	// Disconnecting a parent without an input of its own still clears
	// its children, and records an action on the parent too.
	b->getChild<Plug>( "x" )->setInput( nullptr );
	// Drops the events of the three edits above, leaving the log to the disconnection alone.
	inputs.take();
	{
		UndoScope scope( script );
		b->setInput( nullptr );
	}
	EXPECT_EQ( b->getChild<Plug>( "y" )->getInput(), nullptr );
	// x had no input left to lose, so it is not announced; b is, although its own input was null
	// already.
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.b.y", "dst.b" } ) );
	script->undo();
	EXPECT_EQ( b->getChild<Plug>( "y" )->getInput(), a->getChild<Plug>( "y" ) );
	EXPECT_EQ( b->getInput(), nullptr );
}

TEST_F( PlugTest, InputChangesAnnouncedDownstreamFirstDepthFirst )
{
	Plug *out = addPlug( src.get(), new Plug( "out", Plug::Out ) );
	Plug *in = addPlug( dst.get(), new Plug( "in" ) );
	Plug *in2 = addPlug( dst.get(), new Plug( "in2" ) );
	Plug *in3 = addPlug( dst.get(), new Plug( "in3" ) );
	Plug *in4 = addPlug( dst.get(), new Plug( "in4" ) );
	// Builds a small tree: `in` feeds in2 and in4, and in2 feeds in3.
	in2->setInput( in );
	in3->setInput( in2 );
	in4->setInput( in );
	inputs.take();
	dirtied.take();

	in->setInput( out );
	// Only the first plug has a new input, yet everything downstream is told. in3, which hangs
	// from in2, comes before in4; going level by level would have put in4 ahead of it.
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.in", "dst.in2", "dst.in3", "dst.in4" } ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "dst.in", "dst.in2", "dst.in3", "dst.in4" } ) );
}

TEST_F( PlugTest, RemovingAChildKeepsWholePlugConnections )
{
	Plug *p = addPlug( src.get(), compound( "p", Plug::Out, { "x", "y" } ) );
	Plug *q = addPlug( dst.get(), compound( "q", Plug::In, { "x", "y" } ) );
	Plug *r = addPlug( dst.get(), compound( "r", Plug::In, { "x", "y" } ) );
	q->setInput( p );
	// r connects child by child only, so loses its connection of y.
	r->getChild<Plug>( "y" )->setInput( p->getChild<Plug>( "y" ) );
	r->getChild<Plug>( "x" )->setInput( p->getChild<Plug>( "x" ) );
	// With both children connected, r has p as its own input. This clears r and both children, so
	// reconnecting y alone below leaves a child connection without one for the whole plug.
	r->setInput( nullptr );
	r->getChild<Plug>( "y" )->setInput( p->getChild<Plug>( "y" ) );
	ASSERT_EQ( r->getInput(), nullptr );

	{
		// Removing one child alters q and r as well; the scope lets a single undo() restore all
		// three.
		UndoScope scope( script );
		p->removeChild( p->getChild( "y" ) );
	}
	// q keeps p as its input and loses its counterpart of y.
	EXPECT_EQ( q->getInput(), p );
	EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x" } ) );
	EXPECT_EQ( childNames( r ), ( std::vector<std::string>{ "x", "y" } ) );
	EXPECT_EQ( r->getChild<Plug>( "y" )->getInput(), nullptr );

	script->undo();
	EXPECT_EQ( childNames( p ), ( std::vector<std::string>{ "x", "y" } ) );
	EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x", "y" } ) );
	EXPECT_EQ( q->getInput(), p );
	EXPECT_EQ( q->getChild<Plug>( "y" )->getInput(), p->getChild<Plug>( "y" ) );
	EXPECT_EQ( r->getChild<Plug>( "y" )->getInput(), p->getChild<Plug>( "y" ) );
	script->redo();
	EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x" } ) );
	EXPECT_EQ( q->getInput(), p );
}

TEST_F( PlugTest, RemovingAChildClearsTheParentsInput )
{
	Plug *p = addPlug( src.get(), compound( "p", Plug::Out, { "x", "y" } ) );
	Plug *q = addPlug( dst.get(), compound( "q", Plug::In, { "x", "y" } ) );
	q->setInput( p );
	// Here the child goes from the destination rather than the source, so q no longer matches p
	// and loses its input, while y stays connected.
	q->removeChild( q->getChild( "x" ) );
	EXPECT_EQ( q->getInput(), nullptr );
	EXPECT_EQ( q->getChild<Plug>( "y" )->getInput(), p->getChild<Plug>( "y" ) );
}

TEST_F( PlugTest, AddingAChildAddsCounterparts )
{
	Plug *p = addPlug( src.get(), compound( "p", Plug::Out, { "x" } ) );
	Plug *q = addPlug( dst.get(), compound( "q", Plug::In, { "x" } ) );
	q->setInput( p );

	{
		UndoScope scope( script );
		// The new child has a child of its own, which shows that the counterpart is built and
		// connected at both levels.
		p->addChild( compound( "y", Plug::Out, { "k" } ) );
	}
	ASSERT_EQ( childNames( q ), ( std::vector<std::string>{ "x", "y" } ) );
	Plug *counterpart = q->getChild<Plug>( "y" );
	// The counterpart takes the direction of the plug it is added to, not that of the Out plug it
	// mirrors.
	EXPECT_EQ( counterpart->direction(), Plug::In );
	EXPECT_EQ( childNames( counterpart ), ( std::vector<std::string>{ "k" } ) );
	EXPECT_EQ( counterpart->getInput(), p->getChild( "y" ) );
	EXPECT_EQ( counterpart->getChild<Plug>( "k" )->getInput(), p->getChild( "y" )->getChild( "k" ) );
	EXPECT_EQ( q->getInput(), p );

	// Undo and redo replay the counterpart's addition rather than making
	// another one.
	for( int i = 0; i < 2; ++i )
	{
		script->undo();
		EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x" } ) );
		EXPECT_EQ( q->getInput(), p );
		script->redo();
		EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x", "y" } ) );
		EXPECT_EQ( q->getInput(), p );
	}
}

TEST_F( PlugTest, ReorderingReordersOutputs )
{
	CapturedMessages captured;
	Plug *p = addPlug( src.get(), compound( "p", Plug::Out, { "x", "y" } ) );
	Plug *q = addPlug( dst.get(), compound( "q", Plug::In, { "x", "y" } ) );
	// The third child, z, is never connected, so r as a whole never gets p as its input.
	Plug *r = addPlug( dst.get(), compound( "r", Plug::In, { "x", "y", "z" } ) );
	q->setInput( p );
	r->getChild<Plug>( "x" )->setInput( p->getChild<Plug>( "x" ) );
	// r is an output of p only through its children.
	r->getChild<Plug>( "y" )->setInput( p->getChild<Plug>( "y" ) );
	// An output with fewer children than its input.
	Plug *s = addPlug( dst.get(), compound( "s", Plug::In, { "x", "y" } ) );
	Plug *wide = addPlug( src.get(), compound( "wide", Plug::Out, { "a", "b", "c" } ) );
	s->setInput( wide );
	dirtied.take();

	{
		UndoScope scope( script );
		// Positions 1 and 0 of x, y give the new order y, x.
		p->reorderChildren( { p->children()[1], p->children()[0] } );
	}
	EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "y", "x" } ) );
	EXPECT_EQ( q->getChild<Plug>( "x" )->getInput(), p->getChild( "x" ) );
	// Each child of p, in the new order, is followed by its counterpart in q, and a parent comes
	// after its children. r comes last with only its two connected children, so z is absent.
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "src.p.y", "dst.q.y", "src.p.x", "dst.q.x", "dst.q", "src.p", "dst.r.y", "dst.r.x", "dst.r" } ) );
	// The reordering of q that follows from that of p belongs to the same step.
	EXPECT_EQ( undoSteps(), 1u );
	script->undo();
	EXPECT_EQ( childNames( p ), ( std::vector<std::string>{ "x", "y" } ) );
	EXPECT_EQ( childNames( q ), ( std::vector<std::string>{ "x", "y" } ) );
	// r differs from p in size as well, but draws no warning because p is not its own input.
	EXPECT_TRUE( captured.messages().empty() );

	// An output of another size is left alone, with a warning.
	wide->reorderChildren( { wide->children()[1], wide->children()[0], wide->children()[2] } );
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		warningMessage( "Plug::childrenReordered", "Not reordering output \"script.dst.s\" because its size doesn't match the input" )
	} ) );
	EXPECT_EQ( childNames( s ), ( std::vector<std::string>{ "x", "y" } ) );
}

TEST_F( PlugTest, CreateCounterpart )
{
	PlugPtr p = compound( "p", Plug::Out, { "x", "y" } );
	// Flags that differ from the default, here and on the parent, so that equal flags in the
	// counterpart must have been copied.
	p->getChild<Plug>( "y" )->setFlags( Plug::Dynamic, true );
	p->setFlags( Plug::AllowsCycles, true );
	PlugPtr c = p->createCounterpart( "c", Plug::In );
	EXPECT_EQ( c->getName(), "c" );
	EXPECT_EQ( c->direction(), Plug::In );
	EXPECT_EQ( c->getFlags(), p->getFlags() );
	EXPECT_EQ( childNames( c.get() ), ( std::vector<std::string>{ "x", "y" } ) );
	EXPECT_EQ( c->getChild<Plug>( "y" )->getFlags(), p->getChild<Plug>( "y" )->getFlags() );
	EXPECT_EQ( c->getChild<Plug>( "y" )->direction(), Plug::In );
	EXPECT_EQ( c->typeId(), PlugTypeId );
}

TEST_F( PlugTest, DestroyingAnInputDisconnectsItsOutputs )
{
	PlugPtr out = new Plug( "out", Plug::Out );
	src->addChild( out );
	Plug *in = addPlug( dst.get(), new Plug( "in" ) );
	Plug *in2 = addPlug( dst.get(), new Plug( "in2" ) );
	in->setInput( out );
	in2->setInput( out );
	// Takes the plug out of its node without destroying it, since `out` still owns it.
	src->removeChild( out );
	inputs.take();
	dirtied.take();

	// Removal already disconnected them; connect the orphan again.
	in->setInput( out );
	in2->setInput( out );
	inputs.take();
	dirtied.take();
	// Drops the last reference. A connection does not keep its input alive, so the plug is
	// destroyed here and must clear its outputs, which would otherwise point to a dead plug.
	out.reset();
	EXPECT_EQ( in->getInput(), nullptr );
	EXPECT_EQ( in2->getInput(), nullptr );
	EXPECT_EQ( inputs.take(), ( std::vector<std::string>{ "dst.in", "dst.in2" } ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "dst.in", "dst.in2" } ) );
}

TEST_F( PlugTest, FailedParentingLeavesDirtyPropagationWorking )
{
	const std::string error = "refused";
	dst->childAddedSignal().connect( [error]( GraphComponent *, GraphComponent * ) { throw Tavrix::Exception( error ); } );
	// The slot throws after the plug has become a child, and the addition is not rolled back,
	// which is why getChild() finds the plug below.
	EXPECT_THROW( dst->addChild( new Plug( "p" ) ), Tavrix::Exception );
	dirtied.take();

	// Goes to `src` because the slot on `dst` still throws for each child added there.
	Plug *out = addPlug( src.get(), new Plug( "out", Plug::Out ) );
	Plug *in = dst->getChild<Plug>( "p" );
	ASSERT_TRUE( in );
	in->setInput( out );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "dst.p" } ) );
}

namespace
{

/// A node whose `acceptsInput` fails the first time it is asked.
class FailingNode : public Node
{
	public :
		explicit FailingNode( const std::string &name ) : Node( name ) {}
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override
		{
			if( !m_failed )
			{
				// Set before throwing, so that the second query reaches the base class.
				m_failed = true;
				throw Tavrix::Exception( "cannot say" );
			}
			return Node::acceptsInput( plug, inputPlug );
		}
	private :
		// Mutable because acceptsInput() is const yet has to remember that it was called.
		mutable bool m_failed = false;
};

} // namespace

TEST_F( PlugTest, FailedAcceptanceQueryLeavesNoMemo )
{
	NodePtr failing = new FailingNode( "failing" );
	script->addChild( failing );
	PlugPtr in = new Plug( "in" );
	failing->addChild( in );
	Plug *out = addPlug( src.get(), new Plug( "out", Plug::Out ) );

	// Must be the first query on this node, since only the first one fails; connecting the plug
	// earlier would have used it up.
	EXPECT_THROW( in->acceptsInput( out ), Tavrix::Exception );
	// Had the memo outlived the failed query, it would still say no.
	EXPECT_TRUE( in->acceptsInput( out ) );
	in->setInput( out );
	EXPECT_EQ( in->getInput(), out );
}

TEST_F( PlugTest, SlotErrorWhileDestroyingAnInputIsReported )
{
	CapturedMessages captured;
	PlugPtr out = new Plug( "out", Plug::Out );
	Plug *in = addPlug( dst.get(), new Plug( "in" ) );
	Plug *in2 = addPlug( dst.get(), new Plug( "in2" ) );
	in->setInput( out );
	in2->setInput( out );
	const std::string error = "observer failed";
	dst->plugInputChangedSignal().connect( [error]( Plug *plug ) {
		// Throws for the first output only, so in2 shows whether the remaining outputs are still
		// disconnected after a failure.
		if( plug->getName() == "in" )
		{
			throw Tavrix::Exception( error );
		}
	} );

	// This destroys the plug, as nothing else owns it. An exception escaping a destructor would
	// normally end the program, so the error has to come out as a message instead.
	EXPECT_NO_THROW( out.reset() );
	EXPECT_EQ( in->getInput(), nullptr );
	EXPECT_EQ( in2->getInput(), nullptr );
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{ errorMessage( "Plug::~Plug", "observer failed" ) } ) );
}

TEST( PlugConcurrency, AcceptsInputOnManyThreads )
{
	// Each thread has its own memo, so queries on a shared graph never
	// meet each other's.
	NodePtr node = new Node( "node" );
	std::vector<PlugPtr> plugs;
	for( int i = 0; i < 8; ++i )
	{
		PlugPtr p = compound( "p" + std::to_string( i ), Plug::In, { "x", "y" } );
		node->addChild( p );
		if( i )
		{
			// Links the plugs into a chain in which p0 feeds p1, and so on up to p7.
			p->setInput( plugs.back() );
		}
		plugs.push_back( p );
	}
	PlugPtr candidate = compound( "candidate", Plug::Out, { "x", "y" } );
	node->addChild( candidate );

	std::vector<std::thread> threads;
	// Each thread adds only to its own element, so the counters need no lock.
	std::vector<int> accepted( 8, 0 );
	for( size_t t = 0; t < accepted.size(); ++t )
	{
		threads.emplace_back( [&, t] {
			for( int i = 0; i < 200; ++i )
			{
				// Asks the whole chain, since everything downstream of p0 must be able to take the
				// candidate too; the answer is yes and adds 1.
				accepted[t] += plugs[0]->acceptsInput( candidate.get() );
				// p5 lies downstream of p3 and cannot take itself as input, so the answer is no
				// and adds 0.
				accepted[t] += plugs[3]->acceptsInput( plugs[5].get() );
			}
		} );
	}
	for( auto &t : threads )
	{
		t.join();
	}
	for( int a : accepted )
	{
		// One yes and one no in each of 200 rounds; a total other than 200 means that some query
		// went wrong.
		EXPECT_EQ( a, 200 );
	}
}
