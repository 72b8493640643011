#pragma once

#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/NumericPlug.h"

#include "computation/ComputeTestUtils.h"
#include "support/PassThroughComputeNode.h"

#include "Tavrix/InternedString.h"

#include <atomic>
#include <string>
#include <vector>

namespace MonitorTest
{

using IntNode = TestSupport::PassThroughComputeNode<Korvel::IntPlug>;
TAVRIX_DECLARE_PTR( IntNode )

using ComputeTest::hashProcessType;
using ComputeTest::computeProcessType;

/// A process of any type on any plug, for tests that control exactly which
/// processes a monitor hears of.
class TestProcess : public Korvel::Process
{

	public :

		TestProcess( const Tavrix::InternedString &type, const Korvel::Plug *plug )
			:	Process( type, plug )
		{
		}

};

/// Runs `hashes` hash processes and then `computes` compute processes of
/// `plug`, each doing nothing, with `monitor` active.
inline void runProcesses( const Korvel::MonitorPtr &monitor, const Korvel::Plug *plug, size_t hashes, size_t computes )
{
	Korvel::Monitor::Scope scope( monitor, true );
	for( size_t i = 0; i < hashes; ++i )
	{
		TestProcess process( hashProcessType(), plug );
	}
	for( size_t i = 0; i < computes; ++i )
	{
		TestProcess process( computeProcessType(), plug );
	}
}

/// The first of `count` values that no other test of the program has used,
/// so that the compute cache, which outlives the tests, never already holds
/// what a test reads. Below 2^24, so that they are exact as frames.
inline int uniqueValue( int count = 1 )
{
	static std::atomic<int> g_next( 1 << 20 );
	return g_next.fetch_add( count );
}

/// A script holding a chain of pass-through nodes "Node1" ... "NodeN", each
/// taking its input from the one before, with a unique value at the head.
struct ScriptChain
{
	explicit ScriptChain( size_t length )
		:	script( new Korvel::ScriptNode )
	{
		for( size_t i = 0; i < length; ++i )
		{
			IntNodePtr node = new IntNode( "Node" + std::to_string( i + 1 ) );
			script->addChild( node );
			if( !nodes.empty() )
			{
				node->inPlug()->setInput( nodes.back()->outPlug() );
			}
			nodes.push_back( node.get() );
		}
		nodes.front()->inPlug()->setValue( uniqueValue() );
	}

	Korvel::IntPlug *out() { return nodes.back()->outPlug(); }

	Korvel::ScriptNodePtr script;
	std::vector<IntNode *> nodes;
};

} // namespace MonitorTest
