#include "computation/ComputeTestUtils.h"
#include "support/EvaluatingThreads.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <functional>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

// Each node's hash and compute nest inside those of the node downstream, so a
// chain nests as deep as it is long: far deeper than any thread's stack.
TEST( DeepEvaluation, LongChainsReadOnEveryKindOfThread )
{
	const int length = 100000 * static_cast<int>( TestSupport::testScale() );
	FunctionNodeChain chain;
	chain.reserve( length );
	for( int i = 0; i < length; ++i )
	{
		chain.push_back( incrementNode() );
		if( i )
		{
			chain[i]->inPlug()->setInput( chain[i - 1]->outPlug() );
		}
	}

	int round = 0;
	for( const TestSupport::EvaluatingThread &thread : TestSupport::evaluatingThreads() )
	{
		SCOPED_TRACE( thread.name );
		// A value of its own for each thread, so that each reads cold.
		chain.front()->inPlug()->setValue( ++round );
		int value = 0;
		thread.run( [&] { value = chain.back()->outPlug()->getValue(); } );
		EXPECT_EQ( value, length + round );
	}
}

// A cycle of connections is accepted, but reading it must fail clearly
// rather than recurse until the stack overflows or wait for ever, whatever
// the cache policy and whichever thread reads it; the graph stays usable.
TEST( DeepEvaluation, CyclesFailClearlyAndLeaveTheGraphUsable )
{
	using Policy = ValuePlug::CachePolicy;
	struct Case
	{
		Policy hash;
		Policy compute;
	};
	const Case cases[] = {
		{ Policy::Standard, Policy::Legacy },
		{ Policy::Standard, Policy::Standard },
		{ Policy::Uncached, Policy::Uncached },
		{ Policy::Collaborative, Policy::Collaborative },
		{ Policy::Isolated, Policy::Isolated },
	};

	for( const Case &c : cases )
	{
		for( const TestSupport::EvaluatingThread &thread : TestSupport::evaluatingThreads() )
		{
			SCOPED_TRACE( testing::Message() << "hash policy " << int( c.hash ) << ", compute policy " << int( c.compute ) << ", " << thread.name );
			FunctionNodePtr a = incrementNode( "a" );
			FunctionNodePtr b = incrementNode( "b" );
			for( FunctionNode *node : { a.get(), b.get() } )
			{
				node->hashPolicy = c.hash;
				node->computePolicy = c.compute;
			}
			b->inPlug()->setInput( a->outPlug() );
			{
				// Dirty propagation reports the cycle as it is made.
				MessageHandler::Scope quiet( new CapturingMessageHandler );
				a->inPlug()->setInput( b->outPlug() );
			}

			std::string error;
			try
			{
				thread.run( [&] { a->outPlug()->getValue(); } );
			}
			catch( const std::exception &e )
			{
				error = e.what();
			}
			EXPECT_TRUE(
				error.find( "\"a.out\"" ) != std::string::npos ||
				error.find( "\"b.out\"" ) != std::string::npos
			) << error;
			EXPECT_NE( error.find( "depends on itself" ), std::string::npos ) << error;

			a->inPlug()->setInput( nullptr );
			a->inPlug()->setValue( 10 );
			int value = 0;
			thread.run( [&] { value = b->outPlug()->getValue(); } );
			EXPECT_EQ( value, 12 );
		}
	}
}

// A compute that reads its own output in the same context never finishes.
TEST( DeepEvaluation, ComputeReadingItsOwnOutputFailsClearly )
{
	using Policy = ValuePlug::CachePolicy;
	for( Policy policy : { Policy::Uncached, Policy::Standard, Policy::Collaborative, Policy::Isolated, Policy::Legacy } )
	{
		SCOPED_TRACE( int( policy ) );
		FunctionNodePtr node = new FunctionNode( "selfReader" );
		node->computePolicy = policy;
		FunctionNode *n = node.get();
		node->computeFunction = [n] ( ValuePlug *output, const Context * ) {
			static_cast<IntPlug *>( output )->setValue( n->outPlug()->getValue() );
		};
		try
		{
			node->outPlug()->getValue();
			ADD_FAILURE() << "no exception";
		}
		catch( const ProcessException &e )
		{
			EXPECT_NE( std::string( e.what() ).find( "\"selfReader.out\"" ), std::string::npos ) << e.what();
		}
	}
}
