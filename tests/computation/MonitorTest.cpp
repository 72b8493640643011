/*
 * Checks how `Monitor::Scope` changes the current set of monitors, how the earlier set returns
 * when a scope ends, and when a scope leaves the thread state alone. The monitors ignore process
 * events, as the tests look at membership and lifetime alone.
 */
#include "Korvel/computation/Monitor.h"

#include "gtest/gtest.h"

using namespace Korvel;

namespace
{

struct NullMonitor : public Monitor
{
	// `destroyed` may be null; otherwise it must outlive the monitor, whose destructor writes to
	// it.
	explicit NullMonitor( bool *destroyed = nullptr ) : m_destroyed( destroyed ) {}
	~NullMonitor() override { if( m_destroyed ) { *m_destroyed = true; } }
	void processStarted( const Process * ) override {}
	void processFinished( const Process * ) override {}
	bool *m_destroyed;
};

} // namespace

TEST( MonitorTest, ScopesInstallCompleteSets )
{
	EXPECT_TRUE( Monitor::current().empty() );
	MonitorPtr a = new NullMonitor;
	MonitorPtr b = new NullMonitor;
	{
		Monitor::Scope scopeA( a, true );
		EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a } ) );
		{
			Monitor::Scope scopeB( b, true );
			EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a, b } ) );
			{
				// An inner scope can switch off a monitor that an outer one switched on, leaving
				// the others active.
				Monitor::Scope offA( a, false );
				EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { b } ) );
			}
			EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a, b } ) );
		}
		EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a } ) );
	}
	EXPECT_TRUE( Monitor::current().empty() );
}

TEST( MonitorTest, RepeatedChangesStillPush )
{
	MonitorPtr a = new NullMonitor;
	MonitorPtr b = new NullMonitor;
	Monitor::Scope scopeA( a, true );
	const Monitor::MonitorSet *outer = &Monitor::current();
	{
		Monitor::Scope again( a, true );
		// Addresses are compared here and contents below: the scope pushed a new set although it
		// equals the old one.
		EXPECT_NE( &Monitor::current(), outer );
		EXPECT_EQ( Monitor::current(), *outer );
		Monitor::Scope absent( b, false );
		EXPECT_EQ( Monitor::current(), *outer );
	}
	EXPECT_EQ( &Monitor::current(), outer );
}

TEST( MonitorTest, NullAndEmptyPushNothing )
{
	// The address is kept because an equal but newly pushed state would also have to fail the
	// test.
	const ThreadState *state = &ThreadState::current();
	{
		Monitor::Scope null( MonitorPtr(), true );
		Monitor::Scope empty( Monitor::MonitorSet(), false );
		EXPECT_EQ( &ThreadState::current(), state );
	}
	EXPECT_EQ( &ThreadState::current(), state );
}

TEST( MonitorTest, SetsOfMonitors )
{
	MonitorPtr a = new NullMonitor;
	MonitorPtr b = new NullMonitor;
	MonitorPtr c = new NullMonitor;
	Monitor::Scope scope( Monitor::MonitorSet( { a, b } ), true );
	EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a, b } ) );
	{
		// `c` isn't active, so switching it off has no effect, while `b` goes.
		Monitor::Scope off( Monitor::MonitorSet( { b, c } ), false );
		EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a } ) );
		Monitor::Scope on( Monitor::MonitorSet( { c } ), true );
		EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a, c } ) );
	}
	EXPECT_EQ( Monitor::current(), Monitor::MonitorSet( { a, b } ) );
}

TEST( MonitorTest, ScopesKeepTheirMonitorsAlive )
{
	bool destroyed = false;
	{
		// The temporary pointer dies at the end of this statement, so from then on the monitor
		// lives through the scope.
		Monitor::Scope scope( MonitorPtr( new NullMonitor( &destroyed ) ), true );
		EXPECT_FALSE( destroyed );
		EXPECT_EQ( Monitor::current().size(), 1u );
	}
	EXPECT_TRUE( destroyed );
}
