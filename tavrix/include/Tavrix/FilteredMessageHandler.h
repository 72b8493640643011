#pragma once

#include "Tavrix/MessageHandler.h"

namespace Tavrix
{

/// A handler that passes messages on to another one. Subclasses override
/// `handle` to change, drop or add to messages, and reach the wrapped
/// handler through `handler()`.
class FilteredMessageHandler : public MessageHandler
{

	public :

		explicit FilteredMessageHandler( const MessageHandlerPtr &handler );
		~FilteredMessageHandler() override;

		/// Forwards every message unchanged.
		void handle( Level level, const std::string &context, const std::string &message ) override;

	protected :

		MessageHandler *handler() const { return m_handler.get(); }

	private :

		MessageHandlerPtr m_handler;

};

TAVRIX_DECLARE_PTR( FilteredMessageHandler )

} // namespace Tavrix
