#pragma once

// The monitor set is only pointed to here: its declaration is enough.
#include "boost/container/container_fwd.hpp"
#include "boost/intrusive_ptr.hpp"

namespace Korvel
{

class Context;
class Monitor;
class Process;

namespace Detail
{

class ThreadStateStack;

} // namespace Detail

/// The implicit state of a thread that evaluates plugs: the context in which
/// values are pulled, the process (hash or compute) that is running and the
/// monitors that observe processes. Each thread keeps a stack of states;
/// scopes push a modified copy of the current state and pop it when they
/// end, so evaluation code never passes these as arguments. Read the members
/// through `Context::current()`, `Process::current()` and
/// `Monitor::current()`.
///
/// A state is a plain value of three pointers that owns nothing. Copying the
/// current state and pushing the copy on another thread (`Scope( state )`)
/// carries the context, process and monitors over to work that runs there;
/// whoever pushes a state keeps what it points to alive until it is popped.
class ThreadState
{

	public :

		/// The default state: the library's default context (holding only
		/// "frame" 1 and "framesPerSecond" 24), no process and no monitors.
		ThreadState();

		class Scope;

		/// The top of the calling thread's stack, or the default state when
		/// the stack is empty. The reference stays valid until that top is
		/// popped.
		static const ThreadState &current();

		/// The state of a thread that has entered no scope.
		static const ThreadState &defaultState();

	private :

		friend class Context;
		friend class Monitor;
		friend class Process;

		// The same type as `Monitor::MonitorSet`, which cannot be named here
		// without Monitor.h, which itself needs this header.
		using MonitorSet = boost::container::flat_set<boost::intrusive_ptr<Monitor>>;

		static const MonitorSet &defaultMonitors();

		const Context *m_context;
		const Process *m_process;
		const MonitorSet *m_monitors;

};

/// Pushes a state onto the calling thread's stack for the scope's lifetime.
/// The scopes of contexts, processes and monitors derive from it and change
/// one member of the pushed copy. A scope must end on the thread that made
/// it, in reverse order of creation.
class ThreadState::Scope
{

	public :

		/// Pushes a copy of `state`.
		explicit Scope( const ThreadState &state );
		/// Pushes a copy of the current state when `push` is true, and does
		/// nothing at all when it is false.
		explicit Scope( bool push );
		~Scope();

		Scope( const Scope & ) = delete;
		Scope &operator = ( const Scope & ) = delete;

	protected :

		/// The state this scope pushed, which derived scopes edit right after
		/// construction; null when nothing was pushed.
		ThreadState *m_threadState;

	private :

		Detail::ThreadStateStack *m_stack;

};

} // namespace Korvel
