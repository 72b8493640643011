#pragma once

#include "Korvel/graph/DependencyNode.h"

namespace Korvel
{

/// A node that holds other nodes. It computes nothing and has no plugs of
/// its own beyond "user"; its outputs are fed through connections from the
/// nodes inside it. What it answers about pass-through (which plug enables
/// it, and which input reaches an output while it is disabled) it reads
/// from those nodes and their connections.
class SubGraph : public DependencyNode
{

	public :

		explicit SubGraph( const std::string &name = defaultName<SubGraph>() );
		~SubGraph() override;

		KORVEL_DECLARE_RUNTIMETYPED( SubGraph, DependencyNode )

	public :

		/// Only what the base class reports: the connections inside carry
		/// every dependency.
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;

		/// The child named "enabled" when it is a `BoolPlug`, else null.
		BoolPlug *enabledPlug() override;
		const BoolPlug *enabledPlug() const override;

		/// The plug of this sub-graph whose value reaches `output` while the
		/// sub-graph is disabled, or null. That is the plug found upstream
		/// of the pass-through of the box output node feeding `output`,
		/// when the pass-through is connected; otherwise, the plug found
		/// upstream of the corresponding input of the inner node feeding
		/// `output`, when that node's "enabled" takes this sub-graph's
		/// "enabled" directly as its input. Never throws.
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

};

TAVRIX_DECLARE_PTR( SubGraph )

} // namespace Korvel
