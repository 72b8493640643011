#pragma once

#include "Tavrix/RefCounted.h"
#include "Tavrix/ValueFunctions.h"

#include <atomic>
#include <cstdint>

namespace Tavrix
{

/// The reference-counted storage of one value, shared copy-on-write by the
/// data objects that hold it (`TypedData`): copies of a data object share
/// one holder, and the one that writes first gets a holder of its own.
///
/// The holder caches the hash of its value, computed on first request and
/// dropped by `writable()`. The cache may be filled from many threads at
/// once; `writable()` may only be called by the holder's sole owner.
template<typename T>
class SharedDataHolder : public RefCounted
{

	public :

		SharedDataHolder()
			: m_value( Detail::DefaultValue<T>::get() ), m_hashValid( false ), m_h1( 0 ), m_h2( 0 )
		{
		}

		explicit SharedDataHolder( const T &value )
			: m_value( value ), m_hashValid( false ), m_h1( 0 ), m_h2( 0 )
		{
		}

		~SharedDataHolder() override = default;

		const T &readable() const
		{
			return m_value;
		}

		/// Access for writing, which forgets the cached hash. The reference
		/// is for writing now: writing through it after the hash has been
		/// asked again leaves the cache stale.
		T &writable()
		{
			m_hashValid.store( false, std::memory_order_relaxed );
			return m_value;
		}

		/// The hash of the value alone (`murmurHashAppend` on a fresh hash).
		MurmurHash hash() const
		{
			// Threads that race to fill the cache store the same words, so
			// the only care needed is that the words are published before
			// the flag.
			if( m_hashValid.load( std::memory_order_acquire ) )
			{
				return MurmurHash( m_h1.load( std::memory_order_relaxed ), m_h2.load( std::memory_order_relaxed ) );
			}
			MurmurHash h;
			Detail::valueHash( h, m_value );
			m_h1.store( h.h1(), std::memory_order_relaxed );
			m_h2.store( h.h2(), std::memory_order_relaxed );
			m_hashValid.store( true, std::memory_order_release );
			return h;
		}

		/// The holder and what its value holds on the heap.
		size_t memoryUsage() const
		{
			return sizeof( *this ) - sizeof( T ) + Detail::valueMemoryUsage( m_value );
		}

	private :

		T m_value;

		mutable std::atomic<bool> m_hashValid;
		mutable std::atomic<std::uint64_t> m_h1;
		mutable std::atomic<std::uint64_t> m_h2;

};

} // namespace Tavrix
