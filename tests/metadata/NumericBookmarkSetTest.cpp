/*
 * Checks that a `NumericBookmarkSet` offers the node holding one numbered bookmark of its script
 * as a set of at most one member. Bookmarks are given through `MetadataAlgo` or written directly
 * as metadata; the edit reaches the set through the global node signal, and the set then asks its
 * script again who holds the bookmark. `MemberLog` turns the resulting member signals into short
 * strings that the tests compare and clear. The global signal is shared, so its slots are counted
 * before and after rather than against a fixed number.
 */
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/metadata/NumericBookmarkSet.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace Tavrix;

namespace
{

using Events = std::vector<std::string>;

/// script with nodes a and b, and a second script with node c.
struct Graph
{
	// The second script lets a test use the same bookmark number twice, and so check that a set
	// answers for its own script only.
	Graph()
		:	script( new ScriptNode( "script" ) ), a( new Node( "a" ) ), b( new Node( "b" ) ),
			otherScript( new ScriptNode( "otherScript" ) ), c( new Node( "c" ) )
	{
		script->addChild( a );
		script->addChild( b );
		otherScript->addChild( c );
	}

	ScriptNodePtr script;
	NodePtr a;
	NodePtr b;
	ScriptNodePtr otherScript;
	NodePtr c;
};

/// Logs a set's member signals as "+name" and "-name".
struct MemberLog
{
	// The slots capture this object's address, so a log must not be moved. Besides recording the
	// names, they check the state of the set while the signal is being emitted.
	explicit MemberLog( Set *set )
	{
		added = set->memberAddedSignal().connect( [this, set]( Set *s, RunTimeTyped *m ) {
			EXPECT_EQ( s, set );
			// The set must already have its new member when it announces it, so a slot may query
			// the set.
			EXPECT_TRUE( s->contains( m ) );
			events.push_back( "+" + static_cast<Node *>( m )->getName().string() );
		} );
		removed = set->memberRemovedSignal().connect( [this, set]( Set *s, RunTimeTyped *m ) {
			EXPECT_EQ( s, set );
			// Here the member must already be out of the set, while the object itself still
			// exists, since its name is read next.
			EXPECT_FALSE( s->contains( m ) );
			events.push_back( "-" + static_cast<Node *>( m )->getName().string() );
		} );
	}

	Events take()
	{
		Events result;
		result.swap( events );
		return result;
	}

	Events events;
	boost::signals2::scoped_connection added;
	boost::signals2::scoped_connection removed;
};

// Shared by the constructor and `setBookmark()`, which have to refuse a bad number with the same
// text.
const char *g_rangeError = "Bookmark number must be between 1 and 9 (inclusive).";

} // namespace

TEST( NumericBookmarkSetTest, RunTimeTyping )
{
	Graph g;
	NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 1 );
	EXPECT_EQ( set->typeId(), 110056u );
	EXPECT_STREQ( set->typeName(), "Korvel::NumericBookmarkSet" );
	EXPECT_TRUE( set->isInstanceOf( NumericBookmarkSetTypeId ) );
	EXPECT_TRUE( set->isInstanceOf( "Korvel::NumericBookmarkSet" ) );
	EXPECT_TRUE( set->isInstanceOf( SetTypeId ) );
	EXPECT_TRUE( set->isInstanceOf( "Korvel::Set" ) );
	// The set is a `Set` of its own kind, so code that looks for a `StandardSet` must not take it
	// for one.
	EXPECT_FALSE( set->isInstanceOf( StandardSetTypeId ) );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( NumericBookmarkSetTypeId ), "" );
}

TEST( NumericBookmarkSetTest, BadArguments )
{
	Graph g;
	// A set that fails to construct leaves no connection to the registry.
	const size_t slots = Metadata::nodeValueChangedSignal().num_slots();
	// 0 and 10 lie just outside the accepted range of 1 to 9, and -1 stands for negative numbers.
	for( int bookmark : { 0, 10, -1 } )
	{
		SCOPED_TRACE( bookmark );
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { NumericBookmarkSetPtr s = new NumericBookmarkSet( g.script, bookmark ); }, g_rangeError );
	}
	EXPECT_THROWS_WITH_TEXT( std::exception, [] { NumericBookmarkSetPtr s = new NumericBookmarkSet( nullptr, 3 ); }, "NumericBookmarkSet needs a script." );
	EXPECT_EQ( Metadata::nodeValueChangedSignal().num_slots(), slots );
	// Only the pointer in `g` is left, so the failed constructions have given back any reference
	// they took to the script.
	EXPECT_EQ( g.script->refCount(), 1 );

	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.a.get() );
	NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 3 );
	MemberLog log( set.get() );
	for( int bookmark : { 0, 10 } )
	{
		SCOPED_TRACE( bookmark );
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { set->setBookmark( bookmark ); }, g_rangeError );
		// A refused number changes nothing: the set still follows bookmark 3, still has a as its
		// member, and announces nothing.
		EXPECT_EQ( set->getBookmark(), 3 );
		EXPECT_EQ( set->member( 0 ), g.a.get() );
	}
	EXPECT_TRUE( log.take().empty() );
}

TEST( NumericBookmarkSetTest, EmptyWhenNobodyHoldsTheBookmark )
{
	Graph g;
	// Bookmark 4 has a holder but the set follows 3, so a bookmark with another number must not
	// make it a member.
	MetadataAlgo::setNumericBookmark( g.script.get(), 4, g.a.get() );
	const NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 3 );
	EXPECT_EQ( set->getBookmark(), 3 );
	EXPECT_EQ( set->size(), 0u );
	EXPECT_EQ( set->member( 0 ), nullptr );
	// The cast picks the const form of `member()`, which must also give null for an index past the
	// end.
	EXPECT_EQ( static_cast<const Set *>( set.get() )->member( 0 ), nullptr );
	EXPECT_EQ( set->begin(), set->end() );
	// A null pointer, a node that does not hold the bookmark and the script itself are all simply
	// not members.
	for( const RunTimeTyped *object : { static_cast<const RunTimeTyped *>( nullptr ), static_cast<const RunTimeTyped *>( g.a.get() ), static_cast<const RunTimeTyped *>( g.script.get() ) } )
	{
		EXPECT_FALSE( set->contains( object ) );
	}
}

TEST( NumericBookmarkSetTest, FollowsTheHolder )
{
	Graph g;
	NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 3 );
	MemberLog log( set.get() );

	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.a.get() );
	EXPECT_EQ( log.take(), Events{ "+a" } );
	EXPECT_EQ( set->size(), 1u );
	EXPECT_TRUE( set->contains( g.a.get() ) );
	EXPECT_FALSE( set->contains( g.b.get() ) );
	EXPECT_EQ( *set->begin(), g.a.get() );

	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.b.get() );
	// When the bookmark moves from a to b, the removal is announced before the addition, so a
	// listener sees the set empty in between and not with two members.
	EXPECT_EQ( log.take(), ( Events{ "-a", "+b" } ) );
	EXPECT_EQ( set->member( 0 ), g.b.get() );

	// Other bookmarks, on this script or another, leave the member be.
	MetadataAlgo::setNumericBookmark( g.script.get(), 7, g.a.get() );
	// The same number as the set's, but on the other script: giving it and taking it away must
	// both go unnoticed.
	MetadataAlgo::setNumericBookmark( g.otherScript.get(), 3, g.c.get() );
	MetadataAlgo::setNumericBookmark( g.otherScript.get(), 3, nullptr );
	EXPECT_TRUE( log.take().empty() );
	EXPECT_EQ( set->member( 0 ), g.b.get() );

	MetadataAlgo::setNumericBookmark( g.script.get(), 3, nullptr );
	EXPECT_EQ( log.take(), Events{ "-b" } );
	EXPECT_EQ( set->size(), 0u );
	EXPECT_EQ( set->member( 0 ), nullptr );

	// Undo and redo change the registry, and the set follows them too.
	{
		// Only this edit is made inside a scope, so the undo below takes back this one and leaves
		// the earlier edits alone.
		UndoScope undoScope( g.script );
		MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.a.get() );
	}
	EXPECT_EQ( log.take(), Events{ "+a" } );
	g.script->undo();
	EXPECT_EQ( log.take(), Events{ "-a" } );
	g.script->redo();
	EXPECT_EQ( log.take(), Events{ "+a" } );
}

TEST( NumericBookmarkSetTest, SetBookmark )
{
	Graph g;
	MetadataAlgo::setNumericBookmark( g.script.get(), 3, g.a.get() );
	MetadataAlgo::setNumericBookmark( g.script.get(), 5, g.b.get() );
	// A second bookmark on a, which only a direct registry edit can give.
	Metadata::registerValue( g.a.get(), "numericBookmark4", new BoolData( true ) );

	NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 3 );
	MemberLog log( set.get() );
	EXPECT_EQ( set->member( 0 ), g.a.get() );

	// Bookmark 4 is also on a, so the number changes but the member does not, and nothing is
	// announced.
	set->setBookmark( 4 );
	EXPECT_EQ( set->getBookmark(), 4 );
	EXPECT_TRUE( log.take().empty() );

	// Bookmark 5 is on b, so this change of number swaps the member, with the same signals as when
	// a bookmark moves.
	set->setBookmark( 5 );
	EXPECT_EQ( log.take(), ( Events{ "-a", "+b" } ) );

	// Nobody holds 6, so there is a removal with no addition after it.
	set->setBookmark( 6 );
	EXPECT_EQ( log.take(), Events{ "-b" } );

	set->setBookmark( 5 );
	EXPECT_EQ( log.take(), Events{ "+b" } );
}

TEST( NumericBookmarkSetTest, AsksTheScriptOnlyWhenANumericBookmarkChanges )
{
	Graph g;
	NumericBookmarkSetPtr set = new NumericBookmarkSet( g.script, 3 );
	MemberLog log( set.get() );

	// A node given bookmark 3 outside any script, then added to the
	// script: no registry edit tells the set, so only asking the script
	// again finds the node.
	NodePtr d = new Node( "d" );
	Metadata::registerValue( d.get(), "numericBookmark3", new BoolData( true ) );
	// Adding a child is not a metadata edit, so the set is not told and stays empty although the
	// script now has a holder of bookmark 3.
	g.script->addChild( d );
	EXPECT_EQ( set->size(), 0u );

	// Neither the bookmark it follows already nor another key asks.
	set->setBookmark( 3 );
	Metadata::registerValue( g.a.get(), "bookmarked", new BoolData( true ) );
	// These keys come close to a numeric bookmark but are none: this one has no number, and the
	// next has 10, beyond the range of 1 to 9.
	Metadata::registerValue( g.a.get(), "numericBookmark", new BoolData( true ) );
	Metadata::registerValue( g.a.get(), "numericBookmark10", new BoolData( true ) );
	EXPECT_EQ( set->size(), 0u );
	EXPECT_TRUE( log.take().empty() );

	// Any numeric bookmark does, even of another script.
	MetadataAlgo::setNumericBookmark( g.otherScript.get(), 7, g.c.get() );
	// The edit concerns bookmark 7 of another script, but it makes the set ask its own script
	// again, and that finds d.
	EXPECT_EQ( log.take(), Events{ "+d" } );

	// So does a registration against a type.
	g.script->removeChild( d );
	// Taking d out of the script was silent in itself; this edit makes the set notice. The removal
	// of the key right after it asks again, finds nothing new and adds no second event.
	Metadata::registerValue( Node::staticTypeId(), "numericBookmark8", new BoolData( true ) );
	Metadata::deregisterValue( Node::staticTypeId(), "numericBookmark8" );
	EXPECT_EQ( log.take(), Events{ "-d" } );
}

TEST( NumericBookmarkSetTest, HoldsItsScriptAndMember )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr a = new Node( "a" );
	script->addChild( a );
	MetadataAlgo::setNumericBookmark( script.get(), 2, a.get() );

	const size_t slots = Metadata::nodeValueChangedSignal().num_slots();
	NumericBookmarkSetPtr set = new NumericBookmarkSet( script, 2 );
	// One set makes one connection to the global signal, and it must be gone again when the set is
	// destroyed.
	EXPECT_EQ( Metadata::nodeValueChangedSignal().num_slots(), slots + 1 );
	EXPECT_EQ( script->refCount(), 2 );
	// The three references are those of the local pointer, the script and the set.
	EXPECT_EQ( a->refCount(), 3 );

	// Once out of the script a is held by the set alone, and stays alive
	// while its removal is announced.
	std::string removed;
	set->memberRemovedSignal().connect( [&]( Set *, RunTimeTyped *m ) { removed = static_cast<Node *>( m )->getName().string(); } );
	script->removeChild( a );
	// With the script's reference and this one gone, the set's is the last, so the count has
	// dropped from 3 to 1.
	a.reset();
	NodePtr b = new Node( "b" );
	script->addChild( b );
	// Makes the set ask again and replace a by b. It has to keep a until the removal has been
	// announced, because the slot reads its name.
	MetadataAlgo::setNumericBookmark( script.get(), 2, b.get() );
	EXPECT_EQ( removed, "a" );
	EXPECT_EQ( set->member( 0 ), b.get() );

	set.reset();
	EXPECT_EQ( Metadata::nodeValueChangedSignal().num_slots(), slots );
	EXPECT_EQ( script->refCount(), 1 );
	// Only the local pointer and the script still hold b, so the set has let go of its member as
	// well as of its script.
	EXPECT_EQ( b->refCount(), 2 );
	// An edit made after the set has gone must still work, as the set's slot is no longer there to
	// be called.
	MetadataAlgo::setNumericBookmark( script.get(), 2, nullptr );
}
