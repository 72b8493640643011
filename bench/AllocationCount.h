#pragma once

#include <cstddef>

/// Counts the allocations made on the calling thread while it lives, so that
/// a benchmark can report what a path allocates beside what it costs.
///
/// The benchmark program replaces the global allocation functions with the
/// test programs' counting ones, in AllocationCount.cpp alone: a program may
/// define them only once, and every benchmark file counts through this class.
/// Counters do not nest: each starts from zero.
class AllocationCount
{

	public :

		AllocationCount();
		~AllocationCount();

		AllocationCount( const AllocationCount & ) = delete;
		AllocationCount &operator = ( const AllocationCount & ) = delete;

		/// The allocations made on this thread since the counter was made.
		size_t count() const;

};
