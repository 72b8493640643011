/*
 * Gives computing nodes their defaults: a hash of node type and output name, a compute that sets
 * nothing, and cache policies.
 */
#include "Korvel/computation/ComputeNode.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( ComputeNode );

ComputeNode::ComputeNode( const std::string &name )
	:	DependencyNode( name )
{
}

ComputeNode::~ComputeNode()
{
}

void ComputeNode::hash( const ValuePlug *output, const Context *, Tavrix::MurmurHash &h ) const
{
	h.append( static_cast<int>( typeId() ) );
	for( const GraphComponent *c = output; c && c != this; c = c->parent() )
	{
		// The node's own name is left out: output a.b adds "b", then "a", alike for every node of
		// this type.
		h.append( c->getName() );
	}
}

// Without an override that sets the plug, ComputeProcess throws.
void ComputeNode::compute( ValuePlug *, const Context * ) const
{
}

ValuePlug::CachePolicy ComputeNode::hashCachePolicy( const ValuePlug * ) const
{
	return ValuePlug::CachePolicy::Standard;
}

ValuePlug::CachePolicy ComputeNode::computeCachePolicy( const ValuePlug *output ) const
{
	// Legacy may compute one value on two threads at once; Uncached recomputes per request.
	return output->getFlags( Plug::Cacheable ) ? ValuePlug::CachePolicy::Legacy : ValuePlug::CachePolicy::Uncached;
}
