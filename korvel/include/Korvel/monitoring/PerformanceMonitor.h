#pragma once

#include "Korvel/computation/Monitor.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/monitoring/private/CollatedRecords.h"

#include "boost/chrono/duration.hpp"
#include "boost/chrono/system_clocks.hpp"

#include <cstddef>
#include <memory>

namespace Korvel
{

namespace Detail
{
template<typename Data>
class PerThreadTables;
} // namespace Detail

class PerformanceMonitor;
TAVRIX_DECLARE_PTR( PerformanceMonitor )

/// Counts the hash and compute processes run for each plug while it is
/// active, and measures the time spent in them. Each interval between two
/// events on one thread is charged to the innermost hash or compute process
/// open on that thread, so a process's duration excludes the hash and
/// compute processes nested inside it there.
///
/// Threads write tables of their own, which are merged into the collated
/// table whenever statistics are read. The statistics may be read at any
/// time, even while observed processes run: reading takes each thread's
/// table lock in turn, so a thread that reports meanwhile waits while its
/// own table is merged, which takes time in proportion to the plugs it has
/// recorded. Reporting itself costs each thread one lock and unlock that
/// no other thread contends for except during such a read. Time spent so
/// far in processes still open is not yet in the statistics.
///
/// The monitor holds every plug it has recorded alive until it is
/// destroyed.
class PerformanceMonitor : public Monitor
{

	public :

		/// The counts and exclusive durations of the processes of one plug,
		/// or of many plugs added together.
		struct Statistics
		{
			Statistics(
				size_t hashCount = 0, size_t computeCount = 0,
				boost::chrono::nanoseconds hashDuration = boost::chrono::nanoseconds( 0 ),
				boost::chrono::nanoseconds computeDuration = boost::chrono::nanoseconds( 0 )
			);

			Statistics &operator += ( const Statistics &rhs );
			bool operator == ( const Statistics &rhs ) const;
			bool operator != ( const Statistics &rhs ) const { return !( *this == rhs ); }

			size_t hashCount;
			size_t computeCount;
			boost::chrono::nanoseconds hashDuration;
			boost::chrono::nanoseconds computeDuration;
		};

		using StatisticsMap = Detail::CollatedRecords<Statistics>::StatisticsMap;

		PerformanceMonitor();
		~PerformanceMonitor() override;

		/// @name Statistics
		/// Each merges what the threads have recorded since the last read
		/// first. The results are the monitor's own collated records, which
		/// every later read updates: use them on one thread, or stop other
		/// threads from reading the statistics meanwhile.
		/// @{
		const StatisticsMap &allStatistics() const;
		/// The plug's record, or an all-zero record for a plug never seen.
		const Statistics &plugStatistics( const Plug *plug ) const;
		/// The sum of all records.
		const Statistics &combinedStatistics() const;
		/// @}

	protected :

		void processStarted( const Process *process ) override;
		void processFinished( const Process *process ) override;

	private :

		using Clock = boost::chrono::steady_clock;

		// Defined with the monitor, so that the thread-specific storage
		// stays out of this header.
		struct ThreadData;

		void collate() const;

		const std::unique_ptr<Detail::PerThreadTables<ThreadData>> m_threadData;
		mutable Detail::CollatedRecords<Statistics> m_collated;

};

} // namespace Korvel
