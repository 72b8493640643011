#pragma once

#include "HashCacheKey.h"

#include "Tavrix/MurmurHash.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Korvel
{

namespace Detail
{

/// One thread's cache of hashes: a flat table of sets of four entries,
/// chosen by the key's hash. A hit costs one probe of one set and allocates
/// nothing; a missing hash is taken by the caller and then inserted. The
/// table doubles whenever an insertion finds its set full, up to a most
/// number of entries; from then on the insertion takes the place of the
/// least recently used entry of its set. Eviction is thus least recently
/// used within a set rather than over the whole cache.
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

		/// The first entry of the set that `key` belongs to.
		Entry *set( const HashCacheKey &key ) const;
		/// Whether the set at `entries` has no room for `key` but by
		/// eviction.
		bool full( const Entry *entries, const HashCacheKey &key ) const;
		/// Puts `entry` in its set, in place of the least recently used
		/// entry when the set is full.
		void place( const Entry &entry );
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
		size_t m_maxEntries;
		std::uint64_t m_clock;

};

} // namespace Detail

} // namespace Korvel
