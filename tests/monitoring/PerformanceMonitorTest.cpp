/*
 * Checks the counts and durations a PerformanceMonitor keeps for each plug. The tests produce
 * processes in two ways: by evaluating a ScriptChain, where caching affects the numbers and a
 * CountingMonitor in the same scope supplies the expected ones, or by putting TestProcess objects
 * on the stack, where the test decides exactly what opens and closes. A process lasts from its
 * constructor to its destructor, so the inner blocks matter: they end the processes first, then
 * the monitor scope, and the statistics are read after that.
 */
#include "MonitorTestUtils.h"

#include "Korvel/monitoring/PerformanceMonitor.h"

#include "computation/ComputeTestUtils.h"

#include "gtest/gtest.h"

#include <chrono>
#include <thread>

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;

namespace
{

using Statistics = PerformanceMonitor::Statistics;
using boost::chrono::nanoseconds;

// sleep_for blocks for at least the time asked and may take longer, so a duration built from these
// sleeps can only be checked from below.
void sleepMs( int ms )
{
	std::this_thread::sleep_for( std::chrono::milliseconds( ms ) );
}

// The LL factor makes the product 64 bits wide: 3000 ms is 3000000000 ns, which a 32-bit int could
// not hold.
nanoseconds ms( int n )
{
	return nanoseconds( n * 1000000LL );
}

} // namespace

TEST( PerformanceMonitorTest, CountsMatchTheProcessesThatRan )
{
	ScriptChain chain( 3 );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	ComputeTest::CountingMonitorPtr oracle = new ComputeTest::CountingMonitor;
	{
		// Both monitors hear the same processes, so the oracle gives the exact hash counts even
		// though caching decides how many hashes run.
		Monitor::Scope scope( Monitor::MonitorSet( { monitor, oracle } ), true );
		chain.out()->getValue();
		// The read above already computed this output as the input of the last node, so reading it
		// again must not add a compute.
		chain.nodes[1]->outPlug()->getValue();
	}

	Statistics sum;
	for( IntNode *node : chain.nodes )
	{
		const Statistics &s = monitor->plugStatistics( node->outPlug() );
		EXPECT_EQ( s.hashCount, oracle->hashCount( node->outPlug() ) );
		EXPECT_EQ( s.computeCount, oracle->computeCount( node->outPlug() ) );
		// A cold read computes each output once.
		EXPECT_EQ( s.computeCount, 1u );
		EXPECT_GE( s.hashCount, 1u );
		sum += s;
	}
	EXPECT_EQ( monitor->allStatistics().size(), 3u );
	EXPECT_EQ( monitor->combinedStatistics(), sum );
	EXPECT_EQ( sum.hashCount, oracle->hashCount() );
}

TEST( PerformanceMonitorTest, UnseenPlugsHaveTheEmptyRecord )
{
	ScriptChain chain( 1 );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	EXPECT_EQ( monitor->plugStatistics( chain.out() ), Statistics() );
	EXPECT_EQ( monitor->plugStatistics( nullptr ), Statistics() );
	// Looking up a plug without a record must not insert one.
	EXPECT_TRUE( monitor->allStatistics().empty() );
	EXPECT_EQ( monitor->combinedStatistics(), Statistics( 0, 0, nanoseconds( 0 ), nanoseconds( 0 ) ) );
}

TEST( PerformanceMonitorTest, StatisticsArithmetic )
{
	Statistics a( 1, 2, nanoseconds( 3 ), nanoseconds( 4 ) );
	Statistics &result = ( a += Statistics( 10, 20, nanoseconds( 30 ), nanoseconds( 40 ) ) );
	EXPECT_EQ( &result, &a );
	EXPECT_EQ( a, Statistics( 11, 22, nanoseconds( 33 ), nanoseconds( 44 ) ) );

	// Each entry differs from `a` in exactly one field, so a comparison that overlooked a field
	// would fail on one of them.
	const Statistics differing[] = {
		{ 12, 22, nanoseconds( 33 ), nanoseconds( 44 ) },
		{ 11, 23, nanoseconds( 33 ), nanoseconds( 44 ) },
		{ 11, 22, nanoseconds( 34 ), nanoseconds( 44 ) },
		{ 11, 22, nanoseconds( 33 ), nanoseconds( 45 ) },
	};
	for( const Statistics &other : differing )
	{
		EXPECT_NE( a, other );
		EXPECT_FALSE( a == other );
	}
}

// Reading merges the threads' records once: reading again adds nothing, and
// later evaluations add to what was read.
TEST( PerformanceMonitorTest, ReadingCountsEachEventOnce )
{
	ScriptChain chain( 1 );
	IntPlug *out = chain.out();
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	{
		Monitor::Scope scope( monitor, true );
		TestProcess hash( hashProcessType(), out );
	}
	// Held by value, so the second read is compared with a snapshot and not with the monitor's own
	// map.
	const PerformanceMonitor::StatisticsMap first = monitor->allStatistics();
	EXPECT_EQ( monitor->allStatistics(), first );
	EXPECT_EQ( monitor->plugStatistics( out ).hashCount, 1u );
	{
		Monitor::Scope scope( monitor, true );
		TestProcess hash( hashProcessType(), out );
		TestProcess compute( computeProcessType(), out );
	}
	EXPECT_EQ( monitor->plugStatistics( out ).hashCount, 2u );
	EXPECT_EQ( monitor->plugStatistics( out ).computeCount, 1u );
	EXPECT_EQ( monitor->combinedStatistics().hashCount, 2u );
}

// Each stretch of time goes to the innermost hash or compute process open on
// the thread; other process types are neither counted nor timed.
TEST( PerformanceMonitorTest, DurationsAreExclusive )
{
	ScriptChain chain( 2 );
	const Plug *outer = chain.nodes[1]->outPlug();
	const Plug *inner = chain.nodes[0]->outPlug();
	const InternedString otherType( "test:other" );

	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	const auto start = std::chrono::steady_clock::now();
	{
		// The compute runs alone for 20 ms, the hash for 30, the other process for 10, and then
		// the compute again for 10. That gives the compute 20 + 10 = 30 ms and the hash 30 + 10 =
		// 40 ms.
		Monitor::Scope scope( monitor, true );
		TestProcess compute( computeProcessType(), outer );
		sleepMs( 20 );
		{
			TestProcess hash( hashProcessType(), inner );
			sleepMs( 30 );
			TestProcess other( otherType, inner );
			sleepMs( 10 );
		}
		sleepMs( 10 );
	}
	// Reduced to a plain number because the monitor's durations are boost::chrono types, which do
	// not compare with std::chrono ones.
	const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>( std::chrono::steady_clock::now() - start ).count();

	const Statistics &outerStatistics = monitor->plugStatistics( outer );
	const Statistics &innerStatistics = monitor->plugStatistics( inner );
	EXPECT_EQ( outerStatistics.computeCount, 1u );
	EXPECT_EQ( outerStatistics.hashCount, 0u );
	EXPECT_EQ( innerStatistics.hashCount, 1u );
	EXPECT_EQ( innerStatistics.computeCount, 0u );
	EXPECT_EQ( outerStatistics.hashDuration, nanoseconds( 0 ) );
	EXPECT_EQ( innerStatistics.computeDuration, nanoseconds( 0 ) );

	EXPECT_GE( outerStatistics.computeDuration, ms( 30 ) );
	// The other process's 10 ms go to the hash that encloses it.
	EXPECT_GE( innerStatistics.hashDuration, ms( 40 ) );
	// The two durations share out the time at least one was open, which
	// lies within the time measured around them.
	EXPECT_LE( ( outerStatistics.computeDuration + innerStatistics.hashDuration ).count(), elapsed );
}

TEST( PerformanceMonitorTest, HoldsTheRecordedPlugsAlive )
{
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	IntPlugPtr plug = new IntPlug( "p" );
	{
		Monitor::Scope scope( monitor, true );
		TestProcess hash( hashProcessType(), plug.get() );
	}
	IntPlug *raw = plug.get();
	// Compared relative to this count, so the test does not depend on how many references the
	// monitor holds, only on its own being the one that goes.
	const int before = raw->refCount();
	plug.reset();
	// Still readable: the monitor owns a reference.
	EXPECT_EQ( raw->refCount(), before - 1 );
	EXPECT_EQ( monitor->allStatistics().begin()->first.get(), raw );
	EXPECT_EQ( raw->getName(), "p" );
}

// Inactive monitors hear nothing: on threads where the scope was left, and
// where it was never entered.
TEST( PerformanceMonitorTest, OnlyActiveScopesReport )
{
	ScriptChain chain( 1 );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	{
		Monitor::Scope scope( monitor, true );
		// Switches the same monitor off for the rest of the block, although the outer scope is
		// still open.
		Monitor::Scope off( monitor, false );
		TestProcess hash( hashProcessType(), chain.out() );
	}
	// No scope was ever made on this thread. The join ends the process before the map is read.
	std::thread( [&] { TestProcess hash( hashProcessType(), chain.out() ); } ).join();
	EXPECT_TRUE( monitor->allStatistics().empty() );
}
