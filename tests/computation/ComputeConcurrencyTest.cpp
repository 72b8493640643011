/*
 * Reads computed plugs from eight threads at once, under each policy in `g_allPolicies`, and
 * checks the values, compute counts, cancellation, errors and cache clearing. `FrameNode` has an
 * output that follows from its input, offset and frame, so a reader can check a result by
 * arithmetic, and it counts its computes. `readAtFrame()` gives each read its own context, and
 * `runThreads()` joins its threads before returning. Threads therefore only bump atomic counters,
 * which the test asserts on afterwards. Nodes are rebuilt for each round and configured before the
 * threads start, since their settings are plain fields.
 */
#include "computation/ComputeTestUtils.h"
#include "support/PassThroughComputeNode.h"
#include "support/TestScale.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

const ValuePlug::CachePolicy g_allPolicies[] = {
	ValuePlug::CachePolicy::Uncached, ValuePlug::CachePolicy::Standard, ValuePlug::CachePolicy::Collaborative,
	ValuePlug::CachePolicy::Isolated, ValuePlug::CachePolicy::Legacy
};

/// "out" = "in" + the frame. With `parallel` set, the compute reads "in" from
/// many TBB tasks, which carry the computing thread's state over; with a
/// canceller, the compute polls it as it goes.
class FrameNode : public TestSupport::PassThroughComputeNode<IntPlug>
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FrameNode, TestSupport::ConcurrentFrameNodeTypeId, "ComputeTest::ConcurrentFrameNode", TestSupport::PassThroughComputeNode<IntPlug> )

	public :

		explicit FrameNode( const std::string &name = "FrameNode", ValuePlug::CachePolicy policy = ValuePlug::CachePolicy::Standard )
			:	PassThroughComputeNode( name ), policy( policy )
		{
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			// The frame and the offset both enter the value in `compute()`, so both must enter the
			// hash. Otherwise results for different frames could share a cache entry.
			PassThroughComputeNode::hash( output, context, h );
			h.append( context->getFrame() );
			h.append( offset );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			// The atomic pre-increment gives each compute its own number, starting at 1, so
			// exactly one can match `cancelAtCompute`, and the default of 0 matches none.
			const int count = ++computeCount;
			if( count == cancelAtCompute && canceller )
			{
				canceller->cancel();
			}
			int in = 0;
			if( parallel )
			{
				// Taken on the computing thread, before the loop, because the tasks may run on
				// workers that do not have its context.
				const ThreadState state = ThreadState::current();
				std::atomic<int> total( 0 );
				// ThreadSanitizer cannot see how TBB hands the end of a task
				// back to the thread waiting for it, so every task ends, even
				// by an exception, with a change of `finished`, which this
				// thread reads once the loop is over, however it ends.
				std::atomic<int> finished( 0 );
				struct Finish
				{
					std::atomic<int> &finished;
					~Finish() { finished.fetch_add( 1 ); }
				};
				struct Join
				{
					std::atomic<int> &finished;
					// Runs when the loop returns and also when it throws, which a plain load after
					// the loop would miss.
					~Join() { finished.load(); }
				} join{ finished };
				tbb::parallel_for( 0, 16, [&] ( int ) {
					// Declared before `scope`, so destroyed after it: the increment is the last
					// thing the task does.
					Finish finish{ finished };
					ThreadState::Scope scope( state );
					Canceller::check( context->canceller() );
					// Each of the 16 tasks adds the same input, so the division below is exact: an
					// input of 100 gives 1600 / 16 = 100.
					total += inPlug()->getValue();
				} );
				in = total / 16;
			}
			else
			{
				in = inPlug()->getValue();
			}
			// The compute that cancelled itself above throws here at the latest, before it can set
			// a value.
			Canceller::check( context->canceller() );
			static_cast<IntPlug *>( output )->setValue( in + offset + static_cast<int>( context->getFrame() ) );
		}

		ValuePlug::CachePolicy hashCachePolicy( const ValuePlug * ) const override
		{
			// Legacy applies to the compute only; hashes then use Standard.
			return policy == ValuePlug::CachePolicy::Legacy ? ValuePlug::CachePolicy::Standard : policy;
		}

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return policy;
		}

		const ValuePlug::CachePolicy policy;
		/// Added to the value.
		int offset = 0;
		bool parallel = false;
		// Not owned, so it must outlive the reads.
		Canceller *canceller = nullptr;
		int cancelAtCompute = 0;
		mutable std::atomic<int> computeCount { 0 };

};

TAVRIX_DECLARE_PTR( FrameNode )

const Tavrix::TypeDescription<FrameNode> g_frameNodeTypeDescription;

size_t numThreads()
{
	return 8;
}

/// Runs `f( threadIndex )` on `numThreads()` threads at once.
template<typename F>
void runThreads( F &&f )
{
	std::vector<std::thread> threads;
	for( size_t i = 0; i < numThreads(); ++i )
	{
		// `i` is copied because the loop goes on changing it, while `f` can be a reference because
		// the threads are joined before it goes. An exception escaping `f` would terminate the
		// process.
		threads.emplace_back( [&f, i] { f( i ); } );
	}
	for( auto &t : threads )
	{
		t.join();
	}
}

/// Reads `plug` at frame `frame` in a copy of `base`.
int readAtFrame( const IntPlug *plug, const Context *base, int frame )
{
	// A copy for each read lets threads share `base` while each sets its own frame.
	Context context( *base );
	context.setFrame( frame );
	Context::Scope scope( &context );
	return plug->getValue();
}

} // namespace

using ComputeConcurrency = EngineTest;

TEST_F( ComputeConcurrency, ManyThreadsReadTheSamePlug )
{
	const int frames = 20 * TestSupport::testScale();
	for( auto policy : g_allPolicies )
	{
		for( bool parallel : { false, true } )
		{
			// Entries left by an earlier round could satisfy these reads and lower the compute
			// counts checked below.
			ValuePlug::clearCache();
			FrameNodePtr upstream = new FrameNode( "upstream", policy );
			FrameNodePtr node = new FrameNode( "node", policy );
			node->inPlug()->setInput( upstream->outPlug() );
			upstream->inPlug()->setValue( 100 );
			node->parallel = parallel;

			std::atomic<int> errors( 0 );
			runThreads( [&] ( size_t ) {
				for( int frame = 0; frame < frames; ++frame )
				{
					// Both nodes add the frame: at frame 3 upstream gives 103 and node 106.
					if( readAtFrame( node->outPlug(), Context::current(), frame ) != 100 + 2 * frame )
					{
						++errors;
					}
				}
			} );
			EXPECT_EQ( errors, 0 );

			const int computes = node->computeCount;
			switch( policy )
			{
				case ValuePlug::CachePolicy::Uncached :
					// Every read computes: with 20 frames, 8 threads make 160 computes.
					EXPECT_EQ( computes, int( numThreads() ) * frames );
					break;
				case ValuePlug::CachePolicy::Legacy :
					// Threads may compute the same value at the same time.
					EXPECT_GE( computes, frames );
					EXPECT_LE( computes, int( numThreads() ) * frames );
					break;
				default :
					// One compute per frame, however many threads ask for it at once.
					EXPECT_EQ( computes, frames ) << int( policy ) << " " << parallel;
			}
		}
	}
}

TEST_F( ComputeConcurrency, ManyThreadsReadDifferentPlugs )
{
	const int frames = 10 * TestSupport::testScale();
	for( auto policy : g_allPolicies )
	{
		ValuePlug::clearCache();
		// A shared head feeding one branch per thread.
		FrameNodePtr head = new FrameNode( "head", policy );
		head->inPlug()->setValue( 1 );
		std::vector<FrameNodePtr> branches;
		for( size_t i = 0; i < numThreads(); ++i )
		{
			FrameNodePtr branch = new FrameNode( "branch", policy );
			branch->inPlug()->setInput( head->outPlug() );
			branch->parallel = i % 2;
			// Being hashed, the offset also keeps branches with the same input from sharing
			// results. Branch 5 at frame 3 gives 1 + 3 from the head, then 5 + 3, so 12.
			branch->offset = i;
			branches.push_back( branch );
		}

		std::atomic<int> errors( 0 );
		runThreads( [&] ( size_t i ) {
			for( int frame = 0; frame < frames; ++frame )
			{
				if( readAtFrame( branches[i]->outPlug(), Context::current(), frame ) != 1 + int( i ) + 2 * frame )
				{
					++errors;
				}
			}
		} );
		EXPECT_EQ( errors, 0 );
		for( const auto &branch : branches )
		{
			if( policy != ValuePlug::CachePolicy::Uncached && policy != ValuePlug::CachePolicy::Legacy )
			{
				// Only thread `i` reads branch `i`, once per frame.
				EXPECT_EQ( branch->computeCount, frames );
			}
		}
	}
}

TEST_F( ComputeConcurrency, CancellationLeavesNothingBehind )
{
	const int frames = 10 * TestSupport::testScale();
	for( auto policy : g_allPolicies )
	{
		for( bool parallel : { false, true } )
		{
			ValuePlug::clearCache();
			ValuePlug::clearHashCache();
			// Declared before the nodes and the context that refer to it, so it is destroyed after
			// them.
			Canceller canceller;
			FrameNodePtr upstream = new FrameNode( "upstream", policy );
			FrameNodePtr node = new FrameNode( "node", policy );
			node->inPlug()->setInput( upstream->outPlug() );
			node->parallel = parallel;
			node->canceller = &canceller;
			node->cancelAtCompute = 3;

			// Carries the same canceller that the node's third compute triggers, so that one
			// compute cancels the reads of all the threads.
			ContextPtr cancellable = new Context( *Context::current(), canceller );
			std::atomic<int> wrong( 0 );
			std::atomic<int> otherErrors( 0 );
			runThreads( [&] ( size_t ) {
				for( int frame = 0; frame < frames; ++frame )
				{
					try
					{
						// A read may succeed or be cancelled, but a value that does come back must
						// be right.
						if( readAtFrame( node->outPlug(), cancellable.get(), frame ) != 2 * frame )
						{
							++wrong;
						}
					}
					catch( const Cancelled & )
					{
					}
					catch( ... )
					{
						// Cancellation must arrive as `Cancelled`, not wrapped in another
						// exception.
						++otherErrors;
					}
				}
			} );
			EXPECT_EQ( wrong, 0 );
			EXPECT_EQ( otherErrors, 0 );
			EXPECT_TRUE( canceller.cancelled() );

			// Whatever was cancelled is computed afresh in a context that is
			// not cancelled.
			runThreads( [&] ( size_t ) {
				// The compute count is already past 3, so no compute triggers the canceller again.
				for( int frame = 0; frame < frames; ++frame )
				{
					if( readAtFrame( node->outPlug(), Context::current(), frame ) != 2 * frame )
					{
						++wrong;
					}
				}
			} );
			EXPECT_EQ( wrong, 0 ) << int( policy ) << " " << parallel;
		}
	}
}

TEST_F( ComputeConcurrency, ErrorsReachEveryReader )
{
	for( auto policy : g_allPolicies )
	{
		ValuePlug::clearCache();
		FunctionNodePtr node = new FunctionNode( "node" );
		node->computePolicy = policy;
		node->hashPolicy = policy == ValuePlug::CachePolicy::Legacy ? ValuePlug::CachePolicy::Standard : policy;
		std::atomic<int> computes( 0 );
		node->computeFunction = [&computes] ( ValuePlug *, const Context * ) {
			++computes;
			throw Exception( "broken" );
		};

		std::atomic<int> failures( 0 );
		runThreads( [&] ( size_t ) {
			for( int i = 0; i < 5; ++i )
			{
				try
				{
					node->outPlug()->getValue();
				}
				catch( const ProcessException &e )
				{
					// The text names the failing plug, and every reader must get it, whichever
					// thread ran the compute.
					if( std::string( e.what() ) == "node.out : broken" )
					{
						++failures;
					}
				}
			}
		} );
		EXPECT_EQ( failures, int( numThreads() ) * 5 );
		// Errors are never cached.
		EXPECT_EQ( computes, int( numThreads() ) * 5 );
	}
}

TEST_F( ComputeConcurrency, ClearingCachesWhileReading )
{
	const int frames = 10 * TestSupport::testScale();
	for( auto policy : g_allPolicies )
	{
		FrameNodePtr upstream = new FrameNode( "upstream", policy );
		FrameNodePtr node = new FrameNode( "node", policy );
		node->inPlug()->setInput( upstream->outPlug() );

		std::atomic<bool> done( false );
		std::thread clearer( [&done] {
			size_t limit = 0;
			while( !done )
			{
				ValuePlug::clearCache();
				ValuePlug::clearHashCache();
				// The limits jump between large and tiny to force eviction during reads. `limit`
				// is incremented here, so the next line sees the new value: the first pass sets 2
				// and 1073741824, the fifth 128000 and 64.
				ValuePlug::setHashCacheSizeLimit( limit++ % 3 ? 128000 : 2 );
				ValuePlug::setCacheMemoryLimit( limit % 5 ? 1073741824 : 64 );
			}
		} );

		std::atomic<int> errors( 0 );
		runThreads( [&] ( size_t ) {
			for( int frame = 0; frame < frames; ++frame )
			{
				if( readAtFrame( node->outPlug(), Context::current(), frame ) != 2 * frame )
				{
					++errors;
				}
			}
		} );
		// Set only after the readers are joined, so clearing goes on for as long as they read.
		done = true;
		clearer.join();
		// The limits are shared by later rounds and tests, and are reset only after the join, or
		// the clearer could overwrite them.
		ValuePlug::setHashCacheSizeLimit( 128000 );
		ValuePlug::setCacheMemoryLimit( 1073741824 );
		EXPECT_EQ( errors, 0 );
	}
}
