#pragma once

#include "Tavrix/Canceller.h"
#include "Tavrix/RefCounted.h"

#include "boost/container/flat_set.hpp"
#include "boost/optional.hpp"

#include "tbb/spin_mutex.h"
#include "tbb/spin_rw_mutex.h"
#include "tbb/task_arena.h"
#include "tbb/task_group.h"
#include "tbb/task_scheduler_observer.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <exception>
#include <type_traits>
#include <utility>

namespace TavrixPreview
{

/// A reader-writer lock for work that itself runs in parallel. The thread
/// holding the write lock may run its work through `ScopedLock::execute`,
/// inside a task arena of its own; threads that want the same lock meanwhile
/// enter that arena and execute the holder's tasks instead of sleeping, so
/// waiting for a slow parallel computation becomes helping it.
///
/// A thread that is already inside the holder's arena (running one of the
/// holder's tasks) and asks for `LockType::ArenaWorkerRead` is let through
/// without any lock: the holder may be waiting for the very task that thread
/// runs, so blocking it would deadlock.
///
/// No operation ever blocks on the lock itself: `ScopedLock::acquireOr` only
/// tries, and waits only by helping the holder's work.
class TaskMutex
{

	public :

		TaskMutex() = default;
		TaskMutex( const TaskMutex & ) = delete;
		TaskMutex &operator = ( const TaskMutex & ) = delete;

		class ScopedLock;

		/// Whether the calling thread holds the write lock, further up its
		/// stack. A thread that waited for the lock then would wait for ever.
		bool writeHeldByCallingThread() const
		{
			return m_writer.load( std::memory_order_relaxed ) == threadToken();
		}

	private :

		/// An address that identifies the calling thread.
		static const void *threadToken()
		{
			static thread_local const char g_token = 0;
			return &g_token;
		}

		class ArenaObserver;
		class ExecutionState;
		using ExecutionStatePtr = boost::intrusive_ptr<ExecutionState>;

		tbb::spin_rw_mutex m_mutex;
		// Guards `m_executionState`; always taken before the observer's lock.
		tbb::spin_mutex m_executionStateMutex;
		// Non-null only while the write holder runs `ScopedLock::execute`.
		ExecutionStatePtr m_executionState;
		// The write holder's thread token, or null. Only the holder writes it,
		// so a thread that finds its own token here is the holder.
		std::atomic<const void *> m_writer { nullptr };

};

/// Records which threads are currently inside one arena.
class TaskMutex::ArenaObserver : public tbb::task_scheduler_observer
{

	public :

		explicit ArenaObserver( tbb::task_arena &arena );
		~ArenaObserver() override;

		/// Whether the calling thread is inside the observed arena.
		bool containsCurrentThread();

		void on_scheduler_entry( bool isWorker ) override;
		void on_scheduler_exit( bool isWorker ) override;

	private :

		tbb::spin_mutex m_mutex;
		boost::container::flat_set<pthread_t> m_threads;

};

/// The private arena, task group and observer of one collaborative
/// computation. Waiting threads hold references too, so the state outlives
/// the work while a helper is still inside the arena.
class TaskMutex::ExecutionState : public Tavrix::RefCounted
{

	public :

		ExecutionState();
		// Never throws: the work is always waited for before the state goes.
		~ExecutionState() noexcept override;

		tbb::task_arena arena;
		// Owned so that cancellation can be asked of it directly; several
		// threads wait on the group at once.
		tbb::task_group_context context;
		tbb::task_group taskGroup;
		ArenaObserver observer;

};

/// Holds a `TaskMutex` for reading or writing, and releases it when it ends.
class TaskMutex::ScopedLock
{

	public :

		enum class LockType
		{
			/// Nothing held.
			None = 0,
			/// Shared lock held.
			Read = 1,
			/// Exclusive lock held.
			Write = 2,
			/// As a request: a read lock, or access as a worker of the write
			/// holder's arena. As a result: no lock held, access granted
			/// because the calling thread is inside the holder's arena.
			ArenaWorkerRead = 3
		};

		ScopedLock() : m_mutex( nullptr ), m_lockType( LockType::None ) {}
		ScopedLock( const ScopedLock & ) = delete;
		ScopedLock &operator = ( const ScopedLock & ) = delete;
		~ScopedLock() { release(); }

		/// Tries to take `mutex` without blocking and returns whether it was
		/// granted. When it was not, `workNotifier( bool workAvailable )` is
		/// called: `workAvailable` tells whether the holder is running
		/// collaborative work, and a true result asks to wait for that work by
		/// helping with it. The notifier may release whatever keeps `mutex`
		/// alive: `mutex` is not touched after it is called. The call then returns false once the work has
		/// finished (or at once), and the caller decides whether to try again.
		/// Must be called on a lock that holds nothing.
		template<typename WorkNotifier>
		bool acquireOr( TaskMutex &mutex, LockType lockType, WorkNotifier &&workNotifier );

		/// Runs `f` on this thread inside a task arena of its own, so that
		/// threads waiting for this mutex can run the tasks `f` spawns. Must
		/// be called with the write lock held. Returns what `f` returns and
		/// rethrows what it throws; throws `Tavrix::Cancelled` when the work's
		/// task group was cancelled.
		template<typename F>
		auto execute( F &&f ) -> decltype( f() );

		/// Releases whatever is held; does nothing when nothing is.
		void release()
		{
			if( m_lockType == LockType::Write )
			{
				m_mutex->m_writer.store( nullptr, std::memory_order_relaxed );
			}
			if( m_mutex && m_lockType != LockType::ArenaWorkerRead )
			{
				m_lock.release();
			}
			m_mutex = nullptr;
			m_lockType = LockType::None;
		}

		LockType lockType() const { return m_lockType; }

	private :

		tbb::spin_rw_mutex::scoped_lock m_lock;
		TaskMutex *m_mutex;
		LockType m_lockType;

};

template<typename WorkNotifier>
bool TaskMutex::ScopedLock::acquireOr( TaskMutex &mutex, LockType lockType, WorkNotifier &&workNotifier )
{
	assert( !m_mutex );
	if( m_lock.try_acquire( mutex.m_mutex, /* write = */ lockType == LockType::Write ) )
	{
		m_mutex = &mutex;
		m_lockType = lockType == LockType::Write ? LockType::Write : LockType::Read;
		if( m_lockType == LockType::Write )
		{
			mutex.m_writer.store( threadToken(), std::memory_order_relaxed );
		}
		return true;
	}

	ExecutionStatePtr executionState;
	{
		tbb::spin_mutex::scoped_lock executionStateLock( mutex.m_executionStateMutex );
		if(
			lockType == LockType::ArenaWorkerRead && mutex.m_executionState &&
			mutex.m_executionState->observer.containsCurrentThread()
		)
		{
			m_mutex = &mutex;
			m_lockType = LockType::ArenaWorkerRead;
			return true;
		}
		executionState = mutex.m_executionState;
	}

	// The notifier is called only once the mutex is no longer touched: it may
	// release the lock that keeps the mutex itself alive (the cache's bin
	// lock), after which the item may be evicted at any moment. The reference
	// taken above keeps the execution state alive on its own.
	if( !workNotifier( static_cast<bool>( executionState ) ) )
	{
		return false;
	}

	if( executionState )
	{
		// `wait()` runs the group's pending tasks, and the arena's, on this
		// thread until the holder's work is done. It resets a cancelled group
		// context itself.
		executionState->arena.execute(
			[&executionState] { executionState->taskGroup.wait(); }
		);
	}
	return false;
}

template<typename F>
auto TaskMutex::ScopedLock::execute( F &&f ) -> decltype( f() )
{
	assert( m_lockType == LockType::Write );

	using Result = decltype( f() );
	using Storage = std::conditional_t<std::is_void_v<Result>, bool, Result>;
	boost::optional<Storage> result;
	std::exception_ptr exception;

	ExecutionStatePtr state = new ExecutionState;
	{
		tbb::spin_mutex::scoped_lock executionStateLock( m_mutex->m_executionStateMutex );
		m_mutex->m_executionState = state;
	}

	// The group's own status is read again by every waiter, and each of them
	// resets the context after its wait, so the cancellation is also noted
	// from inside the work, before the group can complete.
	bool cancelled = false;
	state->arena.execute(
		[&] {
			const tbb::task_group_status status = state->taskGroup.run_and_wait(
				[&] {
					try
					{
						if constexpr( std::is_void_v<Result> )
						{
							f();
							result = true;
						}
						else
						{
							result = f();
						}
					}
					catch( ... )
					{
						exception = std::current_exception();
					}
					cancelled = state->context.is_group_execution_cancelled();
				}
			);
			cancelled = cancelled || status == tbb::canceled;
		}
	);

	{
		tbb::spin_mutex::scoped_lock executionStateLock( m_mutex->m_executionStateMutex );
		m_mutex->m_executionState = nullptr;
	}

	if( exception )
	{
		std::rethrow_exception( exception );
	}
	if( cancelled || !result )
	{
		throw Tavrix::Cancelled();
	}
	if constexpr( !std::is_void_v<Result> )
	{
		return std::move( *result );
	}
}

} // namespace TavrixPreview
