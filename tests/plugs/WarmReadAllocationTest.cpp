// Checks that a warm read, the same computed plug read again with no edit in
// between, allocates nothing: it is answered by the thread's hash cache and
// the compute cache. Counts the calls of the global allocation functions,
// which this file replaces for the whole test program.

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <new>

// The replacements below pair `new` with `free`, which is right for them but
// looks mismatched to the compiler wherever it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;

/// Counts the allocations made on this thread while it lives.
class AllocationCounter
{
	public :
		AllocationCounter() { g_allocations = 0; g_counting = true; }
		~AllocationCounter() { g_counting = false; }
		size_t count() const { return g_allocations; }
};

} // namespace

void *operator new( size_t size )
{
	if( g_counting )
	{
		++g_allocations;
	}
	if( void *result = std::malloc( size ? size : 1 ) )
	{
		return result;
	}
	throw std::bad_alloc();
}

void *operator new[]( size_t size )
{
	return operator new( size );
}

void operator delete( void *address ) noexcept
{
	std::free( address );
}

void operator delete[]( void *address ) noexcept
{
	std::free( address );
}

void operator delete( void *address, size_t ) noexcept
{
	std::free( address );
}

void operator delete[]( void *address, size_t ) noexcept
{
	std::free( address );
}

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
