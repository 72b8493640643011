#include "Korvel/boxes/SubGraph.h"

#include "Korvel/boxes/BoxOut.h"
#include "Korvel/plugs/TypedPlug.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( SubGraph );

namespace
{

const InternedString g_enabledName( "enabled" );

/// The first plug upstream of `plug` (not `plug` itself) that belongs to
/// `node`, or null when the chain of inputs ends first.
const Plug *upstreamPlugOf( const Plug *plug, const Node *node )
{
	for( plug = plug->getInput(); plug; plug = plug->getInput() )
	{
		if( plug->node() == node )
		{
			return plug;
		}
	}
	return nullptr;
}

} // namespace

SubGraph::SubGraph( const std::string &name )
	:	DependencyNode( name )
{
}

SubGraph::~SubGraph()
{
}

void SubGraph::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	DependencyNode::affects( input, outputs );
}

BoolPlug *SubGraph::enabledPlug()
{
	return getChild<BoolPlug>( g_enabledName );
}

const BoolPlug *SubGraph::enabledPlug() const
{
	return getChild<BoolPlug>( g_enabledName );
}

Plug *SubGraph::correspondingInput( const Plug *output )
{
	return const_cast<Plug *>( static_cast<const SubGraph *>( this )->correspondingInput( output ) );
}

const Plug *SubGraph::correspondingInput( const Plug *output ) const
{
	if( !output )
	{
		return nullptr;
	}
	const Plug *in = output->getInput();
	if( !in )
	{
		return nullptr;
	}

	if( const BoxOut *boxOut = in->parent<BoxOut>() )
	{
		// A wired pass-through decides, whatever the "enabled" plugs say.
		if( const Plug *passThrough = boxOut->passThroughPlugInternal() )
		{
			if( passThrough->getInput() )
			{
				return upstreamPlugOf( passThrough, this );
			}
		}
		// A box output node never set up has no inner plug, and so nothing
		// to pass through.
		const Plug *inner = boxOut->direction() == Plug::In ? boxOut->outPlugInternal() : boxOut->inPlugInternal();
		in = inner ? inner->getInput() : nullptr;
		if( !in )
		{
			return nullptr;
		}
	}

	const DependencyNode *node = runTimeCast<const DependencyNode>( in->node() );
	if( !node )
	{
		return nullptr;
	}

	// Only a node switched by this sub-graph's own "enabled" passes through
	// when the sub-graph is disabled.
	const BoolPlug *enabled = enabledPlug();
	const BoolPlug *nodeEnabled = node->enabledPlug();
	if( !enabled || !nodeEnabled || nodeEnabled->getInput() != enabled )
	{
		return nullptr;
	}

	const Plug *corresponding = node->correspondingInput( in );
	return corresponding ? upstreamPlugOf( corresponding, this ) : nullptr;
}
