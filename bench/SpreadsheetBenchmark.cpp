// Benchmarks of a spreadsheet's row selection: an output of a spreadsheet of
// 1,000 rows read for 10,000 different selector values per iteration, each
// read in a context of its own, the selector being "${name}" (exact names)
// or "${scene:path}" (exact paths), without or with a few pattern rows above
// the others. One in ten values names a row; the others select the default
// row, after trying the patterns. The contexts also hold a variable that no
// earlier iteration used, so that every read hashes afresh.
//
// The peer is the same reads, in the same iteration, of a spreadsheet of 10
// rows: "ratioToTenRows" shows what the size of the table adds to a read.
// "tableBuilds" counts the computes of the lookup table over the whole run,
// which must be 1; "rowIndexComputesPerRead" the computes of the row index
// (a selector value seen in an earlier iteration finds its index cached).
//
// And the rows plug's look-up of a row by name, against a hash map.

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/StringAlgo.h"

#include "benchmark/benchmark.h"

#include <atomic>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

constexpr size_t g_readsPerIteration = 10000;

/// Counts the computes of two plugs while it is active.
class ComputeCounter : public Monitor
{

	public :

		ComputeCounter( const Plug *table, const Plug *index )
			:	m_table( table ), m_index( index )
		{
		}

		std::atomic<size_t> tableComputes { 0 };
		std::atomic<size_t> indexComputes { 0 };

	protected :

		void processStarted( const Process *process ) override
		{
			if( process->type() != g_computeType )
			{
				return;
			}
			tableComputes += process->plug() == m_table;
			indexComputes += process->plug() == m_index;
		}

		void processFinished( const Process * ) override
		{
		}

	private :

		const Plug *m_table;
		const Plug *m_index;
		const InternedString g_computeType = InternedString( "computeNode:compute" );

};

/// A spreadsheet with one integer column and `numRows` rows, named
/// "/shot" followed by multiples of `step`, below the pattern rows.
SpreadsheetPtr sheet( size_t numRows, size_t step, bool patterns, const std::string &selector )
{
	SpreadsheetPtr s = new Spreadsheet;
	IntPlugPtr a = new IntPlug( "a" );
	s->rowsPlug()->addColumn( a.get() );
	std::vector<std::string> names;
	if( patterns )
	{
		names = { "/nothing*", "/no?", "/none/..." };
	}
	for( size_t i = 0; i < numRows; ++i )
	{
		names.push_back( "/shot" + std::to_string( i * step ) );
	}
	for( const std::string &name : names )
	{
		Spreadsheet::RowPlug *row = s->rowsPlug()->addRow();
		row->namePlug()->setValue( name );
		row->cellsPlug()->getChild<Spreadsheet::CellPlug>( "a" )->valuePlug<IntPlug>()->setValue( int( row->index() ) );
	}
	s->selectorPlug()->setValue( selector );
	return s;
}

double seconds( std::chrono::steady_clock::duration d )
{
	return std::chrono::duration<double>( d ).count();
}

// Arguments: whether the selector is the scene path, and whether there are
// pattern rows.
void BM_SpreadsheetSelect( benchmark::State &state )
{
	const bool scenePath = state.range( 0 );
	const bool patterns = state.range( 1 );

	// Identical spreadsheets share their cached values, so those of the
	// benchmark's earlier runs must not serve this one.
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	const std::string selector = scenePath ? "${scene:path}" : "${name}";
	const SpreadsheetPtr large = sheet( 1000, 10, patterns, selector );
	const SpreadsheetPtr small = sheet( 10, 1000, patterns, selector );
	const IntPlug *largeOut = large->outPlug()->getChild<IntPlug>( "a" );
	const IntPlug *smallOut = small->outPlug()->getChild<IntPlug>( "a" );

	const InternedString variable( scenePath ? "scene:path" : "name" );
	std::vector<std::string> names;
	std::vector<std::vector<InternedString>> paths;
	for( size_t i = 0; i < g_readsPerIteration; ++i )
	{
		names.push_back( "/shot" + std::to_string( i ) );
		paths.push_back( StringAlgo::matchPatternPath( names.back(), '/' ) );
	}

	static std::atomic<int> g_neverSeen( 0 );
	const InternedString iterationName( "benchmark:iteration" );
	Context base( *Context::current() );

	bool selectsTheRows = true;
	auto readAll = [&]( const IntPlug *out, size_t step ) {
		for( size_t i = 0; i < g_readsPerIteration; ++i )
		{
			Context::EditableScope scope( &base );
			if( scenePath )
			{
				scope.set( variable, &paths[i] );
			}
			else
			{
				scope.set( variable, &names[i] );
			}
			const int value = out->getValue();
			// The rows follow the pattern rows, one per multiple of `step`.
			const int expected = i % step ? 0 : int( i / step + 1 + ( patterns ? 3 : 0 ) );
			selectsTheRows &= value == expected;
		}
	};

	boost::intrusive_ptr<ComputeCounter> counter = new ComputeCounter( large->rowsMapPlug(), large->rowIndexPlug() );
	Monitor::Scope monitorScope( counter, true );

	using Clock = std::chrono::steady_clock;
	double largeSeconds = 0;
	double smallSeconds = 0;
	for( auto _ : state )
	{
		base.set( iterationName, g_neverSeen.fetch_add( 1, std::memory_order_relaxed ) );
		const Clock::time_point largeStart = Clock::now();
		readAll( largeOut, 10 );
		const Clock::time_point largeEnd = Clock::now();
		readAll( smallOut, 1000 );
		const Clock::time_point smallEnd = Clock::now();
		state.SetIterationTime( seconds( largeEnd - largeStart ) );
		largeSeconds += seconds( largeEnd - largeStart );
		smallSeconds += seconds( smallEnd - largeEnd );
	}

	if( !selectsTheRows )
	{
		state.SkipWithError( "A read selected another row than the one named" );
	}
	const double reads = double( state.iterations() ) * g_readsPerIteration;
	state.counters["readNs"] = reads ? largeSeconds * 1e9 / reads : 0;
	state.counters["tenRowsReadNs"] = reads ? smallSeconds * 1e9 / reads : 0;
	state.counters["ratioToTenRows"] = smallSeconds ? largeSeconds / smallSeconds : 0;
	state.counters["tableBuilds"] = double( counter->tableComputes );
	state.counters["rowIndexComputesPerRead"] = reads ? counter->indexComputes / reads : 0;
}

BENCHMARK( BM_SpreadsheetSelect )
	->ArgNames( { "scenePath", "patterns" } )
	->Args( { 0, 0 } )->Args( { 1, 0 } )->Args( { 0, 1 } )->Args( { 1, 1 } )
	->UseManualTime()->Unit( benchmark::kMillisecond );

// `RowsPlug::row` finding each of a spreadsheet's rows by name, against a
// `std::unordered_map` find of the same names in a map of the same size.
void BM_SpreadsheetRowByName( benchmark::State &state )
{
	const size_t numRows = state.range( 0 );
	SpreadsheetPtr s = new Spreadsheet;
	Spreadsheet::RowsPlug *rows = s->rowsPlug();
	rows->addRows( numRows );
	std::vector<std::string> names;
	std::unordered_map<std::string, const Spreadsheet::RowPlug *> map;
	for( size_t i = 1; i <= numRows; ++i )
	{
		names.push_back( "/shot" + std::to_string( i ) );
		Spreadsheet::RowPlug *row = rows->getChild<Spreadsheet::RowPlug>( i );
		row->namePlug()->setValue( names.back() );
		map.emplace( names.back(), row );
	}

	using Clock = std::chrono::steady_clock;
	double rowSeconds = 0;
	double mapSeconds = 0;
	bool found = true;
	for( auto _ : state )
	{
		const Clock::time_point rowStart = Clock::now();
		for( size_t i = 0; i < numRows; ++i )
		{
			found &= rows->row( names[i] ) == rows->getChild( i + 1 );
		}
		const Clock::time_point rowEnd = Clock::now();
		for( size_t i = 0; i < numRows; ++i )
		{
			benchmark::DoNotOptimize( map.find( names[i] ) );
		}
		const Clock::time_point mapEnd = Clock::now();
		state.SetIterationTime( seconds( rowEnd - rowStart ) );
		rowSeconds += seconds( rowEnd - rowStart );
		mapSeconds += seconds( mapEnd - rowEnd );
	}
	if( !found )
	{
		state.SkipWithError( "A row was not found by its name" );
	}
	const double lookups = double( state.iterations() ) * numRows;
	state.counters["lookupNs"] = lookups ? rowSeconds * 1e9 / lookups : 0;
	state.counters["ratioToMap"] = mapSeconds ? rowSeconds / mapSeconds : 0;
}

BENCHMARK( BM_SpreadsheetRowByName )->Arg( 1000 )->Arg( 100000 )->UseManualTime()->Unit( benchmark::kMillisecond );

} // namespace
