#pragma once

#include "Tavrix/Exception.h"

#include "tbb/task.h"
#include "tbb/task_group.h"

#include <exception>

namespace Korvel
{

namespace Detail
{

/// Calls `f`, a node's hash or compute, in a task group whose context is
/// isolated from the tasks around it.
///
/// A user's compute may read its inputs in a `tbb::parallel_for`. Such a loop
/// belongs to the task group of whatever TBB algorithm the read was made
/// from; when a sibling task of that algorithm throws, TBB cancels the group
/// and the loop stops short silently, so the compute would make a value from
/// inputs it never read, and the cache would keep it. Inside a group of its
/// own, the compute's loops run to the end whatever happens around it. A
/// result whose group was cancelled all the same (by the compute itself) is
/// refused with `Tavrix::Cancelled` instead of being returned.
///
/// A read made straight from the body of another hash or compute, on its
/// thread, is already inside such a group, which nothing around can cancel:
/// it shares that group rather than paying for one of its own, so that a long
/// chain of nodes costs no more time and stack than before. A read made from
/// any other task (a loop's, or one taken up while waiting) gets its own.
class OwnTaskGroup
{

	public :

		template<typename F>
		static void run( F &&f );

	private :

		/// The group of the hash or compute running on this thread, or null.
		static inline thread_local tbb::task_group_context *t_current = nullptr;

};

template<typename F>
void OwnTaskGroup::run( F &&f )
{
	tbb::task_group_context *current = tbb::task::current_context();
	if( current && current == t_current )
	{
		f();
		if( current->is_group_execution_cancelled() )
		{
			throw Tavrix::Cancelled();
		}
		return;
	}

	tbb::task_group_context context( tbb::task_group_context::isolated );
	tbb::task_group group( context );
	std::exception_ptr exception;
	// Exceptions are carried out by hand: escaping the task they would
	// cancel the group first.
	const tbb::task_group_status status = group.run_and_wait(
		[&f, &exception, &context] {
			tbb::task_group_context *outer = t_current;
			t_current = &context;
			try
			{
				f();
			}
			catch( ... )
			{
				exception = std::current_exception();
			}
			t_current = outer;
		}
	);
	if( exception )
	{
		std::rethrow_exception( exception );
	}
	if( status == tbb::canceled || context.is_group_execution_cancelled() )
	{
		throw Tavrix::Cancelled();
	}
}

} // namespace Detail

} // namespace Korvel
