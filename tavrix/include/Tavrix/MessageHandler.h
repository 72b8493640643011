#pragma once

#include "Tavrix/RefCounted.h"

#include "boost/format/format_fwd.hpp"

#include <string>

namespace Tavrix
{

class MessageHandler;
TAVRIX_DECLARE_PTR( MessageHandler )

/// Receives the messages that code reports without stopping: problems that
/// must not interrupt the caller, and information. Messages go to the
/// current handler: the innermost `Scope` on the calling thread, or else the
/// process-wide default, which writes to standard error until replaced.
class MessageHandler : public RefCounted
{

	public :

		enum Level
		{
			Error = 0,
			Warning = 1,
			Info = 2,
			Debug = 3,
			Invalid = 4
		};

		MessageHandler() = default;
		~MessageHandler() override;

		/// Called with each message. May be called from any thread, and
		/// from several at once when the handler is shared between threads.
		virtual void handle( Level level, const std::string &context, const std::string &message ) = 0;

		/// Sends a message to the current handler.
		static void output( Level level, const std::string &context, const std::string &message );

		/// Replaces the process-wide handler. Null restores the standard
		/// error handler.
		static void setDefaultHandler( const MessageHandlerPtr &handler );
		static MessageHandlerPtr getDefaultHandler();
		/// The handler messages on this thread go to now.
		static MessageHandlerPtr currentHandler();

		/// "ERROR", "WARNING", "INFO", "DEBUG" or "INVALID".
		static const char *levelAsString( Level level );
		/// The reverse of `levelAsString` (case-insensitive); `Invalid` for
		/// any other text.
		static Level stringAsLevel( const std::string &level );

		/// Makes a handler current on this thread for the scope's life.
		/// Scopes nest; each keeps its handler alive.
		class Scope
		{
			public :
				explicit Scope( const MessageHandlerPtr &handler );
				~Scope();
				Scope( const Scope & ) = delete;
				Scope &operator = ( const Scope & ) = delete;
			private :
				MessageHandlerPtr m_handler;
		};

};

/// Reports a message to the current handler.
void msg( MessageHandler::Level level, const std::string &context, const std::string &message );
void msg( MessageHandler::Level level, const std::string &context, const boost::format &message );

} // namespace Tavrix
