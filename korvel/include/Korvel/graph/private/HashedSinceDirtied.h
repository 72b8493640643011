#pragma once

#include <atomic>

namespace Korvel
{

namespace Detail
{

/// Set whenever a hash is worked out from plugs' dirty counts, and cleared
/// by dirty propagation as it next dirties a plug.
///
/// A batch of dirtied plugs raises each plug's dirty count once, however
/// often the plug is dirtied again while the batch lasts. That is only sound
/// while nothing is hashed in between: a value read in the middle of an edit
/// is cached under the counts the batch raised so far, and a later change in
/// the same batch must raise them again, or the value read would still be
/// served after it. The flag tells dirty propagation when that is needed,
/// so that an edit that reads nothing pays for nothing.
extern std::atomic<bool> g_hashedSinceDirtied;

inline void noteHashWorkedOut()
{
	// Read first: while the flag is set, as it is through any computation,
	// its cache line stays shared between the threads that hash.
	if( !g_hashedSinceDirtied.load( std::memory_order_relaxed ) )
	{
		g_hashedSinceDirtied.store( true, std::memory_order_relaxed );
	}
}

} // namespace Detail

} // namespace Korvel
