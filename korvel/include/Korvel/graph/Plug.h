#pragma once

#include "Korvel/graph/FilteredChildIterator.h"
#include "Korvel/graph/FilteredRecursiveChildIterator.h"
#include "Korvel/graph/GraphComponent.h"

#include <list>

namespace Korvel
{

class Node;

class Plug;
TAVRIX_DECLARE_PTR( Plug )

/// The connection point of a node: a component below a node or another
/// plug, with a direction, behaviour flags, at most one input and any number
/// of outputs. Plugs form trees; connecting a compound plug connects its
/// children pairwise, and a plug whose children are all connected to the
/// children of one other plug takes that plug as its own input too.
///
/// Every connection and flag change of a referenced plug is undoable, is
/// announced on the node's `plugInputChangedSignal` and dirties the plug and
/// everything downstream of it. Plugs still being built or destroyed are
/// changed directly and silently.
class Plug : public GraphComponent
{

	public :

		enum Direction
		{
			/// Never a plug's direction; "any direction" for predicates.
			Invalid = 0,
			In = 1,
			Out = 2
		};

		enum Flags
		{
			None = 0,
			/// Added at run time rather than by its owner's constructor.
			Dynamic = 1,
			/// Written when a script is serialised.
			Serialisable = 2,
			/// May be given an input.
			AcceptsInputs = 4,
			/// Computed values may be cached.
			Cacheable = 8,
			/// Dirty propagation tolerates a dependency cycle through this plug.
			AllowsCycles = 16,
			Default = Serialisable | AcceptsInputs | Cacheable,
			All = Dynamic | Serialisable | AcceptsInputs | Cacheable | AllowsCycles
		};

		explicit Plug( const std::string &name = defaultName<Plug>(), Direction direction = In, unsigned flags = Default );
		~Plug() override;

		KORVEL_DECLARE_RUNTIMETYPED( Plug, GraphComponent )

	public :

		/// Selects the children that are instances of T and, unless D is
		/// Invalid, have direction D.
		template<typename T = Plug, Direction D = Invalid>
		struct TypePredicate
		{
			using ChildType = T;

			bool operator()( const GraphComponentPtr &child ) const
			{
				if( !child->isInstanceOf( T::staticTypeId() ) )
				{
					return false;
				}
				return D == Invalid || static_cast<const Plug *>( child.get() )->direction() == D;
			}
		};

		/// Accepts only plugs, of this plug's direction unless this plug takes
		/// no inputs.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Accepts only a node or a plug.
		bool acceptsParent( const GraphComponent *potentialParent ) const override;

		Direction direction() const { return m_direction; }

		/// @name Flags
		////////////////////////////////////////////////////////////////////
		//@{
		unsigned getFlags() const { return m_flags; }
		/// True when every flag of the mask is set.
		bool getFlags( unsigned mask ) const { return ( m_flags & mask ) == mask; }
		/// Undoable for a referenced plug. Emits nothing and dirties nothing.
		void setFlags( unsigned flags );
		void setFlags( unsigned mask, bool enable );
		//@}

		/// The nearest node above the plug.
		Node *node();
		const Node *node() const;

		/// @name Connections
		////////////////////////////////////////////////////////////////////
		//@{
		/// Whether `setInput( input )` would be accepted. Subclasses add
		/// their own conditions to the base answer.
		virtual bool acceptsInput( const Plug *input ) const;
		/// Connects the plug and its children to `input` and its children, or
		/// disconnects them all for a null input. Throws for an input that
		/// `acceptsInput` refuses, before changing anything.
		virtual void setInput( PlugPtr input );

		/// The input, when it is a T.
		template<typename T = Plug>
		T *getInput() const { return dynamic_cast<T *>( m_input ); }

		using OutputContainer = std::list<Plug *>;
		/// The plugs whose input is this plug, in the order they connected.
		const OutputContainer &outputs() const { return m_outputs; }
		/// Disconnects every output.
		void removeOutputs();

		/// A new plug of this plug's kind and settings, with counterparts of
		/// its children, but neither its value nor its input. Subclasses
		/// make plugs of their own type.
		virtual PlugPtr createCounterpart( const std::string &name, Direction direction ) const;
		//@}

		/// Dirties the plug and everything downstream of it: each is marked
		/// dirty and announced once on its node's `plugDirtiedSignal`, at once
		/// unless a `DirtyPropagationScope` is open on this thread, in which
		/// case when the outermost one closes.
		static void propagateDirtiness( Plug *plugToDirty );

	protected :

		/// The full form of `setInput`: `setChildInputs` connects the children
		/// too, and `updateParentInput` lets the parent plug re-derive its
		/// input from its children's.
		void setInput( PlugPtr input, bool setChildInputs, bool updateParentInput );

		/// Called once per batch of dirty propagation, when the plug is first
		/// dirtied in it. The base does nothing.
		virtual void dirty();

		void parentChanging( GraphComponent *newParent ) override;
		void parentChanged( GraphComponent *oldParent ) override;
		void childrenReordered( const std::vector<size_t> &oldIndices ) override;

		/// Dirties the leaf plugs at or below `plug`.
		static void propagateDirtinessForParentChange( Plug *plug );

	private :

		friend class DirtyPropagationScope;
		friend class GraphComponent;

		static void pushDirtyPropagationScope();
		static void popDirtyPropagationScope();
		/// The number of dirty propagation scopes open on this thread.
		static size_t dirtyPropagationScopeDepth();

		void setFlagsInternal( unsigned flags );
		bool acceptsInputInternal( const Plug *input ) const;
		void setInputInternal( PlugPtr input, bool emit );
		void emitInputChanged();
		void updateInputFromChildInputs( Plug *checkFirst );

		class AcceptsInputCache;
		class DirtyPlugs;

		Direction m_direction;
		Plug *m_input;
		OutputContainer m_outputs;
		unsigned m_flags;
		bool m_skipNextInputUpdate;

};

/// The plug children of a component.
using PlugIterator = FilteredChildIterator<Plug::TypePredicate<Plug>>;
/// Every plug below a component, not entering child nodes.
using RecursivePlugIterator = FilteredRecursiveChildIterator<Plug::TypePredicate<Plug>, Plug::TypePredicate<Plug>>;
/// Every In plug below a component, through plugs only.
using RecursiveInputPlugIterator = FilteredRecursiveChildIterator<Plug::TypePredicate<Plug, Plug::In>, Plug::TypePredicate<Plug>>;
/// Every Out plug below a component, through plugs only.
using RecursiveOutputPlugIterator = FilteredRecursiveChildIterator<Plug::TypePredicate<Plug, Plug::Out>, Plug::TypePredicate<Plug>>;

} // namespace Korvel
