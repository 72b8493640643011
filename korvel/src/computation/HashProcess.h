#pragma once

#include "HashCacheKey.h"

#include "Korvel/computation/Process.h"
#include "Korvel/computation/ValuePlug.h"
#include "Korvel/computation/private/LRUCache.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"

#include <cstddef>
#include <cstdint>

namespace Korvel
{

class ComputeNode;

/// A hash cache key with what the getters need besides.
struct HashProcessKey : public HashCacheKey
{

	HashProcessKey( const ValuePlug *plug, const ValuePlug *downstreamPlug, const ComputeNode *computeNode, ValuePlug::CachePolicy cachePolicy, std::uint64_t dirtyCount, const Tavrix::MurmurHash &contextHash )
		:	HashCacheKey( plug, contextHash, dirtyCount ),
			downstreamPlug( downstreamPlug ),
			computeNode( computeNode ),
			cachePolicy( cachePolicy )
	{
	}

	const ValuePlug *downstreamPlug;
	const ComputeNode *computeNode;
	ValuePlug::CachePolicy cachePolicy;

};

/// Found by the process-wide cache: Collaborative hashes run in the item's
/// task mutex, so that threads waiting for them help with their tasks.
inline bool spawnsTasks( const HashProcessKey &key )
{
	return key.cachePolicy == ValuePlug::CachePolicy::Collaborative;
}

/// Found by the process-wide cache when a thread has waited long for a hash
/// that another thread is taking: throws when the calling thread is itself
/// part of that work, through the tasks of an evaluation of the same plug
/// further up its chain of processes.
void waitedLong( const HashProcessKey &key );

/// The hash of one output in one context, taken by calling its node's
/// `ComputeNode::hash` inside a process of type "computeNode:hash". Hashes
/// are cached per thread (with no lock) and, for the Collaborative and
/// Isolated policies, process-wide as well.
class ValuePlug::HashProcess : public Process
{

	public :

		/// "computeNode:hash".
		static const Tavrix::InternedString &staticType();

		/// The hash of the value of `plug` in the calling thread's current
		/// context.
		static Tavrix::MurmurHash hash( const ValuePlug *plug );

		static size_t getCacheSizeLimit();
		static void setCacheSizeLimit( size_t maxEntries );
		static void clearCache();
		static HashCacheMode getMode();
		static void setMode( HashCacheMode mode );

		/// Raises the process-wide count of the Legacy and Checked modes,
		/// when one of them is in force: called for every dirtied and every
		/// destroyed plug.
		static void dirtyLegacyCount();

	private :

		explicit HashProcess( const HashProcessKey &key );

		/// The result of a new process for `key`, run where there is stack
		/// room for it.
		static Tavrix::MurmurHash run( const HashProcessKey &key );

		using GlobalCache = TavrixPreview::LRUCache<HashCacheKey, Tavrix::MurmurHash, TavrixPreview::LRUCachePolicy::TaskParallel, HashProcessKey>;

		/// The hash for `key` on a miss in the thread's cache.
		static Tavrix::MurmurHash localCacheGetter( const HashProcessKey &key );
		static Tavrix::MurmurHash globalCacheGetter( const HashProcessKey &key, size_t &cost );

		static GlobalCache &globalCache();

		class ThreadData;
		/// The hash for `key`, from the thread's cache or else taken and
		/// cached there.
		static Tavrix::MurmurHash cachedHash( ThreadData &threadData, const HashProcessKey &key );
		class ThreadDataRegistry;
		/// The calling thread's own cache, made on its first cached hash.
		static ThreadData &threadData();
		/// Every thread's data, so that other threads can ask it to clear.
		static ThreadDataRegistry &threadDataRegistry();

		Tavrix::MurmurHash m_result;

};

} // namespace Korvel
