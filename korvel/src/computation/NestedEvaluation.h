#pragma once

#include "EvaluationStack.h"

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/InternedString.h"

#include "tbb/task_arena.h"

namespace Korvel
{

namespace Detail
{

/// Throws when a process of `type` for `plug` is already running in the
/// current context further up the calling thread's evaluation (the current
/// process and its parents): the plug depends on itself, and evaluating it
/// would never end. Takes time in proportion to the depth of evaluation.
void checkForCycle( const Tavrix::InternedString &type, const Plug *plug );

/// Thrown for a process of `type` for `plug` that runs inside another such
/// process in a context of the same hash.
[[noreturn]] void throwCycle( const Tavrix::InternedString &type, const Plug *plug );

/// Thrown for a plug whose cache item the calling thread holds itself,
/// further up its stack: waiting for it would never end.
[[noreturn]] void throwHeldByCaller( const Tavrix::InternedString &type, const Plug *plug );

/// Runs `f`, the hash or compute of `plug`, where there is room for it: on
/// this stack while it lasts, and otherwise, once it is known that the plug
/// is not part of a cycle, on a fresh one. Nesting is checked for cycles
/// only when a stack runs low, so that evaluation that nests normally pays
/// nothing for it, while a cycle is caught before it exhausts the stack.
template<typename F>
auto evaluateNested( const Tavrix::InternedString &type, const Plug *plug, F &&f ) -> decltype( f() )
{
	if( !EvaluationStack::low() )
	{
		return f();
	}
	checkForCycle( type, plug );
	return EvaluationStack::continueOnFreshStack( plug->fullName().c_str(), std::forward<F>( f ) );
}

/// Runs `f`, which makes the value of a process-wide cache item that the
/// calling thread holds meanwhile, as the item's cache policy asks. Under
/// Isolated it runs in an isolated region of the task arena: while the hash
/// or compute waits for tasks it spawned, this thread runs only tasks of its
/// own region, never unrelated work that might need the item it holds.
template<typename F>
auto evaluateCacheItem( ValuePlug::CachePolicy cachePolicy, F &&f ) -> decltype( f() )
{
	if( cachePolicy == ValuePlug::CachePolicy::Isolated )
	{
		return tbb::this_task_arena::isolate( std::forward<F>( f ) );
	}
	return f();
}

} // namespace Detail

} // namespace Korvel
