#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/computation/private/TaskMutex.h"

#include "Tavrix/Exception.h"

#include "tbb/enumerable_thread_specific.h"
#include "tbb/global_control.h"
#include "tbb/parallel_for.h"
#include "tbb/task.h"

#include "gtest/gtest.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace TavrixPreview;

namespace
{

using ScopedLock = TaskMutex::ScopedLock;
using LockType = ScopedLock::LockType;

// Records each call of a work notifier and answers as told.
struct Notifier
{
	explicit Notifier( bool wait = false ) : wait( wait ) {}

	bool operator()( bool workAvailable )
	{
		calls.push_back( workAvailable );
		return wait;
	}

	bool wait;
	std::vector<bool> calls;
};

// Takes the write lock, helping the holder's work while waiting, as the
// parallel cache does.
void acquireWrite( ScopedLock &lock, TaskMutex &mutex )
{
	while( !lock.acquireOr( mutex, LockType::Write, [] ( bool ) { return true; } ) )
	{
		std::this_thread::yield();
	}
}

} // namespace

TEST( TaskMutexTest, TriesWithoutWaiting )
{
	struct Case
	{
		LockType held;
		LockType requested;
		bool acquired;
		LockType obtained;
	};
	const Case cases[] = {
		{ LockType::None, LockType::Read, true, LockType::Read },
		{ LockType::None, LockType::Write, true, LockType::Write },
		{ LockType::None, LockType::ArenaWorkerRead, true, LockType::Read },
		{ LockType::Read, LockType::Read, true, LockType::Read },
		{ LockType::Read, LockType::ArenaWorkerRead, true, LockType::Read },
		{ LockType::Read, LockType::Write, false, LockType::None },
		{ LockType::Write, LockType::Read, false, LockType::None },
		{ LockType::Write, LockType::Write, false, LockType::None },
		// Outside the holder's arena there is no arena-worker access.
		{ LockType::Write, LockType::ArenaWorkerRead, false, LockType::None },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( static_cast<int>( c.held ) * 10 + static_cast<int>( c.requested ) );
		TaskMutex mutex;
		ScopedLock holder;
		if( c.held != LockType::None )
		{
			Notifier notifier;
			ASSERT_TRUE( holder.acquireOr( mutex, c.held, notifier ) );
		}

		Notifier notifier( /* wait = */ true );
		ScopedLock lock;
		EXPECT_EQ( lock.acquireOr( mutex, c.requested, std::ref( notifier ) ), c.acquired );
		EXPECT_EQ( lock.lockType(), c.obtained );
		// The notifier is told when the lock was refused; with no
		// collaborative work running there is nothing to wait for.
		EXPECT_EQ( notifier.calls, c.acquired ? std::vector<bool>() : std::vector<bool>( { false } ) );
	}
}

TEST( TaskMutexTest, ReleaseFreesTheLock )
{
	TaskMutex mutex;
	ScopedLock lock;
	Notifier notifier;
	ASSERT_TRUE( lock.acquireOr( mutex, LockType::Write, std::ref( notifier ) ) );
	lock.release();
	EXPECT_EQ( lock.lockType(), LockType::None );
	lock.release();

	{
		ScopedLock other;
		EXPECT_TRUE( other.acquireOr( mutex, LockType::Write, std::ref( notifier ) ) );
	}
	// The scoped lock's end released it too.
	ScopedLock again;
	EXPECT_TRUE( again.acquireOr( mutex, LockType::Write, std::ref( notifier ) ) );
	EXPECT_TRUE( notifier.calls.empty() );
}

TEST( TaskMutexTest, ExecuteReturnsTheResult )
{
	TaskMutex mutex;
	ScopedLock lock;
	acquireWrite( lock, mutex );

	EXPECT_EQ( lock.execute( [] { return 42; } ), 42 );

	std::atomic<int> sum( 0 );
	lock.execute( [&sum] { tbb::parallel_for( 0, 100, [&sum] ( int i ) { sum += i; } ); } );
	EXPECT_EQ( sum, 4950 );
	EXPECT_EQ( lock.lockType(), LockType::Write );
}

TEST( TaskMutexTest, ExecutePassesExceptionsOn )
{
	TaskMutex mutex;
	ScopedLock lock;
	acquireWrite( lock, mutex );

	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { lock.execute( [] () -> int { throw Tavrix::Exception( "Oops" ); } ); }, "Oops" );
	EXPECT_THROW( lock.execute( [] { throw Tavrix::Cancelled(); } ), Tavrix::Cancelled );

	// Still held by `lock`, and no collaborative work is advertised any more.
	EXPECT_EQ( lock.lockType(), LockType::Write );
	ScopedLock other;
	Notifier notifier( /* wait = */ true );
	EXPECT_FALSE( other.acquireOr( mutex, LockType::Write, std::ref( notifier ) ) );
	EXPECT_EQ( notifier.calls, std::vector<bool>( { false } ) );

	lock.release();
	EXPECT_TRUE( other.acquireOr( mutex, LockType::Write, std::ref( notifier ) ) );
}

TEST( TaskMutexTest, CancelledWorkThrowsCancelled )
{
	TaskMutex mutex;
	ScopedLock lock;
	acquireWrite( lock, mutex );

	bool ran = false;
	EXPECT_THROW(
		lock.execute(
			[&ran] {
				ran = true;
				tbb::task::current_context()->cancel_group_execution();
				return 1;
			}
		),
		Tavrix::Cancelled
	);
	EXPECT_TRUE( ran );

	// A fresh execution is not affected.
	EXPECT_EQ( lock.execute( [] { return 2; } ), 2 );
}

TEST( TaskMutexTest, ArenaWorkersReadWithoutLocking )
{
	TaskMutex mutex;
	ScopedLock lock;
	acquireWrite( lock, mutex );

	std::atomic<int> granted( 0 );
	std::atomic<int> refusedReads( 0 );
	std::atomic<int> offeredWork( 0 );
	lock.execute(
		[&] {
			tbb::parallel_for(
				0, 200,
				[&] ( int ) {
					ScopedLock worker;
					if(
						worker.acquireOr( mutex, LockType::ArenaWorkerRead, [] ( bool ) { return false; } ) &&
						worker.lockType() == LockType::ArenaWorkerRead
					)
					{
						++granted;
					}
					worker.release();

					// A plain read is refused, with the holder's work on offer.
					ScopedLock reader;
					if( !reader.acquireOr( mutex, LockType::Read, [&] ( bool workAvailable ) { offeredWork += workAvailable; return false; } ) )
					{
						++refusedReads;
					}
				}
			);
		}
	);

	EXPECT_EQ( granted, 200 );
	EXPECT_EQ( refusedReads, 200 );
	EXPECT_EQ( offeredWork, 200 );
	// Releasing arena-worker access released nothing.
	EXPECT_EQ( lock.lockType(), LockType::Write );
	ScopedLock other;
	EXPECT_FALSE( other.acquireOr( mutex, LockType::Read, [] ( bool ) { return false; } ) );
}

TEST( TaskMutexConcurrency, WaitersHelpWithTheHoldersTasks )
{
	// Few enough workers that the holder's arena has room for the helper.
	tbb::global_control concurrency( tbb::global_control::max_allowed_parallelism, 2 );

	TaskMutex mutex;
	std::atomic<bool> started( false );
	std::atomic<bool> helped( false );
	std::atomic<std::thread::id> helper;

	std::thread holderThread(
		[&] {
			ScopedLock lock;
			acquireWrite( lock, mutex );
			lock.execute(
				[&] {
					started = true;
					// Every task waits until the helper has run one, so that
					// the work can only finish with its help.
					tbb::parallel_for(
						0, 16,
						[&] ( int ) {
							if( std::this_thread::get_id() == helper.load() )
							{
								helped = true;
							}
							while( !helped )
							{
								std::this_thread::yield();
							}
						},
						tbb::simple_partitioner()
					);
				}
			);
		}
	);

	std::thread helperThread(
		[&] {
			helper = std::this_thread::get_id();
			while( !started )
			{
				std::this_thread::yield();
			}
			ScopedLock lock;
			std::vector<bool> calls;
			bool acquired = lock.acquireOr( mutex, LockType::Write, [&calls] ( bool workAvailable ) { calls.push_back( workAvailable ); return true; } );
			// Either we helped and were sent away once the work was done, or
			// (had we come late) the lock was already free.
			if( !acquired )
			{
				EXPECT_EQ( calls, std::vector<bool>( { true } ) );
				acquireWrite( lock, mutex );
			}
			EXPECT_EQ( lock.lockType(), LockType::Write );
		}
	);

	holderThread.join();
	helperThread.join();
	EXPECT_TRUE( helped );
}

TEST( TaskMutexConcurrency, ManyThreadsOneExecution )
{
	const size_t rounds = 20 * TestSupport::testScale();
	for( size_t round = 0; round < rounds; ++round )
	{
		TaskMutex mutex;
		std::atomic<bool> done( false );
		std::atomic<int> executions( 0 );
		std::atomic<int> sum( 0 );

		auto request = [&] {
			while( !done )
			{
				ScopedLock lock;
				if( !lock.acquireOr( mutex, LockType::Write, [] ( bool ) { return true; } ) )
				{
					continue;
				}
				if( !done )
				{
					lock.execute(
						[&] {
							++executions;
							// Nested parallelism, so that helpers and workers
							// wait inside waits.
							tbb::parallel_for( 0, 16, [&] ( int ) {
								tbb::parallel_for( 0, 16, [&] ( int ) { ++sum; } );
							} );
						}
					);
					done = true;
				}
			}
		};

		std::vector<std::thread> threads;
		for( int i = 0; i < 24; ++i )
		{
			threads.emplace_back( request );
		}
		for( auto &t : threads )
		{
			t.join();
		}
		EXPECT_EQ( executions, 1 );
		EXPECT_EQ( sum, 256 );
	}
}
