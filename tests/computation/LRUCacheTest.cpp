/*
 * Runs `LRUCache` through shared cases under both the Serial and the TaskParallel policy, then
 * through cases meant for one policy alone. Most shared cases drive a `Harness`, whose getter
 * returns ten times the key, and read its call counts and removals back after each step. Other
 * tests build a cache by hand, as their getters call back into it, block, or must be watched past
 * its destruction. The concurrency tests start plain threads, gather wrong results in atomics and
 * join the threads before judging the totals.
 */
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/computation/private/LRUCache.h"

#include "Tavrix/Exception.h"

#include "boost/optional/optional_io.hpp"

#include "tbb/parallel_for.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TavrixPreview;

namespace
{

// A gtest type list holds types, not templates, so this struct wraps the policy template. Tests
// then name their cache as `typename TypeParam::template Cache<...>`.
template<template<typename> class P>
struct PolicyOf
{
	template<typename Key, typename Value, typename GetterKey = Key>
	using Cache = LRUCache<Key, Value, P, GetterKey>;
};

using Policies = ::testing::Types<PolicyOf<LRUCachePolicy::Serial>, PolicyOf<LRUCachePolicy::TaskParallel>>;

// A cache of `key * 10` with a configurable cost and failures, counting the
// getter's calls and the values removed.
template<typename PolicyOfT>
struct Harness
{
	using Cache = typename PolicyOfT::template Cache<int, int>;

	// Both callbacks capture `this`, so a harness has to stay where it was built for as long as
	// its cache is used.
	explicit Harness( size_t maxCost, size_t cost = 1, bool cacheErrors = true )
		:	cost( cost ),
			cache(
				[this] ( const int &key, size_t &c ) {
					// Counted before the throws below, so failed and cancelled calls show up in
					// `calls` as well.
					++calls[key];
					// Each throw uses up one planned failure: with `failures = 2` the next two
					// calls fail and the third gets past this block. Failures are spent before
					// cancellations.
					if( failures )
					{
						--failures;
						throw Tavrix::Exception( "Failed to get " + std::to_string( key ) );
					}
					if( cancellations )
					{
						--cancellations;
						throw Tavrix::Cancelled();
					}
					// Plain `cost` would name the constructor's parameter, which the lambda
					// doesn't capture; `this->` picks the member.
					c = this->cost;
					return key * 10;
				},
				maxCost,
				[this] ( const int &key, const int &value ) { removed.push_back( { key, value } ); },
				cacheErrors
			)
	{
	}

	size_t cost;
	int failures = 0;
	int cancellations = 0;
	std::map<int, int> calls;
	// Filled without a lock, so a harness fits tests that use its cache from one thread.
	std::vector<std::pair<int, int>> removed;
	// Declared last: members are built in this order and destroyed in reverse, so the counters the
	// callbacks write to exist before the cache and outlive it.
	Cache cache;
};

template<typename PolicyOfT>
class LRUCacheTest : public ::testing::Test
{
};

TYPED_TEST_SUITE( LRUCacheTest, Policies );

} // namespace

TYPED_TEST( LRUCacheTest, GetsOnceAndCaches )
{
	Harness<TypeParam> h( 100, 3 );
	EXPECT_EQ( h.cache.get( 1 ), 10 );
	EXPECT_EQ( h.cache.get( 1 ), 10 );
	EXPECT_EQ( h.cache.get( 2 ), 20 );
	EXPECT_EQ( h.calls, ( std::map<int, int>{ { 1, 1 }, { 2, 1 } } ) );
	// Two stored values at 3 each; the repeated get of 1 was a hit and added nothing.
	EXPECT_EQ( h.cache.currentCost(), 6u );
	EXPECT_EQ( h.cache.getMaxCost(), 100u );
}

TYPED_TEST( LRUCacheTest, EvictsDownToTheCostLimit )
{
	// Three values of 4 make 12, over the limit of 10, so at least one has to go. The checks leave
	// open which ones and how many, as the policies may choose differently. With one gone, the
	// cost is (3 - 1) * 4 = 8.
	Harness<TypeParam> h( 10, 4 );
	for( int key = 0; key < 3; ++key )
	{
		EXPECT_EQ( h.cache.get( key ), key * 10 );
	}
	EXPECT_LE( h.cache.currentCost(), 10u );
	EXPECT_GE( h.removed.size(), 1u );
	// The removal callback saw exactly the values that left.
	EXPECT_EQ( h.cache.currentCost(), ( 3 - h.removed.size() ) * 4 );
	for( const auto &[key, value] : h.removed )
	{
		EXPECT_EQ( value, key * 10 );
	}
}

TYPED_TEST( LRUCacheTest, TooCostlyValuesAreReturnedButNotKept )
{
	// A cost of 11 is one over the limit, so nothing is stored and the second get has to call the
	// getter again.
	Harness<TypeParam> h( 10, 11 );
	EXPECT_EQ( h.cache.get( 1 ), 10 );
	EXPECT_EQ( h.cache.get( 1 ), 10 );
	EXPECT_EQ( h.calls[1], 2 );
	EXPECT_EQ( h.cache.currentCost(), 0u );
	EXPECT_FALSE( h.cache.getIfCached( 1 ) );

	// `set` obeys the same limit. As neither value was ever stored, no removal is reported for
	// either.
	h.cache.set( 2, 20, 11 );
	EXPECT_FALSE( h.cache.getIfCached( 2 ) );
	EXPECT_TRUE( h.removed.empty() );
}

TYPED_TEST( LRUCacheTest, CancellationIsNeverCached )
{
	for( const bool cacheErrors : { false, true } )
	{
		Harness<TypeParam> h( 10, 1, cacheErrors );
		// One cancellation is spent by the first get, so the second computes the value. The two
		// calls are expected even with `cacheErrors` on, where an ordinary failure would have been
		// kept.
		h.cancellations = 1;
		EXPECT_THROW( h.cache.get( 1 ), Tavrix::Cancelled );
		EXPECT_FALSE( h.cache.getIfCached( 1 ) );
		EXPECT_EQ( h.cache.get( 1 ), 10 );
		EXPECT_EQ( h.calls[1], 2 );
		EXPECT_EQ( h.cache.currentCost(), 1u );
	}
}

TYPED_TEST( LRUCacheTest, CachesErrorsWhenAsked )
{
	struct Case
	{
		bool cacheErrors;
		// With errors cached, the second get rethrows the stored failure and the getter has run
		// once. Without, it runs again and fails anew, making two.
		int callsAfterSecondGet;
		/// The error that `getIfCached` gives back, or "" for none.
		std::string ifCached;
	};
	const Case cases[] = {
		{ true, 1, "Failed to get 1" },
		{ false, 2, "" },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.cacheErrors );
		Harness<TypeParam> h( 10, 1, c.cacheErrors );
		// Two failures are planned so that both gets fail when errors aren't cached; the cached
		// case uses just one.
		h.failures = 2;
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { h.cache.get( 1 ); }, "Failed to get 1" );
		if( c.ifCached.empty() )
		{
			// A failure that wasn't stored looks like a plain miss, so nothing is thrown.
			EXPECT_NO_THROW( h.cache.getIfCached( 1 ) );
		}
		else
		{
			EXPECT_THROWS_WITH_TEXT( std::exception, [&] { h.cache.getIfCached( 1 ); }, c.ifCached );
		}
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { h.cache.get( 1 ); }, "Failed to get 1" );
		EXPECT_EQ( h.calls[1], c.callsAfterSecondGet );
		// Failures cost nothing and are dropped without a callback.
		EXPECT_EQ( h.cache.currentCost(), 0u );
		// This drops a stored failure as well. Otherwise the get below would rethrow it instead of
		// calling the getter.
		h.cache.clear();
		EXPECT_TRUE( h.removed.empty() );

		// In the cached case one planned failure is still unused, and without this reset it would
		// hit the next get.
		h.failures = 0;
		EXPECT_EQ( h.cache.get( 1 ), 10 );
		EXPECT_EQ( h.calls[1], c.callsAfterSecondGet + 1 );
	}
}

TYPED_TEST( LRUCacheTest, SetReplacesAndGetIfCachedNeverComputes )
{
	Harness<TypeParam> h( 10, 1 );
	EXPECT_FALSE( h.cache.getIfCached( 1 ) );

	h.cache.set( 1, 100, 2 );
	EXPECT_EQ( h.cache.getIfCached( 1 ), boost::optional<int>( 100 ) );
	EXPECT_EQ( h.cache.get( 1 ), 100 );
	EXPECT_EQ( h.cache.currentCost(), 2u );

	h.cache.set( 1, 200, 3 );
	EXPECT_EQ( h.cache.get( 1 ), 200 );
	// The old value's cost leaves with it: 2 off and 3 on gives 3, not 5.
	EXPECT_EQ( h.cache.currentCost(), 3u );
	// Being replaced counts as a removal, so the callback receives the old value.
	EXPECT_EQ( h.removed, ( std::vector<std::pair<int, int>>{ { 1, 100 } } ) );
	EXPECT_TRUE( h.calls.empty() );

	// A stored value replaces a stored failure too.
	h.failures = 1;
	// The harness caches errors by default, so this failure is now stored under 2, and a get
	// without the `set` below would rethrow it.
	EXPECT_THROW( h.cache.get( 2 ), Tavrix::Exception );
	h.cache.set( 2, 7, 1 );
	EXPECT_EQ( h.cache.get( 2 ), 7 );
}

TYPED_TEST( LRUCacheTest, SetMaxCost )
{
	Harness<TypeParam> h( 10, 1 );
	// Ten values of cost 1 fill the limit of 10 exactly, and a full cache isn't over its limit, so
	// nothing is evicted yet.
	for( int key = 0; key < 10; ++key )
	{
		h.cache.get( key );
	}
	h.cache.setMaxCost( 20 );
	EXPECT_EQ( h.cache.getMaxCost(), 20u );
	EXPECT_EQ( h.cache.currentCost(), 10u );
	EXPECT_TRUE( h.removed.empty() );

	// Lowering the limit evicts at once rather than at the next get: 10 - 4 = 6 values go.
	h.cache.setMaxCost( 4 );
	EXPECT_EQ( h.cache.currentCost(), 4u );
	EXPECT_EQ( h.removed.size(), 6u );

	// At a limit of 0 even a cost of 1 is too much, so the get below returns its value without
	// keeping it.
	h.cache.setMaxCost( 0 );
	EXPECT_EQ( h.cache.currentCost(), 0u );
	EXPECT_EQ( h.cache.get( 3 ), 30 );
	EXPECT_EQ( h.cache.currentCost(), 0u );
}

TYPED_TEST( LRUCacheTest, ClearEmptiesTheCache )
{
	Harness<TypeParam> h( 100, 2 );
	for( int key = 0; key < 20; ++key )
	{
		h.cache.get( key );
	}
	// The 20 values cost 40 of the 100 allowed, so none was evicted earlier and all 20 removals
	// come from this call.
	h.cache.clear();
	EXPECT_EQ( h.cache.currentCost(), 0u );
	EXPECT_EQ( h.removed.size(), 20u );
	for( int key = 0; key < 20; ++key )
	{
		EXPECT_FALSE( h.cache.getIfCached( key ) );
	}
	EXPECT_EQ( h.cache.get( 5 ), 50 );
	EXPECT_EQ( h.calls[5], 2 );
}

TYPED_TEST( LRUCacheTest, DestructionCallsNoRemovalCallback )
{
	// Kept outside the block, as it is read after the cache is gone. Two values under a limit of
	// 10 cause no eviction that could fill it sooner.
	std::vector<int> removed;
	{
		typename TypeParam::template Cache<int, int> cache(
			[] ( const int &key, size_t &cost ) { cost = 1; return key; },
			10,
			[&removed] ( const int &key, const int & ) { removed.push_back( key ); }
		);
		cache.get( 1 );
		cache.get( 2 );
	}
	EXPECT_TRUE( removed.empty() );
}

TYPED_TEST( LRUCacheTest, GetterMayGetOtherKeys )
{
	// Fibonacci through the cache itself, with a limit low enough that the
	// nested gets evict while outer ones are still fetching.
	using Cache = typename TypeParam::template Cache<int, long>;
	std::map<int, int> calls;
	Cache *cachePtr = nullptr;
	Cache cache(
		[&] ( const int &n, size_t &cost ) -> long {
			++calls[n];
			cost = 1;
			return n < 2 ? n : cachePtr->get( n - 1 ) + cachePtr->get( n - 2 );
		},
		4
	);
	// Must be set before the first get, since the getter recurses through this pointer.
	cachePtr = &cache;

	EXPECT_EQ( cache.get( 30 ), 832040 );
	EXPECT_LE( cache.currentCost(), 4u );
	// The request for 30 finishes last, after all those nested in it, so its value is still cached
	// for the second get.
	EXPECT_EQ( calls[30], 1 );
	// Values still cached when asked again are not computed again.
	EXPECT_EQ( cache.get( 30 ), 832040 );
	EXPECT_EQ( calls[30], 1 );
}

TEST( LRUCacheSerialTest, EvictsLeastRecentlyUsedFirst )
{
	Harness<PolicyOf<LRUCachePolicy::Serial>> h( 3, 1 );
	for( int key : { 1, 2, 3 } )
	{
		h.cache.get( key );
	}
	// A hit makes 1 the most recently used.
	h.cache.get( 1 );
	// From the oldest use on, the order is now 2, 3, 1, so 4 pushes out 2. Had the hit on 1 not
	// counted, 1 would have gone.
	h.cache.get( 4 );
	EXPECT_EQ( h.removed, ( std::vector<std::pair<int, int>>{ { 2, 20 } } ) );
	h.cache.get( 5 );
	h.cache.get( 6 );
	EXPECT_EQ( h.removed, ( std::vector<std::pair<int, int>>{ { 2, 20 }, { 3, 30 }, { 1, 10 } } ) );

	// Every value fetched is released once, so it can be evicted as soon as
	// it is the least recently used.
	h.cache.setMaxCost( 1 );
	// The cache held 4, 5 and 6. A limit of 1 drops 4 and then 5, which leaves 6 to be served
	// without another call.
	EXPECT_EQ( h.removed.back(), std::make_pair( 5, 50 ) );
	EXPECT_EQ( h.cache.get( 6 ), 60 );
	EXPECT_EQ( h.calls[6], 1 );
}

TEST( LRUCacheSerialTest, ItemsBeingFetchedAreNeverEvicted )
{
	using Cache = LRUCache<int, int, LRUCachePolicy::Serial>;
	Cache *cachePtr = nullptr;
	int calls = 0;
	Cache cache(
		[&] ( const int &key, size_t &cost ) {
			++calls;
			cost = 1;
			if( key == 1 )
			{
				// Everything else goes; the item being fetched stays.
				cachePtr->get( 2 );
				cachePtr->setMaxCost( 0 );
				cachePtr->clear();
				// The item for key 1 is still being fetched and has no cost yet, so the total is 0
				// although it is present.
				EXPECT_EQ( cachePtr->currentCost(), 0u );
				// Without this the limit would still be 0 when the value for 1 arrives, and it
				// would be returned but not kept.
				cachePtr->setMaxCost( 1 );
			}
			return key * 10;
		},
		1
	);
	cachePtr = &cache;

	cache.get( 3 );
	EXPECT_EQ( cache.get( 1 ), 10 );
	EXPECT_EQ( cache.currentCost(), 1u );
	EXPECT_EQ( cache.getIfCached( 1 ), boost::optional<int>( 10 ) );
	EXPECT_FALSE( cache.getIfCached( 2 ) );
	EXPECT_FALSE( cache.getIfCached( 3 ) );
	// One call each for keys 3, 1 and 2; the `getIfCached` calls add none.
	EXPECT_EQ( calls, 3 );
}

TEST( LRUCacheSerialTest, NestedGetOfTheSameKeyIsNotStored )
{
	using Cache = LRUCache<int, int, LRUCachePolicy::Serial>;
	Cache *cachePtr = nullptr;
	int depth = 0;
	int calls = 0;
	Cache cache(
		[&] ( const int &key, size_t &cost ) {
			++calls;
			cost = 5;
			// `depth` tells the calls apart: the outer one sees 0, the first nested one raises it
			// to 2 and throws, and the second raises it to 3 and returns the key.
			if( depth++ == 0 )
			{
				// The inner failure belongs to the inner call alone.
				EXPECT_THROW( cachePtr->get( key ), Tavrix::Exception );
				// The getter runs again here although errors are cached, because the nested
				// failure wasn't stored for the key.
				return cachePtr->get( key ) + 1;
			}
			if( depth == 2 )
			{
				throw Tavrix::Exception( "Inner" );
			}
			return key;
		},
		10,
		Cache::RemovalCallback(),
		/* cacheErrors = */ true
	);
	cachePtr = &cache;

	EXPECT_EQ( cache.get( 7 ), 8 );
	EXPECT_EQ( calls, 3 );
	// Just the outer result of 7 + 1 = 8 is kept, so its cost of 5 is charged once and the later
	// get gives 8, not the nested 7.
	EXPECT_EQ( cache.currentCost(), 5u );
	EXPECT_EQ( cache.get( 7 ), 8 );
	EXPECT_EQ( calls, 3 );
}

TEST( LRUCacheTaskParallelTest, RecentlyUsedItemsGetASecondChance )
{
	Harness<PolicyOf<LRUCachePolicy::TaskParallel>> h( 8, 1 );
	std::set<int> present;
	for( int key = 0; key < 8; ++key )
	{
		h.cache.get( key );
		present.insert( key );
	}

	// Every item is flagged, so this sweep clears every flag in one lap and
	// evicts in the next.
	h.cache.get( 8 );
	present.insert( 8 );
	// The values taken by the sweep are read from the callback, so the test doesn't depend on
	// where the sweep began.
	for( const auto &removed : h.removed )
	{
		present.erase( removed.first );
	}

	// Read all but one: the sweep passes over the items read and takes the
	// one that was not.
	const int unread = *present.begin();
	for( int key : present )
	{
		if( key != unread )
		{
			EXPECT_EQ( h.cache.get( key ), key * 10 );
		}
	}
	const size_t removedBefore = h.removed.size();
	h.cache.get( 9 );
	ASSERT_GT( h.removed.size(), removedBefore );
	// A sweep may take more than one item, so this looks at the first removal since
	// `removedBefore`.
	EXPECT_EQ( h.removed[removedBefore].first, unread );
	EXPECT_EQ( h.calls[9], 1 );
}

namespace
{

// A getter key that carries more than the key: whether the getter spawns
// tasks, and how deep in a nested request it is.
struct CollaborativeKey
{
	int key;
	bool collaborative;
	int depth;

	// The cache is keyed by `int`, so getter keys that differ just in `collaborative` or `depth`
	// share one entry.
	operator int() const { return key; }
};

// The answer is the key's own flag, so a test can run the same getter both ways.
bool spawnsTasks( const CollaborativeKey &key )
{
	return key.collaborative;
}

using ParallelCache = LRUCache<int, int, LRUCachePolicy::TaskParallel, CollaborativeKey>;

} // namespace

TEST( LRUCacheConcurrency, ManyThreadsOneComputationPerKey )
{
	for( const bool collaborative : { false, true } )
	{
		SCOPED_TRACE( collaborative );
		const int numKeys = 4;
		// Atomics can't be copied or moved, so the vector gets its full size here and is never
		// grown.
		std::vector<std::atomic<int>> calls( numKeys );
		ParallelCache cache(
			[&] ( const CollaborativeKey &key, size_t &cost ) {
				++calls[key.key];
				std::atomic<int> sum( 0 );
				tbb::parallel_for( 0, 100, [&sum] ( int i ) { sum += i; } );
				cost = 1;
				// The numbers 0 to 99 add up to 4950, so key 3 gives 34950. A lost or repeated
				// addition would show in the result.
				return key.key * 10000 + sum.load();
			},
			1000
		);

		std::atomic<int> wrong( 0 );
		const size_t requests = 50 * TestSupport::testScale();
		std::vector<std::thread> threads;
		for( int t = 0; t < 16; ++t )
		{
			threads.emplace_back(
				[&, t] {
					for( size_t i = 0; i < requests; ++i )
					{
						// Adding `t` spreads the starts: of the 16 threads, four begin at each of
						// the four keys and compete for it.
						const int key = ( i + t ) % numKeys;
						if( cache.get( { key, collaborative, 0 } ) != key * 10000 + 4950 )
						{
							++wrong;
						}
					}
				}
			);
		}
		for( auto &t : threads )
		{
			t.join();
		}

		EXPECT_EQ( wrong, 0 );
		for( auto &c : calls )
		{
			// The limit of 1000 is far above the four values' total cost of 4, so no eviction can
			// excuse a second call.
			EXPECT_EQ( c, 1 );
		}
	}
}

TEST( LRUCacheConcurrency, HelpersAndArenaWorkersDoNotDeadlock )
{
	// The collaborative getter's tasks ask for their own key again (arena
	// workers, which compute it for themselves) and for other keys, which are
	// collaborative in turn. Other threads wait for the same keys meanwhile.
	std::atomic<int> outerCalls( 0 );
	std::atomic<int> innerCalls( 0 );
	ParallelCache *cachePtr = nullptr;
	ParallelCache cache(
		[&] ( const CollaborativeKey &key, size_t &cost ) {
			cost = 1;
			// Requests at depth 1 end here without spawning more. They return the bare key, not
			// `key * 32`, so if such a result were stored, the threads would count it as wrong for
			// any key but 0.
			if( key.depth > 0 )
			{
				++innerCalls;
				return key.key;
			}
			++outerCalls;
			std::atomic<int> sum( 0 );
			// The simple partitioner splits the range down to single indices, giving 32 small
			// tasks that other workers can pick up.
			tbb::parallel_for(
				0, 32,
				[&] ( int i ) {
					sum += cachePtr->get( { key.key, true, 1 } );
					if( key.key < 8 )
					{
						// The two gets cancel out, adding load but nothing to the sum, which stays
						// at 32 times the key. They ask for higher keys only, up to 7 + 2 = 9, so
						// requests can't form a cycle.
						sum += cachePtr->get( { key.key + 1 + i % 2, true, 0 } ) - cachePtr->get( { key.key + 1 + i % 2, true, 0 } );
					}
				},
				tbb::simple_partitioner()
			);
			return sum.load();
		},
		1000
	);
	cachePtr = &cache;

	std::atomic<int> wrong( 0 );
	const size_t requests = 20 * TestSupport::testScale();
	std::vector<std::thread> threads;
	for( int t = 0; t < 16; ++t )
	{
		threads.emplace_back(
			[&, t] {
				for( size_t i = 0; i < requests; ++i )
				{
					const int key = ( i + t ) % 10;
					if( cache.get( { key, true, 0 } ) != key * 32 )
					{
						++wrong;
					}
				}
			}
		);
	}
	for( auto &t : threads )
	{
		t.join();
	}

	EXPECT_EQ( wrong, 0 );
	// One outer computation for each key from 0 to 9. Each makes 32 requests at depth 1, hence the
	// bound of 320 below.
	EXPECT_EQ( outerCalls, 10 );
	EXPECT_GE( innerCalls, 10 * 32 );
}

TEST( LRUCacheConcurrency, CancellationLetsTheNextThreadCompute )
{
	for( const bool collaborative : { false, true } )
	{
		SCOPED_TRACE( collaborative );
		std::atomic<int> calls( 0 );
		ParallelCache cache(
			[&] ( const CollaborativeKey &key, size_t &cost ) {
				// The atomic increment lets exactly one call see 0, so one call is cancelled
				// whichever thread makes it.
				if( calls++ == 0 )
				{
					throw Tavrix::Cancelled();
				}
				cost = 1;
				return key.key;
			},
			1000, ParallelCache::RemovalCallback(), /* cacheErrors = */ true
		);

		std::atomic<int> cancelled( 0 );
		std::atomic<int> wrong( 0 );
		std::vector<std::thread> threads;
		for( int t = 0; t < 8; ++t )
		{
			threads.emplace_back(
				[&] {
					for( int i = 0; i < 20; ++i )
					{
						try
						{
							// The comparison adds 1 for a wrong value. If the get throws, nothing
							// is added.
							wrong += cache.get( { 3, collaborative, 0 } ) != 3;
						}
						catch( const Tavrix::Cancelled & )
						{
							++cancelled;
						}
					}
				}
			);
		}
		for( auto &t : threads )
		{
			t.join();
		}
		// Of the 160 gets, one is cancelled and one computes. The other 158 must receive the
		// value, even those already waiting when the first call was cancelled.
		EXPECT_EQ( cancelled, 1 );
		EXPECT_EQ( wrong, 0 );
		EXPECT_EQ( calls, 2 );
	}
}

TEST( LRUCacheConcurrency, EvictionAndClearUnderLoad )
{
	ParallelCache cache(
		[] ( const CollaborativeKey &key, size_t &cost ) {
			// Costs run from 1 to 3. All 500 keys together would cost 999 against the limit of 50,
			// so eviction goes on throughout.
			cost = 1 + key.key % 3;
			return key.key * 2;
		},
		50,
		[] ( const int &key, const int &value ) {
			// The check keeps no state, so it can run on whichever thread causes the removal.
			EXPECT_EQ( value, key * 2 );
		}
	);

	std::atomic<bool> stop( false );
	std::thread clearer(
		[&] {
			while( !stop )
			{
				cache.clear();
				std::this_thread::yield();
			}
		}
	);

	std::atomic<int> wrong( 0 );
	const size_t requests = 2000 * TestSupport::testScale();
	std::vector<std::thread> threads;
	for( int t = 0; t < 8; ++t )
	{
		threads.emplace_back(
			[&, t] {
				for( size_t i = 0; i < requests; ++i )
				{
					// 7919 and 500 share no factor, so 500 steps in a row visit every key once, in
					// scattered order.
					const int key = ( ( i + t * requests ) * 7919 ) % 500;
					wrong += cache.get( { key, false, 0 } ) != key * 2;
					if( i % 5 == 0 )
					{
						// Stores the same value and cost as the getter would, so the result is
						// right whichever of the two wins.
						cache.set( key, key * 2, 1 + key % 3 );
					}
					// A miss is fine, as the value may have been evicted or cleared since the get;
					// a hit has to be right.
					if( auto value = cache.getIfCached( key ) )
					{
						wrong += *value != key * 2;
					}
				}
			}
		);
	}
	for( auto &t : threads )
	{
		t.join();
	}
	// Set after the workers have joined, so clearing goes on for the whole of their run.
	stop = true;
	clearer.join();

	EXPECT_EQ( wrong, 0 );
	cache.clear();
	// With all threads gone, any cost left would mean that the total had drifted from the items
	// held.
	EXPECT_EQ( cache.currentCost(), 0u );
}

TEST( LRUCacheConcurrency, ClearLeavesItemsBeingComputed )
{
	// `computing` reports that the getter for key 0 is running, and `release` lets it finish.
	std::atomic<bool> computing( false );
	std::atomic<bool> release( false );
	ParallelCache cache(
		[&] ( const CollaborativeKey &key, size_t &cost ) {
			if( key.key == 0 )
			{
				computing = true;
				while( !release )
				{
					std::this_thread::yield();
				}
			}
			cost = 1;
			return key.key + 100;
		},
		100
	);
	for( int key = 1; key <= 20; ++key )
	{
		cache.get( { key, false, 0 } );
	}

	std::thread busy( [&] { EXPECT_EQ( cache.get( { 0, false, 0 } ), 100 ); } );
	// Without this wait the clear could come before the fetch has begun, and the busy item would
	// not be tested.
	while( !computing )
	{
		std::this_thread::yield();
	}
	// Every idle item goes, past the busy one.
	cache.clear();
	EXPECT_EQ( cache.currentCost(), 0u );
	for( int key = 1; key <= 20; ++key )
	{
		EXPECT_FALSE( cache.getIfCached( key ) );
	}

	// Has to come before the join, as the getter spins until it sees this.
	release = true;
	busy.join();
	// The clear didn't disown the fetch: once finished, its value is stored and charged as usual.
	EXPECT_EQ( cache.currentCost(), 1u );
	EXPECT_EQ( cache.getIfCached( 0 ), boost::optional<int>( 100 ) );
}
