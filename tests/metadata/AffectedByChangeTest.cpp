/*
 * Checks the MetadataAlgo predicates that tell whether a metadata change can alter what is read
 * for a component, using tables of cases. The first test passes a bare key, the second a source
 * component and a key, and the last two a type id with an optional source node or plug. No
 * metadata is registered: the arguments alone describe the change, so rows are independent and
 * need no cleanup. Rows name components by path, which a Graph built afresh in each tree-based
 * test turns into pointers.
 */
#include "MetadataTestUtils.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

namespace
{

/// script
///   box (OtherNode)
///     node (TestNode: in.x, in.y, out; in is a TestPlug)
///   loose (DerivedTestNode)
struct Graph
{
	// Paths resolve through parenthood, so the lookups below work only once these addChild() calls
	// have linked the tree.
	Graph()
		:	script( new ScriptNode( "script" ) ), box( new OtherNode( "box" ) ), node( new TestNode( "node" ) ), loose( new DerivedTestNode( "loose" ) )
	{
		script->addChild( box );
		box->addChild( node );
		script->addChild( loose );
	}

	// The empty path stands for the script itself, since descendant() looks below it. The result
	// is a raw pointer into the tree and is usable only while this Graph lives.
	GraphComponent *operator()( const std::string &path )
	{
		return path.empty() ? script.get() : script->descendant<GraphComponent>( path );
	}

	Plug *plug( const std::string &path ) { return script->descendant<Plug>( path ); }
	// Same rule for the empty path, but typed as Node so that the result can be passed as the
	// source node of a change.
	Node *nodeAt( const std::string &path ) { return path.empty() ? script.get() : script->descendant<Node>( path ); }

	ScriptNodePtr script;
	OtherNodePtr box;
	TestNodePtr node;
	DerivedTestNodePtr loose;
};

} // namespace

TEST( AffectedByChangeTest, Keys )
{
	struct Case
	{
		const char *key;
		bool readOnly;
		bool bookmarked;
		bool numericBookmark;
		bool annotations;
	};
	// No key belongs to more than one predicate. A numeric bookmark key needs exactly one digit
	// from 1 to 9 after the prefix, so 0, 10 and a missing digit fail, as does a prefix that
	// starts later in the key. Annotation keys match on "annotation:" alone, even with nothing
	// behind it, while "annotations" without the colon does not.
	const Case cases[] = {
		{ "readOnly", true, false, false, false },
		{ "childNodesAreReadOnly", true, false, false, false },
		{ "bookmarked", false, true, false, false },
		{ "numericBookmark1", false, false, true, false },
		{ "numericBookmark9", false, false, true, false },
		{ "numericBookmark0", false, false, false, false },
		{ "numericBookmark10", false, false, false, false },
		{ "numericBookmark", false, false, false, false },
		{ "xnumericBookmark1", false, false, false, false },
		{ "annotation:a:text", false, false, false, true },
		{ "annotation:", false, false, false, true },
		{ "a:text", false, false, false, false },
		{ "a:color", false, false, false, false },
		{ "a:user", false, false, false, false },
		{ "annotations", false, false, false, false },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.key );
		EXPECT_EQ( MetadataAlgo::readOnlyAffectedByChange( c.key ), c.readOnly );
		EXPECT_EQ( MetadataAlgo::bookmarkedAffectedByChange( c.key ), c.bookmarked );
		EXPECT_EQ( MetadataAlgo::numericBookmarkAffectedByChange( c.key ), c.numericBookmark );
		EXPECT_EQ( MetadataAlgo::annotationsAffectedByChange( c.key ), c.annotations );
	}
}

TEST( AffectedByChangeTest, ReadOnlyBySource )
{
	Graph g;
	struct Case
	{
		const char *component;
		const char *source;
		const char *key;
		bool expected;
	};
	// "readOnly" counts on the component itself or on an ancestor at any height: for
	// "box.node.in.x" the empty source is the script, three levels above the plug's parent. It
	// never works upwards, so a change on box.node leaves box alone. "childNodesAreReadOnly"
	// counts only from above, hence false when component and source are both box.node.
	const Case cases[] = {
		{ "box.node", "box.node", "readOnly", true },
		{ "box.node", "box", "readOnly", true },
		{ "box.node.in.x", "", "readOnly", true },
		{ "box.node", "loose", "readOnly", false },
		{ "box", "box.node", "readOnly", false },
		{ "box.node", "box.node", "childNodesAreReadOnly", false },
		{ "box.node", "box", "childNodesAreReadOnly", true },
		// True, although that key on the plug's own node cannot make the plug
		// read-only: the node is a strict ancestor of the plug.
		{ "box.node.in", "box.node", "childNodesAreReadOnly", true },
		{ "box.node", "box", "bookmarked", false },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( std::string( c.component ) + " " + c.source + " " + c.key );
		EXPECT_EQ( MetadataAlgo::readOnlyAffectedByChange( g( c.component ), g( c.source ), c.key ), c.expected );
	}
}

TEST( AffectedByChangeTest, NodeChanges )
{
	Graph g;
	struct Case
	{
		const char *component;
		TypeId typeId;
		/// Null for a registration against the type.
		const char *sourceNode;
		bool affected;
		bool childAffected;
		bool ancestorAffected;
	};
	// A registration against a type reaches derived types but not base types: NodeTypeId affects
	// box.node, DerivedTestNodeTypeId does not. With NodeTypeId the ancestor column is true as
	// well, because box and script are nodes too. Once a source node is given, only that node
	// counts, so a change on "loose" leaves box.node unaffected although the type id would fit it.
	const Case cases[] = {
		{ "box.node", TestNodeTypeId, nullptr, true, false, false },
		{ "box.node", DerivedTestNodeTypeId, nullptr, false, false, false },
		{ "box.node", OtherNodeTypeId, nullptr, false, false, true },
		{ "box.node", NodeTypeId, nullptr, true, false, true },
		{ "box", TestNodeTypeId, nullptr, false, true, false },
		{ "", DerivedTestNodeTypeId, nullptr, false, true, false },
		{ "", OtherNodeTypeId, nullptr, false, true, false },
		{ "box.node.in.x", TestNodeTypeId, nullptr, false, false, true },
		// Plug children are no child nodes.
		{ "box.node", PlugTypeId, nullptr, false, false, false },
		{ "box.node", TestNodeTypeId, "box.node", true, false, false },
		{ "box.node", TestNodeTypeId, "loose", false, false, false },
		{ "box.node", OtherNodeTypeId, "box", false, false, true },
		{ "box", TestNodeTypeId, "box.node", false, true, false },
		{ "", ScriptNodeTypeId, "", true, false, false },
		{ "box.node.in", TestNodeTypeId, "box.node", false, false, true },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( std::string( c.component ) + " " + std::to_string( c.typeId ) + " " + ( c.sourceNode ? c.sourceNode : "null" ) );
		// Null and "" differ here: null means a change to the type, "" a change on the script
		// instance.
		const Node *source = c.sourceNode ? g.nodeAt( c.sourceNode ) : nullptr;
		GraphComponent *component = g( c.component );
		// This overload takes a Node, so rows for plugs skip it. Their affected column is false,
		// which keeps the sum in the readOnly expectation below correct.
		if( component->isInstanceOf( NodeTypeId ) )
		{
			EXPECT_EQ( MetadataAlgo::affectedByChange( static_cast<Node *>( component ), c.typeId, source ), c.affected );
		}
		EXPECT_EQ( MetadataAlgo::childAffectedByChange( component, c.typeId, source ), c.childAffected );
		EXPECT_EQ( MetadataAlgo::ancestorAffectedByChange( component, c.typeId, source ), c.ancestorAffected );
		// The read-only answer is built from the same columns. For box.node and TestNodeTypeId
		// only the node itself is affected, so "readOnly" matters and "childNodesAreReadOnly" does
		// not; for OtherNodeTypeId the parent box is affected and both keys matter. A change that
		// reaches only children matters for neither.
		EXPECT_EQ( MetadataAlgo::readOnlyAffectedByChange( component, c.typeId, "readOnly", source ), c.affected || c.ancestorAffected );
		EXPECT_EQ( MetadataAlgo::readOnlyAffectedByChange( component, c.typeId, "childNodesAreReadOnly", source ), c.ancestorAffected );
		EXPECT_FALSE( MetadataAlgo::readOnlyAffectedByChange( component, c.typeId, "bookmarked", source ) );
	}
}

TEST( AffectedByChangeTest, PlugChanges )
{
	Graph g;
	struct Case
	{
		const char *plug;
		TypeId typeId;
		// Path to the plug from the object that has the type; empty when the type is that of the
		// plug itself.
		const char *plugPath;
		/// Null for a registration against a type.
		const char *sourcePlug;
		bool affected;
		bool childAffected;
		bool ancestorAffected;
	};
	// The path is measured from whichever ancestor has the type. For box.node.in.x that gives
	// "in.x" from the TestNode, "node.in.x" from the OtherNode box and "x" from the TestPlug, so
	// "in.x" against OtherNodeTypeId matches nothing. PlugTypeId with an empty path sets two
	// columns for box.node.in, because both it and its child x are plugs, while its parent is a
	// node.
	const Case cases[] = {
		// Registrations against plug types.
		{ "box.node.in", TestPlugTypeId, "", nullptr, true, false, false },
		{ "box.node.in.x", TestPlugTypeId, "", nullptr, false, false, true },
		{ "box.node.in", PlugTypeId, "", nullptr, true, true, false },
		{ "box.node.out", TestPlugTypeId, "", nullptr, false, false, false },
		// Against node types with paths: a path test walking up the tree.
		{ "box.node.in.x", TestNodeTypeId, "in.x", nullptr, true, false, false },
		{ "box.node.in", TestNodeTypeId, "in.x", nullptr, false, true, false },
		{ "box.node.in.x", TestNodeTypeId, "in", nullptr, false, false, true },
		{ "box.node.in.y", TestNodeTypeId, "in.x", nullptr, false, false, false },
		{ "box.node.in.y", TestNodeTypeId, "in.*", nullptr, true, false, false },
		{ "box.node.in.x", OtherNodeTypeId, "node.in.x", nullptr, true, false, false },
		{ "box.node.in.x", OtherNodeTypeId, "in.x", nullptr, false, false, false },
		{ "box.node.in.x", TestPlugTypeId, "x", nullptr, true, false, false },
		{ "box.node.in", TestNodeTypeId, "in", nullptr, true, false, false },
		{ "box.node.in", TestNodeTypeId, "...", nullptr, true, false, false },
		// Instance changes.
		{ "box.node.in.x", TestNodeTypeId, "in.x", "box.node.in.x", true, false, false },
		{ "box.node.in.x", TestNodeTypeId, "in", "box.node.in", false, false, true },
		{ "box.node.in", TestNodeTypeId, "in.y", "box.node.in.y", false, true, false },
		{ "box.node.in", TestNodeTypeId, "out", "box.node.out", false, false, false },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( std::string( c.plug ) + " " + std::to_string( c.typeId ) + " '" + c.plugPath + "' " + ( c.sourcePlug ? c.sourcePlug : "null" ) );
		const Plug *source = c.sourcePlug ? g.plug( c.sourcePlug ) : nullptr;
		Plug *plug = g.plug( c.plug );
		EXPECT_EQ( MetadataAlgo::affectedByChange( plug, c.typeId, c.plugPath, source ), c.affected );
		EXPECT_EQ( MetadataAlgo::childAffectedByChange( plug, c.typeId, c.plugPath, source ), c.childAffected );
		EXPECT_EQ( MetadataAlgo::ancestorAffectedByChange( plug, c.typeId, c.plugPath, source ), c.ancestorAffected );
		EXPECT_EQ( MetadataAlgo::readOnlyAffectedByChange( plug, c.typeId, c.plugPath, "readOnly", source ), c.affected || c.ancestorAffected );
		// The key concerns child nodes, so a plug registration never counts for it, not even one
		// on an ancestor plug, as in the row with source box.node.in.
		EXPECT_FALSE( MetadataAlgo::readOnlyAffectedByChange( plug, c.typeId, c.plugPath, "childNodesAreReadOnly", source ) );
	}

	// Only plugs answer the plug form.
	EXPECT_FALSE( MetadataAlgo::readOnlyAffectedByChange( g( "box.node" ), TestNodeTypeId, "in", "readOnly", nullptr ) );
	// A null component is a valid argument and gives false.
	EXPECT_FALSE( MetadataAlgo::readOnlyAffectedByChange( nullptr, TestNodeTypeId, "in", "readOnly", nullptr ) );

	// The child test of a node: the children of a node of the type under a
	// one-element path.
	EXPECT_TRUE( MetadataAlgo::childAffectedByChange( g( "box.node" ), TestNodeTypeId, "in", nullptr ) );
	// The plug "in" is a grandchild of box, and box is no TestNode, so neither the level nor the
	// type fits.
	EXPECT_FALSE( MetadataAlgo::childAffectedByChange( g( "box" ), TestNodeTypeId, "in", nullptr ) );
	// The child found by the path may be a node as well as a plug: here it is box.node.
	EXPECT_TRUE( MetadataAlgo::childAffectedByChange( g( "box" ), OtherNodeTypeId, "node", nullptr ) );
}
