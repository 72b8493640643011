#include "Korvel/computation/Process.h"

#include "ErrorText.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/private/ReportExceptions.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/format.hpp"

#include <chrono>

using namespace Tavrix;
using namespace Korvel;

Process::Process( const InternedString &type, const Plug *plug, const Plug *downstream )
	:	ThreadState::Scope( true ), m_type( type ), m_plug( plug ), m_downstreamPlug( downstream ? downstream : plug ),
		m_parent( nullptr ), m_depth( 1 ), m_anchor( nullptr )
{
	Canceller::check( m_threadState->m_context->canceller() );

	m_parent = m_threadState->m_process;
	m_threadState->m_process = this;
	// Kept, rather than read from the context when asked, for processes
	// below this one that run on other threads.
	m_contextHash = m_threadState->m_context->hash();
	if( m_parent )
	{
		m_depth = m_parent->m_depth + 1;
		// The ancestors at depths 1, 2, 4, 8 and so on are each the anchor of
		// the processes below them down to the next, as the saved element is
		// in Brent's cycle detection: once an anchor lies on a cycle and the
		// next is further away than the cycle is long, the cycle comes back
		// to the anchor before the anchor changes.
		m_anchor = ( m_parent->m_depth & ( m_parent->m_depth - 1 ) ) ? m_parent->m_anchor : m_parent;
	}

	const Monitor::MonitorSet &monitors = *m_threadState->m_monitors;
	auto it = monitors.begin();
	try
	{
		for( ; it != monitors.end(); ++it )
		{
			( *it )->processStarted( this );
		}
	}
	catch( ... )
	{
		// The destructor won't run, so the monitors that heard of the start
		// hear of the end here, to keep their calls paired.
		for( auto started = monitors.begin(); started != it; ++started )
		{
			( *started )->processFinished( this );
		}
		throw;
	}
}

Process::~Process()
{
	for( const MonitorPtr &monitor : *m_threadState->m_monitors )
	{
		monitor->processFinished( this );
	}

	const Canceller *canceller = context()->canceller();
	if( canceller && canceller->cancelled() )
	{
		const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>( canceller->elapsedTime() ).count();
		if( elapsed > 1000000000 )
		{
			msg(
				MessageHandler::Warning, "Process::~Process",
				boost::format( "Cancellation for `%1%` (%2%) took %3%s" ) % m_plug->fullName() % m_type.string() % ( static_cast<float>( elapsed ) / 1e9f )
			);
		}
	}
}

const Process *Process::current()
{
	return ThreadState::current().m_process;
}

bool Process::reentersAncestor() const
{
	// The parent too, so that a plug that reads itself is caught at once at
	// any depth.
	return evaluatesAsWell( m_parent ) || evaluatesAsWell( m_anchor );
}

bool Process::evaluatesAsWell( const Process *other ) const
{
	return other && other->m_plug == m_plug && other->m_type == m_type && other->m_contextHash == m_contextHash;
}

void Process::handleException() const
{
	// A slot of an error signal that throws must not replace the error being
	// reported, so reporting is guarded.
	const auto report = [this] ( const std::string &message, const Plug *source ) {
		Detail::reportExceptions( "Process::emitError", [&] { emitError( message, source ); } );
	};

	try
	{
		throw;
	}
	catch( const Cancelled & )
	{
		throw;
	}
	catch( const ProcessException &e )
	{
		report( e.what(), e.plug() );
		throw;
	}
	catch( ... )
	{
		report( Korvel::Detail::currentErrorText(), nullptr );
		ProcessException::wrapCurrentException( *this );
	}
}

void Process::emitError( const std::string &message, const Plug *source ) const
{
	const Plug *errorSource = source ? source : m_plug;
	for( const Plug *plug = m_downstreamPlug; plug; plug = plug->getInput() )
	{
		if( plug->direction() == Plug::Out )
		{
			if( const Node *node = plug->node() )
			{
				node->emitError( plug, errorSource, message );
			}
		}
		if( plug == m_plug )
		{
			break;
		}
	}
}
