#pragma once

#include "Korvel/graph/Node.h"

#include <vector>

namespace Korvel
{

// The typed plugs live in the layer above the graph; a dependency node only
// hands out a pointer to its enabled plug, so the declaration is enough here.
template<typename T>
class TypedPlug;
using BoolPlug = TypedPlug<bool>;

/// A node that states which of its plugs each input affects, so that dirty
/// propagation can follow its inputs to its outputs. The base of the
/// library's processing nodes.
class DependencyNode : public Node
{

	public :

		explicit DependencyNode( const std::string &name = defaultName<DependencyNode>() );
		~DependencyNode() override;

		KORVEL_DECLARE_RUNTIMETYPED( DependencyNode, Node )

	public :

		using AffectedPlugsContainer = std::vector<const Plug *>;

		/// Appends to `outputs` every plug of this node whose value depends on
		/// the leaf plug `input`. Overrides call the base, which throws for a
		/// plug that has children.
		virtual void affects( const Plug *input, AffectedPlugsContainer &outputs ) const = 0;

		/// The plug that switches the node on and off, or null; the base
		/// has none.
		virtual BoolPlug *enabledPlug();
		virtual const BoolPlug *enabledPlug() const;

		/// The input whose value passes through to `output` while the node is
		/// disabled, or null.
		virtual Plug *correspondingInput( const Plug *output );
		virtual const Plug *correspondingInput( const Plug *output ) const;

};

TAVRIX_DECLARE_PTR( DependencyNode )

} // namespace Korvel
