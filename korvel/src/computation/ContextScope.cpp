/*
 * Makes a context current for the calling thread while a scope object lives. `Scope` points the
 * thread's state at the caller's context, while `EditableScope` points it at its own copy, which
 * its setters then change. That copy borrows the values of its source instead of duplicating them,
 * so the source's data must outlive the scope.
 */
#include "Korvel/computation/Context.h"

#include "ContextNames.h"

using namespace Tavrix;
using namespace Korvel;

//////////////////////////////////////////////////////////////////////////
// Scope
//////////////////////////////////////////////////////////////////////////

Context::Scope::Scope( const Context *context )
	: ThreadState::Scope( context != nullptr )
{
	// With a null context nothing is assigned, and the context that was current stays so.
	if( context )
	{
		m_threadState->m_context = context;
	}
}

Context::Scope::~Scope() = default;

//////////////////////////////////////////////////////////////////////////
// EditableScope
//////////////////////////////////////////////////////////////////////////

Context::EditableScope::EditableScope( const Context *context )
	: ThreadState::Scope( true ), m_context( new Context( *context, NonOwning ) ), m_frameStorage( 0 )
{
	m_threadState->m_context = m_context.get();
}

Context::EditableScope::EditableScope( const ThreadState &threadState )
	: ThreadState::Scope( threadState ), m_context( new Context( *threadState.m_context, NonOwning ) ), m_frameStorage( 0 )
{
	m_threadState->m_context = m_context.get();
}

// The context goes first, then the base pops the state that pointed to it.
Context::EditableScope::~EditableScope() = default;

// Stores a copy of `value`, so the caller may release its own afterwards; null or an unsupported
// type throws.
void Context::EditableScope::setAllocated( const InternedString &name, const Data *value )
{
	m_context->set( name, value );
}

void Context::EditableScope::setFrame( float frame )
{
	// The variable keeps only a pointer, so the number lives in this member, and changing the
	// frame allocates no data.
	m_frameStorage = frame;
	const InternedString &name = Korvel::Detail::frameName();
	m_context->internalSet( name, Value( name, &m_frameStorage ) );
}

// Keeps the caller's pointer: the float must stay alive and unchanged for as long as the variable
// refers to it. The overload taking a float by value stores a copy instead.
void Context::EditableScope::setFramesPerSecond( const float *framesPerSecond )
{
	const InternedString &name = Korvel::Detail::framesPerSecondName();
	m_context->internalSet( name, Value( name, framesPerSecond ) );
}

void Context::EditableScope::setFramesPerSecond( float framesPerSecond )
{
	m_context->setFramesPerSecond( framesPerSecond );
}

void Context::EditableScope::setTime( float seconds )
{
	// Uses the rate held at this moment: 2 seconds at 24 frames per second gives frame 48. Set the
	// rate first, since changing it later leaves the frame as it is.
	setFrame( seconds * m_context->getFramesPerSecond() );
}

void Context::EditableScope::remove( const InternedString &name )
{
	m_context->remove( name );
}

void Context::EditableScope::removeMatching( const std::string &patterns )
{
	m_context->removeMatching( patterns );
}
