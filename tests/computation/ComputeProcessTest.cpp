/*
 * Reads plugs and checks how each value was obtained: returned as stored, found in the compute
 * cache by hash, computed, or refused with an error. AddNode gives a real dependency with a
 * choosable cache policy, while FunctionNode lets a test supply a faulty or counting compute.
 * CountingMonitor sees the processes that start, and the nodes' own counters see the compute
 * calls, so a cache hit shows as a count that stays put. Cached values are shared by the whole
 * process, so tests clear them or change an input where an earlier value would hide a compute.
 */
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <stdexcept>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

/// Records the errors emitted by a node.
struct ErrorLog
{
	explicit ErrorLog( Node *node )
	{
		// The slot captures this, so the log must stay at its address and outlive any later error
		// of the node. An entry holds local names, as in "out out broken": the plug, the source,
		// then the message.
		node->errorSignal().connect( [this] ( const Plug *plug, const Plug *source, const std::string &error ) {
			errors.push_back( plug->getName().string() + " " + source->getName().string() + " " + error );
		} );
	}

	std::vector<std::string> errors;
};

} // namespace

using ComputeProcessTest = EngineTest;

TEST_F( ComputeProcessTest, StoredValuesAreReturnedAsTheyAre )
{
	MonitorScope monitor;
	ConstObjectPtr stored = new IntData( 3 );
	RawPlugPtr plug = new RawPlug( "p", Plug::In, stored );
	// Compares pointers: the plug hands back the very object it was given, not an equal copy. The
	// same holds below through a connection.
	EXPECT_EQ( plug->getValueInternal(), stored );

	RawPlugPtr downstream = new RawPlug( "d", Plug::In, new IntData( 0 ) );
	downstream->setInput( plug );
	EXPECT_EQ( downstream->getValueInternal(), stored );
	EXPECT_EQ( monitor.monitor->hashCount() + monitor.monitor->computeCount(), 0u );
}

TEST_F( ComputeProcessTest, ComputesAndCachesByPolicy )
{
	struct Case
	{
		ValuePlug::CachePolicy policy;
		int computes;
	};
	const Case cases[] = {
		{ ValuePlug::CachePolicy::Uncached, 2 },
		{ ValuePlug::CachePolicy::Standard, 1 },
		{ ValuePlug::CachePolicy::Collaborative, 1 },
		{ ValuePlug::CachePolicy::Isolated, 1 },
		{ ValuePlug::CachePolicy::Legacy, 1 },
	};
	for( const Case &c : cases )
	{
		// The nodes of all rounds hash alike, with the same type, plug names and inputs. Without
		// clearing, a later policy would find the 5 of an earlier round and compute nothing.
		ValuePlug::clearCache();
		AddNodePtr add = new AddNode;
		add->computePolicy = c.policy;
		add->aPlug()->setValue( 2 );
		add->bPlug()->setValue( 3 );
		// Made anew in each round, so its counts start at zero.
		MonitorScope monitor;
		EXPECT_EQ( add->sumPlug()->getValue(), 5 );
		EXPECT_EQ( add->sumPlug()->getValue(), 5 );
		EXPECT_EQ( add->computeCount, c.computes ) << int( c.policy );
		EXPECT_EQ( monitor.monitor->computeCount(), size_t( c.computes ) );
		// Uncached computes never need a hash.
		EXPECT_EQ( monitor.monitor->hashCount(), c.policy == ValuePlug::CachePolicy::Uncached ? 0u : 1u );

		// 4 + 3 = 7. The new input must lead to a new hash, or the cached policies would still
		// return 5.
		add->aPlug()->setValue( 4 );
		EXPECT_EQ( add->sumPlug()->getValue(), 7 );
	}
}

TEST_F( ComputeProcessTest, PrecomputedHashesNeedNoHashProcess )
{
	AddNodePtr add = new AddNode;
	add->aPlug()->setValue( 1 );
	const MurmurHash h = add->sumPlug()->hash();
	EXPECT_EQ( add->sumPlug()->getValue( &h ), 1 );

	MonitorScope monitor;
	// With the hash cache empty, a read that needed a hash would have to start a hash process. The
	// count of zero therefore shows that h was used directly to find the cached value.
	ValuePlug::clearHashCache();
	EXPECT_EQ( add->sumPlug()->getValue( &h ), 1 );
	EXPECT_EQ( monitor.monitor->hashCount() + monitor.monitor->computeCount(), 0u );

	// A zero hash counts as none.
	const MurmurHash zero;
	EXPECT_EQ( add->sumPlug()->getValue( &zero ), 1 );
	EXPECT_EQ( monitor.monitor->hashCount(), 1u );
}

TEST_F( ComputeProcessTest, EqualHashesShareOneValue )
{
	AddNodePtr first = new AddNode( "first" );
	AddNodePtr second = new AddNode( "second" );
	for( AddNode *add : { first.get(), second.get() } )
	{
		add->aPlug()->setValue( 2 );
	}
	// AddNode's hash leaves out the node's name, so "first" and "second" agree. The second read
	// then finds the value that the first one stored, giving one compute for both.
	EXPECT_EQ( first->sumPlug()->hash(), second->sumPlug()->hash() );
	EXPECT_EQ( first->sumPlug()->getValue(), 2 );
	EXPECT_EQ( second->sumPlug()->getValue(), 2 );
	EXPECT_EQ( first->computeCount + second->computeCount, 1 );
}

TEST_F( ComputeProcessTest, ConversionsComputeThroughSetFrom )
{
	AddNodePtr add = new AddNode;
	add->aPlug()->setValue( 3 );
	FloatPlugPtr input = new FloatPlug( "input" );
	// The types differ, so the float plug can't pass on the integer object as it is. The
	// conversion counts as a compute of the input plug itself.
	input->setInput( add->sumPlug() );

	MonitorScope monitor;
	EXPECT_EQ( input->getValue(), 3.0f );
	EXPECT_EQ( monitor.monitor->computeCount( input.get() ), 1u );
	EXPECT_EQ( monitor.monitor->computeCount( add->sumPlug() ), 1u );
	// A conversion is computed on every read: it is Uncached.
	EXPECT_EQ( input->getValue(), 3.0f );
	EXPECT_EQ( monitor.monitor->computeCount( input.get() ), 2u );
	EXPECT_EQ( monitor.monitor->computeCount( add->sumPlug() ), 1u );
}

// Conversions hash as their input and the two type ids, which say nothing of
// the converting plug's limits: caching them would hand one plug's clamped
// value to another.
TEST_F( ComputeProcessTest, ConversionsAreNotSharedBetweenPlugsWithOtherLimits )
{
	FloatPlugPtr source = new FloatPlug( "source", Plug::In, 2.0f );

	// Inputs of a compute node.
	FunctionNodePtr node = new FunctionNode( "node" );
	IntPlugPtr clampedInput = new IntPlug( "clampedInput", Plug::In, 0, 0, 1 );
	node->addChild( clampedInput );
	clampedInput->setInput( source );
	node->inPlug()->setInput( source );
	// The clamped plug is read first: if its 1 were cached under a shared hash, the next read
	// would return 1 instead of 2.
	EXPECT_EQ( clampedInput->getValue(), 1 );
	EXPECT_EQ( node->inPlug()->getValue(), 2 );

	// Outputs of compute nodes, taking their values from an input.
	IntPlugPtr clampedOutput = new IntPlug( "clampedOutput", Plug::Out, 0, 0, 1 );
	node->addChild( clampedOutput );
	ASSERT_TRUE( clampedOutput->acceptsInput( source.get() ) );
	clampedOutput->setInput( source );
	FunctionNodePtr other = new FunctionNode( "other" );
	other->outPlug()->setInput( source );
	EXPECT_EQ( clampedOutput->getValue(), 1 );
	EXPECT_EQ( other->outPlug()->getValue(), 2 );
}

TEST_F( ComputeProcessTest, ComputeThatSetsNothing )
{
	ScriptNodePtr script = new ScriptNode;
	FunctionNodePtr node = new FunctionNode( "node" );
	script->addChild( node );
	// An empty body is still a set function, so FunctionNode calls it and does not fall back to
	// ComputeNode::compute().
	node->computeFunction = [] ( ValuePlug *, const Context * ) {};
	ErrorLog log( node.get() );

	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] { node->outPlug()->getValue(); },
		"node.out : Compute did not set plug value.",
		[&]( const ProcessException &e ) {
			EXPECT_EQ( e.processType(), computeProcessType() );
			EXPECT_EQ( e.plug(), node->outPlug() );
		}
	);
	EXPECT_EQ( log.errors, ( std::vector<std::string>{ "out out Compute did not set plug value." } ) );
}

TEST_F( ComputeProcessTest, ComputeMaySetOnlyItsOwnOutput )
{
	ScriptNodePtr script = new ScriptNode;
	AddNodePtr add = new AddNode( "add" );
	script->addChild( add );
	FunctionNodePtr node = new FunctionNode( "node" );
	script->addChild( node );
	node->computeFunction = [&add] ( ValuePlug *, const Context * ) {
		add->sumPlug()->setValue( 1 );
	};

	// The exception thrown by setValue() inside the compute comes out wrapped, prefixed with the
	// plug being computed and not the one wrongly set.
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { node->outPlug()->getValue(); }, "node.out : Cannot set value for plug \"ScriptNode.add.sum\" during computation for plug \"ScriptNode.node.out\"." );

	// The last value set wins.
	node->computeFunction = [] ( ValuePlug *output, const Context * ) {
		static_cast<IntPlug *>( output )->setValue( 1 );
		static_cast<IntPlug *>( output )->setValue( 2 );
	};
	// Replacing the function changes no hash, as FunctionNode hashes its serial number and "in".
	// The new input value gives this read a key of its own.
	node->inPlug()->setValue( 1 );
	EXPECT_EQ( node->outPlug()->getValue(), 2 );
}

TEST_F( ComputeProcessTest, ErrorsReachTheNodesOnTheChain )
{
	ScriptNodePtr script = new ScriptNode;
	FunctionNodePtr upstream = new FunctionNode( "upstream" );
	FunctionNodePtr downstream = new FunctionNode( "downstream" );
	script->addChild( upstream );
	script->addChild( downstream );
	upstream->computeFunction = [] ( ValuePlug *, const Context * ) {
		throw std::runtime_error( "broken" );
	};
	downstream->inPlug()->setInput( upstream->outPlug() );
	downstream->computeFunction = [&downstream] ( ValuePlug *output, const Context * ) {
		static_cast<IntPlug *>( output )->setValue( downstream->inPlug()->getValue() );
	};
	ErrorLog upstreamLog( upstream.get() );
	ErrorLog downstreamLog( downstream.get() );

	for( int i = 0; i < 2; ++i )
	{
		EXPECT_THROWS_WITH_TEXT(
			ProcessException,
			[&] { downstream->outPlug()->getValue(); },
			"upstream.out : broken",
			[&]( const ProcessException &e ) {
				// The exception keeps the plug where it was first thrown. Passing through the
				// downstream compute adds no second prefix, and the original runtime_error can
				// still be recovered.
				EXPECT_EQ( e.plug(), upstream->outPlug() );
				EXPECT_THROW( e.rethrowUnwrapped(), std::runtime_error );
			}
		);
	}
	// Errors are not cached: each read reports again.
	EXPECT_EQ( upstreamLog.errors, ( std::vector<std::string>( 2, "out out broken" ) ) );
	// Downstream receives the message already wrapped, while upstream gets the bare text. Both
	// nodes name their output "out", so the prefix is what identifies the origin here.
	EXPECT_EQ( downstreamLog.errors, ( std::vector<std::string>( 2, "out out upstream.out : broken" ) ) );
}

TEST_F( ComputeProcessTest, WrongTypeOfComputedValue )
{
	FunctionNodePtr node = new FunctionNode( "node" );
	RawPlugPtr out = new RawPlug( "floatOut", Plug::Out, new FloatData( 0 ) );
	node->addChild( out );
	node->computeFunction = [] ( ValuePlug *output, const Context * ) {
		static_cast<RawPlug *>( output )->setObjectValue( new IntData( 1 ) );
	};
	// The compute itself succeeds, since a RawPlug takes any object. The mismatch is found when
	// the typed read checks the result, so the message has no process prefix.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { out->getObjectValue<FloatData>(); }, "node.floatOut : getValueInternal() didn't return expected type (wanted FloatData but got IntData). Is the hash being computed correctly?" );
}

TEST_F( ComputeProcessTest, CancellationPassesUnwrapped )
{
	AddNodePtr add = new AddNode;
	Canceller canceller;
	ContextPtr context = new Context( *Context::current(), canceller );
	Context::Scope scope( context.get() );
	// Taken before cancelling, so that the read below needs no hash and the cancellation is met on
	// the way to the compute. It arrives as Cancelled, not as a ProcessException, and before
	// AddNode counts a compute.
	const MurmurHash h = add->sumPlug()->hash();
	canceller.cancel();
	EXPECT_THROW( add->sumPlug()->getValue( &h ), Cancelled );
	EXPECT_EQ( add->computeCount, 0 );
}

TEST_F( ComputeProcessTest, MemoryLimit )
{
	// 1024 * 1024 * 1024, the default. The limit is shared by the process, so this also relies on
	// other tests restoring it, as this one does below.
	EXPECT_EQ( ValuePlug::getCacheMemoryLimit(), 1073741824u );
	FunctionNodePtr node = new FunctionNode( "node" );
	int computes = 0;
	node->computeFunction = [&computes] ( ValuePlug *output, const Context * ) {
		++computes;
		static_cast<IntPlug *>( output )->setValue( 1 );
	};
	node->computePolicy = ValuePlug::CachePolicy::Standard;

	node->outPlug()->getValue();
	EXPECT_GT( ValuePlug::cacheMemoryUsage(), 0u );
	// Lowering the limit evicts what is already stored. With nothing kept, both reads below
	// compute again: 1 + 2 = 3.
	ValuePlug::setCacheMemoryLimit( 0 );
	EXPECT_EQ( ValuePlug::cacheMemoryUsage(), 0u );
	EXPECT_EQ( node->outPlug()->getValue(), 1 );
	EXPECT_EQ( node->outPlug()->getValue(), 1 );
	EXPECT_EQ( ValuePlug::cacheMemoryUsage(), 0u );
	EXPECT_EQ( computes, 3 );

	ValuePlug::setCacheMemoryLimit( 1073741824 );
	node->outPlug()->getValue();
	node->outPlug()->getValue();
	// The first read after restoring the limit computes and stores, the second finds the value: 3
	// + 1 = 4.
	EXPECT_EQ( computes, 4 );
	ValuePlug::clearCache();
	EXPECT_EQ( ValuePlug::cacheMemoryUsage(), 0u );
	node->outPlug()->getValue();
	EXPECT_EQ( computes, 5 );
}
