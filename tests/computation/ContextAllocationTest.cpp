// Checks that the operations on the path of every evaluation allocate
// nothing, by counting the calls of the global allocation functions, which
// this file replaces for the whole test program.

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"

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

namespace
{

ContextPtr contextWithVariables( int count )
{
	ContextPtr context = new Context;
	for( int i = 0; i < count; ++i )
	{
		context->set( "variable" + std::to_string( i ), i );
	}
	return context;
}

// What a node that varies the frame and a variable for its input does.
MurmurHash varyAndHash( const Context *context, float frame, const int *index )
{
	Context::EditableScope scope( context );
	scope.setFrame( frame );
	scope.set( "loop:index", index );
	return Context::current()->hash();
}

} // namespace

TEST( ContextAllocationTest, CounterCounts )
{
	// Calls of the allocation function itself, which the compiler may not
	// leave out as it may a new-expression.
	AllocationCounter counter;
	::operator delete( ::operator new( 16 ) );
	EXPECT_EQ( counter.count(), 1u );
}

TEST( ContextAllocationTest, EditableScopesAllocateNothing )
{
	for( int variables : { 0, 5, 10 } )
	{
		ContextPtr base = contextWithVariables( variables );
		const int index = 3;
		MurmurHash single, nested;
		const auto evaluate = [&] {
			for( int i = 0; i < 100; ++i )
			{
				single = varyAndHash( base.get(), i, &index );
			}
			// Nested scopes, as chains of nodes make.
			Context::EditableScope outer( base.get() );
			outer.setFrame( 1 );
			Context::EditableScope inner( outer.context() );
			inner.setFrame( 2 );
			inner.remove( "framesPerSecond" );
			nested = inner.context()->hash();
		};
		// The first evaluation on a thread makes the thread's stack and its
		// store of freed contexts.
		evaluate();

		AllocationCounter counter;
		evaluate();
		EXPECT_EQ( counter.count(), 0u ) << variables << " variables";
		EXPECT_NE( single, MurmurHash() );
		EXPECT_NE( nested, single );
	}
}

TEST( ContextAllocationTest, ScopesAndHashesAllocateNothing )
{
	ContextPtr context = contextWithVariables( 5 );
	{
		ThreadState::Scope warmUp( true );
	}

	AllocationCounter counter;
	bool same = true;
	for( int i = 0; i < 100; ++i )
	{
		Context::Scope scope( context.get() );
		ThreadState::Scope state( ThreadState::current() );
		ThreadState::Scope copy( true );
		Context::Scope nullScope( nullptr );
		Monitor::Scope noMonitor( MonitorPtr(), true );
		same = same && Context::current()->hash() == context->hash() && Context::current()->get<int>( "variable3" ) == 3;
	}
	EXPECT_EQ( counter.count(), 0u );
	EXPECT_TRUE( same );
}

TEST( ContextAllocationTest, DeepStacksReuseTheirStorage )
{
	ContextPtr context = new Context;
	const auto nest = [&] ( int depth, auto &self ) -> void {
		if( !depth )
		{
			return;
		}
		Context::Scope scope( context.get() );
		self( depth - 1, self );
	};
	nest( 200, nest );

	AllocationCounter counter;
	for( int i = 0; i < 10; ++i )
	{
		nest( 200, nest );
	}
	EXPECT_EQ( counter.count(), 0u );
}
