#include "nodes/AnimationTestUtils.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ValuePlug.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>

using namespace Korvel;

namespace
{

// Threads read one animated plug over many frames at once, each frame
// several times: the curve is only read, and every read gets its frame's
// value.
TEST( AnimationConcurrency, ThreadsReadingOverDifferentFramesEachGetTheirFramesValue )
{
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	const int keys = 1000 * static_cast<int>( TestSupport::testScale() );
	AnimationTest::AnimatedPlug a;
	for( int i = 0; i < keys; ++i )
	{
		a.addKey( { float( i ), float( 2 * i ), i % 2 ? Animation::Linear : Animation::Step } );
	}

	// Every 12th frame, at 24 frames per second, is a whole or half second
	// k / 2. At a key, 2 * ( k / 2 ) = k. Halfway through a Linear span from
	// ( i, 2i ) to ( i + 1, 2i + 2 ): f = 0.5 and 2i * 0.5 + 0.5 * ( 2i + 2 )
	// = 2i + 1 = k. Halfway through a Step span: the earlier value, k - 1.
	auto expected = []( int k ) {
		const int i = k / 2;
		return float( k % 2 && ( i + 1 ) % 2 == 0 ? k - 1 : k );
	};

	const int halfSeconds = 2 * ( keys - 1 );
	const int readsPerFrame = 4;
	const FloatPlug *plug = a.plug.get();
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, halfSeconds * readsPerFrame, [&]( int n ) {
		const int k = n % halfSeconds;
		Context context( *Context::current() );
		context.setFrame( float( 12 * k ) );
		Context::Scope scope( &context );
		if( plug->getValue() != expected( k ) )
		{
			++wrong;
		}
	} );
	EXPECT_EQ( wrong, 0 );
}

} // namespace
