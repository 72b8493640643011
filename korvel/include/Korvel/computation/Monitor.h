#pragma once

#include "Korvel/computation/ThreadState.h"

#include "Tavrix/RefCounted.h"

#include "boost/container/flat_set.hpp"

namespace Korvel
{

class Process;

class Monitor;
TAVRIX_DECLARE_PTR( Monitor )

/// Observes processes: every `Process` tells each monitor that is active on
/// its thread when it starts and when it finishes. A `Monitor::Scope` makes
/// monitors active for a stretch of code by installing a changed set of
/// active monitors in the thread state, so work that carries the state to
/// other threads keeps being observed.
///
/// A monitor active on several threads is told about processes on all of
/// them at once, so implementations must be safe for concurrent calls; on
/// each thread the calls come in strict nesting order.
class Monitor : public Tavrix::RefCounted
{

	public :

		Monitor();
		~Monitor() override;

		/// The monitors active together, ordered by address. Holding a monitor
		/// in a set keeps it alive.
		using MonitorSet = boost::container::flat_set<MonitorPtr>;

		class Scope;

		/// The monitors active on the calling thread (empty outside every
		/// scope).
		static const MonitorSet &current();

	protected :

		friend class Process;

		/// Called on the evaluating thread once `process` is the thread's
		/// current process.
		virtual void processStarted( const Process *process ) = 0;
		/// Called on the evaluating thread while `process` is still current,
		/// from the process's destructor: it must not throw.
		virtual void processFinished( const Process *process ) = 0;

};

/// Activates or deactivates monitors for the scope's lifetime. The scope
/// never edits the enclosing scope's set: it installs a changed copy, so the
/// enclosing set is back exactly when the scope ends.
class Monitor::Scope : private ThreadState::Scope
{

	public :

		/// Inserts `monitor` into the active set when `active` is true, and
		/// removes it when false. A null monitor changes nothing and pushes
		/// no state.
		Scope( const MonitorPtr &monitor, bool active );
		/// The same for each monitor of `monitors`, in order. An empty set
		/// changes nothing and pushes no state.
		Scope( const MonitorSet &monitors, bool active );
		~Scope();

	private :

		MonitorSet m_monitors;

};

} // namespace Korvel
