#pragma once

#include "Korvel/computation/Process.h"
#include "Korvel/computation/ValuePlug.h"
#include "Korvel/computation/private/LRUCache.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"
#include "Tavrix/Object.h"

#include <cstddef>

namespace Korvel
{

class ComputeNode;

/// What the compute cache is asked with: the plug to compute and how, and
/// its hash, the cache's key, taken only when first needed.
struct ComputeProcessKey
{

	ComputeProcessKey( const ValuePlug *plug, const ValuePlug *downstreamPlug, const ComputeNode *computeNode, ValuePlug::CachePolicy cachePolicy, const Tavrix::MurmurHash *precomputedHash )
		:	plug( plug ),
			downstreamPlug( downstreamPlug ),
			computeNode( computeNode ),
			cachePolicy( cachePolicy ),
			keyHash( precomputedHash ? *precomputedHash : Tavrix::MurmurHash() )
	{
	}

	/// The hash of `plug`, taken on first use unless one was given.
	operator const Tavrix::MurmurHash & () const
	{
		if( keyHash == Tavrix::MurmurHash() )
		{
			keyHash = plug->hash();
		}
		return keyHash;
	}

	const ValuePlug *plug;
	const ValuePlug *downstreamPlug;
	const ComputeNode *computeNode;
	ValuePlug::CachePolicy cachePolicy;
	mutable Tavrix::MurmurHash keyHash;

};

/// Found by the compute cache: Collaborative computes run in the item's task
/// mutex, so that threads waiting for them help with their tasks.
inline bool spawnsTasks( const ComputeProcessKey &key )
{
	return key.cachePolicy == ValuePlug::CachePolicy::Collaborative;
}

/// Found by the compute cache when a thread has waited long for a value that
/// another thread is computing: throws when the calling thread is itself
/// part of that work, through the tasks of an evaluation of the same plug
/// further up its chain of processes.
void waitedLong( const ComputeProcessKey &key );

/// The value of one plug in one context: a conversion through the plug's
/// `setFrom`, or the result of its node's `ComputeNode::compute`, made inside
/// a process of type "computeNode:compute". The compute hands its result to
/// the process by setting the output's value (`receiveResult`). Values are
/// cached in one process-wide cache keyed by the output's hash alone.
class ValuePlug::ComputeProcess : public Process
{

	public :

		/// "computeNode:compute".
		static const Tavrix::InternedString &staticType();

		/// The value of `plug` in the calling thread's current context.
		static Tavrix::ConstObjectPtr value( const ValuePlug *plug, const Tavrix::MurmurHash *precomputedHash );
		/// Takes the value that a compute sets on `plug`; throws unless the
		/// calling thread is computing `plug` itself.
		static void receiveResult( const ValuePlug *plug, Tavrix::ConstObjectPtr result );

		static size_t getCacheMemoryLimit();
		static void setCacheMemoryLimit( size_t bytes );
		static size_t cacheMemoryUsage();
		static void clearCache();

		~ComputeProcess();

	private :

		explicit ComputeProcess( const ComputeProcessKey &key );

		/// The result of a new process for `key`, run where there is stack
		/// room for it.
		static Tavrix::ConstObjectPtr run( const ComputeProcessKey &key );

		using Cache = TavrixPreview::LRUCache<Tavrix::MurmurHash, Tavrix::ConstObjectPtr, TavrixPreview::LRUCachePolicy::TaskParallel, ComputeProcessKey>;

		static Tavrix::ConstObjectPtr cacheGetter( const ComputeProcessKey &key, size_t &cost );
		/// What caching `value` costs, in bytes.
		static size_t cost( const Tavrix::Object *value );
		static Cache &cache();

		Tavrix::ConstObjectPtr m_result;

};

} // namespace Korvel
