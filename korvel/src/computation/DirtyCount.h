#pragma once

#include <cstdint>

namespace Korvel
{

namespace Detail
{

/// Where dirty counts stop: the plugs' own counts, the epoch that new plugs
/// start from and the process-wide count of the Legacy and Checked modes. A
/// hash process refuses a saturated count, which dirtying no longer changes,
/// and so no longer changes the hash cache's keys either. The top bit stays
/// free, for the keys of the Legacy and Checked modes.
constexpr std::uint64_t g_maxDirtyCount = 0x7FFFFFFFFFFFFFFF;

/// `count` raised by one, staying at `g_maxDirtyCount` once there.
constexpr std::uint64_t nextDirtyCount( std::uint64_t count )
{
	return count >= g_maxDirtyCount ? g_maxDirtyCount : count + 1;
}

} // namespace Detail

} // namespace Korvel
