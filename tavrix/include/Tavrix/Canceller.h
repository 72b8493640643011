#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Tavrix
{

/// Thrown by `Canceller::check` once cancellation was requested. Deliberately
/// not an `std::exception`, so that handlers for real errors do not swallow it.
class Cancelled
{
};

/// Lets one thread ask long-running work on others to stop. The work polls
/// `check()` at convenient points. Cancellation is one-way: once requested it
/// stays requested.
class Canceller
{

	public :

		Canceller() : m_cancelled( false ), m_cancellationTime( 0 ) {}
		Canceller( const Canceller & ) = delete;
		Canceller &operator = ( const Canceller & ) = delete;

		/// Requests cancellation. The time of the first request is kept, and
		/// stored before the flag is raised, so that whoever sees the flag
		/// also sees the time.
		void cancel()
		{
			std::int64_t expected = 0;
			m_cancellationTime.compare_exchange_strong( expected, now() );
			m_cancelled.store( true, std::memory_order_release );
		}

		bool cancelled() const
		{
			return m_cancelled.load( std::memory_order_acquire );
		}

		/// Throws `Cancelled` when `canceller` is non-null and cancelled.
		static void check( const Canceller *canceller )
		{
			if( canceller && canceller->cancelled() )
			{
				throw Cancelled();
			}
		}

		/// How long ago cancellation was first requested; zero if it wasn't.
		std::chrono::steady_clock::duration elapsedTime() const
		{
			const std::int64_t time = m_cancellationTime.load( std::memory_order_acquire );
			if( !time )
			{
				return std::chrono::steady_clock::duration( 0 );
			}
			return std::chrono::nanoseconds( now() - time );
		}

	private :

		static std::int64_t now()
		{
			return std::chrono::duration_cast<std::chrono::nanoseconds>(
				std::chrono::steady_clock::now().time_since_epoch()
			).count();
		}

		std::atomic<bool> m_cancelled;
		std::atomic<std::int64_t> m_cancellationTime;

};

} // namespace Tavrix
