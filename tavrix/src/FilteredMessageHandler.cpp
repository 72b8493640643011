#include "Tavrix/FilteredMessageHandler.h"

#include "Tavrix/Exception.h"

using namespace Tavrix;

FilteredMessageHandler::FilteredMessageHandler( const MessageHandlerPtr &handler )
	: m_handler( handler )
{
	// Checked here rather than at every message, where it would fail far
	// from the mistake.
	if( !m_handler )
	{
		throw InvalidArgumentException( "FilteredMessageHandler : \"handler\" must not be null." );
	}
}

FilteredMessageHandler::~FilteredMessageHandler() = default;

void FilteredMessageHandler::handle( Level level, const std::string &context, const std::string &message )
{
	m_handler->handle( level, context, message );
}
