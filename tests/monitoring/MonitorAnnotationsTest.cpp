/*
 * Checks how the statistics of performance and context monitors become annotations on the nodes of
 * a graph. Tests feed processes in known numbers to a monitor, annotate the script from it, and
 * read text and colour back through MetadataAlgo. A node's figure comes from its own plugs and the
 * nodes inside it, and its shade of red from comparison with its siblings. Annotating writes down
 * the statistics of that moment, so a test that runs more processes annotates again. Wide and
 * deeply nested graphs then check that the work scales.
 */
#include "MonitorTestUtils.h"

#include "support/SmallStack.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/graph/Node.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/monitoring/ContextMonitor.h"
#include "Korvel/monitoring/MonitorAlgo.h"
#include "Korvel/monitoring/PerformanceMonitor.h"

#include "gtest/gtest.h"

#include "boost/regex.hpp"

#include <algorithm>
#include <optional>

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;
using MetadataAlgo::Annotation;

namespace
{

/// A script holding "Node1" and a node "Box1" holding "Node2", "Node3" and
/// "Node4", whose outputs take (hashes, computes) of (12, 0), (3, 0), (6, 2)
/// and (0, 5).
struct AnnotatedGraph
{
	AnnotatedGraph()
		:	script( new ScriptNode ), box( new Node( "Box1" ) ), monitor( new PerformanceMonitor )
	{
		script->addChild( node( "Node1" ) );
		script->addChild( box );
		for( const char *name : { "Node2", "Node3", "Node4" } )
		{
			box->addChild( node( name ) );
		}
		// The arguments after the plug are hashes, then computes. The expected tables rest on
		// these numbers: the box sums to 3 + 6 + 0 = 9 hashes and 0 + 2 + 5 = 7 computes, with
		// Node1 as its only sibling.
		runProcesses( monitor, out( "Node1" ), 12, 0 );
		runProcesses( monitor, out( "Node2" ), 3, 0 );
		runProcesses( monitor, out( "Node3" ), 6, 2 );
		runProcesses( monitor, out( "Node4" ), 0, 5 );
	}

	static IntNodePtr node( const char *name )
	{
		return new IntNode( name );
	}

	// Looks among the script's direct children first, then the box's, and no deeper. An unknown
	// name gives null.
	Node *find( const std::string &name ) const
	{
		if( Node *n = script->getChild<Node>( name ) )
		{
			return n;
		}
		return box->getChild<Node>( name );
	}

	IntPlug *out( const std::string &name ) const
	{
		// The cast is unchecked, so the name must be that of an IntNode; "Box1" is found too but
		// is a plain Node.
		return static_cast<IntNode *>( find( name ) )->outPlug();
	}

	ScriptNodePtr script;
	NodePtr box;
	PerformanceMonitorPtr monitor;
};

struct Expected
{
	const char *node;
	// Empty when the node must have no annotation at all, in which case red is ignored.
	std::optional<std::string> text;
	float red;
};

void expectAnnotations( const AnnotatedGraph &graph, const std::string &name, const std::vector<Expected> &expected )
{
	// The script is what gets annotated from, but it must not carry an annotation itself.
	EXPECT_FALSE( MetadataAlgo::getAnnotation( graph.script.get(), name ) );
	for( const Expected &e : expected )
	{
		SCOPED_TRACE( e.node );
		const Annotation annotation = MetadataAlgo::getAnnotation( graph.find( e.node ), name );
		if( !e.text )
		{
			EXPECT_FALSE( annotation );
			continue;
		}
		EXPECT_EQ( annotation.text(), *e.text );
		EXPECT_EQ( annotation.color(), Imath::Color3f( e.red, 0, 0 ) );
	}
}

} // namespace

TEST( MonitorAnnotationsTest, CountsAreSummedAndColouredAmongSiblings )
{
	struct Case { MonitorAlgo::PerformanceMetric metric; std::string name; std::vector<Expected> expected; };
	// Red is half of the value over the largest value among siblings. For the hash count, Box1
	// stands beside Node1 and gets 0.5 * 9 / 12 = 0.375, while Node2 is compared only inside the
	// box and gets 0.5 * 3 / 6 = 0.25. A node whose figure is zero gets no annotation and not one
	// reading 0.
	const Case cases[] = {
		{
			MonitorAlgo::HashCount, "performanceMonitor:hashCount",
			{
				{ "Node1", "Hash count : 12", 0.5f },
				{ "Box1", "Hash count : 9", 0.375f },
				{ "Node2", "Hash count : 3", 0.25f },
				{ "Node3", "Hash count : 6", 0.5f },
				{ "Node4", std::nullopt, 0 },
			}
		},
		{
			MonitorAlgo::ComputeCount, "performanceMonitor:computeCount",
			{
				{ "Node1", std::nullopt, 0 },
				{ "Box1", "Compute count : 7", 0.5f },
				{ "Node2", std::nullopt, 0 },
				{ "Node3", "Compute count : 2", 0.2f },
				{ "Node4", "Compute count : 5", 0.5f },
			}
		},
		{
			// Node4's computes come without hashes, so it is left out of the
			// box's ratio: 9 hashes for 2 computes.
			MonitorAlgo::HashesPerCompute, "performanceMonitor:hashesPerCompute",
			{
				{ "Node1", "Hashes per compute : 12", 0.5f },
				{ "Box1", "Hashes per compute : 4.5", 0.1875f },
				{ "Node2", "Hashes per compute : 3", 0.5f },
				{ "Node3", "Hashes per compute : 3", 0.5f },
				{ "Node4", std::nullopt, 0 },
			}
		},
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		AnnotatedGraph graph;
		MonitorAlgo::annotate( *graph.script, *graph.monitor, c.metric, true );
		expectAnnotations( graph, c.name, c.expected );
	}
}

TEST( MonitorAnnotationsTest, RatiosAreWrittenWithSeventeenDigits )
{
	AnnotatedGraph graph;
	// Node2 starts with 3 hashes and no computes, for which the ratio is written as the hash
	// count, 3. Now it is 3 / 3, and a whole number is written without decimals.
	runProcesses( graph.monitor, graph.out( "Node2" ), 0, 3 );
	MonitorAlgo::annotate( *graph.script, *graph.monitor, MonitorAlgo::HashesPerCompute, true );
	EXPECT_EQ( MetadataAlgo::getAnnotation( graph.find( "Node2" ), "performanceMonitor:hashesPerCompute" ).text(), "Hashes per compute : 1" );
	// The computes add up to 9, so the ratio is 3 / 9. Its last digits show the nearest double,
	// which fewer than seventeen digits would round away.
	runProcesses( graph.monitor, graph.out( "Node2" ), 0, 6 );
	MonitorAlgo::annotate( *graph.script, *graph.monitor, MonitorAlgo::HashesPerCompute, true );
	EXPECT_EQ( MetadataAlgo::getAnnotation( graph.find( "Node2" ), "performanceMonitor:hashesPerCompute" ).text(), "Hashes per compute : 0.33333333333333331" );
}

TEST( MonitorAnnotationsTest, DurationsAreWrittenInSeconds )
{
	AnnotatedGraph graph;
	// Durations vary from run to run, so just the form of the text is checked. The pattern takes
	// "0.00012" as well as "1.2e-05".
	MonitorAlgo::annotate( *graph.script, *graph.monitor, MonitorAlgo::TotalDuration, true );
	// Six significant digits, fixed or exponent form.
	const boost::regex time( "Time : [0-9]\\.?[0-9]*(e-[0-9]+)? seconds" );
	for( const char *node : { "Node1", "Box1", "Node2", "Node3", "Node4" } )
	{
		SCOPED_TRACE( node );
		const std::string text = MetadataAlgo::getAnnotation( graph.find( node ), "performanceMonitor:totalDuration" ).text();
		EXPECT_TRUE( boost::regex_match( text, time ) ) << text;
	}
	EXPECT_FALSE( MetadataAlgo::getAnnotation( graph.script.get(), "performanceMonitor:totalDuration" ) );
}

TEST( MonitorAnnotationsTest, EveryMetricAndRemoval )
{
	AnnotatedGraph graph;
	MonitorAlgo::annotate( *graph.script, *graph.monitor, true );
	const std::vector<std::string> allMetrics = {
		"performanceMonitor:totalDuration", "performanceMonitor:hashDuration", "performanceMonitor:computeDuration",
		"performanceMonitor:perHashDuration", "performanceMonitor:perComputeDuration", "performanceMonitor:hashCount",
		"performanceMonitor:computeCount", "performanceMonitor:hashesPerCompute",
	};
	std::vector<std::string> names;
	// Node3 is the node with both hashes and computes, so none of the eight metrics is left out
	// for being zero.
	MetadataAlgo::annotations( graph.find( "Node3" ), names );
	std::sort( names.begin(), names.end() );
	std::vector<std::string> sortedMetrics = allMetrics;
	// Both lists are sorted so that the order in which annotations() returns the names does not
	// matter.
	std::sort( sortedMetrics.begin(), sortedMetrics.end() );
	EXPECT_EQ( names, sortedMetrics );

	// An annotation of another kind, on the root, survives.
	MetadataAlgo::addAnnotation( graph.script.get(), "user", Annotation( "keep" ), true );
	// Annotating does not write to the root, so this is placed by hand to show that removal covers
	// the root as well as the nodes beneath it.
	MetadataAlgo::addAnnotation( graph.script.get(), "performanceMonitor:hashCount", Annotation( "root" ), true );
	MonitorAlgo::removePerformanceAnnotations( *graph.script );
	for( const char *node : { "Node1", "Box1", "Node2", "Node3", "Node4" } )
	{
		names.clear();
		MetadataAlgo::annotations( graph.find( node ), names );
		EXPECT_TRUE( names.empty() ) << node;
	}
	names.clear();
	MetadataAlgo::annotations( graph.script.get(), names );
	EXPECT_EQ( names, std::vector<std::string>( { "user" } ) );

	// Nothing to remove does nothing.
	MonitorAlgo::removePerformanceAnnotations( *graph.script );
	// No context annotation was ever made in this graph, so this call has nothing to find from the
	// start.
	MonitorAlgo::removeContextAnnotations( *graph.script );
}

TEST( MonitorAnnotationsTest, InvalidMetricsAnnotateNothing )
{
	AnnotatedGraph graph;
	MonitorAlgo::annotate( *graph.script, *graph.monitor, MonitorAlgo::Invalid, true );
	// A value cast from a number that names no metric must be ignored like Invalid, without
	// throwing. Node1 has hashes on record, so a fallback to the hash count would show up below.
	MonitorAlgo::annotate( *graph.script, *graph.monitor, MonitorAlgo::PerformanceMetric( 15 ), true );
	std::vector<std::string> names;
	MetadataAlgo::annotations( graph.find( "Node1" ), names );
	EXPECT_TRUE( names.empty() );
}

TEST( MonitorAnnotationsTest, ContextsAndTheVariablesThatVaried )
{
	AnnotatedGraph graph;
	ContextMonitorPtr monitor = new ContextMonitor;
	// Node1 is hashed once in each of three contexts that differ only in their frame.
	for( float frame : { 1, 2, 3 } )
	{
		Context::EditableScope context( Context::current() );
		context.setFrame( frame );
		runProcesses( monitor, graph.out( "Node1" ), 1, 0 );
	}
	// Outside the loop, so Node2 sees just the one surrounding context.
	runProcesses( monitor, graph.out( "Node2" ), 1, 0 );

	MonitorAlgo::annotate( *graph.script, *monitor, true );
	// Only variables that took more than one value get a line, so the frame is listed for Node1
	// and the unchanging framesPerSecond is not. Where nothing varied, the heading and its newline
	// remain. Box1 takes over Node2's single context, and beside Node1's three its red is 0.5 * 1
	// / 3 = 1 / 6.
	expectAnnotations(
		graph, "contextMonitor",
		{
			{ "Node1", "Contexts : 3\n\n  frame : 3", 0.5f },
			{ "Box1", "Contexts : 1\n", float( 1.0 / 6.0 ) },
			{ "Node2", "Contexts : 1\n", 0.5f },
			{ "Node3", std::nullopt, 0 },
		}
	);

	MonitorAlgo::removeContextAnnotations( *graph.script );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( graph.find( "Node1" ), "contextMonitor" ) );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( graph.find( "Node2" ), "contextMonitor" ) );
}

TEST( MonitorAnnotationsTest, TemplatesAreRegisteredAtLoad )
{
	std::vector<std::string> all;
	MetadataAlgo::annotationTemplates( all );
	std::vector<std::string> user;
	// With the second argument true the monitors' templates are left out, while the full list
	// above has them.
	MetadataAlgo::annotationTemplates( user, true );
	for( const char *name : { "performanceMonitor:totalDuration", "performanceMonitor:hashesPerCompute", "contextMonitor" } )
	{
		SCOPED_TRACE( name );
		EXPECT_NE( std::find( all.begin(), all.end(), name ), all.end() );
		EXPECT_EQ( std::find( user.begin(), user.end(), name ), user.end() );
		// The template exists but is blank: its text is empty and its colour is unset, which
		// differs from being black.
		const Annotation t = MetadataAlgo::getAnnotationTemplate( name );
		ASSERT_TRUE( t );
		EXPECT_EQ( t.text(), "" );
		EXPECT_FALSE( t.colorValue );
	}
}

// A wide graph annotates in time linear in its nodes.
TEST( MonitorAnnotationsTest, ManyNodes )
{
	ScriptNodePtr script = new ScriptNode;
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	const size_t count = 20000;
	std::vector<IntNode *> nodes;
	for( size_t i = 0; i < count; ++i )
	{
		IntNodePtr node = new IntNode( "Node" + std::to_string( i ) );
		script->addChild( node );
		nodes.push_back( node.get() );
		// Gives hash counts of 0, 1, 2, 0 and so on. Node2 therefore reads 2, and Node3, with no
		// hashes, must stay without an annotation.
		runProcesses( monitor, node->outPlug(), i % 3, 0 );
	}
	// All 20000 nodes are siblings, so finding the largest value anew for each of them would take
	// 400 million steps.
	MonitorAlgo::annotate( *script, *monitor, MonitorAlgo::HashCount, true );
	EXPECT_EQ( MetadataAlgo::getAnnotation( nodes[2], "performanceMonitor:hashCount" ).text(), "Hash count : 2" );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( nodes[3], "performanceMonitor:hashCount" ) );
	MonitorAlgo::removePerformanceAnnotations( *script );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( nodes[2], "performanceMonitor:hashCount" ) );
}

TEST( MonitorAnnotationsTest, DeeplyNestedNodes )
{
	ScriptNodePtr script = new ScriptNode;
	Node *parent = script.get();
	// Each node becomes the parent of the next, which makes one long chain with no siblings.
	for( size_t i = 0, depth = TestSupport::productionSize( 100000 ); i < depth; ++i )
	{
		NodePtr node = new Node( "n" );
		parent->addChild( node );
		parent = node.get();
	}
	IntNodePtr deepest = new IntNode( "deepest" );
	parent->addChild( deepest );
	PerformanceMonitorPtr monitor = new PerformanceMonitor;
	// The only counts in the graph, so whatever the nodes above show has been passed up from here.
	runProcesses( monitor, deepest->outPlug(), 2, 0 );
	ContextMonitorPtr contextMonitor = new ContextMonitor;

	// On a small stack, a walk that used a call per level would run out of room at this depth.
	// Annotating, summing and removing must therefore all work without recursion over the
	// hierarchy.
	TestSupport::runOnSmallStack( [&] {
		MonitorAlgo::annotate( *script, *monitor, MonitorAlgo::HashCount, true );
		// This monitor has recorded nothing, so the call tests the walk itself and leaves no
		// annotations to expect.
		MonitorAlgo::annotate( *script, *contextMonitor, true );
		EXPECT_EQ( MetadataAlgo::getAnnotation( deepest.get(), "performanceMonitor:hashCount" ).text(), "Hash count : 2" );
		// Summed all the way up.
		EXPECT_EQ( MetadataAlgo::getAnnotation( script->getChild<Node>( "n" ), "performanceMonitor:hashCount" ).text(), "Hash count : 2" );
		MonitorAlgo::removePerformanceAnnotations( *script );
		MonitorAlgo::removeContextAnnotations( *script );
		EXPECT_FALSE( MetadataAlgo::getAnnotation( deepest.get(), "performanceMonitor:hashCount" ) );
	} );
}
