#include "Korvel/graph/Node.h"

#include "InstanceMetadataCleanup.h"

#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( Node );

struct Node::Signals
{
	PlugSignal plugSetSignal;
	PlugSignal plugInputChangedSignal;
	PlugSignal plugDirtiedSignal;
	PlugErrorSignal errorSignal;
};

size_t Node::g_firstPlugIndex = 0;

Node::Node( const std::string &name )
	:	GraphComponent( name ), m_signals( nullptr )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new Plug( "user", Plug::In, Plug::Serialisable | Plug::Cacheable ) );
}

Node::~Node()
{
	// The node's instance values and per-node signals go before anything
	// else of the node does, while it is still a node to the registry.
	Detail::forgetInstanceMetadata( this );
	delete m_signals.load( std::memory_order_relaxed );
}

Plug *Node::userPlug()
{
	return getChild<Plug>( g_firstPlugIndex );
}

const Plug *Node::userPlug() const
{
	return const_cast<Node *>( this )->userPlug();
}

ScriptNode *Node::scriptNode()
{
	if( isInstanceOf( ScriptNodeTypeId ) )
	{
		return static_cast<ScriptNode *>( this );
	}
	return ancestor<ScriptNode>();
}

const ScriptNode *Node::scriptNode() const
{
	return const_cast<Node *>( this )->scriptNode();
}

Node::Signals *Node::signals() const
{
	Signals *signals = m_signals.load( std::memory_order_acquire );
	if( signals )
	{
		return signals;
	}

	// The error signal may be asked for on any thread, so the block is
	// published atomically; a thread that loses the race uses the winner's.
	Signals *created = new Signals;
	if( m_signals.compare_exchange_strong( signals, created, std::memory_order_acq_rel, std::memory_order_acquire ) )
	{
		return created;
	}
	delete created;
	return signals;
}

namespace
{

/// A reference that keeps `node` alive while its signal is emitted, since a
/// slot may drop the last one; null for a node that is still being built,
/// which has none to keep and must not be given one.
inline NodePtr keepAliveWhileEmitting( Node *node )
{
	return node->refCount() ? node : nullptr;
}

} // namespace

void Node::emitPlugInputChanged( Plug *plug )
{
	if( Signals *signals = m_signals.load( std::memory_order_acquire ) )
	{
		const NodePtr keepAlive = keepAliveWhileEmitting( this );
		signals->plugInputChangedSignal( plug );
	}
}

void Node::emitPlugDirtied( Plug *plug )
{
	if( Signals *signals = m_signals.load( std::memory_order_acquire ) )
	{
		const NodePtr keepAlive = keepAliveWhileEmitting( this );
		signals->plugDirtiedSignal( plug );
	}
}

void Node::emitPlugSet( Plug *plug )
{
	if( Signals *signals = m_signals.load( std::memory_order_acquire ) )
	{
		const NodePtr keepAlive = keepAliveWhileEmitting( this );
		signals->plugSetSignal( plug );
	}
}

void Node::emitError( const Plug *plug, const Plug *source, const std::string &error ) const
{
	if( Signals *signals = m_signals.load( std::memory_order_acquire ) )
	{
		signals->errorSignal( plug, source, error );
	}
}

Node::PlugSignal &Node::plugSetSignal()
{
	return signals()->plugSetSignal;
}

Node::PlugSignal &Node::plugInputChangedSignal()
{
	return signals()->plugInputChangedSignal;
}

Node::PlugSignal &Node::plugDirtiedSignal()
{
	return signals()->plugDirtiedSignal;
}

Node::PlugErrorSignal &Node::errorSignal()
{
	return signals()->errorSignal;
}

Node::PlugErrorSignal &Node::errorSignal() const
{
	return signals()->errorSignal;
}

bool Node::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( !GraphComponent::acceptsChild( potentialChild ) )
	{
		return false;
	}
	return potentialChild->isInstanceOf( PlugTypeId ) || potentialChild->isInstanceOf( NodeTypeId );
}

bool Node::acceptsParent( const GraphComponent *potentialParent ) const
{
	if( !GraphComponent::acceptsParent( potentialParent ) )
	{
		return false;
	}
	return potentialParent->isInstanceOf( NodeTypeId );
}

bool Node::acceptsInput( const Plug *, const Plug * ) const
{
	return true;
}

void Node::parentChanging( GraphComponent *newParent )
{
	if( newParent )
	{
		return;
	}

	// Connections inside the node (and into its child nodes) survive the
	// removal; those that cross its boundary are broken. The plugs are
	// gathered first because disconnecting changes the outputs being walked.
	std::vector<PlugPtr> toDisconnect;
	for( RecursivePlugIterator it( this ); !it.done(); ++it )
	{
		Plug *plug = it.get();
		if( Plug *input = plug->getInput() )
		{
			if( !isAncestorOf( input ) )
			{
				toDisconnect.push_back( plug );
			}
		}
		for( Plug *output : plug->outputs() )
		{
			if( !isAncestorOf( output ) )
			{
				toDisconnect.push_back( output );
			}
		}
	}

	for( const auto &plug : toDisconnect )
	{
		plug->setInput( nullptr );
	}
}
