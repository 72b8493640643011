#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <atomic>
#include <string>

using namespace Korvel;

namespace
{

// Threads read the outputs of spreadsheets whose selector varies with the
// context, by name and by scene path, each value several times and from
// different threads, so that the rows scopes, the shared table and the row
// indices meet in the caches.
TEST( SpreadsheetConcurrency, ThreadsReadingDifferentSelectorsEachGetTheirRow )
{
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	const int numRows = 50;
	SpreadsheetPtr byName = new Spreadsheet( "byName" );
	SpreadsheetPtr byPath = new Spreadsheet( "byPath" );
	IntPlugPtr a = new IntPlug( "a", Plug::In, -1 );
	for( Spreadsheet *s : { byName.get(), byPath.get() } )
	{
		s->rowsPlug()->addColumn( a.get() );
		for( int i = 1; i <= numRows; ++i )
		{
			Spreadsheet::RowPlug *row = s->rowsPlug()->addRow();
			row->namePlug()->setValue( "/item" + std::to_string( i ) );
			row->cellsPlug()->getChild<Spreadsheet::CellPlug>( "a" )->valuePlug<IntPlug>()->setValue( i );
		}
	}
	byName->selectorPlug()->setValue( "${name}" );
	byPath->selectorPlug()->setValue( "${scene:path}" );
	const IntPlug *nameOut = byName->outPlug()->getChild<IntPlug>( "a" );
	const IntPlug *pathOut = byPath->outPlug()->getChild<IntPlug>( "a" );

	const int values = 400 * static_cast<int>( TestSupport::testScale() );
	const int readsPerValue = 4;
	const Tavrix::InternedString name( "name" );
	const Tavrix::InternedString scenePath( "scene:path" );
	std::atomic<int> wrong( 0 );
	tbb::parallel_for( 0, values * readsPerValue, [&]( int i ) {
		const int value = i % values;
		const std::string text = "/item" + std::to_string( value );
		Tavrix::InternedStringVectorDataPtr path = new Tavrix::InternedStringVectorData( Tavrix::StringAlgo::matchPatternPath( text, '/' ) );
		Context context( *Context::current() );
		context.set( name, text );
		context.set( scenePath, path.get() );
		Context::Scope scope( &context );
		const int expected = value >= 1 && value <= numRows ? value : -1;
		wrong += nameOut->getValue() != expected;
		wrong += pathOut->getValue() != expected;
	} );
	EXPECT_EQ( wrong, 0 );
}

} // namespace
