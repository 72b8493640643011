#pragma once

#include "Tavrix/Exception.h"

#include "tbb/task_group.h"

#include <exception>

namespace Korvel
{

namespace Detail
{

/// Calls `f`, a node's hash or compute, as the root of a task group of its
/// own whose context is isolated from the tasks around it.
///
/// A user's compute may read its inputs in a `tbb::parallel_for`. Such a loop
/// belongs to the task group of whatever TBB algorithm the read was made
/// from; when a sibling task of that algorithm throws, TBB cancels the group
/// and the loop stops short silently, so the compute would make a value from
/// inputs it never read, and the cache would keep it. Inside a group of its
/// own, the compute's loops run to the end whatever happens around it, and a
/// result whose own group was cancelled (by the compute itself) is refused
/// with `Tavrix::Cancelled` instead of being returned.
template<typename F>
void runInOwnTaskGroup( F &&f )
{
	tbb::task_group_context context( tbb::task_group_context::isolated );
	tbb::task_group group( context );
	std::exception_ptr exception;
	// Exceptions are carried out by hand: escaping the task they would
	// cancel the group first.
	const tbb::task_group_status status = group.run_and_wait(
		[&f, &exception] {
			try
			{
				f();
			}
			catch( ... )
			{
				exception = std::current_exception();
			}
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
