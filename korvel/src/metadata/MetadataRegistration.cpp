#include "MetadataTables.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/graph/private/EnactEdit.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

using namespace Korvel;
using namespace Korvel::MetadataDetail;
using namespace Tavrix;

//////////////////////////////////////////////////////////////////////////
// Signals
//////////////////////////////////////////////////////////////////////////

namespace
{

/// The two signals of one node.
struct NodeSignals
{
	Metadata::NodeValueChangedSignal nodeSignal;
	Metadata::PlugValueChangedSignal plugSignal;
};

// Shared, so that an emission that is under way keeps the signals it is
// calling alive when a slot destroys their node.
using NodeSignalsPtr = std::shared_ptr<NodeSignals>;

/// The per-node signals, of the nodes whose signals were requested.
/// Requests and destructions may come from any thread, so the map is
/// guarded by a mutex, recursive so that slots running on this thread may
/// use the store again. Never freed: nodes destroyed during static
/// destruction still remove their entries.
struct SignalStore
{
	std::recursive_mutex mutex;
	std::unordered_map<const Node *, NodeSignalsPtr> map;
};

SignalStore &signalsMap()
{
	static auto *g_store = new SignalStore;
	return *g_store;
}

NodeSignalsPtr nodeSignals( const Node *node, bool create )
{
	SignalStore &store = signalsMap();
	std::lock_guard<std::recursive_mutex> lock( store.mutex );
	auto it = store.map.find( node );
	if( it != store.map.end() )
	{
		return it->second;
	}
	if( !create )
	{
		return nullptr;
	}
	return store.map.emplace( node, std::make_shared<NodeSignals>() ).first->second;
}

/// A node whose signals an emission is about to call.
struct StoredNode
{
	Node *node;
	NodeSignalsPtr signals;
};

/// The stored nodes that satisfy `predicate`, taken under the lock. The
/// emissions walk this copy rather than the store, so that their slots may
/// request signals for other nodes or destroy nodes without disturbing the
/// walk, and they call slots with the store unlocked, so that a slot that
/// hands work to other threads cannot deadlock with them.
template<typename Predicate>
std::vector<StoredNode> storedNodes( Predicate &&predicate )
{
	std::vector<StoredNode> result;
	SignalStore &store = signalsMap();
	std::lock_guard<std::recursive_mutex> lock( store.mutex );
	for( const auto &[node, signals] : store.map )
	{
		Node *n = const_cast<Node *>( node );
		if( predicate( n ) )
		{
			result.push_back( { n, signals } );
		}
	}
	return result;
}

/// True when the node is still alive with the same signals: a slot called
/// earlier in the emission may have destroyed it. Keeps it alive for the
/// rest of its emission.
bool stillStored( const StoredNode &stored, NodePtr &keepAlive )
{
	SignalStore &store = signalsMap();
	std::lock_guard<std::recursive_mutex> lock( store.mutex );
	auto it = store.map.find( stored.node );
	if( it == store.map.end() || it->second != stored.signals )
	{
		return false;
	}
	// A node that nobody holds yet (one still inside its constructor) must
	// not be given a reference, whose release would destroy it.
	if( stored.node->refCount() )
	{
		keepAlive = stored.node;
	}
	return true;
}

/// Calls the node's plug signal for each plug, passing over plugs that a
/// slot has taken from the node meanwhile.
void emitPlugSignals( const StoredNode &stored, const std::vector<PlugPtr> &plugs, const InternedString &key, Metadata::ValueChangedReason reason )
{
	for( const PlugPtr &plug : plugs )
	{
		if( plug->node() == stored.node )
		{
			stored.signals->plugSignal( plug.get(), key, reason );
		}
	}
}

bool isNodeType( TypeId typeId )
{
	return typeId == NodeTypeId || RunTimeTyped::inheritsFrom( typeId, NodeTypeId );
}

bool isPlugType( TypeId typeId )
{
	return typeId == PlugTypeId || RunTimeTyped::inheritsFrom( typeId, PlugTypeId );
}

void emitValueChangedSignals( TypeId typeId, const InternedString &key, Metadata::ValueChangedReason reason )
{
	if( isNodeType( typeId ) )
	{
		Metadata::nodeValueChangedSignal()( typeId, key, nullptr );
		for( const StoredNode &stored : storedNodes( [typeId]( const Node *node ) { return node->isInstanceOf( typeId ); } ) )
		{
			NodePtr keepAlive;
			if( stillStored( stored, keepAlive ) )
			{
				stored.signals->nodeSignal( stored.node, key, reason );
			}
		}
	}
	else if( isPlugType( typeId ) )
	{
		Metadata::plugValueChangedSignal()( typeId, "", key, nullptr );
		for( const StoredNode &stored : storedNodes( []( const Node * ) { return true; } ) )
		{
			NodePtr keepAlive;
			if( !stillStored( stored, keepAlive ) )
			{
				continue;
			}
			std::vector<PlugPtr> plugs;
			for( RecursivePlugIterator it( stored.node ); !it.done(); ++it )
			{
				if( it->isInstanceOf( typeId ) )
				{
					plugs.push_back( it.get() );
				}
			}
			emitPlugSignals( stored, plugs, key, reason );
		}
	}
}

// Gathers, depth first, the plugs at and below `plug` whose path matches.
// `path` is the path of `plug`, and is left as it was given.
void matchingPlugs( Plug *plug, std::vector<InternedString> &path, const StringAlgo::MatchPatternPath &patternPath, std::vector<PlugPtr> &plugs )
{
	if( StringAlgo::match( path, patternPath ) )
	{
		plugs.push_back( plug );
	}
	for( const auto &child : plug->children() )
	{
		if( child->isInstanceOf( PlugTypeId ) )
		{
			path.push_back( child->getName() );
			matchingPlugs( static_cast<Plug *>( child.get() ), path, patternPath, plugs );
			path.pop_back();
		}
	}
}

void emitPlugValueChangedSignals( TypeId typeId, const std::string &plugPath, const StringAlgo::MatchPatternPath &patternPath, const InternedString &key, Metadata::ValueChangedReason reason )
{
	Metadata::plugValueChangedSignal()( typeId, plugPath, key, nullptr );

	const bool plugType = isPlugType( typeId );
	for( const StoredNode &stored : storedNodes( []( const Node * ) { return true; } ) )
	{
		NodePtr keepAlive;
		if( !stillStored( stored, keepAlive ) )
		{
			continue;
		}

		std::vector<PlugPtr> plugs;
		std::vector<InternedString> path;
		if( stored.node->isInstanceOf( typeId ) )
		{
			for( const auto &child : stored.node->children() )
			{
				if( child->isInstanceOf( PlugTypeId ) )
				{
					path.assign( 1, child->getName() );
					matchingPlugs( static_cast<Plug *>( child.get() ), path, patternPath, plugs );
				}
			}
		}
		else if( plugType )
		{
			// Paths are taken relative to each plug of the type.
			for( RecursivePlugIterator it( stored.node ); !it.done(); ++it )
			{
				if( it->isInstanceOf( typeId ) )
				{
					path.clear();
					matchingPlugs( it.get(), path, patternPath, plugs );
				}
			}
		}
		emitPlugSignals( stored, plugs, key, reason );
	}
}

template<typename Function>
void checkFunction( const Function &function, const InternedString &key )
{
	if( !function )
	{
		throw Exception( boost::str( boost::format( "Cannot register an empty function for metadata key \"%s\"" ) % key.string() ) );
	}
}

/// Puts `function` under `key`, replacing an existing entry in place.
template<typename Table, typename Function>
void setEntry( Table &table, const InternedString &key, const Function &function )
{
	auto it = table.find( key );
	if( it != table.end() )
	{
		table.modify( it, [&function]( auto &entry ) { entry.function = function; } );
		return;
	}
	table.template get<1>().push_back( { key, function } );
}

using KeyCounts = std::unordered_map<InternedString, size_t>;

/// Takes back one count of a key. Never throws, so that a registration
/// that fails can take back the counts it raised.
void lowerKeyCount( KeyCounts &counts, const InternedString &key ) noexcept
{
	auto it = counts.find( key );
	if( it != counts.end() && !--it->second )
	{
		counts.erase( it );
	}
}

/// `setEntry` for the tables of registrations against types. A key new to
/// the table is counted in each of `counts` before the table takes it, and
/// the counts are taken back if it cannot: lookups pass over the keys that
/// the counts miss, so a miss would hide a registered value from them all.
template<typename Table, typename Function>
void setCountedEntry( Table &table, const InternedString &key, const Function &function, std::initializer_list<KeyCounts *> counts )
{
	if( findEntry( table, key ) )
	{
		setEntry( table, key, function );
		return;
	}

	auto raised = counts.begin();
	try
	{
		for( ; raised != counts.end(); ++raised )
		{
			++( **raised )[key];
		}
		setEntry( table, key, function );
	}
	catch( ... )
	{
		for( auto c = counts.begin(); c != raised; ++c )
		{
			lowerKeyCount( **c, key );
		}
		throw;
	}
}

} // namespace

Metadata::ValueChangedSignal &Metadata::valueChangedSignal()
{
	static auto *g_signal = new ValueChangedSignal;
	return *g_signal;
}

Metadata::GlobalNodeValueChangedSignal &Metadata::nodeValueChangedSignal()
{
	static auto *g_signal = new GlobalNodeValueChangedSignal;
	return *g_signal;
}

Metadata::GlobalPlugValueChangedSignal &Metadata::plugValueChangedSignal()
{
	static auto *g_signal = new GlobalPlugValueChangedSignal;
	return *g_signal;
}

Metadata::NodeValueChangedSignal &Metadata::nodeValueChangedSignal( Node *node )
{
	Detail::throwIfNull( node, "Metadata::nodeValueChangedSignal", "node" );
	// The store keeps the signals at this address until the node dies.
	return nodeSignals( node, true )->nodeSignal;
}

Metadata::PlugValueChangedSignal &Metadata::plugValueChangedSignal( Node *node )
{
	Detail::throwIfNull( node, "Metadata::plugValueChangedSignal", "node" );
	return nodeSignals( node, true )->plugSignal;
}

//////////////////////////////////////////////////////////////////////////
// String targets
//////////////////////////////////////////////////////////////////////////

void Metadata::registerValue( const InternedString &target, const InternedString &key, const ConstDataPtr &value )
{
	registerValue( target, key, ValueFunction( [value] { return value; } ) );
}

void Metadata::registerValue( const InternedString &target, const InternedString &key, const ValueFunction &value )
{
	checkFunction( value, key );
	setEntry( g_metadataMap.get()[target], key, value );
	valueChangedSignal()( target, key );
}

void Metadata::deregisterValue( const InternedString &target, const InternedString &key )
{
	StringTargetMap &map = g_metadataMap.get();
	auto it = map.find( target );
	if( it == map.end() || !it->second.erase( key ) )
	{
		return;
	}
	valueChangedSignal()( target, key );
}

//////////////////////////////////////////////////////////////////////////
// Types
//////////////////////////////////////////////////////////////////////////

void Metadata::registerValue( TypeId typeId, const InternedString &key, const ConstDataPtr &value )
{
	registerValue( typeId, key, GraphComponentValueFunction( [value]( const GraphComponent * ) { return value; } ) );
}

void Metadata::registerValue( TypeId typeId, const InternedString &key, const GraphComponentValueFunction &value )
{
	checkFunction( value, key );
	TypeTables &tables = g_graphComponentMetadataMap.get();
	setCountedEntry( tables.records[typeId].values, key, value, { &tables.keyCounts } );
	emitValueChangedSignals( typeId, key, TypeRegistered );
}

void Metadata::deregisterValue( TypeId typeId, const InternedString &key )
{
	TypeTables &tables = g_graphComponentMetadataMap.get();
	if( !tables.records[typeId].values.erase( key ) )
	{
		return;
	}
	lowerKeyCount( tables.keyCounts, key );
	emitValueChangedSignals( typeId, key, TypeDeregistered );
}

//////////////////////////////////////////////////////////////////////////
// Types plus plug paths
//////////////////////////////////////////////////////////////////////////

void Metadata::registerValue( TypeId typeId, const std::string &plugPath, const InternedString &key, const ConstDataPtr &value )
{
	registerValue( typeId, plugPath, key, PlugValueFunction( [value]( const Plug * ) { return value; } ) );
}

void Metadata::registerValue( TypeId typeId, const std::string &plugPath, const InternedString &key, const PlugValueFunction &value )
{
	checkFunction( value, key );
	TypeTables &tables = g_graphComponentMetadataMap.get();
	GraphComponentMetadata &record = tables.records[typeId];
	const StringAlgo::MatchPatternPath patternPath = StringAlgo::matchPatternPath( plugPath, '.' );
	setCountedEntry( record.plugPaths[patternPath], key, value, { &tables.keyCounts, &record.plugPathKeyCounts } );
	emitPlugValueChangedSignals( typeId, plugPath, patternPath, key, TypeRegistered );
}

void Metadata::deregisterValue( TypeId typeId, const std::string &plugPath, const InternedString &key )
{
	TypeTables &tables = g_graphComponentMetadataMap.get();
	GraphComponentMetadata &record = tables.records[typeId];
	const StringAlgo::MatchPatternPath patternPath = StringAlgo::matchPatternPath( plugPath, '.' );
	if( !record.plugPaths[patternPath].erase( key ) )
	{
		return;
	}
	lowerKeyCount( tables.keyCounts, key );
	lowerKeyCount( record.plugPathKeyCounts, key );
	emitPlugValueChangedSignals( typeId, plugPath, patternPath, key, TypeDeregistered );
}

//////////////////////////////////////////////////////////////////////////
// Instances
//////////////////////////////////////////////////////////////////////////

namespace
{

// Absent for a removal; present, and possibly null, for a registration.
using OptionalValue = std::optional<ConstDataPtr>;

/// The body of every do, undo and redo of an instance value: edits the
/// table, then announces the change.
void registerInstanceValueAction( GraphComponent *target, const InternedString &key, const OptionalValue &value, bool persistent )
{
	InstanceValues *values = instanceMetadata( target, value.has_value() );
	if( !values )
	{
		return;
	}

	auto it = values->find( key );
	if( value )
	{
		if( it != values->end() )
		{
			values->modify( it, [&value, persistent]( NamedInstanceValue &entry ) {
				entry.value = *value;
				entry.persistent = persistent;
			} );
		}
		else
		{
			values->get<1>().push_back( { key, *value, persistent } );
		}
	}
	else if( it != values->end() )
	{
		values->erase( it );
	}

	const Metadata::ValueChangedReason reason = value ? Metadata::InstanceRegistered : Metadata::InstanceDeregistered;

	if( target->isInstanceOf( NodeTypeId ) )
	{
		Node *node = static_cast<Node *>( target );
		Metadata::nodeValueChangedSignal()( node->typeId(), key, node );
		if( NodeSignalsPtr signals = nodeSignals( node, false ) )
		{
			signals->nodeSignal( node, key, reason );
		}
	}
	else if( target->isInstanceOf( PlugTypeId ) )
	{
		Plug *plug = static_cast<Plug *>( target );
		if( Node *node = plug->node() )
		{
			Metadata::plugValueChangedSignal()( node->typeId(), plug->relativeName( node ), key, plug );
			if( NodeSignalsPtr signals = nodeSignals( node, false ) )
			{
				signals->plugSignal( plug, key, reason );
			}
		}
	}
}

void registerInstanceValue( GraphComponent *target, const InternedString &key, const OptionalValue &newValue, bool persistent )
{
	Action::Function undoFn;
	const InstanceValues *values = instanceMetadata( target, false );
	const NamedInstanceValue *old = values ? findEntry( *values, key ) : nullptr;
	if( old )
	{
		if( newValue && persistent == old->persistent )
		{
			const ConstDataPtr &v = *newValue;
			if( v == old->value || ( v && old->value && old->value->isEqualTo( v.get() ) ) )
			{
				return;
			}
		}
		undoFn = [target, key, oldValue = OptionalValue( old->value ), oldPersistent = old->persistent] {
			registerInstanceValueAction( target, key, oldValue, oldPersistent );
		};
	}
	else
	{
		if( !newValue )
		{
			return;
		}
		undoFn = [target, key] {
			registerInstanceValueAction( target, key, std::nullopt, true );
		};
	}

	// Metadata edits do not change what background tasks compute, so they
	// are not cancelled.
	Detail::enactEdit(
		target,
		[target, key, newValue, persistent] { registerInstanceValueAction( target, key, newValue, persistent ); },
		undoFn,
		/* cancelBackgroundTasks = */ false
	);
}

} // namespace

void Metadata::registerValue( GraphComponent *target, const InternedString &key, const ConstDataPtr &value, bool persistent )
{
	Detail::throwIfNull( target, "Metadata::registerValue", "target" );
	registerInstanceValue( target, key, OptionalValue( value ), persistent );
}

void Metadata::deregisterValue( GraphComponent *target, const InternedString &key )
{
	Detail::throwIfNull( target, "Metadata::deregisterValue", "target" );
	registerInstanceValue( target, key, std::nullopt, false );
}

void Metadata::instanceDestroyed( GraphComponent *graphComponent )
{
	// Most components never had a value: spare them the entry's lock.
	InstanceMap *instances = g_instanceMetadataMap.peek();
	if( instances && !instances->empty() )
	{
		instances->erase( graphComponent );
	}

	if( !graphComponent->isInstanceOf( NodeTypeId ) )
	{
		return;
	}

	NodeSignalsPtr signals;
	{
		SignalStore &store = signalsMap();
		std::lock_guard<std::recursive_mutex> lock( store.mutex );
		auto it = store.map.find( static_cast<const Node *>( graphComponent ) );
		if( it == store.map.end() )
		{
			return;
		}
		signals = std::move( it->second );
		store.map.erase( it );
	}

	// An emission under way may still hold the signals; their connections
	// end now all the same. Disconnecting runs outside the lock, since
	// releasing a slot may run arbitrary code.
	signals->nodeSignal.disconnect_all_slots();
	signals->plugSignal.disconnect_all_slots();
}
