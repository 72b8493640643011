#include "Korvel/computation/BackgroundTask.h"

#include "Korvel/computation/ThreadState.h"
#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/private/ReportExceptions.h"

#include "boost/multi_index/hashed_index.hpp"
#include "boost/multi_index/member.hpp"
#include "boost/multi_index_container.hpp"

#include "tbb/task_arena.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

struct BackgroundTask::TaskData
{

	explicit TaskData( const Function *function )
		:	function( function ), status( Status::Pending )
	{
	}

	/// The task's job. Read by the queued body only once it has seen a
	/// status other than Cancelled: until the job has ended, the task
	/// cannot be destroyed.
	const Function *function;
	Canceller canceller;
	std::mutex mutex;
	std::condition_variable conditionVariable;
	Status status;

	static bool isFinal( Status status )
	{
		return status == Status::Completed || status == Status::Cancelled || status == Status::Errored;
	}

	void cancel()
	{
		std::lock_guard<std::mutex> lock( mutex );
		if( status == Status::Pending )
		{
			// The task ends here: its queued body will do nothing, and may
			// not run for a long time, so whoever waits is woken now.
			status = Status::Cancelled;
			conditionVariable.notify_all();
		}
		canceller.cancel();
	}

	void wait()
	{
		std::unique_lock<std::mutex> lock( mutex );
		conditionVariable.wait( lock, [this] { return isFinal( status ); } );
	}

	bool waitUntil( std::chrono::steady_clock::time_point deadline )
	{
		std::unique_lock<std::mutex> lock( mutex );
		return conditionVariable.wait_until( lock, deadline, [this] { return isFinal( status ); } );
	}

	void finish( Status outcome )
	{
		std::lock_guard<std::mutex> lock( mutex );
		status = outcome;
		// A task may be waited for by its owner and by an edit cancelling
		// the tasks of its script at the same time: wake them all.
		conditionVariable.notify_all();
	}

};

namespace
{

struct ActiveTask
{
	const BackgroundTask *task;
	/// Null for a task whose subject belongs to no script.
	ConstScriptNodePtr subject;
	/// The task's shared state, through which an edit cancels and waits for
	/// the task without touching the task object, which its owner may be
	/// destroying on another thread meanwhile.
	std::shared_ptr<void> data;
};

struct SubjectKey
{
	using result_type = const ScriptNode *;
	result_type operator()( const ActiveTask &activeTask ) const
	{
		return activeTask.subject.get();
	}
};

using ActiveTasks = boost::multi_index::multi_index_container<
	ActiveTask,
	boost::multi_index::indexed_by<
		boost::multi_index::hashed_unique<
			boost::multi_index::member<ActiveTask, const BackgroundTask *, &ActiveTask::task>
		>,
		boost::multi_index::hashed_non_unique<SubjectKey>
	>
>;

/// The tasks that have not been waited for yet, by task and by script.
/// Tasks are normally started and waited for on the editing thread, but a
/// background job may start tasks of its own, so the registry is guarded.
/// The registry's references to scripts are dropped after the lock, since
/// destroying a script may reach the registry again.
struct Registry
{
	std::mutex mutex;
	ActiveTasks tasks;
};

Registry &activeTasks()
{
	static Registry g_registry;
	return g_registry;
}

void registerTask( const BackgroundTask *task, const ConstScriptNodePtr &subject, const std::shared_ptr<void> &data )
{
	Registry &registry = activeTasks();
	std::lock_guard<std::mutex> lock( registry.mutex );
	registry.tasks.insert( ActiveTask{ task, subject, data } );
}

/// Removes the entry of `task`, but only while it still belongs to the same
/// run (`data`): a task destroyed on another thread meanwhile may have
/// left its address to a new one.
void unregisterTask( const BackgroundTask *task, const std::shared_ptr<void> &data )
{
	ConstScriptNodePtr released;
	Registry &registry = activeTasks();
	std::lock_guard<std::mutex> lock( registry.mutex );
	auto it = registry.tasks.find( task );
	if( it == registry.tasks.end() || it->data != data )
	{
		return;
	}
	// Declared before the lock, `released` lets the script go after it.
	released = it->subject;
	registry.tasks.erase( it );
}

bool registryEmpty()
{
	Registry &registry = activeTasks();
	std::lock_guard<std::mutex> lock( registry.mutex );
	return registry.tasks.empty();
}

const ScriptNode *scriptNode( const GraphComponent *component )
{
	if( !component )
	{
		return nullptr;
	}
	if( component->isInstanceOf( ScriptNodeTypeId ) )
	{
		return static_cast<const ScriptNode *>( component );
	}
	if( const ScriptNode *script = component->ancestor<ScriptNode>() )
	{
		return script;
	}

	// Views of the user-interface library hold graphs of their own outside
	// every script, fed through their "in" plug by a plug of the script
	// being viewed. That library lies above this one, so views are known by
	// type name only.
	for( const GraphComponent *c = component; c; c = c->parent() )
	{
		if( c->isInstanceOf( "KorvelUI::View" ) )
		{
			const Plug *in = c->getChild<Plug>( "in" );
			const Plug *input = in ? in->getInput() : nullptr;
			return input ? scriptNode( input ) : nullptr;
		}
	}
	return nullptr;
}

} // namespace

BackgroundTask::BackgroundTask( const Plug *subject, const Function &function )
	:	m_function( function ), m_taskData( std::make_shared<TaskData>( &m_function ) )
{
	registerTask( this, ConstScriptNodePtr( scriptNode( subject ) ), m_taskData );

	std::shared_ptr<TaskData> data = m_taskData;
	// Enqueueing initialises a default arena when the thread is in none.
	tbb::task_arena arena( tbb::task_arena::attach{} );
	arena.enqueue(
		[data] {
			{
				std::lock_guard<std::mutex> lock( data->mutex );
				if( data->status == Status::Cancelled )
				{
					return;
				}
				data->status = Status::Running;
			}

			// Nothing may escape: the pool has no one to hand it to.
			Status outcome = Status::Errored;
			try
			{
				Detail::reportExceptions(
					"BackgroundTask",
					[&data, &outcome] {
						try
						{
							// The job starts from the default context, whatever
							// the worker was doing when it picked the task up.
							ThreadState::Scope threadStateScope( ThreadState::defaultState() );
							( *data->function )( data->canceller );
							outcome = Status::Completed;
						}
						catch( const Cancelled & )
						{
							outcome = Status::Cancelled;
						}
					}
				);
			}
			catch( ... )
			{
				// A message handler that failed: the status still tells.
			}
			data->finish( outcome );
		}
	);
}

BackgroundTask::~BackgroundTask()
{
	cancelAndWait();
}

void BackgroundTask::cancel()
{
	m_taskData->cancel();
}

void BackgroundTask::wait()
{
	m_taskData->wait();
	unregisterTask( this, m_taskData );
}

bool BackgroundTask::waitFor( float seconds )
{
	// Whole milliseconds, clamped so that a negative, NaN or huge argument
	// cannot overflow the conversion.
	float milliseconds = seconds * 1000.0f;
	if( !( milliseconds > 0.0f ) )
	{
		milliseconds = 0.0f;
	}
	milliseconds = std::min( milliseconds, 1e15f );
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds( static_cast<std::int64_t>( milliseconds ) );

	if( !m_taskData->waitUntil( deadline ) )
	{
		return false;
	}
	unregisterTask( this, m_taskData );
	return true;
}

void BackgroundTask::cancelAndWait()
{
	cancel();
	wait();
}

BackgroundTask::Status BackgroundTask::status() const
{
	std::lock_guard<std::mutex> lock( m_taskData->mutex );
	return m_taskData->status;
}

void BackgroundTask::cancelAffectedTasks( const GraphComponent *actionSubject )
{
	if( !actionSubject || registryEmpty() )
	{
		return;
	}

	if( const ScriptNode *script = scriptNode( actionSubject ) )
	{
		// The tasks are gathered first and waited for after: waiting
		// removes them from the registry, and the lock must not be held
		// while their jobs run to the end.
		std::vector<std::pair<const BackgroundTask *, std::shared_ptr<TaskData>>> tasks;
		{
			Registry &registry = activeTasks();
			std::lock_guard<std::mutex> lock( registry.mutex );
			auto range = registry.tasks.get<1>().equal_range( script );
			for( auto it = range.first; it != range.second; ++it )
			{
				tasks.emplace_back( it->task, std::static_pointer_cast<TaskData>( it->data ) );
			}
		}
		for( const auto &task : tasks )
		{
			task.second->cancel();
		}
		for( const auto &task : tasks )
		{
			task.second->wait();
			unregisterTask( task.first, task.second );
		}
		return;
	}

	const ApplicationRoot *root = actionSubject->isInstanceOf( ApplicationRootTypeId )
		? static_cast<const ApplicationRoot *>( actionSubject )
		: actionSubject->ancestor<ApplicationRoot>()
	;
	const ScriptContainer *scripts = root ? root->scripts() : nullptr;
	if( !scripts )
	{
		return;
	}
	// Each script's tasks end before the next script is handled. The
	// children are copied, in case a script released by the registry goes.
	const GraphComponent::ChildContainer children = scripts->children();
	for( const auto &child : children )
	{
		if( child->isInstanceOf( ScriptNodeTypeId ) )
		{
			cancelAffectedTasks( child.get() );
		}
	}
}
