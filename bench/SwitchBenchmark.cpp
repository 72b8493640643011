// Benchmarks of the switch, against a peer measured in the same run:
//
// - reading the output of a switch whose index is computed and changes from
//   frame to frame, against reading the input that it passes directly, over
//   the same frames, none of them read before. Each block of frames is read
//   first through the inputs (each read hashes and computes its input), then
//   through the switch, whose output takes the input's hash and so finds the
//   input's value in the compute cache. The reported time is the switch's
//   pass; "ratioToInput" is its time over the inputs' pass. The processes a
//   read starts are counted over one more block, since watching every
//   process would slow the timed ones: the switch itself must add one hash
//   process and no compute ("switchHashesPerRead", "switchComputesPerRead");
//   the hash and compute of the index, once per frame, come on top of them
//   in "hashesPerRead" and "computesPerRead". With "indexReadFirst" the
//   index is read in an untimed pass before the switch's, so that the
//   switch's pass shows what the switch alone adds to the input's value.

#include "nodes/SwitchTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <atomic>
#include <chrono>

using namespace Tavrix;
using namespace Korvel;

namespace
{

/// Counts the hash and compute processes started while it is active, in
/// all and for one plug.
class ProcessCounter : public Monitor
{

	public :

		explicit ProcessCounter( const Plug *plug )
			:	m_plug( plug )
		{
		}

		size_t hashes = 0;
		size_t computes = 0;
		size_t plugHashes = 0;
		size_t plugComputes = 0;

	protected :

		void processStarted( const Process *process ) override
		{
			const bool ours = process->plug() == m_plug;
			if( process->type() == g_hashType )
			{
				++hashes;
				plugHashes += ours;
			}
			else if( process->type() == g_computeType )
			{
				++computes;
				plugComputes += ours;
			}
		}

		void processFinished( const Process * ) override
		{
		}

	private :

		const Plug *m_plug;
		const InternedString g_hashType = InternedString( "computeNode:hash" );
		const InternedString g_computeType = InternedString( "computeNode:compute" );

};

// Frames that no earlier iteration has read, below 2^24, past which frames
// are not exact as floats.
std::atomic<int> g_neverSeen( 1 << 20 );

benchmark::Counter perItem( double total, double count )
{
	return benchmark::Counter( count ? total / count : 0 );
}

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

void BM_SwitchComputedIndex( benchmark::State &state )
{
	const bool indexReadFirst = state.range( 0 );
	const int inputCount = 4;
	const int frames = 1000;

	const SwitchTest::FrameSwitch s( inputCount );
	const IntPlug *out = s.out();

	Context context( *Context::current() );
	Context::Scope scope( &context );
	auto readInputs = [&]( int first ) {
		for( int frame = first; frame < first + frames; ++frame )
		{
			context.setFrame( frame );
			benchmark::DoNotOptimize( s.inputs[frame % inputCount]->outPlug()->getValue() );
		}
	};
	auto readIndex = [&]( int first ) {
		for( int frame = first; frame < first + frames; ++frame )
		{
			context.setFrame( frame );
			benchmark::DoNotOptimize( s.index->outPlug()->getValue() );
		}
	};
	bool passesTheInputs = true;
	auto readSwitch = [&]( int first ) {
		for( int frame = first; frame < first + frames; ++frame )
		{
			context.setFrame( frame );
			passesTheInputs &= out->getValue() == s.expected( frame );
		}
	};
	auto firstFrame = [&state, frames]() {
		const int first = g_neverSeen.fetch_add( frames, std::memory_order_relaxed );
		if( first + frames > ( 1 << 24 ) )
		{
			state.SkipWithError( "Ran out of frames that are exact as floats" );
			return -1;
		}
		return first;
	};

	using Clock = std::chrono::steady_clock;
	double inputSeconds = 0;
	double switchSeconds = 0;
	for( auto _ : state )
	{
		const int first = firstFrame();
		if( first < 0 )
		{
			break;
		}
		const Clock::time_point inputStart = Clock::now();
		readInputs( first );
		const Clock::time_point inputEnd = Clock::now();
		if( indexReadFirst )
		{
			readIndex( first );
		}
		const Clock::time_point switchStart = Clock::now();
		readSwitch( first );
		const Clock::time_point switchEnd = Clock::now();
		state.SetIterationTime( seconds( switchEnd - switchStart ) );
		inputSeconds += seconds( inputEnd - inputStart );
		switchSeconds += seconds( switchEnd - switchStart );
	}

	const int first = firstFrame();
	if( first < 0 )
	{
		return;
	}
	boost::intrusive_ptr<ProcessCounter> inputProcesses = new ProcessCounter( nullptr );
	boost::intrusive_ptr<ProcessCounter> switchProcesses = new ProcessCounter( out );
	{
		Monitor::Scope monitorScope( inputProcesses, true );
		readInputs( first );
	}
	if( indexReadFirst )
	{
		readIndex( first );
	}
	{
		Monitor::Scope monitorScope( switchProcesses, true );
		readSwitch( first );
	}
	if( !passesTheInputs )
	{
		state.SkipWithError( "The switch passed another input than the one read" );
	}

	const double reads = double( state.iterations() ) * frames;
	state.counters["switchNs"] = perItem( switchSeconds * 1e9, reads );
	state.counters["inputNs"] = perItem( inputSeconds * 1e9, reads );
	state.counters["ratioToInput"] = inputSeconds ? switchSeconds / inputSeconds : 0;
	state.counters["inputHashesPerRead"] = perItem( inputProcesses->hashes, frames );
	state.counters["inputComputesPerRead"] = perItem( inputProcesses->computes, frames );
	state.counters["hashesPerRead"] = perItem( switchProcesses->hashes, frames );
	state.counters["computesPerRead"] = perItem( switchProcesses->computes, frames );
	state.counters["switchHashesPerRead"] = perItem( switchProcesses->plugHashes, frames );
	state.counters["switchComputesPerRead"] = perItem( switchProcesses->plugComputes, frames );
}

} // namespace

BENCHMARK( BM_SwitchComputedIndex )->ArgName( "indexReadFirst" )->Arg( 0 )->Arg( 1 )->UseManualTime()->Unit( benchmark::kMicrosecond );
