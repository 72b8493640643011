/*
 * Exercises how edits are enacted, recorded and undone. An edit passed to Action::enact() is
 * carried out at once, and is kept only when its subject is a script, or lies under one, with an
 * undo scope open. The tests tell the cases apart by counting live action objects, by asking the
 * script for undoAvailable() and by comparing reference counts. Other tests call doAction() and
 * undoAction() directly to pin their strict alternation, and cover the base canMerge() and an edit
 * that throws.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/SimpleAction.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// Counts the actions alive, to show which ones outlive their enactment.
struct CountedAction : public SimpleAction
{
	// Doing or undoing this changes nothing, as both functions are empty. The counter is held by
	// reference, so it must outlive every action that uses it, including those a script still
	// records.
	CountedAction( GraphComponent *subject, int &alive )
		:	SimpleAction( subject, {}, {} ), m_alive( alive )
	{
		++m_alive;
	}
	~CountedAction() override
	{
		--m_alive;
	}
	int &m_alive;
};

} // namespace

TEST( ActionTest, TypeRegistration )
{
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110063 ), "Korvel::Action" );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110064 ), "Korvel::SimpleAction" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110064 ), 110063 );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110063 ), Tavrix::RunTimeTyped::staticTypeId() );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110066 ), "Korvel::ScriptNode::CompoundAction" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110066 ), 110063 );
}

TEST( ActionTest, EditWithoutScriptIsDoneAndDropped )
{
	// Declared before the script and so destroyed after it: the action recorded below still
	// decrements this counter when the script goes.
	int alive = 0;
	NodePtr node = new Node( "node" );
	Action::enact( new CountedAction( node.get(), alive ) );
	EXPECT_EQ( alive, 0 );

	int done = 0;
	// Dropping the edit must not undo it, or the count would be back at 0.
	Action::enact( node, [&] { ++done; }, [&] { --done; } );
	EXPECT_EQ( done, 1 );

	// Under a script but outside any undo scope: done, not kept.
	ScriptNodePtr script = new ScriptNode( "script" );
	script->addChild( node );
	Action::enact( new CountedAction( node.get(), alive ) );
	EXPECT_EQ( alive, 0 );
	EXPECT_FALSE( script->undoAvailable() );

	{
		UndoScope scope( script );
		Action::enact( new CountedAction( node.get(), alive ) );
	}
	// The scope has closed, so it is the script's own undo record that keeps this one action
	// alive.
	EXPECT_EQ( alive, 1 );
	EXPECT_TRUE( script->undoAvailable() );
}

TEST( ActionTest, EditOfTheScriptItselfGoesToTheScript )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	// A counted reference from the recorded action would make script and action keep each other
	// alive, so the count must come back to this value.
	const Tavrix::RefCounted::RefCount references = script->refCount();
	{
		UndoScope scope( script );
		script->setName( "renamed" );
	}
	EXPECT_EQ( script->getName(), "renamed" );
	// The recorded action holds its script by plain pointer.
	EXPECT_EQ( script->refCount(), references );
	script->undo();
	EXPECT_EQ( script->getName(), "script" );
}

TEST( ActionTest, DoneAndUndoneAlternate )
{
	GraphComponentPtr subject = new GraphComponent( "subject" );
	SimpleActionPtr action = new SimpleAction( subject, {}, {} );
	// The refused undo must leave the action as it was, or the doAction() that follows would
	// throw.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { action->undoAction(); }, "Action cannot be undone without being done first." );

	// Empty functions only toggle the done flag.
	action->doAction();
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { action->doAction(); }, "Action cannot be done again without being undone first." );
	action->undoAction();
	action->doAction();

	EXPECT_EQ( action->subject(), subject.get() );
	// Even the action itself is refused, whereas the base body accepts two actions on one subject,
	// as BaseCanMerge shows.
	EXPECT_FALSE( action->canMerge( action.get() ) );
}

TEST( ActionTest, SubjectReferences )
{
	GraphComponentPtr subject = new GraphComponent( "subject" );
	ScriptNodePtr script = new ScriptNode( "script" );
	{
		SimpleActionPtr a = new SimpleAction( subject, {}, {} );
		SimpleActionPtr b = new SimpleAction( script, {}, {} );
		// One reference is the local pointer's and one is held by the first action. The script
		// stays at 1, as its action takes none.
		EXPECT_EQ( subject->refCount(), 2 );
		EXPECT_EQ( script->refCount(), 1 );
	}
	EXPECT_EQ( subject->refCount(), 1 );
	EXPECT_EQ( script->refCount(), 1 );
}

namespace
{

/// An action using the base bodies of `canMerge` and `merge`.
struct BaseAction : public Action
{
	// Keeps a plain pointer, so the subject has to outlive the action.
	explicit BaseAction( GraphComponent *subject ) : m_subject( subject ) {}
	GraphComponent *subject() const override { return m_subject; }
	void doAction() override { Action::doAction(); }
	void undoAction() override { Action::undoAction(); }
	bool canMerge( const Action *other ) const override { return Action::canMerge( other ); }
	void merge( const Action *other ) override { Action::merge( other ); }
	GraphComponent *m_subject;
};

} // namespace

TEST( ActionTest, BaseCanMerge )
{
	GraphComponentPtr subject = new GraphComponent( "subject" );
	ActionPtr a = new BaseAction( subject.get() );
	ActionPtr b = new BaseAction( subject.get() );
	EXPECT_TRUE( a->canMerge( b.get() ) );
}

TEST( ActionTest, FailingDoIsNotRecorded )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	{
		UndoScope scope( script );
		// The exception passes through enact() to the caller, and the scope then closes without
		// leaving an empty entry to undo.
		EXPECT_THROW( Action::enact( script, [] { throw Tavrix::Exception( "failed" ); }, [] {} ), Tavrix::Exception );
	}
	EXPECT_FALSE( script->undoAvailable() );
}
