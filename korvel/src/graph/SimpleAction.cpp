/*
 * Wraps a pair of callables as an undoable action, running the base class step before each and
 * skipping a callable that is empty.
 */
#include "Korvel/graph/SimpleAction.h"

#include "Korvel/graph/GraphComponent.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( SimpleAction );

// The subject is dereferenced here, so it must not be null. A script node is kept only as a raw
// pointer, so the action does not own it.
SimpleAction::SimpleAction( const GraphComponentPtr &subject, const Function &doFn, const Function &undoFn, bool cancelBackgroundTasks )
	:	Action( cancelBackgroundTasks ),
		m_subject( subject.get() ),
		m_subjectReference( subject->isInstanceOf( ScriptNodeTypeId ) ? nullptr : subject ),
		m_doFn( doFn ),
		m_undoFn( undoFn )
{
}

SimpleAction::~SimpleAction()
{
}

GraphComponent *SimpleAction::subject() const
{
	return m_subject;
}

void SimpleAction::doAction()
{
	Action::doAction();
	if( m_doFn )
	{
		m_doFn();
	}
}

void SimpleAction::undoAction()
{
	Action::undoAction();
	if( m_undoFn )
	{
		m_undoFn();
	}
}

bool SimpleAction::canMerge( const Action * ) const
{
	return false;
}

void SimpleAction::merge( const Action * )
{
}
