/*
 * Checks what a context monitor records about the contexts in which plugs are processed. Chains of
 * integer nodes are read at chosen frames while a Monitor::Scope is active, and the statistics are
 * queried afterwards for single plugs or combined. The Statistics type is also driven directly, by
 * adding contexts and merging records, to pin down what counts as unique and what counts as equal.
 * The last tests cover the root that limits recording, and its lifetime.
 */
#include "MonitorTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/monitoring/ContextMonitor.h"

#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;

namespace
{

using Statistics = ContextMonitor::Statistics;

const InternedString g_frame( "frame" );
const InternedString g_framesPerSecond( "framesPerSecond" );

/// Reads `plug` at each frame under the monitor.
void readAtFrames( const ContextMonitorPtr &monitor, IntPlug *plug, std::initializer_list<float> frames )
{
	Monitor::Scope scope( monitor, true );
	for( float frame : frames )
	{
		// Starts from the surrounding context on each pass, so the reads differ only in their
		// frame.
		Context::EditableScope context( Context::current() );
		context.setFrame( frame );
		plug->getValue();
	}
}

} // namespace

TEST( ContextMonitorTest, CountsContextsAndValuesPerPlug )
{
	ScriptChain chain( 2 );
	ContextMonitorPtr monitor = new ContextMonitor;
	// Four reads at three distinct frames: the second read at frame 2 must add neither a context
	// nor a frame value.
	readAtFrames( monitor, chain.out(), { 1, 2, 3, 2 } );

	for( IntNode *node : chain.nodes )
	{
		SCOPED_TRACE( node->getName().string() );
		const Statistics &s = monitor->plugStatistics( node->outPlug() );
		EXPECT_EQ( s.numUniqueContexts(), 3u );
		EXPECT_EQ( s.numUniqueValues( g_frame ), 3u );
		EXPECT_EQ( s.numUniqueValues( g_framesPerSecond ), 1u );
		EXPECT_EQ( s.numUniqueValues( InternedString( "neverSet" ) ), 0u );

		std::vector<InternedString> expectedNames = { g_frame, g_framesPerSecond };
		// Sorted with InternedString's own operator<, since that is the order expected of
		// variableNames.
		std::sort( expectedNames.begin(), expectedNames.end() );
		EXPECT_EQ( s.variableNames(), expectedNames );
	}
	// The input plug's hash is read through its source, so only the outputs
	// run processes.
	EXPECT_EQ( monitor->allStatistics().size(), 2u );
	// Both outputs saw the same three contexts, and combining merges equal ones, giving 3 and not
	// 6.
	EXPECT_EQ( monitor->combinedStatistics().numUniqueContexts(), 3u );
}

TEST( ContextMonitorTest, EqualContextsCountOnceAndValuesAreCounted )
{
	Context a;
	a.set( InternedString( "x" ), 1 );
	Context b( a );

	Statistics once;
	once += &a;
	Statistics twice;
	EXPECT_EQ( &( twice += &a ), &twice );
	twice += &b;
	EXPECT_EQ( twice.numUniqueContexts(), 1u );
	EXPECT_EQ( twice.numUniqueValues( InternedString( "x" ) ), 1u );
	// The same contexts and values, but counted twice.
	EXPECT_NE( once, twice );
	// Equality takes in how often a context was added. Since b is a separate object equal to a,
	// adding it brings this record to the same count of two.
	once += &b;
	EXPECT_EQ( once, twice );

	Statistics merged;
	EXPECT_EQ( &( merged += twice ), &merged );
	merged += Statistics();
	EXPECT_EQ( merged, twice );

	Context c( a );
	c.set( InternedString( "x" ), 2 );
	c.set( InternedString( "y" ), 1 );
	Statistics other;
	other += &c;
	merged += other;
	EXPECT_EQ( merged.numUniqueContexts(), 2u );
	EXPECT_EQ( merged.numUniqueValues( InternedString( "x" ) ), 2u );
	EXPECT_EQ( merged.numUniqueValues( InternedString( "y" ) ), 1u );
	// The names are x, y and two variables that a default-constructed Context already holds.
	EXPECT_EQ( merged.variableNames().size(), 4u );
}

TEST( ContextMonitorTest, UnseenPlugsHaveTheEmptyRecord )
{
	ScriptChain chain( 1 );
	ContextMonitorPtr monitor = new ContextMonitor;
	// Asking about a plug that was never recorded gives an empty record and is not an error.
	const Statistics &s = monitor->plugStatistics( chain.out() );
	EXPECT_EQ( s.numUniqueContexts(), 0u );
	EXPECT_TRUE( s.variableNames().empty() );
	EXPECT_EQ( s, Statistics() );
	EXPECT_EQ( monitor->combinedStatistics(), Statistics() );
}

TEST( ContextMonitorTest, EveryProcessTypeIsRecorded )
{
	ScriptChain chain( 1 );
	ContextMonitorPtr monitor = new ContextMonitor;
	{
		Monitor::Scope scope( monitor, true );
		// Constructing a process is enough to be recorded; no value of the plug is read here.
		TestProcess other( InternedString( "test:other" ), chain.out() );
	}
	EXPECT_EQ( monitor->plugStatistics( chain.out() ).numUniqueContexts(), 1u );
}

TEST( ContextMonitorTest, RootLimitsThePlugsRecorded )
{
	ScriptChain chain( 3 );
	IntNode *middle = chain.nodes[1];

	struct Case { const GraphComponent *root; std::vector<bool> recorded; };
	// A root admits itself and what lies beneath it in the hierarchy, whatever the connections.
	// With the middle node as root, reading the end of the chain runs all three nodes but records
	// just the second.
	const Case cases[] = {
		{ middle, { false, true, false } },
		{ middle->outPlug(), { false, true, false } },
		{ chain.script.get(), { true, true, true } },
		{ chain.nodes[0]->outPlug(), { true, false, false } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.root->fullName() );
		ContextMonitorPtr monitor = new ContextMonitor( c.root );
		// The chain is shared by the cases, so the frame comes from uniqueValue() to keep a value
		// cached by an earlier case from standing in for the processes.
		readAtFrames( monitor, chain.out(), { float( uniqueValue() ) } );
		for( size_t i = 0; i < chain.nodes.size(); ++i )
		{
			EXPECT_EQ( monitor->plugStatistics( chain.nodes[i]->outPlug() ).numUniqueContexts() > 0, c.recorded[i] ) << i;
		}
	}
}

// The root is kept alive by the monitor, so a root that its graph lets go of
// still filters what the monitor records.
TEST( ContextMonitorTest, KeepsItsRootAlive )
{
	IntNodePtr node = new IntNode( "lonely" );
	node->inPlug()->setValue( uniqueValue() );
	ContextMonitorPtr monitor = new ContextMonitor( node.get() );
	IntNode *raw = node.get();
	// One reference is held by node and one by the monitor. After the reset the monitor's is the
	// last, so raw stays valid only as long as the monitor does.
	EXPECT_EQ( raw->refCount(), 2 );
	node.reset();
	EXPECT_EQ( raw->refCount(), 1 );
	readAtFrames( monitor, raw->outPlug(), { 1 } );
	EXPECT_EQ( monitor->plugStatistics( raw->outPlug() ).numUniqueContexts(), 1u );
}
