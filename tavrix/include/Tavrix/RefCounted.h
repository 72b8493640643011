#pragma once

#include "boost/intrusive_ptr.hpp"

#include <atomic>
#include <cstdint>

namespace Tavrix
{

/// Base of every shared object: an atomic count changed by
/// `boost::intrusive_ptr`, deleting the object when the last reference goes.
/// Objects start with a count of zero, so the first intrusive pointer that
/// takes one owns it.
class RefCounted
{
	public :

		using RefCount = std::int64_t;

		RefCounted() : m_refCount( 0 ) {}
		RefCounted( const RefCounted & ) = delete;
		RefCounted &operator = ( const RefCounted & ) = delete;

		void addRef() const
		{
			m_refCount.fetch_add( 1, std::memory_order_relaxed );
		}

		/// Drops a reference, deleting the object when it was the last one.
		void removeRef() const
		{
			if( m_refCount.fetch_sub( 1, std::memory_order_acq_rel ) == 1 )
			{
				delete this;
			}
		}

		/// Acquires, so that an owner that reads a count of one also sees
		/// everything that the owners who let go did before they did:
		/// copy-on-write writes in place on that count.
		RefCount refCount() const
		{
			return m_refCount.load( std::memory_order_acquire );
		}

		virtual ~RefCounted();

	private :

		mutable std::atomic<RefCount> m_refCount;

};

inline void intrusive_ptr_add_ref( const RefCounted *r )
{
	r->addRef();
}

inline void intrusive_ptr_release( const RefCounted *r )
{
	r->removeRef();
}

} // namespace Tavrix

/// Declares `NamePtr` and `ConstNamePtr`, the intrusive pointers of a class.
#define TAVRIX_DECLARE_PTR( TYPENAME ) \
	using TYPENAME##Ptr = boost::intrusive_ptr<TYPENAME>; \
	using Const##TYPENAME##Ptr = boost::intrusive_ptr<const TYPENAME>;
