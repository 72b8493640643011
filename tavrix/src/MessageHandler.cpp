#include "Tavrix/MessageHandler.h"

#include "boost/algorithm/string/case_conv.hpp"
#include "boost/format.hpp"

#include <iostream>
#include <mutex>
#include <vector>

using namespace Tavrix;

namespace
{

class StandardErrorMessageHandler : public MessageHandler
{
	public :
		void handle( Level level, const std::string &context, const std::string &message ) override
		{
			// One write per message, so lines from different threads don't interleave.
			const std::string line = std::string( levelAsString( level ) ) + " : " + context + " : " + message + "\n";
			std::cerr << line << std::flush;
		}
};

/// The process-wide handler. Built on first use, so that messages sent
/// during static initialisation reach it, and never destroyed, so that
/// messages sent during static destruction do too.
struct DefaultHandler
{
	std::mutex mutex;
	MessageHandlerPtr handler = new StandardErrorMessageHandler;
};

DefaultHandler &defaultHandler()
{
	static DefaultHandler *g_defaultHandler = new DefaultHandler;
	return *g_defaultHandler;
}

std::vector<MessageHandler *> &scopedHandlers()
{
	thread_local std::vector<MessageHandler *> g_handlers;
	return g_handlers;
}

} // namespace

MessageHandler::~MessageHandler() = default;

void MessageHandler::output( Level level, const std::string &context, const std::string &message )
{
	currentHandler()->handle( level, context, message );
}

void MessageHandler::setDefaultHandler( const MessageHandlerPtr &handler )
{
	MessageHandlerPtr replacement = handler ? handler : MessageHandlerPtr( new StandardErrorMessageHandler );
	DefaultHandler &d = defaultHandler();
	std::lock_guard<std::mutex> lock( d.mutex );
	// The previous handler is released after the lock, by `replacement`'s
	// destructor, in case its destructor sends a message itself.
	std::swap( d.handler, replacement );
}

MessageHandlerPtr MessageHandler::getDefaultHandler()
{
	DefaultHandler &d = defaultHandler();
	std::lock_guard<std::mutex> lock( d.mutex );
	return d.handler;
}

MessageHandlerPtr MessageHandler::currentHandler()
{
	const std::vector<MessageHandler *> &scoped = scopedHandlers();
	if( !scoped.empty() )
	{
		return scoped.back();
	}
	return getDefaultHandler();
}

const char *MessageHandler::levelAsString( Level level )
{
	switch( level )
	{
		case Error : return "ERROR";
		case Warning : return "WARNING";
		case Info : return "INFO";
		case Debug : return "DEBUG";
		default : return "INVALID";
	}
}

MessageHandler::Level MessageHandler::stringAsLevel( const std::string &level )
{
	const std::string upper = boost::algorithm::to_upper_copy( level );
	for( Level l : { Error, Warning, Info, Debug } )
	{
		if( upper == levelAsString( l ) )
		{
			return l;
		}
	}
	return Invalid;
}

MessageHandler::Scope::Scope( const MessageHandlerPtr &handler )
	: m_handler( handler )
{
	scopedHandlers().push_back( m_handler.get() );
}

MessageHandler::Scope::~Scope()
{
	scopedHandlers().pop_back();
}

void Tavrix::msg( MessageHandler::Level level, const std::string &context, const std::string &message )
{
	MessageHandler::output( level, context, message );
}

void Tavrix::msg( MessageHandler::Level level, const std::string &context, const boost::format &message )
{
	MessageHandler::output( level, context, message.str() );
}
