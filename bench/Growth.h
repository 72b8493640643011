#pragma once

// Growth of a cost with size: each iteration runs the same work at a small
// size and at a large one and reports "growth", the large size's cost per
// element over the small size's: near 1 for linear work, and as large as
// the ratio of the sizes for quadratic work.

#include "benchmark/benchmark.h"

#include <chrono>
#include <cstddef>

namespace BenchSupport
{

template<typename Work>
double secondsPerElement( size_t size, Work &&work )
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point start = Clock::now();
	work( size );
	return std::chrono::duration<double>( Clock::now() - start ).count() / size;
}

/// Runs `work` at both sizes in each iteration and reports the growth.
template<typename Work>
void measureGrowth( benchmark::State &state, size_t smallSize, size_t largeSize, Work &&work )
{
	double small = 0;
	double large = 0;
	for( auto _ : state )
	{
		small += secondsPerElement( smallSize, work );
		large += secondsPerElement( largeSize, work );
	}
	state.counters["smallSize"] = smallSize;
	state.counters["largeSize"] = largeSize;
	state.counters["growth"] = large / small;
}

/// The same for the sizes production scripts reach: 1,000 against the
/// benchmark's argument.
template<typename Work>
void measureProductionGrowth( benchmark::State &state, Work &&work )
{
	measureGrowth( state, 1000, state.range( 0 ), work );
}

} // namespace BenchSupport
