#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvel
{

/// The ordered sequence that holds a component's children: a `std::vector`
/// in all but that removing or inserting an element costs what moving the
/// elements on its nearer side costs, so that at either end it costs the
/// same however many elements there are. Children are removed from the
/// front as often as from the back (the nodes a box takes from a script, in
/// their order; the plugs a reload replaces), and with a plain vector
/// removing all of them from the front would cost the square of their
/// number.
///
/// The elements lie in contiguous storage after a gap of empty slots, which
/// grows as the elements nearer the front are removed, shrinks as elements
/// are inserted there (a gap as large as the elements is opened when there
/// is none) and is closed once it is twice as large as the elements, so
/// that it never takes much more room than they do. `gap()` tells where the
/// elements lie: the element at index `i` is at `gap() + i` in the storage.
template<typename T>
class ChildVector
{

	using Storage = std::vector<T>;

	public :

		using value_type = T;
		using size_type = std::size_t;
		using difference_type = std::ptrdiff_t;
		using reference = T &;
		using const_reference = const T &;
		using iterator = typename Storage::iterator;
		using const_iterator = typename Storage::const_iterator;
		using reverse_iterator = std::reverse_iterator<iterator>;
		using const_reverse_iterator = std::reverse_iterator<const_iterator>;

		ChildVector() = default;
		explicit ChildVector( size_type size ) : m_items( size ) {}
		ChildVector( std::initializer_list<T> items ) : m_items( items ) {}
		template<typename InputIterator, typename = std::enable_if_t<!std::is_integral_v<InputIterator>>>
		ChildVector( InputIterator first, InputIterator last ) : m_items( first, last ) {}

		ChildVector( const ChildVector &other ) : m_items( other.begin(), other.end() ) {}
		ChildVector( ChildVector &&other ) noexcept
			:	m_items( std::move( other.m_items ) ), m_gap( other.m_gap )
		{
			other.clear();
		}

		ChildVector &operator = ( const ChildVector &other )
		{
			if( this != &other )
			{
				m_items.assign( other.begin(), other.end() );
				m_gap = 0;
			}
			return *this;
		}

		ChildVector &operator = ( ChildVector &&other ) noexcept
		{
			if( this != &other )
			{
				m_items = std::move( other.m_items );
				m_gap = other.m_gap;
				other.clear();
			}
			return *this;
		}

		/// @name Access
		////////////////////////////////////////////////////////////////////
		//@{
		size_type size() const { return m_items.size() - m_gap; }
		bool empty() const { return m_items.size() == m_gap; }

		iterator begin() { return m_items.begin() + m_gap; }
		iterator end() { return m_items.end(); }
		const_iterator begin() const { return m_items.begin() + m_gap; }
		const_iterator end() const { return m_items.end(); }
		const_iterator cbegin() const { return begin(); }
		const_iterator cend() const { return end(); }
		reverse_iterator rbegin() { return reverse_iterator( end() ); }
		reverse_iterator rend() { return reverse_iterator( begin() ); }
		const_reverse_iterator rbegin() const { return const_reverse_iterator( end() ); }
		const_reverse_iterator rend() const { return const_reverse_iterator( begin() ); }

		reference operator[]( size_type index ) { return m_items[m_gap + index]; }
		const_reference operator[]( size_type index ) const { return m_items[m_gap + index]; }
		reference front() { return m_items[m_gap]; }
		const_reference front() const { return m_items[m_gap]; }
		reference back() { return m_items.back(); }
		const_reference back() const { return m_items.back(); }

		/// The number of empty slots before the first element.
		size_type gap() const { return m_gap; }
		//@}

		/// @name Editing
		////////////////////////////////////////////////////////////////////
		//@{
		void reserve( size_type size ) { m_items.reserve( m_gap + size ); }

		void clear()
		{
			m_items.clear();
			m_gap = 0;
		}

		void swap( ChildVector &other ) noexcept
		{
			m_items.swap( other.m_items );
			std::swap( m_gap, other.m_gap );
		}

		void push_back( T value ) { m_items.push_back( std::move( value ) ); }

		void pop_back()
		{
			m_items.pop_back();
			closeGap();
		}

		iterator insert( const_iterator position, T value )
		{
			const size_type index = position - begin();
			const bool nearerTheFront = index < size() / 2;
			if( nearerTheFront && !m_gap && size() >= g_smallSize )
			{
				openGap();
			}
			if( nearerTheFront && m_gap )
			{
				// The elements before the position move one slot towards
				// the front, into the gap.
				--m_gap;
				const iterator first = begin();
				std::move( first + 1, first + 1 + index, first );
				first[index] = std::move( value );
				return first + index;
			}
			return m_items.insert( m_items.begin() + m_gap + index, std::move( value ) );
		}

		iterator erase( const_iterator position )
		{
			const size_type index = position - begin();
			if( index < size() / 2 )
			{
				// The elements before the position move one slot towards
				// the back, and the gap grows.
				const iterator first = begin();
				std::move_backward( first, first + index, first + index + 1 );
				*first = T();
				++m_gap;
				closeGap();
				return begin() + index;
			}
			m_items.erase( m_items.begin() + m_gap + index );
			closeGap();
			return begin() + index;
		}
		//@}

		friend bool operator == ( const ChildVector &a, const ChildVector &b )
		{
			return std::equal( a.begin(), a.end(), b.begin(), b.end() );
		}

		friend bool operator != ( const ChildVector &a, const ChildVector &b )
		{
			return !( a == b );
		}

	private :

		/// Below this size, inserting at the front moves so few elements
		/// that it opens no gap.
		static constexpr size_type g_smallSize = 16;

		void openGap()
		{
			const size_type size = this->size();
			Storage items;
			items.reserve( 2 * size );
			items.resize( size );
			items.insert( items.end(), std::make_move_iterator( begin() ), std::make_move_iterator( end() ) );
			m_items.swap( items );
			m_gap = size;
		}

		void closeGap()
		{
			if( empty() )
			{
				clear();
			}
			else if( m_gap > 2 * size() + g_smallSize )
			{
				m_items.erase( m_items.begin(), m_items.begin() + m_gap );
				m_gap = 0;
			}
		}

		Storage m_items;
		size_type m_gap = 0;

};

} // namespace Korvel
