#pragma once

#include "Korvel/graph/TypeIds.h"

#include "Tavrix/RunTimeTyped.h"

#include "boost/signals2/signal.hpp"
#include "boost/signals2/trackable.hpp"

#include <cstddef>
#include <iterator>

namespace Korvel
{

/// An ordered collection of run-time typed objects, usually nodes, that
/// announces members coming and going. The selection of a script is a set,
/// and so are the filters that choose which nodes are serialised, copied or
/// deleted.
///
/// Slots bound to a set with `boost::bind` are disconnected when the set
/// dies. The type is not entered in the core type registry: its run-time
/// type questions are answered by the class itself.
class Set : public Tavrix::RunTimeTyped, public boost::signals2::trackable
{

	public :

		Set();
		~Set() override;

		KORVEL_DECLARE_RUNTIMETYPED( Set, Tavrix::RunTimeTyped )

	public :

		/// (set, member), emitted by the implementations after a member
		/// arrived or left.
		using MemberChangeSignal = boost::signals2::signal<void ( Set *, Tavrix::RunTimeTyped * )>;

		virtual std::size_t size() const = 0;
		/// The member at `index`, which must be below `size()`: it is not
		/// checked.
		virtual Tavrix::RunTimeTyped *member( std::size_t index ) = 0;
		virtual const Tavrix::RunTimeTyped *member( std::size_t index ) const = 0;
		virtual bool contains( const Tavrix::RunTimeTyped *object ) const = 0;

		MemberChangeSignal &memberAddedSignal() { return m_memberAddedSignal; }
		MemberChangeSignal &memberRemovedSignal() { return m_memberRemovedSignal; }

		/// Walks a set by index, reading each member through `member()`.
		template<typename SetType, typename MemberType>
		class IteratorBase
		{

			public :

				using iterator_category = std::forward_iterator_tag;
				using value_type = MemberType *;
				using difference_type = std::ptrdiff_t;
				using pointer = MemberType **;
				using reference = MemberType *;

				IteratorBase( SetType *set, std::size_t index ) : m_set( set ), m_index( index ) {}

				MemberType *operator * () const { return m_set->member( m_index ); }

				IteratorBase &operator ++ () { ++m_index; return *this; }
				IteratorBase operator ++ ( int ) { IteratorBase result = *this; ++m_index; return result; }

				bool operator == ( const IteratorBase &other ) const { return m_set == other.m_set && m_index == other.m_index; }
				bool operator != ( const IteratorBase &other ) const { return !( *this == other ); }

			private :

				SetType *m_set;
				std::size_t m_index;

		};

		using Iterator = IteratorBase<Set, Tavrix::RunTimeTyped>;
		using ConstIterator = IteratorBase<const Set, const Tavrix::RunTimeTyped>;

		Iterator begin() { return Iterator( this, 0 ); }
		Iterator end() { return Iterator( this, size() ); }
		ConstIterator begin() const { return ConstIterator( this, 0 ); }
		ConstIterator end() const { return ConstIterator( this, size() ); }

	private :

		MemberChangeSignal m_memberAddedSignal;
		MemberChangeSignal m_memberRemovedSignal;

};

TAVRIX_DECLARE_PTR( Set )

} // namespace Korvel
