#pragma once

#include "Korvel/computation/ThreadState.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"

#include <cstddef>
#include <string>

namespace Korvel
{

class Context;
class Plug;

/// The scope of one unit of evaluation work on one plug, in the context
/// that is current when it starts: the hash and compute processes derive
/// from it. While a process lives it is its thread's current process, so
/// code running inside it can ask which plug is being evaluated and for
/// whom (`current()`, `parent()`). It refuses to start in a cancelled
/// context, tells the active monitors when it starts and finishes, and turns
/// errors escaping the work into `ProcessException`s reported on the error
/// signals of the nodes involved (`handleException`).
///
/// Processes live on the stack of the evaluating thread and nest strictly.
class Process : private ThreadState::Scope
{

	public :

		/// "computeNode:hash" or "computeNode:compute" for the engine's own
		/// processes; compare by interned identity.
		const Tavrix::InternedString &type() const { return m_type; }
		/// The plug being hashed or computed.
		const Plug *plug() const { return m_plug; }
		/// The plug whose evaluation led to this process: the plug itself,
		/// or a plug downstream of it through connections.
		const Plug *downstreamPlug() const { return m_downstreamPlug; }
		/// The process that was current on this thread when this one
		/// started, or null.
		const Process *parent() const { return m_parent; }
		/// The context the process runs in.
		const Context *context() const { return m_threadState->m_context; }

		/// The current process of the calling thread, or null outside every
		/// process.
		static const Process *current();

	protected :

		/// Becomes the current process, with the current context, and tells
		/// the active monitors. Throws `Tavrix::Cancelled`, before any monitor
		/// hears of it, when the context's canceller has been cancelled.
		Process( const Tavrix::InternedString &type, const Plug *plug, const Plug *downstream = nullptr );
		/// Tells the monitors that the process finished, and warns when a
		/// cancellation took more than a second to take effect.
		~Process();

		Process( const Process & ) = delete;
		Process &operator = ( const Process & ) = delete;

		/// Call only from a `catch` block around the process's work. Rethrows
		/// the exception being handled: cancellation as it is, and errors as
		/// `ProcessException`s naming the plug, after reporting them on the
		/// error signals (an error that an inner process already wrapped is
		/// reported again here, with the failing plug as its source).
		[[noreturn]] void handleException() const;

		/// Emits `message` on the error signal of the node of each output
		/// plug on the chain of inputs from the downstream plug up to the
		/// process's plug. `source` names the plug that failed (this
		/// process's plug when null).
		void emitError( const std::string &message, const Plug *source = nullptr ) const;

		/// Whether the process re-enters an evaluation that is still running
		/// further up its chain of parents, on this thread or on those whose
		/// tasks it runs: one of the same type, for the same plug, in a
		/// context of the same hash. Such a plug depends on itself, and
		/// evaluating it would never end. The check takes constant time, so
		/// it does not see every ancestor: it compares the process with its
		/// parent and with one anchor, the ancestor at the deepest
		/// power-of-two depth above it. A plug that reads itself is found at
		/// once; a cycle of L processes entered N levels deep by about the
		/// depth 2 max(N, L) + L.
		bool reentersAncestor() const;

	private :

		bool evaluatesAsWell( const Process *other ) const;

		Tavrix::InternedString m_type;
		const Plug *m_plug;
		const Plug *m_downstreamPlug;
		const Process *m_parent;
		Tavrix::MurmurHash m_contextHash;
		/// 1 for a process without a parent.
		size_t m_depth;
		const Process *m_anchor;

};

} // namespace Korvel
