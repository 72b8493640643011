#include "MetadataTestUtils.h"

#include "Korvel/metadata/Metadata.h"

#include "support/CountingAllocator.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

// Lookups of keys nobody registered allocate nothing, and registrations
// that fail to allocate hide nothing.

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

TEST( MetadataAllocationTest, LookupsOfUnregisteredKeysDoNotAllocate )
{
	// Fill every table with other keys, so that lookups have something to
	// pass over: string targets, types, plug paths (exact and patterns, on
	// node and plug types) and instance values on the very components.
	Metadata::registerValue( "allocationTarget", "allocation:other", stringData( "a" ) );
	Metadata::registerValue( TestNodeTypeId, "allocation:other", stringData( "a" ) );
	Metadata::registerValue( NodeTypeId, "allocation:other", stringData( "a" ) );
	Metadata::registerValue( PlugTypeId, "allocation:other", stringData( "a" ) );
	Metadata::registerValue( TestNodeTypeId, "in.x", "allocation:other", stringData( "a" ) );
	Metadata::registerValue( TestNodeTypeId, "in.*", "allocation:other", stringData( "a" ) );
	Metadata::registerValue( TestPlugTypeId, "...", "allocation:other", stringData( "a" ) );
	TestNodePtr node = new TestNode;
	Plug *x = node->descendant<Plug>( "in.x" );
	Metadata::registerValue( node.get(), "allocation:other", stringData( "a" ) );
	Metadata::registerValue( x, "allocation:other", stringData( "a" ) );
	TestNodePtr bare = new TestNode;

	const InternedString key( "allocation:unregistered" );
	const InternedString target( "allocationTarget" );
	const InternedString noTarget( "allocationNoTarget" );
	const Plug *y = bare->descendant<Plug>( "in.y" );
	bool found = false;
	size_t allocations = 0;
	{
		AllocationCounter counter;
		found |= bool( Metadata::valueInternal( target, key ) );
		found |= bool( Metadata::valueInternal( noTarget, key ) );
		found |= bool( Metadata::valueInternal( node.get(), key ) );
		found |= bool( Metadata::valueInternal( x, key ) );
		found |= bool( Metadata::valueInternal( x, key, true ) );
		found |= bool( Metadata::valueInternal( y, key ) );
		found |= bool( Metadata::value<StringData>( node->inPlug(), key ) );
		found |= bool( Metadata::value<StringData>( target, key ) );
		allocations = counter.count();
	}
	EXPECT_FALSE( found );
	EXPECT_EQ( allocations, 0u );
}

TEST( MetadataAllocationTest, LookupsOfKeysRegisteredElsewhereDoNotAllocate )
{
	// A key that types hold, looked up where it does not apply: the plug
	// paths of other types and keys are passed over without building paths.
	const InternedString key( "allocation:elsewhere" );
	Metadata::registerValue( OtherNodeTypeId, key, stringData( "a" ) );
	Metadata::registerValue( OtherNodeTypeId, "in.x", key, stringData( "a" ) );
	Metadata::registerValue( TestNodeTypeId, "in.x", "allocation:notThisKey", stringData( "a" ) );
	TestNodePtr node = new TestNode;
	const Plug *x = node->descendant<Plug>( "in.x" );

	bool found = false;
	size_t allocations = 0;
	{
		AllocationCounter counter;
		found |= bool( Metadata::valueInternal( node.get(), key ) );
		found |= bool( Metadata::valueInternal( x, key ) );
		allocations = counter.count();
	}
	EXPECT_FALSE( found );
	EXPECT_EQ( allocations, 0u );
}

TEST( MetadataAllocationTest, FailedRegistrationsAgainstTypesHideNothing )
{
	// Each registration fails at each of its allocations in turn. Whatever
	// it leaves registered, lookups must find: the index of keys held by
	// types may not miss one that a table holds.
	TestNodePtr node = new TestNode;
	const Plug *x = node->descendant<Plug>( "in.x" );
	const Tavrix::ConstDataPtr value = stringData( "a" );

	using Registration = std::function<void ( const InternedString &key )>;
	const std::vector<std::pair<const GraphComponent *, Registration>> registrations = {
		{ node.get(), [&value]( const InternedString &key ) { Metadata::registerValue( TestNodeTypeId, key, value ); } },
		{ x, [&value]( const InternedString &key ) { Metadata::registerValue( TestNodeTypeId, "in.x", key, value ); } }
	};

	for( const auto &[component, registration] : registrations )
	{
		size_t failures = 0;
		for( bool failed = true; failed; ++failures )
		{
			const InternedString key( "allocation:failed" + std::to_string( failures ) + component->getName().string() );
			failed = false;
			try
			{
				FailedAllocation failure( failures );
				registration( key );
			}
			catch( const std::bad_alloc & )
			{
				failed = true;
			}

			std::vector<InternedString> keys;
			Metadata::registeredValues( component, keys );
			const bool registered = std::find( keys.begin(), keys.end(), key ) != keys.end();
			EXPECT_EQ( bool( Metadata::valueInternal( component, key ) ), registered ) << key.string();
		}
		EXPECT_GT( failures, 1u );
	}
}
