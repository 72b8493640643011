#include "computation/ComputeTestUtils.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include "tbb/blocked_range.h"
#include "tbb/parallel_for.h"
#include "tbb/partitioner.h"
#include "tbb/task_arena.h"
#include "tbb/task_group.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

/// "sum" = the sum of 16 inputs, read slowly in a `tbb::parallel_for` as a
/// user's compute would, carrying the thread state into the loop.
class ParallelSumNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( ParallelSumNode, TestSupport::ParallelSumNodeTypeId, "ComputeTest::ParallelSumNode", ComputeNode )

	public :

		static constexpr int g_inputs = 16;

		explicit ParallelSumNode( ValuePlug::CachePolicy policy )
			:	ComputeNode( "ParallelSum" ), m_policy( policy )
		{
			for( int i = 0; i < g_inputs; ++i )
			{
				addChild( new IntPlug( "in" + std::to_string( i ), Plug::In, i + 1 ) );
			}
			addChild( new IntPlug( "sum", Plug::Out ) );
		}

		const IntPlug *inPlug( int i ) const { return getChild<IntPlug>( i + 1 ); }
		const IntPlug *sumPlug() const { return getChild<IntPlug>( "sum" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input != sumPlug() )
			{
				outputs.push_back( sumPlug() );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			// Each node's sum is cached apart, so each one is computed.
			h.append( m_serial );
			for( int i = 0; i < g_inputs; ++i )
			{
				inPlug( i )->hash( h );
			}
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			const ThreadState &state = ThreadState::current();
			std::atomic<int> total( 0 );
			started = true;
			tbb::parallel_for(
				tbb::blocked_range<int>( 0, g_inputs, 1 ),
				[&] ( const tbb::blocked_range<int> &range ) {
					ThreadState::Scope scope( state );
					for( int i = range.begin(); i != range.end(); ++i )
					{
						std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
						total += inPlug( i )->getValue();
					}
				}
			);
			static_cast<IntPlug *>( output )->setValue( total );
		}

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return m_policy;
		}

		mutable std::atomic<bool> started { false };

	private :

		const ValuePlug::CachePolicy m_policy;
		const std::uint64_t m_serial = ++g_nodes;
		static inline std::atomic<std::uint64_t> g_nodes { 0 };

};

TAVRIX_DECLARE_PTR( ParallelSumNode )

const Tavrix::TypeDescription<ParallelSumNode> g_parallelSumNodeTypeDescription;

} // namespace

// A sibling task of the read that fails cancels the outer algorithm's task
// group. That must not reach into the compute's own loop: a value made from
// inputs the loop never read would be returned and cached.
TEST( TaskSpawningComputeConcurrency, FailingSiblingsDoNotCutAComputeShort )
{
	const int expected = ParallelSumNode::g_inputs * ( ParallelSumNode::g_inputs + 1 ) / 2;
	using Policy = ValuePlug::CachePolicy;
	const std::function<void ()> failures[] = {
		[] { throw std::runtime_error( "sibling failed" ); },
		[] { throw Cancelled(); },
	};

	for( Policy policy : { Policy::Uncached, Policy::Standard, Policy::Collaborative, Policy::Isolated, Policy::Legacy } )
	{
		for( const auto &fail : failures )
		{
			SCOPED_TRACE( int( policy ) );
			ParallelSumNodePtr node = new ParallelSumNode( policy );
			std::mutex mutex;
			std::vector<int> values;

			EXPECT_ANY_THROW(
				tbb::parallel_for(
					tbb::blocked_range<int>( 0, 8, 1 ),
					[&] ( const tbb::blocked_range<int> &range ) {
						if( range.begin() == 0 )
						{
							waitFor( node->started );
							fail();
						}
						const int value = node->sumPlug()->getValue();
						std::lock_guard<std::mutex> lock( mutex );
						values.push_back( value );
					},
					tbb::simple_partitioner()
				)
			);

			for( int value : values )
			{
				EXPECT_EQ( value, expected );
			}
			EXPECT_EQ( node->sumPlug()->getValue(), expected );
		}
	}
}

// A Standard compute that spawns tasks holds its cache item while it waits
// for them, and a waiting thread may take up any task, among them another
// read of the same plug. That read must fail clearly, saying which policy to
// use, rather than wait for ever for the item its own thread holds.
TEST( TaskSpawningComputeConcurrency, StandardComputeThatSpawnsTasksFailsInsteadOfWaitingForItself )
{
	FunctionNodePtr node = new FunctionNode( "spawner" );
	node->computePolicy = ValuePlug::CachePolicy::Standard;
	FunctionNode *n = node.get();

	tbb::task_group otherReads;
	std::atomic<bool> helperStarted( false );
	std::atomic<bool> otherReadStarted( false );
	node->computeFunction = [&, n] ( ValuePlug *output, const Context * ) {
		tbb::task_group spawned;
		spawned.run( [&] {
			helperStarted = true;
			waitFor( otherReadStarted );
		} );
		// Once another thread has taken the spawned task, the read spawned
		// next is the only work left for this thread as it waits.
		waitFor( helperStarted );
		otherReads.run( [&, n] {
			otherReadStarted = true;
			n->outPlug()->getValue();
		} );
		spawned.wait();
		static_cast<IntPlug *>( output )->setValue( 1 );
	};

	std::string error;
	tbb::task_arena arena( 2 );
	arena.execute( [&] {
		EXPECT_EQ( node->outPlug()->getValue(), 1 );
		try
		{
			otherReads.wait();
		}
		catch( const std::exception &e )
		{
			error = e.what();
		}
	} );

	ASSERT_TRUE( otherReadStarted );
	EXPECT_NE( error.find( "\"spawner.out\"" ), std::string::npos ) << error;
	EXPECT_NE( error.find( "Collaborative or Isolated" ), std::string::npos ) << error;
}
