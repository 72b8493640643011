#include "Korvel/computation/ParallelAlgo.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"

#include "Tavrix/Exception.h"

#include <deque>
#include <mutex>
#include <stack>
#include <utility>

using namespace Tavrix;
using namespace Korvel;

namespace
{

using UIThreadCallHandlers = std::stack<ParallelAlgo::UIThreadCallHandler, std::deque<ParallelAlgo::UIThreadCallHandler>>;

std::mutex g_uiThreadCallHandlersMutex;

std::pair<UIThreadCallHandlers &, std::unique_lock<std::mutex>> lockUIThreadCallHandlers()
{
	static UIThreadCallHandlers g_handlers;
	return { g_handlers, std::unique_lock<std::mutex>( g_uiThreadCallHandlersMutex ) };
}

} // namespace

void ParallelAlgo::callOnUIThread( const UIThreadFunction &function )
{
	UIThreadCallHandler handler;
	{
		auto [handlers, lock] = lockUIThreadCallHandlers();
		if( handlers.empty() )
		{
			throw Exception( "No UIThreadCallHandler installed" );
		}
		handler = handlers.top();
	}
	// Called on a copy, outside the lock: a handler that runs the function
	// at once may meet a function that calls here again, or that pushes or
	// pops handlers.
	handler( function );
}

void ParallelAlgo::pushUIThreadCallHandler( const UIThreadCallHandler &handler )
{
	auto [handlers, lock] = lockUIThreadCallHandlers();
	handlers.push( handler );
}

void ParallelAlgo::popUIThreadCallHandler()
{
	UIThreadCallHandler popped;
	auto [handlers, lock] = lockUIThreadCallHandlers();
	if( handlers.empty() )
	{
		throw Exception( "No UIThreadCallHandler to pop" );
	}
	// Whatever the handler holds is released after the lock, in case that
	// calls here too.
	popped = std::move( handlers.top() );
	handlers.pop();
}

std::unique_ptr<BackgroundTask> ParallelAlgo::callOnBackgroundThread( const Plug *subject, UIThreadFunction function )
{
	ConstContextPtr context = new Context( *Context::current() );
	Monitor::MonitorSet monitors = Monitor::current();

	return std::make_unique<BackgroundTask>(
		subject,
		[context, monitors, function = std::move( function )] ( const Canceller &canceller ) {
			ContextPtr cancellableContext = new Context( *context, canceller );
			Context::Scope contextScope( cancellableContext.get() );
			Monitor::Scope monitorScope( monitors, true );
			function();
		}
	);
}
