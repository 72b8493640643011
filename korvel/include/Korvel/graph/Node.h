#pragma once

#include "Korvel/graph/FilteredChildIterator.h"
#include "Korvel/graph/FilteredRecursiveChildIterator.h"
#include "Korvel/graph/GraphComponent.h"

#include <atomic>

namespace Korvel
{

class Plug;
class ScriptNode;

/// The graph component that holds plugs and other nodes. It has a plug named
/// "user" for users' own plugs and announces what happens to its plugs
/// through four signals, which are created on first request. Removing a node
/// from its parent breaks every connection that crosses its boundary.
class Node : public GraphComponent
{

	public :

		explicit Node( const std::string &name = defaultName<Node>() );
		~Node() override;

		KORVEL_DECLARE_RUNTIMETYPED( Node, GraphComponent )

	public :

		/// The In plug "user", which takes no inputs.
		Plug *userPlug();
		const Plug *userPlug() const;

		/// This node when it is a script node, otherwise the nearest script
		/// node above it.
		ScriptNode *scriptNode();
		const ScriptNode *scriptNode() const;

		/// @name Signals
		////////////////////////////////////////////////////////////////////
		//@{
		using PlugSignal = boost::signals2::signal<void ( Plug * )>;
		using PlugErrorSignal = boost::signals2::signal<void ( const Plug *, const Plug *, const std::string & )>;

		/// (plug), when a value was set on one of the node's plugs.
		PlugSignal &plugSetSignal();
		/// (plug), when the input of one of the node's plugs changed.
		PlugSignal &plugInputChangedSignal();
		/// (plug), once for each dirtied plug of the node, when the thread's
		/// outermost dirty propagation scope closes.
		PlugSignal &plugDirtiedSignal();
		/// (plug, source, error), when computing one of the node's plugs failed.
		/// May be requested and emitted on any thread.
		PlugErrorSignal &errorSignal();
		PlugErrorSignal &errorSignal() const;
		//@}

		/// Accepts only plugs and nodes.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Accepts only a node.
		bool acceptsParent( const GraphComponent *potentialParent ) const override;

		/// Whether the node lets `plug` take `inputPlug` (null for a
		/// disconnection) as its input. Subclasses add their own conditions to
		/// the base answer, which is yes.
		virtual bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const;

	protected :

		/// On removal, disconnects every connection that crosses the node's
		/// boundary.
		void parentChanging( GraphComponent *newParent ) override;

	private :

		friend class Plug;
		friend class Process;
		friend class ValuePlug;

		struct Signals;
		Signals *signals() const;

		// Emit only when somebody asked for the signals, so that nodes that
		// nobody observes never allocate them.
		void emitPlugInputChanged( Plug *plug );
		void emitPlugDirtied( Plug *plug );
		void emitPlugSet( Plug *plug );
		// Called on computing threads: the signals are published atomically.
		void emitError( const Plug *plug, const Plug *source, const std::string &error ) const;

		mutable std::atomic<Signals *> m_signals;

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Node )

using NodeIterator = FilteredChildIterator<TypePredicate<Node>>;
using RecursiveNodeIterator = FilteredRecursiveChildIterator<TypePredicate<Node>, TypePredicate<Node>>;

} // namespace Korvel
