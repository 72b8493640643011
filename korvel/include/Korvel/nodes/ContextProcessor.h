#pragma once

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"

#include "Tavrix/RefCounted.h"

#include "boost/intrusive_ptr.hpp"

namespace Korvel
{

/// The base of nodes that pass the value of "in" to "out" unchanged, but
/// evaluate "in" in a changed context: with variables added, removed or
/// changed, or at another frame. A subclass says which of its plugs change
/// the context (`affectsContext`) and how (`processContext`); the base makes
/// "in" and "out" from a prototype plug, maps the plugs below them onto each
/// other, declares the dependencies and forwards every output.
///
/// The base adds no hash of its own: the hash of an output is that of its
/// input in the changed context, so the value cached for the input in that
/// context serves the output too. Two processors that make the same context
/// share cache entries, and a disabled one is invisible to the caches.
///
/// "enabled" and whatever `processContext` reads are evaluated without the
/// context variables registered for the type of "in" (see
/// `ContextAlgo::GlobalScope`); the edits go to a copy that still has them.
class ContextProcessor : public ComputeNode
{

	public :

		explicit ContextProcessor( const std::string &name = defaultName<ContextProcessor>() );
		~ContextProcessor() override;

		KORVEL_DECLARE_RUNTIMETYPED( ContextProcessor, ComputeNode )

	public :

		/// Makes "in", an input counterpart of `plug`, and "out", an output
		/// counterpart, each given the colours of `plug`. Throws when the node
		/// already has "in" or "out", making nothing.
		void setup( const Plug *plug );

		/// @name Plugs
		/// "in" and "out" are found by name, so they serve whoever added
		/// them; each accessor gives null for a missing plug or one of
		/// another type.
		////////////////////////////////////////////////////////////////////
		/// @{
		Plug *inPlug();
		const Plug *inPlug() const;
		Plug *outPlug();
		const Plug *outPlug() const;
		BoolPlug *enabledPlug() override;
		const BoolPlug *enabledPlug() const override;
		/// @}

		/// The match under "in" of a value plug under "out".
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

		/// A plug under "in" affects its match under "out"; "enabled" and
		/// the plugs that change the context affect every leaf of "out".
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		/// For a plug under "out", the hash of its match under "in" in the
		/// processed context.
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		/// For a plug under "out", the value of its match under "in" in the
		/// processed context.
		void compute( ValuePlug *output, const Context *context ) const override;

		/// An owning copy of the context in which "in" is evaluated when
		/// "out" is read in the current context, for clients that evaluate
		/// the input themselves.
		ContextPtr inPlugContext() const;

	protected :

		/// Whether a change of `input` changes the context that
		/// `processContext` makes.
		virtual bool affectsContext( const Plug *input ) const = 0;
		/// Edits the context of `context` in place. Values may be lent to
		/// the scope without copying; whatever keeps them alive goes into
		/// `storage`, which lives exactly as long as the scope.
		virtual void processContext( Context::EditableScope &context, boost::intrusive_ptr<const Tavrix::RefCounted> &storage ) const = 0;

		/// Maps a plug under "out" to its match under "in" and the other way
		/// round; "in" and "out" map to each other whatever their type, and
		/// below them only value plugs are matched. Null for any other plug.
		const Plug *oppositePlug( const Plug *plug ) const;
		/// The plug under `oppositeAncestor` found by the names that lead
		/// from `plugAncestor` down to `plug`, or null.
		static const Plug *correspondingDescendant( const Plug *plug, const Plug *plugAncestor, const Plug *oppositeAncestor );

		/// The processed context of one evaluation: current from its
		/// construction to its end, and holding the storage of the values
		/// lent to it.
		class ProcessedScope : public Context::EditableScope
		{

			public :

				ProcessedScope( const Context *context, const ContextProcessor *processor );
				~ProcessedScope();

			private :

				boost::intrusive_ptr<const Tavrix::RefCounted> m_storage;

		};

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( ContextProcessor )

} // namespace Korvel
