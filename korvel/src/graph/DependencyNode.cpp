/*
 * Supplies the defaults for dependency nodes: nothing is affected, and there is no enabled plug or
 * corresponding input.
 */
#include "Korvel/graph/DependencyNode.h"

#include "Korvel/graph/Plug.h"

#include "Tavrix/Exception.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( DependencyNode );

DependencyNode::DependencyNode( const std::string &name )
	:	Node( name )
{
}

DependencyNode::~DependencyNode()
{
}

void DependencyNode::affects( const Plug *input, AffectedPlugsContainer & ) const
{
	// Dependencies are stated for leaf plugs only; `DownstreamIterator` skips plugs with children
	// before it asks, so its walks do not reach this throw.
	if( !input->children().empty() )
	{
		throw Tavrix::Exception( "DependencyNode::affects() called with non-leaf plug " + input->fullName() );
	}
}

BoolPlug *DependencyNode::enabledPlug()
{
	return nullptr;
}

const BoolPlug *DependencyNode::enabledPlug() const
{
	return nullptr;
}

Plug *DependencyNode::correspondingInput( const Plug * )
{
	return nullptr;
}

const Plug *DependencyNode::correspondingInput( const Plug * ) const
{
	return nullptr;
}
