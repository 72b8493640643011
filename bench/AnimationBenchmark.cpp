// Benchmarks of a plug animated by a curve of 10, 1,000 or 100,000 keys,
// read over 10,000 frames, against peers measured in the same iterations:
//
// - a plug fed by the smallest node whose output changes from frame to
//   frame (the switch tests' frame node), read over the same frames, its
//   values uncached as a curve's are. Before each pass, untimed, the
//   curve's output is dirtied and the frame node's offset changed, so that
//   every read in both passes hashes and computes afresh.
//   "ratioToFrameNode" is the animated reads' time over the frame node's:
//   what evaluating the curve, in the hash and again in the compute, adds to
//   the engine's work for any computed value;
// - the curve's `evaluate` called directly at the same times ("evaluateNs"),
//   which grows with the logarithm of the number of keys.
//
// The keys spread evenly over the frames read, Step and Linear in turn.

#include "nodes/AnimationTestUtils.h"
#include "nodes/SwitchTestUtils.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Animation.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <chrono>

using namespace Tavrix;
using namespace Korvel;

namespace
{

constexpr int g_frames = 10000;

/// The frame node, with its values uncached.
class UncachedFrameNode : public SwitchTest::FrameNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( UncachedFrameNode, TestSupport::UncachedFrameNodeTypeId, "Bench::UncachedFrameNode", SwitchTest::FrameNode )

	public :

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return ValuePlug::CachePolicy::Uncached;
		}

};

const Tavrix::TypeDescription<UncachedFrameNode> g_uncachedFrameNodeTypeDescription;

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

void BM_AnimatedPlugRead( benchmark::State &state )
{
	const int keyCount = int( state.range( 0 ) );

	AnimationTest::AnimatedPlug animated;
	const Context base;
	const float lastTime = float( g_frames ) / base.getFramesPerSecond();
	for( int i = 0; i < keyCount; ++i )
	{
		animated.addKey( { lastTime * i / keyCount, float( i % 7 ), i % 2 ? Animation::Linear : Animation::Step } );
	}

	SwitchTest::FrameNodePtr frameNode = new UncachedFrameNode;
	animated.script->addChild( frameNode );
	IntPlugPtr framed = new IntPlug( "framed", Plug::In, 0, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), Plug::Default | Plug::Dynamic );
	animated.node->addChild( framed );
	framed->setInput( frameNode->outPlug() );

	const FloatPlug *plug = animated.plug.get();
	const Animation::CurvePlug *curve = animated.curve;
	auto readPass = [&] ( auto &&read ) {
		Context::EditableScope scope( &base );
		for( int frame = 0; frame < g_frames; ++frame )
		{
			scope.setFrame( float( frame ) );
			read();
		}
	};

	using Clock = std::chrono::steady_clock;
	double readSeconds = 0;
	double peerSeconds = 0;
	double evaluateSeconds = 0;
	int offset = 0;
	for( auto _ : state )
	{
		Plug::propagateDirtiness( animated.curve->outPlug() );
		frameNode->offsetPlug()->setValue( ++offset );

		const Clock::time_point readStart = Clock::now();
		readPass( [&] { benchmark::DoNotOptimize( plug->getValue() ); } );
		const Clock::duration readTime = Clock::now() - readStart;

		const Clock::time_point peerStart = Clock::now();
		readPass( [&] { benchmark::DoNotOptimize( framed->getValue() ); } );
		const Clock::duration peerTime = Clock::now() - peerStart;

		const Clock::time_point evaluateStart = Clock::now();
		for( int frame = 0; frame < g_frames; ++frame )
		{
			benchmark::DoNotOptimize( curve->evaluate( float( frame ) / base.getFramesPerSecond() ) );
		}
		const Clock::duration evaluateTime = Clock::now() - evaluateStart;

		state.SetIterationTime( seconds( readTime ) );
		readSeconds += seconds( readTime );
		peerSeconds += seconds( peerTime );
		evaluateSeconds += seconds( evaluateTime );
	}

	const double reads = double( state.iterations() ) * g_frames;
	state.counters["readNs"] = benchmark::Counter( readSeconds * 1e9 / reads );
	state.counters["frameNodeNs"] = benchmark::Counter( peerSeconds * 1e9 / reads );
	state.counters["evaluateNs"] = benchmark::Counter( evaluateSeconds * 1e9 / reads );
	state.counters["ratioToFrameNode"] = benchmark::Counter( peerSeconds ? readSeconds / peerSeconds : 0 );
}

} // namespace

BENCHMARK( BM_AnimatedPlugRead )
	->ArgName( "keys" )->Arg( 10 )->Arg( 1000 )->Arg( 100000 )
	->UseManualTime()->Unit( benchmark::kMillisecond )
;
