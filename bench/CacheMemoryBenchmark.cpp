// How honestly the compute cache counts the memory it holds: the bytes it
// reports (`ValuePlug::cacheMemoryUsage`) against the bytes the process
// really allocates as the cache fills with small values, measured through
// the allocator's own count of bytes in use. A ratio well below one lets a
// cache limit be overrun by as much.

#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <malloc.h>

using namespace Tavrix;
using namespace Korvel;

namespace
{

const InternedString g_index( "cacheMemory:index" );

/// "out" = the context's "cacheMemory:index": one cached value per context.
class IndexNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( IndexNode, TestSupport::IndexNodeTypeId, "Bench::IndexNode", ComputeNode )

	public :

		IndexNode()
			:	ComputeNode( "IndexNode" )
		{
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		const IntPlug *outPlug() const { return getChild<IntPlug>( "out" ); }

		void affects( const Plug *, AffectedPlugsContainer & ) const override
		{
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( context->get<int>( g_index ) );
			h.append( reinterpret_cast<std::uintptr_t>( this ) );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			static_cast<IntPlug *>( output )->setValue( context->get<int>( g_index ) );
		}

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return ValuePlug::CachePolicy::Standard;
		}

};

const Tavrix::TypeDescription<IndexNode> g_indexNodeTypeDescription;

size_t bytesInUse()
{
	return mallinfo2().uordblks;
}

void BM_ComputeCacheAccounting( benchmark::State &state )
{
	const int entries = static_cast<int>( state.range( 0 ) );
	// No hash is kept meanwhile, so that only the compute cache grows.
	const size_t hashCacheLimit = ValuePlug::getHashCacheSizeLimit();
	ValuePlug::setHashCacheSizeLimit( 0 );

	double counted = 0;
	double real = 0;
	for( auto _ : state )
	{
		ValuePlug::clearCache();
		boost::intrusive_ptr<IndexNode> node = new IndexNode;
		Context::EditableScope scope( Context::current() );
		// Borrowed by the context, and set again whenever it changes.
		int index = 0;
		scope.set( g_index, &index );
		node->outPlug()->getValue();

		const size_t countedBefore = ValuePlug::cacheMemoryUsage();
		const size_t realBefore = bytesInUse();
		for( int i = 1; i <= entries; ++i )
		{
			index = i;
			scope.set( g_index, &index );
			benchmark::DoNotOptimize( node->outPlug()->getValue() );
		}
		counted += static_cast<double>( ValuePlug::cacheMemoryUsage() - countedBefore );
		real += static_cast<double>( bytesInUse() - realBefore );
	}
	ValuePlug::clearCache();
	ValuePlug::setHashCacheSizeLimit( hashCacheLimit );

	state.counters["countedPerEntry"] = counted / ( state.iterations() * entries );
	state.counters["realPerEntry"] = real / ( state.iterations() * entries );
	state.counters["countedOverReal"] = counted / real;
}

} // namespace

BENCHMARK( BM_ComputeCacheAccounting )->Arg( 100000 )->Iterations( 3 )->Unit( benchmark::kMillisecond );
