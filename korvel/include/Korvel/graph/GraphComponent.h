#pragma once

#include "Korvel/graph/CatchingSignalCombiner.h"
#include "Korvel/graph/ChildVector.h"
#include "Korvel/graph/TypeIds.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/RunTimeTyped.h"

#include "boost/signals2/signal.hpp"
#include "boost/signals2/trackable.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Korvel
{

class GraphComponent;
TAVRIX_DECLARE_PTR( GraphComponent )
class ScriptNode;

namespace Detail
{

// True for a class that declared a library type id of its own.
template<typename T, typename = void>
struct HasOwnLibraryTypeId : std::false_type
{
};

template<typename T>
struct HasOwnLibraryTypeId<T, std::void_t<typename T::TypedClass>>
	:	std::bool_constant<std::is_same_v<typename T::TypedClass, T> && isLibraryTypeId( T::staticTypeIdValue )>
{
};

} // namespace Detail

/// The named element of the component tree that the whole library is built
/// from: nodes, plugs and scripts are all graph components. A component owns
/// its children in a fixed order, knows its parent, keeps its name unique
/// among its siblings and announces every change through signals, which are
/// created only when somebody asks for one.
///
/// Every structural edit of a referenced component is undoable: it is handed
/// to `Action::enact`, which records it in the script that owns the
/// component. Components that are still unreferenced (inside their
/// constructors) are edited directly and silently.
///
/// A slot that is bound to a component with `boost::bind` is disconnected
/// automatically when the component dies.
class GraphComponent : public Tavrix::RunTimeTyped, public boost::signals2::trackable
{

	public :

		/// Throws `Tavrix::Exception` when the name is not valid: a name starts
		/// with an ASCII letter or "_", followed by ASCII letters, digits and "_".
		explicit GraphComponent( const std::string &name = defaultName<GraphComponent>() );
		~GraphComponent() override;

		/// @name Run-time typing
		/// Written out rather than declared with the usual macro, because the
		/// root of the library's classes also answers "no" inline for every
		/// library id that no class below has claimed, instead of asking the
		/// type registry.
		////////////////////////////////////////////////////////////////////
		//@{
		using BaseClass = Tavrix::RunTimeTyped;
		using TypedClass = GraphComponent;
		static constexpr Tavrix::TypeId staticTypeIdValue = GraphComponentTypeId;
		static Tavrix::TypeId staticTypeId() { return GraphComponentTypeId; }
		static const char *staticTypeName() { return "Korvel::GraphComponent"; }
		static Tavrix::TypeId baseTypeId() { return Tavrix::RunTimeTyped::staticTypeId(); }
		static const char *baseTypeName() { return Tavrix::RunTimeTyped::staticTypeName(); }
		Tavrix::TypeId typeId() const override { return GraphComponentTypeId; }
		const char *typeName() const override { return "Korvel::GraphComponent"; }
		bool isInstanceOf( Tavrix::TypeId typeId ) const override
		{
			return typeId == GraphComponentTypeId || ( !isLibraryTypeId( typeId ) && Tavrix::RunTimeTyped::isInstanceOf( typeId ) );
		}
		bool isInstanceOf( const char *typeName ) const override
		{
			return !std::strcmp( typeName, "Korvel::GraphComponent" ) || Tavrix::RunTimeTyped::isInstanceOf( typeName );
		}
		static bool inheritsFrom( Tavrix::TypeId typeId )
		{
			return Tavrix::RunTimeTyped::staticTypeId() == typeId || Tavrix::RunTimeTyped::inheritsFrom( typeId );
		}
		static bool inheritsFrom( const char *typeName )
		{
			return !std::strcmp( Tavrix::RunTimeTyped::staticTypeName(), typeName ) || Tavrix::RunTimeTyped::inheritsFrom( typeName );
		}
		//@}

		using ChildContainer = ChildVector<GraphComponentPtr>;
		using ChildIterator = ChildContainer::const_iterator;

		/// @name Naming
		////////////////////////////////////////////////////////////////////
		//@{
		/// Renames the component and returns the name actually given: a
		/// name a sibling already has gets a numeric suffix that no sibling
		/// of the same stem has (asking for "node" beside "node" and "node3"
		/// gives "node4"). Undoable; call it on referenced components only.
		const Tavrix::InternedString &setName( const Tavrix::InternedString &name );
		const Tavrix::InternedString &getName() const { return m_name; }
		/// The dotted path from the root, the root's own name included.
		std::string fullName() const;
		/// The dotted path from below `ancestor` down to this component, or
		/// `fullName()` for a null ancestor. Throws when `ancestor` is not a
		/// strict ancestor.
		std::string relativeName( const GraphComponent *ancestor ) const;
		/// The text after the last ":" of a qualified type name:
		/// "Korvel::Node" gives "Node".
		static std::string unprefixedTypeName( const char *typeName );
		/// The default name of components of type T: its unprefixed type name.
		template<typename T>
		static std::string defaultName() { return unprefixedTypeName( T::staticTypeName() ); }
		//@}

		/// @name Parenting
		////////////////////////////////////////////////////////////////////
		//@{
		virtual bool acceptsChild( const GraphComponent *potentialChild ) const;
		virtual bool acceptsParent( const GraphComponent *potentialParent ) const;

		/// Adds the child at the end, moving it from any parent it had and
		/// making its name unique among its new siblings.
		void addChild( GraphComponentPtr child );
		/// Replaces the child called `name` (if any) with `child`, named so.
		void setChild( const Tavrix::InternedString &name, GraphComponentPtr child );
		void removeChild( GraphComponentPtr child );
		/// Removes every child, last first, each removal an edit of its own.
		void clearChildren();
		/// Puts the children in a new order, which must list each of them
		/// once. Undoable; call it on referenced components only.
		void reorderChildren( const ChildContainer &newOrder );

		const ChildContainer &children() const { return m_children; }

		/// The first child called `name`, if it is a T.
		template<typename T = GraphComponent>
		T *getChild( const Tavrix::InternedString &name ) { return cast<T>( getChildInternal( name ) ); }
		template<typename T = GraphComponent>
		const T *getChild( const Tavrix::InternedString &name ) const { return cast<T>( getChildInternal( name ) ); }

		/// The child at `index`, if there is one and it is a T. Classes that
		/// add children in their constructors reach them this way.
		template<typename T = GraphComponent>
		T *getChild( size_t index ) { return index < m_children.size() ? cast<T>( m_children[index].get() ) : nullptr; }
		template<typename T = GraphComponent>
		const T *getChild( size_t index ) const { return index < m_children.size() ? cast<T>( m_children[index].get() ) : nullptr; }

		/// The component reached by a dotted path of child names below this
		/// one ("in.x"), if it is a T. Empty pieces of the path are skipped.
		template<typename T = GraphComponent>
		T *descendant( const std::string &relativePath ) { return cast<T>( descendantInternal( relativePath ) ); }
		template<typename T = GraphComponent>
		const T *descendant( const std::string &relativePath ) const { return cast<T>( descendantInternal( relativePath ) ); }

		template<typename T = GraphComponent>
		T *parent() { return cast<T>( m_parent ); }
		template<typename T = GraphComponent>
		const T *parent() const { return cast<T>( m_parent ); }

		/// The nearest strict ancestor that is an instance of `type`. The
		/// script node is known without a walk up the tree.
		GraphComponent *ancestor( Tavrix::TypeId type );
		const GraphComponent *ancestor( Tavrix::TypeId type ) const;
		template<typename T>
		T *ancestor();
		template<typename T>
		const T *ancestor() const { return const_cast<GraphComponent *>( this )->ancestor<T>(); }

		/// The nearest strict ancestor of both components that is an instance
		/// of `type`. Neither component is a candidate itself.
		GraphComponent *commonAncestor( const GraphComponent *other, Tavrix::TypeId type );
		const GraphComponent *commonAncestor( const GraphComponent *other, Tavrix::TypeId type ) const;

		/// True when this component is a strict ancestor of `other`.
		bool isAncestorOf( const GraphComponent *other ) const;
		/// The position among the parent's children; there must be a parent.
		/// Costs the same however many siblings there are.
		size_t index() const { return m_slot - m_parent->m_children.gap(); }
		//@}

		/// @name Signals
		/// Created together, on the first request for any of them.
		////////////////////////////////////////////////////////////////////
		//@{
		using ComponentSignal = boost::signals2::signal<void ( GraphComponent * )>;
		using ComponentPairSignal = boost::signals2::signal<void ( GraphComponent *, GraphComponent * )>;
		using ChildOrderSignal = boost::signals2::signal<void ( GraphComponent *, const std::vector<size_t> & ), CatchingSignalCombiner<void>>;

		/// (component), after a rename, its undo and its redo.
		ComponentSignal &nameChangedSignal();
		/// (parent, child), once the child is in place.
		ComponentPairSignal &childAddedSignal();
		/// (parent, child), once the child has left.
		ComponentPairSignal &childRemovedSignal();
		/// (child, old parent), after the component was added, removed,
		/// moved, or orphaned by its parent's destruction.
		ComponentPairSignal &parentChangedSignal();
		/// (parent, old indices): for each new position, the index the
		/// child had before. Exceptions of slots are reported, not thrown.
		ChildOrderSignal &childrenReorderedSignal();
		//@}

	protected :

		/// Called before the parent changes; `newParent` is null when the
		/// component is being removed or its parent destroyed.
		virtual void parentChanging( GraphComponent *newParent );
		/// Called after the parent changed.
		virtual void parentChanged( GraphComponent *oldParent );
		/// Called after the children were reordered, with the index each
		/// child had before, by new position.
		virtual void childrenReordered( const std::vector<size_t> &oldIndices );

		/// For constructors of classes that add children: stores the number of
		/// children present before the class's first one in a per-class static,
		/// and checks that every later instance agrees.
		void storeIndexOfNextChild( size_t &index ) const;
		/// Throws if `potentialChild` may not become a child of this component.
		void throwIfChildRejected( const GraphComponent *potentialChild ) const;
		/// For the script node alone: makes this component the script node
		/// of its descendants (from its constructor, as its base classes
		/// add children before it is one) or gives them back to the script
		/// node above it (from its destructor, after which it is none).
		void setScriptOfDescendants( bool isTheirScript );

	private :

		// The five signals of a component, allocated together on the first
		// request for any of them.
		struct Signals
		{
			ComponentSignal nameChangedSignal;
			ComponentPairSignal childAddedSignal;
			ComponentPairSignal childRemovedSignal;
			ComponentPairSignal parentChangedSignal;
			ChildOrderSignal childrenReorderedSignal;
		};

		// Emitting belongs to the component alone: the accessors above hand
		// out the signals to connect to, never the means to fire them.
		Signals *signals();

		// These casts are made on every edit and every dirtied plug. A class
		// of the library answers them through its inline type-id checks; any
		// other class (including a subclass that has no id of its own) through
		// a C++ cast.
		template<typename T, typename S>
		static T *cast( S *component )
		{
			if constexpr( std::is_base_of_v<T, S> )
			{
				return component;
			}
			else if constexpr( Detail::HasOwnLibraryTypeId<T>::value )
			{
				return component && component->isInstanceOf( T::staticTypeIdValue ) ? static_cast<T *>( component ) : nullptr;
			}
			else
			{
				return dynamic_cast<T *>( component );
			}
		}

		GraphComponent *getChildInternal( const Tavrix::InternedString &name ) const;
		GraphComponent *descendantInternal( const std::string &relativePath ) const;

		void setNameInternal( const Tavrix::InternedString &name );
		void addChildInternal( GraphComponentPtr child, size_t index );
		void removeChildInternal( GraphComponentPtr child, bool emitParentChanged );
		/// Stores the slots of the children that an insertion or removal at
		/// `index` moved, given the container's gap before it.
		void renumberChildren( size_t oldGap, size_t index, bool inserted );
		/// Renumbers every child after a new order.
		void childrenWereReordered();
		/// The script node of this component's children.
		GraphComponent *scriptOfChildren() const;
		/// Gives this component and its descendants `script` as their script
		/// node, walking down only as far as that changes anything.
		void setScript( GraphComponent *script );

		class ParentChangeGuard;
		class ChildNames;

		std::unique_ptr<Signals> m_signals;
		Tavrix::InternedString m_name;
		GraphComponent *m_parent;
		/// The nearest strict ancestor that is a script node: every edit is
		/// recorded by it, and finding it by walking up the tree would make
		/// building a deeply nested tree cost the square of its depth. A
		/// change of parent updates the subtree that moves, and walks it only
		/// when its script node changes.
		GraphComponent *m_script;
		/// The position in the parent's storage of children, which `index()`
		/// reads; every edit of the parent's children keeps it.
		size_t m_slot;
		ChildContainer m_children;
		/// An index of the children's names, built once there are enough of
		/// them, so that keeping names unique costs the same however many
		/// siblings a component has.
		std::unique_ptr<ChildNames> m_childNames;

};

template<typename T>
T *GraphComponent::ancestor()
{
	if constexpr( std::is_same_v<std::remove_const_t<T>, ScriptNode> )
	{
		return static_cast<T *>( m_script );
	}
	for( GraphComponent *a = m_parent; a; a = a->m_parent )
	{
		if( T *t = cast<T>( a ) )
		{
			return t;
		}
	}
	return nullptr;
}

} // namespace Korvel
