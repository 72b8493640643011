/*
 * Tests the signals a component emits on being renamed or reordered, and what becomes of an
 * emission whose slots throw, are blocked or lose their object. Two policies for failing slots
 * stand side by side: the reordered signal reports each error as a message and goes on to the next
 * slot, while the name signal stops and lets the exception out to the caller. The last test logs
 * signals through an edit, an undo and a redo to pin their order.
 */
#include "GraphTestUtils.h"

#include "Korvel/graph/BlockedConnection.h"
#include "Korvel/graph/CatchingSignalCombiner.h"
#include "Korvel/graph/GraphComponent.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace GraphTest;

TEST( ComponentSignalsTest, BlockIsCreatedOnFirstRequest )
{
	GraphComponentPtr root = new GraphComponent( "root" );
	GraphComponentPtr quiet = new GraphComponent( "quiet" );
	root->addChild( quiet );
	quiet->setName( "stillQuiet" );
	// Asking for one signal creates them all; renames then emit too.
	int renames = 0;
	// Only the request matters here, so its result is dropped.
	quiet->parentChangedSignal();
	quiet->nameChangedSignal().connect( [&]( GraphComponent * ) { ++renames; } );
	quiet->setName( "loud" );
	EXPECT_EQ( renames, 1 );
}

TEST( ComponentSignalsTest, ReorderedSlotErrorsAreReported )
{
	CapturedMessages captured;
	GraphComponentPtr root = new GraphComponent( "root" );
	root->addChild( new GraphComponent( "a" ) );

	std::vector<int> called;
	// The three slots stand for an exception with a text, a thrown value with no text to report,
	// and success. That the third is called shows that neither error ended the emission.
	root->childrenReorderedSignal().connect( [&]( GraphComponent *, const std::vector<size_t> & ) { called.push_back( 1 ); throw Tavrix::Exception( "first failed" ); } );
	root->childrenReorderedSignal().connect( [&]( GraphComponent *, const std::vector<size_t> & ) { called.push_back( 2 ); throw 42; } );
	root->childrenReorderedSignal().connect( [&]( GraphComponent *, const std::vector<size_t> & ) { called.push_back( 3 ); } );

	// The order passed in is the present one, yet the signal is emitted all the same.
	EXPECT_NO_THROW( root->reorderChildren( root->children() ) );
	EXPECT_EQ( called, ( std::vector<int>{ 1, 2, 3 } ) );
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		errorMessage( "Emitting signal", "first failed" ),
		errorMessage( "Emitting signal", "Unknown error" ),
	} ) );
}

TEST( ComponentSignalsTest, OrdinarySlotErrorsStopTheEmission )
{
	GraphComponentPtr c = new GraphComponent( "c" );
	std::vector<int> called;
	c->nameChangedSignal().connect( [&]( GraphComponent * ) { called.push_back( 1 ); throw Tavrix::Exception( "stop" ); } );
	c->nameChangedSignal().connect( [&]( GraphComponent * ) { called.push_back( 2 ); } );
	EXPECT_THROW( c->setName( "d" ), Tavrix::Exception );
	EXPECT_EQ( called, ( std::vector<int>{ 1 } ) );
	// The name is changed before the signal goes out, and a failing slot does not roll it back.
	EXPECT_EQ( c->getName(), "d" );
}

TEST( ComponentSignalsTest, BlockedConnection )
{
	GraphComponentPtr c = new GraphComponent( "c" );
	int calls = 0;
	boost::signals2::connection connection = c->nameChangedSignal().connect( [&]( GraphComponent * ) { ++calls; } );

	{
		BlockedConnection blocked( connection );
		EXPECT_TRUE( connection.blocked() );
		c->setName( "a" );
		EXPECT_EQ( calls, 0 );
		{
			BlockedConnection inner( connection );
		}
		// Blocking is on or off: the inner scope's end unblocked it.
		EXPECT_FALSE( connection.blocked() );
		c->setName( "b" );
		EXPECT_EQ( calls, 1 );
	}
	// The outer scope ends by unblocking a connection which is unblocked already, and that does no
	// harm.
	EXPECT_FALSE( connection.blocked() );

	{
		// With false the object does nothing, so blocking can depend on a condition without the
		// scope being written twice.
		BlockedConnection notBlocking( connection, false );
		EXPECT_FALSE( connection.blocked() );
	}

	connection.disconnect();
	{
		// Guarding a connection that has already ended is allowed, and it reads as unblocked even
		// inside the scope.
		BlockedConnection onDisconnected( connection );
		EXPECT_FALSE( connection.blocked() );
	}
	c->setName( "c" );
	EXPECT_EQ( calls, 1 );
}

namespace
{

/// An observer held by intrusive pointer, whose slots end with it.
class Observer : public GraphComponent
{
	public :
		// The counter outlives the observer, so the calls can still be read once the observer is
		// gone.
		explicit Observer( int &calls ) : m_calls( calls ) {}
		void nameChanged( GraphComponent * ) { ++m_calls; }
	private :
		int &m_calls;
};

} // namespace

TEST( ComponentSignalsTest, TrackedSlotsEndWithTheirObject )
{
	GraphComponentPtr c = new GraphComponent( "c" );
	int calls = 0;
	GraphComponentPtr observer = new Observer( calls );
	// The bind matters: signals2 can find a trackable object among the arguments of boost::bind,
	// but not inside a lambda, whose captured pointer would be left dangling after the reset
	// below.
	c->nameChangedSignal().connect( boost::bind( &Observer::nameChanged, static_cast<Observer *>( observer.get() ), boost::placeholders::_1 ) );
	c->setName( "d" );
	EXPECT_EQ( calls, 1 );
	observer.reset();
	c->setName( "e" );
	EXPECT_EQ( calls, 1 );
	// The slot is gone altogether, not merely silent.
	EXPECT_EQ( c->nameChangedSignal().num_slots(), 0u );
}

TEST( ComponentSignalsTest, SignalsOfRenameAndReorderUndo )
{
	EventLog log;
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr node = new Node( "node" );
	script->addChild( node );
	node->addChild( new Plug( "p" ) );

	node->nameChangedSignal().connect( [&]( GraphComponent *c ) { log.add( "name " + c->getName().string() ); } );
	node->childrenReorderedSignal().connect( [&]( GraphComponent *, const std::vector<size_t> &indices ) {
		std::string text = "order";
		for( size_t i : indices )
		{
			text += " " + std::to_string( i );
		}
		log.add( text );
	} );

	{
		UndoScope scope( script );
		node->setName( "renamed" );
		// Swapping two children is its own inverse, so undoing it reports the same indices, 1 0,
		// as doing it.
		node->reorderChildren( { node->children()[1], node->children()[0] } );
	}
	script->undo();
	script->redo();
	// Undo runs backwards, restoring the order before the name. Redo repeats the edits in the
	// order they were first made.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{
		"name renamed", "order 1 0",
		"order 1 0", "name node",
		"name renamed", "order 1 0",
	} ) );
}
