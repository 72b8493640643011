#include "Tavrix/Object.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <mutex>
#include <shared_mutex>

using namespace Tavrix;

namespace
{

/// The creators of the concrete object types. Built on first use, so that
/// static initialisers in any file and any order can register into it, and
/// never destroyed, so that code running during static destruction can
/// still make and copy objects.
struct Creators
{
	std::shared_mutex mutex;
	std::unordered_map<TypeId, Object::CreatorFn> byId;
};

Creators &creators()
{
	static Creators *g_creators = new Creators;
	return *g_creators;
}

Object::CreatorFn creator( TypeId typeId )
{
	Creators &c = creators();
	std::shared_lock<std::shared_mutex> lock( c.mutex );
	auto it = c.byId.find( typeId );
	return it != c.byId.end() ? it->second : nullptr;
}

// Object is abstract: it has a place in the type hierarchy but no creator.
const bool g_objectRegistered = ( Object::registerType( ObjectTypeId, "Object", RunTimeTypedTypeId, nullptr ), true );

} // namespace

//////////////////////////////////////////////////////////////////////////
// Object
//////////////////////////////////////////////////////////////////////////

Object::Object() = default;

Object::~Object() = default;

bool Object::isEqualTo( const Object *other ) const
{
	return other && other->typeId() == typeId();
}

MurmurHash Object::hash() const
{
	MurmurHash h;
	hash( h );
	return h;
}

void Object::hash( MurmurHash &h ) const
{
	h.append( typeId() );
}

ObjectPtr Object::copy() const
{
	CopyContext context;
	return context.copy( this );
}

size_t Object::memoryUsage() const
{
	MemoryAccumulator accumulator;
	accumulator.accumulate( this );
	return accumulator.total();
}

void Object::memoryUsage( MemoryAccumulator &accumulator ) const
{
	accumulator.accumulate( sizeof( Object ) );
}

void Object::copyFrom( const Object *, CopyContext * )
{
}

ObjectPtr Object::create( TypeId typeId )
{
	if( CreatorFn c = creator( typeId ) )
	{
		return c();
	}
	const char *name = RunTimeTyped::typeNameFromTypeId( typeId );
	if( *name )
	{
		throw Exception( boost::str( boost::format( "Type \"%1%\" (%2%) is not a creatable Object type." ) % name % typeId ) );
	}
	throw Exception( boost::str( boost::format( "Type %1% is not a registered Object type." ) % typeId ) );
}

ObjectPtr Object::create( const std::string &typeName )
{
	const TypeId typeId = RunTimeTyped::typeIdFromTypeName( typeName.c_str() );
	if( typeId == InvalidTypeId )
	{
		throw Exception( boost::str( boost::format( "Type \"%1%\" is not a registered Object type." ) % typeName ) );
	}
	return create( typeId );
}

bool Object::isType( TypeId typeId )
{
	return creator( typeId ) != nullptr;
}

void Object::registerType( TypeId typeId, const char *typeName, TypeId baseTypeId, CreatorFn creator )
{
	RunTimeTyped::registerType( typeId, typeName, baseTypeId );

	Creators &c = creators();
	std::unique_lock<std::shared_mutex> lock( c.mutex );
	if( creator )
	{
		c.byId[typeId] = creator;
	}
	else
	{
		c.byId.erase( typeId );
	}
}

//////////////////////////////////////////////////////////////////////////
// CopyContext
//////////////////////////////////////////////////////////////////////////

Object::CopyContext::CopyContext() = default;

Object::CopyContext::~CopyContext() = default;

ObjectPtr Object::CopyContext::copyObject( const Object *toCopy )
{
	if( !toCopy )
	{
		return nullptr;
	}

	auto it = m_copies.find( toCopy );
	if( it != m_copies.end() )
	{
		return it->second;
	}

	ObjectPtr result = Object::create( toCopy->typeId() );
	// Recorded before the members are copied, so that an object reached
	// again from inside itself gets this same copy.
	m_copies[toCopy] = result;
	result->copyFrom( toCopy, this );
	return result;
}

//////////////////////////////////////////////////////////////////////////
// MemoryAccumulator
//////////////////////////////////////////////////////////////////////////

Object::MemoryAccumulator::MemoryAccumulator() : m_total( 0 )
{
}

Object::MemoryAccumulator::~MemoryAccumulator() = default;

bool Object::MemoryAccumulator::accumulate( const void *address, size_t bytes )
{
	if( !m_accumulated.insert( address ).second )
	{
		return false;
	}
	m_total += bytes;
	return true;
}

void Object::MemoryAccumulator::accumulate( const Object *object )
{
	if( object && m_accumulated.insert( object ).second )
	{
		object->memoryUsage( *this );
	}
}
