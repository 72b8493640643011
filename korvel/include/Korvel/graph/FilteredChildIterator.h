/*
 * Filters a component's children lazily: construction and each increment move forward to the next
 * child the predicate accepts, so the position rests either on such a child or at the end.
 */
#pragma once

#include "Korvel/graph/TypePredicate.h"

namespace Korvel
{

/// Iterates over the direct children of a component that satisfy
/// `Predicate`, in their stored order.
///
/// ```
/// for( PlugIterator it( plug ); !it.done(); ++it )
/// ```
template<typename Predicate>
class FilteredChildIterator
{

	public :

		using ChildType = typename Detail::PredicateChildType<Predicate>::Type;

		explicit FilteredChildIterator( const GraphComponent *parent )
			:	m_position( parent->children().begin() ), m_end( parent->children().end() )
		{
			satisfyPredicate();
		}

		// Call only while `done()` is false; the cast is unchecked and relies on the predicate
		// having accepted this child.
		ChildType *get() const { return static_cast<ChildType *>( m_position->get() ); }
		ChildType *operator -> () const { return get(); }
		ChildType &operator * () const { return *get(); }

		FilteredChildIterator &operator ++ ()
		{
			++m_position;
			satisfyPredicate();
			return *this;
		}

		bool operator == ( const FilteredChildIterator &other ) const { return m_position == other.m_position; }
		bool operator != ( const FilteredChildIterator &other ) const { return m_position != other.m_position; }

		bool done() const { return m_position == m_end; }

	private :

		void satisfyPredicate()
		{
			// The end test comes first so that the end position is never dereferenced; a parent
			// without a matching child is `done()` from the start.
			while( m_position != m_end && !m_predicate( *m_position ) )
			{
				++m_position;
			}
		}

		GraphComponent::ChildIterator m_position;
		GraphComponent::ChildIterator m_end;
		Predicate m_predicate;

};

} // namespace Korvel
