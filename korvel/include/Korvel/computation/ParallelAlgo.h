#pragma once

#include <functional>
#include <memory>

namespace Korvel
{

class BackgroundTask;
class Plug;

/// Moves work between the user-interface thread and background threads.
/// The library has no event loop: the user interface installs a handler
/// that knows how to run a function on its thread, and any code (typically
/// a background evaluation that has finished) can then ask for a function
/// to be run there. In the other direction, work is started on a
/// background task in a copy of the caller's context.
namespace ParallelAlgo
{

using UIThreadFunction = std::function<void ()>;
/// Arranges for the function it is given to run on the user-interface
/// thread, at once or later.
using UIThreadCallHandler = std::function<void ( const UIThreadFunction & )>;

/// Hands `function` to the most recently pushed handler, on the calling
/// thread. Callable from any thread. The handler runs without any lock
/// held, so it may run `function` at once, and `function` may call here
/// again. Throws `Tavrix::Exception` when no handler is installed.
void callOnUIThread( const UIThreadFunction &function );

/// Handlers stack, so that a nested user interface, or a test, can install
/// its own and restore the previous one afterwards.
void pushUIThreadCallHandler( const UIThreadCallHandler &handler );
/// Throws `Tavrix::Exception` when no handler is installed.
void popUIThreadCallHandler();

/// Runs `function` on a background task tied to the script of `subject`,
/// in a copy of the caller's current context made cancellable by the task,
/// and with the caller's monitors active. Destroying the returned task
/// cancels the function and waits for it. Called from inside another
/// background function, whose context already has a canceller, the task
/// ends Errored without running `function`.
std::unique_ptr<BackgroundTask> callOnBackgroundThread( const Plug *subject, UIThreadFunction function );

} // namespace ParallelAlgo

} // namespace Korvel
