#pragma once

// Replaces the global allocation functions with ones that count, and on
// request fail, the allocations made on the calling thread, so that tests
// can show an operation allocates nothing, or survives a failed allocation.
//
// The replacements are definitions, not declarations: include this header
// in exactly one source file of a test program.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// The replacements pair `new` with `free`, which is right for them but looks
// mismatched to the compiler wherever it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace CountingAllocator
{

inline thread_local bool g_counting = false;
inline thread_local size_t g_allocations = 0;
// How many more allocations to let through before failing, or SIZE_MAX for
// no failure; and whether to stop failing after the first.
inline thread_local size_t g_allowedAllocations = SIZE_MAX;
inline thread_local bool g_failOnce = false;

inline void *allocate( size_t size )
{
	if( g_counting )
	{
		++g_allocations;
	}
	if( g_allowedAllocations != SIZE_MAX )
	{
		if( !g_allowedAllocations )
		{
			if( g_failOnce )
			{
				g_allowedAllocations = SIZE_MAX;
			}
			throw std::bad_alloc();
		}
		--g_allowedAllocations;
	}
	if( void *result = std::malloc( size ? size : 1 ) )
	{
		return result;
	}
	throw std::bad_alloc();
}

} // namespace CountingAllocator

namespace
{

/// Counts the allocations made on this thread while it lives.
class AllocationCounter
{
	public :
		AllocationCounter() { CountingAllocator::g_allocations = 0; CountingAllocator::g_counting = true; }
		~AllocationCounter() { CountingAllocator::g_counting = false; }
		size_t count() const { return CountingAllocator::g_allocations; }
};

/// Lets the next `allowed` allocations on this thread through and fails
/// every later one while it lives.
class FailingAllocations
{
	public :
		explicit FailingAllocations( size_t allowed ) { CountingAllocator::g_allowedAllocations = allowed; CountingAllocator::g_failOnce = false; }
		~FailingAllocations() { CountingAllocator::g_allowedAllocations = SIZE_MAX; }
};

/// Lets the next `allowed` allocations on this thread through and fails the
/// one after them, once.
class FailedAllocation
{
	public :
		explicit FailedAllocation( size_t allowed ) { CountingAllocator::g_allowedAllocations = allowed; CountingAllocator::g_failOnce = true; }
		~FailedAllocation() { CountingAllocator::g_allowedAllocations = SIZE_MAX; }
};

} // namespace

void *operator new( size_t size )
{
	return CountingAllocator::allocate( size );
}

void *operator new[]( size_t size )
{
	return CountingAllocator::allocate( size );
}

void operator delete( void *address ) noexcept
{
	std::free( address );
}

void operator delete[]( void *address ) noexcept
{
	std::free( address );
}

void operator delete( void *address, size_t ) noexcept
{
	std::free( address );
}

void operator delete[]( void *address, size_t ) noexcept
{
	std::free( address );
}
