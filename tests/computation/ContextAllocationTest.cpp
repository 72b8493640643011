// Checks that the operations on the path of every evaluation allocate
// nothing, by counting the calls of the global allocation functions, which
// this file replaces for the whole test program.

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"

#include "support/CountingAllocator.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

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

TEST( ContextAllocationTest, FailedAllocationsLeaveContextsAsTheyWere )
{
	// Each change is tried with its first, second, third ... allocation
	// failing, until it has room to succeed. Every failure must leave the
	// context as it was, and sound enough to be copied and destroyed.
	// The names are interned beforehand: only the context is under test.
	const InternedString added( "new" );
	const InternedString replaced( "variable1" );
	struct Case { const char *name; InternedString variable; std::function<void ( Context & )> change; };
	const Case cases[] = {
		{ "set", added, [&] ( Context &c ) { c.set( added, std::string( "value" ) ); } },
		{ "set data", added, [&] ( Context &c ) { c.set( added, StringDataPtr( new StringData( "value" ) ).get() ); } },
		{ "replace", replaced, [&] ( Context &c ) { c.set( replaced, std::string( "value" ) ); } },
	};
	for( const Case &testCase : cases )
	{
		for( size_t allowed = 0; ; ++allowed )
		{
			// As many variables as the context keeps data for without growing.
			ContextPtr context = contextWithVariables( 2 );
			ContextPtr before = new Context( *context );
			bool succeeded = false;
			{
				FailingAllocations failure( allowed );
				try
				{
					testCase.change( *context );
					succeeded = true;
				}
				catch( const std::bad_alloc & )
				{
				}
			}
			if( succeeded )
			{
				EXPECT_EQ( context->get<std::string>( testCase.variable ), "value" ) << testCase.name;
				break;
			}
			EXPECT_EQ( *context, *before ) << testCase.name << ", " << allowed << " allocations";
			EXPECT_EQ( context->hash(), before->hash() ) << testCase.name << ", " << allowed << " allocations";
			ContextPtr copy = new Context( *context );
			EXPECT_EQ( *copy, *before );
		}
	}
}
