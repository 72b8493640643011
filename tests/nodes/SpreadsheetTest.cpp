/*
 * Checks what a spreadsheet passes to its outputs and how it reports its dependencies. The helper
 * gives cells values that tell where they came from: 21 is row 2, column "a", while 1 and 2 come
 * from the default row. The tests change the selector or the enabled flags, then look at the
 * output's value, its hash, or the input plug it traces back to, which have to agree. Further
 * tests cover the direct dependents of inputs, the table of resolved rows, and what happens once
 * cells are removed.
 */
#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/CountingAllocator.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/CompoundObject.h"
#include "Tavrix/Exception.h"
#include "Tavrix/NullObject.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace Korvel;
using ComputeTest::EngineTest;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;
using RowPlug = Spreadsheet::RowPlug;
using CellPlug = Spreadsheet::CellPlug;

// Row 0 is the default row, so the rows made from a list of names begin at 1.
CellPlug *cell( Spreadsheet *s, size_t row, const std::string &column )
{
	return s->rowsPlug()->getChild<RowPlug>( row )->cellsPlug()->getChild<CellPlug>( column );
}

IntPlug *out( Spreadsheet *s, const std::string &column )
{
	return s->outPlug()->getChild<IntPlug>( column );
}

/// A spreadsheet with the integer columns "a" and "b" and a row for each
/// name, whose cells hold ten times the row's index plus 1 and 2 (the
/// default row's 1 and 2).
SpreadsheetPtr sheet( const Names &rowNames )
{
	SpreadsheetPtr s = new Spreadsheet( "sheet" );
	Spreadsheet::RowsPlug *rows = s->rowsPlug();
	IntPlugPtr a = new IntPlug( "a", Plug::In, 1 );
	IntPlugPtr b = new IntPlug( "b", Plug::In, 2 );
	// Adding the columns first gives the default row its cells, with the plugs' default values 1
	// and 2, and the rows added below come with both cells as well.
	rows->addColumn( a.get() );
	rows->addColumn( b.get() );
	for( size_t i = 1; i <= rowNames.size(); ++i )
	{
		RowPlug *row = rows->addRow();
		// Index i counts the default row and the list of names does not, hence i - 1.
		row->namePlug()->setValue( rowNames[i - 1] );
		cell( s.get(), i, "a" )->valuePlug<IntPlug>()->setValue( int( 10 * i + 1 ) );
		cell( s.get(), i, "b" )->valuePlug<IntPlug>()->setValue( int( 10 * i + 2 ) );
	}
	return s;
}

// Gathers what affects() reports for one input. The set drops order and repeats, so tests compare
// just which plugs are named. These are direct dependents; the ones further along are reached
// through dirty propagation.
std::set<const Plug *> affected( const Spreadsheet *s, const Plug *input )
{
	DependencyNode::AffectedPlugsContainer outputs;
	s->affects( input, outputs );
	return std::set<const Plug *>( outputs.begin(), outputs.end() );
}

class SpreadsheetTest : public EngineTest
{
};

TEST_F( SpreadsheetTest, AFreshSpreadsheet )
{
	SpreadsheetPtr s = new Spreadsheet;
	EXPECT_EQ( s->typeId(), Tavrix::TypeId( SpreadsheetTypeId ) );
	EXPECT_STREQ( s->typeName(), "Korvel::Spreadsheet" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( SpreadsheetTypeId ), Tavrix::TypeId( ComputeNodeTypeId ) );
	for( Tavrix::TypeId base : { SpreadsheetTypeId, ComputeNodeTypeId, DependencyNodeTypeId, NodeTypeId, GraphComponentTypeId } )
	{
		EXPECT_TRUE( s->isInstanceOf( base ) ) << base;
	}
	EXPECT_EQ( s->getName(), "Spreadsheet" );

	// The comparison covers order as well as names, so adding or moving a child of the node means
	// changing this list.
	EXPECT_EQ( childNames( s.get() ), ( Names{ "user", "enabled", "selector", "rows", "out", "activeRowNames", "resolvedRows", "__rowsMap", "__rowIndex" } ) );
	EXPECT_EQ( s->enabledPlug(), s->getChild<BoolPlug>( "enabled" ) );
	// The plug applies no substitutions of its own. Expanding a selector such as "${row}", which a
	// test below relies on, is left to the node.
	EXPECT_EQ( s->selectorPlug()->substitutions(), 0u );
	EXPECT_EQ( s->rowsPlug()->direction(), Plug::In );
	EXPECT_EQ( childNames( s->rowsPlug() ), Names{ "default" } );
	EXPECT_EQ( s->outPlug()->direction(), Plug::Out );
	EXPECT_TRUE( s->outPlug()->children().empty() );
	EXPECT_EQ( s->rowIndexPlug()->minValue(), std::numeric_limits<int>::min() );
	EXPECT_EQ( s->rowIndexPlug()->maxValue(), std::numeric_limits<int>::max() );
	EXPECT_EQ( s->rowsMapPlug()->defaultValue()->typeId(), Tavrix::NullObject::staticTypeId() );

	// The default row exists from the start, but it is neither a resolved row nor an active name:
	// with no other rows the index is 0 and both collections are empty.
	EXPECT_EQ( s->rowIndexPlug()->getValue(), 0 );
	EXPECT_TRUE( s->resolvedRowsPlug()->getValue()->members().empty() );
	EXPECT_TRUE( s->activeRowNamesPlug()->getValue()->readable().empty() );
}

TEST_F( SpreadsheetTest, OutputsPassTheActiveRowWithTheDefaultRowForDisabledCells )
{
	SpreadsheetPtr s = sheet( { "x", "y" } );
	cell( s.get(), 1, "b" )->enabledPlug()->setValue( false );

	struct Case { std::string selector; bool enabled; int a; int b; };
	// For "x" the result is 11 from row 1, but 2 for "b", whose cell in that row is disabled. "z"
	// matches nothing, and a disabled node ignores the match for "y", so both of these give the
	// default row's 1 and 2.
	const Case cases[] = {
		{ "x", true, 11, 2 },
		{ "y", true, 21, 22 },
		{ "z", true, 1, 2 },
		{ "y", false, 1, 2 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.selector + ( c.enabled ? "" : " disabled" ) );
		s->selectorPlug()->setValue( c.selector );
		s->enabledPlug()->setValue( c.enabled );
		EXPECT_EQ( out( s.get(), "a" )->getValue(), c.a );
		EXPECT_EQ( out( s.get(), "b" )->getValue(), c.b );
	}

	// The last case left the node disabled with "y" selected, so both plugs are set again before
	// tracing.
	s->enabledPlug()->setValue( true );
	s->selectorPlug()->setValue( "x" );
	// Tracing takes the same fallback as the values did: "a" leads to row 1, and "b" to the
	// default row because row 1's cell is disabled.
	EXPECT_EQ( s->activeInPlug( out( s.get(), "a" ) ), cell( s.get(), 1, "a" )->valuePlug() );
	EXPECT_EQ( s->activeInPlug( out( s.get(), "b" ) ), cell( s.get(), 0, "b" )->valuePlug() );

	// The default row's cells serve whether they are enabled or not.
	cell( s.get(), 0, "b" )->enabledPlug()->setValue( false );
	// Row 1's cell and the default row's are both disabled now. The fallback ends at the default
	// row, so its 2 is still passed.
	EXPECT_EQ( out( s.get(), "b" )->getValue(), 2 );
	s->selectorPlug()->setValue( "z" );
	EXPECT_EQ( out( s.get(), "a" )->getValue(), 1 );
	EXPECT_EQ( out( s.get(), "b" )->getValue(), 2 );

	// Disabled, the default row's plugs pass.
	EXPECT_EQ( s->correspondingInput( out( s.get(), "a" ) ), cell( s.get(), 0, "a" )->valuePlug() );
	// Only an output that has a matching cell has a corresponding input. The parent of the
	// outputs, the selector and a cell's own value give null.
	EXPECT_EQ( s->correspondingInput( s->outPlug() ), nullptr );
	EXPECT_EQ( s->correspondingInput( s->selectorPlug() ), nullptr );
	EXPECT_EQ( s->correspondingInput( cell( s.get(), 1, "a" )->valuePlug() ), nullptr );
}

TEST_F( SpreadsheetTest, AnOutputHashesAsTheCellItPasses )
{
	SpreadsheetPtr s = sheet( { "x", "y" } );
	s->selectorPlug()->setValue( "${row}" );

	Context context;
	const Tavrix::InternedString row( "row" );
	// Spelling out std::string turns the literals into strings, so the context receives text and
	// not a character pointer. "none" matches no row and so covers the default row.
	for( const std::string name : { "x", "y", "none" } )
	{
		SCOPED_TRACE( name );
		context.set( row, name );
		Context::Scope scope( &context );
		// The trace runs inside the scope, because the selector reads "row" from the current
		// context. Outside it a different row could be found.
		const ValuePlug *active = s->activeInPlug( out( s.get(), "a" ) );
		EXPECT_EQ( out( s.get(), "a" )->hash(), active->hash() );
	}

	// Contexts that select the same row share its value.
	context.set( row, std::string( "x" ) );
	Tavrix::MurmurHash first;
	{
		Context::Scope scope( &context );
		first = out( s.get(), "b" )->hash();
	}
	// The added variable has nothing to do with the selector or the cells. If the output's hash
	// took in the whole context, it would change here and the cached value could not be shared.
	context.set( Tavrix::InternedString( "other" ), 1 );
	Context::Scope scope( &context );
	EXPECT_EQ( out( s.get(), "b" )->hash(), first );
}

TEST_F( SpreadsheetTest, CompoundColumnsTraceEachChild )
{
	SpreadsheetPtr s = sheet( { "x" } );
	ValuePlugPtr compound = new ValuePlug( "c" );
	compound->addChild( new IntPlug( "x", Plug::In, 5 ) );
	compound->addChild( new IntPlug( "y", Plug::In, 6 ) );
	// This column arrives after the row, and the existing row gets a cell for it too, as the
	// lookups of row 1 below need.
	s->rowsPlug()->addColumn( compound.get() );
	s->selectorPlug()->setValue( "x" );

	ValuePlug *outC = s->outPlug()->getChild<ValuePlug>( "c" );
	IntPlug *outX = outC->getChild<IntPlug>( "x" );
	IntPlug *outY = outC->getChild<IntPlug>( "y" );
	CellPlug *rowCell = cell( s.get(), 1, "c" );
	IntPlug *cellX = rowCell->valuePlug()->getChild<IntPlug>( "x" );
	// Just "x" is changed, so outX gives 50 while outY still gives the column's default of 6.
	cellX->setValue( 50 );
	EXPECT_EQ( outX->getValue(), 50 );
	EXPECT_EQ( outY->getValue(), 6 );
	EXPECT_EQ( s->activeInPlug( outX ), cellX );
	EXPECT_EQ( s->correspondingInput( outY ), cell( s.get(), 0, "c" )->valuePlug()->getChild<IntPlug>( "y" ) );

	// Tracing an output, done for every hash of it, allocates nothing.
	size_t allocations = 0;
	const ValuePlug *traced = nullptr;
	{
		// The block limits the count to this one call, and the result is checked after it, so that
		// the test macros' own allocations stay out. The reads above have already computed the row
		// index for this selector.
		AllocationCounter counter;
		traced = s->activeInPlug( outX );
		allocations = counter.count();
	}
	EXPECT_EQ( traced, cellX );
	EXPECT_EQ( allocations, 0u );

	// A cell's child feeds the output child of the same name alone, whereas the cell's enabled
	// plug switches the whole cell and so affects both children.
	EXPECT_EQ( affected( s.get(), cellX ), ( std::set<const Plug *>{ outX, s->resolvedRowsPlug() } ) );
	EXPECT_EQ( affected( s.get(), rowCell->enabledPlug() ), ( std::set<const Plug *>{ outX, outY, s->resolvedRowsPlug() } ) );
	rowCell->enabledPlug()->setValue( false );
	// With the cell disabled, the 50 set in row 1 gives way to the default row's 5.
	EXPECT_EQ( outX->getValue(), 5 );
}

TEST_F( SpreadsheetTest, WhatEachInputAffects )
{
	SpreadsheetPtr s = sheet( { "x" } );
	const Plug *outA = out( s.get(), "a" );
	const Plug *outB = out( s.get(), "b" );
	RowPlug *row = s->rowsPlug()->getChild<RowPlug>( 1 );
	RowPlug *defaultRow = s->rowsPlug()->defaultRow();
	using Plugs = std::set<const Plug *>;

	// The selector is not reported as affecting the outputs directly: it acts through the row
	// index, which in turn affects them.
	EXPECT_EQ( affected( s.get(), s->selectorPlug() ), Plugs{ s->rowIndexPlug() } );
	EXPECT_EQ( affected( s.get(), s->enabledPlug() ), Plugs{ s->rowIndexPlug() } );
	EXPECT_EQ( affected( s.get(), s->rowIndexPlug() ), ( Plugs{ outA, outB } ) );
	EXPECT_EQ( affected( s.get(), s->rowsMapPlug() ), ( Plugs{ s->rowIndexPlug(), s->activeRowNamesPlug() } ) );
	// The default row's name and enabled plugs are reported just like those of the named row.
	for( const RowPlug *r : { row, defaultRow } )
	{
		SCOPED_TRACE( r->getName().string() );
		EXPECT_EQ( affected( s.get(), r->namePlug() ), ( Plugs{ s->rowsMapPlug(), s->resolvedRowsPlug() } ) );
		EXPECT_EQ( affected( s.get(), r->enabledPlug() ), ( Plugs{ s->rowsMapPlug(), s->resolvedRowsPlug() } ) );
	}
	EXPECT_EQ( affected( s.get(), cell( s.get(), 1, "b" )->valuePlug() ), ( Plugs{ outB, s->resolvedRowsPlug() } ) );
	EXPECT_EQ( affected( s.get(), cell( s.get(), 0, "a" )->enabledPlug() ), ( Plugs{ outA, s->resolvedRowsPlug() } ) );
	EXPECT_TRUE( affected( s.get(), outA ).empty() );
	// The rows plug is a parent of other plugs, and asking what it affects is an error rather than
	// an empty answer.
	EXPECT_THROW( affected( s.get(), s->rowsPlug() ), Tavrix::Exception );

	// Through dirty propagation, renaming a row reaches every output that
	// follows the choice of row.
	std::set<const Plug *> dirtied;
	// The slot holds a reference to `dirtied`. The connection is declared after the set and so is
	// destroyed first, which keeps the slot from outliving it.
	boost::signals2::scoped_connection connection = s->plugDirtiedSignal().connect( [&dirtied]( Plug *plug ) { dirtied.insert( plug ); } );
	// The change travels from the name to the table, then to the row index, and from there to both
	// outputs.
	row->namePlug()->setValue( "renamed" );
	for( const Plug *p : std::vector<const Plug *>{ s->rowsMapPlug(), s->rowIndexPlug(), s->activeRowNamesPlug(), s->resolvedRowsPlug(), outA, outB } )
	{
		EXPECT_TRUE( dirtied.count( p ) ) << p->getName().string();
	}
}

TEST_F( SpreadsheetTest, ResolvedRowsHoldEachEnabledNamedRow )
{
	SpreadsheetPtr s = sheet( { "x", "x", "", "off", "y", "z" } );
	s->rowsPlug()->getChild<RowPlug>( 4 )->enabledPlug()->setValue( false );
	cell( s.get(), 5, "b" )->enabledPlug()->setValue( false );
	cell( s.get(), 6, "b" )->enabledPlug()->setValue( false );

	Tavrix::ConstCompoundObjectPtr resolved = s->resolvedRowsPlug()->getValue();
	// Of the six rows, the empty name and the disabled "off" are left out and the two "x" rows
	// share a key, which leaves "x", "y" and "z".
	EXPECT_EQ( resolved->members().size(), 3u );
	// Gives -1 when the row or the column is absent, a number that no cell in this sheet holds.
	auto value = [&]( const char *row, const char *column ) {
		const Tavrix::CompoundObject *values = resolved->member<Tavrix::CompoundObject>( row );
		const Tavrix::IntData *data = values ? values->member<Tavrix::IntData>( column ) : nullptr;
		return data ? data->readable() : -1;
	};
	// 11 and not 21: of two rows with the same name, the first one is kept.
	EXPECT_EQ( value( "x", "a" ), 11 );
	EXPECT_EQ( value( "x", "b" ), 12 );
	EXPECT_EQ( value( "y", "a" ), 51 );
	// Row 5's "b" is disabled, so the default row's 2 appears in place of 52.
	EXPECT_EQ( value( "y", "b" ), 2 );
	// The default value stands in as one shared object.
	EXPECT_EQ(
		resolved->member<Tavrix::CompoundObject>( "y" )->members().at( "b" ),
		resolved->member<Tavrix::CompoundObject>( "z" )->members().at( "b" )
	);

	// Names are keys as they are written, and nothing is selected.
	s->rowsPlug()->getChild<RowPlug>( 3 )->namePlug()->setValue( "*" );
	// Row 3 was skipped for its empty name. Renamed to "*", it adds a fourth key and does not act
	// as a pattern.
	EXPECT_EQ( s->resolvedRowsPlug()->getValue()->members().size(), 4u );
}

TEST_F( SpreadsheetTest, ARowWithoutACellGivesTheDefaultValue )
{
	SpreadsheetPtr s = sheet( { "x" } );
	s->selectorPlug()->setValue( "x" );
	ValuePlug *cells = s->rowsPlug()->getChild<RowPlug>( 1 )->cellsPlug();
	// The cell is taken from row 1 alone, and the default row keeps its own "b" for the fallback.
	cells->removeChild( cells->getChild( "b" ) );

	EXPECT_EQ( out( s.get(), "a" )->getValue(), 11 );
	// A missing cell behaves like a disabled one: the output and the resolved row both give the
	// default 2.
	EXPECT_EQ( out( s.get(), "b" )->getValue(), 2 );
	Tavrix::ConstCompoundObjectPtr resolved = s->resolvedRowsPlug()->getValue();
	EXPECT_EQ( resolved->member<Tavrix::CompoundObject>( "x" )->member<Tavrix::IntData>( "b" )->readable(), 2 );

	// Without the default row's cell either, reading fails clearly.
	ValuePlug *defaultCells = s->rowsPlug()->defaultRow()->cellsPlug();
	defaultCells->removeChild( defaultCells->getChild( "b" ) );
	// With no cell left to fall back on, the error names both the rows plug and the output that
	// wanted a value.
	EXPECT_THROWS_WITH_TEXT(
		ProcessException, [&] { out( s.get(), "b" )->getValue(); },
		"sheet.out.b : No cell of \"sheet.rows\" feeds \"sheet.out.b\": the default row lacks it too"
	);
	// The failure stays within its column, and "a" still reads 11 from row 1.
	EXPECT_EQ( out( s.get(), "a" )->getValue(), 11 );
}

} // namespace
