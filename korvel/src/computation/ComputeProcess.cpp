#include "ComputeProcess.h"

#include "NestedEvaluation.h"
#include "OwnTaskGroup.h"
#include "SourcePlug.h"

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

using namespace Korvel;
using namespace Tavrix;

namespace
{

// The cache is made when the library is loaded, and, should another file's
// static initialiser read a value first, on first use.
const bool g_initialised = [] {
	ValuePlug::ComputeProcess::staticType();
	ValuePlug::ComputeProcess::getCacheMemoryLimit();
	return true;
}();

} // namespace

void Korvel::waitedLong( const ComputeProcessKey &key )
{
	Detail::checkForCycle( ValuePlug::ComputeProcess::staticType(), key.plug );
}

const InternedString &ValuePlug::ComputeProcess::staticType()
{
	static const InternedString g_staticType( "computeNode:compute" );
	return g_staticType;
}

ValuePlug::ComputeProcess::Cache &ValuePlug::ComputeProcess::cache()
{
	static Cache g_cache( &ComputeProcess::cacheGetter, 1024 * 1024 * 1024, Cache::RemovalCallback(), /* cacheErrors = */ false );
	return g_cache;
}

ConstObjectPtr ValuePlug::ComputeProcess::value( const ValuePlug *plug, const MurmurHash *precomputedHash )
{
	const ValuePlug *p = Detail::sourcePlug( plug );
	const ComputeNode *computeNode = Detail::computingNode( p );

	if( !p->getInput() && !computeNode )
	{
		return p->m_staticValue;
	}

	// A computed output, or a conversion from an input of another type. A
	// conversion is never cached: its hash is its input's and the two type
	// ids, which do not cover this plug's own limits, so two plugs clamping
	// the same input differently would share one cached value. Converting
	// again is cheap, since the input's own value is cached.
	const CachePolicy cachePolicy = computeNode && !p->getInput() ? computeNode->computeCachePolicy( p ) : CachePolicy::Uncached;
	const ComputeProcessKey key( p, plug, computeNode, cachePolicy, precomputedHash );

	switch( cachePolicy )
	{
		case CachePolicy::Uncached :
			return run( key );
		case CachePolicy::Legacy :
		{
			if( boost::optional<ConstObjectPtr> cached = cache().getIfCached( key ) )
			{
				return *cached;
			}
			// Computed without holding any cache lock, so another thread may
			// be computing the same value meanwhile: the first one stored
			// stays.
			ConstObjectPtr result = run( key );
			if( !cache().getIfCached( key ) )
			{
				cache().set( key, result, cost( result.get() ) );
			}
			return result;
		}
		case CachePolicy::Standard :
		case CachePolicy::Collaborative :
		case CachePolicy::Isolated :
			break;
	}
	try
	{
		return cache().get( key );
	}
	catch( const TavrixPreview::LRUCachePolicy::HeldByCaller & )
	{
		Detail::throwHeldByCaller( staticType(), p );
	}
}

ConstObjectPtr ValuePlug::ComputeProcess::cacheGetter( const ComputeProcessKey &key, size_t &cost )
{
	ConstObjectPtr result = Detail::evaluateCacheItem( key.cachePolicy, [&key] { return run( key ); } );
	cost = ComputeProcess::cost( result.get() );
	return result;
}

size_t ValuePlug::ComputeProcess::cost( const Object *value )
{
	// The cache's own entry counts too: for small values it weighs more than
	// the value, and leaving it out would let the cache overrun its limit
	// several times over.
	return value->memoryUsage() + Cache::entryMemoryUsage();
}

ConstObjectPtr ValuePlug::ComputeProcess::run( const ComputeProcessKey &key )
{
	return Detail::evaluateNested( staticType(), key.plug, [&key] { return ComputeProcess( key ).m_result; } );
}

ValuePlug::ComputeProcess::ComputeProcess( const ComputeProcessKey &key )
	:	Process( staticType(), key.plug, key.downstreamPlug )
{
	try
	{
		if( reentersAncestor() )
		{
			Detail::throwCycle( staticType(), key.plug );
		}
		// The plug is not changed: what the compute sets on it comes back to
		// this process through `receiveResult`.
		ValuePlug *plug = const_cast<ValuePlug *>( key.plug );
		const ValuePlug *input = Detail::valuePlugInput( plug );
		if( !input && !key.computeNode )
		{
			throw Exception( "Plug has no ComputeNode." );
		}
		Detail::OwnTaskGroup::run(
			[this, plug, input, &key] {
				if( input )
				{
					plug->setFrom( input );
				}
				else
				{
					key.computeNode->compute( plug, context() );
				}
			}
		);

		if( !m_result )
		{
			throw Exception( "Compute did not set plug value." );
		}
	}
	catch( ... )
	{
		handleException();
	}
}

ValuePlug::ComputeProcess::~ComputeProcess()
{
}

void ValuePlug::ComputeProcess::receiveResult( const ValuePlug *plug, ConstObjectPtr result )
{
	const Process *process = Process::current();
	if( !process || process->type() != staticType() )
	{
		throw Exception( boost::str( boost::format( "Cannot set value for plug \"%s\" except during computation." ) % plug->fullName() ) );
	}
	if( process->plug() != plug )
	{
		throw Exception( boost::str( boost::format( "Cannot set value for plug \"%s\" during computation for plug \"%s\"." ) % plug->fullName() % process->plug()->fullName() ) );
	}
	// The current process is this thread's own, running on its stack.
	const_cast<ComputeProcess *>( static_cast<const ComputeProcess *>( process ) )->m_result = std::move( result );
}

size_t ValuePlug::ComputeProcess::getCacheMemoryLimit()
{
	return cache().getMaxCost();
}

void ValuePlug::ComputeProcess::setCacheMemoryLimit( size_t bytes )
{
	cache().setMaxCost( bytes );
}

size_t ValuePlug::ComputeProcess::cacheMemoryUsage()
{
	return cache().currentCost();
}

void ValuePlug::ComputeProcess::clearCache()
{
	cache().clear();
}
