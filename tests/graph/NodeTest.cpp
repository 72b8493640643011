/*
 * Checks what a new node contains, which connections survive when a node is removed, moved or
 * destroyed, what may be parented to what, and what affects() reports. The fixture gives each of
 * its tests three unconnected nodes in a script, and several tests link them so that a feeds b and
 * b feeds c before disturbing b. Two further tests do without the fixture and run eight threads at
 * once against a node's error signal and against a per-class plug index.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// A script holding the nodes "a", "b" and "c".
struct NodeTest : public ::testing::Test
{
	NodeTest()
		:	script( new ScriptNode( "script" ) ), a( new PassThroughNode( "a" ) ), b( new PassThroughNode( "b" ) ), c( new PassThroughNode( "c" ) )
	{
		script->addChild( a );
		script->addChild( b );
		script->addChild( c );
	}

	ScriptNodePtr script;
	// These pointers keep the nodes alive after the script lets go of them, so a removed node can
	// still be inspected.
	boost::intrusive_ptr<PassThroughNode> a;
	boost::intrusive_ptr<PassThroughNode> b;
	boost::intrusive_ptr<PassThroughNode> c;
};

} // namespace

TEST_F( NodeTest, Construction )
{
	NodePtr node = new Node;
	EXPECT_EQ( node->getName(), "Node" );
	ASSERT_EQ( node->children().size(), 1u );
	Plug *user = node->userPlug();
	ASSERT_TRUE( user );
	EXPECT_EQ( user->getName(), "user" );
	EXPECT_EQ( user->direction(), Plug::In );
	// Compared with a literal, so renumbering the flags fails here even if their names stay the
	// same.
	EXPECT_EQ( user->getFlags(), 10u );
	EXPECT_FALSE( user->acceptsInput( a->outPlug() ) );
	EXPECT_EQ( node->scriptNode(), nullptr );
	EXPECT_EQ( a->scriptNode(), script.get() );

	// The ids form a chain: 110051 is DependencyNode with base 110001, which is Node with base
	// 110000. Renumbering either type fails here.
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110001 ), "Korvel::Node" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110001 ), 110000 );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110051 ), "Korvel::DependencyNode" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110051 ), 110001 );
	EXPECT_TRUE( a->isInstanceOf( "Korvel::DependencyNode" ) );
	EXPECT_TRUE( a->isInstanceOf( "Korvel::GraphComponent" ) );
}

TEST_F( NodeTest, RemovalBreaksExternalConnections )
{
	b->inPlug()->setInput( a->outPlug() );
	c->inPlug()->setInput( b->outPlug() );
	// An internal connection, which survives.
	b->outCPlug()->setInput( b->inCPlug() );

	{
		// Puts the removal and the disconnections it causes into one step, so the single undo()
		// below restores the parent and both inputs together.
		UndoScope scope( script );
		script->removeChild( b );
	}
	EXPECT_EQ( b->inPlug()->getInput(), nullptr );
	EXPECT_TRUE( a->outPlug()->outputs().empty() );
	EXPECT_EQ( c->inPlug()->getInput(), nullptr );
	EXPECT_EQ( b->outCPlug()->getInput(), b->inCPlug() );

	script->undo();
	EXPECT_EQ( b->parent(), script.get() );
	EXPECT_EQ( b->inPlug()->getInput(), a->outPlug() );
	EXPECT_EQ( c->inPlug()->getInput(), b->outPlug() );
	script->redo();
	EXPECT_EQ( b->inPlug()->getInput(), nullptr );
	EXPECT_EQ( c->inPlug()->getInput(), nullptr );
}

TEST_F( NodeTest, ChildNodesKeepTheirConnections )
{
	NodePtr box = new Node( "box" );
	script->addChild( box );
	box->addChild( b );
	// Once wired, a feeds b, b feeds boxOut and boxOut feeds c. The first link leaves the box
	// through a plug of b, the last through a plug of the box itself, and only the last is broken
	// by the removal.
	b->inPlug()->setInput( a->outPlug() );
	PlugPtr boxIn = new Plug( "boxIn" );
	box->addChild( boxIn );
	PlugPtr boxOut = new Plug( "boxOut", Plug::Out );
	box->addChild( boxOut );
	boxOut->setInput( b->outPlug() );
	c->inPlug()->setInput( boxOut );

	script->removeChild( box );
	// The box's own plug loses its external connection; its child node
	// keeps its own.
	EXPECT_EQ( c->inPlug()->getInput(), nullptr );
	EXPECT_EQ( boxOut->getInput(), b->outPlug() );
	EXPECT_EQ( b->inPlug()->getInput(), a->outPlug() );
}

TEST_F( NodeTest, MovingBreaksNothing )
{
	NodePtr box = new Node( "box" );
	script->addChild( box );
	b->inPlug()->setInput( a->outPlug() );
	c->inPlug()->setInput( b->outPlug() );
	// Goes straight to the new parent; a removeChild() beforehand would break both connections, as
	// RemovalBreaksExternalConnections shows.
	box->addChild( b );
	EXPECT_EQ( b->inPlug()->getInput(), a->outPlug() );
	EXPECT_EQ( c->inPlug()->getInput(), b->outPlug() );
}

TEST_F( NodeTest, DestroyingAParentDisconnectsItsChildNodes )
{
	NodePtr box = new Node( "box" );
	box->addChild( b );
	b->inPlug()->setInput( a->outPlug() );
	c->inPlug()->setInput( b->outPlug() );
	// Leaves the box as the only owner of b, so that resetting the box destroys both. With this
	// reference still held, b would outlive its parent.
	b.reset();
	box.reset();
	EXPECT_TRUE( a->outPlug()->outputs().empty() );
	EXPECT_EQ( c->inPlug()->getInput(), nullptr );
}

TEST_F( NodeTest, Parenting )
{
	GraphComponentPtr plain = new GraphComponent( "plain" );
	// Refused both ways round: a node takes no plain component as a child, nor one as its parent.
	EXPECT_THROW( a->addChild( plain ), Tavrix::Exception );
	EXPECT_THROW( plain->addChild( a ), Tavrix::Exception );
	NodePtr nested = new Node( "nested" );
	EXPECT_NO_THROW( a->addChild( nested ) );
	EXPECT_NO_THROW( a->addChild( new Plug( "p" ) ) );
}

TEST_F( NodeTest, Affects )
{
	// Not cleared between calls: the first appends one plug, and the size staying at 1 shows that
	// the failed call and the scripted node append nothing.
	DependencyNode::AffectedPlugsContainer affected;
	a->affects( a->inPlug(), affected );
	EXPECT_EQ( affected, ( DependencyNode::AffectedPlugsContainer{ a->outPlug() } ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { a->affects( a->inCPlug(), affected ); }, "DependencyNode::affects() called with non-leaf plug script.a.inC" );
	EXPECT_EQ( affected.size(), 1u );

	// Lives on the stack, so it must not be handed to an owning pointer, which would delete it on
	// release.
	ScriptedNode plain( "plain" );
	plain.affects( plain.userPlug(), affected );
	EXPECT_EQ( affected.size(), 1u );
	EXPECT_EQ( plain.correspondingInput( plain.userPlug() ), nullptr );
	EXPECT_EQ( plain.enabledPlug(), nullptr );
	// The cast selects the const overload.
	EXPECT_EQ( static_cast<const DependencyNode &>( plain ).enabledPlug(), nullptr );
	EXPECT_EQ( a->correspondingInput( a->outPlug() ), a->inPlug() );
}

TEST( NodeConcurrency, ErrorSignalFromManyThreads )
{
	for( int repeat = 0; repeat < 20; ++repeat )
	{
		// A new node each round, so the threads compete for a signal that nobody has asked for
		// yet.
		NodePtr node = new Node( "node" );
		const Node *constNode = node.get();
		std::vector<Node::PlugErrorSignal *> signals( 8 );
		std::vector<std::thread> threads;
		for( size_t i = 0; i < signals.size(); ++i )
		{
			// `i` is copied because the loop goes on changing it. The rest is captured by
			// reference, which holds because the threads are joined within the round, and each
			// writes only its own element.
			threads.emplace_back( [&, i] {
				signals[i] = &constNode->errorSignal();
				( *signals[i] )( nullptr, nullptr, "error" );
			} );
		}
		for( auto &t : threads )
		{
			t.join();
		}
		for( auto *s : signals )
		{
			EXPECT_EQ( s, &node->errorSignal() );
		}
	}
}

namespace
{

/// A node with one plug of its own, whose constructor stores the per-class
/// index of that plug on whichever thread builds one first.
class OffsetNode : public Node
{
	public :
		OffsetNode()
			:	Node( "offsetNode" )
		{
			// Must precede addChild(): at this point the "user" plug is the only child, so the
			// index stored for "in" is 1.
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Plug( "in" ) );
		}
		/// Stores the index again, as another construction would.
		void storeIndex() const { storeIndexOfNextChild( g_firstPlugIndex ); }
		static size_t g_firstPlugIndex;
};

size_t OffsetNode::g_firstPlugIndex = 0;

} // namespace

TEST( NodeConcurrency, ChildOffsetStoredFromManyThreads )
{
	// Each thread stores or checks the per-class index as a constructor
	// does, then reads it as the plug accessors do, while the other threads
	// may still be storing it.
	for( int repeat = 0; repeat < 20; ++repeat )
	{
		std::vector<boost::intrusive_ptr<OffsetNode>> nodes;
		for( int i = 0; i < 8; ++i )
		{
			nodes.push_back( new OffsetNode );
			// With "in" gone, the next child would be at index 1 again, so storing the index a
			// second time agrees with the constructor.
			nodes.back()->removeChild( nodes.back()->children().back() );
		}
		// Gives the threads something to store; otherwise each would find the 1 left by the
		// constructors.
		OffsetNode::g_firstPlugIndex = 0;

		// Holds the threads back until all have been created, so that they reach storeIndex()
		// close together.
		std::atomic<bool> start( false );
		std::vector<size_t> found( nodes.size(), 0 );
		std::vector<std::thread> threads;
		for( size_t i = 0; i < nodes.size(); ++i )
		{
			threads.emplace_back( [&, i] {
				while( !start )
				{
					std::this_thread::yield();
				}
				nodes[i]->storeIndex();
				found[i] = OffsetNode::g_firstPlugIndex;
			} );
		}
		start = true;
		for( auto &t : threads )
		{
			t.join();
		}
		// A thread that read the index before it was stored would have recorded 0.
		EXPECT_EQ( found, std::vector<size_t>( nodes.size(), 1 ) );
	}
}
