/*
 * Compares, hashes, measures and copies an ordered list of object pointers, any of which may be
 * null. Each operation starts with Object's own version, then goes through the members in index
 * order.
 */
#include "Tavrix/ObjectVector.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( ObjectVector )

ObjectVector::ObjectVector() = default;

ObjectVector::~ObjectVector() = default;

bool ObjectVector::isEqualTo( const Object *other ) const
{
	if( !Object::isEqualTo( other ) )
	{
		return false;
	}

	// The cast relies on the type id check above.
	const MemberContainer &otherMembers = static_cast<const ObjectVector *>( other )->m_members;
	if( m_members.size() != otherMembers.size() )
	{
		return false;
	}

	for( size_t i = 0, e = m_members.size(); i < e; ++i )
	{
		const Object *a = m_members[i].get();
		const Object *b = otherMembers[i].get();
		// Identical pointers, two nulls included, need no deep comparison.
		if( a != b && ( !a || !a->isEqualTo( b ) ) )
		{
			return false;
		}
	}
	return true;
}

void ObjectVector::hash( MurmurHash &h ) const
{
	Object::hash( h );
	// The count keeps nested vectors distinct: without it, [[a], b] and [[a, b]] would append the
	// same sequence.
	h.append( static_cast<std::uint64_t>( m_members.size() ) );
	for( const auto &member : m_members )
	{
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

void ObjectVector::memoryUsage( MemoryAccumulator &accumulator ) const
{
	Object::memoryUsage( accumulator );
	// Capacity, not size, because reserved but unused slots also take memory.
	accumulator.accumulate( sizeof( m_members ) + m_members.capacity() * sizeof( ObjectPtr ) );
	for( const auto &member : m_members )
	{
		accumulator.accumulate( member.get() );
	}
}

void ObjectVector::copyFrom( const Object *other, CopyContext *context )
{
	Object::copyFrom( other, context );
	const MemberContainer &otherMembers = static_cast<const ObjectVector *>( other )->m_members;
	m_members.clear();
	m_members.reserve( otherMembers.size() );
	for( const auto &member : otherMembers )
	{
		// Going through the shared context lets an object listed twice remain one object in the
		// copy.
		m_members.push_back( context->copy( member.get() ) );
	}
}
