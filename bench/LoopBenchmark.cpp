// Benchmarks of the loop and the context processors, each against a peer
// measured in the same run:
//
// - a loop of a trivial body (an add of one) read after an edit of "in",
//   per iteration, against a chain of as many of the same bodies read after
//   an edit at its head ("ratioToChain"): both hash and compute every body
//   once, so the ratio is what the loop's own forwarding, scopes and index
//   variable add. Cold reads compute everything; warm reads find every value
//   in the compute cache but start from empty hash caches, so that each
//   iteration is hashed again through the loop and nothing is computed
//   ("computesPerIteration" counts the computes of a warm read).
// - a chain of 100 context variables nodes, each adding one variable, read
//   in a frame never read before, per node, against a chain of 100
//   pass-through compute nodes read in the same frames ("ratioToPassThrough").

#include "computation/ComputeTestUtils.h"
#include "nodes/ContextProcessorTestUtils.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/nodes/ContextVariables.h"
#include "Korvel/nodes/Loop.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <chrono>
#include <string>
#include <vector>

using namespace Korvel;

namespace
{

using Clock = std::chrono::steady_clock;

double seconds( Clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

benchmark::Counter perItem( double total, double count )
{
	return benchmark::Counter( count ? total / count : 0 );
}

// Values of "in" and frames that no earlier read has used.
int g_neverSeen = 1 << 20;

/// Times `read` and `peerRead` in an order that alternates from one call to
/// the next, so that neither always pays for coming first, and returns the
/// seconds of `read`, adding those of `peerRead` to `peerSeconds`.
template<typename Read, typename PeerRead>
double timeWithPeer( bool &peerFirst, Read &&read, PeerRead &&peerRead, double &peerSeconds )
{
	peerFirst = !peerFirst;
	Clock::time_point start, end;
	if( peerFirst )
	{
		const Clock::time_point peerStart = Clock::now();
		peerRead();
		start = Clock::now();
		read();
		end = Clock::now();
		peerSeconds += seconds( start - peerStart );
	}
	else
	{
		start = Clock::now();
		read();
		end = Clock::now();
		peerRead();
		peerSeconds += seconds( Clock::now() - end );
	}
	return seconds( end - start );
}

/// A loop of `iterations` adds of one, and a chain of as many, both fed
/// from stored inputs.
struct LoopAndChain
{

	explicit LoopAndChain( int iterations )
		:	loop( new Loop ), body( ComputeTest::incrementNode( "body" ) )
	{
		IntPlugPtr prototype = new IntPlug( "prototype" );
		loop->setup( prototype.get() );
		body->inPlug()->setInput( loop->previousPlug() );
		loop->nextPlug()->setInput( body->outPlug() );
		loop->iterationsPlug()->setValue( iterations );

		chain.reserve( iterations );
		for( int i = 0; i < iterations; ++i )
		{
			chain.push_back( ComputeTest::incrementNode( "link" ) );
			if( i )
			{
				chain[i]->inPlug()->setInput( chain[i - 1]->outPlug() );
			}
		}
	}

	~LoopAndChain()
	{
		// From the downstream end, so that no destruction dirties a long
		// chain below it.
		while( !chain.empty() )
		{
			chain.pop_back();
		}
	}

	int readLoop() const { return static_cast<const IntPlug *>( loop->outPlug() )->getValue(); }
	int readChain() const { return chain.back()->outPlug()->getValue(); }

	LoopPtr loop;
	ComputeTest::FunctionNodePtr body;
	std::vector<ComputeTest::FunctionNodePtr> chain;

};

/// Empties the hash caches, the calling thread's included: a thread empties
/// its own at its next hash, which must not be the timed one.
void clearHashCaches( const LoopAndChain &l )
{
	ValuePlug::clearHashCache();
	l.body->outPlug()->hash();
}

void readLoop( benchmark::State &state, bool warm )
{
	const int iterations = static_cast<int>( state.range( 0 ) );
	LoopAndChain l( iterations );

	double loopSeconds = 0;
	double chainSeconds = 0;
	bool right = true;
	bool peerFirst = false;
	for( auto _ : state )
	{
		state.PauseTiming();
		const int value = ++g_neverSeen;
		static_cast<IntPlug *>( l.loop->inPlug() )->setValue( value );
		l.chain.front()->inPlug()->setValue( value - 1 );
		if( warm )
		{
			l.readLoop();
			l.readChain();
			clearHashCaches( l );
		}
		state.ResumeTiming();

		const double loopTime = timeWithPeer(
			peerFirst,
			[&] { right &= l.readLoop() == value + iterations; },
			[&] { right &= l.readChain() == value + iterations - 1; },
			chainSeconds
		);
		state.SetIterationTime( loopTime );
		loopSeconds += loopTime;
	}
	if( !right )
	{
		state.SkipWithError( "The loop or the chain gave a wrong value" );
	}

	// One more warm read, watched: it must compute nothing.
	ComputeTest::CountingMonitorPtr monitor = new ComputeTest::CountingMonitor;
	if( warm )
	{
		clearHashCaches( l );
		Monitor::Scope scope( monitor, true );
		l.readLoop();
	}

	const double total = double( state.iterations() ) * iterations;
	state.counters["iterationNs"] = perItem( loopSeconds * 1e9, total );
	state.counters["chainNodeNs"] = perItem( chainSeconds * 1e9, total );
	state.counters["ratioToChain"] = chainSeconds ? loopSeconds / chainSeconds : 0;
	if( warm )
	{
		state.counters["computesPerIteration"] = perItem( monitor->computeCount(), iterations );
	}
}

void BM_LoopCold( benchmark::State &state )
{
	readLoop( state, false );
}

void BM_LoopWarm( benchmark::State &state )
{
	readLoop( state, true );
}

/// "out" = "in", hashed from "in": the least that a compute node in a chain
/// does.
class PassThrough : public ComputeTest::FunctionNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( PassThrough, TestSupport::LoopPassThroughTypeId, "Bench::PassThrough", ComputeTest::FunctionNode )

	public :

		PassThrough()
			:	FunctionNode( "passThrough" )
		{
			computeFunction = [this] ( ValuePlug *output, const Context * ) {
				static_cast<IntPlug *>( output )->setValue( inPlug()->getValue() );
			};
		}

};

const Tavrix::TypeDescription<PassThrough> g_passThroughTypeDescription;

void BM_ContextVariablesChain( benchmark::State &state )
{
	const int length = 100;
	IntPlugPtr prototype = new IntPlug( "prototype" );

	// Both chains end at a node that reads the frame, so that a new frame
	// makes every node hash and compute afresh.
	ComputeTest::FunctionNodePtr variablesTop = ContextProcessorTest::variableReader( "frameValue" );
	ComputeTest::FunctionNodePtr passThroughTop = ContextProcessorTest::variableReader( "frameValue" );
	std::vector<ContextVariablesPtr> variables;
	std::vector<ComputeTest::FunctionNodePtr> passThroughs;
	for( int i = 0; i < length; ++i )
	{
		ContextVariablesPtr node = new ContextVariables;
		node->setup( prototype.get() );
		node->variablesPlug()->addChild( new NameValuePlug( "v" + std::to_string( i ), new IntPlug( "value", Plug::In, i ), true, "member" ) );
		node->inPlug()->setInput( i ? variables.back()->outPlug() : variablesTop->outPlug() );
		variables.push_back( node );

		ComputeTest::FunctionNodePtr passThrough = new PassThrough;
		passThrough->inPlug()->setInput( i ? passThroughs.back()->outPlug() : passThroughTop->outPlug() );
		passThroughs.push_back( passThrough );
	}
	const IntPlug *variablesOut = static_cast<const IntPlug *>( variables.back()->outPlug() );
	const IntPlug *passThroughOut = passThroughs.back()->outPlug();

	Context context( *Context::current() );
	Context::Scope scope( &context );
	double variablesSeconds = 0;
	double passThroughSeconds = 0;
	bool right = true;
	bool peerFirst = false;
	for( auto _ : state )
	{
		const int frame = ++g_neverSeen;
		context.set( "frameValue", frame );

		const double variablesTime = timeWithPeer(
			peerFirst,
			[&] { right &= variablesOut->getValue() == frame; },
			[&] { right &= passThroughOut->getValue() == frame; },
			passThroughSeconds
		);
		state.SetIterationTime( variablesTime );
		variablesSeconds += variablesTime;
	}
	if( !right )
	{
		state.SkipWithError( "A chain gave a wrong value" );
	}

	const double nodes = double( state.iterations() ) * length;
	state.counters["nodeNs"] = perItem( variablesSeconds * 1e9, nodes );
	state.counters["passThroughNodeNs"] = perItem( passThroughSeconds * 1e9, nodes );
	state.counters["ratioToPassThrough"] = passThroughSeconds ? variablesSeconds / passThroughSeconds : 0;
}

} // namespace

BENCHMARK( BM_LoopCold )->Arg( 1000 )->Arg( 100000 )->UseManualTime()->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_LoopWarm )->Arg( 1000 )->UseManualTime()->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_ContextVariablesChain )->UseManualTime()->Unit( benchmark::kMicrosecond );
