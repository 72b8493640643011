#pragma once

#include "HashCacheKey.h"

#include "Tavrix/MurmurHash.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Korvel
{

namespace Detail
{

/// One thread's cache of hashes: a flat table of sets of four entries. Each
/// key may be kept in either of two sets chosen by its hash, and the table
/// has room for twice its most number of entries, so that a key seldom finds
/// both its sets full while the cache holds fewer entries than it may. A hit
/// costs a probe of one set, or of two, and allocates nothing; a missing
/// hash is taken by the caller and then inserted. The table doubles when an
/// insertion finds no room, up to its most size. Once the cache holds as
/// many entries as it may, an insertion evicts an old entry found by a sweep
/// round the table, or, when its own two sets are full, the least recently
/// used entry of those. Eviction is thus approximately least recently used.
///
/// Used by its own thread only, without locks.
class LocalHashCache
{

	public :

		explicit LocalHashCache( size_t maxEntries );
		~LocalHashCache();

		LocalHashCache( const LocalHashCache & ) = delete;
		LocalHashCache &operator = ( const LocalHashCache & ) = delete;

		/// The cached hash for `key`, or null. The pointer is valid until the
		/// next insertion or clearing.
		const Tavrix::MurmurHash *find( const HashCacheKey &key );
		/// Caches `value` for `key`, replacing what was cached for it.
		void insert( const HashCacheKey &key, const Tavrix::MurmurHash &value );

		/// Forgets every entry.
		void clear();

		/// At most `maxEntries` are kept from now on; a lower limit forgets
		/// entries at once.
		void setMaxEntries( size_t maxEntries );
		size_t getMaxEntries() const { return m_maxEntries; }

	private :

		static constexpr size_t g_ways = 4;

		struct Entry
		{
			HashCacheKey key;
			Tavrix::MurmurHash value;
			/// When the entry was last used; 0 for an empty entry.
			std::uint64_t used;
		};

		/// The first entries of the two sets that `key` may be kept in.
		using Sets = std::pair<Entry *, Entry *>;
		Sets sets( const HashCacheKey &key ) const;
		Entry *firstSet( std::uint64_t hash ) const;
		Entry *secondSet( std::uint64_t hash ) const;
		/// The entry for `key` in the set at `entries`, or null.
		Entry *findIn( Entry *entries, const HashCacheKey &key ) const;
		Entry *emptyWay( const Sets &candidates ) const;
		Entry *leastRecentlyUsed( const Sets &candidates ) const;
		/// Puts `entry` in one of its sets, growing the table first when
		/// `grow` allows and it has no room.
		void place( const Entry &entry, bool grow );
		/// An old entry to evict, or null when the table holds none.
		Entry *sweep();
		/// Makes room for `sets` sets, keeping the most recent entries that
		/// fit.
		void resize( size_t sets );
		static size_t setsFor( size_t entries );
		static size_t waysFor( size_t entries );

		std::unique_ptr<Entry[]> m_entries;
		size_t m_sets;
		/// The ways of each set in use: fewer than four only for a most
		/// number of entries below four.
		size_t m_ways;
		size_t m_size;
		size_t m_maxEntries;
		std::uint64_t m_clock;
		/// Where the sweep for old entries goes on from.
		size_t m_hand;

};

} // namespace Detail

} // namespace Korvel
