#pragma once

#include <cstddef>
#include <string>

namespace Korvel
{

class ContextMonitor;
class Node;
class PerformanceMonitor;

/// Text reports and node annotations made from the statistics of the
/// monitors. Like the monitors' accessors, each function merges the
/// monitor's per-thread records first.
namespace MonitorAlgo
{

/// The measures by which plugs are ranked and nodes annotated. Values
/// outside `TotalDuration` to `HashesPerCompute` are treated as `Invalid`.
enum PerformanceMetric
{
	Invalid = 0,
	TotalDuration = 1,
	HashDuration = 2,
	ComputeDuration = 3,
	PerHashDuration = 4,
	PerComputeDuration = 5,
	HashCount = 6,
	ComputeCount = 7,
	HashesPerCompute = 8
};

/// @name Reports
/// @{

/// The plugs that rank highest under `metric`, at most `maxLines` of them,
/// named relative to their script: "Top N plugs by DESCRIPTION :", a blank
/// line, and one row per plug. Plugs whose value is zero are not listed;
/// with no row to list the result is empty.
std::string formatStatistics( const PerformanceMonitor &monitor, PerformanceMetric metric, size_t maxLines );
/// The totals of every metric, then the section of each metric in turn.
std::string formatStatistics( const PerformanceMonitor &monitor, size_t maxLines );

/// @}

/// @name Annotations
/// Each node below `root` (never `root` itself) is annotated with the value
/// of its own plugs and of the nodes inside it, coloured from black to half
/// red by its value relative to the largest among its siblings; nodes whose
/// value is zero are left as they are. `persistent` is handed to
/// `MetadataAlgo::addAnnotation`.
/// @{

void annotate( Node &root, const PerformanceMonitor &monitor, PerformanceMetric metric, bool persistent );
/// Every metric in turn.
void annotate( Node &root, const PerformanceMonitor &monitor, bool persistent );
/// The number of contexts of each node and the variables that took more
/// than one value in them, as the annotation "contextMonitor".
void annotate( Node &root, const ContextMonitor &monitor, bool persistent );

/// Removes the annotations of every metric from `root` and all the nodes
/// below it.
void removePerformanceAnnotations( Node &root );
/// Removes the "contextMonitor" annotations from `root` and all the nodes
/// below it.
void removeContextAnnotations( Node &root );

/// @}

} // namespace MonitorAlgo

} // namespace Korvel
