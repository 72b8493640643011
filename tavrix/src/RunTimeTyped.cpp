#include "Tavrix/RunTimeTyped.h"

#include "Tavrix/InternedString.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Tavrix;

namespace
{

struct Registration
{
	TypeId typeId;
	// Interned, so that the text outlives a later registration of the same
	// id: callers keep the pointers that `typeNameFromTypeId` hands out.
	const char *name;
	TypeId baseTypeId;
};

/// Registrations sorted by id.
using IdTable = std::vector<Registration>;

/// The process-wide table of registered types. Type checks ask it from any
/// number of threads (every negative `isInstanceOf` answer walks it), while
/// registrations happen almost only as libraries load. So lookups by id take
/// no lock: they read the current table, which is never changed once
/// published; a registration publishes a new table and keeps the old ones,
/// which readers may still be looking at (some hundreds of kilobytes for a
/// few hundred types). Lookups by name are rarer and take a shared lock.
///
/// Built on first use, so that static initialisers in any file and any
/// order can register into it, and never destroyed, so that code running
/// during static destruction can still ask it.
struct Registry
{
	std::shared_mutex mutex;
	std::vector<std::unique_ptr<const IdTable>> tables;
	std::atomic<const IdTable *> current{ nullptr };
	// Keyed by views of the interned names, so that looking a name up
	// allocates nothing.
	std::unordered_map<std::string_view, TypeId> byName;
};

Registry &registry()
{
	static Registry *g_registry = [] {
		Registry *result = new Registry;
		result->tables.emplace_back( new IdTable );
		result->current.store( result->tables.back().get() );
		return result;
	}();
	return *g_registry;
}

const Registration *find( const IdTable &table, TypeId typeId )
{
	auto it = std::lower_bound(
		table.begin(), table.end(), typeId,
		[] ( const Registration &r, TypeId id ) { return r.typeId < id; }
	);
	return it != table.end() && it->typeId == typeId ? &*it : nullptr;
}

const IdTable &currentTable()
{
	return *registry().current.load( std::memory_order_acquire );
}

// The root registers itself, so that the walk up from any type ends at it.
const bool g_rootRegistered = ( RunTimeTyped::registerType( RunTimeTypedTypeId, "RunTimeTyped", InvalidTypeId ), true );

} // namespace

RunTimeTyped::~RunTimeTyped() = default;

TypeId RunTimeTyped::typeId() const
{
	return staticTypeId();
}

const char *RunTimeTyped::typeName() const
{
	return staticTypeName();
}

bool RunTimeTyped::isInstanceOf( TypeId typeId ) const
{
	// The object's own type is checked here too, for classes that override
	// `typeId` without declaring the inline checks.
	return typeId == RunTimeTypedTypeId || typeId == this->typeId() || inheritsFrom( this->typeId(), typeId );
}

bool RunTimeTyped::isInstanceOf( const char *typeName ) const
{
	return isInstanceOf( typeIdFromTypeName( typeName ) );
}

TypeId RunTimeTyped::staticTypeId()
{
	return RunTimeTypedTypeId;
}

const char *RunTimeTyped::staticTypeName()
{
	return "RunTimeTyped";
}

TypeId RunTimeTyped::baseTypeId()
{
	return InvalidTypeId;
}

const char *RunTimeTyped::baseTypeName()
{
	return "";
}

void RunTimeTyped::registerType( TypeId typeId, const char *typeName, TypeId baseTypeId )
{
	const InternedString name( typeName );
	Registry &r = registry();
	std::unique_lock<std::shared_mutex> lock( r.mutex );

	std::unique_ptr<IdTable> table( new IdTable( *r.current.load( std::memory_order_relaxed ) ) );
	auto it = std::lower_bound(
		table->begin(), table->end(), typeId,
		[] ( const Registration &r, TypeId id ) { return r.typeId < id; }
	);
	if( it != table->end() && it->typeId == typeId )
	{
		// The old name goes with the entry, unless another type has
		// registered it since.
		auto named = r.byName.find( it->name );
		if( named != r.byName.end() && named->second == typeId )
		{
			r.byName.erase( named );
		}
		*it = Registration{ typeId, name.c_str(), baseTypeId };
	}
	else
	{
		table->insert( it, Registration{ typeId, name.c_str(), baseTypeId } );
	}
	r.byName[name.string()] = typeId;

	r.tables.emplace_back( table.release() );
	r.current.store( r.tables.back().get(), std::memory_order_release );
}

const char *RunTimeTyped::typeNameFromTypeId( TypeId typeId )
{
	const Registration *registration = find( currentTable(), typeId );
	return registration ? registration->name : "";
}

TypeId RunTimeTyped::typeIdFromTypeName( const char *typeName )
{
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> lock( r.mutex );
	auto it = r.byName.find( typeName );
	return it != r.byName.end() ? it->second : InvalidTypeId;
}

TypeId RunTimeTyped::baseTypeId( TypeId typeId )
{
	const Registration *registration = find( currentTable(), typeId );
	return registration ? registration->baseTypeId : InvalidTypeId;
}

bool RunTimeTyped::inheritsFrom( TypeId typeId, TypeId baseTypeId )
{
	if( baseTypeId == InvalidTypeId )
	{
		return false;
	}
	const IdTable &table = currentTable();
	// Bounded by the number of registered types, so that a registration
	// loop (a type named as its own ancestor) cannot spin for ever.
	size_t steps = table.size();
	const Registration *registration = find( table, typeId );
	while( registration && steps-- )
	{
		if( registration->baseTypeId == baseTypeId )
		{
			return true;
		}
		registration = find( table, registration->baseTypeId );
	}
	return false;
}

bool RunTimeTyped::inheritsFrom( const char *typeName, const char *baseTypeName )
{
	return inheritsFrom( typeIdFromTypeName( typeName ), typeIdFromTypeName( baseTypeName ) );
}

bool RunTimeTyped::inheritsFrom( TypeId )
{
	return false;
}

bool RunTimeTyped::inheritsFrom( const char * )
{
	return false;
}
