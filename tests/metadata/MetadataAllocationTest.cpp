#include "MetadataTestUtils.h"

#include "Korvel/metadata/Metadata.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <new>

// Counts the allocations made on the thread that asks, to show that
// lookups of keys nobody registered allocate nothing. Replacing the global
// operators affects the whole test program, which only counts.

namespace
{

thread_local bool g_counting = false;
thread_local size_t g_allocations = 0;

void *allocate( size_t size )
{
	if( g_counting )
	{
		++g_allocations;
	}
	if( void *p = std::malloc( size ? size : 1 ) )
	{
		return p;
	}
	throw std::bad_alloc();
}

/// Counts the allocations made on this thread while it lives.
class AllocationCounter
{

	public :

		AllocationCounter()
		{
			g_allocations = 0;
			g_counting = true;
		}

		~AllocationCounter()
		{
			g_counting = false;
		}

		size_t count() const { return g_allocations; }

};

} // namespace

void *operator new( size_t size )
{
	return allocate( size );
}

void *operator new[]( size_t size )
{
	return allocate( size );
}

void operator delete( void *p ) noexcept
{
	std::free( p );
}

void operator delete[]( void *p ) noexcept
{
	std::free( p );
}

void operator delete( void *p, size_t ) noexcept
{
	std::free( p );
}

void operator delete[]( void *p, size_t ) noexcept
{
	std::free( p );
}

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
