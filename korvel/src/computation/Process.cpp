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
	: ThreadState::Scope( true ), m_type( type ), m_plug( plug ), m_downstreamPlug( downstream ? downstream : plug ), m_parent( nullptr )
{
	Canceller::check( m_threadState->m_context->canceller() );

	m_parent = m_threadState->m_process;
	m_threadState->m_process = this;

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
