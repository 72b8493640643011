#include "nodes/SwitchTestUtils.h"
#include "support/TestScale.h"

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>

using namespace Korvel;
using namespace SwitchTest;

namespace
{

// Threads read a switch whose index is computed over many frames, each frame
// several times and from different threads, half of them reading the chosen
// input first, so that reads of "out" and of the inputs meet in the caches.
TEST( SwitchConcurrency, ThreadsReadingOverDifferentFramesEachGetTheirFramesInput )
{
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	const FrameSwitch s( 3 );
	const IntPlug *out = s.out();
	ASSERT_EQ( out->getInput(), nullptr );

	const int frames = 500 * static_cast<int>( TestSupport::testScale() );
	const int readsPerFrame = 4;
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, frames * readsPerFrame, [&]( int i ) {
		const int frame = i % frames;
		Context context( *Context::current() );
		context.setFrame( frame );
		Context::Scope scope( &context );
		const int expected = s.expected( frame );
		if( ( i / frames ) % 2 && s.inputs[frame % 3]->outPlug()->getValue() != expected )
		{
			++wrong;
		}
		if( out->getValue() != expected )
		{
			++wrong;
		}
	} );
	EXPECT_EQ( wrong, 0 );
}

} // namespace
