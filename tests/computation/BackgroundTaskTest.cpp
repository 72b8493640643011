#include "computation/ComputeTestUtils.h"
#include "computation/TaskTestUtils.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/Preferences.h"
#include "Korvel/graph/ScriptContainer.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include "tbb/task_arena.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using namespace TaskTest;

using Status = BackgroundTask::Status;
using Message = CapturingMessageHandler::Message;

namespace
{

/// A task whose job tells when it has started, then runs until cancelled.
struct RunningTask
{
	explicit RunningTask( const Plug *subject )
	{
		task = std::make_unique<BackgroundTask>(
			subject,
			[this] ( const Canceller &canceller ) {
				started.open();
				runUntilCancelled( canceller );
			}
		);
		started.wait();
	}

	Gate started;
	std::unique_ptr<BackgroundTask> task;
};

/// A script holding one node.
struct ScriptWithNode
{
	ScriptWithNode()
		:	script( new ScriptNode ), node( new AddNode )
	{
		script->addChild( node );
	}

	ScriptNodePtr script;
	AddNodePtr node;
};

bool isFinal( Status status )
{
	return status == Status::Completed || status == Status::Cancelled || status == Status::Errored;
}

/// An arena whose only worker is kept busy by a blocking task, so that the
/// tasks started in it stay queued until `release()`.
class BusyArena
{

	public :

		BusyArena()
			:	m_arena( 2, 1 )
		{
			m_blocker = start( [this] ( const Canceller & ) { m_busy.open(); m_release.wait(); } );
			m_busy.wait();
		}

		~BusyArena()
		{
			release();
		}

		std::unique_ptr<BackgroundTask> start( const BackgroundTask::Function &function )
		{
			std::unique_ptr<BackgroundTask> task;
			m_arena.execute( [&] { task = std::make_unique<BackgroundTask>( nullptr, function ); } );
			return task;
		}

		/// Lets the worker go, and checks that the blocker ran to its end.
		void release()
		{
			if( !m_blocker )
			{
				return;
			}
			m_release.open();
			m_blocker->wait();
			EXPECT_EQ( m_blocker->status(), Status::Completed );
			m_blocker.reset();
		}

	private :

		tbb::task_arena m_arena;
		Gate m_busy;
		Gate m_release;
		std::unique_ptr<BackgroundTask> m_blocker;

};

} // namespace

TEST( BackgroundTaskTest, OutcomesOfTheJob )
{
	struct Case
	{
		const char *name;
		std::function<void ()> job;
		Status status;
		std::vector<Message> messages;
	};
	const Case cases[] = {
		{ "returns", [] {}, Status::Completed, {} },
		{ "cancelled", [] { throw Cancelled(); }, Status::Cancelled, {} },
		{ "std::exception", [] { throw std::runtime_error( "it broke" ); }, Status::Errored, { { MessageHandler::Error, "BackgroundTask", "it broke" } } },
		{ "Tavrix::Exception", [] { throw Exception( "bad" ); }, Status::Errored, { { MessageHandler::Error, "BackgroundTask", "bad" } } },
		{ "other", [] { throw 1; }, Status::Errored, { { MessageHandler::Error, "BackgroundTask", "Unknown error" } } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		DefaultMessages messages;
		BackgroundTask task( nullptr, [&c] ( const Canceller & ) { c.job(); } );
		task.wait();
		EXPECT_EQ( task.status(), c.status );
		EXPECT_EQ( messages.handler->messages(), c.messages );
	}
}

TEST( BackgroundTaskTest, CancellingARunningJob )
{
	// A job that honours the canceller ends Cancelled, silently; one that
	// ignores it and returns ends Completed.
	for( bool honour : { true, false } )
	{
		SCOPED_TRACE( honour );
		DefaultMessages messages;
		Gate started, release;
		BackgroundTask task(
			nullptr,
			[&] ( const Canceller &canceller ) {
				started.open();
				if( honour )
				{
					runUntilCancelled( canceller );
				}
				release.wait();
			}
		);
		started.wait();
		EXPECT_EQ( task.status(), Status::Running );

		task.cancel();
		release.open();
		task.wait();
		EXPECT_EQ( task.status(), honour ? Status::Cancelled : Status::Completed );
		EXPECT_TRUE( messages.handler->messages().empty() );

		// Cancelling a finished task changes nothing.
		task.cancel();
		EXPECT_EQ( task.status(), honour ? Status::Cancelled : Status::Completed );
	}
}

TEST( BackgroundTaskTest, CancelledWhilePendingNeverRuns )
{
	BusyArena arena;
	std::atomic<bool> ran( false );
	std::unique_ptr<BackgroundTask> pending = arena.start( [&] ( const Canceller & ) { ran = true; } );
	EXPECT_EQ( pending->status(), Status::Pending );
	pending->cancel();
	EXPECT_EQ( pending->status(), Status::Cancelled );
	// Waiting for, and destroying, a task cancelled in the queue does not
	// block: its body will find it cancelled and not touch the job.
	EXPECT_TRUE( pending->waitFor( 0.0f ) );
	pending.reset();

	arena.release();
	EXPECT_FALSE( ran );
}

TEST( BackgroundTaskTest, CancellingAPendingTaskWakesItsWaiter )
{
	// The owner of a queued task waits for it, as a job waits for a task it
	// started, while an edit cancels it from another thread: the queued body
	// may not run for a long time, so the cancellation itself must end the
	// wait.
	BusyArena arena;
	std::unique_ptr<BackgroundTask> pending = arena.start( [] ( const Canceller & ) {} );

	const float timeout = 10.0f;
	std::atomic<bool> waiting( false );
	bool wokenInTime = false;
	std::thread owner( [&] {
		waiting = true;
		const auto start = std::chrono::steady_clock::now();
		const bool ended = pending->waitFor( timeout );
		wokenInTime = ended && std::chrono::steady_clock::now() - start < std::chrono::duration<float>( timeout / 2 );
	} );
	while( !waiting )
	{
		std::this_thread::yield();
	}
	// Give the owner time to block first.
	std::this_thread::sleep_for( std::chrono::milliseconds( 20 ) );
	pending->cancel();
	owner.join();
	EXPECT_TRUE( wokenInTime );
	EXPECT_EQ( pending->status(), Status::Cancelled );

	arena.release();
}

TEST( BackgroundTaskTest, JobStartsFromTheDefaultThreadState )
{
	ContextPtr context = new Context;
	context->setFrame( 10 );
	Context::Scope contextScope( context.get() );
	MonitorScope monitorScope;

	float frame = 0;
	bool inProcess = true;
	size_t monitors = 1;
	BackgroundTask task(
		nullptr,
		[&] ( const Canceller & ) {
			frame = Context::current()->getFrame();
			inProcess = Process::current();
			monitors = Monitor::current().size();
		}
	);
	task.wait();
	EXPECT_EQ( frame, 1.0f );
	EXPECT_FALSE( inProcess );
	EXPECT_EQ( monitors, 0u );
}

TEST( BackgroundTaskTest, WaitForCountsWholeMilliseconds )
{
	ScriptWithNode s;
	RunningTask running( s.node->sumPlug() );

	// 0.5ms is zero whole milliseconds; nonsense durations wait no time
	// either.
	for( float seconds : { 0.0005f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() } )
	{
		EXPECT_FALSE( running.task->waitFor( seconds ) ) << seconds;
	}
	EXPECT_EQ( running.task->status(), Status::Running );

	// Still registered after timing out, so an edit stops it.
	BackgroundTask::cancelAffectedTasks( s.node.get() );
	EXPECT_EQ( running.task->status(), Status::Cancelled );
	EXPECT_TRUE( running.task->waitFor( 0.0005f ) );
}

TEST( BackgroundTaskTest, EditsCancelTheTasksOfTheirScriptOnly )
{
	ScriptWithNode s1, s2;
	const int refCount = s1.script->refCount();
	RunningTask other( s2.node->sumPlug() );

	struct Case
	{
		const char *name;
		std::function<void ()> edit;
	};
	const Case cases[] = {
		{ "cancelAffectedTasks on a node", [&] { BackgroundTask::cancelAffectedTasks( s1.node.get() ); } },
		{ "cancelAffectedTasks on the script", [&] { BackgroundTask::cancelAffectedTasks( s1.script.get() ); } },
		{ "setting a value", [&] { UndoScope undoScope( s1.script ); s1.node->aPlug()->setValue( 2 ); } },
		{ "undo", [&] { s1.script->undo(); } },
		{ "adding a node", [&] { s1.script->addChild( new AddNode ); } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		RunningTask running( s1.node->aPlug() );
		// A registered task keeps its script alive.
		EXPECT_EQ( s1.script->refCount(), refCount + 1 );
		c.edit();
		EXPECT_EQ( running.task->status(), Status::Cancelled );
		// Waited for, so no longer registered.
		EXPECT_EQ( s1.script->refCount(), refCount );
		EXPECT_EQ( other.task->status(), Status::Running );
	}

	// Edits of components in no script stop nothing.
	AddNodePtr orphan = new AddNode;
	orphan->aPlug()->setValue( 1 );
	BackgroundTask::cancelAffectedTasks( orphan.get() );
	EXPECT_EQ( other.task->status(), Status::Running );
}

TEST( BackgroundTaskTest, TasksOfAViewBelongToTheScriptFeedingIt )
{
	ScriptWithNode s;
	FakeViewPtr view = new FakeView;
	AddNodePtr viewNode = new AddNode;
	view->addChild( viewNode );

	// Unconnected, the view's graph belongs to no script.
	{
		RunningTask running( viewNode->sumPlug() );
		BackgroundTask::cancelAffectedTasks( s.node.get() );
		EXPECT_EQ( running.task->status(), Status::Running );
	}

	view->inPlug()->setInput( s.node->sumPlug() );
	const Plug *subjects[] = { viewNode->sumPlug(), view->inPlug() };
	for( const Plug *subject : subjects )
	{
		SCOPED_TRACE( subject->fullName() );
		RunningTask running( subject );
		BackgroundTask::cancelAffectedTasks( s.node.get() );
		EXPECT_EQ( running.task->status(), Status::Cancelled );
	}
}

TEST( BackgroundTaskTest, ApplicationRootHandlesEachScriptInTurn )
{
	ApplicationRootPtr root = new ApplicationRoot;
	ScriptWithNode s1, s2;
	root->scripts()->addChild( s1.script );
	root->scripts()->addChild( s2.script );

	const GraphComponent *subjects[] = { root.get(), root->scripts(), root->preferences() };
	for( const GraphComponent *subject : subjects )
	{
		SCOPED_TRACE( subject->getName() );
		RunningTask unscripted( nullptr );
		RunningTask first( s1.node->sumPlug() );

		// The second script's tasks are only cancelled once the first's have
		// ended.
		std::atomic<bool> firstEndedBeforeSecondCancelled( false );
		Gate started;
		BackgroundTask second(
			s2.node->sumPlug(),
			[&] ( const Canceller &canceller ) {
				started.open();
				while( !canceller.cancelled() )
				{
					std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
				}
				firstEndedBeforeSecondCancelled = isFinal( first.task->status() );
				throw Cancelled();
			}
		);
		started.wait();

		BackgroundTask::cancelAffectedTasks( subject );
		EXPECT_EQ( first.task->status(), Status::Cancelled );
		EXPECT_EQ( second.status(), Status::Cancelled );
		EXPECT_TRUE( firstEndedBeforeSecondCancelled );
		EXPECT_EQ( unscripted.task->status(), Status::Running );
	}

	// Removing a script edits the container, so no task outlives its place
	// in the application.
	RunningTask running( s1.node->sumPlug() );
	root->scripts()->removeChild( s1.script );
	EXPECT_EQ( running.task->status(), Status::Cancelled );
}

TEST( BackgroundTaskTest, EveryWaiterWakes )
{
	Gate release;
	BackgroundTask task( nullptr, [&] ( const Canceller & ) { release.wait(); } );

	// Each waiter waits far longer than it should need to, and tells whether
	// it was woken well before its deadline: one that is never woken only
	// returns at the deadline, and bounding the wait keeps that fault from
	// hanging the test.
	const float timeout = 60.0f;
	std::atomic<int> waiting( 0 );
	std::atomic<int> wokenInTime( 0 );
	std::vector<std::thread> waiters;
	for( int i = 0; i < 3; ++i )
	{
		waiters.emplace_back( [&] {
			++waiting;
			const auto start = std::chrono::steady_clock::now();
			const bool ended = task.waitFor( timeout );
			if( ended && std::chrono::steady_clock::now() - start < std::chrono::duration<float>( timeout / 2 ) )
			{
				++wokenInTime;
			}
		} );
	}
	while( waiting < 3 )
	{
		std::this_thread::yield();
	}
	// Give the waiters time to block before the job ends.
	std::this_thread::sleep_for( std::chrono::milliseconds( 20 ) );
	release.open();
	for( auto &waiter : waiters )
	{
		waiter.join();
	}
	EXPECT_EQ( wokenInTime, 3 );
	EXPECT_EQ( task.status(), Status::Completed );
}

TEST( BackgroundTaskTest, DestroyingATaskWaitsForItsJob )
{
	std::atomic<bool> ended( false );
	Gate started;
	auto task = std::make_unique<BackgroundTask>(
		nullptr,
		[&] ( const Canceller &canceller ) {
			started.open();
			while( !canceller.cancelled() )
			{
				std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
			}
			ended = true;
		}
	);
	started.wait();
	task.reset();
	EXPECT_TRUE( ended );

	// A finished task goes at once.
	task = std::make_unique<BackgroundTask>( nullptr, [] ( const Canceller & ) {} );
	task->wait();
	task.reset();
}
