#pragma once

#include "Tavrix/MurmurHash.h"

#include <cstddef>
#include <cstdint>

namespace Korvel
{

class ValuePlug;

/// The key of the hash caches: the source plug (by address), the context's
/// hash and the plug's dirty count (or, in the Legacy and Checked modes, the
/// process-wide count with its top bit set, so that the two kinds never
/// meet). A hit is valid because each part pins down what the hash depends
/// on: the context hash covers the variables a node may read; the count
/// rises (`ValuePlug::dirty`) as soon as dirty propagation reaches the plug
/// from any edit upstream, so its old entries are simply never asked for
/// again; and the address names one plug over time, since a new plug starts
/// counting above every count that a destroyed one used. A count rises once
/// per batch of propagation, so a plug read between two edits of one batch
/// keeps the first edit's hash; and it saturates, where the hash process
/// throws rather than use the key. See docs/architecture.md, section 3.
struct HashCacheKey
{

	HashCacheKey()
		:	plug( nullptr ), dirtyCount( 0 )
	{
	}

	HashCacheKey( const ValuePlug *plug, const Tavrix::MurmurHash &contextHash, std::uint64_t dirtyCount )
		:	plug( plug ), contextHash( contextHash ), dirtyCount( dirtyCount )
	{
	}

	bool operator == ( const HashCacheKey &other ) const
	{
		return plug == other.plug && contextHash == other.contextHash && dirtyCount == other.dirtyCount;
	}

	const ValuePlug *plug;
	Tavrix::MurmurHash contextHash;
	std::uint64_t dirtyCount;

};

namespace Detail
{

/// One 64-bit hash combination of the Boost libraries, applied to `seed`.
inline void hashCombine( size_t &seed, std::uint64_t value )
{
	const std::uint64_t m = 0xc6a4a7935bd1e995;
	std::uint64_t k = value * m;
	k ^= k >> 47;
	k *= m;
	seed ^= k;
	seed *= m;
	seed += 0xe6546b64;
}

} // namespace Detail

/// Chooses a key's bucket, in every hash cache.
inline size_t hash_value( const HashCacheKey &key )
{
	size_t result = 0;
	const std::uint64_t address = reinterpret_cast<std::uintptr_t>( key.plug );
	Detail::hashCombine( result, address + ( address >> 3 ) );
	Detail::hashCombine( result, key.contextHash.h1() ^ key.contextHash.h2() );
	Detail::hashCombine( result, key.dirtyCount );
	return result;
}

} // namespace Korvel
