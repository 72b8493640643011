/*
 * Checks how read-only state spreads from a component to what lies beneath it, using the
 * MetadataAlgo setters and queries on a small nested graph. A table of setups is run against new
 * graphs, and for six components the reason found and the plain yes or no are compared with the
 * expected answers. Further tests register the value on a node type instead of an instance, and
 * undo the setters. The type registration is state shared by the whole process, so the test that
 * makes it also has to remove it.
 */
#include "MetadataTestUtils.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

namespace
{

/// A node type of this test's own, so that registering "readOnly" against
/// it concerns no other test.
class ReadOnlyNode : public TestNode
{

	public :

		explicit ReadOnlyNode( const std::string &name = "ReadOnlyNode" )
			:	TestNode( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( ReadOnlyNode, 194010, "MetadataTest::ReadOnlyNode", TestNode )

};

const Tavrix::TypeDescription<ReadOnlyNode> g_readOnlyNodeTypeDescription;

/// script
///   box (Node)
///     inner (ReadOnlyNode, with plugs in.x, in.y and out)
struct Graph
{
	// The nodes are created without parents and nested here, which is what lets a path such as
	// "box.inner.in.x" resolve from the script.
	Graph()
		:	script( new ScriptNode( "script" ) ), box( new Node( "box" ) ), inner( new ReadOnlyNode( "inner" ) )
	{
		script->addChild( box );
		box->addChild( inner );
	}

	// An empty path gives the script itself. The pointer is borrowed, so it must not outlive the
	// graph.
	GraphComponent *component( const std::string &path )
	{
		return path.empty() ? script.get() : script->descendant<GraphComponent>( path );
	}

	ScriptNodePtr script;
	NodePtr box;
	NodePtr inner;
};

// The order matters, since Case::reasons below lists its answers by the same index. "box.user"
// sits directly under the box and shows that marking the box's child nodes leaves the box's own
// parts writable.
const char *g_components[] = { "box", "box.user", "box.inner", "box.inner.in", "box.inner.in.x", "box.inner.out" };

} // namespace

TEST( ReadOnlyTest, EffectiveStateAndReason )
{
	struct Case
	{
		const char *name;
		std::function<void ( Graph & )> setup;
		/// For each of `g_components`, the path of the reason it is
		/// read-only, or null when it is not.
		std::vector<const char *> reasons;
	};

	const Case cases[] = {
		{ "nothing", []( Graph & ) {}, { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } },
		{
			"child nodes of the box", []( Graph &g ) { MetadataAlgo::setChildNodesAreReadOnly( g.box.get(), true ); },
			{ nullptr, nullptr, "box", "box", "box", "box" }
		},
		{
			"the inner node", []( Graph &g ) { MetadataAlgo::setReadOnly( g.inner.get(), true ); },
			{ nullptr, nullptr, "box.inner", "box.inner", "box.inner", "box.inner" }
		},
		{
			"a parent plug", []( Graph &g ) { MetadataAlgo::setReadOnly( g.component( "box.inner.in" ), true ); },
			{ nullptr, nullptr, nullptr, "box.inner.in", "box.inner.in", nullptr }
		},
		{
			"the outermost reason wins", []( Graph &g ) {
				// Plug and node are both marked, and the node must be the reason even for
				// box.inner.in.x, so a search that stopped at the nearest marked ancestor would
				// fail here.
				MetadataAlgo::setReadOnly( g.component( "box.inner.in" ), true );
				MetadataAlgo::setReadOnly( g.inner.get(), true );
			},
			{ nullptr, nullptr, "box.inner", "box.inner", "box.inner", "box.inner" }
		},
		{
			"a read-only box", []( Graph &g ) {
				// Unlike childNodesAreReadOnly, this covers the box and box.user too. The mark on
				// the inner node is hidden by the one further out.
				MetadataAlgo::setReadOnly( g.box.get(), true );
				MetadataAlgo::setReadOnly( g.inner.get(), true );
			},
			{ "box", "box", "box", "box", "box", "box" }
		},
		{
			"child nodes of the inner node, which has none", []( Graph &g ) { MetadataAlgo::setChildNodesAreReadOnly( static_cast<Node *>( g.inner.get() ), true ); },
			{ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }
		},
		{
			"explicit false", []( Graph &g ) {
				// A registered false must give the same answers as no registration.
				MetadataAlgo::setReadOnly( g.inner.get(), false );
				MetadataAlgo::setChildNodesAreReadOnly( g.box.get(), false );
			},
			{ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }
		},
		{
			"values of another type read as false", []( Graph &g ) {
				// Both values look true but neither is BoolData, and nothing converts them.
				Metadata::registerValue( g.inner.get(), "readOnly", stringData( "true" ) );
				Metadata::registerValue( g.box.get(), "childNodesAreReadOnly", new IntData( 1 ) );
			},
			{ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }
		},
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		// A graph per case keeps the metadata of one setup out of the next.
		Graph g;
		c.setup( g );
		for( size_t i = 0; i < std::size( g_components ); ++i )
		{
			SCOPED_TRACE( g_components[i] );
			const GraphComponent *component = g.component( g_components[i] );
			const GraphComponent *reason = MetadataAlgo::readOnlyReason( component );
			// The expected path is resolved in the same graph, so this compares identity. For "a
			// parent plug", index 4 (box.inner.in.x) must give the very object at box.inner.in.
			EXPECT_EQ( reason, c.reasons[i] ? g.component( c.reasons[i] ) : nullptr );
			EXPECT_EQ( MetadataAlgo::readOnly( component ), c.reasons[i] != nullptr );
		}
	}
}

TEST( ReadOnlyTest, ExplicitFalseHidesTheType )
{
	Graph g;
	// Applies to nodes made before and after it: g exists already, while other is built next.
	Metadata::registerValue( ReadOnlyNode::staticTypeId(), "readOnly", new BoolData( true ) );
	Graph other;
	EXPECT_TRUE( MetadataAlgo::readOnly( other.inner.get() ) );
	EXPECT_TRUE( MetadataAlgo::getReadOnly( other.inner.get() ) );
	EXPECT_EQ( MetadataAlgo::readOnlyReason( other.component( "box.inner.in.x" ) ), other.inner.get() );

	// The instance's false takes precedence over the type's true, both for the node and for the
	// plugs beneath it.
	MetadataAlgo::setReadOnly( g.inner.get(), false );
	EXPECT_FALSE( MetadataAlgo::readOnly( g.inner.get() ) );
	EXPECT_FALSE( MetadataAlgo::readOnly( g.component( "box.inner.in.x" ) ) );

	// Removing the explicit false lets the type's value show again.
	Metadata::deregisterValue( g.inner.get(), "readOnly" );
	EXPECT_TRUE( MetadataAlgo::readOnly( g.inner.get() ) );

	// Left in place, this would make the inner node of later graphs read-only and upset the cases
	// that expect it to start writable.
	Metadata::deregisterValue( ReadOnlyNode::staticTypeId(), "readOnly" );
	EXPECT_FALSE( MetadataAlgo::readOnly( other.inner.get() ) );
}

TEST( ReadOnlyTest, SettingIsUndoable )
{
	Graph g;
	{
		// Both setters run inside one scope, so the single undo() below reverts them together.
		UndoScope scope( g.script );
		MetadataAlgo::setReadOnly( g.inner.get(), true, false );
		MetadataAlgo::setChildNodesAreReadOnly( g.box.get(), true );
	}
	EXPECT_TRUE( MetadataAlgo::getReadOnly( g.inner.get() ) );
	EXPECT_TRUE( MetadataAlgo::getChildNodesAreReadOnly( g.box.get() ) );

	std::vector<InternedString> keys;
	// The value set with a last argument of false can be read by getReadOnly, yet this listing,
	// with both flags true, leaves it out.
	Metadata::registeredValues( g.inner.get(), keys, true, true );
	EXPECT_TRUE( keys.empty() );

	g.script->undo();
	EXPECT_FALSE( MetadataAlgo::getReadOnly( g.inner.get() ) );
	EXPECT_FALSE( MetadataAlgo::getChildNodesAreReadOnly( g.box.get() ) );
	// Undo takes the registration away instead of storing false, which would give a non-null value
	// here.
	EXPECT_FALSE( Metadata::valueInternal( g.inner.get(), "readOnly" ) );
}
