#include "nodes/ContextProcessorTestUtils.h"
#include "nodes/SwitchTestUtils.h"
#include "support/TestScale.h"

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/ContextVariables.h"
#include "Korvel/nodes/TimeWarp.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>

using namespace Korvel;

namespace
{

// Threads read, over many frames, a context variables node whose variable is
// computed from the frame, behind a time warp: the processed contexts, the
// combined variables they point into and the storage that keeps those alive
// are each thread's own, while the caches are shared. Half the reads take the
// processed input first, so that reads through the nodes and around them
// meet in the caches.
TEST( ContextProcessorConcurrency, ThreadsReadingOverDifferentFramesSeeTheirOwnContexts )
{
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	IntPlugPtr prototype = new IntPlug( "prototype" );
	ComputeTest::FunctionNodePtr reader = ContextProcessorTest::variableReader( "a" );
	ContextVariablesPtr variables = new ContextVariables;
	variables->setup( prototype.get() );
	variables->inPlug()->setInput( reader->outPlug() );
	NameValuePlugPtr member = new NameValuePlug( "a", new IntPlug( "value" ), true, "member" );
	variables->variablesPlug()->addChild( member );
	SwitchTest::FrameNodePtr frame = new SwitchTest::FrameNode;
	member->getChild<IntPlug>( "value" )->setInput( frame->outPlug() );

	TimeWarpPtr warp = new TimeWarp;
	warp->setup( prototype.get() );
	warp->inPlug()->setInput( variables->outPlug() );
	warp->offsetPlug()->setValue( 1000 );
	const IntPlug *out = static_cast<const IntPlug *>( warp->outPlug() );
	const IntPlug *warpedIn = static_cast<const IntPlug *>( warp->inPlug() );

	const int frames = 500 * static_cast<int>( TestSupport::testScale() );
	const int readsPerFrame = 4;
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, frames * readsPerFrame, [&]( int i ) {
		const int f = i % frames;
		const int expected = f + 1000;
		Context context( *Context::current() );
		context.setFrame( f );
		Context::Scope scope( &context );
		if( ( i / frames ) % 2 )
		{
			Context::EditableScope warped( &context );
			warped.setFrame( static_cast<float>( expected ) );
			if( warpedIn->getValue() != expected )
			{
				++wrong;
			}
		}
		if( out->getValue() != expected )
		{
			++wrong;
		}
	} );
	EXPECT_EQ( wrong, 0 );
}

} // namespace
