#include "computation/ComputeTestUtils.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Process.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include "tbb/blocked_range.h"
#include "tbb/parallel_for.h"
#include "tbb/task_arena.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

/// Connects `input` to `output` without the message that dirty propagation
/// gives for a cycle as it is made.
void connectQuietly( IntPlug *input, IntPlug *output )
{
	MessageHandler::Scope quiet( new CapturingMessageHandler );
	input->setInput( output );
}

/// Reads `plug` and expects it to fail as a plug that depends on itself:
/// a `ProcessException` for one of `cycle`, whose text names a plug of
/// `cycle` in full (the one that was found re-entered, which need not be the
/// one that failed).
void expectCycleError( const IntPlug *plug, const std::vector<const Plug *> &cycle, const char *evaluation )
{
	try
	{
		plug->getValue();
		ADD_FAILURE() << "no exception";
	}
	catch( const ProcessException &e )
	{
		ASSERT_NE( std::find( cycle.begin(), cycle.end(), e.plug() ), cycle.end() ) << e.what();
		std::vector<std::string> texts;
		for( const Plug *named : cycle )
		{
			const std::string message = std::string( "Cannot " ) + evaluation + " \"" + named->fullName() + "\" : it depends on itself in this context (its connections form a cycle).";
			texts.push_back( ProcessException::formatWhat( e.plug(), message.c_str() ) );
		}
		EXPECT_NE( std::find( texts.begin(), texts.end(), e.what() ), texts.end() ) << e.what();
	}
}

} // namespace

// A cycle of connections fails at its first turns, naming a plug on it, and
// leaves nothing behind in the caches: once it is broken, reading gives the
// right value. However deep the evaluation that leads into the cycle.
TEST( Cycle, ReadingACycleFailsAtOnceNamingAPlugOnIt )
{
	struct Case
	{
		const char *name;
		int cycleLength;
		size_t leadIn;
	};
	const Case cases[] = {
		{ "self", 1, 0 },
		{ "two nodes", 2, 0 },
		{ "three nodes", 3, 0 },
		{ "two nodes below a long chain", 2, TestSupport::productionSize( 100000 ) },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		FunctionNodeChain cycle;
		std::vector<const Plug *> cyclePlugs;
		for( int i = 0; i < c.cycleLength; ++i )
		{
			cycle.push_back( incrementNode( "n" + std::to_string( i ) ) );
			cyclePlugs.push_back( cycle.back()->outPlug() );
			if( i )
			{
				cycle[i]->inPlug()->setInput( cycle[i - 1]->outPlug() );
			}
		}
		connectQuietly( cycle.front()->inPlug(), cycle.back()->outPlug() );

		FunctionNodeChain chain;
		chain.reserve( c.leadIn );
		for( size_t i = 0; i < c.leadIn; ++i )
		{
			chain.push_back( incrementNode() );
			chain[i]->inPlug()->setInput( i ? chain[i - 1]->outPlug() : cycle.back()->outPlug() );
		}
		const IntPlug *read = chain.empty() ? cycle.back()->outPlug() : chain.back()->outPlug();

		{
			MonitorScope monitorScope;
			expectCycleError( read, cyclePlugs, "hash" );
			// It fails within a few turns of the cycle, or for a cycle entered
			// deep in evaluation, before nesting twice as deep: not once the
			// stack runs out.
			EXPECT_LT( monitorScope.monitor->hashCount(), 2 * c.leadIn + 8 * c.cycleLength );
		}

		cycle.front()->inPlug()->setInput( nullptr );
		cycle.front()->inPlug()->setValue( 10 );
		EXPECT_EQ( read->getValue(), 10 + c.cycleLength + static_cast<int>( c.leadIn ) );
	}
}

// A compute may read its own output, or an input connected to it, in another
// context: a loop over frames, as deep as a production graph, is no cycle.
TEST( Cycle, SamePlugInAnotherContextIsNoCycle )
{
	const int frames = static_cast<int>( TestSupport::productionSize( 100000 ) );
	FunctionNodePtr node = new FunctionNode( "previousFrame" );
	FunctionNode *n = node.get();
	// out at frame f = out at frame f - 1 + 1, and 0 at frame 0, both hashed
	// and computed by reading out itself at the frame before.
	const auto atPreviousFrame = [n] ( const Context *context, const std::function<void ()> &read ) {
		Context::EditableScope scope( context );
		scope.setFrame( context->getFrame() - 1 );
		read();
	};
	node->hashFunction = [n, atPreviousFrame] ( const ValuePlug *output, const Context *context, MurmurHash &h ) {
		n->ComputeNode::hash( output, context, h );
		if( context->getFrame() > 0 )
		{
			atPreviousFrame( context, [&] { n->outPlug()->hash( h ); } );
		}
	};
	node->computeFunction = [n, atPreviousFrame] ( ValuePlug *output, const Context *context ) {
		int value = 0;
		if( context->getFrame() > 0 )
		{
			atPreviousFrame( context, [&] { value = n->outPlug()->getValue() + 1; } );
		}
		static_cast<IntPlug *>( output )->setValue( value );
	};

	Context::EditableScope scope( Context::current() );
	scope.setFrame( static_cast<float>( frames ) );
	EXPECT_EQ( node->outPlug()->getValue(), frames );
}

// A compute that reads in a `tbb::parallel_for`, carrying its thread state
// into the loop, closes a cycle only on the threads that run the loop: there
// it fails as on the thread that began the read, instead of waiting for ever
// for the value it is computing itself, or recursing until the stack runs
// out. Whatever the cache policy, and whether the loop reads the compute's
// own output or a plug that depends on it.
TEST( CycleConcurrency, CycleClosedInsideAParallelLoopFailsOnTheWorker )
{
	if( tbb::this_task_arena::max_concurrency() < 2 )
	{
		GTEST_SKIP() << "needs a worker thread";
	}
	using Policy = ValuePlug::CachePolicy;
	const Policy policies[] = { Policy::Uncached, Policy::Legacy, Policy::Standard, Policy::Collaborative, Policy::Isolated };

	for( Policy policy : policies )
	{
		for( bool throughAnotherNode : { false, true } )
		{
			SCOPED_TRACE( testing::Message() << "policy " << int( policy ) << ( throughAnotherNode ? ", through another node" : ", own output" ) );
			FunctionNodePtr node = new FunctionNode( "looping" );
			node->computePolicy = policy;
			FunctionNodePtr other = incrementNode( "other" );
			other->inPlug()->setInput( node->outPlug() );
			const IntPlug *loopRead = throughAnotherNode ? other->outPlug() : node->outPlug();
			const std::vector<const Plug *> cycle = { node->outPlug(), other->outPlug() };

			const std::thread::id reader = std::this_thread::get_id();
			std::atomic<bool> closeCycle( true );
			std::atomic<bool> workerRead( false );
			std::mutex errorsMutex;
			std::vector<std::string> workerErrors;
			FunctionNode *n = node.get();
			node->computeFunction = [&, n] ( ValuePlug *output, const Context * ) {
				const ThreadState &state = ThreadState::current();
				// The cycle is closed on the workers alone: the reading thread's
				// share of the outermost loop waits for them instead.
				const bool outermost = std::this_thread::get_id() == reader && !Process::current()->parent();
				tbb::parallel_for(
					tbb::blocked_range<int>( 0, 32, 1 ),
					[&] ( const tbb::blocked_range<int> & ) {
						ThreadState::Scope scope( state );
						const bool onReader = std::this_thread::get_id() == reader;
						if( !closeCycle )
						{
							return;
						}
						if( outermost && onReader )
						{
							waitFor( workerRead );
							return;
						}
						try
						{
							loopRead->getValue();
						}
						catch( const std::exception &e )
						{
							if( !onReader )
							{
								std::lock_guard<std::mutex> lock( errorsMutex );
								workerErrors.push_back( e.what() );
							}
							workerRead = true;
							throw;
						}
					}
				);
				static_cast<IntPlug *>( output )->setValue( n->inPlug()->getValue() + 1 );
			};

			expectCycleError( node->outPlug(), cycle, "compute" );
			ASSERT_FALSE( workerErrors.empty() );
			for( const std::string &error : workerErrors )
			{
				EXPECT_NE( error.find( "depends on itself" ), std::string::npos ) << error;
			}

			closeCycle = false;
			node->inPlug()->setValue( 5 );
			EXPECT_EQ( other->outPlug()->getValue(), 7 );
		}
	}
}
