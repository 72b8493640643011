/*
 * Checks StandardSet: membership and its order, the acceptance question put before an addition,
 * the signals for added and removed members, and the removal of members that lose their parent.
 * Most tests fill a set with nodes, change it or the graph around it, then compare the member
 * names and the logged events with what is expected. Reference counts and numbers of connected
 * slots show whether a set still holds or watches a member. The last tests cover lifetimes, where
 * releasing one member orphans another or the set is being destroyed.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ChildSet.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/StandardSet.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <functional>

using namespace Korvel;
using namespace GraphTest;

namespace
{

// Components give their own name, other objects the name of their type. The cast of a null pointer
// gives null too, so null reaches the last line and becomes "null".
std::string memberName( const Tavrix::RunTimeTyped *member )
{
	if( auto component = dynamic_cast<const GraphComponent *>( member ) )
	{
		return component->getName();
	}
	return member ? member->typeName() : "null";
}

/// Logs a set's member signals as "+name" and "-name".
struct MemberLog
{
	// The slots capture this log and the raw set pointer, so the log must stay at its address. The
	// tests declare it after the set, which makes it go first.
	explicit MemberLog( Set *set )
	{
		added = set->memberAddedSignal().connect(
			[this, set]( Set *s, Tavrix::RunTimeTyped *m ) { EXPECT_EQ( s, set ); events.push_back( "+" + memberName( m ) ); }
		);
		removed = set->memberRemovedSignal().connect(
			[this, set]( Set *s, Tavrix::RunTimeTyped *m ) { EXPECT_EQ( s, set ); events.push_back( "-" + memberName( m ) ); }
		);
	}

	// Swapping leaves the log empty, so a check sees just the events since the one before it.
	std::vector<std::string> take()
	{
		std::vector<std::string> result;
		result.swap( events );
		return result;
	}

	std::vector<std::string> events;
	// Declared after `events`, so the connections end before the vector they write to is
	// destroyed.
	boost::signals2::scoped_connection added;
	boost::signals2::scoped_connection removed;
};

// Lists the names in the order in which the set iterates, so comparing the result checks order as
// well as membership.
std::vector<std::string> memberNames( const Set *set )
{
	std::vector<std::string> result;
	for( const Tavrix::RunTimeTyped *m : *set )
	{
		result.push_back( memberName( m ) );
	}
	return result;
}

using Names = std::vector<std::string>;

} // namespace

TEST( StandardSetTest, RunTimeTyping )
{
	StandardSetPtr standardSet = new StandardSet( false );
	ChildSetPtr childSet = new ChildSet( new Node( "n" ) );

	// Each set is also tested against the other's type: the two share the base Set, but neither is
	// an instance of the other.
	struct Case
	{
		const Set *set;
		Tavrix::TypeId typeId;
		const char *typeName;
		Tavrix::TypeId otherTypeId;
	};
	const Case cases[] = {
		{ standardSet.get(), StandardSetTypeId, "Korvel::StandardSet", ChildSetTypeId },
		{ childSet.get(), ChildSetTypeId, "Korvel::ChildSet", StandardSetTypeId },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		EXPECT_EQ( c.set->typeId(), c.typeId );
		EXPECT_STREQ( c.set->typeName(), c.typeName );
		EXPECT_TRUE( c.set->isInstanceOf( c.typeId ) );
		EXPECT_TRUE( c.set->isInstanceOf( c.typeName ) );
		EXPECT_TRUE( c.set->isInstanceOf( SetTypeId ) );
		EXPECT_TRUE( c.set->isInstanceOf( "Korvel::Set" ) );
		EXPECT_TRUE( c.set->isInstanceOf( Tavrix::RunTimeTyped::staticTypeId() ) );
		EXPECT_FALSE( c.set->isInstanceOf( c.otherTypeId ) );
		EXPECT_FALSE( c.set->isInstanceOf( GraphComponentTypeId ) );
		// Known to the classes themselves, not to the registry.
		EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( c.typeId ), "" );
	}
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( SetTypeId ), "" );
}

TEST( StandardSetTest, AddingTwiceAsksAgainAndEmitsOnce )
{
	StandardSetPtr set = new StandardSet( false );
	MemberLog log( set.get() );
	std::vector<const Tavrix::RunTimeTyped *> asked;
	// Captures by reference. A slot holding a counted pointer to the set it is connected to would
	// keep that set alive for ever.
	set->memberAcceptanceSignal().connect( [&]( const StandardSet *s, const Tavrix::RunTimeTyped *candidate ) {
		EXPECT_EQ( s, set.get() );
		asked.push_back( candidate );
		return true;
	} );

	NodePtr a = new Node( "a" );
	EXPECT_TRUE( set->add( a ) );
	EXPECT_FALSE( set->add( a ) );
	// The question comes before the check for duplicates, so `a` is asked about twice although the
	// second add changes nothing.
	EXPECT_EQ( asked, ( std::vector<const Tavrix::RunTimeTyped *>{ a.get(), a.get() } ) );
	EXPECT_EQ( log.take(), Names{ "+a" } );
	EXPECT_EQ( set->size(), 1u );
	EXPECT_TRUE( set->contains( a.get() ) );
	// The set holds its own reference.
	EXPECT_EQ( a->refCount(), 2 );
}

TEST( StandardSetTest, AcceptanceRefusal )
{
	StandardSetPtr set = new StandardSet( false );
	NodePtr a = new Node( "a" );
	// Joins before any acceptance slot is connected, so the set holds a member that the first slot
	// below would refuse.
	EXPECT_TRUE( set->add( a ) );
	MemberLog log( set.get() );

	// The first refusal ends the question.
	std::vector<int> called;
	set->memberAcceptanceSignal().connect( [&]( const StandardSet *, const Tavrix::RunTimeTyped *candidate ) {
		called.push_back( 1 );
		return dynamic_cast<const Plug *>( candidate ) != nullptr;
	} );
	set->memberAcceptanceSignal().connect( [&]( const StandardSet *, const Tavrix::RunTimeTyped * ) {
		called.push_back( 2 );
		return true;
	} );

	// A new node, an existing member and an object that is no component are refused alike. For `a`
	// this means an exception where a plain duplicate would return false, because the question is
	// asked first.
	for( const Tavrix::RunTimeTypedPtr &candidate : { Tavrix::RunTimeTypedPtr( new Node( "b" ) ), Tavrix::RunTimeTypedPtr( a ), Tavrix::RunTimeTypedPtr( new Tavrix::IntData( 1 ) ) } )
	{
		SCOPED_TRACE( memberName( candidate.get() ) );
		called.clear();
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { set->add( candidate ); }, "Member is not eligible for inclusion in StandardSet." );
		EXPECT_EQ( called, std::vector<int>{ 1 } );
		EXPECT_EQ( memberNames( set.get() ), Names{ "a" } );
	}

	called.clear();
	// A plug passes the first slot, so the second is asked too.
	EXPECT_TRUE( set->add( new Plug( "p" ) ) );
	EXPECT_EQ( called, ( std::vector<int>{ 1, 2 } ) );
	EXPECT_EQ( log.take(), Names{ "+p" } );

	// An exception of a slot reaches the caller and changes nothing.
	set->memberAcceptanceSignal().connect( []( const StandardSet *, const Tavrix::RunTimeTyped * ) -> bool {
		throw Tavrix::Exception( "slot failed" );
	} );
	// The candidate has to be a plug: a node would be refused by the first slot, and the one that
	// throws would not be reached.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { set->add( new Plug( "q" ) ); }, "slot failed" );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "a", "p" } ) );
	EXPECT_TRUE( log.take().empty() );
}

TEST( StandardSetTest, ExceptionsOfMemberSlotsReachTheCaller )
{
	// The member signals do not swallow errors: the edit has been made, and
	// the caller hears of the failure.
	StandardSetPtr set = new StandardSet( false );
	NodePtr a = new Node( "a" );
	set->memberAddedSignal().connect( []( Set *, Tavrix::RunTimeTyped * ) { throw Tavrix::Exception( "added failed" ); } );
	set->memberRemovedSignal().connect( []( Set *, Tavrix::RunTimeTyped * ) { throw Tavrix::Exception( "removed failed" ); } );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { set->add( a ); }, "added failed" );
	EXPECT_TRUE( set->contains( a.get() ) );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { set->remove( a.get() ); }, "removed failed" );
	EXPECT_FALSE( set->contains( a.get() ) );
	// The local pointer is the last reference, so the exception did not leave one behind in the
	// set.
	EXPECT_EQ( a->refCount(), 1 );
}

TEST( StandardSetTest, OrderOfAddingAndRemoval )
{
	StandardSetPtr set = new StandardSet( false );
	NodePtr a = new Node( "a" ), b = new Node( "b" ), c = new Node( "c" ), d = new Node( "d" );
	for( const auto &n : { c, a, d, b } )
	{
		set->add( n );
	}
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "c", "a", "d", "b" } ) );
	EXPECT_EQ( set->member( 0 ), c.get() );

	MemberLog log( set.get() );
	EXPECT_TRUE( set->remove( c.get() ) );
	// Indices close up after a removal: with "c" gone, "a" moves from 1 to 0.
	EXPECT_EQ( set->member( 0 ), a.get() );
	EXPECT_TRUE( set->remove( d.get() ) );
	EXPECT_FALSE( set->remove( d.get() ) );
	// The cast states the type because remove() also takes a whole set. A null member is not
	// found, so the result is false and nothing is logged.
	EXPECT_FALSE( set->remove( static_cast<Tavrix::RunTimeTyped *>( nullptr ) ) );
	EXPECT_EQ( log.take(), ( Names{ "-c", "-d" } ) );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "a", "b" } ) );
	EXPECT_FALSE( set->contains( c.get() ) );
	EXPECT_FALSE( set->contains( nullptr ) );
	EXPECT_EQ( c->refCount(), 1 );

	// A member removed and added again goes to the end.
	set->add( a );
	set->remove( a.get() );
	set->add( a );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "b", "a" } ) );
}

TEST( StandardSetTest, MemberIsAliveWhileItsRemovalIsAnnounced )
{
	StandardSetPtr set = new StandardSet( false );
	// The set holds the one reference to this node, so removing it also destroys it.
	set->add( new Node( "only" ) );
	std::string seen;
	// Shows the order of a removal: the member leaves the set, is announced, and is released after
	// that. Releasing it earlier would hand the slots a dead pointer.
	set->memberRemovedSignal().connect( [&]( Set *s, Tavrix::RunTimeTyped *m ) {
		seen = memberName( m );
		EXPECT_FALSE( s->contains( m ) );
	} );
	set->remove( set->member( 0 ) );
	EXPECT_EQ( seen, "only" );
	EXPECT_EQ( set->size(), 0u );
}

TEST( StandardSetTest, ClearRemovesInOrderOfAddress )
{
	StandardSetPtr set = new StandardSet( false );
	std::vector<NodePtr> nodes = { new Node( "a" ), new Node( "b" ), new Node( "c" ) };
	for( const auto &n : nodes )
	{
		set->add( n );
	}
	// std::less gives a total order for pointers to unrelated objects, which the built-in
	// comparison does not promise. The members were added as a, b, c, and clear() need not follow
	// that order.
	std::sort( nodes.begin(), nodes.end(), []( const NodePtr &x, const NodePtr &y ) { return std::less<const Node *>()( x.get(), y.get() ); } );
	Names expected;
	for( const auto &n : nodes )
	{
		expected.push_back( "-" + n->getName().string() );
	}

	MemberLog log( set.get() );
	set->clear();
	EXPECT_EQ( log.take(), expected );
	EXPECT_EQ( set->size(), 0u );
	// Clearing an empty set emits nothing.
	set->clear();
	EXPECT_TRUE( log.take().empty() );
}

TEST( StandardSetTest, AddAndRemoveOtherSets )
{
	NodePtr a = new Node( "a" ), b = new Node( "b" ), c = new Node( "c" );
	StandardSetPtr set = new StandardSet( false );
	set->add( b );

	StandardSetPtr other = new StandardSet( false );
	for( const auto &n : { a, b, c } )
	{
		other->add( n );
	}

	MemberLog log( set.get() );
	// The member "b" is present already, so the result counts "a" and "c" alone, and they are
	// appended in the other set's order.
	EXPECT_EQ( set->add( other.get() ), 2u );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "b", "a", "c" } ) );
	EXPECT_EQ( set->add( set.get() ), 0u );
	EXPECT_EQ( log.take(), ( Names{ "+a", "+c" } ) );

	// Leaves "b" and "c" in the other set, so removing it from b, a, c takes out two and keeps
	// "a".
	other->remove( a.get() );
	EXPECT_EQ( set->remove( other.get() ), 2u );
	EXPECT_EQ( memberNames( set.get() ), Names{ "a" } );
	EXPECT_EQ( set->remove( other.get() ), 0u );
	EXPECT_EQ( log.take(), ( Names{ "-b", "-c" } ) );

	// A refusal part way through keeps those added before it.
	set->memberAcceptanceSignal().connect( [&]( const StandardSet *, const Tavrix::RunTimeTyped *m ) { return m != c.get(); } );
	// The other set now holds b, c: "b" is accepted and added, then "c" is refused and the
	// exception ends the call.
	EXPECT_THROW( set->add( other.get() ), Tavrix::Exception );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "a", "b" } ) );

	// Removing a set from itself empties it, in its own order.
	log.take();
	// The argument shrinks while it is being worked through, yet both members are removed and
	// announced once.
	EXPECT_EQ( set->remove( set.get() ), 2u );
	EXPECT_EQ( log.take(), ( Names{ "-a", "-b" } ) );
	EXPECT_EQ( set->size(), 0u );

	// Any set will do as the other.
	NodePtr parent = new Node( "parent" );
	parent->addChild( a );
	// The temporary pointer keeps the ChildSet alive until the statement ends. It lists the
	// children of `parent`, the node's own "user" plug first.
	EXPECT_EQ( set->add( ChildSetPtr( new ChildSet( parent ) ).get() ), 2u );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "user", "a" } ) );
}

TEST( StandardSetTest, AddingAnotherSetStopsWhereThatSetEnds )
{
	// A slot that empties the other set as we go: its members past the
	// new end are never read.
	StandardSetPtr other = new StandardSet( false );
	for( const char *name : { "a", "b", "c" } )
	{
		other->add( new Node( name ) );
	}
	StandardSetPtr set = new StandardSet( false );
	set->memberAddedSignal().connect( [&]( Set *, Tavrix::RunTimeTyped * ) { other->clear(); } );
	// The first addition triggers the slot and empties the other set, so the end has to be looked
	// up again at each step. A size taken beforehand would have led on to the second and third
	// members.
	EXPECT_EQ( set->add( other.get() ), 1u );
	EXPECT_EQ( memberNames( set.get() ), Names{ "a" } );
}

// A member counts as orphaned when it ends up with no parent. Moving it straight to another parent
// keeps it in the set, though its parent has changed.
TEST( StandardSetTest, RemovalOfOrphans )
{
	enum Edit { RemoveFromParent, MoveToOtherParent, DestroyParent };
	struct Case
	{
		const char *name;
		bool removeOrphans;
		Edit edit;
		Names events;
	};
	const Case cases[] = {
		{ "removed", true, RemoveFromParent, { "-n" } },
		{ "moved", true, MoveToOtherParent, {} },
		{ "parentDestroyed", true, DestroyParent, { "-n" } },
		{ "removedKept", false, RemoveFromParent, {} },
		{ "parentDestroyedKept", false, DestroyParent, {} },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		NodePtr parent = new Node( "parent" ), otherParent = new Node( "otherParent" );
		NodePtr n = new Node( "n" );
		parent->addChild( n );

		StandardSetPtr set = new StandardSet( c.removeOrphans );
		EXPECT_EQ( set->getRemoveOrphans(), c.removeOrphans );
		// Members that are not components take part all the same.
		set->add( new Tavrix::IntData( 1 ) );
		set->add( n );
		MemberLog log( set.get() );
		switch( c.edit )
		{
			case RemoveFromParent : parent->removeChild( n ); break;
			case MoveToOtherParent : otherParent->addChild( n ); break;
			// The local pointer is the parent's one holder, so resetting it destroys the parent.
			// The child lives on through `n` and is left without a parent.
			case DestroyParent : parent.reset(); break;
		}
		EXPECT_EQ( log.take(), c.events );
		// An empty list of events doubles as the mark of a case in which the member stays.
		EXPECT_EQ( set->contains( n.get() ), c.events.empty() );
		EXPECT_EQ( set->size(), c.events.empty() ? 2u : 1u );
	}
}

TEST( StandardSetTest, SetRemoveOrphans )
{
	NodePtr parent = new Node( "parent" );
	NodePtr inside = new Node( "inside" ), orphan = new Node( "orphan" );
	parent->addChild( inside );

	StandardSetPtr set = new StandardSet( false );
	set->add( inside );
	set->add( orphan );
	// The number of slots on a member's parentChangedSignal tells whether a set is watching it.
	// With the option off there are none.
	EXPECT_EQ( inside->parentChangedSignal().num_slots(), 0u );

	// On: orphans already present stay, and each member is watched once.
	set->setRemoveOrphans( true );
	// The repeated call must not connect a second time, or the counts below would be 2.
	set->setRemoveOrphans( true );
	EXPECT_TRUE( set->getRemoveOrphans() );
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "inside", "orphan" } ) );
	EXPECT_EQ( inside->parentChangedSignal().num_slots(), 1u );
	EXPECT_EQ( orphan->parentChangedSignal().num_slots(), 1u );

	// Off: nothing is watched any more.
	set->setRemoveOrphans( false );
	EXPECT_EQ( inside->parentChangedSignal().num_slots(), 0u );
	parent->removeChild( inside );
	// The node lost its parent just now but stays, as the option was already off.
	EXPECT_EQ( memberNames( set.get() ), ( Names{ "inside", "orphan" } ) );

	// A removed member is no longer watched; a slot of somebody else stays.
	parent->addChild( inside );
	set->setRemoveOrphans( true );
	inside->parentChangedSignal().connect( []( GraphComponent *, GraphComponent * ) {} );
	set->remove( inside.get() );
	// Two slots were connected, the set's and the one above. The one left is the foreign slot, so
	// the removal ended just the set's own connection.
	EXPECT_EQ( inside->parentChangedSignal().num_slots(), 1u );
	parent->removeChild( inside );
	EXPECT_EQ( memberNames( set.get() ), Names{ "orphan" } );

	// Another set watching the same member is left alone.
	StandardSetPtr other = new StandardSet( true );
	// Gives the node a parent again, so that the removal below is a change that orphans it.
	parent->addChild( orphan );
	other->add( orphan );
	set->remove( orphan.get() );
	parent->removeChild( orphan );
	EXPECT_EQ( set->size(), 0u );
	// The other set emptied itself through its own connection, which the removal from `set` had
	// not touched.
	EXPECT_EQ( other->size(), 0u );
}

TEST( StandardSetTest, DestructionEmitsNothingAndEndsConnections )
{
	NodePtr parent = new Node( "parent" );
	NodePtr kept = new Node( "kept" );
	parent->addChild( kept );

	std::vector<std::string> events;
	{
		StandardSetPtr set = new StandardSet( true );
		set->add( kept );
		// Destroying the set is not a removal of its members, so this slot must stay silent even
		// as they are released.
		set->memberRemovedSignal().connect( [&]( Set *, Tavrix::RunTimeTyped *m ) { events.push_back( memberName( m ) ); } );

		// A node that only the set holds, with its own plug a member too:
		// releasing the node orphans the plug while the set dies.
		NodePtr owned = new Node( "owned" );
		set->add( owned->userPlug() );
		set->add( owned );
		owned.reset();
	}
	EXPECT_TRUE( events.empty() );
	// The local pointer and the parent hold the node; the set's reference is gone.
	EXPECT_EQ( kept->refCount(), 2 );
	EXPECT_EQ( kept->parentChangedSignal().num_slots(), 0u );
	// A connection left behind would now call into a set that no longer exists.
	parent->removeChild( kept );
}

TEST( StandardSetTest, ReleasingAMemberThatOrphansAnother )
{
	// Removing the only holder of a node removes its plug too, through the
	// orphaning that the node's destruction does.
	StandardSetPtr set = new StandardSet( true );
	MemberLog log( set.get() );
	NodePtr owned = new Node( "owned" );
	set->add( owned->userPlug() );
	set->add( owned );
	// From here the set is the node's one holder, so releasing the node destroys it and orphans
	// its plug, which is a member too.
	owned.reset();
	set->clear();
	EXPECT_EQ( set->size(), 0u );
	Names events = log.take();
	// clear() goes by address, so either member may come first and the log is sorted before the
	// comparison. In that order "+" stands ahead of "-", and each member must appear once in both
	// groups.
	std::sort( events.begin(), events.end() );
	EXPECT_EQ( events, ( Names{ "+owned", "+user", "-owned", "-user" } ) );
}

TEST( StandardSetTest, MemberOrphanedByTheSetsOwnSlotsAsTheSetDies )
{
	// Slots of the set's own signals go with the set, after its members have
	// been released. When one of them holds the only reference to a
	// member's parent, that member is orphaned while the set is half
	// destroyed; it must not reach the set any more.
	NodePtr child = new Node( "child" );
	{
		NodePtr parent = new Node( "parent" );
		parent->addChild( child );
		StandardSetPtr set = new StandardSet( true );
		set->add( child );
		// Both lambdas capture the parent by value, so the set's signals hold references to it.
		// They are connected after the addition and are not called here; holding the parent is
		// their whole purpose.
		set->memberAcceptanceSignal().connect( [parent]( const StandardSet *, const Tavrix::RunTimeTyped * ) { return true; } );
		set->memberAddedSignal().connect( [parent]( Set *, Tavrix::RunTimeTyped * ) {} );
		// From here the slots alone keep the parent alive. It dies with the set's signals at the
		// end of the block, and that orphans the child.
		parent.reset();
	}
	// A null parent proves that the parent was destroyed and the orphaning took place, and the
	// count of 1 that the set's reference was released.
	EXPECT_EQ( child->parent(), nullptr );
	EXPECT_EQ( child->refCount(), 1 );
}
