#include "computation/ComputeTestUtils.h"
#include "computation/TaskTestUtils.h"
#include "support/TestScale.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ParallelAlgo.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Canceller.h"

#include "gtest/gtest.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using namespace TaskTest;

using Status = BackgroundTask::Status;

namespace
{

/// A script whose "second" node adds a constant to the sum of "first".
struct Chain
{
	Chain()
		:	script( new ScriptNode ), first( new AddNode( "first" ) ), second( new AddNode( "second" ) )
	{
		script->addChild( first );
		script->addChild( second );
		second->aPlug()->setInput( first->sumPlug() );
	}

	/// What "second.sum" must be for the values the inputs hold now.
	int expected() const
	{
		return first->aPlug()->getValue() + first->bPlug()->getValue() + second->bPlug()->getValue();
	}

	ScriptNodePtr script;
	AddNodePtr first;
	AddNodePtr second;
};

/// Background readers of a chain: each reads the chain's result until it is
/// cancelled, counting results that disagree with the inputs it reads, and
/// some start a reader of their own from their worker thread.
///
/// The race checker cannot see the thread pool hand a job to its worker, and
/// ignores whatever runs below the pool's frames, so each job first waits at
/// a gate opened by the thread that started it, and then reads on a plain
/// thread of its own, joined before the job ends. The reads, and the edits
/// that wait for them, are then all in the checker's view.
class Readers
{

	public :

		Readers( Chain &chain, size_t count, std::atomic<int> &mismatches )
			:	m_handedOver( count ), m_started( count )
		{
			for( size_t i = 0; i < count; ++i )
			{
				const bool nested = i % 2;
				m_tasks.push_back( ParallelAlgo::callOnBackgroundThread(
					chain.second->sumPlug(),
					[this, i, nested, &chain, &mismatches] {
						m_handedOver[i].wait();
						const Canceller *canceller = Context::current()->canceller();
						// Declared first, so that it outlives the inner task.
						Gate innerHandedOver;
						std::unique_ptr<BackgroundTask> inner;
						if( nested )
						{
							// Registered from this worker under the chain's
							// script, and so cancelled by the script's edits
							// while this job may be waiting for it too.
							inner = std::make_unique<BackgroundTask>(
								chain.first->sumPlug(),
								[&chain, &mismatches, &innerHandedOver] ( const Canceller &innerCanceller ) {
									innerHandedOver.wait();
									read( chain, &innerCanceller, mismatches );
								}
							);
							innerHandedOver.open();
						}
						read( chain, canceller, mismatches, &m_started[i] );
					}
				) );
				m_handedOver[i].open();
			}
			for( auto &started : m_started )
			{
				started.wait();
			}
		}

		const std::vector<std::unique_ptr<BackgroundTask>> &tasks() const { return m_tasks; }

	private :

		/// Reads on a thread of its own until cancelled, then throws
		/// `Tavrix::Cancelled` as the job's outcome.
		static void read( const Chain &chain, const Canceller *canceller, std::atomic<int> &mismatches, Gate *started = nullptr )
		{
			std::thread reader( [&] {
				try
				{
					while( true )
					{
						// Cached reads start no process, so the canceller
						// is checked here.
						Canceller::check( canceller );
						if( chain.second->sumPlug()->getValue() != chain.expected() )
						{
							++mismatches;
						}
						if( started )
						{
							started->open();
							started = nullptr;
						}
					}
				}
				catch( const Cancelled & )
				{
				}
				catch( ... )
				{
					++mismatches;
				}
			} );
			reader.join();
			throw Cancelled();
		}

		std::vector<Gate> m_handedOver;
		std::vector<Gate> m_started;
		std::vector<std::unique_ptr<BackgroundTask>> m_tasks;

};

bool isFinal( Status status )
{
	return status == Status::Completed || status == Status::Cancelled || status == Status::Errored;
}

class BackgroundTaskConcurrency : public EngineTest
{
};

} // namespace

TEST_F( BackgroundTaskConcurrency, EditsWaitForTheTasksReadingTheirScript )
{
	Chain edited, untouched;
	std::atomic<int> mismatches( 0 );

	Readers others( untouched, 2, mismatches );

	const int edits = 10 * TestSupport::testScale();
	for( int i = 0; i < edits; ++i )
	{
		Readers readers( edited, 4, mismatches );
		switch( i % 3 )
		{
			case 0 :
			{
				UndoScope undoScope( edited.script );
				edited.first->aPlug()->setValue( i + 1 );
				break;
			}
			case 1 :
			{
				UndoScope undoScope( edited.script );
				edited.second->bPlug()->setValue( -i - 1 );
				break;
			}
			default :
				edited.script->undo();
		}

		// The edit returned only once every reader of its script had ended,
		// while the readers of the other script carry on.
		for( const auto &task : readers.tasks() )
		{
			EXPECT_EQ( task->status(), Status::Cancelled );
		}
		for( const auto &task : others.tasks() )
		{
			EXPECT_FALSE( isFinal( task->status() ) );
		}
	}

	EXPECT_EQ( mismatches, 0 );
}
