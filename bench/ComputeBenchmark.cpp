// Benchmarks of the compute engine, each with a peer or a limit measured in
// the same run:
//
// - warm reads (the same computed plug read again: a per-thread hash cache
//   hit and a compute cache hit) against reading an input's stored value and
//   against one `tbb::concurrent_hash_map::find` of a 128-bit key, with the
//   allocations a read makes (none);
// - warm reads spread over 1, 4,000 and 100,000 computed plugs in a shuffled
//   order, each timed pass followed by a pass of finds in a
//   `tbb::concurrent_hash_map` of as many 128-bit keys in the same order:
//   their ratio is a counter of the run, beside the allocations and the
//   processes a read starts (none);
// - cold evaluation of a chain of 1,000 nodes that each add 1, after an edit
//   at its head, against the same chain as a `tbb::flow::graph`, as 1,000
//   direct calls, and as a minimal memoising evaluator (per node a
//   MurmurHash, one `concurrent_hash_map` lookup-and-insert and the add: the
//   floor of any design that hashes, then caches); the flow graph and the
//   memoising evaluator also run in the chain's own iterations, which report
//   the ratios to them; chains of 100,000 and 300,000 nodes, deeper than a
//   thread's stack and the hash cache, against the chain of 1,000; the
//   allocations per node of each;
// - a lattice of diamonds, whose hash processes must number its distinct
//   plugs, with its allocations per node;
// - the chain's end read at 1,000 frames, with its allocations per node;
// - threads reading distinct heavy outputs (speed-up against one thread), and
//   all threads reading the same heavy output under the Standard,
//   Collaborative and Isolated policies (computes per read; time against one
//   thread alone), the threads started once so that only the reads are timed.
//
// The cold benchmarks edit with values that no earlier iteration, repetition
// or calibration run has used (see `neverSeen()`), so that every timed
// evaluation computes every node afresh.

#include "AllocationCount.h"
#include "NodeChain.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/SimpleTypedData.h"

#include "benchmark/benchmark.h"

#include "tbb/concurrent_hash_map.h"
#include "tbb/flow_graph.h"
#include "tbb/info.h"
#include "tbb/parallel_for.h"
#include "tbb/task_arena.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <random>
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

		TAVRIX_DECLARE_RUNTIMETYPED( IncrementNode, TestSupport::IncrementNodeTypeId, "Bench::IncrementNode", ComputeNode )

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

const Tavrix::TypeDescription<IncrementNode> g_incrementNodeTypeDescription;

size_t IncrementNode::g_firstPlugIndex = 0;

/// "out" = the frame.
class FrameNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FrameNode, TestSupport::BenchFrameNodeTypeId, "Bench::FrameNode", ComputeNode )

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

const Tavrix::TypeDescription<FrameNode> g_frameNodeTypeDescription;

/// "sum" = "a" + "b".
class AddNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( AddNode, TestSupport::BenchAddNodeTypeId, "Bench::AddNode", ComputeNode )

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

const Tavrix::TypeDescription<AddNode> g_addNodeTypeDescription;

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

		TAVRIX_DECLARE_RUNTIMETYPED( HeavyNode, TestSupport::HeavyNodeTypeId, "Bench::HeavyNode", ComputeNode )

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

const Tavrix::TypeDescription<HeavyNode> g_heavyNodeTypeDescription;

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

/// Counts the hash and compute processes started on the threads it monitors.
class ProcessCounter : public Monitor
{

	public :

		std::atomic<size_t> hashes { 0 };
		std::atomic<size_t> computes { 0 };

	protected :

		void processStarted( const Process *process ) override
		{
			if( process->type() == g_hashType )
			{
				++hashes;
			}
			else if( process->type() == g_computeType )
			{
				++computes;
			}
		}

		void processFinished( const Process * ) override
		{
		}

	private :

		const InternedString g_hashType = InternedString( "computeNode:hash" );
		const InternedString g_computeType = InternedString( "computeNode:compute" );

};

/// A chain of increment nodes with its head input.
using Chain = NodeChain<IncrementNode>;

const int g_chainLength = 1000;

// Values handed out once in the whole process. The cold benchmarks edit with
// them so that nothing they read can be cached, whatever benchmark,
// repetition or calibration run came before: node hashes depend only on a
// graph's shape and values, so chains and lattices of the same shape built by
// different calls hash alike, and must share this one counter. It starts
// above the small values the warm benchmarks use, and leaves room below 2^24,
// past which frames are not exact as floats.
std::atomic<int> g_neverSeen( 1 << 20 );

/// The first of `count` values never handed out before.
int neverSeen( int count = 1 )
{
	return g_neverSeen.fetch_add( count, std::memory_order_relaxed );
}

/// `total` per node or read of `count`, as a counter.
benchmark::Counter perItem( double total, double count )
{
	return benchmark::Counter( count ? total / count : 0 );
}

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

//////////////////////////////////////////////////////////////////////////
// Warm reads
//////////////////////////////////////////////////////////////////////////

void BM_WarmReadComputed( benchmark::State &state )
{
	boost::intrusive_ptr<AddNode> node = new AddNode;
	node->aPlug()->setValue( 1 );
	IntPlug *sum = node->sumPlug();
	sum->getValue();
	AllocationCount allocations;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( sum->getValue() );
	}
	state.counters["allocationsPerRead"] = perItem( allocations.count(), state.iterations() );
}

void BM_WarmReadStoredInput( benchmark::State &state )
{
	IntPlugPtr plug = new IntPlug( "p", Plug::In, 1 );
	AllocationCount allocations;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue() );
	}
	state.counters["allocationsPerRead"] = perItem( allocations.count(), state.iterations() );
}

struct HashCompare
{
	static size_t hash( const MurmurHash &h ) { return h.h1() ^ h.h2(); }
	static bool equal( const MurmurHash &a, const MurmurHash &b ) { return a == b; }
};

using ValueMap = tbb::concurrent_hash_map<MurmurHash, ConstObjectPtr, HashCompare>;

void BM_ConcurrentHashMapFind128( benchmark::State &state )
{
	ValueMap map;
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
		ValueMap::const_accessor a;
		map.find( a, keys[i++ % keys.size()] );
		benchmark::DoNotOptimize( a->second.get() );
	}
}

/// The order in which the spread reads visit `count` plugs, or keys: shuffled,
/// so that consecutive reads touch memory far apart, as reads of a large
/// graph do, and repeated until there are enough reads to time one pass.
std::vector<size_t> readingOrder( size_t count )
{
	std::vector<size_t> permutation( count );
	std::iota( permutation.begin(), permutation.end(), 0 );
	std::mt19937 random( 1234 );
	std::vector<size_t> order;
	while( order.size() < 4096 )
	{
		std::shuffle( permutation.begin(), permutation.end(), random );
		order.insert( order.end(), permutation.begin(), permutation.end() );
	}
	return order;
}

// Reads the outputs of `range( 0 )` increment nodes, each computed before, in
// a shuffled order, against finds of as many 128-bit keys in a
// `concurrent_hash_map` in the same order. Each iteration times one pass of
// each, alternately, after an untimed pass that brings its own data back into
// the processor's caches, so that neither pays for the other's evictions and
// both see the same load of a shared machine. The reported time is the
// engine's pass; "ratioToMap" is its time over the map's.
void BM_WarmReadSpread( benchmark::State &state )
{
	const size_t count = state.range( 0 );
	std::vector<boost::intrusive_ptr<IncrementNode>> nodes;
	std::vector<IntPlug *> plugs;
	ValueMap map;
	std::vector<MurmurHash> keys;
	for( size_t i = 0; i < count; ++i )
	{
		nodes.push_back( new IncrementNode );
		nodes.back()->inPlug()->setValue( static_cast<int>( i ) );
		plugs.push_back( nodes.back()->outPlug() );

		MurmurHash h;
		h.append( static_cast<int>( i ) );
		keys.push_back( h );
		map.insert( { h, new IntData( static_cast<int>( i ) + 1 ) } );
	}
	const std::vector<size_t> order = readingOrder( count );

	auto readPlugs = [&] {
		for( size_t i : order )
		{
			benchmark::DoNotOptimize( plugs[i]->getValue() );
		}
	};
	auto findKeys = [&] {
		for( size_t i : order )
		{
			ValueMap::const_accessor a;
			map.find( a, keys[i] );
			benchmark::DoNotOptimize( a->second.get() );
		}
	};

	readPlugs();

	using Clock = std::chrono::steady_clock;
	double engineSeconds = 0;
	double mapSeconds = 0;
	size_t allocations = 0;
	for( auto _ : state )
	{
		readPlugs();
		const Clock::time_point engineStart = Clock::now();
		{
			AllocationCount counter;
			readPlugs();
			allocations += counter.count();
		}
		const Clock::duration engineTime = Clock::now() - engineStart;

		findKeys();
		const Clock::time_point mapStart = Clock::now();
		findKeys();
		const Clock::duration mapTime = Clock::now() - mapStart;

		state.SetIterationTime( seconds( engineTime ) );
		engineSeconds += seconds( engineTime );
		mapSeconds += seconds( mapTime );
	}

	// A warm read should start no process at all: counted over one more
	// pass, since watching every process would slow the timed ones.
	boost::intrusive_ptr<ProcessCounter> processes = new ProcessCounter;
	{
		Monitor::Scope scope( processes, true );
		readPlugs();
	}

	const double reads = double( state.iterations() ) * order.size();
	state.counters["hashesPerRead"] = perItem( processes->hashes, order.size() );
	state.counters["computesPerRead"] = perItem( processes->computes, order.size() );
	state.counters["readNs"] = perItem( engineSeconds * 1e9, reads );
	state.counters["mapFindNs"] = perItem( mapSeconds * 1e9, reads );
	state.counters["ratioToMap"] = mapSeconds ? engineSeconds / mapSeconds : 0;
	state.counters["allocationsPerRead"] = perItem( allocations, reads );
}

//////////////////////////////////////////////////////////////////////////
// Cold chain
//////////////////////////////////////////////////////////////////////////

/// The floor of any evaluator that caches each node's value under a hash of
/// its inputs, for the cold chain: per node, a MurmurHash of the node and its
/// input's hash, one lookup-and-insert in a `concurrent_hash_map`, which
/// misses, and the add. The map holds at most `maxEntries` entries and is
/// sized for them beforehand, so that no insert grows it: a growing
/// `concurrent_hash_map` costs several times as much per insert.
class MemoisedChain
{

	public :

		explicit MemoisedChain( size_t maxEntries )
			:	m_maxEntries( maxEntries ), m_cache( maxEntries )
		{
		}

		/// Empties the map, keeping its size, when the next evaluation would
		/// overfill it.
		void makeRoom()
		{
			if( m_cache.size() + g_chainLength > m_maxEntries )
			{
				m_cache.clear();
				m_cache.rehash( m_maxEntries );
			}
		}

		/// The chain's end for `head`: a value never seen before, so that
		/// every node misses, as in the cold chain.
		int evaluate( int head )
		{
			int value = head;
			MurmurHash inputHash;
			inputHash.append( value );
			for( int i = 0; i < g_chainLength; ++i )
			{
				MurmurHash h;
				h.append( i );
				h.append( inputHash );
				Map::accessor a;
				if( m_cache.insert( a, h ) )
				{
					a->second = value + 1;
				}
				value = a->second;
				inputHash = h;
			}
			return value;
		}

	private :

		using Map = tbb::concurrent_hash_map<MurmurHash, int, HashCompare>;

		const size_t m_maxEntries;
		Map m_cache;

};

/// The chain as a `tbb::flow::graph` of serial nodes that each add 1.
class FlowGraphChain
{

	public :

		FlowGraphChain()
		{
			for( int i = 0; i < g_chainLength; ++i )
			{
				m_nodes.emplace_back( new Node( m_graph, tbb::flow::serial, [] ( int v ) { return v + 1; } ) );
				if( i )
				{
					tbb::flow::make_edge( *m_nodes[i - 1], *m_nodes[i] );
				}
			}
			m_sink.reset( new Node( m_graph, tbb::flow::serial, [this] ( int v ) { m_result = v; return v; } ) );
			tbb::flow::make_edge( *m_nodes.back(), *m_sink );
		}

		int evaluate( int head )
		{
			m_nodes.front()->try_put( head );
			m_graph.wait_for_all();
			return m_result;
		}

	private :

		using Node = tbb::flow::function_node<int, int>;

		// Declared first, so that the nodes are destroyed before it.
		tbb::flow::graph m_graph;
		std::vector<std::unique_ptr<Node>> m_nodes;
		std::unique_ptr<Node> m_sink;
		int m_result = 0;

};

/// Reads the end of a chain of `length` nodes, each time after an edit at its
/// head, untimed. With `peers`, each iteration also times the memoising
/// evaluator (its map the size of a hash cache) and the flow graph, each on a
/// chain of the usual length, so that their ratios to the chain come from
/// the same moments of a shared machine. Each peer runs once untimed before
/// it is timed, to bring its data back into the processor's caches as the
/// edit does for the chain.
void readChainCold( benchmark::State &state, int length, bool peers )
{
	Chain chain( length );
	// One evaluation first, untimed, so that what grows once and is kept
	// (the caches' tables, the extra stacks of a deep chain) has grown
	// before the timed ones, which are single iterations for long chains.
	chain.head()->setValue( neverSeen() );
	chain.end()->getValue();

	std::unique_ptr<MemoisedChain> memoised;
	std::unique_ptr<FlowGraphChain> flowGraph;
	if( peers )
	{
		memoised.reset( new MemoisedChain( 128 * g_chainLength ) );
		flowGraph.reset( new FlowGraphChain );
	}

	using Clock = std::chrono::steady_clock;
	double chainSeconds = 0;
	double memoisedSeconds = 0;
	double flowGraphSeconds = 0;
	size_t allocations = 0;
	for( auto _ : state )
	{
		if( peers )
		{
			for( int run = 0; run < 2; ++run )
			{
				memoised->makeRoom();
				const Clock::time_point start = Clock::now();
				benchmark::DoNotOptimize( memoised->evaluate( neverSeen() ) );
				memoisedSeconds += run ? seconds( Clock::now() - start ) : 0;
			}
			for( int run = 0; run < 2; ++run )
			{
				const Clock::time_point start = Clock::now();
				benchmark::DoNotOptimize( flowGraph->evaluate( neverSeen() ) );
				flowGraphSeconds += run ? seconds( Clock::now() - start ) : 0;
			}
		}

		chain.head()->setValue( neverSeen() );
		const Clock::time_point start = Clock::now();
		{
			AllocationCount counter;
			benchmark::DoNotOptimize( chain.end()->getValue() );
			allocations += counter.count();
		}
		const double time = seconds( Clock::now() - start );
		state.SetIterationTime( time );
		chainSeconds += time;
	}

	const double nodes = double( state.iterations() ) * length;
	state.counters["nodeNs"] = perItem( chainSeconds * 1e9, nodes );
	state.counters["allocationsPerNode"] = perItem( allocations, nodes );
	if( peers )
	{
		// Per node, since the peers' chains are of the usual length.
		const double peerNodes = double( state.iterations() ) * g_chainLength;
		const double chainPerNode = chainSeconds / nodes;
		state.counters["memoisedNodeNs"] = perItem( memoisedSeconds * 1e9, peerNodes );
		state.counters["flowGraphNodeNs"] = perItem( flowGraphSeconds * 1e9, peerNodes );
		state.counters["ratioToMemoised"] = memoisedSeconds ? chainPerNode / ( memoisedSeconds / peerNodes ) : 0;
		state.counters["ratioToFlowGraph"] = flowGraphSeconds ? chainPerNode / ( flowGraphSeconds / peerNodes ) : 0;
	}
}

void BM_ColdChain( benchmark::State &state )
{
	readChainCold( state, g_chainLength, true );
}

// Chains deeper than a thread's stack and than the hash cache's size: the
// cost per node must stay that of the short chain.
void BM_DeepChain( benchmark::State &state )
{
	readChainCold( state, static_cast<int>( state.range( 0 ) ), false );
}

void BM_ColdChainEdit( benchmark::State &state )
{
	Chain chain( g_chainLength );
	for( auto _ : state )
	{
		chain.head()->setValue( neverSeen() );
	}
}

// The memoising evaluator alone, emptied untimed when full. At 1,000 entries
// it holds one evaluation and stays in the processor's caches; at 128,000,
// the size of a hash cache, it does not.
void BM_MemoisedChain( benchmark::State &state )
{
	MemoisedChain memoised( state.range( 0 ) );
	for( auto _ : state )
	{
		state.PauseTiming();
		memoised.makeRoom();
		state.ResumeTiming();
		benchmark::DoNotOptimize( memoised.evaluate( neverSeen() ) );
	}
	state.counters["perNode"] = benchmark::Counter( state.iterations() * g_chainLength, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
}

void BM_FlowGraphChain( benchmark::State &state )
{
	FlowGraphChain chain;
	int head = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( chain.evaluate( ++head ) );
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
	// Room for every plug, so that the monitor's own bookkeeping allocates
	// nothing while allocations are counted.
	counter->plugs.reserve( 3 * nodes.size() );
	size_t allocations = 0;
	for( auto _ : state )
	{
		state.PauseTiming();
		top->aPlug()->setValue( neverSeen() );
		counter->hashes = 0;
		counter->plugs.clear();
		state.ResumeTiming();
		Monitor::Scope scope( counter, true );
		AllocationCount allocationCount;
		benchmark::DoNotOptimize( bottom->sumPlug()->getValue() );
		allocations += allocationCount.count();
	}
	state.counters["hashProcesses"] = counter->hashes;
	state.counters["distinctPlugs"] = counter->plugs.size();
	state.counters["nodes"] = nodes.size();
	state.counters["allocationsPerNode"] = perItem( allocations, double( state.iterations() ) * nodes.size() );
}

//////////////////////////////////////////////////////////////////////////
// Frame sweep
//////////////////////////////////////////////////////////////////////////

void BM_FrameSweep( benchmark::State &state )
{
	boost::intrusive_ptr<FrameNode> source = new FrameNode;
	Chain chain( g_chainLength );
	chain.head()->setInput( source->outPlug() );
	const int frames = 1000;
	size_t allocations = 0;
	for( auto _ : state )
	{
		// Frames never read before, so that every read is cold.
		const int first = neverSeen( frames );
		if( first + frames > ( 1 << 24 ) )
		{
			state.SkipWithError( "Ran out of frames that are exact as floats" );
			break;
		}
		Context context( *Context::current() );
		Context::Scope scope( &context );
		AllocationCount counter;
		for( int frame = first; frame < first + frames; ++frame )
		{
			context.setFrame( frame );
			benchmark::DoNotOptimize( chain.end()->getValue() );
		}
		allocations += counter.count();
	}
	state.counters["perFrame"] = benchmark::Counter( state.iterations() * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
	state.counters["allocationsPerNode"] = perItem( allocations, double( state.iterations() ) * frames * g_chainLength );
}

//////////////////////////////////////////////////////////////////////////
// Scaling
//////////////////////////////////////////////////////////////////////////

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
	// The arena's workers join it on its first use: here, untimed.
	arena.execute( [&] {
		tbb::parallel_for( 0, threads * 64, [] ( int i ) { benchmark::DoNotOptimize( busyWork( 1000, i ) ); } );
	} );
	for( auto _ : state )
	{
		ContextPtr context = new Context( *Context::current() );
		context->setFrame( neverSeen() );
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

/// Plain threads, started once, that each call a function whenever they are
/// released: a benchmark times its reads, not the starting of threads.
/// `arm()` wakes them and waits until each is spinning at the start line;
/// `run()` then releases them at once and returns when the last has
/// finished.
class ReaderPool
{

	public :

		ReaderPool( int threads, std::function<void ()> read )
			:	m_read( std::move( read ) )
		{
			for( int i = 0; i < threads; ++i )
			{
				m_threads.emplace_back( [this] { loop(); } );
			}
		}

		~ReaderPool()
		{
			{
				std::lock_guard<std::mutex> lock( m_mutex );
				m_stopping = true;
			}
			m_wake.notify_all();
			for( auto &t : m_threads )
			{
				t.join();
			}
		}

		ReaderPool( const ReaderPool & ) = delete;
		ReaderPool &operator = ( const ReaderPool & ) = delete;

		void arm()
		{
			{
				std::lock_guard<std::mutex> lock( m_mutex );
				m_go.store( false, std::memory_order_relaxed );
				m_ready.store( 0, std::memory_order_relaxed );
				m_running = m_threads.size();
				++m_generation;
			}
			m_wake.notify_all();
			while( m_ready.load( std::memory_order_acquire ) < m_threads.size() )
			{
				std::this_thread::yield();
			}
		}

		void run()
		{
			m_go.store( true, std::memory_order_release );
			std::unique_lock<std::mutex> lock( m_mutex );
			m_finished.wait( lock, [this] { return m_running == 0; } );
		}

	private :

		void loop()
		{
			std::uint64_t generation = 0;
			while( true )
			{
				{
					std::unique_lock<std::mutex> lock( m_mutex );
					m_wake.wait( lock, [&] { return m_stopping || m_generation != generation; } );
					if( m_stopping )
					{
						return;
					}
					generation = m_generation;
				}
				m_ready.fetch_add( 1, std::memory_order_release );
				// Spinning, not blocking, so that every thread starts its read
				// the moment it is released; the spin lasts only while the
				// others arrive, untimed.
				while( !m_go.load( std::memory_order_acquire ) )
				{
					std::this_thread::yield();
				}
				m_read();
				std::lock_guard<std::mutex> lock( m_mutex );
				if( --m_running == 0 )
				{
					m_finished.notify_one();
				}
			}
		}

		const std::function<void ()> m_read;
		std::mutex m_mutex;
		std::condition_variable m_wake;
		std::condition_variable m_finished;
		std::uint64_t m_generation = 0;
		size_t m_running = 0;
		bool m_stopping = false;
		std::atomic<size_t> m_ready { 0 };
		std::atomic<bool> m_go { false };
		std::vector<std::thread> m_threads;

};

// `range( 1 )` threads (0 for all) read the same output at once; its compute
// runs in parallel.
void BM_SameHeavyOutput( benchmark::State &state )
{
	const CachePolicy policy = static_cast<CachePolicy>( state.range( 0 ) );
	const int threads = state.range( 1 ) ? state.range( 1 ) : tbb::info::default_concurrency();
	boost::intrusive_ptr<HeavyNode> node = new HeavyNode( 0, policy, true, 100000 );
	ContextPtr context;
	// Plain threads, so that a waiting thread is never a TBB worker that
	// might have taken a task of the computing thread.
	ReaderPool readers( threads, [&] {
		Context::Scope scope( context.get() );
		benchmark::DoNotOptimize( node->outPlug()->getValue() );
	} );
	for( auto _ : state )
	{
		state.PauseTiming();
		context = new Context( *Context::current() );
		context->setFrame( neverSeen() );
		readers.arm();
		state.ResumeTiming();
		readers.run();
	}
	state.counters["threads"] = threads;
	state.counters["computesPerIteration"] = double( node->computes ) / state.iterations();
}

} // namespace

BENCHMARK( BM_WarmReadComputed );
BENCHMARK( BM_WarmReadStoredInput );
BENCHMARK( BM_ConcurrentHashMapFind128 );
BENCHMARK( BM_WarmReadSpread )->Arg( 1 )->Arg( 4000 )->Arg( 100000 )->UseManualTime()->Unit( benchmark::kMicrosecond );

BENCHMARK( BM_ColdChain )->UseManualTime()->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DeepChain )->Arg( 1000 )->Arg( 100000 )->Arg( 300000 )->UseManualTime()->Unit( benchmark::kMillisecond );
BENCHMARK( BM_ColdChainEdit )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_MemoisedChain )->ArgName( "entries" )->Arg( g_chainLength )->Arg( 128 * g_chainLength )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_FlowGraphChain )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DirectCallChain )->Unit( benchmark::kMicrosecond );

BENCHMARK( BM_DiamondLattice )->Arg( 10 )->Arg( 30 )->Unit( benchmark::kMicrosecond );

BENCHMARK( BM_FrameSweep )->Unit( benchmark::kMillisecond );

BENCHMARK( BM_DistinctHeavyOutputs )->Arg( 1 )->Arg( 2 )->Arg( 4 )->Arg( 8 )->Arg( 0 )->Unit( benchmark::kMillisecond )->UseRealTime();
BENCHMARK( BM_SameHeavyOutput )
	->ArgsProduct( { { int( CachePolicy::Standard ), int( CachePolicy::Collaborative ), int( CachePolicy::Isolated ) }, { 1, 0 } } )
	->Unit( benchmark::kMillisecond )->UseRealTime();
