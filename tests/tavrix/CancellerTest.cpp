/*
 * Tests Canceller first from one thread and then across several. The early tests follow its state
 * through cancelled(), elapsedTime() and the static check(), which throws Cancelled once cancel()
 * has been called. The concurrent test lets workers poll check() in a loop that only that
 * exception ends, so a worker that missed the cancellation would keep the joins waiting.
 */
#include "Tavrix/Canceller.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

using namespace Tavrix;

TEST( CancellerTest, FreshCancellerIsNotCancelled )
{
	// Copying is ruled out at compile time, so a canceller is shared by address, which is how
	// check() takes it.
	static_assert( !std::is_copy_constructible<Canceller>::value );
	static_assert( !std::is_copy_assignable<Canceller>::value );

	const Canceller canceller;
	EXPECT_FALSE( canceller.cancelled() );
	EXPECT_EQ( canceller.elapsedTime(), std::chrono::steady_clock::duration( 0 ) );
	EXPECT_NO_THROW( Canceller::check( &canceller ) );
	// A null pointer counts as not cancelled, so callers without a canceller can make the same
	// call.
	EXPECT_NO_THROW( Canceller::check( nullptr ) );
}

TEST( CancellerTest, CancelIsOneWay )
{
	Canceller canceller;
	canceller.cancel();
	EXPECT_TRUE( canceller.cancelled() );
	EXPECT_THROW( Canceller::check( &canceller ), Cancelled );
	EXPECT_GE( canceller.elapsedTime(), std::chrono::steady_clock::duration( 0 ) );

	canceller.cancel();
	EXPECT_TRUE( canceller.cancelled() );
	EXPECT_THROW( Canceller::check( &canceller ), Cancelled );
}

TEST( CancellerTest, ElapsedTimeCountsFromTheFirstCancel )
{
	Canceller canceller;
	canceller.cancel();

	// Wait (without asserting on how long that takes) until time visibly
	// passed since the first cancel.
	const auto gap = std::chrono::milliseconds( 1 );
	// This ends only because cancel() came first: before it the elapsed time stays at zero.
	while( canceller.elapsedTime() < gap )
	{
		std::this_thread::yield();
	}
	const auto before = canceller.elapsedTime();

	// Cancelling again keeps the first time, so the elapsed time runs on
	// rather than starting again from zero.
	canceller.cancel();
	EXPECT_GE( canceller.elapsedTime(), before );
	EXPECT_GE( canceller.elapsedTime(), gap );
}

TEST( CancellerConcurrency, WorkersSeeCancellation )
{
	const size_t numWorkers = 4 * TestSupport::testScale();
	Canceller canceller;
	std::atomic<size_t> started( 0 );
	std::atomic<size_t> cancelledWorkers( 0 );

	std::vector<std::thread> workers;
	for( size_t i = 0; i < numWorkers; ++i )
	{
		workers.emplace_back(
			[&] {
				started++;
				try
				{
					while( true )
					{
						Canceller::check( &canceller );
						std::this_thread::yield();
					}
				}
				catch( const Cancelled & )
				{
					cancelledWorkers++;
				}
			}
		);
	}

	// Cancelling waits until each worker has counted itself in, so it meets running threads.
	while( started < numWorkers )
	{
		std::this_thread::yield();
	}
	// Two threads race to cancel: both must leave it cancelled.
	std::thread other( [&canceller] { canceller.cancel(); } );
	canceller.cancel();
	other.join();

	for( std::thread &w : workers )
	{
		w.join();
	}
	// The joins above make this count final.
	EXPECT_EQ( cancelledWorkers, numWorkers );
	EXPECT_TRUE( canceller.cancelled() );
}
