#pragma once

#include "Korvel/graph/GraphComponent.h"

#include "boost/container/small_vector.hpp"

namespace Korvel
{

/// Walks every descendant of a component depth first, each component before
/// its children and children in their stored order. `prune` keeps the walk
/// out of the current component's children. The walk holds positions in the
/// children vectors, so the tree must not change while it runs; walks up to
/// four levels deep do not allocate.
///
/// ```
/// for( RecursiveChildIterator it( node, node->children().begin() ); !it.done(); ++it )
/// ```
class RecursiveChildIterator
{

	public :

		RecursiveChildIterator( const GraphComponent *parent, const GraphComponent::ChildIterator &it )
			:	m_pruned( false )
		{
			m_levels.emplace_back( parent->children(), it );
		}

		const GraphComponentPtr &operator * () const { return *m_levels.back().position; }
		GraphComponent *operator -> () const { return m_levels.back().position->get(); }

		RecursiveChildIterator &operator ++ ()
		{
			increment();
			return *this;
		}

		/// Equal when both stand at the same position of the same walk.
		bool operator == ( const RecursiveChildIterator &other ) const { return m_levels == other.m_levels; }
		bool operator != ( const RecursiveChildIterator &other ) const { return !( *this == other ); }

		/// Skips the children of the current component at the next increment.
		void prune() { m_pruned = true; }

		/// True once every descendant was visited.
		bool done() const
		{
			return m_levels.size() == 1 && m_levels.back().position == m_levels.back().end;
		}

		/// One component's children, and the position in them.
		struct Level
		{
			Level( const GraphComponent::ChildContainer &children, const GraphComponent::ChildIterator &it )
				:	begin( children.begin() ), end( children.end() ), position( it )
			{
			}

			bool operator == ( const Level &other ) const
			{
				return begin == other.begin && end == other.end && position == other.position;
			}

			GraphComponent::ChildIterator begin;
			GraphComponent::ChildIterator end;
			GraphComponent::ChildIterator position;
		};

	protected :

		void increment()
		{
			const GraphComponent *current = m_levels.back().position->get();
			if( !m_pruned && !current->children().empty() )
			{
				m_levels.emplace_back( current->children(), current->children().begin() );
				m_pruned = false;
				return;
			}

			++m_levels.back().position;
			while( m_levels.size() > 1 && m_levels.back().position == m_levels.back().end )
			{
				m_levels.pop_back();
				++m_levels.back().position;
			}
			m_pruned = false;
		}

	private :

		boost::container::small_vector<Level, 4> m_levels;
		bool m_pruned;

};

} // namespace Korvel
