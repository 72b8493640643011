#pragma once

#include "Tavrix/MurmurHash.h"
#include "Tavrix/TypeIds.h"

#include <cstddef>
#include <cstdint>

// Equality, hashing and memory of the name-ordered member maps that
// `CompoundData` and `CompoundObject` hold (maps from `InternedString` to an
// intrusive pointer of some object type), which the two treat alike.

namespace Tavrix
{

namespace Detail
{

/// Roughly what a map spends on each entry besides the entry itself: the
/// tree node's colour, parent and two child links.
constexpr size_t g_mapNodeOverhead = 4 * sizeof( void * );

/// The bytes of a member map's entries, without the members themselves.
template<typename Map>
size_t memberMapEntryBytes( const Map &members )
{
	return members.size() * ( g_mapNodeOverhead + sizeof( typename Map::value_type ) );
}

/// The same names, each with an equal member (or both null).
template<typename Map>
bool memberMapsEqual( const Map &a, const Map &b )
{
	if( a.size() != b.size() )
	{
		return false;
	}

	// Both maps are ordered by name handle, so equal maps line up entry by
	// entry.
	for( auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib )
	{
		if( ia->first != ib->first )
		{
			return false;
		}
		if( ia->second == ib->second )
		{
			continue;
		}
		if( !ia->second || !ia->second->isEqualTo( ib->second.get() ) )
		{
			return false;
		}
	}
	return true;
}

/// The number of members, then each name and member in map order.
template<typename Map>
void hashMemberMap( MurmurHash &h, const Map &members )
{
	h.append( static_cast<std::uint64_t>( members.size() ) );
	for( const auto &[name, member] : members )
	{
		h.append( name );
		if( member )
		{
			member->hash( h );
		}
		else
		{
			// An object's hash starts with its type id, which is never the
			// invalid id, so a null member cannot hash like any object.
			h.append( static_cast<TypeId>( InvalidTypeId ) );
		}
	}
}

} // namespace Detail

} // namespace Tavrix
