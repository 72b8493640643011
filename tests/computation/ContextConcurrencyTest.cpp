/*
 * Reads, copies and varies contexts from several threads, and checks that hashes and values come
 * out as they would on one. In the first test the workers share one context, build owning copies
 * and editable scopes from it, and count mismatches in an atomic that is read after the joins. In
 * the second, one thread makes contexts and a later one releases them and makes new ones in their
 * place.
 */
#include "Korvel/computation/Context.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

TEST( ContextConcurrency, SharedContextsAreReadAndCopiedFromManyThreads )
{
	ContextPtr shared = new Context;
	shared->set( "name", std::string( "shot" ) );
	shared->set( "index", 7 );
	const std::string lent = "lent";
	// The context borrows this string, so it must live unchanged until the workers are joined.
	shared->internalSet( "lent", Context::Value( "lent", &lent ) );
	const MurmurHash hash = shared->hash();

	const size_t threads = 4 * TestSupport::testScale();
	const int iterations = 500 * TestSupport::testScale();
	std::atomic<size_t> failures( 0 );
	std::vector<std::thread> workers;
	for( size_t t = 0; t < threads; ++t )
	{
		workers.emplace_back( [&, t] {
			Context::Scope scope( shared.get() );
			for( int i = 0; i < iterations; ++i )
			{
				// Copies share the owned data by reference count, from every
				// thread at once, and outlive nothing they depend on.
				ContextPtr owning = new Context( *Context::current() );
				Context::EditableScope editable( owning.get() );
				// Each thread gets its own range of values: with 500 iterations, thread 2 runs
				// from 1000 to 1499.
				const int index = static_cast<int>( t ) * iterations + i;
				editable.set( "index", &index );
				editable.setFrame( static_cast<float>( i ) );
				if(
					shared->hash() != hash || owning->hash() != hash ||
					Context::current()->hash() == hash ||
					Context::current()->substitute( "${name}.${lent}.$index", StringAlgo::AllSubstitutions ) !=
						"shot.lent." + std::to_string( index )
				)
				{
					++failures;
				}
			}
		} );
	}
	for( std::thread &worker : workers )
	{
		worker.join();
	}
	EXPECT_EQ( failures.load(), 0u );
	EXPECT_EQ( shared->hash(), hash );
}

TEST( ContextConcurrency, ContextsFreedOnOtherThreads )
{
	// Contexts made on one thread and released on another go back to the
	// releasing thread's store of freed contexts, or to the heap.
	const size_t count = 200 * TestSupport::testScale();
	std::vector<ContextPtr> contexts;
	std::thread maker( [&] {
		for( size_t i = 0; i < count; ++i )
		{
			contexts.push_back( new Context );
			contexts.back()->set( "i", static_cast<int>( i ) );
		}
	} );
	// Joining before the releaser starts orders the accesses to the vector, which has no lock.
	maker.join();

	std::thread releaser( [&] {
		for( size_t i = 0; i < count; ++i )
		{
			EXPECT_EQ( contexts[i]->get<int>( "i" ), static_cast<int>( i ) );
			contexts[i].reset();
			ContextPtr reused = new Context;
			EXPECT_EQ( reused->find<int>( "i" ), nullptr );
		}
	} );
	releaser.join();
}
