/*
 * Exercises the undo history of a ScriptNode: what an open UndoScope records, how steps merge, and
 * how undo and redo replay them. A small graph of one script and one node supplies an integer
 * counter, changed through a custom Action, and a log fed by the script's signals. Tests enact
 * actions inside a scope, let the scope close so that a step is stored, then compare counter, log
 * and child order after undo and redo. The later tests turn to failures, separating an action that
 * cannot be replayed from a slot that throws while one is.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// Adds a delta to a counter; actions of the same counter merge, as two
/// settings of one plug's value do.
class AddAction : public Action
{

	public :

		// The counter is held by reference, and the script's history keeps the action for later
		// undo and redo, so the counter must outlive that history.
		AddAction( GraphComponent *subject, int &counter, int delta )
			:	m_subject( subject ), m_counter( counter ), m_delta( delta )
		{
		}

		GraphComponent *subject() const override { return m_subject.get(); }

		void doAction() override
		{
			Action::doAction();
			m_counter += m_delta;
		}

		void undoAction() override
		{
			Action::undoAction();
			m_counter -= m_delta;
		}

		// Counters are compared by address, so two counters that happen to hold equal values do
		// not merge. The dynamic_cast gives null for another kind of action, which then makes the
		// result false.
		bool canMerge( const Action *other ) const override
		{
			const AddAction *a = dynamic_cast<const AddAction *>( other );
			return Action::canMerge( other ) && a && &a->m_counter == &m_counter;
		}

		// Relies on canMerge() having accepted `other`, as the static_cast checks nothing. The
		// counter stays untouched because both deltas were applied when the actions were done:
		// merging 10 into 1 gives a delta of 11, and one undo then subtracts 11.
		void merge( const Action *other ) override
		{
			Action::merge( other );
			m_delta += static_cast<const AddAction *>( other )->m_delta;
		}

	private :

		// Keeps the component alive while the action sits in the history, even when the graph has
		// let go of it.
		GraphComponentPtr m_subject;
		int &m_counter;
		int m_delta;

};

/// A script with one node, and a log of its action and undo signals.
struct UndoGraph
{
	// The node is added outside a scope and before the slots are connected, so a test starts with
	// no undo step and an empty log.
	UndoGraph()
		:	script( new ScriptNode( "script" ) ), node( new Node( "node" ) )
	{
		script->addChild( node );
		// Entries begin with the number of the stage: 1 for Do, 2 for Undo and 3 for Redo. The
		// slots capture `this`, so a graph must stay at its address once constructed.
		script->actionSignal().connect( [this]( ScriptNode *s, const Action *action, Action::Stage stage ) {
			EXPECT_EQ( s, script.get() );
			const AddAction *add = dynamic_cast<const AddAction *>( action );
			log.add( std::to_string( stage ) + ( add ? " add" : " other" ) );
		} );
		script->undoAddedSignal().connect( [this]( ScriptNode * ) { log.add( "undoAdded" ); } );
	}

	// Done at once in each case; whether it is also recorded depends on the scope open on the
	// script at the time of the call.
	void add( int delta )
	{
		Action::enact( new AddAction( node.get(), counter, delta ) );
	}

	// Counts by undoing until nothing is left, then redoes the same number, so counter and history
	// end as they were and steps already on the redo side stay there. Call it with no scope open,
	// since undo is unavailable inside one. The replay adds its own entries to the log.
	size_t undoSteps()
	{
		size_t steps = 0;
		while( script->undoAvailable() )
		{
			script->undo();
			++steps;
		}
		for( size_t i = 0; i < steps; ++i )
		{
			script->redo();
		}
		return steps;
	}

	// Declared first, so that they outlive the script whose slots use them.
	int counter = 0;
	EventLog log;
	ScriptNodePtr script;
	NodePtr node;
};

// The graph is a base of its own, apart from the test class, so that MergeGroups can build a fresh
// one for each of its cases.
struct ScriptNodeUndoTest : public UndoGraph, public ::testing::Test
{
};

} // namespace

TEST_F( ScriptNodeUndoTest, TypeRegistration )
{
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110007 ), "Korvel::ScriptNode" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110007 ), 110001 );
	EXPECT_TRUE( script->isInstanceOf( NodeTypeId ) );
	// A script is its own script node, while a child finds it through its ancestors.
	EXPECT_EQ( script->scriptNode(), script.get() );
	EXPECT_EQ( node->scriptNode(), script.get() );
}

TEST_F( ScriptNodeUndoTest, RecordUndoRedo )
{
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_FALSE( script->redoAvailable() );
	EXPECT_EQ( script->currentActionStage(), Action::Invalid );
	{
		UndoScope scope( script );
		EXPECT_EQ( script->currentActionStage(), Action::Do );
		add( 1 );
		add( 10 );
		// The actions are already done, but they become a step when the scope closes, not before.
		EXPECT_FALSE( script->undoAvailable() );
	}
	EXPECT_EQ( script->currentActionStage(), Action::Invalid );
	EXPECT_EQ( counter, 11 );
	// One undoAdded for the whole scope, after both of its actions.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "1 add", "1 add", "undoAdded" } ) );

	script->undo();
	EXPECT_EQ( counter, 0 );
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_TRUE( script->redoAvailable() );
	script->redo();
	EXPECT_EQ( counter, 11 );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "2 add", "2 add", "3 add", "3 add" } ) );

	// The failed redo leaves the history as it was: the undo that follows still finds its step.
	EXPECT_THROW( script->redo(), Tavrix::Exception );
	script->undo();
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->undo(); }, "Undo not available" );
	script->redo();
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->redo(); }, "Redo not available" );
}

TEST_F( ScriptNodeUndoTest, UndoNotAvailableInsideAScope )
{
	{
		UndoScope scope( script );
		add( 1 );
	}
	// A finished step exists by now, so it is the open scope, not an empty history, that makes
	// undo unavailable.
	UndoScope scope( script );
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_THROW( script->undo(), Tavrix::Exception );
}

TEST_F( ScriptNodeUndoTest, EmptyScopeAddsNothing )
{
	{
		UndoScope scope( script );
	}
	{
		UndoScope scope( script, UndoScope::Disabled );
		add( 1 );
	}
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( counter, 1 );
	// The Disabled scope let the action change the counter, yet neither the action signal nor
	// undoAdded was emitted for it.
	EXPECT_TRUE( log.take().empty() );
}

TEST_F( ScriptNodeUndoTest, MergeGroups )
{
	struct Case
	{
		std::string firstGroup;
		std::vector<int> first;
		std::string secondGroup;
		std::vector<int> second;
		size_t steps;
		/// Actions in the last step.
		size_t actions;
	};
	// In the first case the deltas 1, 2 and 10, 20 become 11 and 22, two actions in one step. In
	// the second, 1 and 10, 20 cannot be paired off, so the step holds three actions.
	const Case cases[] = {
		// Same group, same length, pairwise mergeable: merged pairwise.
		{ "drag", { 1, 2 }, "drag", { 10, 20 }, 1, 2 },
		// Same group, different lengths: concatenated.
		{ "drag", { 1 }, "drag", { 10, 20 }, 1, 3 },
		// Different or empty groups: two steps.
		{ "drag", { 1 }, "other", { 10 }, 2, 1 },
		{ "", { 1 }, "", { 10 }, 2, 1 },
	};

	for( const auto &c : cases )
	{
		// A new graph per case, as a step left by the case before could otherwise merge with this
		// one's first group or add to the count.
		UndoGraph f;
		for( const auto &[group, deltas] : { std::make_pair( c.firstGroup, c.first ), std::make_pair( c.secondGroup, c.second ) } )
		{
			// Lives for one pass of the loop, so the first group's step is stored before the
			// second group opens and can be merged into.
			UndoScope scope( f.script, UndoScope::Enabled, group );
			for( int d : deltas )
			{
				f.add( d );
			}
		}
		const int total = f.counter;
		std::vector<size_t> actionCounts;
		// Connected after the edits, so it sees replay alone. It counts into the last element,
		// which is why the loop below appends a zero before each undo.
		f.script->actionSignal().connect( [&]( ScriptNode *, const Action *, Action::Stage stage ) {
			if( stage == Action::Undo )
			{
				++actionCounts.back();
			}
		} );
		size_t steps = 0;
		while( f.script->undoAvailable() )
		{
			actionCounts.push_back( 0 );
			f.script->undo();
			++steps;
		}
		EXPECT_EQ( steps, c.steps ) << c.firstGroup;
		// Undo starts with the newest step, so the front element belongs to the last step
		// recorded. For "drag" then "other" the counts are 1 and 1.
		EXPECT_EQ( actionCounts.front(), c.actions ) << c.firstGroup;
		EXPECT_EQ( f.counter, 0 );
		// Redoing everything must give the same total, which shows that merging kept what redo
		// needs as well as what undo needs.
		while( f.script->redoAvailable() )
		{
			f.script->redo();
		}
		EXPECT_EQ( f.counter, total );
	}
}

TEST_F( ScriptNodeUndoTest, MergeSignalsNoNewStep )
{
	for( int i = 0; i < 3; ++i )
	{
		UndoScope scope( script, UndoScope::Enabled, "drag" );
		add( 1 );
	}
	// The first scope creates the step and announces it. The two after it merge into that step, so
	// their actions are signalled without another undoAdded.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "1 add", "undoAdded", "1 add", "1 add" } ) );
	EXPECT_EQ( undoSteps(), 1u );
}

TEST_F( ScriptNodeUndoTest, NestedScopes )
{
	{
		UndoScope outer( script, UndoScope::Enabled, "group" );
		add( 1 );
		{
			UndoScope inner( script, UndoScope::Disabled );
			add( 10 );
		}
		{
			UndoScope inner( script, UndoScope::Enabled, "ignored" );
			add( 100 );
		}
		add( 1000 );
	}
	EXPECT_EQ( counter, 1111 );
	// The step holds 1, 100 and 1000, those of the inner Enabled scope included, so undoing takes
	// 1101 from 1111.
	script->undo();
	// The Disabled scope's action was done but not recorded.
	EXPECT_EQ( counter, 10 );
	// Puts the step back on the undo side. Left on the redo side it would be discarded by the next
	// edit, and the count of one below would hold without any merge.
	script->redo();

	// The step carries the outermost scope's group only.
	{
		UndoScope outer( script, UndoScope::Enabled, "group" );
		add( 1 );
		add( 100 );
		add( 1000 );
	}
	// Had the first step taken the name "ignored" from its inner scope, the two would not have
	// merged and the count would be 2.
	EXPECT_EQ( undoSteps(), 1u );
}

TEST_F( ScriptNodeUndoTest, NewEditDiscardsRedo )
{
	for( int d : { 1, 10 } )
	{
		UndoScope scope( script );
		add( d );
	}
	// Takes back the 10 and leaves the counter at 1. The 100 added next then replaces the 10 in
	// the history, giving 101 and two steps, 1 and 100.
	script->undo();
	EXPECT_TRUE( script->redoAvailable() );
	{
		UndoScope scope( script );
		add( 100 );
	}
	EXPECT_FALSE( script->redoAvailable() );
	EXPECT_EQ( counter, 101 );
	EXPECT_EQ( undoSteps(), 2u );
}

TEST_F( ScriptNodeUndoTest, InvalidScope )
{
	// The cast gives both elements of the list one type, without which it could not be deduced.
	// The state is refused with the same message whether or not there is a script.
	for( ScriptNode *s : { script.get(), static_cast<ScriptNode *>( nullptr ) } )
	{
		// A constructor that throws gets no destructor call, so whatever the scope opened before
		// the check has to be closed on the way out.
		EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { UndoScope scope( s, UndoScope::Invalid ); }, "Cannot construct UndoScope with Invalid state." );
	}
	EXPECT_EQ( script->currentActionStage(), Action::Invalid );

	// The dirty propagation scope that the failed scope opened was closed:
	// dirtiness is signalled at once again.
	EventLog dirtied;
	// Declared after `dirtied` so that it disconnects first; the node belongs to the fixture and
	// outlives this log. The tests below order their local connections for the same reason.
	boost::signals2::scoped_connection connection = node->plugDirtiedSignal().connect( dirtied.plugSlot( "", node.get() ) );
	PlugPtr in = new Plug( "in" );
	node->addChild( in );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "in" } ) );
}

TEST_F( ScriptNodeUndoTest, NestedEditsAreRecordedFirst )
{
	// Adding a clashing child renames it: the rename is its own action,
	// recorded before the addition and undone after it.
	node->addChild( new Plug( "p" ) );
	PlugPtr clash = new Plug( "p" );
	std::vector<std::string> names;
	{
		UndoScope scope( script );
		node->addChild( clash );
	}
	EXPECT_EQ( clash->getName(), "p1" );
	boost::signals2::scoped_connection connection = script->actionSignal().connect( [&]( ScriptNode *, const Action *, Action::Stage ) {
		names.push_back( clash->getName().string() + ( clash->parent() ? " in node" : " alone" ) );
	} );
	script->undo();
	// The slot runs after an action has been undone. The addition goes first, leaving the plug
	// alone but still called "p1"; the rename follows and gives "p" back.
	EXPECT_EQ( names, ( std::vector<std::string>{ "p1 alone", "p alone" } ) );
	script->redo();
	EXPECT_EQ( clash->getName(), "p1" );
	EXPECT_EQ( clash->parent(), node.get() );
}

TEST_F( ScriptNodeUndoTest, UndoMoveRestoresOldIndex )
{
	NodePtr other = new Node( "other" );
	script->addChild( other );
	PlugPtr a = new Plug( "a" ), b = new Plug( "b" ), c = new Plug( "c" );
	for( const auto &p : { a, b, c } )
	{
		node->addChild( p );
	}
	{
		UndoScope scope( script );
		// One call moves the plug: it leaves `node` and joins `other`, and undoing has to reverse
		// both halves.
		other->addChild( b );
	}
	EXPECT_EQ( childNames( node.get() ), ( std::vector<std::string>{ "user", "a", "c" } ) );
	script->undo();
	// Back between "a" and "c", at its old index, and not appended at the end.
	EXPECT_EQ( childNames( node.get() ), ( std::vector<std::string>{ "user", "a", "b", "c" } ) );
	EXPECT_EQ( childNames( other.get() ), ( std::vector<std::string>{ "user" } ) );
	script->redo();
	EXPECT_EQ( b->parent(), other.get() );
}

TEST_F( ScriptNodeUndoTest, StagesAndFailures )
{
	{
		UndoScope scope( script );
		add( 1 );
		// The second function is the undo. Enacted last, this action is the first to be undone, so
		// the failure comes at the very start of the step.
		Action::enact( node, [] {}, [] { throw Tavrix::Exception( "cannot undo" ); } );
	}

	std::vector<Action::Stage> stages;
	boost::signals2::scoped_connection stageConnection = script->actionSignal().connect( [&]( ScriptNode *s, const Action *, Action::Stage ) { stages.push_back( s->currentActionStage() ); } );

	EXPECT_THROW( script->undo(), Tavrix::Exception );
	// The stage is released although the undo failed.
	EXPECT_EQ( script->currentActionStage(), Action::Invalid );

	// Dirty propagation is not left deferred either.
	EventLog dirtied;
	boost::signals2::scoped_connection connection = node->plugDirtiedSignal().connect( dirtied.plugSlot( "", node.get() ) );
	node->addChild( new Plug( "in" ) );
	EXPECT_EQ( dirtied.take(), ( std::vector<std::string>{ "in" } ) );
}

// A slot that throws is treated differently from an action that cannot be replayed: the step is
// carried through to its end, and the first exception then reaches the caller.
TEST_F( ScriptNodeUndoTest, UndoAndRedoCompleteWhenASlotThrows )
{
	IntPlugPtr p = new IntPlug( "p" );
	IntPlugPtr q = new IntPlug( "q" );
	node->addChild( p );
	node->addChild( q );
	{
		UndoScope scope( script );
		p->setValue( 1 );
		q->setValue( 2 );
	}
	// Drops the entries made by the edits above, so that the cases compare replay alone.
	log.take();
	boost::signals2::scoped_connection throwing = node->plugSetSignal().connect( [] ( Plug *plug ) {
		throw Tavrix::Exception( "cannot take " + plug->getName().string() );
	} );

	// Undo runs backwards and meets q first, redo runs forwards and meets p first, which decides
	// whose message is expected. Two entries in `actions` show that the second plug was still set
	// after the first slot call had thrown.
	struct Case
	{
		bool undo;
		/// The first failure: each step goes in its own order.
		std::string error;
		int p;
		int q;
		std::vector<std::string> actions;
	};
	const Case cases[] = {
		{ true, "cannot take q", 0, 0, { "2 other", "2 other" } },
		{ false, "cannot take p", 1, 2, { "3 other", "3 other" } },
		{ true, "cannot take q", 0, 0, { "2 other", "2 other" } },
	};
	// The cases build on one another: each needs the history on the side where the one before left
	// it.
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.undo ? "undo" : "redo" );
		// Reset on each pass so that the check at the end proves this very undo or redo marked the
		// script as changed, despite the exception.
		script->unsavedChangesPlug()->setValue( false );
		EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { c.undo ? script->undo() : script->redo(); }, c.error );
		EXPECT_EQ( p->getValue(), c.p );
		EXPECT_EQ( q->getValue(), c.q );
		EXPECT_EQ( log.take(), c.actions );
		// The step has changed sides even though the call threw.
		EXPECT_EQ( script->undoAvailable(), !c.undo );
		EXPECT_EQ( script->redoAvailable(), c.undo );
		EXPECT_EQ( script->currentActionStage(), Action::Invalid );
		EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
	}

	throwing.disconnect();
	script->redo();
	EXPECT_EQ( p->getValue(), 1 );
	EXPECT_EQ( q->getValue(), 2 );
}

TEST_F( ScriptNodeUndoTest, StageDuringUndoAndRedo )
{
	{
		UndoScope scope( script );
		add( 1 );
	}
	std::vector<Action::Stage> stages;
	// Reads the stage from the script and not from the signal's argument, to check that both agree
	// while slots run.
	boost::signals2::scoped_connection stageConnection = script->actionSignal().connect( [&]( ScriptNode *s, const Action *, Action::Stage ) { stages.push_back( s->currentActionStage() ); } );
	script->undo();
	script->redo();
	EXPECT_EQ( stages, ( std::vector<Action::Stage>{ Action::Undo, Action::Redo } ) );
}

TEST_F( ScriptNodeUndoTest, ScopesOpenedDuringUndoRecordNothing )
{
	// Reordering the children of a plug with an output reorders the output
	// under a scope of its own; undoing that must neither end the undo's
	// stage nor record a new step.
	PlugPtr source = new Plug( "source", Plug::Out );
	PlugPtr destination = new Plug( "destination" );
	NodePtr other = new Node( "other" );
	script->addChild( other );
	node->addChild( source );
	other->addChild( destination );
	// Connected while both plugs are childless, so the children given to `source` below get
	// counterparts in `destination`, which the reordering then has to follow.
	destination->setInput( source );

	{
		UndoScope scope( script );
		source->addChild( new Plug( "x", Plug::Out ) );
		source->addChild( new Plug( "y", Plug::Out ) );
		source->reorderChildren( { source->children()[1], source->children()[0] } );
	}
	EXPECT_EQ( childNames( destination.get() ), ( std::vector<std::string>{ "y", "x" } ) );
	EXPECT_EQ( destination->getInput(), source.get() );

	// The second round shows that the first left neither an extra step nor a lost one behind.
	for( int i = 0; i < 2; ++i )
	{
		script->undo();
		EXPECT_TRUE( destination->children().empty() );
		EXPECT_EQ( destination->getInput(), source.get() );
		// A step recorded by the reordering's own scope during the undo would have discarded the
		// redo.
		EXPECT_TRUE( script->redoAvailable() );
		script->redo();
		EXPECT_EQ( childNames( destination.get() ), ( std::vector<std::string>{ "y", "x" } ) );
		EXPECT_EQ( destination->getInput(), source.get() );
		EXPECT_EQ( destination->getChild<Plug>( "x" )->getInput(), source->getChild<Plug>( "x" ) );
	}
}

TEST_F( ScriptNodeUndoTest, ReorderOfChildrenChangedOutsideTheScript )
{
	// A node inside a removed box keeps its connection to the outside, so
	// it grows a counterpart that no script records. Replaying an earlier
	// reordering of it then fails cleanly instead of reading past its
	// children.
	NodePtr box = new Node( "box" );
	NodePtr inner = new Node( "inner" );
	script->addChild( box );
	box->addChild( inner );
	PlugPtr p = new Plug( "p", Plug::Out );
	p->addChild( new Plug( "a", Plug::Out ) );
	p->addChild( new Plug( "b", Plug::Out ) );
	node->addChild( p );
	PlugPtr x = new Plug( "x" );
	x->addChild( new Plug( "a" ) );
	x->addChild( new Plug( "b" ) );
	inner->addChild( x );
	x->setInput( p );

	{
		UndoScope scope( script );
		// Records an order for two children, turning a, b into b, a.
		x->reorderChildren( { x->children()[1], x->children()[0] } );
	}
	{
		UndoScope scope( script );
		script->removeChild( box );
	}
	EXPECT_EQ( x->getInput(), p.get() );
	{
		UndoScope scope( script );
		// The plug `x` is still connected and gains a "c" as well, but it sits outside the script
		// now, so this step knows of the addition to `p` alone.
		p->addChild( new Plug( "c", Plug::Out ) );
	}
	EXPECT_EQ( childNames( x.get() ), ( std::vector<std::string>{ "b", "a", "c" } ) );

	// These two undos take back the addition to `p` and the removal of `box`. The plug `x` is then
	// in the script again with three children, and the third undo meets an order recorded for two.
	script->undo();
	script->undo();
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->undo(); }, "GraphComponent::reorderChildren : the children of \"script.box.inner.x\" changed since they were reordered." );
	EXPECT_EQ( childNames( x.get() ), ( std::vector<std::string>{ "b", "a", "c" } ) );
}

TEST_F( ScriptNodeUndoTest, AStepThatFailsIsTakenBackWhole )
{
	NodePtr other = new Node( "other" );
	script->addChild( other );
	for( Node *n : { node.get(), other.get() } )
	{
		n->addChild( new Plug( "a" ) );
		n->addChild( new Plug( "b" ) );
	}
	// Turns "user", "a", "b" into "b", "a", "user". The order is copied into a container of its
	// own before the children are rearranged.
	const auto reversed = [] ( Node *n ) {
		GraphComponent::ChildContainer order( n->children().rbegin(), n->children().rend() );
		n->reorderChildren( order );
	};
	{
		UndoScope scope( script );
		reversed( node.get() );
		add( 3 );
		reversed( other.get() );
	}
	// Changes the graph behind the history's back. A recorded edit would itself become the next
	// step to undo, and would discard the step waiting to be redone further down.
	const auto unrecorded = [this] ( const std::function<void ()> &edit ) {
		UndoScope scope( script, UndoScope::Disabled );
		edit();
	};
	const auto changedText = [] ( const std::string &name ) {
		return "GraphComponent::reorderChildren : the children of \"script." + name + "\" changed since they were reordered.";
	};

	// Undone in reverse: `other` and the counter are put back when `node`
	// refuses, and the step stays on the undo side.
	PlugPtr extra = new Plug( "extra" );
	unrecorded( [&] { node->addChild( extra ); } );
	// The undo reverses `other`, takes the counter to 0, then fails on `node`, which has four
	// children where three were recorded. The two actions already undone are done again, hence 3
	// and the reversed order.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->undo(); }, changedText( "node" ) );
	EXPECT_EQ( counter, 3 );
	EXPECT_EQ( childNames( other.get() ), ( std::vector<std::string>{ "b", "a", "user" } ) );
	EXPECT_EQ( childNames( node.get() ), ( std::vector<std::string>{ "b", "a", "user", "extra" } ) );
	EXPECT_TRUE( script->undoAvailable() );
	EXPECT_FALSE( script->redoAvailable() );

	// With the extra child gone the recorded order fits again, and the same step can be undone.
	unrecorded( [&] { node->removeChild( extra ); } );
	script->undo();
	EXPECT_EQ( counter, 0 );
	EXPECT_EQ( childNames( other.get() ), ( std::vector<std::string>{ "user", "a", "b" } ) );

	// Redone in order: `node` and the counter are put back when `other`
	// refuses, and the step stays on the redo side.
	unrecorded( [&] { other->addChild( extra ); } );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->redo(); }, changedText( "other" ) );
	EXPECT_EQ( counter, 0 );
	EXPECT_EQ( childNames( node.get() ), ( std::vector<std::string>{ "user", "a", "b" } ) );
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_TRUE( script->redoAvailable() );

	unrecorded( [&] { other->removeChild( extra ); } );
	// The step that was refused twice still replays in full once both nodes have the children it
	// was recorded with.
	script->redo();
	EXPECT_EQ( counter, 3 );
	EXPECT_EQ( childNames( node.get() ), ( std::vector<std::string>{ "b", "a", "user" } ) );
	EXPECT_EQ( childNames( other.get() ), ( std::vector<std::string>{ "b", "a", "user" } ) );
}
