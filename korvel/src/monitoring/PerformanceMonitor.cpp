/*
 * Counts the hash and compute processes of plugs and measures the time spent in each, without the
 * time of counted processes nested inside it. Every thread has its own records and a stack of
 * pointers to the durations of its open processes; a start or finish charges the time since the
 * last such event to the innermost one. This needs processes to finish on the thread they started
 * on, in reverse order. Readers call `collate()` first, which merges the threads' records into the
 * tables they answer from.
 */
#include "Korvel/monitoring/PerformanceMonitor.h"

#include "Korvel/computation/Process.h"
#include "Korvel/monitoring/private/PerThreadTables.h"

#include "Tavrix/InternedString.h"

#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

const InternedString g_hashProcessType( "computeNode:hash" );
const InternedString g_computeProcessType( "computeNode:compute" );
const PerformanceMonitor::Statistics g_emptyStatistics;

// Deep enough for the nesting of ordinary graphs; deeper ones grow the stack
// once and keep it.
constexpr size_t g_initialStackDepth = 64;

} // namespace

//////////////////////////////////////////////////////////////////////////
// Statistics
//////////////////////////////////////////////////////////////////////////

PerformanceMonitor::Statistics::Statistics( size_t hashCount, size_t computeCount, boost::chrono::nanoseconds hashDuration, boost::chrono::nanoseconds computeDuration )
	:	hashCount( hashCount ), computeCount( computeCount ), hashDuration( hashDuration ), computeDuration( computeDuration )
{
}

PerformanceMonitor::Statistics &PerformanceMonitor::Statistics::operator += ( const Statistics &rhs )
{
	hashCount += rhs.hashCount;
	computeCount += rhs.computeCount;
	hashDuration += rhs.hashDuration;
	computeDuration += rhs.computeDuration;
	return *this;
}

bool PerformanceMonitor::Statistics::operator == ( const Statistics &rhs ) const
{
	return
		hashCount == rhs.hashCount &&
		computeCount == rhs.computeCount &&
		hashDuration == rhs.hashDuration &&
		computeDuration == rhs.computeDuration
	;
}

//////////////////////////////////////////////////////////////////////////
// PerformanceMonitor
//////////////////////////////////////////////////////////////////////////

struct PerformanceMonitor::ThreadData
{
	// The start value of `then` is never charged: it is read only when the stack has an entry, and
	// by then a start has set it.
	ThreadData();

	tbb::spin_mutex mutex;
	Detail::PlugRecords<Statistics> statistics;
	// The durations of the counted processes open on the thread,
	// innermost last. Records are zeroed rather than erased when they
	// are merged, so these stay valid.
	std::vector<boost::chrono::nanoseconds *> durationStack;
	Clock::time_point then;
};

PerformanceMonitor::ThreadData::ThreadData()
	:	then( Clock::duration( 0 ) )
{
	durationStack.reserve( g_initialStackDepth );
}

PerformanceMonitor::PerformanceMonitor()
	:	m_threadData( new Detail::PerThreadTables<ThreadData> )
{
}

PerformanceMonitor::~PerformanceMonitor() = default;

const PerformanceMonitor::StatisticsMap &PerformanceMonitor::allStatistics() const
{
	collate();
	return m_collated.all();
}

// Refers to the collated tables, so a caller who wants a fixed snapshot must copy the record.
const PerformanceMonitor::Statistics &PerformanceMonitor::plugStatistics( const Plug *plug ) const
{
	collate();
	return m_collated.plug( plug );
}

const PerformanceMonitor::Statistics &PerformanceMonitor::combinedStatistics() const
{
	collate();
	return m_collated.combined();
}

void PerformanceMonitor::processStarted( const Process *process )
{
	const InternedString &type = process->type();
	const bool isHash = type == g_hashProcessType;
	// Other process types leave no entry, so their time goes to the counted process around them,
	// if there is one.
	if( !isHash && type != g_computeProcessType )
	{
		return;
	}

	ThreadData &data = m_threadData->local();
	// Read before the lock is taken, so a wait for the lock is not charged to the enclosing
	// process.
	const Clock::time_point now = Clock::now();
	tbb::spin_mutex::scoped_lock lock( data.mutex );
	if( !data.durationStack.empty() )
	{
		*data.durationStack.back() += now - data.then;
	}
	// If A starts at 0, B inside it runs from 10 to 30 and A ends at 35, then A is charged 10 + 5
	// = 15 and B 20.
	data.then = now;

	Statistics &statistics = data.statistics[process->plug()];
	if( isHash )
	{
		++statistics.hashCount;
		// The pointer is used until the process finishes, so the table must not move this record
		// when it takes in other plugs.
		data.durationStack.push_back( &statistics.hashDuration );
	}
	else
	{
		++statistics.computeCount;
		data.durationStack.push_back( &statistics.computeDuration );
	}
}

void PerformanceMonitor::processFinished( const Process *process )
{
	const InternedString &type = process->type();
	// Must turn away the same types as `processStarted`, or the pop below would remove another
	// process's entry.
	if( type != g_hashProcessType && type != g_computeProcessType )
	{
		return;
	}

	ThreadData &data = m_threadData->local();
	const Clock::time_point now = Clock::now();
	tbb::spin_mutex::scoped_lock lock( data.mutex );
	// Empty only when the start could not be recorded (it ran out of memory
	// before it pushed): there is then nothing to charge.
	if( !data.durationStack.empty() )
	{
		*data.durationStack.back() += now - data.then;
		data.durationStack.pop_back();
	}
	// From here on, time belongs to the enclosing process, which is now the innermost.
	data.then = now;
}

void PerformanceMonitor::collate() const
{
	std::lock_guard<std::mutex> lock( m_collated.mutex );
	m_threadData->forEach(
		[this] ( ThreadData &data ) {
			data.statistics.forEach(
				[this] ( const ConstPlugPtr &plug, Statistics &statistics ) {
					// Records stay in the table after a merge, so those with nothing new are
					// passed over. The whole record is compared because a process counted in one
					// collation may add its duration after it, leaving a duration with a count of
					// 0.
					if( statistics == g_emptyStatistics )
					{
						return;
					}
					m_collated.add( plug, statistics );
					// Zeroed in place: open durations may point at the record.
					statistics = Statistics();
				}
			);
		}
	);
}
