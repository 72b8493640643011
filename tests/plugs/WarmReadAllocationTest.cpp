// Checks that a warm read, the same computed plug read again with no edit in
// between, allocates nothing: it is answered by the thread's hash cache and
// the compute cache. Counts the calls of the global allocation functions,
// which this file replaces for the whole test program.

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "support/CountingAllocator.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <new>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

TEST( WarmReadAllocationTest, WarmReadsAllocateNothing )
{
	for( auto policy : { ValuePlug::CachePolicy::Standard, ValuePlug::CachePolicy::Collaborative, ValuePlug::CachePolicy::Isolated, ValuePlug::CachePolicy::Legacy } )
	{
		ValuePlug::clearCache();
		AddNodePtr upstream = new AddNode( "upstream" );
		AddNodePtr add = new AddNode( "add" );
		for( AddNode *node : { upstream.get(), add.get() } )
		{
			node->hashPolicy = policy;
			node->computePolicy = policy;
		}
		add->aPlug()->setInput( upstream->sumPlug() );
		upstream->aPlug()->setValue( 2 );
		add->bPlug()->setValue( 3 );
		IntPlugPtr reader = new IntPlug( "reader" );
		reader->setInput( add->sumPlug() );

		ContextPtr context = new Context;
		context->setFrame( 5 );
		Context::Scope scope( context.get() );

		EXPECT_EQ( reader->getValue(), 5 );
		int total = 0;
		size_t allocations = 0;
		{
			AllocationCounter counter;
			for( int i = 0; i < 10; ++i )
			{
				total += reader->getValue() + add->sumPlug()->getValue();
			}
			// The stored values of unconnected inputs, too.
			total += add->bPlug()->getValue();
			allocations = counter.count();
		}
		EXPECT_EQ( total, 103 );
		EXPECT_EQ( allocations, 0u ) << int( policy );
		EXPECT_EQ( add->computeCount, 1 );
	}
}
