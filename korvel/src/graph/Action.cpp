#include "Korvel/graph/Action.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/SimpleAction.h"
#include "Korvel/graph/private/ArgumentCheck.h"

#include "Tavrix/Exception.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( Action );

namespace
{

// Background tasks compute plugs on other threads, so an edit must first
// cancel and wait for the tasks that read its subject. They belong to the
// computation layer above this one, which the graph model otherwise does
// not know: actions reach it through here only.
void cancelAffectedTasks( const GraphComponent *subject )
{
	BackgroundTask::cancelAffectedTasks( subject );
}

} // namespace

Action::Action( bool cancelBackgroundTasks, bool completesBeforeThrowing )
	:	m_done( false ), m_cancelBackgroundTasks( cancelBackgroundTasks ), m_completesBeforeThrowing( completesBeforeThrowing )
{
}

Action::~Action()
{
}

void Action::enact( ActionPtr action )
{
	Detail::throwIfNull( action, "Action::enact", "action" );
	GraphComponent *subject = action->subject();
	Detail::throwIfNull( subject, "Action::enact", "subject" );
	ScriptNode *script = subject->isInstanceOf( ScriptNodeTypeId ) ? static_cast<ScriptNode *>( subject ) : subject->ancestor<ScriptNode>();
	if( script )
	{
		script->addAction( action );
	}
	else
	{
		action->doAction();
	}
}

void Action::enact( GraphComponentPtr subject, const Function &doFn, const Function &undoFn, bool cancelBackgroundTasks )
{
	Detail::throwIfNull( subject, "Action::enact", "subject" );
	enact( new SimpleAction( subject, doFn, undoFn, cancelBackgroundTasks ) );
}

void Action::doAction()
{
	if( m_done )
	{
		throw Tavrix::Exception( "Action cannot be done again without being undone first." );
	}
	if( m_cancelBackgroundTasks )
	{
		cancelAffectedTasks( subject() );
	}
	m_done = true;
}

void Action::undoAction()
{
	if( !m_done )
	{
		throw Tavrix::Exception( "Action cannot be undone without being done first." );
	}
	if( m_cancelBackgroundTasks )
	{
		cancelAffectedTasks( subject() );
	}
	m_done = false;
}

bool Action::canMerge( const Action * ) const
{
	return true;
}

void Action::merge( const Action * )
{
}
