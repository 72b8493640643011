#pragma once

#include "Korvel/boxes/SubGraph.h"

namespace Korvel
{

class Box;
TAVRIX_DECLARE_PTR( Box )

class Set;

/// The sub-graph that users make and edit. It is made around a selection of
/// sibling nodes, every connection that crosses its new boundary re-routed
/// through a plug promoted onto it; it promotes further plugs of its nodes
/// on request, and writes its contents to a file that a reference can load.
/// Its plugs come from promotion, and its "enabled" plug from the first box
/// output node that needs one. None of its edits opens an undo scope: the
/// caller's scope makes one step of them.
class Box : public SubGraph
{

	public :

		explicit Box( const std::string &name = defaultName<Box>() );
		~Box() override;

		KORVEL_DECLARE_RUNTIMETYPED( Box, SubGraph )

	public :

		/// Makes a box named "Box" as the last child of `parent` and moves
		/// into it the children of `parent` that `childNodes` holds, in the
		/// order of `parent`'s children, leaving out box input and output
		/// nodes and the nodes that feed a box output node's pass-through.
		/// Each connection between a moved node and a node left in `parent`
		/// then runs through a promoted plug of the box: one per outside
		/// source, and one per inner output that feeds outside nodes.
		///
		/// A promotion that is refused throws, leaving the edits made so
		/// far (inside the caller's undo scope); the plug it was refused for
		/// keeps its connection to its outside source.
		static BoxPtr create( Node *parent, const Set *childNodes );

		/// @name Promotion
		////////////////////////////////////////////////////////////////////
		//@{
		/// Promotes a plug of a node directly inside this box and returns
		/// the box plug made. Throws `Tavrix::Exception` for a plug of any
		/// other node, and passes on promotion's refusals.
		Plug *promotePlug( Plug *plug );
		/// Whether `promotePlug` would succeed.
		bool canPromotePlug( const Plug *plug ) const;
		bool plugIsPromoted( const Plug *plug ) const;
		void unpromotePlug( Plug *plug );
		//@}

		/// Writes the box's child nodes and its plugs (but not "user" nor
		/// those whose names begin "__") to `fileName` through the script's
		/// serialise hook, with the box as the parent. The hook runs in a
		/// default context in which "valuePlugSerialiser:omitParentNodePlugValues"
		/// and "serialiser:includeParentMetadata" are true. Throws
		/// `Tavrix::Exception` for a box outside a script, and passes on the
		/// errors of the hook and of writing the file.
		void exportForReference( const std::string &fileName ) const;

};

} // namespace Korvel
