// The cost of observing evaluation: a chain of 1,000 pass-through nodes read
// cold after an edit at its head, with no monitor, with a performance monitor
// and with a context monitor active. The three reads run in each iteration,
// one after the other, so that their ratios come from the same moments of a
// shared machine; beside the ratios, the allocations per node that each
// monitor adds (none for the performance monitor once it has seen the
// chain's plugs).

#include "AllocationCount.h"
#include "NodeChain.h"

#include "Korvel/computation/Monitor.h"
#include "Korvel/monitoring/ContextMonitor.h"
#include "Korvel/monitoring/PerformanceMonitor.h"
#include "Korvel/plugs/NumericPlug.h"

#include "support/PassThroughComputeNode.h"

#include "benchmark/benchmark.h"

#include <atomic>
#include <chrono>

using namespace Korvel;

namespace
{

using IntNode = TestSupport::PassThroughComputeNode<IntPlug>;

constexpr int g_chainLength = 1000;

// Head values never used before in the process, so that every timed read
// computes every node. They count down from -1: the other cold benchmarks
// count up from 2^20, and chains of their shape hash alike.
int neverSeen()
{
	static std::atomic<int> g_next( -1 );
	return g_next.fetch_sub( 1, std::memory_order_relaxed );
}

struct Chain : NodeChain<IntNode>
{
	Chain()
		:	NodeChain( g_chainLength )
	{
		for( const auto &node : nodes )
		{
			node->computePolicy = ValuePlug::CachePolicy::Standard;
		}
	}

	/// The seconds of one cold read with `monitor` active (none when null),
	/// adding its allocations to `allocations`.
	double readCold( const MonitorPtr &monitor, size_t &allocations )
	{
		head()->setValue( neverSeen() );
		Monitor::Scope scope( monitor, true );
		const auto start = std::chrono::steady_clock::now();
		{
			AllocationCount counter;
			benchmark::DoNotOptimize( end()->getValue() );
			allocations += counter.count();
		}
		return std::chrono::duration<double>( std::chrono::steady_clock::now() - start ).count();
	}
};

void BM_MonitoredColdChain( benchmark::State &state )
{
	Chain chain;
	const MonitorPtr monitors[] = { nullptr, new PerformanceMonitor, new ContextMonitor };
	constexpr size_t numMonitors = std::size( monitors );

	// Once each untimed, so that what grows once and is kept (the caches'
	// tables, the monitors' records of the chain's plugs) has grown.
	size_t ignored = 0;
	for( const MonitorPtr &monitor : monitors )
	{
		chain.readCold( monitor, ignored );
	}

	double seconds[numMonitors] = {};
	size_t allocations[numMonitors] = {};
	size_t first = 0;
	for( auto _ : state )
	{
		// The first read of an iteration follows the edit-free stretch of
		// the benchmark's own bookkeeping, so each goes first in turn.
		first = ( first + 1 ) % numMonitors;
		double total = 0;
		for( size_t n = 0; n < numMonitors; ++n )
		{
			const size_t i = ( first + n ) % numMonitors;
			const double time = chain.readCold( monitors[i], allocations[i] );
			seconds[i] += time;
			total += time;
		}
		state.SetIterationTime( total );
	}

	const double nodes = double( state.iterations() ) * g_chainLength;
	state.counters["nodeNs"] = benchmark::Counter( seconds[0] * 1e9 / nodes );
	state.counters["performanceRatio"] = benchmark::Counter( seconds[1] / seconds[0] );
	state.counters["contextRatio"] = benchmark::Counter( seconds[2] / seconds[0] );
	state.counters["performanceAllocationsPerNode"] = benchmark::Counter( ( double( allocations[1] ) - double( allocations[0] ) ) / nodes );
	state.counters["contextAllocationsPerNode"] = benchmark::Counter( ( double( allocations[2] ) - double( allocations[0] ) ) / nodes );
}

} // namespace

BENCHMARK( BM_MonitoredColdChain )->UseManualTime()->Unit( benchmark::kMillisecond );
