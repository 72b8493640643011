#include "MetadataTestUtils.h"

#include "support/TestScale.h"

#include "Korvel/metadata/Metadata.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

TEST( MetadataConcurrency, LookupsRunWhileComponentsComeAndGo )
{
	const size_t scale = TestSupport::testScale();
	const InternedString instanceKey( "concurrency:instance" );
	const InternedString typeKey( "concurrency:type" );
	const InternedString pathKey( "concurrency:path" );
	const InternedString absentKey( "concurrency:absent" );

	// Static registrations are made before the threads start, as they are
	// made at load time or on the editing thread.
	Metadata::registerValue( TestNodeTypeId, typeKey, stringData( "type" ) );
	Metadata::registerValue( TestNodeTypeId, "in.*", pathKey, stringData( "path" ) );

	TestNodePtr shared = new TestNode( "shared" );
	Plug *sharedX = shared->descendant<Plug>( "in.x" );
	Metadata::registerValue( shared.get(), instanceKey, stringData( "node" ) );
	Metadata::registerValue( sharedX, instanceKey, stringData( "x" ) );

	// Components made beforehand, with values and per-node signals, that the
	// destroying threads release while the others look up.
	const size_t destroyers = 3;
	const size_t perDestroyer = 200 * scale;
	std::vector<std::vector<TestNodePtr>> doomed( destroyers );
	for( auto &nodes : doomed )
	{
		for( size_t i = 0; i < perDestroyer; ++i )
		{
			TestNodePtr node = new TestNode;
			Metadata::registerValue( node.get(), instanceKey, stringData( "doomed" ) );
			Metadata::registerValue( node->inPlug(), instanceKey, stringData( "doomed" ) );
			Metadata::nodeValueChangedSignal( node.get() ).connect( []( Node *, InternedString, Metadata::ValueChangedReason ) {} );
			nodes.push_back( node );
		}
	}

	std::atomic<bool> go( false );
	std::atomic<size_t> failures( 0 );
	std::vector<std::thread> threads;

	const size_t readers = 4;
	for( size_t r = 0; r < readers; ++r )
	{
		threads.emplace_back( [&] {
			while( !go )
			{
			}
			for( size_t i = 0; i < 2000 * scale; ++i )
			{
				const bool ok =
					text( Metadata::valueInternal( shared.get(), instanceKey ) ) == "node" &&
					text( Metadata::valueInternal( sharedX, instanceKey ) ) == "x" &&
					text( Metadata::valueInternal( shared.get(), typeKey ) ) == "type" &&
					text( Metadata::valueInternal( sharedX, pathKey ) ) == "path" &&
					!Metadata::valueInternal( sharedX, absentKey ) &&
					!Metadata::valueInternal( shared->outPlug(), pathKey );
				if( !ok )
				{
					++failures;
				}
			}
		} );
	}

	for( size_t d = 0; d < destroyers; ++d )
	{
		threads.emplace_back( [&, d] {
			while( !go )
			{
			}
			for( auto &node : doomed[d] )
			{
				node = nullptr;
				// New components on this thread, with signals requested and
				// values of their own, destroyed again at once.
				TestNodePtr fresh = new TestNode;
				Metadata::plugValueChangedSignal( fresh.get() );
				Metadata::registerValue( fresh->outPlug(), instanceKey, stringData( "fresh" ) );
				if( text( Metadata::valueInternal( fresh->outPlug(), instanceKey ) ) != "fresh" || Metadata::valueInternal( fresh.get(), instanceKey ) )
				{
					++failures;
				}
			}
		} );
	}

	go = true;
	for( auto &t : threads )
	{
		t.join();
	}
	EXPECT_EQ( failures, 0u );
	EXPECT_TRUE( Metadata::nodesWithMetadata( shared.get(), instanceKey, true ).empty() );
}

TEST( MetadataConcurrency, SlotsMayWaitForThreadsThatUseTheStore )
{
	// A slot that hands work to another thread and waits for it: the work
	// requests per-node signals and destroys a node, which needs the signal
	// store that the emission is walking.
	TestNodePtr watched = new TestNode( "watched" );
	TestNodePtr other = new TestNode( "other" );
	Metadata::nodeValueChangedSignal( other.get() );
	int calls = 0;
	boost::signals2::scoped_connection connection = Metadata::nodeValueChangedSignal( watched.get() ).connect(
		[&]( Node *, InternedString key, Metadata::ValueChangedReason ) {
			if( key != "concurrency:wait" )
			{
				return;
			}
			++calls;
			std::thread worker( [&] {
				TestNodePtr fresh = new TestNode;
				Metadata::nodeValueChangedSignal( fresh.get() );
				other = nullptr;
			} );
			worker.join();
		}
	);

	Metadata::registerValue( TestNodeTypeId, "concurrency:wait", stringData( "v" ) );
	Metadata::registerValue( watched.get(), "concurrency:wait", stringData( "v" ) );
	EXPECT_EQ( calls, 2 );
	EXPECT_FALSE( other );
}
