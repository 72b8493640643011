/*
 * Checks the text formatStatistics makes from a PerformanceMonitor, in both its forms: a single
 * section for one metric, and a summary followed by the sections of all metrics. The numbers of
 * processes are set by runProcesses, so sections of counts are compared as exact strings. Measured
 * times differ from run to run, so lines that show them are matched by regular expressions or
 * compared with another report of the same monitor. ReportGraph is the shared input, and its
 * monitor is ready to read once it is constructed.
 */
#include "MonitorTestUtils.h"

#include "Korvel/graph/Node.h"
#include "Korvel/monitoring/MonitorAlgo.h"
#include "Korvel/monitoring/PerformanceMonitor.h"

#include "gtest/gtest.h"

#include "boost/regex.hpp"

#include <chrono>
#include <thread>

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;
using MonitorAlgo::formatStatistics;

namespace
{

// The summary of a monitor whose every total is zero.
const std::string g_emptySummary =
	"PerformanceMonitor Summary :\n"
	"\n"
	"  Total sum of time spent in hash and compute processes    : 0.000000 seconds\n"
	"  Total time spent in hash processes                       : 0.000000 seconds\n"
	"  Total time spent in compute processes                    : 0.000000 seconds\n"
	"  Total time spent per hash process                        : 0.000000 seconds\n"
	"  Total time spent per compute process                     : 0.000000 seconds\n"
	"  Total number of hash processes                           : 0\n"
	"  Total number of compute processes                        : 0\n"
	"  Total number of hash processes per compute process       : 0.000000\n"
	"\n"
;

/// A script holding "Node1", "Node3" and a node "Box1" holding "Node2", each
/// with its output hashed and computed a set number of times (12 and 0, 5
/// and 2, 3 and 0), and a plug of a node outside any script.
struct ReportGraph
{
	ReportGraph()
		:	script( new ScriptNode ), monitor( new PerformanceMonitor )
	{
		IntNodePtr node1 = new IntNode( "Node1" );
		NodePtr box = new Node( "Box1" );
		IntNodePtr node2 = new IntNode( "Node2" );
		IntNodePtr node3 = new IntNode( "Node3" );
		script->addChild( node1 );
		script->addChild( box );
		box->addChild( node2 );
		script->addChild( node3 );
		// The summary tests rely on these totals: 12 + 5 + 3 = 20 hashes and 2 computes, so 20 / 2
		// = 10 hashes per compute.
		runProcesses( monitor, node1->outPlug(), 12, 0 );
		runProcesses( monitor, node3->outPlug(), 5, 2 );
		runProcesses( monitor, node2->outPlug(), 3, 0 );
	}

	// Keeps the nodes alive once the constructor's local pointers are gone, so that the report can
	// still build names such as "Box1.Node2.out".
	ScriptNodePtr script;
	PerformanceMonitorPtr monitor;
};

} // namespace

TEST( PerformanceReportTest, SectionsOfCounts )
{
	ReportGraph graph;
	struct Case { MonitorAlgo::PerformanceMetric metric; size_t maxLines; std::string expected; };
	// Rows run from the largest value down, and the heading gives the number of rows shown, not
	// the limit. Values start four spaces after the longest name listed: "Box1.Node2.out" has 14
	// characters, so "Node1.out" with 9 is followed by 9 spaces. For hashes per compute, Node3 has
	// 5 / 2 = 2.5 and drops to last place. Where nothing can be listed, the heading is left out
	// too.
	const Case cases[] = {
		{
			MonitorAlgo::HashCount, 10,
			"Top 3 plugs by number of hash processes :\n"
			"\n"
			"  Node1.out         12\n"
			"  Node3.out         5\n"
			"  Box1.Node2.out    3\n"
		},
		{
			MonitorAlgo::HashCount, 1,
			"Top 1 plugs by number of hash processes :\n"
			"\n"
			"  Node1.out    12\n"
		},
		{
			// Plugs that were never computed are not listed.
			MonitorAlgo::ComputeCount, 10,
			"Top 1 plugs by number of compute processes :\n"
			"\n"
			"  Node3.out    2\n"
		},
		{
			// Without more than one compute, the hash count itself.
			MonitorAlgo::HashesPerCompute, 10,
			"Top 3 plugs by number of hash processes per compute process :\n"
			"\n"
			"  Node1.out         12.000000\n"
			"  Box1.Node2.out    3.000000\n"
			"  Node3.out         2.500000\n"
		},
		{ MonitorAlgo::HashCount, 0, "" },
		{ MonitorAlgo::Invalid, 10, "" },
		{ MonitorAlgo::PerformanceMetric( 9 ), 10, "" },
		{ MonitorAlgo::PerformanceMetric( 15 ), 10, "" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( std::to_string( c.metric ) + " " + std::to_string( c.maxLines ) );
		EXPECT_EQ( formatStatistics( *graph.monitor, c.metric, c.maxLines ), c.expected );
	}
}

TEST( PerformanceReportTest, PlugsOutsideScriptsAreNamedFromTheirRoot )
{
	// The node has no parent, so the name in the report starts with its own. This pointer keeps it
	// alive until the report is made.
	IntNodePtr free = new IntNode( "Free" );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	runProcesses( monitor, free->outPlug(), 1, 0 );
	EXPECT_EQ(
		formatStatistics( *monitor, MonitorAlgo::HashCount, 10 ),
		"Top 1 plugs by number of hash processes :\n\n  Free.out    1\n"
	);
}

TEST( PerformanceReportTest, SummaryOfAMonitorThatSawNothing )
{
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	// Eight empty sections with a line feed between neighbours leave 7 line feeds. The averages
	// have no processes to divide by and must still print as zero.
	EXPECT_EQ( formatStatistics( *monitor, 10 ), g_emptySummary + std::string( 7, '\n' ) );
}

// With no row allowed, every section is empty, but the totals still show.
TEST( PerformanceReportTest, SummaryWithoutRows )
{
	ReportGraph graph;
	const std::string report = formatStatistics( *graph.monitor, 0 );
	// Only the form of the times is fixed, while the counts are exact. The 8 line feeds at the end
	// are the blank line that closes the summary and the 7 between the empty sections.
	const boost::regex expected(
		"PerformanceMonitor Summary :\n"
		"\n"
		"  Total sum of time spent in hash and compute processes    : [0-9]+\\.[0-9]{6} seconds?\n"
		"  Total time spent in hash processes                       : [0-9]+\\.[0-9]{6} seconds?\n"
		"  Total time spent in compute processes                    : [0-9]+\\.[0-9]{6} seconds?\n"
		"  Total time spent per hash process                        : [0-9]+\\.[0-9]{6} seconds?\n"
		"  Total time spent per compute process                     : [0-9]+\\.[0-9]{6} seconds?\n"
		"  Total number of hash processes                           : 20\n"
		"  Total number of compute processes                        : 2\n"
		"  Total number of hash processes per compute process       : 10\\.000000\n"
		"\n{8}"
	);
	EXPECT_TRUE( boost::regex_match( report, expected ) ) << report;
}

// The summary is followed by every section in the order of the metrics,
// separated by one line feed each.
TEST( PerformanceReportTest, SummaryThenEverySection )
{
	ReportGraph graph;
	{
		// One slow compute, so that the duration sections have a clear first.
		Monitor::Scope scope( graph.monitor, true );
		// Stays open during the sleep, which adds at least 20 ms to Node3's compute time, and ends
		// before the scope does.
		TestProcess process( computeProcessType(), graph.script->getChild<IntNode>( "Node3" )->outPlug() );
		std::this_thread::sleep_for( std::chrono::milliseconds( 20 ) );
	}

	std::string expected = formatStatistics( *graph.monitor, 0 );
	// Cuts off the 7 separators of the empty sections, leaving the bare summary to build on.
	expected.resize( expected.size() - 7 );
	// Walks the metrics as integers, so their enum values must be consecutive and in the order of
	// the report.
	for( int metric = MonitorAlgo::TotalDuration; metric <= MonitorAlgo::HashesPerCompute; ++metric )
	{
		expected += ( metric == MonitorAlgo::TotalDuration ? "" : "\n" ) + formatStatistics( *graph.monitor, MonitorAlgo::PerformanceMetric( metric ), 2 );
	}
	EXPECT_EQ( formatStatistics( *graph.monitor, 2 ), expected );

	// The first row accepts 0.020000 to 0.099999 seconds, which the 20 ms sleep reaches. The other
	// two nodes did no timed work, so either may come second, and the padding depends on which one
	// does.
	const boost::regex totalDuration(
		"Top 2 plugs by sum of time spent in hash and compute processes :\n"
		"\n"
		"  Node3\\.out +0\\.0[2-9][0-9]{4} seconds\n"
		"  (Node1\\.out|Box1\\.Node2\\.out) +0\\.[0-9]{6} seconds\n"
	);
	const std::string section = formatStatistics( *graph.monitor, MonitorAlgo::TotalDuration, 2 );
	EXPECT_TRUE( boost::regex_match( section, totalDuration ) ) << section;
}
