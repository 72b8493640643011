#include "Korvel/graph/ScriptNode.h"

#include "Korvel/graph/DirtyPropagationScope.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

using namespace Korvel;
using namespace Tavrix;

namespace
{
const Tavrix::TypeDescription<ScriptNode::CompoundAction> g_compoundActionTypeDescription;
} // namespace

KORVEL_DEFINE_RUNTIMETYPED( ScriptNode );

namespace
{

/// Sets the stage of a script for the length of an undo or redo, and puts it
/// back to Invalid however that ends.
class ActionStageScope
{

	public :

		ActionStageScope( Action::Stage &stage, Action::Stage value )
			:	m_stage( stage )
		{
			m_stage = value;
		}

		~ActionStageScope()
		{
			m_stage = Action::Invalid;
		}

		ActionStageScope( const ActionStageScope & ) = delete;
		ActionStageScope &operator = ( const ActionStageScope & ) = delete;

	private :

		Action::Stage &m_stage;

};

} // namespace

//////////////////////////////////////////////////////////////////////////
// ScriptNode
//////////////////////////////////////////////////////////////////////////

ScriptNode::ScriptNode( const std::string &name )
	:	Node( name ),
		m_undoIterator( m_undoList.end() ),
		m_currentActionStage( Action::Invalid ),
		m_executing( false )
{
}

ScriptNode::~ScriptNode()
{
}

bool ScriptNode::undoAvailable() const
{
	return m_currentActionStage == Action::Invalid && m_undoIterator != m_undoList.begin();
}

void ScriptNode::undo()
{
	if( !undoAvailable() )
	{
		throw Exception( "Undo not available" );
	}

	DirtyPropagationScope dirtyPropagationScope;
	{
		ActionStageScope stage( m_currentActionStage, Action::Undo );
		--m_undoIterator;
		( *m_undoIterator )->undoAction();
	}
	setUnsavedChanges();
}

bool ScriptNode::redoAvailable() const
{
	return m_currentActionStage == Action::Invalid && m_undoIterator != m_undoList.end();
}

void ScriptNode::redo()
{
	if( !redoAvailable() )
	{
		throw Exception( "Redo not available" );
	}

	DirtyPropagationScope dirtyPropagationScope;
	{
		ActionStageScope stage( m_currentActionStage, Action::Redo );
		CompoundActionPtr step = *m_undoIterator;
		step->doAction();
		++m_undoIterator;
	}
	setUnsavedChanges();
}

void ScriptNode::pushUndoState( UndoScope::State state, const std::string &mergeGroup )
{
	// While an undo or redo runs, nothing is recorded, whatever scopes the
	// actions it replays open: a new undo step would discard the very steps
	// being replayed, and the stage must stay what it is.
	if( m_undoStateStack.empty() && m_currentActionStage == Action::Invalid )
	{
		m_actionAccumulator = new CompoundAction( this, mergeGroup );
		m_currentActionStage = Action::Do;
	}
	m_undoStateStack.push_back( state );
}

void ScriptNode::popUndoState()
{
	if( m_undoStateStack.empty() )
	{
		msg( MessageHandler::Warning, "ScriptNode::popUndoState", "Bad undo stack nesting detected" );
		return;
	}

	m_undoStateStack.pop_back();
	if( !m_undoStateStack.empty() || !m_actionAccumulator )
	{
		return;
	}

	CompoundActionPtr accumulator;
	accumulator.swap( m_actionAccumulator );

	if( accumulator->m_actions.empty() )
	{
		m_currentActionStage = Action::Invalid;
		return;
	}

	// The redo history is lost.
	m_undoList.erase( m_undoIterator, m_undoList.end() );
	m_undoIterator = m_undoList.end();

	if( !m_undoList.empty() && m_undoList.back()->canMerge( accumulator.get() ) )
	{
		m_undoList.back()->merge( accumulator.get() );
	}
	else
	{
		m_undoList.push_back( accumulator );
		m_undoIterator = m_undoList.end();
		// Called from the destructor of the outermost undo scope, which must
		// not throw: a failing observer is reported instead.
		try
		{
			m_undoAddedSignal( this );
		}
		catch( const std::exception &e )
		{
			msg( MessageHandler::Error, "Emitting signal", e.what() );
		}
		catch( ... )
		{
			msg( MessageHandler::Error, "Emitting signal", "Unknown error" );
		}
	}

	m_currentActionStage = Action::Invalid;
	setUnsavedChanges();
}

void ScriptNode::addAction( ActionPtr action )
{
	action->doAction();

	if( m_actionAccumulator && m_undoStateStack.back() == UndoScope::Enabled )
	{
		m_actionAccumulator->m_actions.push_back( action );
		m_actionSignal( this, action.get(), Action::Do );
	}
}

void ScriptNode::setUnsavedChanges()
{
	// Sets the "unsavedChanges" plug to true, under a Disabled undo scope so
	// that the setting is never itself undoable. That plug is one of the
	// document plugs, which are built on the typed plugs and arrive with them.
}

//////////////////////////////////////////////////////////////////////////
// CompoundAction
//////////////////////////////////////////////////////////////////////////

ScriptNode::CompoundAction::CompoundAction( ScriptNode *subject, const std::string &mergeGroup )
	:	Action( true ), m_subject( subject ), m_mergeGroup( mergeGroup )
{
}

ScriptNode::CompoundAction::~CompoundAction()
{
}

GraphComponent *ScriptNode::CompoundAction::subject() const
{
	return m_subject;
}

void ScriptNode::CompoundAction::doAction()
{
	for( const auto &action : m_actions )
	{
		action->doAction();
		m_subject->m_actionSignal( m_subject, action.get(), Action::Redo );
	}
}

void ScriptNode::CompoundAction::undoAction()
{
	for( auto it = m_actions.rbegin(); it != m_actions.rend(); ++it )
	{
		( *it )->undoAction();
		m_subject->m_actionSignal( m_subject, it->get(), Action::Undo );
	}
}

bool ScriptNode::CompoundAction::canMerge( const Action *other ) const
{
	if( !Action::canMerge( other ) || m_mergeGroup.empty() )
	{
		return false;
	}
	const CompoundAction *otherCompound = dynamic_cast<const CompoundAction *>( other );
	return otherCompound && otherCompound->m_mergeGroup == m_mergeGroup;
}

void ScriptNode::CompoundAction::merge( const Action *other )
{
	const CompoundAction *otherCompound = static_cast<const CompoundAction *>( other );

	bool pairwise = m_actions.size() == otherCompound->m_actions.size();
	for( size_t i = 0; pairwise && i < m_actions.size(); ++i )
	{
		pairwise = m_actions[i]->canMerge( otherCompound->m_actions[i].get() );
	}

	if( pairwise )
	{
		for( size_t i = 0; i < m_actions.size(); ++i )
		{
			m_actions[i]->merge( otherCompound->m_actions[i].get() );
		}
	}
	else
	{
		m_actions.insert( m_actions.end(), otherCompound->m_actions.begin(), otherCompound->m_actions.end() );
	}
}
