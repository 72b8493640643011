#pragma once

#include "Korvel/graph/RecursiveChildIterator.h"
#include "Korvel/graph/TypePredicate.h"

namespace Korvel
{

/// A depth-first walk below a component that yields the descendants that
/// satisfy `Predicate`, and descends into a child only when it satisfies
/// `RecursionPredicate`, whether or not the child itself was yielded.
///
/// ```
/// for( RecursivePlugIterator it( node ); !it.done(); ++it )
/// {
/// 	Plug *plug = it.get();
/// }
/// ```
template<typename Predicate, typename RecursionPredicate = Predicate>
class FilteredRecursiveChildIterator : public RecursiveChildIterator
{

	public :

		using ChildType = typename Detail::PredicateChildType<Predicate>::Type;

		explicit FilteredRecursiveChildIterator( const GraphComponent *parent )
			:	RecursiveChildIterator( parent, parent->children().begin() )
		{
			satisfyPredicate();
		}

		FilteredRecursiveChildIterator( const GraphComponent *parent, const GraphComponent::ChildIterator &it )
			:	RecursiveChildIterator( parent, it )
		{
			satisfyPredicate();
		}

		ChildType *get() const { return static_cast<ChildType *>( RecursiveChildIterator::operator -> () ); }
		ChildType *operator -> () const { return get(); }
		ChildType &operator * () const { return *get(); }

		FilteredRecursiveChildIterator &operator ++ ()
		{
			if( !m_recursionPredicate( RecursiveChildIterator::operator * () ) )
			{
				prune();
			}
			increment();
			satisfyPredicate();
			return *this;
		}

	private :

		void satisfyPredicate()
		{
			while( !done() )
			{
				const GraphComponentPtr &current = RecursiveChildIterator::operator * ();
				if( m_predicate( current ) )
				{
					return;
				}
				if( !m_recursionPredicate( current ) )
				{
					prune();
				}
				increment();
			}
		}

		Predicate m_predicate;
		RecursionPredicate m_recursionPredicate;

};

} // namespace Korvel
