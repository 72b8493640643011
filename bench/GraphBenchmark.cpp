// Benchmarks of the graph model: building, connecting, dirtying and undoing
// large graphs, and the memory a node costs.
//
// Dirty propagation down a chain of 1,000 and of 30,000 nodes is measured per
// plug against the floor of any such propagation: a walk down the same plugs,
// through the same outputs and `affects()`, with a visited set and an
// explicit stack, that dirties and signals nothing. The walk runs in the
// propagation's own iterations, which report the ratio, and alone; both
// report the allocations they make per plug.
//
// Destroying a chain from its upstream end, one node at a time, is measured
// per node at several lengths, alone and in one batch of dirty propagation.

#include "AllocationCount.h"

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "benchmark/benchmark.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace Korvel;

namespace
{

/// A node with ten plugs: five inputs, each affecting the output of the same
/// index.
class TenPlugNode : public DependencyNode
{

	public :

		explicit TenPlugNode( const std::string &name = "TenPlugNode" )
			:	DependencyNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			for( int i = 0; i < 5; ++i )
			{
				addChild( new Plug( "in" + std::to_string( i ), Plug::In ) );
			}
			for( int i = 0; i < 5; ++i )
			{
				addChild( new Plug( "out" + std::to_string( i ), Plug::Out ) );
			}
		}

		Plug *inPlug( size_t i ) { return getChild<Plug>( g_firstPlugIndex + i ); }
		Plug *outPlug( size_t i ) { return getChild<Plug>( g_firstPlugIndex + 5 + i ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			DependencyNode::affects( input, outputs );
			const size_t index = input->index();
			if( input->parent() == this && index >= g_firstPlugIndex && index < g_firstPlugIndex + 5 )
			{
				outputs.push_back( getChild<Plug>( index + 5 ) );
			}
		}

	private :

		static size_t g_firstPlugIndex;

};

size_t TenPlugNode::g_firstPlugIndex = 0;

using TenPlugNodePtr = boost::intrusive_ptr<TenPlugNode>;

/// Exposes dirty propagation, to dirty a plug the way a value change does.
struct Dirtier : public Plug
{
	static void dirty( Plug *plug )
	{
		propagateDirtiness( plug );
	}
};

int g_nodeCount = std::getenv( "KORVEL_BENCH_NODES" ) ? std::atoi( std::getenv( "KORVEL_BENCH_NODES" ) ) : 10000;

std::vector<TenPlugNodePtr> buildNodes( ScriptNode *script, int count, bool uniqueNames )
{
	std::vector<TenPlugNodePtr> nodes;
	nodes.reserve( count );
	for( int i = 0; i < count; ++i )
	{
		nodes.push_back( uniqueNames ? new TenPlugNode( "n" + std::to_string( i ) ) : new TenPlugNode() );
		script->addChild( nodes.back() );
	}
	return nodes;
}

void connectChain( const std::vector<TenPlugNodePtr> &nodes )
{
	for( size_t i = 1; i < nodes.size(); ++i )
	{
		nodes[i]->inPlug( 0 )->setInput( nodes[i - 1]->outPlug( 0 ) );
	}
}

} // namespace

// Adds 10,000 nodes of ten plugs each to a script, all asking for the same
// name (as nodes made from a menu do), so every one is renamed.
static void BM_BuildGraph( benchmark::State &state )
{
	const bool uniqueNames = state.range( 0 );
	for( auto _ : state )
	{
		ScriptNodePtr script = new ScriptNode;
		buildNodes( script.get(), g_nodeCount, uniqueNames );
		state.PauseTiming();
		script.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed( state.iterations() * g_nodeCount );
}
BENCHMARK( BM_BuildGraph )->ArgName( "uniqueNames" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

// Connects 10,000 nodes into a chain, under one undo scope.
static void BM_ConnectChain( benchmark::State &state )
{
	for( auto _ : state )
	{
		state.PauseTiming();
		ScriptNodePtr script = new ScriptNode;
		std::vector<TenPlugNodePtr> nodes = buildNodes( script.get(), g_nodeCount, true );
		state.ResumeTiming();
		{
			UndoScope scope( script );
			connectChain( nodes );
		}
		state.PauseTiming();
		nodes.clear();
		script.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed( state.iterations() * ( g_nodeCount - 1 ) );
}
BENCHMARK( BM_ConnectChain )->Unit( benchmark::kMillisecond );

namespace
{

/// The floor for dirty propagation: a walk down everything that depends on a
/// plug, found as propagation finds it, through each plug's outputs and its
/// node's `affects()`, with a visited set and an explicit stack, both kept
/// from walk to walk. Nothing is dirtied or signalled.
class DownstreamWalk
{

	public :

		explicit DownstreamWalk( size_t plugs )
		{
			m_visited.reserve( plugs );
		}

		/// Returns the number of plugs walked, `root` included.
		size_t walk( const Plug *root )
		{
			size_t walked = 0;
			m_visited.clear();
			m_visited.insert( root );
			m_stack.push_back( root );
			while( !m_stack.empty() )
			{
				const Plug *plug = m_stack.back();
				m_stack.pop_back();
				++walked;
				m_downstream.assign( plug->outputs().begin(), plug->outputs().end() );
				const Node *node = plug->node();
				if( node && node->isInstanceOf( DependencyNodeTypeId ) )
				{
					static_cast<const DependencyNode *>( node )->affects( plug, m_downstream );
				}
				for( const Plug *p : m_downstream )
				{
					if( m_visited.insert( p ).second )
					{
						m_stack.push_back( p );
					}
				}
			}
			return walked;
		}

	private :

		std::unordered_set<const Plug *> m_visited;
		std::vector<const Plug *> m_stack;
		DependencyNode::AffectedPlugsContainer m_downstream;

};

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

} // namespace

// Dirties the head of a chain of `nodes` nodes: twice as many plugs are
// dirtied and signalled, with a slot connected to every node's
// plugDirtiedSignal when "observed" says so. Each iteration also times the
// walk down the same plugs, so that "ratioToWalk" compares the two under the
// same load of the machine; each of them follows a pass of the other over
// the same plugs, which leaves them equally in the processor's caches.
static void BM_PropagateDirtiness( benchmark::State &state )
{
	const int count = state.range( 1 );
	ScriptNodePtr script = new ScriptNode;
	std::vector<TenPlugNodePtr> nodes = buildNodes( script.get(), count, true );
	connectChain( nodes );
	size_t signalled = 0;
	if( state.range( 0 ) )
	{
		for( const auto &node : nodes )
		{
			node->plugDirtiedSignal().connect( [&signalled]( Plug * ) { ++signalled; } );
		}
	}
	Plug *root = nodes.front()->inPlug( 0 );
	DownstreamWalk walk( 2 * count );
	Dirtier::dirty( root );

	using Clock = std::chrono::steady_clock;
	double propagationSeconds = 0;
	double walkSeconds = 0;
	size_t allocations = 0;
	for( auto _ : state )
	{
		const Clock::time_point walkStart = Clock::now();
		benchmark::DoNotOptimize( walk.walk( root ) );
		walkSeconds += seconds( Clock::now() - walkStart );

		const Clock::time_point start = Clock::now();
		{
			AllocationCount counter;
			Dirtier::dirty( root );
			allocations += counter.count();
		}
		const double time = seconds( Clock::now() - start );
		state.SetIterationTime( time );
		propagationSeconds += time;
	}
	const double plugs = 2.0 * count * state.iterations();
	state.counters["plugNs"] = propagationSeconds * 1e9 / plugs;
	state.counters["walkPlugNs"] = walkSeconds * 1e9 / plugs;
	state.counters["ratioToWalk"] = walkSeconds ? propagationSeconds / walkSeconds : 0;
	state.counters["allocationsPerPlug"] = allocations / plugs;
	state.counters["signalled"] = double( signalled - ( state.range( 0 ) ? 2 * count : 0 ) ) / state.iterations();
}
BENCHMARK( BM_PropagateDirtiness )
	->ArgNames( { "observed", "nodes" } )->ArgsProduct( { { 0, 1 }, { 1000, 30000 } } )
	->UseManualTime()->Unit( benchmark::kMillisecond );

// The walk alone, down the plugs that BM_PropagateDirtiness dirties; "walked"
// counts them, to match the propagation's "signalled".
static void BM_DownstreamWalk( benchmark::State &state )
{
	const int count = state.range( 0 );
	ScriptNodePtr script = new ScriptNode;
	std::vector<TenPlugNodePtr> nodes = buildNodes( script.get(), count, true );
	connectChain( nodes );

	DownstreamWalk walk( 2 * count );
	size_t walked = 0;
	size_t allocations = 0;
	for( auto _ : state )
	{
		AllocationCount counter;
		walked += walk.walk( nodes.front()->inPlug( 0 ) );
		allocations += counter.count();
	}
	const double plugs = 2.0 * count * state.iterations();
	state.counters["perPlug"] = benchmark::Counter( plugs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
	state.counters["allocationsPerPlug"] = allocations / plugs;
	state.counters["walked"] = benchmark::Counter( walked, benchmark::Counter::kAvgIterations );
}
BENCHMARK( BM_DownstreamWalk )->ArgName( "nodes" )->Arg( 1000 )->Arg( 30000 )->Unit( benchmark::kMillisecond );

// Removes the nodes of a chain from the script and releases them, upstream
// end first, as a user deleting them one at a time would. Each removal
// disconnects the next node and so dirties and signals everything below it:
// unless the removals share one batch of dirty propagation, the cost per
// node grows with the length of the chain. The chain runs from the script's
// last child to its first, so that taking the upstream end out of the
// script's children costs the same whatever the length.
static void BM_DestroyChainFromFront( benchmark::State &state )
{
	const bool batched = state.range( 0 );
	const int count = state.range( 1 );
	for( auto _ : state )
	{
		state.PauseTiming();
		ScriptNodePtr script = new ScriptNode;
		std::vector<TenPlugNodePtr> nodes = buildNodes( script.get(), count, true );
		// Connected from the upstream end, so that each connection has
		// nothing downstream of it to dirty yet.
		for( size_t i = nodes.size() - 1; i > 0; --i )
		{
			nodes[i - 1]->inPlug( 0 )->setInput( nodes[i]->outPlug( 0 ) );
		}
		state.ResumeTiming();
		{
			std::optional<DirtyPropagationScope> scope;
			if( batched )
			{
				scope.emplace();
			}
			while( !nodes.empty() )
			{
				script->removeChild( nodes.back() );
				nodes.pop_back();
			}
		}
		state.PauseTiming();
		script.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed( state.iterations() * count );
}
BENCHMARK( BM_DestroyChainFromFront )
	->ArgNames( { "batched", "nodes" } )
	->Args( { 0, 1000 } )->Args( { 0, 3000 } )->Args( { 0, 10000 } )
	->Args( { 1, 10000 } )->Args( { 1, 30000 } )
	->Unit( benchmark::kMillisecond );

// Undoes and then redoes the building and connecting of 10,000 nodes, made
// as one undo step per node.
static void BM_UndoRedoBuild( benchmark::State &state )
{
	ScriptNodePtr script = new ScriptNode;
	for( int i = 0; i < g_nodeCount; ++i )
	{
		UndoScope scope( script );
		TenPlugNodePtr node = new TenPlugNode;
		script->addChild( node );
		if( i )
		{
			node->inPlug( 0 )->setInput( static_cast<TenPlugNode *>( script->children()[script->children().size() - 2].get() )->outPlug( 0 ) );
		}
	}
	for( auto _ : state )
	{
		while( script->undoAvailable() )
		{
			script->undo();
		}
		while( script->redoAvailable() )
		{
			script->redo();
		}
	}
	state.SetItemsProcessed( state.iterations() * g_nodeCount );
}
BENCHMARK( BM_UndoRedoBuild )->Unit( benchmark::kMillisecond );

// Removes every node of a script of 10,000, last first, as clearing it does.
static void BM_ClearScript( benchmark::State &state )
{
	for( auto _ : state )
	{
		state.PauseTiming();
		ScriptNodePtr script = new ScriptNode;
		buildNodes( script.get(), g_nodeCount, true );
		state.ResumeTiming();
		script->clearChildren();
		state.PauseTiming();
		script.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed( state.iterations() * g_nodeCount );
}
BENCHMARK( BM_ClearScript )->Unit( benchmark::kMillisecond );

namespace
{

size_t heapInUse()
{
	return mallinfo2().uordblks;
}

} // namespace

// The heap memory a node costs, with no signal connected: a node with ten
// plugs, and a bare node (its "user" plug alone), in a script, made without
// undo.
static void BM_NodeMemory( benchmark::State &state )
{
	double bytesPerNode = 0;
	double bytesPerPlug = 0;
	for( auto _ : state )
	{
		ScriptNodePtr script = new ScriptNode;
		const size_t start = heapInUse();
		for( int i = 0; i < g_nodeCount; ++i )
		{
			script->addChild( new Node( "n" + std::to_string( i ) ) );
		}
		const size_t bare = heapInUse() - start;
		script = new ScriptNode;
		const size_t start2 = heapInUse();
		buildNodes( script.get(), g_nodeCount, true );
		const size_t full = heapInUse() - start2;
		bytesPerNode = double( full ) / g_nodeCount;
		bytesPerPlug = double( full - bare ) / ( 10.0 * g_nodeCount );
		state.counters["bareNodeBytes"] = double( bare ) / g_nodeCount;
	}
	state.counters["nodeBytes"] = bytesPerNode;
	state.counters["plugBytes"] = bytesPerPlug;
}
BENCHMARK( BM_NodeMemory )->Iterations( 1 )->Unit( benchmark::kMillisecond );
