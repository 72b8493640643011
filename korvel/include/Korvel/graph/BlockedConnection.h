#pragma once

// A declaration is enough: the scope only holds on to the caller's
// connection.
namespace boost
{
namespace signals2
{
class connection;
} // namespace signals2
} // namespace boost

namespace Korvel
{

/// Blocks one signal connection for the life of the scope: emissions skip the
/// slot, which stays connected. Blocking is a plain on/off state of the
/// connection: when two scopes block the same connection object, the end of
/// either unblocks it. The connection object must outlive the scope.
class BlockedConnection
{

	public :

		/// Blocks `connection` when `block` is true and it is connected;
		/// otherwise does nothing, now and at the end of the scope.
		BlockedConnection( boost::signals2::connection &connection, bool block = true );
		~BlockedConnection();

		BlockedConnection( const BlockedConnection & ) = delete;
		BlockedConnection &operator = ( const BlockedConnection & ) = delete;

	private :

		boost::signals2::connection *m_connection;

};

} // namespace Korvel
