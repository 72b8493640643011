// `LRUCache::get` hit and miss throughput under the serial policy (one cache
// per thread) and the task-parallel policy (one cache shared by all threads),
// at 1, 4 and all threads, against `tbb::concurrent_hash_map` doing the same
// with 128-bit keys: `find` for a hit, `insert` plus the `erase` that keeps
// its size bounded for a miss.

#include "Korvel/computation/private/LRUCache.h"

#include "Tavrix/MurmurHash.h"
#include "Tavrix/RefCounted.h"

#include "benchmark/benchmark.h"

#include "tbb/concurrent_hash_map.h"
#include "tbb/info.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

using namespace TavrixPreview;

namespace
{

// A stand-in for the computed objects that the compute cache holds.
class Payload : public Tavrix::RefCounted
{
	public :
		explicit Payload( std::uint64_t v ) : value( v ) {}
		const std::uint64_t value;
};

TAVRIX_DECLARE_PTR( Payload )

using Key = Tavrix::MurmurHash;
using SerialCache = LRUCache<Key, ConstPayloadPtr, LRUCachePolicy::Serial>;
using ParallelCache = LRUCache<Key, ConstPayloadPtr, LRUCachePolicy::TaskParallel>;

const std::uint64_t g_numHitKeys = 1 << 16;
// Small enough that a stream of misses evicts all the time.
const size_t g_missCapacity = 1 << 14;

ConstPayloadPtr getter( const Key &key, size_t &cost )
{
	cost = 1;
	return new Payload( key.h1() );
}

Key key( std::uint64_t i, std::uint64_t j = 0 )
{
	Key h;
	h.append( i );
	h.append( j );
	return h;
}

struct KeyHashCompare
{
	static size_t hash( const Key &k ) { return k.h1() ^ k.h2(); }
	static bool equal( const Key &a, const Key &b ) { return a == b; }
};

using HashMap = tbb::concurrent_hash_map<Key, ConstPayloadPtr, KeyHashCompare>;

// Each thread walks the keys in its own order, so that threads do not hit
// the same item at the same moment.
std::uint64_t hitIndex( std::uint64_t i, int thread )
{
	return ( i * 40503u + thread * 7919u ) % g_numHitKeys;
}

std::vector<Key> &hitKeys()
{
	static std::vector<Key> keys = [] {
		std::vector<Key> k;
		for( std::uint64_t i = 0; i < g_numHitKeys; ++i )
		{
			k.push_back( key( i ) );
		}
		return k;
	}();
	return keys;
}

void BM_SerialGetHit( benchmark::State &state )
{
	const std::vector<Key> &keys = hitKeys();
	SerialCache cache( getter, g_numHitKeys );
	for( const Key &k : keys )
	{
		cache.get( k );
	}
	std::uint64_t i = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( cache.get( keys[hitIndex( i++, state.thread_index() )] ) );
	}
	state.SetItemsProcessed( state.iterations() );
}

void BM_SerialGetMiss( benchmark::State &state )
{
	SerialCache cache( getter, g_missCapacity );
	std::uint64_t i = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( cache.get( key( i++, 1 ) ) );
	}
	state.SetItemsProcessed( state.iterations() );
}

ParallelCache &parallelHitCache()
{
	static ParallelCache cache( getter, g_numHitKeys );
	static std::once_flag filled;
	std::call_once( filled, [] { for( const Key &k : hitKeys() ) { cache.get( k ); } } );
	return cache;
}

void BM_TaskParallelGetHit( benchmark::State &state )
{
	const std::vector<Key> &keys = hitKeys();
	ParallelCache &cache = parallelHitCache();
	std::uint64_t i = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( cache.get( keys[hitIndex( i++, state.thread_index() )] ) );
	}
	state.SetItemsProcessed( state.iterations() );
}

ParallelCache &parallelMissCache()
{
	static ParallelCache cache( getter, g_missCapacity );
	return cache;
}

std::atomic<std::uint64_t> g_missRun( 0 );

void BM_TaskParallelGetMiss( benchmark::State &state )
{
	ParallelCache &cache = parallelMissCache();
	// Keys never seen before, by any thread or any earlier run.
	const std::uint64_t run = g_missRun++;
	std::uint64_t i = 0;
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( cache.get( key( i++, run + 2 ) ) );
	}
	state.SetItemsProcessed( state.iterations() );
}

HashMap &hitMap()
{
	static HashMap map;
	static std::once_flag filled;
	std::call_once(
		filled,
		[] {
			for( const Key &k : hitKeys() )
			{
				map.insert( { k, new Payload( k.h1() ) } );
			}
		}
	);
	return map;
}

void BM_ConcurrentHashMapFind( benchmark::State &state )
{
	const std::vector<Key> &keys = hitKeys();
	HashMap &map = hitMap();
	std::uint64_t i = 0;
	for( auto _ : state )
	{
		HashMap::const_accessor a;
		map.find( a, keys[hitIndex( i++, state.thread_index() )] );
		ConstPayloadPtr value = a->second;
		benchmark::DoNotOptimize( value );
	}
	state.SetItemsProcessed( state.iterations() );
}

HashMap &missMap()
{
	static HashMap map;
	return map;
}

void BM_ConcurrentHashMapInsert( benchmark::State &state )
{
	HashMap &map = missMap();
	const std::uint64_t run = g_missRun++;
	std::uint64_t i = 0;
	// Each thread keeps its share of the capacity by erasing its oldest key.
	const std::uint64_t window = g_missCapacity / state.threads();
	for( auto _ : state )
	{
		const Key k = key( i, run + 2 );
		{
			HashMap::accessor a;
			if( map.insert( a, k ) )
			{
				size_t cost = 0;
				a->second = getter( k, cost );
			}
			ConstPayloadPtr value = a->second;
			benchmark::DoNotOptimize( value );
		}
		if( i >= window )
		{
			map.erase( key( i - window, run + 2 ) );
		}
		++i;
	}
	state.SetItemsProcessed( state.iterations() );
}

void threadCounts( benchmark::internal::Benchmark *b )
{
	b->Threads( 1 )->Threads( 4 )->Threads( tbb::info::default_concurrency() )->UseRealTime();
}

} // namespace

BENCHMARK( BM_SerialGetHit )->Apply( threadCounts );
BENCHMARK( BM_TaskParallelGetHit )->Apply( threadCounts );
BENCHMARK( BM_ConcurrentHashMapFind )->Apply( threadCounts );
BENCHMARK( BM_SerialGetMiss )->Apply( threadCounts );
BENCHMARK( BM_TaskParallelGetMiss )->Apply( threadCounts );
BENCHMARK( BM_ConcurrentHashMapInsert )->Apply( threadCounts );
