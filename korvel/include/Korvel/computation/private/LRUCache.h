#pragma once

#include "Korvel/computation/private/LRUCachePolicy.h"
#include "Korvel/computation/private/LRUCacheSerial.h"
#include "Korvel/computation/private/LRUCacheTaskParallel.h"

#include "Tavrix/Canceller.h"

#include "boost/blank.hpp"
#include "boost/function.hpp"
#include "boost/optional.hpp"
#include "boost/variant.hpp"

#include <atomic>
#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

namespace TavrixPreview
{

namespace Detail
{

template<typename GetterKey, typename = void>
struct HasSpawnsTasks : std::false_type
{
};

template<typename GetterKey>
struct HasSpawnsTasks<GetterKey, std::void_t<decltype( spawnsTasks( std::declval<const GetterKey &>() ) )>> : std::true_type
{
};

template<typename GetterKey>
bool getterSpawnsTasks( const GetterKey &key )
{
	if constexpr( HasSpawnsTasks<GetterKey>::value )
	{
		return spawnsTasks( key );
	}
	else
	{
		return false;
	}
}

template<typename GetterKey, typename = void>
struct HasWaitedLong : std::false_type
{
};

template<typename GetterKey>
struct HasWaitedLong<GetterKey, std::void_t<decltype( waitedLong( std::declval<const GetterKey &>() ) )>> : std::true_type
{
};

template<typename GetterKey>
void getterWaitedLong( const GetterKey &key )
{
	if constexpr( HasWaitedLong<GetterKey>::value )
	{
		waitedLong( key );
	}
}

} // namespace Detail

/// A map from keys to values that fills itself on demand through a getter
/// function, bounded by a total cost: once the values stored cost more than
/// the maximum, entries that have not been used recently are evicted.
///
/// The policy chooses how it may be used:
///
/// - `LRUCachePolicy::Serial`: by one thread only, with no locking and an
///   exact least-recently-used order. The getter may call `get` of the same
///   cache for other keys; entries in use are never evicted meanwhile.
/// - `LRUCachePolicy::TaskParallel`: by any number of threads at once. A
///   missing value is computed by one thread while the others wait for it;
///   when its getter key says that the getter spawns TBB tasks, the waiting
///   threads help run them (see `TaskMutex`). Eviction gives every entry that
///   was read since the last sweep a second chance.
///
/// `GetterKey` is what `get` takes and hands to the getter; it must convert
/// to `Key`, which alone identifies the entry (so the getter key may carry
/// extra information that the getter needs). `Key` needs equality, a
/// `hash_value` overload and a default constructor. A getter key whose
/// getter spawns tasks says so through a free function
/// `bool spawnsTasks( const GetterKey & )` found by argument-dependent
/// lookup; without one, no getter is taken to spawn tasks. Likewise a free
/// function `void waitedLong( const GetterKey & )`, when there is one, is
/// called once by a `get` that has waited long for a value another thread
/// is computing, and may throw to end the wait: for instance when the
/// caller finds that it is itself part of that computation (a task the
/// computation waits for), so that waiting would never end.
///
/// With error caching on, an exception thrown by the getter is stored in
/// place of a value and rethrown to every later request for the key until
/// the entry is evicted, replaced or cleared. `Tavrix::Cancelled` is never
/// stored.
template<typename Key, typename Value, template<typename> class Policy, typename GetterKey = Key>
class LRUCache
{

	public :

		using KeyType = Key;
		using ValueType = Value;
		using GetterKeyType = GetterKey;
		using Cost = size_t;

		/// Computes the value for a key and sets `cost` to what it costs.
		using GetterFunction = boost::function<Value ( const GetterKey &key, Cost &cost )>;
		/// Called with each value that leaves the cache by eviction,
		/// replacement or `clear()`; not for stored failures, nor at
		/// destruction.
		using RemovalCallback = boost::function<void ( const Key &key, const Value &value )>;

		/// What the cache holds for one key.
		struct CacheEntry
		{
			enum Status
			{
				Uncached = 0,
				Cached = 1,
				Failed = 2
			};

			CacheEntry() : cost( 0 ) {}

			Status status() const { return static_cast<Status>( state.which() ); }

			boost::variant<boost::blank, Value, std::exception_ptr> state;
			/// Meaningful only while a value is held.
			Cost cost;
		};

		LRUCache( GetterFunction getter, Cost maxCost, RemovalCallback removalCallback = RemovalCallback(), bool cacheErrors = true );
		LRUCache( const LRUCache & ) = delete;
		LRUCache &operator = ( const LRUCache & ) = delete;
		/// Frees every entry without calling the removal callback.
		virtual ~LRUCache();

		/// Returns the cached value for the key, or calls the getter for it
		/// and caches the result unless its cost exceeds the maximum cost.
		/// Throws what the getter throws, or the failure stored for the key.
		Value get( const GetterKey &key );
		/// Returns the cached value without calling the getter: nothing when
		/// none is cached; rethrows a stored failure.
		boost::optional<Value> getIfCached( const Key &key );
		/// Stores a value computed elsewhere, replacing any value held for the
		/// key (which goes through the removal callback). A value whose cost
		/// exceeds the maximum cost is not stored.
		void set( const Key &key, const Value &value, Cost cost );

		/// What one entry costs in memory besides its value, for caches whose
		/// costs are bytes and should count the cache's own share (the
		/// task-parallel policy only).
		static constexpr Cost entryMemoryUsage() { return Policy<LRUCache>::itemMemoryUsage(); }

		/// Sets the maximum total cost, evicting at once when it is lowered.
		void setMaxCost( Cost maxCost );
		Cost getMaxCost() const;
		/// The sum of the costs of the values held.
		Cost currentCost() const;

		/// Removes every entry, except those that another `get` is using at
		/// this moment.
		void clear();

	private :

		using PolicyType = Policy<LRUCache>;
		using Handle = typename PolicyType::Handle;

		// The removal step: reports a value to the removal callback and takes
		// its cost off the total, then leaves the entry uncached.
		// The value held for `key` when the policy can read it without
		// locking its item (see `readPublished`), else nothing.
		boost::optional<Value> publishedValue( const Key &key );
		// The value of the item `handle` holds, marked as used; rethrows a
		// cached failure, and gives none for an item not yet computed.
		boost::optional<Value> cachedValue( Handle &handle );
		// Stores a value in the item `handle` holds for writing, releases
		// the item and evicts down to the cost limit.
		void store( const Key &key, Handle &handle, const Value &value, Cost cost );
		void eraseInternal( const Key &key, CacheEntry &entry );
		// Evicts until the total cost is at most `cost`, or nothing more can
		// be evicted.
		void limitCost( Cost cost );

		GetterFunction m_getter;
		RemovalCallback m_removalCallback;
		typename PolicyType::CurrentCost m_currentCost;
		PolicyType m_policy;
		// Atomic because a shared cache's limit may be changed while other
		// threads read it.
		std::atomic<Cost> m_maxCost;
		const bool m_cacheErrors;

};

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
LRUCache<Key, Value, Policy, GetterKey>::LRUCache( GetterFunction getter, Cost maxCost, RemovalCallback removalCallback, bool cacheErrors )
	:	m_getter( std::move( getter ) ),
		m_removalCallback( std::move( removalCallback ) ),
		m_currentCost( 0 ),
		m_maxCost( maxCost ),
		m_cacheErrors( cacheErrors )
{
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
LRUCache<Key, Value, Policy, GetterKey>::~LRUCache() = default;

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
Value LRUCache<Key, Value, Policy, GetterKey>::get( const GetterKey &getterKey )
{
	const Key &key = getterKey;
	if( boost::optional<Value> published = publishedValue( key ) )
	{
		return std::move( *published );
	}

	Handle handle;
	m_policy.acquire(
		key, handle, LRUCachePolicy::AcquireMode::InsertOrRead, Detail::getterSpawnsTasks( getterKey ),
		[&getterKey] { Detail::getterWaitedLong( getterKey ); }
	);

	if( boost::optional<Value> cached = cachedValue( handle ) )
	{
		return std::move( *cached );
	}

	// Uncached. Only the writer stores; a reader that got here (a nested
	// `get` of the same key on this thread, or a worker of the holder's
	// arena) computes the value for itself.
	Cost cost = 0;
	Value value = [&]() -> Value {
		try
		{
			return handle.execute( [&]() -> Value { return m_getter( getterKey, cost ); } );
		}
		catch( const Tavrix::Cancelled & )
		{
			throw;
		}
		catch( ... )
		{
			if( m_cacheErrors && handle.isWritable() )
			{
				handle.writable().state = std::current_exception();
			}
			throw;
		}
	}();

	if( handle.isWritable() )
	{
		store( key, handle, value, cost );
	}

	return value;
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
boost::optional<Value> LRUCache<Key, Value, Policy, GetterKey>::getIfCached( const Key &key )
{
	if( boost::optional<Value> published = publishedValue( key ) )
	{
		return published;
	}

	Handle handle;
	if( !m_policy.acquire( key, handle, LRUCachePolicy::AcquireMode::LookUpForRead, false ) )
	{
		return boost::none;
	}

	return cachedValue( handle );
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
boost::optional<Value> LRUCache<Key, Value, Policy, GetterKey>::publishedValue( const Key &key )
{
	boost::optional<Value> result;
	m_policy.readPublished( key, [&result] ( const CacheEntry &entry ) { result = boost::get<Value>( entry.state ); } );
	return result;
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
boost::optional<Value> LRUCache<Key, Value, Policy, GetterKey>::cachedValue( Handle &handle )
{
	const CacheEntry &entry = handle.readable();
	switch( entry.status() )
	{
		case CacheEntry::Cached :
			handle.markUsed();
			return boost::get<Value>( entry.state );
		case CacheEntry::Failed :
			std::rethrow_exception( boost::get<std::exception_ptr>( entry.state ) );
		case CacheEntry::Uncached :
			break;
	}
	return boost::none;
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::set( const Key &key, const Value &value, Cost cost )
{
	Handle handle;
	m_policy.acquire( key, handle, LRUCachePolicy::AcquireMode::InsertForWrite, false );
	store( key, handle, value, cost );
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::store( const Key &key, Handle &handle, const Value &value, Cost cost )
{
	CacheEntry &entry = handle.writable();
	eraseInternal( key, entry );
	const Cost maxCost = m_maxCost.load( std::memory_order_relaxed );
	// A value too costly for the whole cache is returned but not kept.
	if( cost <= maxCost )
	{
		entry.state = value;
		entry.cost = cost;
		m_currentCost += cost;
		handle.publish();
	}
	handle.markUsed();
	// Eviction must not run while this item is locked.
	handle.release();
	limitCost( maxCost );
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::setMaxCost( Cost maxCost )
{
	const Cost oldMaxCost = m_maxCost.exchange( maxCost );
	if( maxCost < oldMaxCost )
	{
		limitCost( maxCost );
	}
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
typename LRUCache<Key, Value, Policy, GetterKey>::Cost LRUCache<Key, Value, Policy, GetterKey>::getMaxCost() const
{
	return m_maxCost.load( std::memory_order_relaxed );
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
typename LRUCache<Key, Value, Policy, GetterKey>::Cost LRUCache<Key, Value, Policy, GetterKey>::currentCost() const
{
	return m_currentCost;
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::clear()
{
	// Taken out under the policy's locks, reported outside them.
	std::vector<std::pair<Key, CacheEntry>> removed;
	m_policy.popAll( removed );
	for( auto &[key, entry] : removed )
	{
		eraseInternal( key, entry );
	}
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::eraseInternal( const Key &key, CacheEntry &entry )
{
	if( const Value *value = boost::get<Value>( &entry.state ) )
	{
		if( m_removalCallback )
		{
			m_removalCallback( key, *value );
		}
		m_currentCost -= entry.cost;
	}
	entry.state = boost::blank();
	entry.cost = 0;
}

template<typename Key, typename Value, template<typename> class Policy, typename GetterKey>
void LRUCache<Key, Value, Policy, GetterKey>::limitCost( Cost cost )
{
	Key key;
	CacheEntry entry;
	while( m_currentCost > cost && m_policy.pop( key, entry ) )
	{
		eraseInternal( key, entry );
	}
}

} // namespace TavrixPreview
