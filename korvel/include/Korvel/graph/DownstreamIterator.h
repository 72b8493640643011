#pragma once

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/Plug.h"

#include <cstdint>
#include <vector>

namespace Korvel
{

/// Walks everything downstream of a plug, depth first: the plug's outputs,
/// the plugs its dependency node says it affects, and the outputs that take
/// a whole ancestor plug as their input. The walk does not stop by itself at
/// a dependency cycle, except at plugs that allow cycles: prune at plugs
/// already seen to walk a cyclic graph.
///
/// ```
/// for( DownstreamIterator it( plug ); !it.done(); ++it )
/// {
/// 	const Plug *downstream = *it;
/// }
/// ```
///
/// Dirty propagation walks from every plug it dirties, so the walk allocates
/// nothing once warm: the plugs of every level on the way down share one
/// array, and that storage passes from one iterator to the next on the same
/// thread.
class DownstreamIterator
{

	public :

		explicit DownstreamIterator( const Plug *root );
		~DownstreamIterator();

		DownstreamIterator( const DownstreamIterator & ) = default;
		DownstreamIterator( DownstreamIterator && ) = default;
		DownstreamIterator &operator = ( const DownstreamIterator & ) = default;
		DownstreamIterator &operator = ( DownstreamIterator && ) = default;

		/// The current plug.
		const Plug *operator * () const { return current( m_storage.levels.back() ); }
		const Plug *operator -> () const { return current( m_storage.levels.back() ); }

		/// The plug the current plug was reached from.
		const Plug *upstream() const
		{
			const std::vector<Level> &levels = m_storage.levels;
			return levels.size() > 1 ? current( levels[levels.size() - 2] ) : m_root;
		}

		/// Keeps the walk out of what lies below the current plug.
		void prune() { m_pruned = true; }

		DownstreamIterator &operator ++ ()
		{
			increment();
			return *this;
		}

		bool done() const
		{
			return m_storage.levels.size() == 1 && m_storage.levels.back().position == m_storage.plugs.size();
		}

	private :

		/// The plugs that depend directly on one plug are `plugs[begin]` up
		/// to the next level's `begin` (the end of `plugs` for the deepest
		/// level), and the walk is at `plugs[position]`. Indices rather than
		/// pointers, as `plugs` grows.
		struct Level
		{
			std::uint32_t begin;
			std::uint32_t position;
		};

		struct Storage
		{
			DependencyNode::AffectedPlugsContainer plugs;
			std::vector<Level> levels;
			/// Where one level is gathered, so that `affects()` sees exactly
			/// the level it adds to and nothing of the levels above.
			DependencyNode::AffectedPlugsContainer level;
		};

		const Plug *current( const Level &level ) const { return m_storage.plugs[level.position]; }

		/// Adds the level of the plugs that depend directly on `plug`, unless
		/// there are none, and says whether it did.
		bool pushLevel( const Plug *plug );
		void increment();

		/// The thread's spare storage, or null while the thread is ending.
		static Storage *spareStorage();

		Storage m_storage;
		const Plug *m_root;
		bool m_pruned;

};

} // namespace Korvel
