/*
 * Tests a Set whose members are the children of one parent component, in the order of those
 * children. The set follows the parent through additions, removals and reordering, and passes the
 * parent's child signals on as member signals which carry the set itself. It keeps its parent
 * alive, and its connections to the parent end when the set is destroyed.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ChildSet.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace GraphTest;

namespace
{

using Names = std::vector<std::string>;

// The cast is unchecked, so this is only for sets whose members are all components, as children
// are.
Names memberNames( const Set *set )
{
	Names result;
	for( const Tavrix::RunTimeTyped *m : *set )
	{
		result.push_back( static_cast<const GraphComponent *>( m )->getName() );
	}
	return result;
}

} // namespace

TEST( ChildSetTest, MembersAreTheChildrenInOrder )
{
	NodePtr node = new Node( "node" );
	PlugPtr plug = new Plug( "p" );
	NodePtr child = new Node( "child" );
	node->addChild( plug );
	node->addChild( child );

	ChildSetPtr set = new ChildSet( node );
	// The node's own user plug comes first, which puts p at index 1 and child at index 2.
	EXPECT_EQ( set->size(), 3u );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "user", "p", "child" } ) );
	EXPECT_EQ( set->member( 2 ), child.get() );
	EXPECT_EQ( static_cast<const ChildSet *>( set.get() )->member( 1 ), plug.get() );

	struct Case
	{
		const char *name;
		const Tavrix::RunTimeTyped *object;
		bool contained;
	};
	// Has the same name as the real child, so a lookup by name alone would accept it.
	NodePtr stranger = new Node( "child" );
	NodePtr otherParent = new Node( "otherParent" );
	otherParent->addChild( stranger );
	Tavrix::IntDataPtr data = new Tavrix::IntData( 1 );
	// Only direct children count. Null and an object which is no component are answered with
	// false, not with an error.
	const Case cases[] = {
		{ "child", child.get(), true },
		{ "plug", plug.get(), true },
		{ "grandchild", child->userPlug(), false },
		{ "parent itself", node.get(), false },
		{ "child of another parent", stranger.get(), false },
		{ "not a component", data.get(), false },
		{ "null", nullptr, false },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( set->contains( c.object ), c.contained );
	}
}

TEST( ChildSetTest, FollowsTheChildren )
{
	NodePtr node = new Node( "node" );
	NodePtr otherParent = new Node( "otherParent" );
	ChildSetPtr set = new ChildSet( node );

	Names events;
	set->memberAddedSignal().connect( [&]( Set *s, Tavrix::RunTimeTyped *m ) {
		EXPECT_EQ( s, set.get() );
		// The signal comes after the change, so a slot may already query the set and find the new
		// member.
		EXPECT_TRUE( s->contains( m ) );
		events.push_back( "+" + static_cast<GraphComponent *>( m )->getName().string() );
	} );
	set->memberRemovedSignal().connect( [&]( Set *s, Tavrix::RunTimeTyped *m ) {
		EXPECT_EQ( s, set.get() );
		// The member has left the set by now, but the object is still alive for the slot to read
		// its name.
		EXPECT_FALSE( s->contains( m ) );
		events.push_back( "-" + static_cast<GraphComponent *>( m )->getName().string() );
	} );

	NodePtr a = new Node( "a" ), b = new Node( "b" );
	node->addChild( a );
	node->addChild( b );
	// The child at index 0 is the user plug. Reordering changes the order of the members without
	// emitting either signal, so no event is expected for it.
	node->reorderChildren( { b, node->children()[0], a } );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "b", "user", "a" } ) );
	// Adding b to another parent takes it from this one, which the set reports as a removal.
	otherParent->addChild( b );
	node->removeChild( a );
	EXPECT_EQ( events, ( Names{ "+a", "+b", "-b", "-a" } ) );
	EXPECT_EQ( memberNames( set.get() ), Names{ "user" } );
}

TEST( ChildSetTest, KeepsItsParentAliveAndEndsItsConnections )
{
	// Held by plain pointer, so that the only reference counted below is the one the set takes.
	GraphComponent *parent = new Node( "parent" );
	ChildSetPtr set = new ChildSet( parent );
	EXPECT_EQ( parent->refCount(), 1 );
	EXPECT_EQ( parent->childAddedSignal().num_slots(), 1u );
	EXPECT_EQ( parent->childRemovedSignal().num_slots(), 1u );

	// Taken before the set goes, as the parent would otherwise be destroyed with it and its slots
	// could not be counted.
	GraphComponentPtr held = parent;
	set.reset();
	EXPECT_EQ( held->childAddedSignal().num_slots(), 0u );
	EXPECT_EQ( held->childRemovedSignal().num_slots(), 0u );
	held->addChild( new Node( "n" ) );
}

TEST( ChildSetTest, NullParent )
{
	EXPECT_THROWS_WITH_TEXT( std::exception, [] { ChildSetPtr set = new ChildSet( nullptr ); }, "ChildSet needs a parent." );
}
