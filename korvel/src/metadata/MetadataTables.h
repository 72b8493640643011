#pragma once

// The tables of the metadata registry, shared by its lookup and its
// registration. Private to the registry's sources.

#include "Korvel/metadata/Metadata.h"

#include "Tavrix/StringAlgo.h"

#include "boost/multi_index/member.hpp"
#include "boost/multi_index/ordered_index.hpp"
#include "boost/multi_index/sequenced_index.hpp"
#include "boost/multi_index_container.hpp"

#include "tbb/concurrent_hash_map.h"

#include <atomic>
#include <map>
#include <unordered_map>

namespace Korvel
{

namespace MetadataDetail
{

/// A registration of a value function under a key.
template<typename Function>
struct FunctionEntry
{
	Tavrix::InternedString key;
	Function function;
};

/// A value registered on one component.
struct NamedInstanceValue
{
	Tavrix::InternedString name;
	Tavrix::ConstDataPtr value;
	bool persistent;
};

/// A table of entries with unique keys, found by key and walked in the
/// order of registration. Replacing an entry keeps its place in that order.
template<typename Entry, Tavrix::InternedString Entry::*Key>
using ValueTable = boost::multi_index_container<
	Entry,
	boost::multi_index::indexed_by<
		boost::multi_index::ordered_unique<boost::multi_index::member<Entry, Tavrix::InternedString, Key>>,
		boost::multi_index::sequenced<>
	>
>;

template<typename Function>
using FunctionTable = ValueTable<FunctionEntry<Function>, &FunctionEntry<Function>::key>;

using ValueFunctionTable = FunctionTable<Metadata::ValueFunction>;
using GraphComponentValueFunctionTable = FunctionTable<Metadata::GraphComponentValueFunction>;
using PlugValueFunctionTable = FunctionTable<Metadata::PlugValueFunction>;
using InstanceValues = ValueTable<NamedInstanceValue, &NamedInstanceValue::name>;

/// The entry of `key`, or null.
template<typename Table>
const typename Table::value_type *findEntry( const Table &table, const Tavrix::InternedString &key )
{
	auto it = table.find( key );
	return it != table.end() ? &*it : nullptr;
}

/// The registrations against one type: alone, and per plug-path pattern.
/// The plug-path tables are ordered by pattern path, element by element by
/// interned-string handle, a path sorting before the paths it prefixes.
struct GraphComponentMetadata
{
	GraphComponentValueFunctionTable values;
	std::map<Tavrix::StringAlgo::MatchPatternPath, PlugValueFunctionTable> plugPaths;
	/// How many of the plug-path tables hold each key, so that a plug's
	/// lookup passes over a type whose plug paths do not concern its key
	/// without building the plug's path.
	std::unordered_map<Tavrix::InternedString, size_t> plugPathKeyCounts;

	bool plugPathsHold( const Tavrix::InternedString &key ) const
	{
		return plugPathKeyCounts.find( key ) != plugPathKeyCounts.end();
	}
};

/// Every registration against types.
struct TypeTables
{
	std::unordered_map<Tavrix::TypeId, GraphComponentMetadata> records;
	/// How many tables, of types alone and of plug paths, hold each key. A
	/// lookup of a key that no type holds ends after the instance values.
	std::unordered_map<Tavrix::InternedString, size_t> keyCounts;

	const GraphComponentMetadata *find( Tavrix::TypeId typeId ) const
	{
		auto it = records.find( typeId );
		return it != records.end() ? &it->second : nullptr;
	}

	bool holdKey( const Tavrix::InternedString &key ) const
	{
		return keyCounts.find( key ) != keyCounts.end();
	}
};

using InstanceMap = tbb::concurrent_hash_map<const GraphComponent *, InstanceValues>;
using StringTargetMap = std::unordered_map<Tavrix::InternedString, ValueFunctionTable>;

/// A table made by the first registration that needs it and never freed:
/// registrations made by the static initialisers of any source find it
/// whatever the order, components destroyed during static destruction can
/// still leave it, and lookups, which only peek, never make it (so that they
/// never allocate). Constant-initialised, so usable before any dynamic
/// initialisation has run.
template<typename T>
class LazyTable
{

	public :

		constexpr LazyTable() = default;

		/// Null until made.
		T *peek() const
		{
			return m_table.load( std::memory_order_acquire );
		}

		T &get()
		{
			T *table = peek();
			if( table )
			{
				return *table;
			}
			// Instance values may be registered on several threads at once.
			T *made = new T;
			if( m_table.compare_exchange_strong( table, made, std::memory_order_acq_rel, std::memory_order_acquire ) )
			{
				return *made;
			}
			delete made;
			return *table;
		}

	private :

		std::atomic<T *> m_table { nullptr };

};

/// The string targets and their tables.
extern LazyTable<StringTargetMap> g_metadataMap;
/// The registrations against types.
extern LazyTable<TypeTables> g_graphComponentMetadataMap;
/// The instance values of components, keyed by address.
extern LazyTable<InstanceMap> g_instanceMetadataMap;

/// The component's instance values, made empty first when asked to. The
/// hash-map entry is locked only while it is found; the table is used
/// without a lock.
InstanceValues *instanceMetadata( const GraphComponent *component, bool createIfMissing );

} // namespace MetadataDetail

} // namespace Korvel
