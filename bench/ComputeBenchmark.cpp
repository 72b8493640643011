// Benchmarks of the compute engine, each with a peer or a limit measured in
// the same run:
//
// - warm reads (the same computed plug read again: a per-thread hash cache
//   hit and a compute cache hit) against reading an input's stored value and
//   against one `tbb::concurrent_hash_map::find` of a 128-bit key;
// - cold evaluation of a chain of 1,000 nodes that each add 1, after an edit
//   at its head, against the same chain as a `tbb::flow::graph` and as 1,000
//   direct calls; chains of 100,000 and 300,000 nodes, deeper than a
//   thread's stack and the hash cache, against the chain of 1,000;
// - a lattice of diamonds, whose hash processes must number its distinct
//   plugs;
// - the chain's end read at 1,000 frames;
// - threads reading distinct heavy outputs (speed-up against one thread), and
//   all threads reading the same heavy output under the Standard,
//   Collaborative and Isolated policies (computes per read; time against one
//   thread alone).

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include "tbb/concurrent_hash_map.h"
#include "tbb/flow_graph.h"
#include "tbb/info.h"
#include "tbb/parallel_for.h"
#include "tbb/task_arena.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

using CachePolicy = ValuePlug::CachePolicy;

/// "out" = "in" + 1.
class IncrementNode : public ComputeNode
{

	public :

		IncrementNode()
			:	ComputeNode( "IncrementNode" )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new IntPlug( "in" ) );
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *inPlug() { return getChild<IntPlug>( g_firstPlugIndex ); }
		const IntPlug *inPlug() const { return getChild<IntPlug>( g_firstPlugIndex ); }
		IntPlug *outPlug() { return getChild<IntPlug>( g_firstPlugIndex + 1 ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == inPlug() )
			{
				outputs.push_back( getChild<Plug>( g_firstPlugIndex + 1 ) );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			inPlug()->hash( h );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			static_cast<IntPlug *>( output )->setValue( inPlug()->getValue() + 1 );
		}

		CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return CachePolicy::Standard;
		}

	private :

		static size_t g_firstPlugIndex;

};

size_t IncrementNode::g_firstPlugIndex = 0;

/// "out" = the frame.
class FrameNode : public ComputeNode
{

	public :

		FrameNode()
			:	ComputeNode( "FrameNode" )
		{
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *outPlug() { return getChild<IntPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( context->getFrame() );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			static_cast<IntPlug *>( output )->setValue( static_cast<int>( context->getFrame() ) );
		}

		CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return CachePolicy::Standard;
		}

};

/// "sum" = "a" + "b".
class AddNode : public ComputeNode
{

	public :

		AddNode()
			:	ComputeNode( "AddNode" )
		{
			addChild( new IntPlug( "a" ) );
			addChild( new IntPlug( "b" ) );
			addChild( new IntPlug( "sum", Plug::Out ) );
		}

		IntPlug *aPlug() { return getChild<IntPlug>( "a" ); }
		IntPlug *bPlug() { return getChild<IntPlug>( "b" ); }
		IntPlug *sumPlug() { return getChild<IntPlug>( "sum" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input->getName() != "sum" )
			{
				outputs.push_back( getChild<Plug>( "sum" ) );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			getChild<IntPlug>( "a" )->hash( h );
			getChild<IntPlug>( "b" )->hash( h );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			static_cast<IntPlug *>( output )->setValue( getChild<IntPlug>( "a" )->getValue() + getChild<IntPlug>( "b" )->getValue() );
		}

		CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return CachePolicy::Standard;
		}

};

double busyWork( int n, double seed )
{
	double sum = seed;
	for( int i = 1; i <= n; ++i )
	{
		sum += std::sqrt( sum + i );
	}
	return sum;
}

/// A costly output: "id" plus the frame, after busy work that runs serially
/// or, with `parallel`, as TBB tasks.
class HeavyNode : public ComputeNode
{

	public :

		/// `work` is the number of square roots of each of 64 chunks.
		HeavyNode( int id, CachePolicy policy, bool parallel, int work = 4000 )
			:	ComputeNode( "HeavyNode" ), m_id( id ), m_policy( policy ), m_parallel( parallel ), m_work( work )
		{
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *outPlug() { return getChild<IntPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( m_id );
			h.append( context->getFrame() );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			++computes;
			double result = 0;
			if( m_parallel )
			{
				std::atomic<double> total( 0 );
				tbb::parallel_for( 0, 64, [this, &total] ( int i ) {
					const double v = busyWork( m_work, i );
					double expected = total.load();
					while( !total.compare_exchange_weak( expected, expected + v ) ) {}
				} );
				result = total;
			}
			else
			{
				result = busyWork( 64 * m_work, 0 );
			}
			benchmark::DoNotOptimize( result );
			static_cast<IntPlug *>( output )->setValue( m_id + static_cast<int>( context->getFrame() ) );
		}

		CachePolicy hashCachePolicy( const ValuePlug * ) const override
		{
			return m_policy;
		}

		CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return m_policy;
		}

		mutable std::atomic<int> computes { 0 };

	private :

		const int m_id;
		const CachePolicy m_policy;
		const bool m_parallel;
		const int m_work;

};

/// Counts the hash processes and the distinct plugs they were for.
class HashCounter : public Monitor
{

	public :

		size_t hashes = 0;
		std::vector<const Plug *> plugs;

	protected :

		void processStarted( const Process *process ) override
		{
			if( process->type() == g_hashType )
			{
				++hashes;
				if( std::find( plugs.begin(), plugs.end(), process->plug() ) == plugs.end() )
				{
					plugs.push_back( process->plug() );
				}
			}
		}

		void processFinished( const Process * ) override
		{
		}

	private :

		const InternedString g_hashType = InternedString( "computeNode:hash" );

};

/// A chain of increment nodes with its head input.
struct Chain
{
	explicit Chain( int length )
	{
		for( int i = 0; i < length; ++i )
		{
			boost::intrusive_ptr<IncrementNode> node = new IncrementNode;
			if( !nodes.empty() )
			{
				node->inPlug()->setInput( nodes.back()->outPlug() );
			}
			nodes.push_back( node );
		}
	}

	// Destroyed from the downstream end, so that no destruction dirties
	// what lies downstream of it.
	~Chain()
	{
		while( !nodes.empty() )
		{
			nodes.pop_back();
		}
	}

	IntPlug *head() { return nodes.front()->inPlug(); }
	IntPlug *end() { return nodes.back()->outPlug(); }

	std::vector<boost::intrusive_ptr<IncrementNode>> nodes;
};

const int g_chainLength = 1000;

//////////////////////////////////////////////////////////////////////////
// Warm reads
//////////////////////////////////////////////////////////////////////////

void BM_WarmReadComputed( benchmark::State &state )
{
	boost::intrusive_ptr<AddNode> node = new AddNode;
	node->aPlug()->setValue( 1 );
	IntPlug *sum = node->sumPlug();
	sum->getValue();
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( sum->getValue() );
	}
}

void BM_WarmReadStoredInput( benchmark::State &state )
{
	IntPlugPtr plug = new IntPlug( "p", Plug::In, 1 );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue() );
	}
}

struct HashCompare
{
	static size_t hash( const MurmurHash &h ) { return h.h1() ^ h.h2(); }
	static bool equal( const MurmurHash &a, const MurmurHash &b ) { return a == b; }
};

void BM_ConcurrentHashMapFind128( benchmark::State &state )
{
	using Map = tbb::concurrent_hash_map<MurmurHash, ConstObjectPtr, HashCompare>;
	Map map;
	std::vector<MurmurHash> keys;
	for( int i = 0; i < 1000; ++i )
	{
		MurmurHash h;
		h.append( i );
		keys.push_back( h );
		map.insert( { h, new IntData( i ) } );
	}
	size_t i = 0;
	for( auto _ : state )
	{
		Map::const_accessor a;
		map.find( a, keys[i++ % keys.size()] );
		benchmark::DoNotOptimize( a->second.get() );
	}
}

//////////////////////////////////////////////////////////////////////////
// Cold chain
//////////////////////////////////////////////////////////////////////////

/// Reads the end of a chain of `length` nodes, each time after an edit at
/// its head that is not timed.
void readChainCold( benchmark::State &state, int length )
{
	Chain chain( length );
	int head = 0;
	for( auto _ : state )
	{
		state.PauseTiming();
		// A value never seen before, so that nothing downstream is cached.
		chain.head()->setValue( ++head );
		state.ResumeTiming();
		benchmark::DoNotOptimize( chain.end()->getValue() );
	}
	state.counters["perNode"] = benchmark::Counter( state.iterations() * length, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
}

void BM_ColdChain( benchmark::State &state )
{
	readChainCold( state, g_chainLength );
}

// Chains deeper than a thread's stack and than the hash cache's size: the
// cost per node must stay that of the short chain.
void BM_DeepChain( benchmark::State &state )
{
	readChainCold( state, static_cast<int>( state.range( 0 ) ) );
}

void BM_ColdChainEdit( benchmark::State &state )
{
	Chain chain( g_chainLength );
	int head = 0;
	for( auto _ : state )
	{
		chain.head()->setValue( ++head );
	}
}

void BM_FlowGraphChain( benchmark::State &state )
{
	tbb::flow::graph graph;
	std::vector<std::unique_ptr<tbb::flow::function_node<int, int>>> nodes;
	for( int i = 0; i < g_chainLength; ++i )
	{
		nodes.emplace_back( new tbb::flow::function_node<int, int>( graph, tbb::flow::serial, [] ( int v ) { return v + 1; } ) );
		if( i )
		{
			tbb::flow::make_edge( *nodes[i - 1], *nodes[i] );
		}
	}
	int result = 0;
	tbb::flow::function_node<int, int> sink( graph, tbb::flow::serial, [&result] ( int v ) { result = v; return v; } );
	tbb::flow::make_edge( *nodes.back(), sink );

	int head = 0;
	for( auto _ : state )
	{
		nodes.front()->try_put( ++head );
		graph.wait_for_all();
		benchmark::DoNotOptimize( result );
	}
	state.counters["perNode"] = benchmark::Counter( state.iterations() * g_chainLength, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
}

void BM_DirectCallChain( benchmark::State &state )
{
	std::vector<std::function<int ( int )>> functions( g_chainLength, [] ( int v ) { return v + 1; } );
	int head = 0;
	for( auto _ : state )
	{
		int v = ++head;
		for( const auto &f : functions )
		{
			benchmark::DoNotOptimize( v = f( v ) );
		}
	}
	state.counters["perNode"] = benchmark::Counter( state.iterations() * g_chainLength, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
}

//////////////////////////////////////////////////////////////////////////
// Diamonds
//////////////////////////////////////////////////////////////////////////

// Each level holds two add nodes, each adding both nodes of the level above:
// without hash caching the hashes taken would double with every level.
void BM_DiamondLattice( benchmark::State &state )
{
	const int depth = state.range( 0 );
	boost::intrusive_ptr<AddNode> top = new AddNode;
	std::vector<boost::intrusive_ptr<AddNode>> nodes = { top };
	IntPlug *left = top->sumPlug();
	IntPlug *right = top->sumPlug();
	for( int level = 0; level < depth; ++level )
	{
		IntPlug *outputs[2];
		for( int i = 0; i < 2; ++i )
		{
			// The second node adds in the other order, so that the two nodes
			// of a level hash differently.
			boost::intrusive_ptr<AddNode> node = new AddNode;
			node->aPlug()->setInput( i ? right : left );
			node->bPlug()->setInput( i ? left : right );
			outputs[i] = node->sumPlug();
			nodes.push_back( node );
		}
		left = outputs[0];
		right = outputs[1];
	}
	boost::intrusive_ptr<AddNode> bottom = new AddNode;
	bottom->aPlug()->setInput( left );
	bottom->bPlug()->setInput( right );
	nodes.push_back( bottom );

	boost::intrusive_ptr<HashCounter> counter = new HashCounter;
	int head = 0;
	for( auto _ : state )
	{
		state.PauseTiming();
		top->aPlug()->setValue( ++head );
		counter->hashes = 0;
		counter->plugs.clear();
		state.ResumeTiming();
		Monitor::Scope scope( counter, true );
		benchmark::DoNotOptimize( bottom->sumPlug()->getValue() );
	}
	state.counters["hashProcesses"] = counter->hashes;
	state.counters["distinctPlugs"] = counter->plugs.size();
	state.counters["nodes"] = nodes.size();
}

//////////////////////////////////////////////////////////////////////////
// Frame sweep
//////////////////////////////////////////////////////////////////////////

void BM_FrameSweep( benchmark::State &state )
{
	boost::intrusive_ptr<FrameNode> source = new FrameNode;
	Chain chain( g_chainLength );
	chain.head()->setInput( source->outPlug() );
	int sweep = 0;
	for( auto _ : state )
	{
		// Frames never read before, so that every read is cold.
		const int first = 1000 * sweep++;
		Context context( *Context::current() );
		Context::Scope scope( &context );
		for( int frame = first; frame < first + 1000; ++frame )
		{
			context.setFrame( frame );
			benchmark::DoNotOptimize( chain.end()->getValue() );
		}
	}
	state.counters["perFrame"] = benchmark::Counter( state.iterations() * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
}

//////////////////////////////////////////////////////////////////////////
// Scaling
//////////////////////////////////////////////////////////////////////////

std::atomic<int> g_frame( 0 );

// Each thread of an arena of `range( 0 )` threads reads distinct outputs.
void BM_DistinctHeavyOutputs( benchmark::State &state )
{
	const int threads = state.range( 0 ) ? state.range( 0 ) : tbb::info::default_concurrency();
	const int perThread = 8;
	std::vector<boost::intrusive_ptr<HeavyNode>> nodes;
	for( int i = 0; i < threads * perThread; ++i )
	{
		nodes.push_back( new HeavyNode( i, CachePolicy::Standard, false ) );
	}
	tbb::task_arena arena( threads );
	for( auto _ : state )
	{
		ContextPtr context = new Context( *Context::current() );
		context->setFrame( ++g_frame );
		arena.execute( [&] {
			tbb::parallel_for( 0, int( nodes.size() ), [&] ( int i ) {
				Context::Scope scope( context.get() );
				benchmark::DoNotOptimize( nodes[i]->outPlug()->getValue() );
			}, tbb::simple_partitioner() );
		} );
	}
	state.counters["threads"] = threads;
	state.SetItemsProcessed( state.iterations() * nodes.size() );
}

// `range( 1 )` threads (0 for all) read the same output at once; its compute
// runs in parallel.
void BM_SameHeavyOutput( benchmark::State &state )
{
	const CachePolicy policy = static_cast<CachePolicy>( state.range( 0 ) );
	const int threads = state.range( 1 ) ? state.range( 1 ) : tbb::info::default_concurrency();
	// Heavy enough that starting the threads costs little beside it.
	boost::intrusive_ptr<HeavyNode> node = new HeavyNode( 0, policy, true, 100000 );
	for( auto _ : state )
	{
		ContextPtr context = new Context( *Context::current() );
		context->setFrame( ++g_frame );
		// Plain threads, so that a waiting thread is never a TBB worker that
		// might have taken a task of the computing thread.
		std::vector<std::thread> readers;
		for( int i = 0; i < threads; ++i )
		{
			readers.emplace_back( [&] {
				Context::Scope scope( context.get() );
				benchmark::DoNotOptimize( node->outPlug()->getValue() );
			} );
		}
		for( auto &t : readers )
		{
			t.join();
		}
	}
	state.counters["threads"] = threads;
	state.counters["computesPerIteration"] = double( node->computes ) / state.iterations();
}

} // namespace

BENCHMARK( BM_WarmReadComputed );
BENCHMARK( BM_WarmReadStoredInput );
BENCHMARK( BM_ConcurrentHashMapFind128 );

BENCHMARK( BM_ColdChain )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DeepChain )->Arg( 1000 )->Arg( 100000 )->Arg( 300000 )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_ColdChainEdit )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_FlowGraphChain )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DirectCallChain )->Unit( benchmark::kMicrosecond );

BENCHMARK( BM_DiamondLattice )->Arg( 10 )->Arg( 30 )->Unit( benchmark::kMicrosecond );

BENCHMARK( BM_FrameSweep )->Unit( benchmark::kMillisecond );

BENCHMARK( BM_DistinctHeavyOutputs )->Arg( 1 )->Arg( 2 )->Arg( 4 )->Arg( 8 )->Arg( 0 )->Unit( benchmark::kMillisecond )->UseRealTime();
BENCHMARK( BM_SameHeavyOutput )
	->ArgsProduct( { { int( CachePolicy::Standard ), int( CachePolicy::Collaborative ), int( CachePolicy::Isolated ) }, { 1, 0 } } )
	->Unit( benchmark::kMillisecond )->UseRealTime();
