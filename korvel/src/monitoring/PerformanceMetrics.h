#pragma once

#include "Korvel/monitoring/MonitorAlgo.h"
#include "Korvel/monitoring/PerformanceMonitor.h"

#include "boost/chrono/duration.hpp"

#include <algorithm>
#include <cstddef>
#include <ostream>

// The metrics shared by the reports and the annotations: each is a small
// value object with the texts that name it and the value it takes from a
// record. Code over metrics is a template over the metric's class, reached
// from a run-time `PerformanceMetric` through `dispatchMetric`.

namespace Korvel
{

namespace MonitorAlgo
{

namespace Detail
{

using Statistics = PerformanceMonitor::Statistics;

/// The metrics proper, in order: all but `Invalid`.
constexpr int g_firstMetric = TotalDuration;
constexpr int g_lastMetric = HashesPerCompute;
using Seconds = boost::chrono::duration<double>;

struct Metric
{
	const char *description;
	const char *annotationName;
	const char *label;
};

inline Seconds seconds( boost::chrono::nanoseconds d )
{
	return Seconds( double( d.count() ) / 1e9 );
}

struct InvalidMetric : Metric
{
	InvalidMetric() : Metric{ "invalid", "invalid", "invalid" } {}
	size_t operator()( const Statistics & ) const { return 0; }
};

struct TotalDurationMetric : Metric
{
	TotalDurationMetric() : Metric{ "sum of time spent in hash and compute processes", "performanceMonitor:totalDuration", "Time : " } {}
	Seconds operator()( const Statistics &s ) const { return seconds( s.hashDuration + s.computeDuration ); }
};

struct HashDurationMetric : Metric
{
	HashDurationMetric() : Metric{ "time spent in hash processes", "performanceMonitor:hashDuration", "Hash time : " } {}
	Seconds operator()( const Statistics &s ) const { return seconds( s.hashDuration ); }
};

struct ComputeDurationMetric : Metric
{
	ComputeDurationMetric() : Metric{ "time spent in compute processes", "performanceMonitor:computeDuration", "Compute time : " } {}
	Seconds operator()( const Statistics &s ) const { return seconds( s.computeDuration ); }
};

struct PerHashDurationMetric : Metric
{
	PerHashDurationMetric() : Metric{ "time spent per hash process", "performanceMonitor:perHashDuration", "Time per hash : " } {}
	Seconds operator()( const Statistics &s ) const { return seconds( s.hashDuration ) / double( std::max<size_t>( s.hashCount, 1 ) ); }
};

struct PerComputeDurationMetric : Metric
{
	PerComputeDurationMetric() : Metric{ "time spent per compute process", "performanceMonitor:perComputeDuration", "Time per compute : " } {}
	Seconds operator()( const Statistics &s ) const { return seconds( s.computeDuration ) / double( std::max<size_t>( s.computeCount, 1 ) ); }
};

struct HashCountMetric : Metric
{
	HashCountMetric() : Metric{ "number of hash processes", "performanceMonitor:hashCount", "Hash count : " } {}
	size_t operator()( const Statistics &s ) const { return s.hashCount; }
};

struct ComputeCountMetric : Metric
{
	ComputeCountMetric() : Metric{ "number of compute processes", "performanceMonitor:computeCount", "Compute count : " } {}
	size_t operator()( const Statistics &s ) const { return s.computeCount; }
};

struct HashesPerComputeMetric : Metric
{
	HashesPerComputeMetric() : Metric{ "number of hash processes per compute process", "performanceMonitor:hashesPerCompute", "Hashes per compute : " } {}
	double operator()( const Statistics &s ) const
	{
		return s.computeCount > 1 ? double( s.hashCount ) / double( s.computeCount ) : double( s.hashCount );
	}
};

/// Calls `f` with the metric object of `metric`; `Invalid` for any value
/// outside the enumeration's metrics.
template<typename F>
decltype( auto ) dispatchMetric( PerformanceMetric metric, F &&f )
{
	switch( metric )
	{
		case TotalDuration : return f( TotalDurationMetric() );
		case HashDuration : return f( HashDurationMetric() );
		case ComputeDuration : return f( ComputeDurationMetric() );
		case PerHashDuration : return f( PerHashDurationMetric() );
		case PerComputeDuration : return f( PerComputeDurationMetric() );
		case HashCount : return f( HashCountMetric() );
		case ComputeCount : return f( ComputeCountMetric() );
		case HashesPerCompute : return f( HashesPerComputeMetric() );
		default : return f( InvalidMetric() );
	}
}

/// The metric's value as a plain number, for ratios between values.
inline double toDouble( Seconds value ) { return value.count(); }
inline double toDouble( double value ) { return value; }
inline double toDouble( size_t value ) { return double( value ); }

/// A duration in seconds in the stream's current number format, followed by
/// its unit, singular for exactly one second either way.
inline std::ostream &writeSeconds( std::ostream &o, Seconds value )
{
	const double count = value.count();
	return o << count << ( count == 1 || count == -1 ? " second" : " seconds" );
}

} // namespace Detail

} // namespace MonitorAlgo

} // namespace Korvel
