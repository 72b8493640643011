#include "Tavrix/RunTimeTyped.h"

#include "Tavrix/InternedString.h"

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

using namespace Tavrix;

namespace
{

struct Registration
{
	// Interned, so that the text outlives a later registration of the same
	// id: callers keep the pointers that `typeNameFromTypeId` hands out.
	InternedString name;
	TypeId baseTypeId;
};

/// The process-wide table of registered types. Built on first use, so that
/// static initialisers in any file and any order can register into it, and
/// never destroyed, so that code running during static destruction can
/// still ask it.
struct Registry
{
	std::shared_mutex mutex;
	std::unordered_map<TypeId, Registration> byId;
	// Keyed by views of the interned names, so that looking a name up
	// allocates nothing.
	std::unordered_map<std::string_view, TypeId> byName;
};

Registry &registry()
{
	static Registry *g_registry = new Registry;
	return *g_registry;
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
	auto existing = r.byId.find( typeId );
	if( existing != r.byId.end() )
	{
		// The old name goes with the entry, unless another type has
		// registered it since.
		auto named = r.byName.find( existing->second.name.string() );
		if( named != r.byName.end() && named->second == typeId )
		{
			r.byName.erase( named );
		}
	}
	r.byId[typeId] = Registration{ name, baseTypeId };
	r.byName[name.string()] = typeId;
}

const char *RunTimeTyped::typeNameFromTypeId( TypeId typeId )
{
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> lock( r.mutex );
	auto it = r.byId.find( typeId );
	return it != r.byId.end() ? it->second.name.c_str() : "";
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
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> lock( r.mutex );
	auto it = r.byId.find( typeId );
	return it != r.byId.end() ? it->second.baseTypeId : InvalidTypeId;
}

bool RunTimeTyped::inheritsFrom( TypeId typeId, TypeId baseTypeId )
{
	if( baseTypeId == InvalidTypeId )
	{
		return false;
	}
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> lock( r.mutex );
	// Bounded by the number of registered types, so that a registration
	// loop (a type named as its own ancestor) cannot spin for ever.
	size_t steps = r.byId.size();
	auto it = r.byId.find( typeId );
	while( it != r.byId.end() && steps-- )
	{
		const TypeId base = it->second.baseTypeId;
		if( base == baseTypeId )
		{
			return true;
		}
		it = r.byId.find( base );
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
