/*
 * Compares, hashes, measures and copies an object through its map of named members, after the base
 * class has done its part.
 */
#include "Tavrix/CompoundObject.h"

#include "MemberMaps.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( CompoundObject )

CompoundObject::CompoundObject() = default;

CompoundObject::~CompoundObject() = default;

bool CompoundObject::isEqualTo( const Object *other ) const
{
	if( !Object::isEqualTo( other ) )
	{
		return false;
	}

	return Detail::memberMapsEqual( m_members, static_cast<const CompoundObject *>( other )->m_members );
}

void CompoundObject::hash( MurmurHash &h ) const
{
	Object::hash( h );
	Detail::hashMemberMap( h, m_members );
}

void CompoundObject::memoryUsage( MemoryAccumulator &accumulator ) const
{
	Object::memoryUsage( accumulator );
	accumulator.accumulate( sizeof( m_members ) + Detail::memberMapEntryBytes( m_members ) );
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
		// The names come in map order, so the end is the right hint. Copying through the caller's
		// context, which must not be null, keeps an object held under two names a single object in
		// the copy.
		m_members.emplace_hint( m_members.end(), name, context->copy( object.get() ) );
	}
}
