/*
 * Checks plain bookmarks, which are on or off for a node, and numeric bookmarks from 1 to 9, where
 * setNumericBookmark() keeps one node per number in a script and one number per node. Both are
 * stored as metadata on the nodes, so tests set them through MetadataAlgo and then read them back
 * or list the keys. Direct registrations supply the cases the setters would not create. Type
 * registrations outlive a node, so the test that makes one removes it again.
 */
#include "MetadataTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

namespace
{

/// A node type of this test's own, for registrations against the type.
class BookmarkNode : public Node
{

	public :

		explicit BookmarkNode( const std::string &name = "BookmarkNode" )
			:	Node( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( BookmarkNode, 194011, "MetadataTest::BookmarkNode", Korvel::Node )

};

const Tavrix::TypeDescription<BookmarkNode> g_bookmarkNodeTypeDescription;

/// script with nodes a, b and box, and box with node c.
struct Graph
{
	// c sits one level deeper than the others, which separates lookups through the whole script
	// from those that stop at direct children.
	Graph()
		:	script( new ScriptNode( "script" ) ), a( new Node( "a" ) ), b( new Node( "b" ) ), box( new Node( "box" ) ), c( new Node( "c" ) )
	{
		script->addChild( a );
		script->addChild( b );
		script->addChild( box );
		box->addChild( c );
	}

	/// The numeric bookmarks of a, b and c, as a text "abc".
	std::string numericBookmarks() const
	{
		// Each number is a single digit and 0 means none, so position tells the node: "037" reads
		// as a without one, b with 3 and c with 7.
		return
			std::to_string( MetadataAlgo::numericBookmark( a.get() ) ) +
			std::to_string( MetadataAlgo::numericBookmark( b.get() ) ) +
			std::to_string( MetadataAlgo::numericBookmark( c.get() ) )
		;
	}

	ScriptNodePtr script;
	NodePtr a;
	NodePtr b;
	NodePtr box;
	NodePtr c;
};

std::vector<std::string> names( const std::vector<NodePtr> &nodes )
{
	std::vector<std::string> result;
	for( const auto &n : nodes )
	{
		result.push_back( n->getName() );
	}
	return result;
}

} // namespace

TEST( BookmarksTest, Bookmarked )
{
	Graph g;
	// b is set before a so that the expected order "a", "b" can only come from the order of the
	// children.
	MetadataAlgo::setBookmarked( g.b.get(), true );
	MetadataAlgo::setBookmarked( g.a.get(), true );
	MetadataAlgo::setBookmarked( g.c.get(), true );
	EXPECT_TRUE( MetadataAlgo::getBookmarked( g.a.get() ) );
	EXPECT_FALSE( MetadataAlgo::getBookmarked( g.box.get() ) );

	// Direct children only, in child order, into an emptied vector.
	std::vector<NodePtr> bookmarks = { g.box };
	MetadataAlgo::bookmarks( g.script.get(), bookmarks );
	EXPECT_EQ( names( bookmarks ), ( std::vector<std::string>{ "a", "b" } ) );
	MetadataAlgo::bookmarks( g.box.get(), bookmarks );
	EXPECT_EQ( names( bookmarks ), ( std::vector<std::string>{ "c" } ) );

	// Clearing removes the key rather than registering false.
	MetadataAlgo::setBookmarked( g.a.get(), false );
	EXPECT_FALSE( MetadataAlgo::getBookmarked( g.a.get() ) );
	std::vector<InternedString> keys;
	Metadata::registeredValues( g.a.get(), keys, true );
	EXPECT_TRUE( keys.empty() );
}

TEST( BookmarksTest, BookmarkedByType )
{
	NodePtr node = new BookmarkNode;
	Metadata::registerValue( BookmarkNode::staticTypeId(), "bookmarked", new BoolData( true ) );
	// Setting and clearing on the instance must leave the type's value alone, so the node still
	// reads as bookmarked afterwards.
	MetadataAlgo::setBookmarked( node.get(), true );
	MetadataAlgo::setBookmarked( node.get(), false );
	// Only the instance value went.
	EXPECT_TRUE( MetadataAlgo::getBookmarked( node.get() ) );
	// The registration is shared by all nodes of the type and would stay after this test.
	Metadata::deregisterValue( BookmarkNode::staticTypeId(), "bookmarked" );
	EXPECT_FALSE( MetadataAlgo::getBookmarked( node.get() ) );
}

TEST( BookmarksTest, NumericBookmarks )
{
	Graph g;
	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.a.get() );
	MetadataAlgo::setNumericBookmark( g.script.get(), 5, g.b.get() );
	MetadataAlgo::setNumericBookmark( g.script.get(), 7, g.c.get() );
	EXPECT_EQ( g.numericBookmarks(), "357" );
	EXPECT_EQ( MetadataAlgo::getNumericBookmark( g.script.get(), 3 ), g.a.get() );
	// c is inside box, so the lookup has to search below the script's direct children.
	EXPECT_EQ( MetadataAlgo::getNumericBookmark( g.script.get(), 7 ), g.c.get() );
	EXPECT_EQ( MetadataAlgo::getNumericBookmark( g.script.get(), 1 ), nullptr );

	// Moving 3 to b takes it from a and takes 5 from b.
	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.b.get() );
	EXPECT_EQ( g.numericBookmarks(), "037" );
	EXPECT_EQ( MetadataAlgo::getNumericBookmark( g.script.get(), 5 ), nullptr );

	// Setting the bookmark a node has already changes nothing.
	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.b.get() );
	// Taking the number from its previous holder must not strip it from b when b is that holder.
	EXPECT_EQ( g.numericBookmarks(), "037" );

	// A null node clears the bookmark everywhere in the script.
	MetadataAlgo::setNumericBookmark( g.script.get(), 7, nullptr );
	EXPECT_EQ( g.numericBookmarks(), "030" );

	// Registered persistent.
	std::vector<InternedString> keys;
	// The last flag narrows the list to persistent values, so the key's presence here is the
	// proof.
	Metadata::registeredValues( g.b.get(), keys, true, true );
	EXPECT_EQ( keys, std::vector<InternedString>{ "numericBookmark3" } );

	// Bookmarks belong to their script.
	ScriptNodePtr otherScript = new ScriptNode( "other" );
	NodePtr d = new Node( "d" );
	otherScript->addChild( d );
	MetadataAlgo::setNumericBookmark( otherScript.get(), 3, d.get() );
	EXPECT_EQ( g.numericBookmarks(), "030" );
	EXPECT_EQ( MetadataAlgo::getNumericBookmark( otherScript.get(), 3 ), d.get() );
}

TEST( BookmarksTest, NumericBookmarksUndo )
{
	Graph g;
	MetadataAlgo::setNumericBookmark( g.script.get(), 2, g.a.get() );
	MetadataAlgo::setNumericBookmark( g.script.get(), 4, g.b.get() );
	{
		UndoScope scope( g.script );
		// This one call makes three changes: it takes 2 from a, takes 4 from b and gives 2 to b. A
		// single undo has to restore them all, from "020" back to "240".
		MetadataAlgo::setNumericBookmark( g.script.get(), 2, g.b.get() );
	}
	EXPECT_EQ( g.numericBookmarks(), "020" );
	g.script->undo();
	EXPECT_EQ( g.numericBookmarks(), "240" );
	g.script->redo();
	EXPECT_EQ( g.numericBookmarks(), "020" );
}

TEST( BookmarksTest, NumericBookmarkReadByPresence )
{
	// Possible only through direct registry edits: several keys, and false.
	Graph g;
	// The lowest number wins, and a bool counts by being there, whatever its value: 4 holds false
	// and is still reported ahead of 6. A value of another type is ignored, so b reads as 0.
	Metadata::registerValue( g.a.get(), "numericBookmark6", new BoolData( true ) );
	Metadata::registerValue( g.a.get(), "numericBookmark4", new BoolData( false ) );
	Metadata::registerValue( g.b.get(), "numericBookmark2", stringData( "not a bool" ) );
	EXPECT_EQ( MetadataAlgo::numericBookmark( g.a.get() ), 4 );
	EXPECT_EQ( MetadataAlgo::numericBookmark( g.b.get() ), 0 );
}

TEST( BookmarksTest, NumericBookmarksOutOfRange )
{
	Graph g;
	MetadataAlgo::setNumericBookmark( g.script.get(), 1, g.a.get() );
	// 0 is what numericBookmark() returns for none, so it cannot be set as a number; 10 and -1 lie
	// just outside and below the range.
	for( int bookmark : { 0, 10, -1 } )
	{
		SCOPED_TRACE( bookmark );
		// Clearing with a null node must reject bad numbers as well. The cast gives both list
		// elements one type, without which the loop would not compile.
		for( Node *node : { g.a.get(), static_cast<Node *>( nullptr ) } )
		{
			EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { MetadataAlgo::setNumericBookmark( g.script.get(), bookmark, node ); }, "Values for numeric bookmarks need to be in {1, ..., 9}." );
		}
		EXPECT_THROW( MetadataAlgo::getNumericBookmark( g.script.get(), bookmark ), Tavrix::Exception );
	}
	// The rejected calls left the bookmark of a untouched.
	EXPECT_EQ( g.numericBookmarks(), "100" );
}
