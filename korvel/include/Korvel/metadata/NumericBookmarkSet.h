#pragma once

#include "Korvel/graph/Set.h"

#include "Tavrix/InternedString.h"

namespace Korvel
{

class Node;
class ScriptNode;
TAVRIX_DECLARE_PTR( Node )
TAVRIX_DECLARE_PTR( ScriptNode )

/// The set of the one node of a script that holds numeric bookmark N, or of
/// no node when none holds it. It follows every change of numeric bookmarks
/// in the metadata registry, and announces a new holder as the old member
/// removed and the new one added, so that the node under a bookmark can be
/// watched like any other set. Holds references to its script and its
/// member.
///
/// Like the other sets, the type is not entered in the core type registry.
class NumericBookmarkSet : public Set
{

	public :

		/// Throws `Tavrix::Exception` for a null script or a bookmark outside 1
		/// to 9.
		NumericBookmarkSet( ScriptNodePtr script, int bookmark );
		~NumericBookmarkSet() override;

		KORVEL_DECLARE_RUNTIMETYPED( NumericBookmarkSet, Set )

	public :

		/// Follows another bookmark number, updating the member. Throws
		/// `Tavrix::Exception` for a number outside 1 to 9, changing nothing.
		void setBookmark( int bookmark );
		int getBookmark() const;

		/// 1 when a node holds the bookmark, else 0.
		std::size_t size() const override;
		/// The holder, or null when there is none; the index is not looked at.
		Tavrix::RunTimeTyped *member( std::size_t index ) override;
		const Tavrix::RunTimeTyped *member( std::size_t index ) const override;
		bool contains( const Tavrix::RunTimeTyped *object ) const override;

	private :

		/// Asks the script for the holder again, and announces a change.
		void updateNode();
		void metadataChanged( Tavrix::InternedString key, Node *node );

		ScriptNodePtr m_script;
		int m_bookmark;
		NodePtr m_node;

};

TAVRIX_DECLARE_PTR( NumericBookmarkSet )

} // namespace Korvel
