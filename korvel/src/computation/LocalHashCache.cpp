#include "LocalHashCache.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Korvel::Detail;

namespace
{

// Small enough that a thread hashing a little costs little memory; the table
// doubles as it fills.
constexpr size_t g_initialSets = 64;

} // namespace

LocalHashCache::LocalHashCache( size_t maxEntries )
	:	m_sets( 0 ), m_ways( waysFor( maxEntries ) ), m_maxEntries( maxEntries ), m_clock( 0 )
{
	resize( std::min( setsFor( maxEntries ), g_initialSets ) );
}

LocalHashCache::~LocalHashCache() = default;

LocalHashCache::Sets LocalHashCache::sets( const HashCacheKey &key ) const
{
	// The high half of a product maps a hash onto the sets without a
	// division; the second set comes from the hash mixed again, so that keys
	// crowded into one set mostly have different second ones.
	const std::uint64_t first = hash_value( key );
	std::uint64_t second = ( first ^ ( first >> 31 ) ) * 0xbf58476d1ce4e5b9;
	second ^= second >> 29;
	const auto index = [this] ( std::uint64_t hash ) {
		return static_cast<size_t>( ( static_cast<unsigned __int128>( hash ) * m_sets ) >> 64 );
	};
	return { &m_entries[index( first ) * m_ways], &m_entries[index( second ) * m_ways] };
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

const Tavrix::MurmurHash *LocalHashCache::find( const HashCacheKey &key )
{
	if( !m_sets )
	{
		return nullptr;
	}
	const Sets candidates = sets( key );
	Entry *entry = findIn( candidates.first, key );
	if( !entry )
	{
		entry = findIn( candidates.second, key );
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
	if( !m_sets )
	{
		return;
	}
	// Below its most size the table grows rather than evict: entries are
	// lost only once it is as large as it may be.
	const size_t maxSets = setsFor( m_maxEntries );
	while( m_sets < maxSets && !room( sets( key ), key ) && !displace( sets( key ) ) )
	{
		resize( std::min( m_sets * 2, maxSets ) );
	}

	place( Entry{ key, value, ++m_clock } );
}

LocalHashCache::Entry *LocalHashCache::room( const Sets &candidates, const HashCacheKey &key ) const
{
	// The entry for the same key, which a nested evaluation of it may have
	// made meanwhile; else an empty way of either set.
	for( Entry *entries : { candidates.first, candidates.second } )
	{
		if( Entry *entry = findIn( entries, key ) )
		{
			return entry;
		}
	}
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

LocalHashCache::Entry *LocalHashCache::displace( const Sets &candidates )
{
	// An entry of either full set whose other set has room moves there,
	// freeing its way: a table that is nearly full still evicts little.
	for( Entry *entries : { candidates.first, candidates.second } )
	{
		for( size_t i = 0; i < m_ways; ++i )
		{
			Entry &resident = entries[i];
			const Sets residentSets = sets( resident.key );
			Entry *other = residentSets.first == entries ? residentSets.second : residentSets.first;
			if( other == entries )
			{
				continue;
			}
			for( size_t j = 0; j < m_ways; ++j )
			{
				if( !other[j].used )
				{
					other[j] = resident;
					resident.used = 0;
					return &resident;
				}
			}
		}
	}
	return nullptr;
}

void LocalHashCache::place( const Entry &entry )
{
	const Sets candidates = sets( entry.key );
	Entry *target = room( candidates, entry.key );
	if( !target )
	{
		target = displace( candidates );
	}
	if( !target )
	{
		// Both sets are full: the least recently used of the two goes.
		target = candidates.first;
		for( Entry *entries : { candidates.first, candidates.second } )
		{
			for( size_t i = 0; i < m_ways; ++i )
			{
				if( entries[i].used < target->used )
				{
					target = &entries[i];
				}
			}
		}
	}
	*target = entry;
}

void LocalHashCache::clear()
{
	std::fill( m_entries.get(), m_entries.get() + m_sets * m_ways, Entry() );
}

void LocalHashCache::setMaxEntries( size_t maxEntries )
{
	if( maxEntries == m_maxEntries )
	{
		return;
	}
	m_maxEntries = maxEntries;
	const size_t sets = std::min( setsFor( maxEntries ), std::max( m_sets, g_initialSets ) );
	if( sets != m_sets || waysFor( maxEntries ) != m_ways )
	{
		resize( sets );
	}
}

size_t LocalHashCache::setsFor( size_t entries )
{
	return entries >= g_ways ? entries / g_ways : ( entries ? 1 : 0 );
}

size_t LocalHashCache::waysFor( size_t entries )
{
	// A most number of entries below a whole set makes one short set.
	return std::min( entries, g_ways );
}

void LocalHashCache::resize( size_t sets )
{
	std::unique_ptr<Entry[]> oldEntries = std::move( m_entries );
	const size_t oldCount = m_sets * m_ways;

	m_sets = sets;
	m_ways = waysFor( m_maxEntries );
	m_entries.reset( sets ? new Entry[sets * m_ways]() : nullptr );
	if( !sets )
	{
		return;
	}

	// The most recently used entries go in last, so that they win where
	// the smaller table has no room for all.
	std::vector<Entry *> kept;
	kept.reserve( oldCount );
	for( size_t i = 0; i < oldCount; ++i )
	{
		if( oldEntries[i].used )
		{
			kept.push_back( &oldEntries[i] );
		}
	}
	std::sort( kept.begin(), kept.end(), [] ( const Entry *a, const Entry *b ) { return a->used < b->used; } );
	for( const Entry *entry : kept )
	{
		place( *entry );
	}
}
