#pragma once

#include "Korvel/computation/private/LRUCachePolicy.h"

#include "boost/functional/hash.hpp"
#include "boost/multi_index/hashed_index.hpp"
#include "boost/multi_index/member.hpp"
#include "boost/multi_index/sequenced_index.hpp"
#include "boost/multi_index_container.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace TavrixPreview
{

namespace LRUCachePolicy
{

/// The policy of an `LRUCache` used by one thread only: no locks, and an
/// exact least-recently-used order kept in a recency list.
template<typename LRUCache>
class Serial
{

	public :

		using Key = typename LRUCache::KeyType;
		using CacheEntry = typename LRUCache::CacheEntry;
		using Cost = typename LRUCache::Cost;
		using CurrentCost = Cost;

	private :

		struct Item
		{
			explicit Item( const Key &itemKey ) : key( itemKey ), handleCount( 0 ) {}

			Key key;
			mutable CacheEntry cacheEntry;
			// The number of `get` calls on this thread using the item.
			mutable size_t handleCount;
		};

		using Items = boost::multi_index::multi_index_container<
			Item,
			boost::multi_index::indexed_by<
				boost::multi_index::hashed_unique<
					boost::multi_index::member<Item, Key, &Item::key>,
					boost::hash<Key>
				>,
				// Least recently used at the front.
				boost::multi_index::sequenced<>
			>
		>;
		using ItemIterator = typename Items::iterator;

	public :

		/// One caller's use of one item. Items in use are never evicted.
		class Handle
		{

			public :

				Handle() : m_policy( nullptr ), m_writable( false ) {}
				Handle( const Handle & ) = delete;
				Handle &operator = ( const Handle & ) = delete;
				~Handle() { release(); }

				const CacheEntry &readable() const { return m_item->cacheEntry; }
				CacheEntry &writable() { return m_item->cacheEntry; }
				void publish() {}
				/// Only the outermost user of an item stores into it from `get`.
				bool isWritable() const { return m_writable; }

				template<typename F>
				auto execute( F &&f ) -> decltype( f() ) { return f(); }

				/// Moves the item to the most recently used end.
				void markUsed()
				{
					auto &recency = m_policy->m_items.template get<1>();
					recency.relocate( recency.end(), m_policy->m_items.template project<1>( m_item ) );
				}

				void release()
				{
					if( m_policy )
					{
						--m_item->handleCount;
						m_policy = nullptr;
					}
				}

			private :

				friend class Serial;

				Serial *m_policy;
				ItemIterator m_item;
				bool m_writable;

		};

		Serial()
		{
			m_items.max_load_factor( 1.0f );
			m_items.rehash( 53 );
		}

		/// Never waits: the cache has one thread.
		template<typename LongWait = IgnoreLongWait>
		bool acquire( const Key &key, Handle &handle, AcquireMode mode, bool /* spawnsTasks */, LongWait && = LongWait() )
		{
			ItemIterator it = m_items.find( key );
			if( it == m_items.end() )
			{
				if( mode == AcquireMode::LookUpForRead || mode == AcquireMode::LookUpForWrite )
				{
					return false;
				}
				// Insertion puts the item at the back of the recency list.
				it = m_items.emplace( key ).first;
			}
			++it->handleCount;
			handle.m_policy = this;
			handle.m_item = it;
			handle.m_writable =
				mode == AcquireMode::LookUpForWrite || mode == AcquireMode::InsertForWrite ||
				it->handleCount == 1
			;
			return true;
		}

		/// Never reads: every read goes through `acquire`, which also keeps
		/// the recency order exact.
		template<typename Reader>
		bool readPublished( const Key &, Reader && )
		{
			return false;
		}

		/// Takes out the least recently used item that is not in use.
		bool pop( Key &key, CacheEntry &entry )
		{
			auto &recency = m_items.template get<1>();
			// Items in use are moved to the most recently used end as they are
			// passed over. A deep evaluation holds as many items as it is
			// deep, all of them old: left in place, every pop would pass over
			// them all again.
			for( size_t remaining = recency.size(); remaining; --remaining )
			{
				auto it = recency.begin();
				if( it->handleCount )
				{
					recency.relocate( recency.end(), it );
					continue;
				}
				key = it->key;
				entry = std::move( it->cacheEntry );
				recency.erase( it );
				return true;
			}
			return false;
		}

		/// Takes out every item that is not in use.
		void popAll( std::vector<std::pair<Key, CacheEntry>> &removed )
		{
			auto &recency = m_items.template get<1>();
			for( auto it = recency.begin(); it != recency.end(); )
			{
				if( it->handleCount )
				{
					++it;
					continue;
				}
				removed.emplace_back( it->key, std::move( it->cacheEntry ) );
				it = recency.erase( it );
			}
		}

	private :

		Items m_items;

};

} // namespace LRUCachePolicy

} // namespace TavrixPreview
