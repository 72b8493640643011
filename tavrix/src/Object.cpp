#include "Tavrix/Object.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace Tavrix;

namespace
{

/// Sorted by type id.
using CreatorTable = std::vector<std::pair<TypeId, Object::CreatorFn>>;

/// The creators of the concrete object types. Every copy of an object asks
/// it, from any number of threads, while registrations happen almost only as
/// libraries load. So readers take no lock: they read the current table,
/// which is never changed once published; a registration publishes a new
/// table and keeps the old ones, which readers may still be looking at
/// (for the library's hundred types, some tens of kilobytes in all).
///
/// Built on first use, so that static initialisers in any file and any
/// order can register into it, and never destroyed, so that code running
/// during static destruction can still make and copy objects.
struct Creators
{
	std::mutex mutex;
	std::vector<std::unique_ptr<const CreatorTable>> tables;
	std::atomic<const CreatorTable *> current;
};

Creators &creators()
{
	static Creators *g_creators = [] {
		Creators *result = new Creators;
		result->tables.emplace_back( new CreatorTable );
		result->current.store( result->tables.back().get() );
		return result;
	}();
	return *g_creators;
}

bool byTypeId( const CreatorTable::value_type &entry, TypeId typeId )
{
	return entry.first < typeId;
}

Object::CreatorFn creator( TypeId typeId )
{
	const CreatorTable *table = creators().current.load( std::memory_order_acquire );
	auto it = std::lower_bound( table->begin(), table->end(), typeId, byTypeId );
	return it != table->end() && it->first == typeId ? it->second : nullptr;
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
	context.m_root = this;
	context.m_rootCopy = copyTarget();
	context.m_rootCopy->copyFrom( this, &context );
	return context.m_rootCopy;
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

ObjectPtr Object::copyTarget() const
{
	return create( typeId() );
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
	std::lock_guard<std::mutex> lock( c.mutex );
	auto table = std::make_unique<CreatorTable>( *c.current.load( std::memory_order_relaxed ) );
	auto it = std::lower_bound( table->begin(), table->end(), typeId, byTypeId );
	const bool registered = it != table->end() && it->first == typeId;
	if( creator && registered )
	{
		it->second = creator;
	}
	else if( creator )
	{
		table->emplace( it, typeId, creator );
	}
	else if( registered )
	{
		table->erase( it );
	}
	c.current.store( table.get(), std::memory_order_release );
	c.tables.push_back( std::move( table ) );
}

//////////////////////////////////////////////////////////////////////////
// CopyContext
//////////////////////////////////////////////////////////////////////////

Object::CopyContext::CopyContext()
	: m_root( nullptr )
{
}

Object::CopyContext::~CopyContext() = default;

ObjectPtr Object::CopyContext::copyObject( const Object *toCopy )
{
	if( !toCopy )
	{
		return nullptr;
	}

	if( toCopy == m_root )
	{
		return m_rootCopy;
	}

	auto it = m_copies.find( toCopy );
	if( it != m_copies.end() )
	{
		return it->second;
	}

	ObjectPtr result = toCopy->copyTarget();
	// Recorded before the members are copied, so that an object reached
	// again from inside itself gets this same copy.
	m_copies[toCopy] = result;
	result->copyFrom( toCopy, this );
	return result;
}

//////////////////////////////////////////////////////////////////////////
// MemoryAccumulator
//////////////////////////////////////////////////////////////////////////

Object::MemoryAccumulator::MemoryAccumulator() : m_numInline( 0 ), m_total( 0 )
{
}

Object::MemoryAccumulator::~MemoryAccumulator() = default;

bool Object::MemoryAccumulator::insert( const void *address )
{
	if( m_accumulated.empty() )
	{
		for( size_t i = 0; i < m_numInline; ++i )
		{
			if( m_inline[i] == address )
			{
				return false;
			}
		}
		if( m_numInline < kInlineAddresses )
		{
			m_inline[m_numInline++] = address;
			return true;
		}
		m_accumulated.insert( m_inline.begin(), m_inline.end() );
	}
	return m_accumulated.insert( address ).second;
}

bool Object::MemoryAccumulator::accumulate( const void *address, size_t bytes )
{
	if( !insert( address ) )
	{
		return false;
	}
	m_total += bytes;
	return true;
}

void Object::MemoryAccumulator::accumulate( const Object *object )
{
	if( object && insert( object ) )
	{
		object->memoryUsage( *this );
	}
}
