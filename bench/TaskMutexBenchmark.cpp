// An expensive parallel initialisation requested by all threads at once:
// through `TaskMutex` (waiters help the holder's parallel work) against
// `tbb::collaborative_call_once`, and against the same work run once by one
// thread with nobody waiting (the limit).

#include "Korvel/computation/private/TaskMutex.h"

#include "benchmark/benchmark.h"

#include "tbb/blocked_range.h"
#include "tbb/collaborative_call_once.h"
#include "tbb/info.h"
#include "tbb/parallel_for.h"
#include "tbb/parallel_reduce.h"

#include <atomic>
#include <cmath>

using namespace TavrixPreview;

namespace
{

const int g_workSize = 1 << 20;

double expensiveWork()
{
	return tbb::parallel_reduce(
		tbb::blocked_range<int>( 0, g_workSize ), 0.0,
		[] ( const tbb::blocked_range<int> &r, double sum ) {
			for( int i = r.begin(); i != r.end(); ++i )
			{
				sum += std::sqrt( double( i ) );
			}
			return sum;
		},
		[] ( double a, double b ) { return a + b; }
	);
}

// A value initialised once under a task mutex, as the parallel cache does.
class TaskMutexValue
{

	public :

		double get()
		{
			while( !m_ready.load( std::memory_order_acquire ) )
			{
				TaskMutex::ScopedLock lock;
				if( lock.acquireOr( m_mutex, TaskMutex::ScopedLock::LockType::Write, [] ( bool ) { return true; } ) )
				{
					if( !m_ready.load( std::memory_order_relaxed ) )
					{
						m_value = lock.execute( expensiveWork );
						m_ready.store( true, std::memory_order_release );
					}
				}
			}
			return m_value;
		}

	private :

		TaskMutex m_mutex;
		std::atomic<bool> m_ready { false };
		double m_value = 0;

};

class CallOnceValue
{

	public :

		double get()
		{
			tbb::collaborative_call_once( m_flag, [this] { m_value = expensiveWork(); } );
			return m_value;
		}

	private :

		tbb::collaborative_once_flag m_flag;
		double m_value = 0;

};

// Every thread of the pool asks for the value, many times over.
template<typename Value>
void requestFromAllThreads( benchmark::State &state )
{
	const int requests = tbb::info::default_concurrency() * 16;
	for( auto _ : state )
	{
		Value value;
		std::atomic<double> sum( 0 );
		tbb::parallel_for(
			0, requests,
			[&] ( int ) {
				const double v = value.get();
				double expected = sum.load();
				while( !sum.compare_exchange_weak( expected, expected + v ) ) {}
			},
			tbb::simple_partitioner()
		);
		benchmark::DoNotOptimize( sum.load() );
	}
}

void BM_TaskMutexInitialisation( benchmark::State &state )
{
	requestFromAllThreads<TaskMutexValue>( state );
}

void BM_CollaborativeCallOnceInitialisation( benchmark::State &state )
{
	requestFromAllThreads<CallOnceValue>( state );
}

void BM_InitialisationAlone( benchmark::State &state )
{
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( expensiveWork() );
	}
}

} // namespace

BENCHMARK( BM_TaskMutexInitialisation )->Unit( benchmark::kMillisecond )->UseRealTime();
BENCHMARK( BM_CollaborativeCallOnceInitialisation )->Unit( benchmark::kMillisecond )->UseRealTime();
BENCHMARK( BM_InitialisationAlone )->Unit( benchmark::kMillisecond )->UseRealTime();
