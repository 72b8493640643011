/*
 * Checks that one monitor shared by many threads hears each process start and finish in nesting
 * order, and hears nothing where a scope switches it off. `nest` creates a binary tree of
 * processes on each thread, while the monitor keeps a stack per thread behind a single mutex. The
 * totals are compared once all threads have joined.
 */
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

const InternedString g_type( "computeNode:compute" );

class TestProcess : public Process
{
	public :
		explicit TestProcess( const Plug *plug ) : Process( g_type, plug ) {}
};

/// Checks, per thread, that processes start and finish in strict nesting
/// order and that each start sees its parent as the process before it.
class NestingMonitor : public Monitor
{

	public :

		void processStarted( const Process *process ) override
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			std::vector<const Process *> &stack = m_stacks[std::this_thread::get_id()];
			// The first process on a thread must have no parent; a later one must have the process
			// on top of the stack.
			if( process->parent() != ( stack.empty() ? nullptr : stack.back() ) )
			{
				++m_errors;
			}
			stack.push_back( process );
			++m_started;
		}

		void processFinished( const Process *process ) override
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			std::vector<const Process *> &stack = m_stacks[std::this_thread::get_id()];
			// On a mismatch nothing is popped, so the entry also stays visible in `open()`.
			if( stack.empty() || stack.back() != process )
			{
				++m_errors;
			}
			else
			{
				stack.pop_back();
			}
			++m_finished;
		}

		size_t started() const { std::lock_guard<std::mutex> lock( m_mutex ); return m_started; }
		size_t finished() const { std::lock_guard<std::mutex> lock( m_mutex ); return m_finished; }
		size_t errors() const { std::lock_guard<std::mutex> lock( m_mutex ); return m_errors; }

		// Adds up the stacks of all threads; 0 means that every recorded start was matched by its
		// finish.
		size_t open() const
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			size_t result = 0;
			for( const auto &stack : m_stacks )
			{
				result += stack.second.size();
			}
			return result;
		}

	private :

		mutable std::mutex m_mutex;
		std::map<std::thread::id, std::vector<const Process *>> m_stacks;
		size_t m_started = 0;
		size_t m_finished = 0;
		size_t m_errors = 0;

};

// Each process stays alive across both recursive calls and ends after them. A depth of d gives 2^d
// - 1 processes, so 3 gives 7.
void nest( const Plug *plug, int depth )
{
	if( !depth )
	{
		return;
	}
	TestProcess process( plug );
	nest( plug, depth - 1 );
	nest( plug, depth - 1 );
}

} // namespace

TEST( MonitorConcurrency, NestedProcessesOnManyThreads )
{
	NodePtr node = new Node( "n" );
	PlugPtr out = new Plug( "out", Plug::Out );
	node->addChild( out );

	boost::intrusive_ptr<NestingMonitor> shared = new NestingMonitor;
	const size_t threads = 4 * TestSupport::testScale();
	const int depth = 8;
	// 255 processes for a depth of 8.
	const size_t perThread = ( 1 << depth ) - 1;

	// Half the threads activate the monitor themselves, half carry it over
	// in a captured thread state; one of each also runs with the monitor
	// deactivated in a nested scope, where it must hear nothing.
	Monitor::Scope scope( shared, true );
	// Captured inside the scope, so the state handed to the workers has the monitor active.
	const ThreadState captured = ThreadState::current();
	std::vector<std::thread> workers;
	for( size_t t = 0; t < threads; ++t )
	{
		workers.emplace_back( [&, t] {
			if( t % 2 )
			{
				Monitor::Scope own( shared, true );
				nest( out.get(), depth );
			}
			else
			{
				ThreadState::Scope carried( captured );
				nest( out.get(), depth );
			}
			// Threads 0 and 1 stand for the two halves. If these extra runs were heard,
			// `started()` would exceed `threads * perThread`.
			if( t < 2 )
			{
				ThreadState::Scope carried( captured );
				Monitor::Scope off( shared, false );
				nest( out.get(), depth );
			}
		} );
	}
	for( std::thread &worker : workers )
	{
		worker.join();
	}

	EXPECT_EQ( shared->errors(), 0u );
	EXPECT_EQ( shared->started(), threads * perThread );
	EXPECT_EQ( shared->finished(), threads * perThread );
	EXPECT_EQ( shared->open(), 0u );
}
