/*
 * Brackets an object's lifetime with the counting allocator's static flag and tally.
 */
#include "AllocationCount.h"

#include "support/CountingAllocator.h"

AllocationCount::AllocationCount()
{
	CountingAllocator::g_allocations = 0;
	CountingAllocator::g_counting = true;
}

AllocationCount::~AllocationCount()
{
	// Stops counting but leaves the tally.
	CountingAllocator::g_counting = false;
}

size_t AllocationCount::count() const
{
	return CountingAllocator::g_allocations;
}
