/*
 * Changes which monitors are active on the calling thread by pointing a newly pushed thread state
 * at an edited copy of the enclosing set, so the end of the scope brings back the old one.
 */
#include "Korvel/computation/Monitor.h"

using namespace Korvel;

Monitor::Monitor() = default;

Monitor::~Monitor() = default;

const Monitor::MonitorSet &Monitor::current()
{
	return *ThreadState::current().m_monitors;
}

Monitor::Scope::Scope( const MonitorPtr &monitor, bool active )
	: ThreadState::Scope( monitor != nullptr )
{
	// Nothing was pushed for a null monitor, so `m_threadState` is null here.
	if( !monitor )
	{
		return;
	}
	m_monitors = *m_threadState->m_monitors;
	if( active )
	{
		m_monitors.insert( monitor );
	}
	else
	{
		m_monitors.erase( monitor );
	}
	// Repointed last, since the copy above reads the enclosing set through this pointer.
	m_threadState->m_monitors = &m_monitors;
}

Monitor::Scope::Scope( const MonitorSet &monitors, bool active )
	: ThreadState::Scope( !monitors.empty() )
{
	if( monitors.empty() )
	{
		return;
	}
	m_monitors = *m_threadState->m_monitors;
	for( const MonitorPtr &monitor : monitors )
	{
		if( active )
		{
			m_monitors.insert( monitor );
		}
		else
		{
			m_monitors.erase( monitor );
		}
	}
	m_threadState->m_monitors = &m_monitors;
}

// The set goes first, then the base pops the state that pointed to it.
Monitor::Scope::~Scope() = default;
