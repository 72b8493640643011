#pragma once

#include <unordered_set>

namespace Korvel
{

class Plug;

namespace Detail
{

/// Marks the destruction of components on this thread, from the outermost
/// component's destructor to its end. Destroying a node disconnects each of
/// its plugs in turn, and each disconnection announces the change of input
/// to everything downstream; through a chain of plugs that would walk the
/// rest of the chain at every step. Within a teardown, a walk stops at the
/// plugs outside any node that an earlier walk of the same teardown passed
/// through: they have no node to tell, and what lies below them was told.
class TeardownScope
{

	public :

		TeardownScope();
		~TeardownScope();

		TeardownScope( const TeardownScope & ) = delete;
		TeardownScope &operator = ( const TeardownScope & ) = delete;

		/// True when a teardown is under way and `plug`, which has no node,
		/// was passed through before in it; otherwise notes that it has been.
		static bool passedBefore( const Plug *plug );
		/// Forgets a plug that is being destroyed, so that a plug made later
		/// at its address is not taken for it.
		static void forget( const Plug *plug );

};

} // namespace Detail

} // namespace Korvel
