// Benchmarks of the graph model: building, connecting, dirtying and undoing
// large graphs, and the memory a node costs.

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "benchmark/benchmark.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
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

/// A chain of connected nodes in a script, optionally with a slot on every
/// node's plugDirtiedSignal, for dirtying from its head.
struct DirtyChain
{

	DirtyChain( int count, bool observed )
		:	script( new ScriptNode ), nodes( buildNodes( script.get(), count, true ) )
	{
		connectChain( nodes );
		if( observed )
		{
			for( const auto &node : nodes )
			{
				node->plugDirtiedSignal().connect( [this]( Plug * ) { ++signalled; } );
			}
		}
	}

	/// Each node of the chain passes the dirtiness from `in0` to `out0`.
	size_t plugsPerHead() const { return 2 * nodes.size(); }

	ScriptNodePtr script;
	std::vector<TenPlugNodePtr> nodes;
	size_t signalled = 0;

};

/// The least a downstream walk can do: a set of the plugs visited and an
/// explicit stack, following the same outputs and `affects()` as dirty
/// propagation. Its storage is kept from walk to walk, as a thread's batch
/// of dirty plugs may keep its own.
class MinimalDownstreamWalk
{

	public :

		size_t walk( const Plug *root )
		{
			clear();
			size_t visited = 0;
			insert( root );
			m_stack.push_back( root );
			while( !m_stack.empty() )
			{
				const Plug *plug = m_stack.back();
				m_stack.pop_back();
				++visited;
				for( const Plug *output : plug->outputs() )
				{
					if( insert( output ) )
					{
						m_stack.push_back( output );
					}
				}
				if( plug->children().empty() )
				{
					if( const DependencyNode *node = dependencyNode( plug ) )
					{
						m_affected.clear();
						node->affects( plug, m_affected );
						for( const Plug *affected : m_affected )
						{
							if( insert( affected ) )
							{
								m_stack.push_back( affected );
							}
						}
					}
				}
			}
			return visited;
		}

	private :

		static const DependencyNode *dependencyNode( const Plug *plug )
		{
			const Node *node = plug->node();
			return node && node->isInstanceOf( DependencyNodeTypeId ) ? static_cast<const DependencyNode *>( node ) : nullptr;
		}

		/// An open-addressing set of plug pointers, at most half full.
		bool insert( const Plug *plug )
		{
			if( 2 * ( m_size + 1 ) > m_slots.size() )
			{
				grow();
			}
			const size_t mask = m_slots.size() - 1;
			for( size_t i = hash( plug ) & mask; ; i = ( i + 1 ) & mask )
			{
				if( m_slots[i] == plug )
				{
					return false;
				}
				if( !m_slots[i] )
				{
					m_slots[i] = plug;
					++m_size;
					return true;
				}
			}
		}

		static size_t hash( const Plug *plug )
		{
			return ( reinterpret_cast<std::uintptr_t>( plug ) * 0x9E3779B97F4A7C15ull ) >> 20;
		}

		void grow()
		{
			std::vector<const Plug *> old( std::max<size_t>( 64, 2 * m_slots.size() ), nullptr );
			old.swap( m_slots );
			m_size = 0;
			for( const Plug *plug : old )
			{
				if( plug )
				{
					insert( plug );
				}
			}
		}

		void clear()
		{
			std::fill( m_slots.begin(), m_slots.end(), nullptr );
			m_size = 0;
		}

		std::vector<const Plug *> m_slots;
		size_t m_size = 0;
		std::vector<const Plug *> m_stack;
		DependencyNode::AffectedPlugsContainer m_affected;

};

} // namespace

// Dirties the head of a chain of nodes: two plugs a node are dirtied and
// signalled, with a slot connected to every node's plugDirtiedSignal when
// the argument says so. The cost per plug should not depend on the length.
static void BM_PropagateDirtiness( benchmark::State &state )
{
	DirtyChain chain( state.range( 1 ), state.range( 0 ) );
	for( auto _ : state )
	{
		Dirtier::dirty( chain.nodes.front()->inPlug( 0 ) );
	}
	state.SetItemsProcessed( state.iterations() * chain.plugsPerHead() );
	state.counters["signalled"] = benchmark::Counter( chain.signalled, benchmark::Counter::kAvgIterations );
}
BENCHMARK( BM_PropagateDirtiness )->ArgNames( { "observed", "nodes" } )->ArgsProduct( { { 0, 1 }, { 1000, 30000 } } )->Unit( benchmark::kMicrosecond );

// The peer of BM_PropagateDirtiness: the same chain walked with nothing
// dirtied or signalled, to read the overhead of dirty propagation from one
// run.
static void BM_PropagateDirtinessMinimalWalk( benchmark::State &state )
{
	DirtyChain chain( state.range( 0 ), false );
	MinimalDownstreamWalk walk;
	size_t visited = 0;
	for( auto _ : state )
	{
		visited = walk.walk( chain.nodes.front()->inPlug( 0 ) );
		benchmark::DoNotOptimize( visited );
	}
	if( visited != chain.plugsPerHead() )
	{
		state.SkipWithError( "The walk missed plugs" );
	}
	state.SetItemsProcessed( state.iterations() * chain.plugsPerHead() );
}
BENCHMARK( BM_PropagateDirtinessMinimalWalk )->ArgName( "nodes" )->Arg( 1000 )->Arg( 30000 )->Unit( benchmark::kMicrosecond );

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
