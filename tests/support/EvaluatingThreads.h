#pragma once

#include "Korvel/computation/BackgroundTask.h"

#include "Tavrix/Canceller.h"

#include "tbb/parallel_for.h"
#include "tbb/task_arena.h"

#include <exception>
#include <functional>
#include <future>
#include <vector>

namespace TestSupport
{

/// One of the kinds of thread that evaluate plugs, with a way to run a
/// function on it that rethrows what the function throws.
struct EvaluatingThread
{
	const char *name;
	std::function<void ( const std::function<void ()> & )> run;
};

/// The calling (main) thread, a worker of the thread pool inside a
/// `tbb::parallel_for` (whose stack is a few MiB), and a background task.
inline const std::vector<EvaluatingThread> &evaluatingThreads()
{
	static const std::vector<EvaluatingThread> g_threads = {
		{ "main thread", [] ( const std::function<void ()> &f ) { f(); } },
		{
			"pool worker",
			[] ( const std::function<void ()> &f ) {
				// Enqueued and waited for from outside the arena, so that it can
				// only run on a worker.
				std::promise<void> done;
				tbb::task_arena arena;
				arena.enqueue(
					[&] {
						try
						{
							tbb::parallel_for( 0, 1, [&] ( int ) { f(); } );
							done.set_value();
						}
						catch( ... )
						{
							done.set_exception( std::current_exception() );
						}
					}
				);
				done.get_future().get();
			}
		},
		{
			"background task",
			[] ( const std::function<void ()> &f ) {
				std::exception_ptr exception;
				Korvel::BackgroundTask task( nullptr, [&] ( const Tavrix::Canceller & ) {
					try
					{
						f();
					}
					catch( ... )
					{
						exception = std::current_exception();
					}
				} );
				task.wait();
				if( exception )
				{
					std::rethrow_exception( exception );
				}
			}
		},
	};
	return g_threads;
}

} // namespace TestSupport
