// Benchmarks of the sizes production scripts reach: a node holding a chain of
// connected plugs, destroyed; the head of a long chain of plugs, connected;
// components nested deeply, built and destroyed.
//
// Each iteration runs the same work at a small size and at a large one and
// reports "growth", the large size's cost per element over the small size's:
// near 1 for linear work, and as large as the ratio of the sizes for
// quadratic work.

#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"

#include "benchmark/benchmark.h"

#include <chrono>
#include <string>
#include <vector>

using namespace Korvel;

namespace
{

using Clock = std::chrono::steady_clock;

template<typename Work>
double secondsPerElement( size_t size, Work &&work )
{
	const Clock::time_point start = Clock::now();
	work( size );
	return std::chrono::duration<double>( Clock::now() - start ).count() / size;
}

/// Runs `work` at both sizes in each iteration and reports the growth.
template<typename Work>
void measureGrowth( benchmark::State &state, size_t smallSize, size_t largeSize, Work &&work )
{
	double small = 0;
	double large = 0;
	for( auto _ : state )
	{
		small += secondsPerElement( smallSize, work );
		large += secondsPerElement( largeSize, work );
	}
	state.counters["smallSize"] = smallSize;
	state.counters["largeSize"] = largeSize;
	state.counters["growth"] = large / small;
}

/// A node holding `size` plugs, each the input of the next.
NodePtr chainNode( size_t size )
{
	NodePtr node = new Node( "chain" );
	Plug *previous = nullptr;
	for( size_t i = 0; i < size; ++i )
	{
		PlugPtr plug = new Plug( "p" + std::to_string( i ) );
		node->addChild( plug );
		if( previous )
		{
			plug->setInput( previous );
		}
		previous = plug.get();
	}
	return node;
}

} // namespace

// Destroys a node holding a chain of 1,000 and of 20,000 connected plugs.
static void BM_DestroyPlugChain( benchmark::State &state )
{
	measureGrowth(
		state, 1000, 20000,
		[&state] ( size_t size ) {
			state.PauseTiming();
			NodePtr node = chainNode( size );
			state.ResumeTiming();
			node.reset();
		}
	);
}
BENCHMARK( BM_DestroyPlugChain )->Unit( benchmark::kMillisecond );

// Connects the head of a chain of 1,000 and of 100,000 plugs to a new input.
static void BM_ConnectChainHead( benchmark::State &state )
{
	measureGrowth(
		state, 1000, 100000,
		[] ( size_t size ) {
			std::vector<PlugPtr> plugs;
			plugs.reserve( size );
			for( size_t i = 0; i < size; ++i )
			{
				plugs.push_back( new Plug( "p" ) );
				if( i )
				{
					plugs[i]->setInput( plugs[i - 1] );
				}
			}
			PlugPtr head = new Plug( "head", Plug::Out );
			plugs.front()->setInput( head );
			// Torn down from the far end, which costs nothing per plug.
			while( !plugs.empty() )
			{
				plugs.pop_back();
			}
		}
	);
}
BENCHMARK( BM_ConnectChainHead )->Unit( benchmark::kMillisecond );

// Builds and destroys components nested 1,000 and 20,000 deep.
static void BM_NestComponents( benchmark::State &state )
{
	measureGrowth(
		state, 1000, 20000,
		[] ( size_t size ) {
			GraphComponentPtr root = new GraphComponent( "root" );
			GraphComponent *parent = root.get();
			for( size_t i = 0; i < size; ++i )
			{
				GraphComponentPtr child = new GraphComponent( "c" );
				parent->addChild( child );
				parent = child.get();
			}
			root.reset();
		}
	);
}
BENCHMARK( BM_NestComponents )->Unit( benchmark::kMillisecond );
