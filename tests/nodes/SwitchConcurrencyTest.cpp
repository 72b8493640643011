#include "nodes/SwitchTestUtils.h"

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>
#include <vector>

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

	SwitchPtr s = new Switch;
	IntPlugPtr prototype = new IntPlug( "prototype" );
	s->setup( prototype.get() );
	std::vector<FrameNodePtr> inputs;
	for( int i = 0; i < 3; ++i )
	{
		inputs.push_back( new FrameNode );
		inputs.back()->offsetPlug()->setValue( 1000 * ( i + 1 ) );
		s->inPlugs()->getChild<Plug>( i )->setInput( inputs.back()->outPlug() );
	}
	FrameNodePtr index = new FrameNode;
	s->indexPlug()->setInput( index->outPlug() );
	const IntPlug *out = static_cast<const IntPlug *>( s->outPlug() );
	ASSERT_EQ( out->getInput(), nullptr );

	const int frames = 500 * static_cast<int>( ComputeTest::concurrencyScale() );
	const int readsPerFrame = 4;
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, frames * readsPerFrame, [&]( int i ) {
		const int frame = i % frames;
		Context context( *Context::current() );
		context.setFrame( frame );
		Context::Scope scope( &context );
		const int expected = frame + 1000 * ( 1 + frame % 3 );
		if( ( i / frames ) % 2 && inputs[frame % 3]->outPlug()->getValue() != expected )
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
