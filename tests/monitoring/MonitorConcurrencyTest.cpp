// Monitors told of processes from many threads at once, and read while those
// threads still run.

#include "MonitorTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/monitoring/ContextMonitor.h"
#include "Korvel/monitoring/PerformanceMonitor.h"

#include "computation/ComputeTestUtils.h"
#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;

namespace
{

const InternedString g_frame( "frame" );

/// Reads the end of a chain at distinct frames on many threads, each with
/// the monitors active, while another thread reads the statistics over and
/// over.
template<typename Read>
void readOnManyThreads( ScriptChain &chain, const Monitor::MonitorSet &monitors, size_t threads, size_t framesPerThread, Read &&readStatistics )
{
	const int firstFrame = uniqueValue( int( threads * framesPerThread ) );

	std::atomic<bool> done( false );
	std::thread reader( [&] {
		while( !done )
		{
			readStatistics();
		}
	} );

	std::vector<std::thread> workers;
	for( size_t t = 0; t < threads; ++t )
	{
		workers.emplace_back( [&, t] {
			Monitor::Scope scope( monitors, true );
			for( size_t f = 0; f < framesPerThread; ++f )
			{
				Context::EditableScope context( Context::current() );
				context.setFrame( float( firstFrame + t * framesPerThread + f ) );
				chain.out()->getValue();
			}
		} );
	}
	for( std::thread &worker : workers )
	{
		worker.join();
	}
	done = true;
	reader.join();
}

} // namespace

TEST( PerformanceMonitorConcurrency, CountsAreExactWhileRead )
{
	const size_t threads = 8;
	const size_t frames = 50 * TestSupport::testScale();
	ScriptChain chain( 10 );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	ComputeTest::CountingMonitorPtr oracle = new ComputeTest::CountingMonitor;

	size_t reads = 0;
	readOnManyThreads( chain, { monitor, oracle }, threads, frames, [&] {
		EXPECT_LE( monitor->combinedStatistics().computeCount, threads * frames * chain.nodes.size() );
		++reads;
	} );
	EXPECT_GT( reads, 0u );

	PerformanceMonitor::Statistics sum;
	for( IntNode *node : chain.nodes )
	{
		const PerformanceMonitor::Statistics &s = monitor->plugStatistics( node->outPlug() );
		// Every frame is a new context, so each output is hashed in each
		// at least once.
		EXPECT_GE( s.hashCount, threads * frames );
		EXPECT_EQ( s.hashCount, oracle->hashCount( node->outPlug() ) );
		EXPECT_EQ( s.computeCount, oracle->computeCount( node->outPlug() ) );
		sum += s;
	}
	EXPECT_EQ( monitor->combinedStatistics(), sum );
}

TEST( ContextMonitorConcurrency, ContextsAreExactWhileRead )
{
	const size_t threads = 8;
	const size_t frames = 50 * TestSupport::testScale();
	ScriptChain chain( 10 );
	ContextMonitorPtr monitor = new ContextMonitor( chain.script.get() );

	readOnManyThreads( chain, { monitor }, threads, frames, [&] {
		EXPECT_LE( monitor->combinedStatistics().numUniqueContexts(), threads * frames );
	} );

	for( IntNode *node : chain.nodes )
	{
		const ContextMonitor::Statistics &s = monitor->plugStatistics( node->outPlug() );
		EXPECT_EQ( s.numUniqueContexts(), threads * frames );
		EXPECT_EQ( s.numUniqueValues( g_frame ), threads * frames );
	}
}
