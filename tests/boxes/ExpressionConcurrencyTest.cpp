#include "boxes/ExpressionTestUtils.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>

using namespace Korvel;
using namespace ExpressionTest;
using TestSupport::ArithmeticEngine;

namespace
{

// Threads read both outputs of one expression over many frames, each frame
// several times and from different threads, the outputs in either order, so
// that reads of one context meet at the engine's results. However many
// threads ask at once, the engine runs once per frame.
TEST( ExpressionConcurrency, ThreadsReadingOutputsInManyContextsShareOneExecutionPerContext )
{
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	ExpressionScript s;
	s.a()->setValue( 3 );
	s.b()->setValue( 2 );
	s.set( "dst.f = src.a + $frame; dst.i = src.b * $frame; dst.v = [ $frame, 0, src.a ]" );
	const size_t before = ArithmeticEngine::executeCount();

	const int frames = 500 * static_cast<int>( TestSupport::testScale() );
	const int readsPerFrame = 4;
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, frames * readsPerFrame, [&]( int k ) {
		const int frame = k % frames;
		Context context( *Context::current() );
		context.setFrame( frame );
		Context::Scope scope( &context );
		const bool fFirst = ( k / frames ) % 2;
		if( fFirst && s.f()->getValue() != 3.0f + frame )
		{
			++wrong;
		}
		if( s.i()->getValue() != 2 * frame || s.v()->getValue() != Imath::V3f( frame, 0, 3 ) )
		{
			++wrong;
		}
		if( !fFirst && s.f()->getValue() != 3.0f + frame )
		{
			++wrong;
		}
	} );
	EXPECT_EQ( wrong, 0 );
	EXPECT_EQ( ArithmeticEngine::executeCount() - before, static_cast<size_t>( frames ) );
}

} // namespace
