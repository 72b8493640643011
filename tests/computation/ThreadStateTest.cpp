#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/ThreadState.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

struct NullMonitor : public Monitor
{
	void processStarted( const Process * ) override {}
	void processFinished( const Process * ) override {}
};

// The three members of the current state, as the users of the state see
// them.
struct Observed
{
	const Context *context;
	const Monitor::MonitorSet *monitors;

	static Observed current()
	{
		return { Context::current(), &Monitor::current() };
	}

	bool operator == ( const Observed &other ) const
	{
		return context == other.context && monitors == other.monitors;
	}
};

} // namespace

TEST( ThreadStateTest, DefaultState )
{
	const ThreadState &current = ThreadState::current();
	EXPECT_EQ( &current, &ThreadState::defaultState() );
	EXPECT_EQ( Context::current()->getFrame(), 1.0f );
	EXPECT_EQ( Context::current()->getFramesPerSecond(), 24.0f );
	EXPECT_TRUE( Monitor::current().empty() );

	// A default-constructed state is the default state.
	ThreadState::Scope scope( ( ThreadState() ) );
	EXPECT_NE( &ThreadState::current(), &ThreadState::defaultState() );
	EXPECT_EQ( Context::current(), Context::current() );
	EXPECT_EQ( Context::current()->getFrame(), 1.0f );
	EXPECT_EQ( &Monitor::current(), &Monitor::current() );
	EXPECT_TRUE( Monitor::current().empty() );
}

TEST( ThreadStateTest, ScopesPushAndPop )
{
	const Observed outside = Observed::current();
	const ThreadState *outsideState = &ThreadState::current();
	{
		ThreadState::Scope nothing( false );
		EXPECT_EQ( &ThreadState::current(), outsideState );
	}
	{
		ThreadState::Scope copy( true );
		EXPECT_NE( &ThreadState::current(), outsideState );
		EXPECT_TRUE( Observed::current() == outside );
	}
	EXPECT_EQ( &ThreadState::current(), outsideState );

	ContextPtr outer = new Context;
	ContextPtr inner = new Context;
	MonitorPtr monitor = new NullMonitor;
	{
		Context::Scope outerScope( outer.get() );
		Monitor::Scope monitorScope( monitor, true );
		const Monitor::MonitorSet *monitors = &Monitor::current();
		{
			// A context scope inside keeps the monitors of the enclosing
			// state; a monitor scope keeps its context.
			Context::Scope innerScope( inner.get() );
			EXPECT_EQ( Context::current(), inner.get() );
			EXPECT_EQ( &Monitor::current(), monitors );
			Monitor::Scope off( monitor, false );
			EXPECT_EQ( Context::current(), inner.get() );
			EXPECT_TRUE( Monitor::current().empty() );
		}
		EXPECT_EQ( Context::current(), outer.get() );
		EXPECT_EQ( &Monitor::current(), monitors );
	}
	EXPECT_TRUE( Observed::current() == outside );
}

TEST( ThreadStateTest, ReferencesToStatesSurviveDeepStacks )
{
	ContextPtr context = new Context;
	Context::Scope scope( context.get() );
	const ThreadState &state = ThreadState::current();
	std::vector<std::unique_ptr<ThreadState::Scope>> scopes;
	for( int i = 0; i < 1000; ++i )
	{
		scopes.emplace_back( new ThreadState::Scope( ThreadState() ) );
	}
	EXPECT_NE( Context::current(), context.get() );
	while( !scopes.empty() )
	{
		scopes.pop_back();
	}
	EXPECT_EQ( &ThreadState::current(), &state );
	ThreadState::Scope again( state );
	EXPECT_EQ( Context::current(), context.get() );
}

TEST( ThreadStateConcurrency, StatesCarryToOtherThreads )
{
	ContextPtr context = new Context;
	context->set( "x", 1 );
	MonitorPtr monitor = new NullMonitor;

	Context::Scope contextScope( context.get() );
	Monitor::Scope monitorScope( monitor, true );
	const ThreadState captured = ThreadState::current();
	const Observed here = Observed::current();

	const size_t threads = 4 * TestSupport::testScale();
	std::atomic<size_t> failures( 0 );
	std::vector<std::thread> workers;
	for( size_t t = 0; t < threads; ++t )
	{
		workers.emplace_back( [&] {
			// A new thread starts from the default state.
			if( Context::current() == context.get() || !Monitor::current().empty() )
			{
				++failures;
			}
			for( int i = 0; i < 1000; ++i )
			{
				ThreadState::Scope scope( captured );
				if( !( Observed::current() == here ) )
				{
					++failures;
				}
				Context::EditableScope editable( Context::current() );
				editable.setFrame( i );
				if( Context::current()->get<int>( "x" ) != 1 || Monitor::current().count( monitor ) != 1 )
				{
					++failures;
				}
			}
			if( &ThreadState::current() != &ThreadState::defaultState() )
			{
				++failures;
			}
		} );
	}
	for( std::thread &worker : workers )
	{
		worker.join();
	}
	EXPECT_EQ( failures.load(), 0u );
	// This thread's stack is untouched by the others.
	EXPECT_TRUE( Observed::current() == here );
	EXPECT_EQ( context->getFrame(), 1.0f );
}

namespace
{

// Enters scopes from its destructor, as a thread-local object may do when its
// thread ends (a cache that evaluates on its way out, a message handler that
// asks for the current process).
struct ScopesAtThreadExit
{
	~ScopesAtThreadExit()
	{
		*defaultFrame = Context::current()->getFrame();
		Context::EditableScope scope( Context::current() );
		scope.setFrame( 3 );
		*scopedFrame = Context::current()->getFrame();
	}
	float *defaultFrame = nullptr;
	float *scopedFrame = nullptr;
};

} // namespace

TEST( ThreadStateConcurrency, ScopesWorkInThreadExitDestructors )
{
	// The object is made before the thread's first scope, so it is destroyed
	// after everything that the thread's scopes made for themselves.
	float defaultFrame = 0;
	float scopedFrame = 0;
	std::thread thread( [&] {
		static thread_local ScopesAtThreadExit atExit;
		atExit.defaultFrame = &defaultFrame;
		atExit.scopedFrame = &scopedFrame;
		ContextPtr context = new Context;
		context->setFrame( 10 );
		// Deep enough to need more than the stack's first block.
		std::vector<std::unique_ptr<Context::Scope>> scopes;
		for( int i = 0; i < 100; ++i )
		{
			scopes.emplace_back( new Context::Scope( context.get() ) );
		}
		while( !scopes.empty() )
		{
			scopes.pop_back();
		}
	} );
	thread.join();
	EXPECT_EQ( defaultFrame, 1.0f );
	EXPECT_EQ( scopedFrame, 3.0f );
}
