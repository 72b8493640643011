/*
 * Checks two ways to hand over work: `callOnUIThread`, which gives a function to the handler
 * pushed last, and `callOnBackgroundThread`, which runs one as a `BackgroundTask` in a copy of the
 * caller's context. The handler tests push through `HandlerScope`, so each leaves the handlers as
 * it found them. The background tests use gates where the order of the two threads matters, and
 * look at results once the task has ended.
 */
#include "support/ExpectThrow.h"
#include "computation/ComputeTestUtils.h"
#include "computation/TaskTestUtils.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ParallelAlgo.h"
#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using namespace TaskTest;

using Status = BackgroundTask::Status;

namespace
{

/// Installs a handler for the scope's lifetime.
struct HandlerScope
{
	// Popping takes no argument and removes the last handler, so these scopes must end in the
	// reverse of the order in which they began.
	explicit HandlerScope( const ParallelAlgo::UIThreadCallHandler &handler )
	{
		ParallelAlgo::pushUIThreadCallHandler( handler );
	}

	~HandlerScope()
	{
		ParallelAlgo::popUIThreadCallHandler();
	}
};

/// A handler that runs each function at once, on the calling thread.
void runAtOnce( const ParallelAlgo::UIThreadFunction &function )
{
	function();
}

} // namespace

TEST( ParallelAlgoTest, NoHandler )
{
	// Relies on no handler being installed, and so on other tests popping what they push.
	EXPECT_THROWS_WITH_TEXT( Exception, [] { ParallelAlgo::callOnUIThread( [] {} ); }, "No UIThreadCallHandler installed" );
	EXPECT_THROWS_WITH_TEXT( Exception, [] { ParallelAlgo::popUIThreadCallHandler(); }, "No UIThreadCallHandler to pop" );
}

TEST( ParallelAlgoTest, TheLastHandlerPushedTakesTheCall )
{
	std::vector<std::string> calls;
	{
		HandlerScope a( [&] ( const ParallelAlgo::UIThreadFunction &f ) { calls.push_back( "a" ); f(); } );
		{
			HandlerScope b( [&] ( const ParallelAlgo::UIThreadFunction &f ) { calls.push_back( "b" ); f(); } );
			// Just `b` hears this call; it isn't passed on to `a`, which takes over once `b` is
			// popped.
			ParallelAlgo::callOnUIThread( [&] { calls.push_back( "f1" ); } );
		}
		ParallelAlgo::callOnUIThread( [&] { calls.push_back( "f2" ); } );
	}
	// Each handler records its name before it runs the function, hence "b" before "f1".
	EXPECT_EQ( calls, ( std::vector<std::string> { "b", "f1", "a", "f2" } ) );
	EXPECT_THROWS_WITH_TEXT( Exception, [] { ParallelAlgo::callOnUIThread( [] {} ); }, "No UIThreadCallHandler installed" );
}

TEST( ParallelAlgoTest, AHandlerMayRunTheCallAtOnce )
{
	// The function calls back in, and changes the handlers, from inside the
	// handler: nothing is locked while a handler runs.
	HandlerScope scope( runAtOnce );
	// A plain `int` will do, as every call runs at once on this thread. The outer function and the
	// two nested ones add 1 each.
	int depth = 0;
	ParallelAlgo::callOnUIThread( [&] {
		++depth;
		ParallelAlgo::callOnUIThread( [&] { ++depth; } );
		HandlerScope inner( runAtOnce );
		ParallelAlgo::callOnUIThread( [&] { ++depth; } );
	} );
	EXPECT_EQ( depth, 3 );
}

TEST( ParallelAlgoTest, CallsFromManyThreads )
{
	// A handler queues the calls, as a user interface would, and the test
	// thread then runs them.
	std::mutex mutex;
	std::vector<ParallelAlgo::UIThreadFunction> queue;
	HandlerScope scope( [&] ( const ParallelAlgo::UIThreadFunction &f ) {
		// Several callers can be in the handler at once, so the queue needs the lock.
		std::lock_guard<std::mutex> lock( mutex );
		// Stores a copy, since the function is run long after this call has returned.
		queue.push_back( f );
	} );

	const int threads = 4, callsPerThread = 50;
	std::vector<std::thread> callers;
	std::atomic<int> ran( 0 );
	for( int i = 0; i < threads; ++i )
	{
		callers.emplace_back( [&] {
			for( int j = 0; j < callsPerThread; ++j )
			{
				ParallelAlgo::callOnUIThread( [&] { ++ran; } );
			}
		} );
	}
	for( auto &caller : callers )
	{
		caller.join();
	}
	// The callers have joined, so the queue can be read without the lock. It holds 4 * 50 = 200
	// functions.
	for( const auto &f : queue )
	{
		f();
	}
	EXPECT_EQ( ran, threads * callsPerThread );
}

class ParallelAlgoBackgroundTest : public EngineTest
{
};

TEST_F( ParallelAlgoBackgroundTest, RunsInACopyOfTheCallersContext )
{
	ScriptNodePtr script = new ScriptNode;
	AddNodePtr node = new AddNode;
	script->addChild( node );

	ContextPtr context = new Context;
	context->setFrame( 10 );
	context->set( "name", std::string( "caller" ) );
	Context::Scope scope( context.get() );

	Gate changed;
	float frame = 0;
	std::string name;
	bool cancellable = false;
	std::unique_ptr<BackgroundTask> task = ParallelAlgo::callOnBackgroundThread(
		node->sumPlug(),
		[&] {
			// Holds the function back until the caller has edited its own context. Without the
			// gate it might read the old values first and pass even if the context were shared.
			changed.wait();
			frame = Context::current()->getFrame();
			name = Context::current()->get<std::string>( "name" );
			// The caller gave its context no canceller, so one found here was added for the task.
			cancellable = Context::current()->canceller();
		}
	);
	// The function works on a copy taken at the call.
	context->setFrame( 20 );
	context->set( "name", std::string( "changed" ) );
	changed.open();
	// The function writes to plain local variables, so they mustn't be read before it has ended.
	task->wait();

	EXPECT_EQ( task->status(), Status::Completed );
	EXPECT_EQ( frame, 10.0f );
	EXPECT_EQ( name, "caller" );
	EXPECT_TRUE( cancellable );
}

TEST_F( ParallelAlgoBackgroundTest, CancellingTheTaskCancelsTheEvaluation )
{
	ScriptNodePtr script = new ScriptNode;
	AddNodePtr node = new AddNode;
	script->addChild( node );

	Gate started;
	std::atomic<bool> computed( false );
	std::unique_ptr<BackgroundTask> task = ParallelAlgo::callOnBackgroundThread(
		node->sumPlug(),
		[&] {
			started.open();
			const Canceller *canceller = Context::current()->canceller();
			// Waits for the cancellation before asking for the value, so `getValue()` is certain
			// to start in a cancelled context and must throw before `computed` is set.
			while( !canceller->cancelled() )
			{
				std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
			}
			node->sumPlug()->getValue();
			computed = true;
		}
	);
	// Makes sure that the edit meets a running function, not a task that has yet to start.
	started.wait();
	// An edit of the script cancels the task through its context.
	node->aPlug()->setValue( 1 );
	// No `wait()` comes first: by the time the edit returns, the task must already have ended.
	EXPECT_EQ( task->status(), Status::Cancelled );
	EXPECT_FALSE( computed );
	EXPECT_EQ( node->computeCount, 0 );
}

TEST_F( ParallelAlgoBackgroundTest, CallersMonitorsWatchTheFunction )
{
	AddNodePtr node = new AddNode;
	// Active on the calling thread when the task is created, which is how the monitor comes to
	// watch work done on another thread.
	MonitorScope monitorScope;
	std::unique_ptr<BackgroundTask> task = ParallelAlgo::callOnBackgroundThread(
		node->sumPlug(), [&] { node->sumPlug()->getValue(); }
	);
	task->wait();
	EXPECT_EQ( task->status(), Status::Completed );
	// Exactly one hash and one compute, so the evaluation is neither missed nor reported twice.
	EXPECT_EQ( monitorScope.monitor->hashCount( node->sumPlug() ), 1u );
	EXPECT_EQ( monitorScope.monitor->computeCount( node->sumPlug() ), 1u );
}

TEST_F( ParallelAlgoBackgroundTest, NestedCallsCannotReplaceTheCanceller )
{
	// A function started from inside another already runs in a cancellable
	// context, so its task errs without calling it.
	DefaultMessages messages;
	std::atomic<bool> innerRan( false );
	Status innerStatus = Status::Pending;
	std::unique_ptr<BackgroundTask> task = ParallelAlgo::callOnBackgroundThread(
		nullptr,
		[&] {
			std::unique_ptr<BackgroundTask> inner = ParallelAlgo::callOnBackgroundThread( nullptr, [&] { innerRan = true; } );
			// The inner task's failure isn't thrown here. It shows in the status and in the
			// message checked below, so the outer function carries on and completes.
			inner->wait();
			innerStatus = inner->status();
		}
	);
	task->wait();
	EXPECT_EQ( task->status(), Status::Completed );
	EXPECT_EQ( innerStatus, Status::Errored );
	EXPECT_FALSE( innerRan );
	const std::vector<CapturingMessageHandler::Message> expected = {
		{ MessageHandler::Error, "BackgroundTask", "Can't replace an existing Canceller" }
	};
	EXPECT_EQ( messages.handler->messages(), expected );
}
