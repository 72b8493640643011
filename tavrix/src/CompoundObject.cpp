#include "Tavrix/CompoundObject.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( CompoundObject )

namespace
{

/// Roughly what a map spends on each entry besides the entry itself: the
/// tree node's colour, parent and two child links.
constexpr size_t g_mapNodeOverhead = 4 * sizeof( void * );

} // namespace

CompoundObject::CompoundObject() = default;

CompoundObject::~CompoundObject() = default;

bool CompoundObject::isEqualTo( const Object *other ) const
{
	if( !Object::isEqualTo( other ) )
	{
		return false;
	}

	const ObjectMap &otherMembers = static_cast<const CompoundObject *>( other )->m_members;
	if( m_members.size() != otherMembers.size() )
	{
		return false;
	}

	// Both maps are ordered by name handle, so equal maps line up entry by
	// entry.
	for( auto it = m_members.begin(), otherIt = otherMembers.begin(); it != m_members.end(); ++it, ++otherIt )
	{
		if( it->first != otherIt->first )
		{
			return false;
		}
		if( it->second == otherIt->second )
		{
			continue;
		}
		if( !it->second || !it->second->isEqualTo( otherIt->second.get() ) )
		{
			return false;
		}
	}
	return true;
}

void CompoundObject::hash( MurmurHash &h ) const
{
	Object::hash( h );
	h.append( static_cast<std::uint64_t>( m_members.size() ) );
	for( const auto &[name, object] : m_members )
	{
		h.append( name );
		if( object )
		{
			object->hash( h );
		}
		else
		{
			// An object's hash starts with its type id, which is never the
			// invalid id, so a null member cannot hash like any object.
			h.append( static_cast<TypeId>( InvalidTypeId ) );
		}
	}
}

void CompoundObject::memoryUsage( MemoryAccumulator &accumulator ) const
{
	Object::memoryUsage( accumulator );
	accumulator.accumulate( sizeof( m_members ) + m_members.size() * ( g_mapNodeOverhead + sizeof( ObjectMap::value_type ) ) );
	for( const auto &member : m_members )
	{
		accumulator.accumulate( member.second.get() );
	}
}

void CompoundObject::copyFrom( const Object *other, CopyContext *context )
{
	Object::copyFrom( other, context );
	m_members.clear();
	for( const auto &[name, object] : static_cast<const CompoundObject *>( other )->m_members )
	{
		m_members.emplace_hint( m_members.end(), name, context->copy( object.get() ) );
	}
}
