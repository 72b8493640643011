#include "Korvel/graph/BlockedConnection.h"

#include "boost/signals2/connection.hpp"
#include "boost/signals2/shared_connection_block.hpp"

#include <mutex>
#include <unordered_map>

using namespace Korvel;

namespace
{

// Signals2 counts blocks, so a connection stays blocked while any blocker
// lives. Our blocking is an on/off state instead, so each blocked connection
// object gets exactly one blocker here, which whichever scope ends first
// removes. Built on first use and never destroyed, so that scopes ending
// during static destruction still find it.
struct Blockers
{
	std::mutex mutex;
	std::unordered_map<const boost::signals2::connection *, boost::signals2::shared_connection_block> blocks;
};

Blockers &blockers()
{
	static Blockers *g_blockers = new Blockers;
	return *g_blockers;
}

} // namespace

BlockedConnection::BlockedConnection( boost::signals2::connection &connection, bool block )
	:	m_connection( nullptr )
{
	if( !block || !connection.connected() )
	{
		return;
	}

	m_connection = &connection;
	Blockers &b = blockers();
	std::lock_guard<std::mutex> lock( b.mutex );
	b.blocks.try_emplace( m_connection, connection );
}

BlockedConnection::~BlockedConnection()
{
	if( !m_connection )
	{
		return;
	}

	// The blocker is released outside the lock: unblocking takes the
	// signal's own mutex.
	boost::signals2::shared_connection_block released;
	{
		Blockers &b = blockers();
		std::lock_guard<std::mutex> lock( b.mutex );
		auto it = b.blocks.find( m_connection );
		if( it == b.blocks.end() )
		{
			return;
		}
		released = it->second;
		b.blocks.erase( it );
	}
	released.unblock();
}
