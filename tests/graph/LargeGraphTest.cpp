// Graphs of the sizes production scripts reach: long chains of connected
// plugs and deeply nested components cost linear time and a bounded stack.

#include "support/ExpectThrow.h"
#include "support/SmallStack.h"
#include "support/TestScale.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Exception.h"

#include "boost/signals2/connection.hpp"

#include "gtest/gtest.h"

#include <functional>
#include <string>
#include <vector>

using namespace Korvel;
using TestSupport::runOnSmallStack;

namespace
{

constexpr size_t g_size = 100000;

/// A node that refuses one input for every plug.
class RefusingNode : public Node
{

	public :

		explicit RefusingNode( const Plug *refused )
			:	Node( "refusing" ), m_refused( refused )
		{
		}

		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override
		{
			return inputPlug != m_refused && Node::acceptsInput( plug, inputPlug );
		}

	private :

		const Plug *m_refused;

};

} // namespace

TEST( LargeGraphTest, DestroyingANodeHoldingAChainOfPlugs )
{
	NodePtr chain = new Node( "chain" );
	Plug *previous = nullptr;
	for( size_t i = 0; i < g_size; ++i )
	{
		PlugPtr plug = new Plug( "p" + std::to_string( i ) );
		chain->addChild( plug );
		if( previous )
		{
			plug->setInput( previous );
		}
		previous = plug.get();
	}

	NodePtr downstream = new Node( "downstream" );
	PlugPtr in = new Plug( "in" );
	downstream->addChild( in );
	in->setInput( previous );

	std::vector<const Plug *> inputChanges;
	boost::signals2::scoped_connection connection = downstream->plugInputChangedSignal().connect(
		[&inputChanges] ( Plug *plug ) { inputChanges.push_back( plug ); }
	);
	chain.reset();
	EXPECT_EQ( in->getInput(), nullptr );
	ASSERT_FALSE( inputChanges.empty() );
	EXPECT_EQ( inputChanges.back(), in.get() );
}

TEST( LargeGraphTest, ConnectingTheHeadOfALongChain )
{
	PlugPtr refused = new Plug( "refused", Plug::Out );
	PlugPtr accepted = new Plug( "accepted", Plug::Out );
	NodePtr tail = new RefusingNode( refused.get() );

	std::vector<PlugPtr> plugs;
	for( size_t i = 0; i < g_size; ++i )
	{
		plugs.push_back( new Plug( "p" ) );
		if( i )
		{
			plugs[i]->setInput( plugs[i - 1] );
		}
	}
	tail->addChild( new Plug( "in" ) );
	PlugPtr tailIn = tail->getChild<Plug>( "in" );
	tailIn->setInput( plugs.back() );

	// The chain's far end decides: the head takes only an input that every
	// plug downstream of it could take.
	EXPECT_FALSE( plugs.front()->acceptsInput( refused.get() ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { plugs.front()->setInput( refused ); }, "Plug \"p\" rejects input \"refused\"." );
	EXPECT_EQ( plugs.front()->getInput(), nullptr );

	plugs.front()->setInput( accepted );
	EXPECT_EQ( plugs.front()->getInput(), accepted.get() );

	// Torn down from the far end, one plug at a time.
	tailIn->setInput( nullptr );
	while( !plugs.empty() )
	{
		plugs.pop_back();
	}
}

TEST( LargeGraphTest, DeeplyNestedComponents )
{
	runOnSmallStack( [] {
		GraphComponentPtr root = new GraphComponent( "root" );
		GraphComponent *parent = root.get();
		for( size_t i = 0; i < TestSupport::productionSize( 100000 ); ++i )
		{
			GraphComponentPtr child = new GraphComponent( "c" );
			parent->addChild( child );
			parent = child.get();
		}
		root.reset();
	} );
}

/// Nodes nested deeply in a script, built as one undoable edit, moved to
/// another script, undone and destroyed: the script node of the deepest is
/// known at every step.
TEST( LargeGraphTest, NodesNestedDeeplyInAScript )
{
	runOnSmallStack( [] {
		ScriptNodePtr script = new ScriptNode( "script" );
		ScriptNodePtr other = new ScriptNode( "other" );
		NodePtr top = new Node( "top" );
		Node *deepest = top.get();
		{
			UndoScope scope( script );
			script->addChild( top );
			for( size_t i = 0; i < TestSupport::productionSize( 100000 ); ++i )
			{
				NodePtr child = new Node( "n" );
				deepest->addChild( child );
				deepest = child.get();
			}
		}
		EXPECT_EQ( deepest->scriptNode(), script.get() );
		EXPECT_EQ( deepest->userPlug()->ancestor<ScriptNode>(), script.get() );

		other->addChild( top );
		EXPECT_EQ( deepest->scriptNode(), other.get() );
		other->removeChild( top );
		EXPECT_EQ( deepest->scriptNode(), nullptr );
		other->addChild( top );
		other.reset();
		EXPECT_EQ( deepest->scriptNode(), nullptr );

		script->addChild( top );
		EXPECT_EQ( deepest->userPlug()->ancestor<ScriptNode>(), script.get() );
		top.reset();
		script.reset();
	} );
}

/// Many children of one parent, removed from the front one at a time as one
/// undoable edit, put back by undoing it and taken away again by redoing
/// it; each is found by its index and its name at every stage.
TEST( LargeGraphTest, ManyChildrenOfOneParent )
{
	const size_t size = TestSupport::productionSize( 100000 );
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr node = new Node( "node" );
	script->addChild( node );
	std::vector<PlugPtr> plugs;
	for( size_t i = 0; i < size; ++i )
	{
		plugs.push_back( new Plug( "p" ) );
		node->addChild( plugs.back() );
	}
	const size_t first = node->children().size() - size;

	auto checkAll = [&] {
		ASSERT_EQ( node->children().size(), first + size );
		for( size_t i = 0; i < size; ++i )
		{
			ASSERT_EQ( plugs[i]->index(), first + i );
			ASSERT_EQ( node->getChild<Plug>( plugs[i]->getName() ), plugs[i] );
		}
	};
	checkAll();

	{
		UndoScope scope( script );
		for( size_t i = 0; i < size; ++i )
		{
			node->removeChild( node->getChild( first ) );
			if( i % 1000 == 0 && i + 1 < size )
			{
				ASSERT_EQ( node->getChild( first ), plugs[i + 1] );
				ASSERT_EQ( plugs[i + 1]->index(), first );
				ASSERT_EQ( plugs.back()->index(), first + size - i - 2 );
			}
		}
	}
	EXPECT_EQ( node->children().size(), first );

	script->undo();
	checkAll();
	script->redo();
	EXPECT_EQ( node->children().size(), first );
	EXPECT_EQ( node->getChild( plugs.back()->getName() ), nullptr );
}
