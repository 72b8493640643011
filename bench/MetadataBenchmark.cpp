// Benchmarks of metadata lookups, which user interfaces and plug promotion
// make in great numbers: of keys nobody registered, of values registered on
// instances, types and plug paths, and of lookups from many threads.

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/SimpleTypedData.h"

#include "benchmark/benchmark.h"

#include <string>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

/// A node with a plug "in" holding "x", which holds "y", and a registry
/// holding some registrations of other keys to pass over.
struct Setup
{
	Setup()
		:	node( new Node( "node" ) )
	{
		PlugPtr in = new Plug( "in" );
		PlugPtr x = new Plug( "x" );
		x->addChild( new Plug( "y" ) );
		in->addChild( x );
		node->addChild( in );
		leaf = node->descendant<Plug>( "in.x.y" );

		const ConstDataPtr value = new StringData( "value" );
		for( int i = 0; i < 20; ++i )
		{
			const std::string other = "bench:other" + std::to_string( i );
			Metadata::registerValue( NodeTypeId, other, value );
			Metadata::registerValue( NodeTypeId, "in.x.*", other, value );
			Metadata::registerValue( PlugTypeId, other, value );
			Metadata::registerValue( leaf, other, value );
		}
		Metadata::registerValue( leaf, "bench:instance", value );
		Metadata::registerValue( PlugTypeId, "bench:type", value );
		Metadata::registerValue( NodeTypeId, "in.*.y", "bench:pattern", value );
		Metadata::registerValue( NodeTypeId, "in.x.y", "bench:exact", value );
	}

	NodePtr node;
	Plug *leaf;
};

/// One node per thread, each with a value of its own on its plug.
struct PerThreadSetup
{
	PerThreadSetup()
	{
		for( int i = 0; i < 64; ++i )
		{
			NodePtr node = new Node( "node" + std::to_string( i ) );
			Metadata::registerValue( node->userPlug(), "bench:instance", new StringData( "value" ) );
			nodes.push_back( node );
		}
	}

	std::vector<NodePtr> nodes;
};

Setup &setup()
{
	static Setup g_setup;
	return g_setup;
}

void lookup( benchmark::State &state, const char *keyName )
{
	const Plug *leaf = setup().leaf;
	const InternedString key( keyName );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( Metadata::valueInternal( leaf, key ) );
	}
}

} // namespace

static void BM_MetadataUnregisteredKey( benchmark::State &state )
{
	lookup( state, "bench:unregistered" );
}
BENCHMARK( BM_MetadataUnregisteredKey )->ThreadRange( 1, 8 );

static void BM_MetadataInstanceValue( benchmark::State &state )
{
	lookup( state, "bench:instance" );
}
BENCHMARK( BM_MetadataInstanceValue )->ThreadRange( 1, 8 );

// As above, each thread looking up a plug of its own.
static void BM_MetadataInstanceValueOwnPlug( benchmark::State &state )
{
	static PerThreadSetup g_setup;
	const Plug *plug = g_setup.nodes[state.thread_index() % g_setup.nodes.size()]->userPlug();
	const InternedString key( "bench:instance" );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( Metadata::valueInternal( plug, key ) );
	}
}
BENCHMARK( BM_MetadataInstanceValueOwnPlug )->ThreadRange( 1, 8 );

static void BM_MetadataPlugTypeValue( benchmark::State &state )
{
	lookup( state, "bench:type" );
}
BENCHMARK( BM_MetadataPlugTypeValue );

static void BM_MetadataExactPlugPath( benchmark::State &state )
{
	lookup( state, "bench:exact" );
}
BENCHMARK( BM_MetadataExactPlugPath );

static void BM_MetadataPatternPlugPath( benchmark::State &state )
{
	lookup( state, "bench:pattern" );
}
BENCHMARK( BM_MetadataPatternPlugPath );
