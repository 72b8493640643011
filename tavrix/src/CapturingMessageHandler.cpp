/*
 * Keeps a copy of each reported message in arrival order, with one mutex guarding the list so that
 * threads may report, read and clear concurrently.
 */
#include "Tavrix/CapturingMessageHandler.h"

using namespace Tavrix;

CapturingMessageHandler::CapturingMessageHandler() = default;
CapturingMessageHandler::~CapturingMessageHandler() = default;

void CapturingMessageHandler::handle( Level level, const std::string &context, const std::string &message )
{
	std::lock_guard<std::mutex> lock( m_mutex );
	m_messages.push_back( { level, context, message } );
}

std::vector<CapturingMessageHandler::Message> CapturingMessageHandler::messages() const
{
	// The copy is made before the lock is released.
	std::lock_guard<std::mutex> lock( m_mutex );
	return m_messages;
}

void CapturingMessageHandler::clear()
{
	std::lock_guard<std::mutex> lock( m_mutex );
	m_messages.clear();
}
