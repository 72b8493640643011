#pragma once

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/Plug.h"

namespace Korvel
{

namespace Detail
{

/// Appends `plug` when it is a leaf, otherwise the output leaves below it,
/// in depth-first order: dirty propagation deals in leaf plugs only.
inline void appendLeafOutputs( const Plug *plug, DependencyNode::AffectedPlugsContainer &outputs )
{
	if( plug->children().empty() )
	{
		outputs.push_back( plug );
		return;
	}
	for( RecursiveOutputPlugIterator it( plug ); !it.done(); ++it )
	{
		if( it->children().empty() )
		{
			outputs.push_back( it.get() );
		}
	}
}

} // namespace Detail

} // namespace Korvel
