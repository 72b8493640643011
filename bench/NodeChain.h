#pragma once

#include "boost/intrusive_ptr.hpp"

#include <vector>

/// A chain of nodes of one class, each taking its "in" from the "out" of
/// the one before: the graph of the cold-read benchmarks.
template<typename NodeType>
struct NodeChain
{
	explicit NodeChain( int length )
	{
		for( int i = 0; i < length; ++i )
		{
			boost::intrusive_ptr<NodeType> node = new NodeType;
			if( !nodes.empty() )
			{
				node->inPlug()->setInput( nodes.back()->outPlug() );
			}
			nodes.push_back( node );
		}
	}

	// Destroyed from the downstream end, so that no destruction dirties
	// what lies downstream of it.
	~NodeChain()
	{
		while( !nodes.empty() )
		{
			nodes.pop_back();
		}
	}

	auto *head() { return nodes.front()->inPlug(); }
	auto *end() { return nodes.back()->outPlug(); }

	std::vector<boost::intrusive_ptr<NodeType>> nodes;
};
