/*
 * Presents the children of one component as a set, keeping no list of its own: size, lookup and
 * membership read the parent directly, and the parent's child signals are passed on as member
 * signals. The set holds a reference that keeps the parent alive.
 */
#include "Korvel/graph/ChildSet.h"

#include "Korvel/graph/GraphComponent.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"

using namespace Korvel;
using namespace Tavrix;

ChildSet::ChildSet( GraphComponentPtr parent )
	:	m_parent( std::move( parent ) )
{
	if( !m_parent )
	{
		throw Exception( "ChildSet needs a parent." );
	}
	// Bound to this set, which is trackable, so the connections end with it.
	m_parent->childAddedSignal().connect( boost::bind( &ChildSet::childAdded, this, boost::placeholders::_1, boost::placeholders::_2 ) );
	m_parent->childRemovedSignal().connect( boost::bind( &ChildSet::childRemoved, this, boost::placeholders::_1, boost::placeholders::_2 ) );
}

ChildSet::~ChildSet()
{
}

std::size_t ChildSet::size() const
{
	return m_parent->children().size();
}

RunTimeTyped *ChildSet::member( std::size_t index )
{
	// Follows the parent's child order, so an index may name another child after an edit.
	return m_parent->children()[index].get();
}

const RunTimeTyped *ChildSet::member( std::size_t index ) const
{
	return m_parent->children()[index].get();
}

bool ChildSet::contains( const RunTimeTyped *object ) const
{
	// The cast gives null for a null object or another type, and both answer false.
	const GraphComponent *component = dynamic_cast<const GraphComponent *>( object );
	return component && component->parent() == m_parent.get();
}

void ChildSet::childAdded( GraphComponent * /* parent */, GraphComponent *child )
{
	memberAddedSignal()( this, child );
}

void ChildSet::childRemoved( GraphComponent * /* parent */, GraphComponent *child )
{
	// The child has already lost its parent here, so `contains` is false for it.
	memberRemovedSignal()( this, child );
}
