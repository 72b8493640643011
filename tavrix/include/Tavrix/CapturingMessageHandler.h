#pragma once

#include "Tavrix/MessageHandler.h"

#include <mutex>
#include <vector>

namespace Tavrix
{

/// Keeps every message it receives, for tests and for callers that want to
/// look at messages after the fact. Safe to receive from many threads.
class CapturingMessageHandler : public MessageHandler
{

	public :

		struct Message
		{
			Level level;
			std::string context;
			std::string message;

			bool operator == ( const Message &other ) const
			{
				return level == other.level && context == other.context && message == other.message;
			}
		};

		CapturingMessageHandler();
		~CapturingMessageHandler() override;

		void handle( Level level, const std::string &context, const std::string &message ) override;

		/// A copy of the messages received so far, in arrival order.
		std::vector<Message> messages() const;
		void clear();

	private :

		mutable std::mutex m_mutex;
		std::vector<Message> m_messages;

};

TAVRIX_DECLARE_PTR( CapturingMessageHandler )

} // namespace Tavrix
