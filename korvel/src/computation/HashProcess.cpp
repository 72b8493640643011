#include "HashProcess.h"

#include "DirtyCount.h"
#include "LocalHashCache.h"
#include "NestedEvaluation.h"
#include "OwnTaskGroup.h"
#include "SourcePlug.h"
#include "TypeIdCheck.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/private/HashedSinceDirtied.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

constexpr std::uint64_t g_legacyKeyOffset = 0x8000000000000000;

// Constant-initialised, so they hold their first values before any static
// initialiser of the library runs.
std::atomic<std::uint64_t> g_legacyGlobalDirtyCount( 0 );
std::atomic<size_t> g_cacheSizeLimit( 128000 );

/// The key of the Legacy and Checked modes: the process-wide count in place
/// of the plug's own, offset so that it never matches a plug's count.
HashProcessKey legacyKey( const HashProcessKey &key )
{
	HashProcessKey result( key );
	result.dirtyCount = g_legacyGlobalDirtyCount.load( std::memory_order_acquire ) + g_legacyKeyOffset;
	return result;
}

ValuePlug::HashCacheMode modeFromEnvironment()
{
	const char *value = std::getenv( "KORVEL_HASHCACHE_MODE" );
	if( !value || !std::strcmp( value, "Standard" ) )
	{
		return ValuePlug::HashCacheMode::Standard;
	}
	if( !std::strcmp( value, "Checked" ) )
	{
		msg( MessageHandler::Warning, "Korvel", "KORVEL_HASHCACHE_MODE is Checked. Performance will be slow.  Use this setting only for debugging, not in production." );
		return ValuePlug::HashCacheMode::Checked;
	}
	if( !std::strcmp( value, "Legacy" ) )
	{
		msg( MessageHandler::Warning, "Korvel", "KORVEL_HASHCACHE_MODE is Legacy. Interactive performance will be affected." );
		return ValuePlug::HashCacheMode::Legacy;
	}
	msg( MessageHandler::Warning, "ValuePlug", "Invalid value for KORVEL_HASHCACHE_MODE. Must be Standard, Checked or Legacy." );
	return ValuePlug::HashCacheMode::Standard;
}

std::atomic<ValuePlug::HashCacheMode> &hashCacheMode()
{
	static std::atomic<ValuePlug::HashCacheMode> g_hashCacheMode( modeFromEnvironment() );
	return g_hashCacheMode;
}

// The mode is read, and the process-wide cache made, when the library is
// loaded; until then (for the static initialisers of other files) the
// accessors make them on first use.
const bool g_initialised = [] {
	ValuePlug::HashProcess::staticType();
	hashCacheMode();
	return true;
}();

} // namespace

//////////////////////////////////////////////////////////////////////////
// Per-thread data
//////////////////////////////////////////////////////////////////////////

class ValuePlug::HashProcess::ThreadData
{

	public :

		ThreadData();
		~ThreadData();

		ThreadData( const ThreadData & ) = delete;
		ThreadData &operator = ( const ThreadData & ) = delete;

		Detail::LocalHashCache cache;
		/// Set by other threads to ask this one to empty `cache` before its
		/// next lookup: only the owning thread may touch the cache itself.
		std::atomic<int> clearCache;

};

class ValuePlug::HashProcess::ThreadDataRegistry
{

	public :

		std::mutex mutex;
		std::vector<ThreadData *> threadData;

};

ValuePlug::HashProcess::ThreadData::ThreadData()
	:	cache( g_cacheSizeLimit.load( std::memory_order_relaxed ) ),
		clearCache( 0 )
{
	ThreadDataRegistry &registry = threadDataRegistry();
	std::lock_guard<std::mutex> lock( registry.mutex );
	registry.threadData.push_back( this );
}

ValuePlug::HashProcess::ThreadData::~ThreadData()
{
	ThreadDataRegistry &registry = threadDataRegistry();
	std::lock_guard<std::mutex> lock( registry.mutex );
	registry.threadData.erase( std::find( registry.threadData.begin(), registry.threadData.end(), this ) );
}

ValuePlug::HashProcess::ThreadData &ValuePlug::HashProcess::threadData()
{
	// The cache holds no references, only plug addresses and hashes, so it
	// may go with its thread.
	thread_local ThreadData g_threadData;
	return g_threadData;
}

ValuePlug::HashProcess::ThreadDataRegistry &ValuePlug::HashProcess::threadDataRegistry()
{
	// Never destroyed: threads may still end after the library's statics are
	// gone.
	static ThreadDataRegistry *g_registry = new ThreadDataRegistry;
	return *g_registry;
}

ValuePlug::HashProcess::GlobalCache &ValuePlug::HashProcess::globalCache()
{
	static GlobalCache g_globalCache( &HashProcess::globalCacheGetter, g_cacheSizeLimit.load( std::memory_order_relaxed ), GlobalCache::RemovalCallback(), /* cacheErrors = */ false );
	return g_globalCache;
}

//////////////////////////////////////////////////////////////////////////
// HashProcess
//////////////////////////////////////////////////////////////////////////

void Korvel::waitedLong( const HashProcessKey &key )
{
	Detail::checkForCycle( ValuePlug::HashProcess::staticType(), key.plug );
}

const InternedString &ValuePlug::HashProcess::staticType()
{
	static const InternedString g_staticType( "computeNode:hash" );
	return g_staticType;
}

MurmurHash ValuePlug::HashProcess::hash( const ValuePlug *plug )
{
	const ValuePlug *p = Detail::sourcePlug( plug );

	if( const ValuePlug *input = Detail::valuePlugInput( p ) )
	{
		// A conversion. The type ids keep the converted value apart from the
		// unconverted one.
		MurmurHash result = input->hash();
		result.append( static_cast<int>( input->typeId() ) );
		result.append( static_cast<int>( plug->typeId() ) );
		return result;
	}

	const ComputeNode *computeNode = Detail::computingNode( p );
	if( !computeNode )
	{
		// A leaf of the base type may take its input from a container of that
		// type, whose hash is its children's.
		return p->m_staticValue ? p->m_staticValue->hash() : p->hash();
	}

	const CachePolicy cachePolicy = computeNode->hashCachePolicy( p );
	const std::uint64_t dirtyCount = p->dirtyCount();
	const HashProcessKey key( p, plug, computeNode, cachePolicy, dirtyCount, Context::current()->hash() );

	if( cachePolicy == CachePolicy::Uncached )
	{
		return run( key );
	}

	ThreadData &threadData = HashProcess::threadData();
	if( threadData.clearCache.load( std::memory_order_acquire ) )
	{
		threadData.cache.clear();
		threadData.clearCache.store( 0, std::memory_order_release );
	}
	const size_t cacheSizeLimit = g_cacheSizeLimit.load( std::memory_order_relaxed );
	if( threadData.cache.getMaxEntries() != cacheSizeLimit )
	{
		threadData.cache.setMaxEntries( cacheSizeLimit );
	}

	switch( hashCacheMode().load( std::memory_order_relaxed ) )
	{
		case HashCacheMode::Standard :
			return cachedHash( threadData, key );
		case HashCacheMode::Legacy :
			return cachedHash( threadData, legacyKey( key ) );
		case HashCacheMode::Checked :
		{
			const MurmurHash legacyHash = cachedHash( threadData, legacyKey( key ) );
			const MurmurHash standardHash = cachedHash( threadData, key );
			if( legacyHash == standardHash )
			{
				return standardHash;
			}
			try
			{
				throw Exception( "Detected undeclared dependency. Fix DependencyNode::affects() implementation." );
			}
			catch( ... )
			{
				ProcessException::wrapCurrentException( p, Context::current(), staticType() );
			}
		}
	}
	return MurmurHash();
}

ValuePlug::HashProcess::HashProcess( const HashProcessKey &key )
	:	Process( staticType(), key.plug, key.downstreamPlug )
{
	try
	{
		if( reentersAncestor() )
		{
			Detail::throwCycle( staticType(), key.plug );
		}
		if( !key.computeNode )
		{
			throw Exception( "Plug has no ComputeNode." );
		}
		// A saturated plug count, or a saturated legacy count (whose key
		// then reads all ones).
		if( ( key.dirtyCount & Detail::g_maxDirtyCount ) == Detail::g_maxDirtyCount )
		{
			throw Exception( "Dirty count exceeded max.  Either you've left Korvel running for 100 million years, or a strange bug is incrementing dirty counts way too fast." );
		}
		Detail::noteHashWorkedOut();
		// Here rather than where values are computed: a class whose hash
		// collides with another's is given the other's cached value and
		// never computes at all.
		Detail::checkOwnTypeId( key.computeNode );
		Detail::OwnTaskGroup::run( [this, &key] { key.computeNode->hash( key.plug, context(), m_result ); } );
		if( m_result == MurmurHash() )
		{
			throw Exception( "ComputeNode::hash() not implemented." );
		}
	}
	catch( ... )
	{
		handleException();
	}
}

MurmurHash ValuePlug::HashProcess::run( const HashProcessKey &key )
{
	return Detail::evaluateNested( staticType(), key.plug, [&key] { return HashProcess( key ).m_result; } );
}

MurmurHash ValuePlug::HashProcess::cachedHash( ThreadData &threadData, const HashProcessKey &key )
{
	if( const MurmurHash *cached = threadData.cache.find( key ) )
	{
		return *cached;
	}
	const MurmurHash result = localCacheGetter( key );
	threadData.cache.insert( key, result );
	return result;
}

MurmurHash ValuePlug::HashProcess::localCacheGetter( const HashProcessKey &key )
{
	switch( key.cachePolicy )
	{
		case CachePolicy::Collaborative :
		case CachePolicy::Isolated :
			// Copied into this thread's cache by the caller.
			try
			{
				return globalCache().get( key );
			}
			catch( const TavrixPreview::LRUCachePolicy::HeldByCaller & )
			{
				Detail::throwHeldByCaller( staticType(), key.plug );
			}
		default :
			return run( key );
	}
}

MurmurHash ValuePlug::HashProcess::globalCacheGetter( const HashProcessKey &key, size_t &cost )
{
	cost = 1;
	switch( key.cachePolicy )
	{
		case CachePolicy::Collaborative :
		case CachePolicy::Isolated :
			// For Collaborative, the cache runs this in the item's task mutex.
			return Detail::evaluateCacheItem( key.cachePolicy, [&key] { return run( key ); } );
		default :
			return MurmurHash();
	}
}

//////////////////////////////////////////////////////////////////////////
// Process-wide controls
//////////////////////////////////////////////////////////////////////////

size_t ValuePlug::HashProcess::getCacheSizeLimit()
{
	return g_cacheSizeLimit.load( std::memory_order_relaxed );
}

void ValuePlug::HashProcess::setCacheSizeLimit( size_t maxEntries )
{
	g_cacheSizeLimit.store( maxEntries, std::memory_order_relaxed );
	globalCache().setMaxCost( maxEntries );
}

void ValuePlug::HashProcess::clearCache()
{
	globalCache().clear();
	ThreadDataRegistry &registry = threadDataRegistry();
	std::lock_guard<std::mutex> lock( registry.mutex );
	for( ThreadData *threadData : registry.threadData )
	{
		threadData->clearCache.store( 1, std::memory_order_release );
	}
}

ValuePlug::HashCacheMode ValuePlug::HashProcess::getMode()
{
	return hashCacheMode().load( std::memory_order_relaxed );
}

void ValuePlug::HashProcess::setMode( HashCacheMode mode )
{
	hashCacheMode().store( mode, std::memory_order_relaxed );
	clearCache();
}

void ValuePlug::HashProcess::dirtyLegacyCount()
{
	if( hashCacheMode().load( std::memory_order_relaxed ) == HashCacheMode::Standard )
	{
		return;
	}
	std::uint64_t count = g_legacyGlobalDirtyCount.load( std::memory_order_relaxed );
	while( !g_legacyGlobalDirtyCount.compare_exchange_weak( count, Detail::nextDirtyCount( count ), std::memory_order_acq_rel, std::memory_order_relaxed ) )
	{
	}
}
