#pragma once

#include "Tavrix/Canceller.h"

#include <functional>
#include <memory>

namespace Korvel
{

class GraphComponent;
class Plug;

/// One cancellable job run on the thread pool on behalf of a subject plug,
/// without blocking the thread that starts it (typically the user-interface
/// thread computing a value for a viewer). The job is given a canceller,
/// which it passes into the context of its evaluations so that cancelling
/// the task stops them at the next process boundary.
///
/// Each task is registered under the script its subject belongs to until it
/// has been waited for, so that an edit of that script can first cancel and
/// wait for every task that may be reading the graph (`cancelAffectedTasks`,
/// called by every undoable action). A registered task keeps its script
/// alive. Destroying a task cancels it and waits for its job to end.
class BackgroundTask
{

	public :

		using Function = std::function<void ( const Tavrix::Canceller &canceller )>;

		/// Registers the task under the script of `subject` (none when
		/// `subject` is null or belongs to no script) and queues `function`
		/// on the arena of the calling thread. Returns at once.
		BackgroundTask( const Plug *subject, const Function &function );
		/// Cancels the task and waits for its job to end.
		~BackgroundTask();

		BackgroundTask( const BackgroundTask & ) = delete;
		BackgroundTask &operator = ( const BackgroundTask & ) = delete;

		enum class Status
		{
			/// Queued, not started yet.
			Pending = 0,
			Running = 1,
			/// The job returned.
			Completed = 2,
			/// Cancelled before it started, or the job threw `Tavrix::Cancelled`.
			Cancelled = 3,
			/// The job threw anything else, which was reported as an error
			/// message from "BackgroundTask".
			Errored = 4
		};

		/// Asks the job to stop through its canceller. A task that has not
		/// started yet never runs its job; a finished task is unaffected.
		void cancel();
		/// Blocks until the task has ended, then removes it from the registry.
		void wait();
		/// Waits at most `seconds` (counted in whole milliseconds, rounded
		/// down) for the task to end. Returns true, and removes the task from
		/// the registry, when it has ended; returns false and leaves it
		/// running and registered otherwise.
		bool waitFor( float seconds );
		void cancelAndWait();

		Status status() const;

		/// Cancels, and waits for, every task that may be reading the graph
		/// around `actionSubject`: the tasks of its script, or, for a
		/// component of an application root outside any script (the root
		/// included), the tasks of each of the root's scripts in turn.
		/// Blocks until they have all ended.
		static void cancelAffectedTasks( const GraphComponent *actionSubject );

	private :

		struct TaskData;

		Function m_function;
		/// Shared with the queued job, so that the state outlives whichever
		/// of the two ends last.
		std::shared_ptr<TaskData> m_taskData;

};

} // namespace Korvel
