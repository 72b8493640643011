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

LocalHashCache::Entry *LocalHashCache::set( const HashCacheKey &key ) const
{
	// The high half of the product maps the hash onto the sets without a
	// division.
	const unsigned __int128 product = static_cast<unsigned __int128>( hash_value( key ) ) * m_sets;
	return &m_entries[static_cast<size_t>( product >> 64 ) * m_ways];
}

const Tavrix::MurmurHash *LocalHashCache::find( const HashCacheKey &key )
{
	if( !m_sets )
	{
		return nullptr;
	}
	Entry *entries = set( key );
	for( size_t i = 0; i < m_ways; ++i )
	{
		Entry &entry = entries[i];
		if( entry.used && entry.key == key )
		{
			entry.used = ++m_clock;
			return &entry.value;
		}
	}
	return nullptr;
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
	while( m_sets < maxSets && full( set( key ), key ) )
	{
		resize( std::min( m_sets * 2, maxSets ) );
	}

	place( Entry{ key, value, ++m_clock } );
}

bool LocalHashCache::full( const Entry *entries, const HashCacheKey &key ) const
{
	for( size_t i = 0; i < m_ways; ++i )
	{
		if( !entries[i].used || entries[i].key == key )
		{
			return false;
		}
	}
	return true;
}

void LocalHashCache::place( const Entry &entry )
{
	// The entry for the same key, which a nested evaluation of it may have
	// put there meanwhile; else an empty way; else the least recently used.
	Entry *entries = set( entry.key );
	Entry *victim = entries;
	for( size_t i = 0; i < m_ways; ++i )
	{
		if( entries[i].used && entries[i].key == entry.key )
		{
			entries[i] = entry;
			return;
		}
		if( entries[i].used < victim->used )
		{
			victim = &entries[i];
		}
	}
	*victim = entry;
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
