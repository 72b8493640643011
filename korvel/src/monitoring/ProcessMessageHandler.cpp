#include "Korvel/monitoring/ProcessMessageHandler.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Process.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include <iostream>
#include <sstream>

using namespace Tavrix;
using namespace Korvel;

namespace
{

const InternedString g_frame( "frame" );
const InternedString g_scenePath( "scene:path" );

/// "[ plug: '...', frame: ..., path: '...' ]", without the parts the
/// process's context lacks.
std::string processDescription( const Process *process )
{
	std::ostringstream text;
	text << "[ plug: '" << process->plug()->fullName() << "'";

	const Context *context = process->context();
	if( const float *frame = context->find<FloatData>( g_frame ) )
	{
		text << ", frame: " << double( *frame );
	}

	if( const std::vector<InternedString> *path = context->find<InternedStringVectorData>( g_scenePath ) )
	{
		text << ", path: '";
		if( path->empty() )
		{
			text << "/";
		}
		for( const InternedString &name : *path )
		{
			text << "/" << name.string();
		}
		text << "'";
	}

	text << " ]";
	return text.str();
}

/// The text of the exception being handled, inside a `catch` block.
std::string currentExceptionText()
{
	try
	{
		throw;
	}
	catch( const std::exception &e )
	{
		return e.what();
	}
	catch( ... )
	{
		return "Unknown error";
	}
}

/// Reports a failure of the handler where no handler is involved, since a
/// handler is what failed.
void reportFailure( const char *what )
{
	try
	{
		std::cerr << "ERROR : ProcessMessageHandler : " << what << " : " << currentExceptionText() << std::endl;
	}
	catch( ... )
	{
	}
}

} // namespace

ProcessMessageHandler::ProcessMessageHandler( const MessageHandlerPtr &handler )
	:	FilteredMessageHandler( handler )
{
}

ProcessMessageHandler::~ProcessMessageHandler() = default;

void ProcessMessageHandler::handle( Level level, const std::string &context, const std::string &message )
{
	try
	{
		handler()->handle( level, context, message );
	}
	catch( ... )
	{
		reportFailure( "Forwarding a message" );
		return;
	}

	const Process *process = Process::current();
	if( !process )
	{
		return;
	}

	std::string description;
	try
	{
		description = processDescription( process );
	}
	catch( ... )
	{
		reportFailure( "Describing the current process" );
		return;
	}

	try
	{
		// Straight to the wrapped handler rather than through `msg`, so that
		// the description is not itself described.
		handler()->handle( Debug, "Korvel::Process", description );
	}
	catch( ... )
	{
		reportFailure( "Forwarding a process description" );
	}
}
