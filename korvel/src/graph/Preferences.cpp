/*
 * A node that takes only plugs as children and only an application root as parent.
 */
#include "Korvel/graph/Preferences.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( Preferences );

Preferences::Preferences( const std::string &name )
	:	Node( name )
{
}

Preferences::~Preferences()
{
}

bool Preferences::acceptsChild( const GraphComponent *potentialChild ) const
{
	return Node::acceptsChild( potentialChild ) && potentialChild->isInstanceOf( PlugTypeId );
}

bool Preferences::acceptsParent( const GraphComponent *potentialParent ) const
{
	// This type test alone decides; unlike `acceptsChild`, the base class is not asked.
	return potentialParent->isInstanceOf( ApplicationRootTypeId );
}
