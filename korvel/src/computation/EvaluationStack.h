#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "boost/optional.hpp"

namespace Korvel
{

namespace Detail
{

/// Room for evaluations nested deeper than a thread's stack allows.
///
/// Evaluation recurses: a node's hash asks for the hashes of its inputs, its
/// compute for their values, so a long chain of nodes nests as deep as it is
/// long. Thread-pool workers have stacks of a few MiB, enough for some
/// thousands of nodes. Before each hash or compute, the engine asks `low()`;
/// once the stack is nearly used up it carries on through
/// `continueOnFreshStack()`, which runs the rest of the evaluation on a stack
/// of its own, on the same thread, and comes back with its result. Staying on
/// the thread keeps everything that is bound to it: the thread state, the
/// per-thread hash cache, the locks the thread holds and the task arena and
/// isolation it runs in.
class EvaluationStack
{

	public :

#if defined( __SANITIZE_THREAD__ )
		// ThreadSanitizer keeps a shadow of each stack's frames, and fails
		// past 65536 of them: its builds take the same room in smaller stacks.
		static constexpr size_t g_stackSize = size_t( 4 ) << 20;
		static constexpr int g_maxStacks = 1024;
#else
		/// The size of each extra stack, reserved but only committed as used.
		static constexpr size_t g_stackSize = size_t( 64 ) << 20;
		/// The most extra stacks one thread may nest (4 GiB). Past them,
		/// evaluation throws rather than exhaust memory: a chain of nodes as
		/// long as that is far beyond any real graph, while a cycle would
		/// never end.
		static constexpr int g_maxStacks = 64;
#endif

		/// True when the calling thread's stack has less room left than one
		/// more level of evaluation might need.
		static bool low()
		{
			const std::uintptr_t here = reinterpret_cast<std::uintptr_t>( __builtin_frame_address( 0 ) );
			return here < t_limit && lowSlow( here );
		}

		/// Calls `f` on a fresh stack and returns what it returns, or rethrows
		/// what it throws. Throws `Tavrix::Exception` naming `what` when the
		/// thread already runs on `g_maxStacks` extra stacks.
		template<typename F>
		static auto continueOnFreshStack( const char *what, F &&f ) -> decltype( f() );

	private :

		static bool lowSlow( std::uintptr_t here );
		/// Runs `function( data )` on a fresh stack; `function` must not throw.
		static void run( const char *what, void ( *function )( void * ), void *data );

		/// The lowest frame address at which the current stack still has room
		/// enough; the largest address until the thread's stack is measured.
		static inline thread_local std::uintptr_t t_limit = UINTPTR_MAX;

};

template<typename F>
auto EvaluationStack::continueOnFreshStack( const char *what, F &&f ) -> decltype( f() )
{
	using Result = decltype( f() );
	using Storage = std::conditional_t<std::is_void_v<Result>, bool, Result>;

	struct Call
	{
		F &f;
		boost::optional<Storage> result;
		std::exception_ptr exception;
	} call { f, boost::none, nullptr };

	// Exceptions cannot unwind past the bottom of the fresh stack, so they
	// are carried back and rethrown here.
	run(
		what,
		[] ( void *data ) {
			Call &call = *static_cast<Call *>( data );
			try
			{
				if constexpr( std::is_void_v<Result> )
				{
					call.f();
					call.result = true;
				}
				else
				{
					call.result = call.f();
				}
			}
			catch( ... )
			{
				call.exception = std::current_exception();
			}
		},
		&call
	);

	if( call.exception )
	{
		std::rethrow_exception( call.exception );
	}
	if constexpr( !std::is_void_v<Result> )
	{
		return std::move( *call.result );
	}
}

} // namespace Detail

} // namespace Korvel
