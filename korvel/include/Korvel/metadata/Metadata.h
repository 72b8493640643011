#pragma once

#include "Korvel/graph/CatchingSignalCombiner.h"

#include "Tavrix/Data.h"
#include "Tavrix/InternedString.h"
#include "Tavrix/TypeIds.h"

#include "boost/signals2/signal.hpp"

#include <functional>
#include <string>
#include <vector>

namespace Korvel
{

class GraphComponent;
class Node;
class Plug;

/// The process-wide registry of metadata: named values that describe parts
/// of the graph to the user interface and to the rest of the library
/// (nodule types, colours, read-only state, bookmarks, annotations...).
///
/// A value is an immutable `Tavrix::Data`, shared by every lookup and never
/// copied, found by a key on a target. There are four kinds of target:
///
/// - a string target, naming something that is not a graph component
///   ("annotations");
/// - a type of graph component, the value applying to every instance of the
///   type and of its derived types;
/// - a type plus a plug-path pattern ("in.*", "out...."), the value applying
///   to the plugs below components of that type whose path matches;
/// - an instance: one graph component.
///
/// Registrations against string targets and types are defaults: they take
/// effect at once and are not undoable. Instance values are edits of the
/// graph, undoable through the script that holds the component. Every
/// change is announced on the registry's signals.
///
/// Lookups may run on any thread, concurrently with each other and with
/// the creation and destruction of components; they take no lock of the
/// registry's, and a lookup of a key that has no registration allocates
/// nothing. Registrations are edits: they are made at load time or on the
/// thread that edits the graph, never while another thread looks up.
namespace Metadata
{

/// @name Value functions
/// A registration stores a function that makes the value at each lookup; a
/// registration of a constant stores one that returns that same object.
////////////////////////////////////////////////////////////////////////////
//@{
using ValueFunction = std::function<Tavrix::ConstDataPtr ()>;
using GraphComponentValueFunction = std::function<Tavrix::ConstDataPtr ( const GraphComponent *graphComponent )>;
using PlugValueFunction = std::function<Tavrix::ConstDataPtr ( const Plug *plug )>;
//@}

/// @name Registration against string targets
/// Registering a key that the target holds already replaces its value in
/// place, keeping the key's position in `registeredValues`. A null value is
/// a registration like any other. An empty function throws
/// `Tavrix::Exception` and changes nothing. Emits `valueChangedSignal()`.
////////////////////////////////////////////////////////////////////////////
//@{
void registerValue( const Tavrix::InternedString &target, const Tavrix::InternedString &key, const Tavrix::ConstDataPtr &value );
void registerValue( const Tavrix::InternedString &target, const Tavrix::InternedString &key, const ValueFunction &value );
/// Does nothing, and emits nothing, for a key that is not registered.
void deregisterValue( const Tavrix::InternedString &target, const Tavrix::InternedString &key );
//@}

/// @name Registration against types
/// As for string targets. Registrations against node types are announced on
/// `nodeValueChangedSignal()` and on the per-node signals of nodes of the
/// type; those against plug types on `plugValueChangedSignal()` and on the
/// per-node plug signals of the node holding each plug of the type.
/// Registrations against other types are announced nowhere.
////////////////////////////////////////////////////////////////////////////
//@{
void registerValue( Tavrix::TypeId typeId, const Tavrix::InternedString &key, const Tavrix::ConstDataPtr &value );
void registerValue( Tavrix::TypeId typeId, const Tavrix::InternedString &key, const GraphComponentValueFunction &value );
void deregisterValue( Tavrix::TypeId typeId, const Tavrix::InternedString &key );
//@}

/// @name Registration against types plus plug paths
/// `plugPath` is a pattern path whose elements are separated by "." and
/// are glob patterns, with "..." matching any number of elements
/// (`Tavrix::StringAlgo::matchPatternPath`). The value applies to the plugs
/// below instances of the type whose path relative to the instance
/// matches. Announced on `plugValueChangedSignal()` with `plugPath` as
/// written, and on the per-node plug signals of the matching plugs.
////////////////////////////////////////////////////////////////////////////
//@{
void registerValue( Tavrix::TypeId typeId, const std::string &plugPath, const Tavrix::InternedString &key, const Tavrix::ConstDataPtr &value );
void registerValue( Tavrix::TypeId typeId, const std::string &plugPath, const Tavrix::InternedString &key, const PlugValueFunction &value );
void deregisterValue( Tavrix::TypeId typeId, const std::string &plugPath, const Tavrix::InternedString &key );
//@}

/// @name Instance values
/// Values registered on one component. Each change is an undoable edit of
/// the script that holds the component (a component that nothing holds yet,
/// such as one inside its constructor, is changed directly). A registration
/// that would change nothing (the same value, by pointer or by equality,
/// with the same persistence) and the removal of a key that is not there
/// record nothing and emit nothing.
///
/// Changes of values on a node are announced on `nodeValueChangedSignal()`
/// and on the node's own signal; changes on a plug with a node on
/// `plugValueChangedSignal()` and on the node's plug signal; other changes
/// nowhere.
////////////////////////////////////////////////////////////////////////////
//@{
/// `value` may be null. `persistent` says whether the value is meant to be
/// saved with the graph (see `registeredValues`).
void registerValue( GraphComponent *target, const Tavrix::InternedString &key, const Tavrix::ConstDataPtr &value, bool persistent = true );
void deregisterValue( GraphComponent *target, const Tavrix::InternedString &key );

/// Forgets the component's instance values, and a node's per-node signals
/// with their connections, without emitting or recording anything, so that
/// a component made later at the same address inherits nothing. Called by
/// the destructors of `Node` and `Plug`; safe on any thread.
void instanceDestroyed( GraphComponent *graphComponent );
//@}

/// @name Lookup
////////////////////////////////////////////////////////////////////////////
//@{
/// The value registered on a string target, or null.
Tavrix::ConstDataPtr valueInternal( const Tavrix::InternedString &target, const Tavrix::InternedString &key );

/// The value that applies to a component. The first registration found
/// that holds the key decides, even when its value is null:
///
/// 1. the component's own instance value;
/// 2. unless `instanceOnly`, for a plug: the registrations against the types
///    of its ancestors plus plug paths that match the plug's path below
///    them; the nearest ancestor first, for one ancestor its most derived
///    type first, for one type a registration of the plug's exact path
///    before patterns that match it, patterns in a fixed order;
/// 3. unless `instanceOnly`: the registrations against the component's own
///    type and then its base types.
///
/// Value functions run at every lookup, on the thread that looks up.
Tavrix::ConstDataPtr valueInternal( const GraphComponent *target, const Tavrix::InternedString &key, bool instanceOnly = false );

/// `valueInternal` as a `T`: null when there is no value or it is of another
/// type.
template<typename T>
boost::intrusive_ptr<const T> value( const Tavrix::InternedString &target, const Tavrix::InternedString &key );
template<typename T>
boost::intrusive_ptr<const T> value( const GraphComponent *target, const Tavrix::InternedString &key, bool instanceOnly = false );
//@}

/// @name Listing
////////////////////////////////////////////////////////////////////////////
//@{
/// Appends the keys registered on a string target, in registration order.
void registeredValues( const Tavrix::InternedString &target, std::vector<Tavrix::InternedString> &keys );

/// Appends the keys of every registration that applies to the component:
/// unless `instanceOnly`, those of its types (base-most first) and, for a
/// plug, of the plug paths that match it (farthest ancestor first); then
/// its instance keys in registration order, with `persistentOnly` only the
/// persistent ones. A key registered in several ways is listed once for
/// each.
void registeredValues( const GraphComponent *target, std::vector<Tavrix::InternedString> &keys, bool instanceOnly = false, bool persistentOnly = false );

/// The nodes below `root` (never `root` itself) that have a value for
/// `key`. Without `instanceOnly`, in depth-first order through child nodes
/// and with the full lookup (a null value does not count); with it, every
/// node holding the key as an instance value, null included, in no
/// particular order. The instance-only form must not run while components
/// are created or destroyed on other threads.
std::vector<Node *> nodesWithMetadata( GraphComponent *root, const Tavrix::InternedString &key, bool instanceOnly = false );
/// As `nodesWithMetadata`, for the plugs below `root`, those of nested
/// nodes included.
std::vector<Plug *> plugsWithMetadata( GraphComponent *root, const Tavrix::InternedString &key, bool instanceOnly = false );
//@}

/// @name Signals
/// Emitted synchronously on the registering thread, after the change.
/// An exception from a slot is reported as an error message and the other
/// slots still run.
////////////////////////////////////////////////////////////////////////////
//@{
enum ValueChangedReason
{
	/// A value was registered against a type, with or without a plug path.
	TypeRegistered = 0,
	/// A type or type plus plug-path value was removed.
	TypeDeregistered = 1,
	/// An instance value was set, or only its persistence changed.
	InstanceRegistered = 2,
	/// An instance value was removed.
	InstanceDeregistered = 3
};

/// (target, key)
using ValueChangedSignal = boost::signals2::signal<void ( Tavrix::InternedString, Tavrix::InternedString ), CatchingSignalCombiner<void>>;
/// (node type id, key, node): the node is null for a registration against
/// a type.
using GlobalNodeValueChangedSignal = boost::signals2::signal<void ( Tavrix::TypeId, Tavrix::InternedString, Node * ), CatchingSignalCombiner<void>>;
/// (type id, plug path, key, plug): the plug is null for a registration
/// against a type; for an instance value the type is that of the plug's node
/// and the path that of the plug below it.
using GlobalPlugValueChangedSignal = boost::signals2::signal<void ( Tavrix::TypeId, const std::string &, Tavrix::InternedString, Plug * ), CatchingSignalCombiner<void>>;
/// (node, key, reason)
using NodeValueChangedSignal = boost::signals2::signal<void ( Node *, Tavrix::InternedString, ValueChangedReason ), CatchingSignalCombiner<void>>;
/// (plug, key, reason)
using PlugValueChangedSignal = boost::signals2::signal<void ( Plug *, Tavrix::InternedString, ValueChangedReason ), CatchingSignalCombiner<void>>;

/// Changes on string targets.
ValueChangedSignal &valueChangedSignal();
/// Changes that concern nodes, of any node.
GlobalNodeValueChangedSignal &nodeValueChangedSignal();
/// Changes that concern plugs, of any node.
GlobalPlugValueChangedSignal &plugValueChangedSignal();

/// The changes that concern one node. Its two signals are made on the first
/// request for either, and live until the node is destroyed; only nodes
/// whose signals were requested receive per-node emissions. Safe on any
/// thread.
NodeValueChangedSignal &nodeValueChangedSignal( Node *node );
/// The changes that concern the plugs of one node.
PlugValueChangedSignal &plugValueChangedSignal( Node *node );
//@}

} // namespace Metadata

template<typename T>
boost::intrusive_ptr<const T> Metadata::value( const Tavrix::InternedString &target, const Tavrix::InternedString &key )
{
	Tavrix::ConstDataPtr v = valueInternal( target, key );
	if( v && v->isInstanceOf( T::staticTypeId() ) )
	{
		return boost::static_pointer_cast<const T>( v );
	}
	return nullptr;
}

template<typename T>
boost::intrusive_ptr<const T> Metadata::value( const GraphComponent *target, const Tavrix::InternedString &key, bool instanceOnly )
{
	Tavrix::ConstDataPtr v = valueInternal( target, key, instanceOnly );
	if( v && v->isInstanceOf( T::staticTypeId() ) )
	{
		return boost::static_pointer_cast<const T>( v );
	}
	return nullptr;
}

} // namespace Korvel
