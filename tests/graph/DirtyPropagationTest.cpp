/*
 * Checks how dirtying one plug spreads to those that depend on it, through connections, through
 * affects() and from child plugs to their parents, and in what order nodes signal it. Dirtied
 * plugs gather in a batch for the thread, signalled when the outermost DirtyPropagationScope
 * closes, or at once if none is open. Cycles and failures in affects() are reported as messages
 * while the rest goes on, but a failing slot ends the emission. The fixture logs signalled plugs
 * by name, and tests empty the log with take() between steps.
 */
#include "GraphTestUtils.h"

#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/DownstreamIterator.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <thread>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// Counts how often it is dirtied, and can dirty plugs directly.
class CountingPlug : public Plug
{
	public :
		CountingPlug( const std::string &name, Direction direction = In, unsigned flags = Default )
			:	Plug( name, direction, flags )
		{
		}
		// Reaches propagateDirtiness() from within a class derived from Plug. Being static, it
		// takes a plug of whatever class, so the tests also use it on the plugs of
		// PassThroughNode.
		static void propagate( Plug *plug )
		{
			propagateDirtiness( plug );
		}
		int dirtyCount = 0;
	protected :
		// Runs once for a plug in a batch, and also for a plug with no node to signal it, so the
		// count shows dirtying that the signal log cannot.
		void dirty() override
		{
			++dirtyCount;
		}
};

using CountingPlugPtr = boost::intrusive_ptr<CountingPlug>;

struct DirtyPropagationTest : public ::testing::Test
{
	DirtyPropagationTest()
		:	script( new ScriptNode( "script" ) )
	{
	}

	// Works with the concrete pointer type, so that callers keep access to members such as
	// inPlug(). T cannot be deduced from a raw pointer, hence the explicit addNode<Node>() in some
	// tests.
	template<typename T>
	boost::intrusive_ptr<T> addNode( boost::intrusive_ptr<T> node )
	{
		script->addChild( node );
		node->plugDirtiedSignal().connect( dirtied.plugSlot( "", script.get() ) );
		return node;
	}

	// Declared before the script, and so destroyed after it, because slots on the script's nodes
	// write to this log.
	EventLog dirtied;
	ScriptNodePtr script;
};

} // namespace

TEST_F( DirtyPropagationTest, ScopesDeferSignals )
{
	NodePtr node = addNode<Node>( new Node( "n" ) );
	CountingPlugPtr p = new CountingPlug( "p" );
	node->addChild( p );
	// Building the graph may dirty plugs too, so the log and the count are cleared before the part
	// under test.
	dirtied.take();
	p->dirtyCount = 0;

	CountingPlug::propagate( p.get() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.p" } ) );

	{
		DirtyPropagationScope outer;
		{
			DirtyPropagationScope inner;
			CountingPlug::propagate( p.get() );
			CountingPlug::propagate( p.get() );
		}
		// Closing the inner scope emits nothing while the outer one is still open.
		EXPECT_TRUE( dirtied.events.empty() );
		CountingPlug::propagate( p.get() );
	}
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.p" } ) );
	// One call for the propagation outside the scope and one for the whole scope, though the plug
	// was dirtied three times within it.
	EXPECT_EQ( p->dirtyCount, 2 );
}

TEST_F( DirtyPropagationTest, PlugsWithoutANodeAreDirtiedNotSignalled )
{
	CountingPlugPtr p = new CountingPlug( "p" );
	CountingPlug::propagate( p.get() );
	EXPECT_EQ( p->dirtyCount, 1 );
	EXPECT_TRUE( dirtied.events.empty() );
}

TEST_F( DirtyPropagationTest, Order )
{
	// In a PassThroughNode, out depends on in, and each child of outC on the child of inC with the
	// same name. Two connected nodes thus give a chain with both kinds of edge, inside a node and
	// between nodes.
	auto a = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "a" ) ) );
	auto b = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "b" ) ) );
	b->inPlug()->setInput( a->outPlug() );
	b->inCPlug()->setInput( a->outCPlug() );
	dirtied.take();

	// Inputs before the outputs they affect, upstream before downstream.
	CountingPlug::propagate( a->inPlug() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "a.in", "a.out", "b.in", "b.out" } ) );

	// Children before parents.
	CountingPlug::propagate( a->inCPlug()->getChild<Plug>( "b" ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "a.inC.b", "a.inC", "a.outC.b", "a.outC", "b.inC.b", "b.inC", "b.outC.b", "b.outC" } ) );

	// Plugs unrelated by edges come in the order dirtied.
	{
		DirtyPropagationScope scope;
		// This plug is dirtied first and signalled first, although its node lies downstream of the
		// other. What counts is edges between plugs, and none leads from inC to b.in.
		CountingPlug::propagate( b->inPlug() );
		CountingPlug::propagate( a->inCPlug()->getChild<Plug>( "a" ) );
	}
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "b.in", "b.out", "a.inC.a", "a.inC", "a.outC.a", "a.outC", "b.inC.a", "b.inC", "b.outC.a", "b.outC" } ) );
}

TEST_F( DirtyPropagationTest, Cycles )
{
	CapturedMessages captured;
	auto a = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "a" ) ) );
	auto b = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "b" ) ) );
	b->inPlug()->setInput( a->outPlug() );
	dirtied.take();

	// a.in -> a.out -> b.in -> b.out -> a.in, through `affects` and
	// connections.
	a->inPlug()->setInput( b->outPlug() );
	// The loop of four plugs is reported once, by the edge within node a.
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		errorMessage( "Plug dirty propagation", "Cycle detected between script.a.in and script.a.out" )
	} ) );
	// The cycle does not stop the propagation: all four plugs are signalled, each once. The order
	// respects every dependency but the reported one, so a.out comes first and a.in last.
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "a.out", "b.in", "b.out", "a.in" } ) );
	// Cleared so that the next check sees new messages only.
	captured.handler->clear();

	// A plug that allows cycles lets the propagation pass it once.
	a->inPlug()->setFlags( Plug::AllowsCycles, true );
	CountingPlug::propagate( a->inPlug() );
	EXPECT_TRUE( captured.messages().empty() );
	// With the flag set, the order begins at the plug dirtied, and the edge left out of account is
	// the one from b.out back into a.in.
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "a.in", "a.out", "b.in", "b.out" } ) );
	// The walk does not yield its starting plug at first, but reaches it again by way of the loop,
	// yields it once and ends.
	for( DownstreamIterator it( a->inPlug() ); !it.done(); ++it )
	{
		dirtied.add( it->relativeName( script.get() ) );
	}
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "a.out", "b.in", "b.out", "a.in" } ) );
}

TEST_F( DirtyPropagationTest, AffectsErrors )
{
	CapturedMessages captured;
	auto n = addNode( boost::intrusive_ptr<ScriptedNode>( new ScriptedNode( "n" ) ) );
	PlugPtr in = new Plug( "in" );
	PlugPtr out = new Plug( "out", Plug::Out );
	PlugPtr compoundOut = new Plug( "compoundOut", Plug::Out );
	// The child makes this plug a compound one, which affects() is not allowed to return.
	compoundOut->addChild( new Plug( "c", Plug::Out ) );
	for( const auto &p : { in, out, compoundOut } )
	{
		n->addChild( p );
	}
	PlugPtr downstream = new Plug( "downstream" );
	n->addChild( downstream );
	// This plug is reached by its connection and not by affects(), so its place in the log shows
	// that errors in affects() leave other edges alone.
	downstream->setInput( in );
	dirtied.take();

	n->affectsFunction = [&]( const ScriptedNode *, const Plug *input, DependencyNode::AffectedPlugsContainer &outputs ) {
		if( input == in.get() )
		{
			// The refused plug is returned first, so the signal for out shows that a bad entry is
			// skipped and those after it are still used.
			outputs.push_back( compoundOut.get() );
			outputs.push_back( out.get() );
		}
	};
	CountingPlug::propagate( in.get() );
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		errorMessage( "script.n::affects()", "Non-leaf plug compoundOut returned by affects()" )
	} ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.in", "n.downstream", "n.out" } ) );
	captured.handler->clear();

	n->affectsFunction = [&]( const ScriptedNode *, const Plug *input, DependencyNode::AffectedPlugsContainer &outputs ) {
		if( input == in.get() )
		{
			// Added before the exception, and still signalled: the outputs gathered up to a
			// failure are kept.
			outputs.push_back( out.get() );
			throw Tavrix::Exception( "affects failed" );
		}
	};
	CountingPlug::propagate( in.get() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.in", "n.downstream", "n.out" } ) );

	n->affectsFunction = [&]( const ScriptedNode *, const Plug *input, DependencyNode::AffectedPlugsContainer & ) {
		if( input == in.get() )
		{
			throw 1;
		}
	};
	CountingPlug::propagate( in.get() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.in", "n.downstream" } ) );
	// The messages were not cleared between the last two cases, so both are expected here. A
	// thrown value with no text is reported as "Unknown exception".
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		errorMessage( "script.n::affects()", "affects failed" ),
		errorMessage( "script.n::affects()", "Unknown exception" ),
	} ) );
}

TEST_F( DirtyPropagationTest, SlotsDuringEmission )
{
	CapturedMessages captured;
	NodePtr node = addNode<Node>( new Node( "n" ) );
	CountingPlugPtr p = new CountingPlug( "p" );
	CountingPlugPtr q = new CountingPlug( "q" );
	CountingPlugPtr r = new CountingPlug( "r" );
	for( const auto &plug : { p, q, r } )
	{
		node->addChild( plug );
	}
	dirtied.take();
	q->dirtyCount = 0;

	// Dirtying from a slot is ignored, as are the scopes it opens.
	boost::signals2::scoped_connection connection = node->plugDirtiedSignal().connect( [&]( Plug *plug ) {
		if( plug == p.get() )
		{
			DirtyPropagationScope scope;
			CountingPlug::propagate( q.get() );
		}
	} );
	CountingPlug::propagate( p.get() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.p" } ) );
	// The count is 1, so dirty() did run for q. What the propagation from the slot lacks is its
	// signal.
	EXPECT_EQ( q->dirtyCount, 1 );
	connection.disconnect();

	// A failing slot ends the emission.
	const std::string error = "slot failed";
	connection = node->plugDirtiedSignal().connect( [&]( Plug *plug ) {
		if( plug == q.get() )
		{
			throw Tavrix::Exception( error );
		}
	} );
	{
		// The scope puts all three plugs into one batch. Dirtied one at a time, r would have a
		// batch of its own and would be signalled in spite of the failure.
		DirtyPropagationScope scope;
		for( const auto &plug : { p, q, r } )
		{
			CountingPlug::propagate( plug.get() );
		}
	}
	// The logging slot was connected first, so it notes q before the other slot throws. r comes
	// after q in the batch and is not signalled.
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.p", "n.q" } ) );
	// The slot's exception is turned into a message when the scope closes, and does not leave the
	// scope.
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{ errorMessage( "Plug dirty propagation", "slot failed" ) } ) );

	// The batch was emptied all the same.
	connection.disconnect();
	CountingPlug::propagate( r.get() );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "n.r" } ) );
}

TEST_F( DirtyPropagationTest, DownstreamIterator )
{
	auto a = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "a" ) ) );
	auto b = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "b" ) ) );
	b->inPlug()->setInput( a->outPlug() );
	// A leaf plug that takes the whole of a compound plug depends on every
	// child of it.
	PlugPtr whole = new Plug( "whole" );
	b->addChild( whole );
	whole->setInput( a->inCPlug() );

	std::vector<std::string> walk;
	for( DownstreamIterator it( a->inPlug() ); !it.done(); ++it )
	{
		// upstream() gives the plug from which the walk reached the current one, so each entry
		// names one edge of the path.
		walk.push_back( it->relativeName( script.get() ) + " from " + it.upstream()->relativeName( script.get() ) );
	}
	EXPECT_EQ( walk, ( std::vector<std::string>{ "a.out from a.in", "b.in from a.out", "b.out from b.in" } ) );

	walk.clear();
	for( DownstreamIterator it( a->inPlug() ); !it.done(); ++it )
	{
		walk.push_back( it->relativeName( script.get() ) );
		if( *it == a->outPlug() )
		{
			// Pruning at a.out cuts off all that depends on it, here b.in and b.out.
			it.prune();
		}
	}
	EXPECT_EQ( walk, ( std::vector<std::string>{ "a.out" } ) );

	walk.clear();
	// The parents a.inC and a.outC do not appear, although they are signalled in a propagation.
	// The plug "whole" is found all the same, through its connection to the parent a.inC.
	for( DownstreamIterator it( a->inCPlug()->getChild<Plug>( "a" ) ); !it.done(); ++it )
	{
		walk.push_back( it->relativeName( script.get() ) );
	}
	EXPECT_EQ( walk, ( std::vector<std::string>{ "a.outC.a", "b.whole" } ) );

	EXPECT_TRUE( DownstreamIterator( b->outPlug() ).done() );
}

TEST_F( DirtyPropagationTest, NestedDownstreamIterators )
{
	auto a = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "a" ) ) );
	auto b = addNode( boost::intrusive_ptr<PassThroughNode>( new PassThroughNode( "b" ) ) );
	b->inPlug()->setInput( a->outPlug() );

	// A walk begun and ended inside another sees what it would see alone,
	// and leaves the outer walk where it was.
	std::vector<std::string> walks;
	// The inner walk starts from the plug the outer one has reached, so the lists shrink from two
	// plugs to one and then to none.
	for( DownstreamIterator outer( a->inPlug() ); !outer.done(); ++outer )
	{
		std::string walk = outer->relativeName( script.get() ) + ":";
		for( DownstreamIterator inner( *outer ); !inner.done(); ++inner )
		{
			walk += " " + inner->relativeName( script.get() );
		}
		walks.push_back( walk );
	}
	EXPECT_EQ( walks, ( std::vector<std::string>{ "a.out: b.in b.out", "b.in: b.out", "b.out:" } ) );
}

TEST_F( DirtyPropagationTest, LargeBatchesBetweenSmallOnes )
{
	// A thread keeps what a batch needed for the next batch, but not past a
	// bound, which a chain of this many plugs passes. Batches on either side
	// of a large one are signalled whole, each plug once.
	const size_t length = 70000;
	// Added without addNode(), whose slot would log a name for each of the many plugs. The slot
	// connected further down only counts.
	NodePtr node = new Node( "n" );
	script->addChild( node );
	CountingPlugPtr lone = new CountingPlug( "lone" );
	node->addChild( lone );
	std::vector<CountingPlugPtr> chain;
	for( size_t i = 0; i < length; ++i )
	{
		chain.push_back( new CountingPlug( "p" + std::to_string( i ) ) );
		node->addChild( chain.back() );
		if( i )
		{
			// Each plug is connected while nothing is downstream of it yet, so this dirties only
			// the new end of the chain. Connecting in the other direction would dirty an ever
			// longer tail.
			chain[i]->setInput( chain[i - 1] );
		}
	}

	size_t signalled = 0;
	boost::signals2::scoped_connection connection = node->plugDirtiedSignal().connect( [&]( Plug * ) { ++signalled; } );
	// Starting from zero, each count must equal the number of the batch, so a plug missed or
	// dirtied twice breaks the match.
	for( const auto &p : chain )
	{
		p->dirtyCount = 0;
	}
	lone->dirtyCount = 0;
	// The two rounds alternate small, large, small, large, so the second small batch follows
	// directly on a large one.
	for( int batch = 1; batch <= 2; ++batch )
	{
		SCOPED_TRACE( batch );
		signalled = 0;
		CountingPlug::propagate( lone.get() );
		EXPECT_EQ( signalled, 1u );
		EXPECT_EQ( lone->dirtyCount, batch );

		signalled = 0;
		CountingPlug::propagate( chain.front().get() );
		EXPECT_EQ( signalled, length );
		// The total above could hide one plug left out and another signalled twice. This looks at
		// each plug by itself, through its count of dirty() calls.
		EXPECT_EQ( std::count_if( chain.begin(), chain.end(), [batch]( const CountingPlugPtr &p ) { return p->dirtyCount == batch; } ), std::ptrdiff_t( length ) );
	}

	// Taken apart from the downstream end, as each plug removed from the
	// upstream end would announce its disconnection all down the chain.
	connection.disconnect();
	while( !chain.empty() )
	{
		node->removeChild( chain.back() );
		chain.pop_back();
	}
}

TEST( DirtyPropagationConcurrency, EachThreadHasItsOwnBatch )
{
	// Each thread dirties its own graph, and hears of exactly its own plugs,
	// on its own thread.
	const int threads = 4;
	// Sized before the threads start, and each thread writes to its own element only, so no lock
	// is needed.
	std::vector<std::vector<std::string>> logs( threads );
	// Holds int and not bool, because std::vector<bool> packs its elements together and threads
	// could not write neighbouring ones independently.
	std::vector<int> ownThread( threads, 1 );
	std::vector<std::thread> workers;
	for( int t = 0; t < threads; ++t )
	{
		// The index is captured by value because the loop goes on changing it while the thread
		// runs. The vectors are captured by reference and outlive the threads, which are joined
		// below.
		workers.emplace_back( [&, t] {
			const std::thread::id id = std::this_thread::get_id();
			ScriptNodePtr script = new ScriptNode( "script" + std::to_string( t ) );
			std::vector<boost::intrusive_ptr<PassThroughNode>> nodes;
			for( int i = 0; i < 20; ++i )
			{
				nodes.push_back( new PassThroughNode( "n" + std::to_string( i ) ) );
				script->addChild( nodes.back() );
				nodes.back()->plugDirtiedSignal().connect( [&, t, id]( Plug *plug ) {
					logs[t].push_back( plug->fullName() );
					// Once cleared the flag stays cleared, so a single signal on a foreign thread
					// is enough to fail the test.
					ownThread[t] = ownThread[t] && std::this_thread::get_id() == id;
				} );
				if( i )
				{
					nodes[i]->inPlug()->setInput( nodes[i - 1]->outPlug() );
				}
			}
			for( int repeat = 0; repeat < 10; ++repeat )
			{
				// Cleared in each round, so that the log ends up with the last batch alone: 20
				// nodes, each signalling in and out, make 40 entries.
				logs[t].clear();
				CountingPlug::propagate( nodes[0]->inPlug() );
			}
		} );
	}
	for( auto &w : workers )
	{
		// The logs and flags are read only after every thread has finished writing them.
		w.join();
	}
	for( int t = 0; t < threads; ++t )
	{
		EXPECT_TRUE( ownThread[t] );
		// Asserted, as front() and back() below need a log which is not empty.
		ASSERT_EQ( logs[t].size(), 40u );
		EXPECT_EQ( logs[t].front(), "script" + std::to_string( t ) + ".n0.in" );
		EXPECT_EQ( logs[t].back(), "script" + std::to_string( t ) + ".n19.out" );
	}
}
