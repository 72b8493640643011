// A benchmark of the expression node, against a peer measured in the same
// run: an expression that reads four inputs and the frame and writes four
// outputs, all four read in each of 1,000 contexts (frames) never read
// before, against the same graph made of four plain compute nodes, each
// computing its output from its input and the frame. The reported time is
// the expression's pass, per block of frames; "ratioToPlain" is its time
// over the plain nodes' pass, "expressionNsPerContext" and
// "plainNsPerContext" the times per context. "executesPerContext" counts
// the engine's executions: one per context, however many outputs are read.

#include "nodes/SwitchTestUtils.h"
#include "support/ArithmeticEngine.h"

#include "Korvel/boxes/Expression.h"
#include "Korvel/computation/Context.h"
#include "Korvel/graph/Node.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using TestSupport::ArithmeticEngine;

namespace
{

constexpr int g_plugs = 4;

// Frames that no earlier iteration has read, below 2^24, past which frames
// are not exact as floats.
std::atomic<int> g_neverSeen( 1 << 20 );

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

/// "dst.o<k>" = "src.a<k>" + the frame for k in 0 to 3, once through an
/// expression and once through plain nodes ("plain<k>.out").
struct Graph
{

	Graph()
		:	parent( new Node( "parent" ) ), src( new Node( "src" ) ), dst( new Node( "dst" ) ), expression( new Expression( "e" ) )
	{
		ArithmeticEngine::registerLanguage();
		parent->addChild( src );
		parent->addChild( dst );
		parent->addChild( expression );
		std::string text;
		for( int k = 0; k < g_plugs; ++k )
		{
			const std::string index = std::to_string( k );
			src->addChild( new IntPlug( "a" + index, Plug::In, 100 * k, std::numeric_limits<int>::lowest() ) );
			dst->addChild( new IntPlug( "o" + index, Plug::In, 0, std::numeric_limits<int>::lowest() ) );
			text += ( k ? "; dst.o" : "dst.o" ) + index + " = src.a" + index + " + $frame";

			SwitchTest::FrameNodePtr node = new SwitchTest::FrameNode( "plain" + index );
			parent->addChild( node );
			node->offsetPlug()->setInput( src->getChild<IntPlug>( "a" + index ) );
			plain.push_back( node->outPlug() );
			outputs.push_back( dst->getChild<IntPlug>( "o" + index ) );
		}
		expression->setExpression( text, ArithmeticEngine::language() );
	}

	NodePtr parent;
	NodePtr src;
	NodePtr dst;
	ExpressionPtr expression;
	std::vector<const IntPlug *> outputs;
	std::vector<const IntPlug *> plain;

};

void BM_ExpressionFourByFour( benchmark::State &state )
{
	const int frames = 1000;
	const Graph graph;

	Context context( *Context::current() );
	Context::Scope scope( &context );
	bool correct = true;
	const auto read = [&]( const std::vector<const IntPlug *> &plugs, int first ) {
		for( int frame = first; frame < first + frames; ++frame )
		{
			context.setFrame( frame );
			for( int k = 0; k < g_plugs; ++k )
			{
				correct &= plugs[k]->getValue() == 100 * k + frame;
			}
		}
	};

	using Clock = std::chrono::steady_clock;
	double plainSeconds = 0;
	double expressionSeconds = 0;
	size_t executes = 0;
	for( auto _ : state )
	{
		const int first = g_neverSeen.fetch_add( frames, std::memory_order_relaxed );
		if( first + frames > ( 1 << 24 ) )
		{
			state.SkipWithError( "Ran out of frames that are exact as floats" );
			break;
		}
		const Clock::time_point plainStart = Clock::now();
		read( graph.plain, first );
		const Clock::time_point expressionStart = Clock::now();
		const size_t executesBefore = ArithmeticEngine::executeCount();
		read( graph.outputs, first );
		const Clock::time_point expressionEnd = Clock::now();
		executes += ArithmeticEngine::executeCount() - executesBefore;
		state.SetIterationTime( seconds( expressionEnd - expressionStart ) );
		plainSeconds += seconds( expressionStart - plainStart );
		expressionSeconds += seconds( expressionEnd - expressionStart );
	}
	if( !correct )
	{
		state.SkipWithError( "An output read a wrong value" );
	}

	const double contexts = double( state.iterations() ) * frames;
	state.counters["expressionNsPerContext"] = contexts ? expressionSeconds * 1e9 / contexts : 0;
	state.counters["plainNsPerContext"] = contexts ? plainSeconds * 1e9 / contexts : 0;
	state.counters["ratioToPlain"] = plainSeconds ? expressionSeconds / plainSeconds : 0;
	state.counters["executesPerContext"] = contexts ? executes / contexts : 0;
}

} // namespace

BENCHMARK( BM_ExpressionFourByFour )->UseManualTime()->Unit( benchmark::kMicrosecond );
