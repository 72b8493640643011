#pragma once

#include "Korvel/computation/private/LRUCachePolicy.h"
#include "Korvel/computation/private/TaskMutex.h"

#include "boost/functional/hash.hpp"
#include "boost/multi_index/hashed_index.hpp"
#include "boost/multi_index/member.hpp"
#include "boost/multi_index_container.hpp"

#include "tbb/info.h"
#include "tbb/spin_mutex.h"
#include "tbb/spin_rw_mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace TavrixPreview
{

namespace LRUCachePolicy
{

/// The policy of an `LRUCache` shared by all threads. Keys are spread over
/// one bin per hardware thread, each with its own reader-writer spin lock
/// guarding the bin's table; each item has a `TaskMutex` guarding its entry.
/// A bin lock is only ever held while an item lock is tried without waiting:
/// waiting for an item, by spinning or by helping its holder's work, happens
/// after the bin lock is released.
///
/// Instead of a shared recency list, which every hit would have to write,
/// items carry a recently-used flag, and eviction is a clock sweep over the
/// bins that gives each flagged item a second chance.
template<typename LRUCache>
class TaskParallel
{

	public :

		using Key = typename LRUCache::KeyType;
		using CacheEntry = typename LRUCache::CacheEntry;
		using Cost = typename LRUCache::Cost;
		using CurrentCost = std::atomic<Cost>;

	private :

		using LockType = TaskMutex::ScopedLock::LockType;

		struct Item
		{
			explicit Item( const Key &itemKey ) : key( itemKey ), recentlyUsed( false ), published( false ) {}

			Key key;
			// Guarded by `mutex`, not by the bin lock; but see `published`.
			mutable CacheEntry cacheEntry;
			mutable TaskMutex mutex;
			// Set by readers and writers without a lock, cleared by the sweep
			// under the item's write lock.
			mutable std::atomic<bool> recentlyUsed;
			// Set once `cacheEntry` holds a value, by the writer that stored
			// it. A published entry may be read under the bin lock alone, so
			// it is changed only under the bin's write lock, which keeps such
			// readers out.
			mutable std::atomic<bool> published;
		};

		using Items = boost::multi_index::multi_index_container<
			Item,
			boost::multi_index::indexed_by<
				boost::multi_index::hashed_unique<
					boost::multi_index::member<Item, Key, &Item::key>,
					boost::hash<Key>
				>
			>
		>;
		using ItemIterator = typename Items::iterator;

		// Aligned so that neighbouring bin locks do not share a cache line.
		struct alignas( 64 ) Bin
		{
			Items items;
			// Guards `items`, not the items' contents.
			tbb::spin_rw_mutex mutex;
		};

	public :

		/// One caller's use of one item, holding the item's lock.
		class Handle
		{

			public :

				Handle() : m_item( nullptr ), m_spawnsTasks( false ) {}
				Handle( const Handle & ) = delete;
				Handle &operator = ( const Handle & ) = delete;

				const CacheEntry &readable() const { return m_item->cacheEntry; }
				/// The entry, to be changed: first withdrawn from readers that
				/// take no item lock, if it was published.
				CacheEntry &writable()
				{
					if( m_item->published.load( std::memory_order_relaxed ) )
					{
						// The item lock is held, which may come before a bin
						// lock: nobody waits for an item while holding one.
						tbb::spin_rw_mutex::scoped_lock binLock( m_bin->mutex, /* write = */ true );
						m_item->published.store( false, std::memory_order_relaxed );
					}
					return m_item->cacheEntry;
				}
				/// Lets readers take the value now held without the item lock.
				void publish()
				{
					m_item->published.store( true, std::memory_order_release );
				}
				bool isWritable() const { return m_itemLock.lockType() == LockType::Write; }

				/// Runs the getter through the item's mutex when it spawns
				/// tasks, so that threads waiting for the item can help.
				template<typename F>
				auto execute( F &&f ) -> decltype( f() )
				{
					if( m_spawnsTasks && isWritable() )
					{
						return m_itemLock.execute( std::forward<F>( f ) );
					}
					return f();
				}

				void markUsed()
				{
					// Checked first so that hits on a popular item do not keep
					// writing its cache line.
					if( !m_item->recentlyUsed.load( std::memory_order_relaxed ) )
					{
						m_item->recentlyUsed.store( true, std::memory_order_relaxed );
					}
				}

				void release()
				{
					m_itemLock.release();
					m_item = nullptr;
				}

			private :

				friend class TaskParallel;

				const Item *m_item;
				Bin *m_bin = nullptr;
				TaskMutex::ScopedLock m_itemLock;
				bool m_spawnsTasks;

		};

		/// What one item costs in memory besides its value: the item, the two
		/// links of its node and the bucket of its bin's table, and the
		/// allocator's own bookkeeping of the node's block.
		static constexpr size_t itemMemoryUsage()
		{
			return sizeof( Item ) + 5 * sizeof( void * );
		}

		/// How long `acquire` waits for an item that another thread holds
		/// before it calls its `longWait`.
		static constexpr std::chrono::milliseconds g_longWait { 10 };

		TaskParallel()
			:	m_bins( binCount() ),
				m_popBinIndex( 0 ),
				m_popIterator( m_bins[0].items.begin() )
		{
		}

		/// Finds, or for the inserting modes inserts, the item for `key` and
		/// locks it in `handle` as `mode` asks, waiting as long as another
		/// thread holds it. Returns false only for an absent key in the
		/// look-up modes. Throws `HeldByCaller` instead of waiting for an item
		/// that the calling thread holds for writing itself (unless, as a
		/// worker of the holder's arena, it may read it anyway). Once it has
		/// waited `g_longWait` for an item that another thread holds, calls
		/// `longWait()`, once, which may throw to end the wait.
		template<typename LongWait = IgnoreLongWait>
		bool acquire( const Key &key, Handle &handle, AcquireMode mode, bool spawnsTasks, LongWait &&longWait = LongWait() )
		{
			Bin &bin = m_bins[binIndex( key )];
			Backoff backoff;
			std::chrono::steady_clock::time_point waitStart;
			bool waitedLong = false;
			while( true )
			{
				tbb::spin_rw_mutex::scoped_lock binLock( bin.mutex, /* write = */ false );
				ItemIterator it = bin.items.find( key );
				bool inserted = false;
				if( it == bin.items.end() )
				{
					if( mode == AcquireMode::LookUpForRead || mode == AcquireMode::LookUpForWrite )
					{
						return false;
					}
					if( !binLock.upgrade_to_writer() )
					{
						// The lock was released on the way, so another thread
						// may have inserted the key meanwhile.
						it = bin.items.find( key );
					}
					if( it == bin.items.end() )
					{
						it = bin.items.emplace( key ).first;
						inserted = true;
					}
				}

				const LockType lockType =
					inserted || mode == AcquireMode::LookUpForWrite || mode == AcquireMode::InsertForWrite ?
					LockType::Write : LockType::ArenaWorkerRead
				;

				bool workAvailable = false;
				bool heldByCaller = false;
				const bool acquired = handle.m_itemLock.acquireOr(
					it->mutex, lockType,
					[&binLock, &workAvailable, &heldByCaller, &it] ( bool available ) {
						// Asked while the bin lock still keeps the item alive.
						heldByCaller = it->mutex.writeHeldByCallingThread();
						binLock.release();
						workAvailable = available;
						return !heldByCaller;
					}
				);
				if( heldByCaller )
				{
					throw HeldByCaller();
				}

				if( acquired )
				{
					if(
						mode == AcquireMode::InsertOrRead &&
						handle.m_itemLock.lockType() == LockType::Read &&
						it->cacheEntry.status() == CacheEntry::Uncached
					)
					{
						// Someone has to compute it: start again as a writer.
						handle.m_itemLock.release();
						mode = AcquireMode::InsertForWrite;
						continue;
					}
					handle.m_item = &*it;
					handle.m_bin = &bin;
					handle.m_spawnsTasks = spawnsTasks;
					return true;
				}

				// The bin lock is released. When we helped the holder's work
				// its outcome is ready now; otherwise the holder is still busy.
				if( !workAvailable )
				{
					backoff.pause();
					if( !waitedLong )
					{
						const auto now = std::chrono::steady_clock::now();
						if( waitStart == std::chrono::steady_clock::time_point() )
						{
							waitStart = now;
						}
						else if( now - waitStart >= g_longWait )
						{
							waitedLong = true;
							longWait();
						}
					}
				}
			}
		}

		/// Calls `read( entry )` with the entry for `key` and returns true
		/// when one has been published, taking only the bin's read lock: a
		/// hit then writes to no shared cache line beyond that lock.
		template<typename Reader>
		bool readPublished( const Key &key, Reader &&read )
		{
			Bin &bin = m_bins[binIndex( key )];
			tbb::spin_rw_mutex::scoped_lock binLock( bin.mutex, /* write = */ false );
			ItemIterator it = bin.items.find( key );
			if( it == bin.items.end() || !it->published.load( std::memory_order_acquire ) )
			{
				return false;
			}
			read( it->cacheEntry );
			if( !it->recentlyUsed.load( std::memory_order_relaxed ) )
			{
				it->recentlyUsed.store( true, std::memory_order_relaxed );
			}
			return true;
		}

		/// Chooses one victim by a second-chance sweep over the bins, starting
		/// where the last sweep stopped, and takes it out of its bin. Returns
		/// false when another thread is already evicting, or when nothing
		/// could be evicted: a lap found every item held, or the sweep wrapped
		/// round the bins more than 50 times.
		bool pop( Key &key, CacheEntry &entry )
		{
			tbb::spin_mutex::scoped_lock popLock;
			if( !popLock.try_acquire( m_popMutex ) )
			{
				return false;
			}

			size_t binIndex = m_popBinIndex;
			Bin *bin = &m_bins[binIndex];
			tbb::spin_rw_mutex::scoped_lock binLock( bin->mutex, /* write = */ true );
			ItemIterator it = m_popIterator;
			const size_t startBinIndex = binIndex;
			const ItemIterator start = it;
			int wraps = 0;
			// Back at the start, another lap is worth it only when this one
			// took a second chance away: that item can be the victim now.
			bool secondChanceTaken = false;

			while( true )
			{
				if( it == bin->items.end() )
				{
					binLock.release();
					binIndex = ( binIndex + 1 ) % m_bins.size();
					bin = &m_bins[binIndex];
					binLock.acquire( bin->mutex, /* write = */ true );
					it = bin->items.begin();
					if( binIndex == startBinIndex && it == start )
					{
						if( !secondChanceTaken )
						{
							break;
						}
						secondChanceTaken = false;
					}
					if( binIndex == 0 && ++wraps > 50 )
					{
						break;
					}
					continue;
				}

				TaskMutex::ScopedLock itemLock;
				if( !itemLock.acquireOr( it->mutex, LockType::Write, [] ( bool ) { return false; } ) )
				{
					++it;
					continue;
				}
				if( it->recentlyUsed.load( std::memory_order_relaxed ) )
				{
					it->recentlyUsed.store( false, std::memory_order_relaxed );
					secondChanceTaken = true;
					++it;
					continue;
				}

				key = it->key;
				entry = std::move( it->cacheEntry );
				itemLock.release();
				m_popBinIndex = binIndex;
				m_popIterator = bin->items.erase( it );
				return true;
			}

			m_popBinIndex = binIndex;
			m_popIterator = it;
			return false;
		}

		/// Takes out every item that no other thread holds at this moment,
		/// whatever its recently-used flag. Items that are held are being
		/// read, computed or stored by their holders and are left to them.
		void popAll( std::vector<std::pair<Key, CacheEntry>> &removed )
		{
			// Waits for a concurrent sweep, which is brief, so that the cursor
			// can be reset safely.
			tbb::spin_mutex::scoped_lock popLock( m_popMutex );
			for( Bin &bin : m_bins )
			{
				tbb::spin_rw_mutex::scoped_lock binLock( bin.mutex, /* write = */ true );
				for( ItemIterator it = bin.items.begin(); it != bin.items.end(); )
				{
					TaskMutex::ScopedLock itemLock;
					if( !itemLock.acquireOr( it->mutex, LockType::Write, [] ( bool ) { return false; } ) )
					{
						++it;
						continue;
					}
					removed.emplace_back( it->key, std::move( it->cacheEntry ) );
					itemLock.release();
					it = bin.items.erase( it );
				}
			}

			tbb::spin_rw_mutex::scoped_lock binLock( m_bins[0].mutex, /* write = */ false );
			m_popBinIndex = 0;
			m_popIterator = m_bins[0].items.begin();
		}

	private :

		/// One bin per hardware thread, rounded up to a power of two so that
		/// choosing a bin takes a mask rather than a division.
		static size_t binCount()
		{
			const size_t threads = std::max( tbb::info::default_concurrency(), 1 );
			size_t count = 1;
			while( count < threads )
			{
				count *= 2;
			}
			return count;
		}

		size_t binIndex( const Key &key ) const
		{
			return boost::hash<Key>()( key ) & ( m_bins.size() - 1 );
		}

		std::vector<Bin> m_bins;

		// The eviction cursor: where the next sweep resumes. It stays valid
		// while other threads insert and erase: it is read and written only
		// under the pop lock, and dereferenced only under its bin's write
		// lock; only `pop` and `popAll` erase items, both under the pop lock,
		// and each moves the cursor off what it erases; and inserting into
		// the node-based hashed index, rehashing included, moves no node, so
		// every iterator stays valid (`end()` is the index's header node). A
		// rehash only reorders the bin, so a sweep may skip or revisit a few
		// items. The pop lock is only ever tried by the sweep, so that
		// threads exceeding the limit together do not queue up to evict.
		tbb::spin_mutex m_popMutex;
		size_t m_popBinIndex;
		ItemIterator m_popIterator;

};

} // namespace LRUCachePolicy

} // namespace TavrixPreview
