/*
 * Answers metadata queries from three tables, keyed by string target, by component type and by
 * component instance. A component lookup tries the instance's own values, then, for a plug, the
 * path registrations against the types of each ancestor from the nearest up, then the component's
 * own type chain; the first entry met decides. Listings read the same tables from the general to
 * the specific and keep duplicates. Queries reach the tables through peek(), which may give null,
 * so a missing table counts as an empty one.
 */
#include "MetadataTables.h"

#include "Korvel/graph/FilteredRecursiveChildIterator.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/private/ArgumentCheck.h"

#include "boost/container/small_vector.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Korvel::MetadataDetail;
using namespace Tavrix;

//////////////////////////////////////////////////////////////////////////
// Tables
//////////////////////////////////////////////////////////////////////////

LazyTable<StringTargetMap> MetadataDetail::g_metadataMap;
LazyTable<TypeTables> MetadataDetail::g_graphComponentMetadataMap;
LazyTable<InstanceMap> MetadataDetail::g_instanceMetadataMap;

// With createIfMissing an entry is made on demand; otherwise a component without one yields null.
// The pointer outlives the accessor that found it, so it is good only while the entry stays in the
// map.
InstanceValues *MetadataDetail::instanceMetadata( const GraphComponent *component, bool createIfMissing )
{
	if( createIfMissing )
	{
		InstanceMap::accessor accessor;
		g_instanceMetadataMap.get().insert( accessor, component );
		return &accessor->second;
	}

	InstanceMap *map = g_instanceMetadataMap.peek();
	InstanceMap::const_accessor accessor;
	if( map && map->find( accessor, component ) )
	{
		// Only the registering thread writes a component's table, so the
		// entry's lock is not needed beyond the find.
		return const_cast<InstanceValues *>( &accessor->second );
	}
	return nullptr;
}

namespace
{

/// The path of names from below an ancestor of a plug down to the plug,
/// built only when a registration needs it and then extended upwards, so
/// that lookups of keys that no plug path holds never build it.
class LazyPlugPath
{

	public :

		explicit LazyPlugPath( const Plug *plug )
			:	m_plug( plug ), m_top( nullptr )
		{
		}

		/// The path from `top`, an ancestor of the plug (or the plug
		/// itself), down to the plug. Successive calls go upwards.
		const std::vector<InternedString> &from( const GraphComponent *top )
		{
			// The first call may start several levels up, when nearer ancestors held nothing for
			// the key, so the names are collected from the plug upwards and then reversed. For a
			// plug x inside p, first asked for from p, the names x, p become p, x.
			if( !m_top )
			{
				for( const GraphComponent *c = m_plug; c != top; c = c->parent() )
				{
					m_names.push_back( c->getName() );
				}
				m_names.push_back( top->getName() );
				std::reverse( m_names.begin(), m_names.end() );
				m_top = top;
			}
			// Each step puts one more parent's name in front. The climb can only end at a `top` at
			// or above the current one; a lower one would never be met.
			while( m_top != top )
			{
				m_top = m_top->parent();
				m_names.insert( m_names.begin(), m_top->getName() );
			}
			return m_names;
		}

	private :

		const Plug *m_plug;
		const GraphComponent *m_top;
		std::vector<InternedString> m_names;

};

// The type chain of a component is short; walks of it must not allocate.
using TypeChain = boost::container::small_vector<TypeId, 8>;

// Lists the most derived type first and ends with the last type before InvalidTypeId.
TypeChain typeChain( TypeId typeId )
{
	TypeChain result;
	for( ; typeId != InvalidTypeId; typeId = RunTimeTyped::baseTypeId( typeId ) )
	{
		result.push_back( typeId );
	}
	return result;
}

// The registrations against the types of `ancestor` plus plug paths, for
// the plug whose path below `ancestor` starts with `child`.
ConstDataPtr plugPathValue( const TypeTables &tables, const Plug *plug, const GraphComponent *ancestor, const GraphComponent *child, LazyPlugPath &path, const InternedString &key, bool &found )
{
	for( TypeId t = ancestor->typeId(); t != InvalidTypeId; t = RunTimeTyped::baseTypeId( t ) )
	{
		const GraphComponentMetadata *record = tables.find( t );
		if( !record || !record->plugPathsHold( key ) )
		{
			continue;
		}

		const std::vector<InternedString> &names = path.from( child );
		// Within one type, a registration under exactly these names beats a pattern that merely
		// matches them. If it lacks the key, the patterns are still tried.
		auto exact = record->plugPaths.find( names );
		if( exact != record->plugPaths.end() )
		{
			if( const auto *entry = findEntry( exact->second, key ) )
			{
				found = true;
				return entry->function( plug );
			}
		}

		for( const auto &[patternPath, values] : record->plugPaths )
		{
			const auto *entry = findEntry( values, key );
			if( entry && StringAlgo::match( names, patternPath ) )
			{
				// Set apart from the result because the function may return null, and such an
				// entry must still end the caller's search.
				found = true;
				return entry->function( plug );
			}
		}
	}
	return nullptr;
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Lookup
//////////////////////////////////////////////////////////////////////////

ConstDataPtr Metadata::valueInternal( const InternedString &target, const InternedString &key )
{
	const StringTargetMap *map = g_metadataMap.peek();
	// The default-constructed iterator only stands in when there is no table. The null test below
	// comes first, so it is never compared with end().
	auto it = map ? map->find( target ) : StringTargetMap::const_iterator();
	if( !map || it == map->end() )
	{
		return nullptr;
	}
	const auto *entry = findEntry( it->second, key );
	return entry ? entry->function() : nullptr;
}

ConstDataPtr Metadata::valueInternal( const GraphComponent *target, const InternedString &key, bool instanceOnly )
{
	Detail::throwIfNull( target, "Metadata::value", "target" );
	if( const InstanceValues *values = instanceMetadata( target, false ) )
	{
		if( const NamedInstanceValue *entry = findEntry( *values, key ) )
		{
			// An instance entry ends the lookup whatever value it holds, so it hides the
			// registrations against paths and types.
			return entry->value;
		}
	}

	if( instanceOnly )
	{
		return nullptr;
	}

	const TypeTables *typeTables = g_graphComponentMetadataMap.peek();
	// Spares a key that no type table holds the walks over ancestors and base types below.
	if( !typeTables || !typeTables->holdKey( key ) )
	{
		return nullptr;
	}
	const TypeTables &tables = *typeTables;

	if( target->isInstanceOf( PlugTypeId ) )
	{
		const Plug *plug = static_cast<const Plug *>( target );
		LazyPlugPath path( plug );
		const GraphComponent *child = plug;
		// `child` trails `ancestor` by one step and is where the path starts. For a plug x inside
		// p on node n, the first round looks at p with the path x, the second at n with the path
		// p.x.
		for( const GraphComponent *ancestor = plug->parent(); ancestor; child = ancestor, ancestor = ancestor->parent() )
		{
			bool found = false;
			ConstDataPtr result = plugPathValue( tables, plug, ancestor, child, path, key, found );
			if( found )
			{
				return result;
			}
		}
	}

	// Runs from the most derived type to its bases, so a derived type's entry overrides one
	// inherited for the same key.
	for( TypeId t = target->typeId(); t != InvalidTypeId; t = RunTimeTyped::baseTypeId( t ) )
	{
		const GraphComponentMetadata *record = tables.find( t );
		if( !record )
		{
			continue;
		}
		if( const auto *entry = findEntry( record->values, key ) )
		{
			return entry->function( target );
		}
	}

	return nullptr;
}

//////////////////////////////////////////////////////////////////////////
// Listing
//////////////////////////////////////////////////////////////////////////

void Metadata::registeredValues( const InternedString &target, std::vector<InternedString> &keys )
{
	const StringTargetMap *map = g_metadataMap.peek();
	auto it = map ? map->find( target ) : StringTargetMap::const_iterator();
	if( !map || it == map->end() )
	{
		return;
	}
	for( const auto &entry : it->second.get<1>() )
	{
		keys.push_back( entry.key );
	}
}

// Appends to `keys` without clearing it or dropping repeats, so a key registered at several levels
// is listed several times. `persistentOnly` filters the instance values alone.
void Metadata::registeredValues( const GraphComponent *target, std::vector<InternedString> &keys, bool instanceOnly, bool persistentOnly )
{
	Detail::throwIfNull( target, "Metadata::registeredValues", "target" );
	const TypeTables *typeTables = g_graphComponentMetadataMap.peek();
	if( !instanceOnly && typeTables )
	{
		const TypeTables &tables = *typeTables;

		const TypeChain chain = typeChain( target->typeId() );
		// Walked backwards so that base types come first: for a type C derived from B derived from
		// A, the keys of A are listed, then those of B, then those of C.
		for( auto t = chain.rbegin(); t != chain.rend(); ++t )
		{
			if( const GraphComponentMetadata *record = tables.find( *t ) )
			{
				for( const auto &entry : record->values.get<1>() )
				{
					keys.push_back( entry.key );
				}
			}
		}

		if( target->isInstanceOf( PlugTypeId ) )
		{
			// Gathered nearest ancestor first and appended in reverse, so
			// that the farthest ancestor's keys come first, each entry's in
			// registration order.
			std::vector<InternedString> gathered;
			std::vector<InternedString> path = { target->getName() };
			for( const GraphComponent *ancestor = target->parent(); ancestor; ancestor = ancestor->parent() )
			{
				for( TypeId t = ancestor->typeId(); t != InvalidTypeId; t = RunTimeTyped::baseTypeId( t ) )
				{
					const GraphComponentMetadata *record = tables.find( t );
					if( !record )
					{
						continue;
					}
					for( const auto &[patternPath, values] : record->plugPaths )
					{
						if( StringAlgo::match( path, patternPath ) )
						{
							const auto &sequence = values.get<1>();
							// Read backwards because the whole of `gathered` is reversed at the
							// end: keys registered as a, b are gathered as b, a and come out as a,
							// b.
							for( auto entry = sequence.rbegin(); entry != sequence.rend(); ++entry )
							{
								gathered.push_back( entry->key );
							}
						}
					}
				}
				// Added only after the ancestor's own types were tested, since patterns are
				// relative to the ancestor and leave out its name.
				path.insert( path.begin(), ancestor->getName() );
			}
			keys.insert( keys.end(), gathered.rbegin(), gathered.rend() );
		}
	}

	if( const InstanceValues *values = instanceMetadata( target, false ) )
	{
		for( const auto &entry : values->get<1>() )
		{
			if( !persistentOnly || entry.persistent )
			{
				keys.push_back( entry.name );
			}
		}
	}
}

namespace
{

// T and `typeId` must name the same class, because the static_cast in the instance branch relies
// on the isInstanceOf test.
template<typename T, typename Iterator>
std::vector<T *> componentsWithMetadata( GraphComponent *root, const InternedString &key, bool instanceOnly, TypeId typeId )
{
	std::vector<T *> result;
	if( instanceOnly )
	{
		const InstanceMap *map = g_instanceMetadataMap.peek();
		if( !map )
		{
			return result;
		}
		// Visits the entries of all components, inside `root` or not, so the cost grows with the
		// whole table. The results follow the table's order, not that of the tree.
		for( const auto &[component, values] : *map )
		{
			if( component->isInstanceOf( typeId ) && root->isAncestorOf( component ) && findEntry( values, key ) )
			{
				result.push_back( const_cast<T *>( static_cast<const T *>( component ) ) );
			}
		}
		return result;
	}

	for( Iterator it( root ); !it.done(); ++it )
	{
		// A full lookup, so values from types and plug paths count too. A component whose lookup
		// gives null is left out, even if a registration exists.
		if( Metadata::valueInternal( it.get(), key, false ) )
		{
			result.push_back( it.get() );
		}
	}
	return result;
}

} // namespace

std::vector<Node *> Metadata::nodesWithMetadata( GraphComponent *root, const InternedString &key, bool instanceOnly )
{
	Detail::throwIfNull( root, "Metadata::nodesWithMetadata", "root" );
	return componentsWithMetadata<Node, RecursiveNodeIterator>( root, key, instanceOnly, NodeTypeId );
}

std::vector<Plug *> Metadata::plugsWithMetadata( GraphComponent *root, const InternedString &key, bool instanceOnly )
{
	Detail::throwIfNull( root, "Metadata::plugsWithMetadata", "root" );
	using Iterator = FilteredRecursiveChildIterator<TypePredicate<Plug>, TypePredicate<GraphComponent>>;
	return componentsWithMetadata<Plug, Iterator>( root, key, instanceOnly, PlugTypeId );
}
