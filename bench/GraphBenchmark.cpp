// Benchmarks of the graph model: building, connecting, dirtying and undoing
// large graphs, and the memory a node costs.

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "benchmark/benchmark.h"

#include <malloc.h>

#include <cstdlib>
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

// Dirties the head of a chain of 10,000 nodes: 20,000 plugs are dirtied and
// signalled, with a slot connected to every node's plugDirtiedSignal when the
// argument says so.
static void BM_PropagateDirtiness( benchmark::State &state )
{
	ScriptNodePtr script = new ScriptNode;
	std::vector<TenPlugNodePtr> nodes = buildNodes( script.get(), g_nodeCount, true );
	connectChain( nodes );
	size_t signalled = 0;
	if( state.range( 0 ) )
	{
		for( const auto &node : nodes )
		{
			node->plugDirtiedSignal().connect( [&signalled]( Plug * ) { ++signalled; } );
		}
	}
	for( auto _ : state )
	{
		Dirtier::dirty( nodes.front()->inPlug( 0 ) );
	}
	state.SetItemsProcessed( state.iterations() * 2 * g_nodeCount );
	state.counters["signalled"] = benchmark::Counter( signalled, benchmark::Counter::kAvgIterations );
}
BENCHMARK( BM_PropagateDirtiness )->ArgName( "observed" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond );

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
