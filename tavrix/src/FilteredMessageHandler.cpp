#include "Tavrix/FilteredMessageHandler.h"

using namespace Tavrix;

FilteredMessageHandler::FilteredMessageHandler( const MessageHandlerPtr &handler )
	: m_handler( handler )
{
}

FilteredMessageHandler::~FilteredMessageHandler() = default;

void FilteredMessageHandler::handle( Level level, const std::string &context, const std::string &message )
{
	m_handler->handle( level, context, message );
}
