/*
 * Pushes an undo state on a script for the scope's lifetime and pops it on destruction; a null
 * script makes both do nothing.
 */
#include "Korvel/graph/UndoScope.h"

#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/Exception.h"

using namespace Korvel;

UndoScope::UndoScope( const ScriptNodePtr &script, State state, const std::string &mergeGroup )
	:	m_script( script )
{
	if( state == Invalid )
	{
		throw Tavrix::Exception( "Cannot construct UndoScope with Invalid state." );
	}
	if( m_script )
	{
		m_script->pushUndoState( state, mergeGroup );
	}
}

UndoScope::~UndoScope() noexcept
{
	if( m_script )
	{
		m_script->popUndoState();
	}
}
