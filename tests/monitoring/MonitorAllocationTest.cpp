// Reports to a performance monitor allocate nothing once the monitor has a
// record of the plug, even after the statistics have been read.

#include "MonitorTestUtils.h"

#include "Korvel/monitoring/PerformanceMonitor.h"

#include "support/CountingAllocator.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace MonitorTest;

namespace
{

/// The allocations of nested hash and compute processes of `plug`.
size_t allocationsOfProcesses( const MonitorPtr &monitor, const Plug *plug )
{
	Monitor::Scope scope( monitor, true );
	AllocationCounter counter;
	{
		TestProcess compute( computeProcessType(), plug );
		TestProcess hash( hashProcessType(), plug );
	}
	return counter.count();
}

} // namespace

TEST( MonitorAllocationTest, SteadyReportsAllocateNothing )
{
	ScriptChain chain( 1 );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	const size_t unmonitored = allocationsOfProcesses( nullptr, chain.out() );
	allocationsOfProcesses( monitor, chain.out() );

	EXPECT_EQ( allocationsOfProcesses( monitor, chain.out() ), unmonitored );
	EXPECT_EQ( monitor->plugStatistics( chain.out() ).hashCount, 2u );
	EXPECT_EQ( allocationsOfProcesses( monitor, chain.out() ), unmonitored );
	EXPECT_EQ( monitor->plugStatistics( chain.out() ).computeCount, 3u );
}
