/*
 * Wraps an exception thrown in a process in one that also carries the plug, a copy of the context
 * and the process type. Cancellations and exceptions already wrapped pass through unchanged, so
 * the details stay those of the first wrapping as the error travels up. The original is kept too,
 * for callers that need its own type.
 */
#include "Korvel/computation/ProcessException.h"

#include "ErrorText.h"

#include "Korvel/computation/Process.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/TypeIds.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"

using namespace Tavrix;
using namespace Korvel;

// `plug` must not be null, as the message is built from its name; `context` may be.
ProcessException::ProcessException(
	const boost::intrusive_ptr<const Plug> &plug, const Context *context, InternedString processType,
	const std::exception_ptr &exception, const char *message
)
	:	std::runtime_error( formatWhat( plug.get(), message ) ),
		m_plug( plug ),
		m_context( context ? new Context( *context, Context::ErrorCopy::Tag ) : nullptr ),
		m_processType( processType ),
		m_exception( exception )
{
}

ProcessException::~ProcessException() = default;

const Plug *ProcessException::plug() const
{
	return m_plug.get();
}

const Context *ProcessException::context() const
{
	return m_context.get();
}

InternedString ProcessException::processType() const
{
	return m_processType;
}

void ProcessException::rethrowUnwrapped() const
{
	std::rethrow_exception( m_exception );
}

std::string ProcessException::formatWhat( const Plug *plug, const char *message )
{
	const GraphComponent *script = plug->ancestor( ScriptNodeTypeId );
	return ( script ? plug->relativeName( script ) : plug->fullName() ) + " : " + message;
}

void ProcessException::wrapCurrentException( const boost::intrusive_ptr<const Plug> &plug, const Context *context, InternedString processType )
{
	try
	{
		// Needs an exception being handled: called outside a catch block, this ends the program
		// through `std::terminate()`.
		throw;
	}
	catch( const Cancelled & )
	{
		throw;
	}
	catch( const ProcessException & )
	{
		throw;
	}
	catch( ... )
	{
		// The temporary text lasts until the constructor has copied it into the message.
		throw ProcessException( plug, context, processType, std::current_exception(), Korvel::Detail::currentErrorText().c_str() );
	}
}

void ProcessException::wrapCurrentException( const Process &process )
{
	wrapCurrentException( process.plug(), process.context(), process.type() );
}
