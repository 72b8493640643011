/*
 * Tests when asking a plug for its hash runs a hash process and when a cached hash answers
 * instead. The usual path is to build a node, open a MonitorScope, call hash() and compare the
 * monitor's hashCount() with the number of processes expected, since equal hashes alone cannot
 * tell a cached result from a recomputed one. The hash cache mode and size limit are global
 * settings, so tests that change them put them back before they end. The last test instead starts
 * this program again in child processes, because the environment variable it covers is read only
 * at load.
 */
#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <vector>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

// Uncached is left out because the tests that loop over these expect one process to serve repeated
// calls; CachingByPolicy covers it separately.
const ValuePlug::CachePolicy g_cachingPolicies[] = {
	ValuePlug::CachePolicy::Standard, ValuePlug::CachePolicy::Collaborative,
	ValuePlug::CachePolicy::Isolated, ValuePlug::CachePolicy::Legacy
};

/// Sets the hash cache mode for the scope's lifetime.
struct HashCacheModeScope
{
	// The initialiser list runs before the body, so `previous` holds the old mode before the new
	// one is set.
	explicit HashCacheModeScope( ValuePlug::HashCacheMode mode )
		:	previous( ValuePlug::getHashCacheMode() )
	{
		ValuePlug::setHashCacheMode( mode );
	}

	// Restores the mode however the test body is left, so that later tests in the same process do
	// not inherit it.
	~HashCacheModeScope()
	{
		ValuePlug::setHashCacheMode( previous );
	}

	const ValuePlug::HashCacheMode previous;
};

} // namespace

using HashProcessTest = EngineTest;

TEST_F( HashProcessTest, StoredValuesHashWithoutAProcess )
{
	MonitorScope monitor;
	IntPlugPtr plug = new IntPlug( "p", Plug::In, 3 );
	EXPECT_EQ( plug->hash(), IntData( 3 ).hash() );
	EXPECT_EQ( plug->defaultHash(), IntData( 3 ).hash() );

	// So do outputs of nodes that compute nothing.
	NodePtr node = new Node;
	// A plain Node has no compute for this output, so the hash comes from the plug's own value, 4,
	// and the count stays at zero.
	node->addChild( new IntPlug( "out", Plug::Out, 4 ) );
	EXPECT_EQ( node->getChild<ValuePlug>( "out" )->hash(), IntData( 4 ).hash() );
	EXPECT_EQ( monitor.monitor->hashCount(), 0u );
}

TEST_F( HashProcessTest, ConversionsAppendBothTypeIds )
{
	AddNodePtr add = new AddNode;
	FloatPlugPtr input = new FloatPlug( "input" );
	input->setInput( add->sumPlug() );

	// The order matters: the source's hash first, then the source's type id, then the type id of
	// the plug that converts. Swapping the two ids would give another hash.
	MurmurHash expected = add->sumPlug()->hash();
	expected.append( static_cast<int>( IntPlugTypeId ) );
	expected.append( static_cast<int>( FloatPlugTypeId ) );
	EXPECT_EQ( input->hash(), expected );
}

TEST_F( HashProcessTest, ChainsOfOneTypeHashTheSourceOnce )
{
	AddNodePtr add = new AddNode;
	IntPlugPtr first = new IntPlug( "first" );
	IntPlugPtr second = new IntPlug( "second" );
	first->setInput( add->sumPlug() );
	second->setInput( first );

	MonitorScope monitor;
	const MurmurHash h = add->sumPlug()->hash();
	EXPECT_EQ( first->hash(), h );
	EXPECT_EQ( second->hash(), h );
	EXPECT_EQ( monitor.monitor->hashCount(), 1u );
	// Together with the total of 1, this shows that the one process belonged to the source, and
	// that neither downstream plug started its own.
	EXPECT_EQ( monitor.monitor->hashCount( add->sumPlug() ), 1u );
}

TEST_F( HashProcessTest, CachingByPolicy )
{
	for( auto policy : g_cachingPolicies )
	{
		// A new node and monitor for each policy keep the counts of one policy out of the next.
		AddNodePtr add = new AddNode;
		add->hashPolicy = policy;
		MonitorScope monitor;
		const MurmurHash h = add->sumPlug()->hash();
		EXPECT_EQ( add->sumPlug()->hash(), h );
		EXPECT_EQ( monitor.monitor->hashCount(), 1u ) << int( policy );
	}

	AddNodePtr add = new AddNode;
	add->hashPolicy = ValuePlug::CachePolicy::Uncached;
	MonitorScope monitor;
	const MurmurHash h = add->sumPlug()->hash();
	EXPECT_EQ( add->sumPlug()->hash(), h );
	// Without caching both calls run a process, yet they must still agree on the hash.
	EXPECT_EQ( monitor.monitor->hashCount(), 2u );
}

TEST_F( HashProcessTest, HashesDependOnInputsAndContext )
{
	AddNodePtr add = new AddNode;
	MonitorScope monitor;
	const MurmurHash h = add->sumPlug()->hash();

	add->aPlug()->setValue( 1 );
	const MurmurHash h1 = add->sumPlug()->hash();
	EXPECT_NE( h1, h );
	EXPECT_EQ( monitor.monitor->hashCount(), 2u );

	// Another context hashes anew, though the node ignores the context.
	ContextPtr context = new Context( *Context::current() );
	context->setFrame( 10 );
	Context::Scope scope( context.get() );
	// The hash equals the one from the earlier context, so only the count, going from 2 to 3,
	// shows that the process ran again.
	EXPECT_EQ( add->sumPlug()->hash(), h1 );
	EXPECT_EQ( monitor.monitor->hashCount(), 3u );
}

TEST_F( HashProcessTest, LegacyModeRehashesAfterAnyDirtying )
{
	HashCacheModeScope mode( ValuePlug::HashCacheMode::Legacy );
	AddNodePtr add = new AddNode;
	AddNodePtr unrelated = new AddNode;
	MonitorScope monitor;
	add->sumPlug()->hash();
	add->sumPlug()->hash();
	EXPECT_EQ( monitor.monitor->hashCount(), 1u );
	// This node has no connection to `add`, yet in this mode setting its plug costs `add` its
	// cached hash, taking the count from 1 to 2.
	unrelated->aPlug()->setValue( 2 );
	add->sumPlug()->hash();
	EXPECT_EQ( monitor.monitor->hashCount(), 2u );
}

TEST_F( HashProcessTest, CheckedModeFindsUndeclaredDependencies )
{
	HashCacheModeScope mode( ValuePlug::HashCacheMode::Checked );
	FunctionNodePtr node = new FunctionNode( "node" );
	node->affectsOut = false;
	// Fills the cache before the input changes, so that the check has an earlier hash to find out
	// of date.
	node->outPlug()->hash();
	node->inPlug()->setValue( 3 );
	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] { node->outPlug()->hash(); },
		"node.out : Detected undeclared dependency. Fix DependencyNode::affects() implementation.",
		[&]( const ProcessException &e ) {
			EXPECT_EQ( e.processType(), hashProcessType() );
			EXPECT_EQ( e.plug(), node->outPlug() );
		}
	);

	// A node that declares its dependencies passes.
	node->affectsOut = true;
	// The flag is set before the value, since it is the value change that asks the node what it
	// affects. Using 4 rather than 3 makes it a real change.
	node->inPlug()->setValue( 4 );
	EXPECT_NO_THROW( node->outPlug()->hash() );
}

TEST_F( HashProcessTest, SizeLimit )
{
	EXPECT_EQ( ValuePlug::getHashCacheSizeLimit(), 128000u );
	ValuePlug::setHashCacheSizeLimit( 0 );
	AddNodePtr add = new AddNode;
	MonitorScope monitor;
	add->sumPlug()->hash();
	add->sumPlug()->hash();
	// With a limit of 0 nothing is kept, so both calls run. After the limit is restored, the first
	// call runs and the second is served from the cache, giving 3.
	EXPECT_EQ( monitor.monitor->hashCount(), 2u );
	ValuePlug::setHashCacheSizeLimit( 128000 );
	add->sumPlug()->hash();
	add->sumPlug()->hash();
	EXPECT_EQ( monitor.monitor->hashCount(), 3u );
}

// The thread's cache keeps what it is given while it is well below its
// limit, and within a small limit keeps a working set that fits.
TEST_F( HashProcessTest, CacheKeepsWhatFits )
{
	struct Case
	{
		size_t limit;
		size_t plugs;
	};
	// The cases are a set far below the limit, one that fills it exactly, and one that fits a
	// small limit with room to spare.
	const Case cases[] = { { 128000, 5000 }, { 3, 3 }, { 8, 2 } };
	for( const Case &c : cases )
	{
		SCOPED_TRACE( testing::Message() << c.limit << " " << c.plugs );
		ValuePlug::setHashCacheSizeLimit( c.limit );
		std::vector<AddNodePtr> nodes;
		for( size_t i = 0; i < c.plugs; ++i )
		{
			nodes.push_back( new AddNode );
			// Set before hashing, because a later change would itself make the cached hash out of
			// date.
			nodes.back()->aPlug()->setValue( static_cast<int>( i ) );
			nodes.back()->sumPlug()->hash();
		}
		// Opened after the first pass, so it counts only the second, where a single lost entry
		// would make the count nonzero.
		MonitorScope monitor;
		for( const AddNodePtr &node : nodes )
		{
			node->sumPlug()->hash();
		}
		EXPECT_EQ( monitor.monitor->hashCount(), 0u );
	}
	// SizeLimit expects to find this value when it starts, whatever order the tests run in.
	ValuePlug::setHashCacheSizeLimit( 128000 );
}

TEST_F( HashProcessTest, ClearHashCache )
{
	for( auto policy : g_cachingPolicies )
	{
		AddNodePtr add = new AddNode;
		add->hashPolicy = policy;
		MonitorScope monitor;
		add->sumPlug()->hash();
		ValuePlug::clearHashCache();
		add->sumPlug()->hash();
		EXPECT_EQ( monitor.monitor->hashCount(), 2u );
	}
}

TEST_F( HashProcessTest, FailuresAreReportedAndNotCached )
{
	GraphTest::CapturedMessages messages;
	ScriptNodePtr script = new ScriptNode;
	FunctionNodePtr node = new FunctionNode( "node" );
	script->addChild( node );
	int calls = 0;
	node->hashFunction = [&calls] ( const ValuePlug *, const Context *, MurmurHash & ) {
		++calls;
		throw InvalidArgumentException( "bad" );
	};
	std::vector<std::string> errors;
	node->errorSignal().connect( [&errors] ( const Plug *plug, const Plug *source, const std::string &error ) {
		errors.push_back( plug->getName().string() + " " + source->getName().string() + " " + error );
	} );

	for( int i = 0; i < 2; ++i )
	{
		EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { node->outPlug()->hash(); }, "node.out : Invalid Argument : bad" );
	}
	// Two calls of the function for two attempts show that the failure was not cached, and the
	// signal likewise fires once for each attempt.
	EXPECT_EQ( calls, 2 );
	EXPECT_EQ( errors, ( std::vector<std::string>{ "out out Invalid Argument : bad", "out out Invalid Argument : bad" } ) );
}

TEST_F( HashProcessTest, CancellationPassesUnwrapped )
{
	AddNodePtr add = new AddNode;
	Canceller canceller;
	ContextPtr context = new Context( *Context::current(), canceller );
	Context::Scope scope( context.get() );
	// Cancelled only after the context was made, so the context must follow the canceller's
	// current state. A Cancelled wrapped in a ProcessException would fail the expectation below.
	canceller.cancel();
	EXPECT_THROW( add->sumPlug()->hash(), Cancelled );
}

// The mode is read once, when the library is loaded, so each case runs this
// test program again with the variable set, and reads the mode and the
// messages there.
TEST( HashCacheModeEnvironmentTest, ReadAtLoad )
{
	// Only the child runs have this variable set. They check the mode and return here, which also
	// keeps them from starting children of their own.
	if( const char *expected = std::getenv( "KORVEL_TEST_EXPECTED_HASHCACHE_MODE" ) )
	{
		EXPECT_EQ( static_cast<int>( ValuePlug::getHashCacheMode() ), std::atoi( expected ) );
		return;
	}

	struct Case
	{
		const char *value;
		ValuePlug::HashCacheMode mode;
		// Null when the mode should be accepted without any message.
		const char *message;
	};
	const Case cases[] = {
		{ "Standard", ValuePlug::HashCacheMode::Standard, nullptr },
		{ "Checked", ValuePlug::HashCacheMode::Checked, "WARNING : Korvel : KORVEL_HASHCACHE_MODE is Checked. Performance will be slow.  Use this setting only for debugging, not in production." },
		{ "Legacy", ValuePlug::HashCacheMode::Legacy, "WARNING : Korvel : KORVEL_HASHCACHE_MODE is Legacy. Interactive performance will be affected." },
		{ "legacy", ValuePlug::HashCacheMode::Standard, "WARNING : ValuePlug : Invalid value for KORVEL_HASHCACHE_MODE. Must be Standard, Checked or Legacy." },
		{ "", ValuePlug::HashCacheMode::Standard, "WARNING : ValuePlug : Invalid value for KORVEL_HASHCACHE_MODE. Must be Standard, Checked or Legacy." },
	};

	for( const Case &c : cases )
	{
		// The path names this process by its pid because /proc/self would refer to the shell that
		// popen starts. The filter limits the child to this test, and 2>&1 is needed because popen
		// reads only standard output.
		const std::string command =
			std::string( "KORVEL_HASHCACHE_MODE='" ) + c.value + "' KORVEL_TEST_EXPECTED_HASHCACHE_MODE=" + std::to_string( static_cast<int>( c.mode ) ) +
			" /proc/" + std::to_string( getpid() ) + "/exe --gtest_filter=HashCacheModeEnvironmentTest.ReadAtLoad 2>&1"
		;
		FILE *pipe = popen( command.c_str(), "r" );
		// Ends the test on failure, as the reads below need a valid stream.
		ASSERT_TRUE( pipe );
		std::string output;
		char buffer[256];
		while( size_t n = fread( buffer, 1, sizeof( buffer ), pipe ) )
		{
			// The buffer is not null-terminated, so the length read is passed along.
			output.append( buffer, n );
		}
		EXPECT_EQ( pclose( pipe ), 0 ) << c.value << "\n" << output;
		// An exit status of 0 is not enough, since a filter that matches no test also succeeds;
		// this proves that the test really ran.
		EXPECT_NE( output.find( "[  PASSED  ] 1 test" ), std::string::npos ) << output;
		if( c.message )
		{
			EXPECT_NE( output.find( c.message ), std::string::npos ) << c.value << "\n" << output;
		}
		else
		{
			EXPECT_EQ( output.find( "KORVEL_HASHCACHE_MODE" ), std::string::npos ) << output;
		}
	}
}
