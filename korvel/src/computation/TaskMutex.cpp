#include "Korvel/computation/private/TaskMutex.h"

using namespace TavrixPreview;

TaskMutex::ArenaObserver::ArenaObserver( tbb::task_arena &arena )
	:	tbb::task_scheduler_observer( arena )
{
}

TaskMutex::ArenaObserver::~ArenaObserver()
{
	// Stopped here rather than in the base destructor, so that no
	// notification can reach a half-destroyed observer.
	observe( false );
	// `observe( false )` waits for callbacks still running on other threads,
	// but through the scheduler's own atomics, which a race checker does not
	// see. Taking the lock they take orders their last touch of this
	// observer before its destruction in a way that it does see.
	tbb::spin_mutex::scoped_lock lock( m_mutex );
}

bool TaskMutex::ArenaObserver::containsCurrentThread()
{
	tbb::spin_mutex::scoped_lock lock( m_mutex );
	return m_threads.count( pthread_self() );
}

void TaskMutex::ArenaObserver::on_scheduler_entry( bool /* isWorker */ )
{
	tbb::spin_mutex::scoped_lock lock( m_mutex );
	m_threads.insert( pthread_self() );
}

void TaskMutex::ArenaObserver::on_scheduler_exit( bool /* isWorker */ )
{
	tbb::spin_mutex::scoped_lock lock( m_mutex );
	m_threads.erase( pthread_self() );
}

TaskMutex::ExecutionState::ExecutionState()
	:	context( tbb::task_group_context::bound, tbb::task_group_context::default_traits | tbb::task_group_context::concurrent_wait ),
		taskGroup( context ),
		observer( arena )
{
	// Observing initialises the arena at once.
	observer.observe( true );
}

TaskMutex::ExecutionState::~ExecutionState() noexcept
{
	// The members then go in reverse order: the task group (which would cancel
	// and wait for any pending tasks) and last the arena, which terminates.
	observer.observe( false );
}
