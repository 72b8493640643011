#include "LocalHashCache.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Korvel::Detail;

namespace
{

// Small enough that a thread hashing a little costs little memory; the table
// doubles as it fills.
constexpr size_t g_initialSets = 32;

// How many ways the sweep for an old entry looks at, at the most.
constexpr size_t g_sweepLength = 32;

} // namespace

LocalHashCache::LocalHashCache( size_t maxEntries )
	:	m_sets( 0 ), m_ways( waysFor( maxEntries ) ), m_size( 0 ), m_maxEntries( maxEntries ), m_clock( 0 ), m_hand( 0 )
{
	resize( std::min( setsFor( maxEntries ), g_initialSets ) );
}

LocalHashCache::~LocalHashCache() = default;

LocalHashCache::Entry *LocalHashCache::firstSet( std::uint64_t hash ) const
{
	// The high half of the product maps the hash onto the sets without a
	// division.
	return &m_entries[static_cast<size_t>( ( static_cast<unsigned __int128>( hash ) * m_sets ) >> 64 ) * m_ways];
}

LocalHashCache::Entry *LocalHashCache::secondSet( std::uint64_t hash ) const
{
	// The hash mixed again, so that keys crowded into one first set mostly
	// have different second ones.
	hash = ( hash ^ ( hash >> 31 ) ) * 0xbf58476d1ce4e5b9;
	return firstSet( hash ^ ( hash >> 29 ) );
}

LocalHashCache::Sets LocalHashCache::sets( const HashCacheKey &key ) const
{
	const std::uint64_t hash = hash_value( key );
	return { firstSet( hash ), secondSet( hash ) };
}

LocalHashCache::Entry *LocalHashCache::findIn( Entry *entries, const HashCacheKey &key ) const
{
	for( size_t i = 0; i < m_ways; ++i )
	{
		if( entries[i].used && entries[i].key == key )
		{
			return &entries[i];
		}
	}
	return nullptr;
}

LocalHashCache::Entry *LocalHashCache::emptyWay( const Sets &candidates ) const
{
	for( Entry *entries : { candidates.first, candidates.second } )
	{
		for( size_t i = 0; i < m_ways; ++i )
		{
			if( !entries[i].used )
			{
				return &entries[i];
			}
		}
	}
	return nullptr;
}

LocalHashCache::Entry *LocalHashCache::leastRecentlyUsed( const Sets &candidates ) const
{
	Entry *result = nullptr;
	for( Entry *entries : { candidates.first, candidates.second } )
	{
		for( size_t i = 0; i < m_ways; ++i )
		{
			if( entries[i].used && ( !result || entries[i].used < result->used ) )
			{
				result = &entries[i];
			}
		}
	}
	return result;
}

const Tavrix::MurmurHash *LocalHashCache::find( const HashCacheKey &key )
{
	if( !m_sets )
	{
		return nullptr;
	}
	// Most keys are in their first set, so the second is found only when
	// needed.
	const std::uint64_t hash = hash_value( key );
	Entry *entry = findIn( firstSet( hash ), key );
	if( !entry )
	{
		entry = findIn( secondSet( hash ), key );
		if( !entry )
		{
			return nullptr;
		}
	}
	entry->used = ++m_clock;
	return &entry->value;
}

void LocalHashCache::insert( const HashCacheKey &key, const Tavrix::MurmurHash &value )
{
	if( m_sets )
	{
		place( Entry{ key, value, ++m_clock }, /* grow = */ true );
	}
}

void LocalHashCache::place( const Entry &entry, bool grow )
{
	Sets candidates = sets( entry.key );
	// The entry for the same key, which a nested evaluation of it may have
	// made meanwhile.
	for( Entry *entries : { candidates.first, candidates.second } )
	{
		if( Entry *same = findIn( entries, entry.key ) )
		{
			*same = entry;
			return;
		}
	}

	if( m_size < m_maxEntries )
	{
		// Room for the most number of entries is kept twice over, so that
		// a key rarely finds both its sets full; when it does, the table
		// doubles rather than evict.
		const size_t maxSets = setsFor( m_maxEntries );
		while( grow && m_sets < maxSets && !emptyWay( candidates ) )
		{
			resize( std::min( m_sets * 2, maxSets ) );
			candidates = sets( entry.key );
		}
		if( Entry *empty = emptyWay( candidates ) )
		{
			*empty = entry;
			++m_size;
			return;
		}
	}

	// Full. Where the entry's sets have room, an old entry from elsewhere
	// makes way: entries left behind by edits are never asked for again,
	// and must go before any that are still read. Otherwise the entry takes
	// the place of the least recently used of its two sets.
	if( Entry *empty = emptyWay( candidates ) )
	{
		if( Entry *old = sweep() )
		{
			old->used = 0;
			*empty = entry;
		}
		return;
	}
	*leastRecentlyUsed( candidates ) = entry;
}

LocalHashCache::Entry *LocalHashCache::sweep()
{
	// A hand that moves on round the table: the first entry it passes that
	// has not been used within as many uses as the cache may hold entries is
	// outside any working set the cache could keep; failing one, the oldest
	// of those it passed goes.
	const size_t count = m_sets * m_ways;
	const std::uint64_t recent = m_clock > m_maxEntries ? m_clock - m_maxEntries : 0;
	Entry *oldest = nullptr;
	for( size_t i = 0; i < g_sweepLength; ++i )
	{
		Entry &entry = m_entries[m_hand];
		m_hand = m_hand + 1 < count ? m_hand + 1 : 0;
		if( !entry.used )
		{
			continue;
		}
		if( entry.used <= recent )
		{
			return &entry;
		}
		if( !oldest || entry.used < oldest->used )
		{
			oldest = &entry;
		}
	}
	return oldest;
}

void LocalHashCache::clear()
{
	std::fill( m_entries.get(), m_entries.get() + m_sets * m_ways, Entry() );
	m_size = 0;
}

void LocalHashCache::setMaxEntries( size_t maxEntries )
{
	if( maxEntries == m_maxEntries )
	{
		return;
	}
	m_maxEntries = maxEntries;
	const size_t sets = std::min( setsFor( maxEntries ), std::max( m_sets, g_initialSets ) );
	if( sets != m_sets || waysFor( maxEntries ) != m_ways || m_size > maxEntries )
	{
		resize( sets );
	}
}

size_t LocalHashCache::setsFor( size_t entries )
{
	// Twice the room: a quarter as many sets of four ways as twice the
	// entries.
	return entries >= g_ways ? entries / 2 : ( entries ? 1 : 0 );
}

size_t LocalHashCache::waysFor( size_t entries )
{
	// A most number of entries below a whole set makes one short set.
	return std::min( entries, g_ways );
}

void LocalHashCache::resize( size_t sets )
{
	// Everything that may fail to allocate comes first, so that a failure
	// leaves the table as it was.
	const size_t ways = waysFor( m_maxEntries );
	std::unique_ptr<Entry[]> entries( sets ? new Entry[sets * ways]() : nullptr );
	const size_t oldCount = m_sets * m_ways;
	std::vector<Entry *> kept;
	kept.reserve( sets ? m_size : 0 );

	std::unique_ptr<Entry[]> oldEntries = std::move( m_entries );
	m_entries = std::move( entries );
	m_sets = sets;
	m_ways = ways;
	m_size = 0;
	m_hand = 0;
	if( !sets )
	{
		return;
	}

	// Only the most recent entries that the limit allows are kept, and they
	// go in last, so that they win where the new table has no room for all.
	for( size_t i = 0; i < oldCount; ++i )
	{
		if( oldEntries[i].used )
		{
			kept.push_back( &oldEntries[i] );
		}
	}
	std::sort( kept.begin(), kept.end(), [] ( const Entry *a, const Entry *b ) { return a->used < b->used; } );
	const size_t first = kept.size() > m_maxEntries ? kept.size() - m_maxEntries : 0;
	for( size_t i = first; i < kept.size(); ++i )
	{
		place( *kept[i], /* grow = */ false );
	}
}
