/*
 * Turns the statistics of a performance monitor into text. A run-time metric is dispatched to its
 * metric object, for which a template ranks the plugs by value, drops zeros and writes the rest as
 * aligned rows. The full report puts the total for each metric first and then joins the sections
 * of the single metrics, in the order of the enumeration.
 */
#include "Korvel/monitoring/MonitorAlgo.h"

#include "PerformanceMetrics.h"

#include "Korvel/graph/ScriptNode.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Korvel::MonitorAlgo;
using namespace Korvel::MonitorAlgo::Detail;

// The text reports of a performance monitor.

namespace
{

struct PlugAndStatistics
{
	// Not owned: the keys of the monitor's map keep the plug alive while a section is built.
	const Plug *plug;
	Statistics statistics;
};

void writeValue( std::ostream &o, size_t value )
{
	o << value;
}

void writeValue( std::ostream &o, double value )
{
	o << value;
}

void writeValue( std::ostream &o, Seconds value )
{
	writeSeconds( o, value );
}

void writeValue( std::ostream &o, const std::string &value )
{
	o << value;
}

/// Rows of two blanks, the name padded to four more than the longest name,
/// and the value, with numbers in fixed notation.
template<typename Value>
void outputItems( const std::vector<std::pair<std::string, Value>> &items, std::ostream &o )
{
	size_t width = 0;
	for( const auto &item : items )
	{
		width = std::max( width, item.first.size() );
	}
	// Names of 5 and 8 characters give a width of 12, so values start after 14 characters, the two
	// leading blanks included.
	width += 4;

	o << std::fixed << std::setprecision( 6 ) << std::setfill( ' ' );
	for( const auto &item : items )
	{
		// The width holds for one output only, so it is set again for each name and does not pad
		// the value.
		o << "  " << std::left << std::setw( width ) << item.first;
		writeValue( o, item.second );
		o << "\n";
	}
}

/// The plug named relative to its script, or from the root of its tree when
/// it has none.
std::string reportName( const Plug *plug )
{
	return plug->relativeName( plug->ancestor<ScriptNode>() );
}

template<typename MetricType>
std::string formatSection( const PerformanceMonitor &monitor, const MetricType &metric, size_t maxLines )
{
	using Value = decltype( metric( Statistics() ) );

	const PerformanceMonitor::StatisticsMap &all = monitor.allStatistics();
	std::vector<PlugAndStatistics> sorted;
	sorted.reserve( all.size() );
	for( const auto &[plug, statistics] : all )
	{
		sorted.push_back( { plug.get(), statistics } );
	}
	// Largest first. The metrics divide by at least 1, so no undefined ratio can upset the
	// ordering. Plugs with equal values come in no fixed order.
	std::sort(
		sorted.begin(), sorted.end(),
		[&metric] ( const PlugAndStatistics &a, const PlugAndStatistics &b ) {
			return metric( a.statistics ) > metric( b.statistics );
		}
	);

	std::vector<std::pair<std::string, Value>> items;
	for( const PlugAndStatistics &entry : sorted )
	{
		if( items.size() >= maxLines )
		{
			break;
		}
		const Value value = metric( entry.statistics );
		// The values are in falling order, so nothing after the first zero is worth a row.
		if( value == Value( 0 ) )
		{
			break;
		}
		items.emplace_back( reportName( entry.plug ), value );
	}

	if( items.empty() )
	{
		return "";
	}

	std::ostringstream o;
	// The number of rows written, which may be below `maxLines`.
	o << "Top " << items.size() << " plugs by " << metric.description << " :\n\n";
	outputItems( items, o );
	return o.str();
}

/// ": " and the metric's value of `statistics`, in the report's number format.
template<typename MetricType>
std::string summaryValue( const MetricType &metric, const Statistics &statistics )
{
	std::ostringstream o;
	// Formatted here because the totals reach `outputItems` as strings, which its number format
	// does not touch.
	o << std::fixed << std::setprecision( 6 ) << ": ";
	writeValue( o, metric( statistics ) );
	return o.str();
}

} // namespace

std::string MonitorAlgo::formatStatistics( const PerformanceMonitor &monitor, PerformanceMetric metric, size_t maxLines )
{
	// A value outside the metrics dispatches to one that is zero for all records, so the result is
	// an empty string.
	return dispatchMetric( metric, [&] ( const auto &m ) { return formatSection( monitor, m, maxLines ); } );
}

std::string MonitorAlgo::formatStatistics( const PerformanceMonitor &monitor, size_t maxLines )
{
	std::vector<std::pair<std::string, std::string>> totals;
	for( int metric = g_firstMetric; metric <= g_lastMetric; ++metric )
	{
		totals.push_back(
			dispatchMetric(
				PerformanceMetric( metric ),
				[&] ( const auto &m ) {
					// Metrics differ in value type, so each total becomes text to fit one list.
					// Ratios come from the combined record: 6 hashes and 3 computes give 2,
					// whatever the single plugs' ratios are.
					return std::make_pair( std::string( "Total " ) + m.description, summaryValue( m, monitor.combinedStatistics() ) );
				}
			)
		);
	}

	std::ostringstream o;
	o << "PerformanceMonitor Summary :\n\n";
	outputItems( totals, o );
	o << "\n";

	for( int metric = g_firstMetric; metric <= g_lastMetric; ++metric )
	{
		// The blank line goes between sections, hence none before the first.
		if( metric != g_firstMetric )
		{
			o << "\n";
		}
		o << formatStatistics( monitor, PerformanceMetric( metric ), maxLines );
	}
	return o.str();
}
