/*
 * Tests the plugs that hold a spreadsheet's table: a rows plug whose first child is the default
 * row, rows with a name, a switch and cells, and cells with a switch and a value. The tests edit
 * the table through addRow, addColumn, removeRow and removeColumn, then compare child names, cell
 * values and the spreadsheet's output plugs, which must follow the columns. A second concern is
 * the index behind row(), which has to keep up with renames, connections, moves between nodes and
 * undo. Refused row and column edits are checked to leave the table as it was.
 */
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Korvel;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;
using RowsPlug = Spreadsheet::RowsPlug;
using RowPlug = Spreadsheet::RowPlug;
using CellPlug = Spreadsheet::CellPlug;
using RowsPlugPtr = Spreadsheet::RowsPlugPtr;
using RowPlugPtr = Spreadsheet::RowPlugPtr;
using CellPlugPtr = Spreadsheet::CellPlugPtr;

// The column must exist in the row and hold an IntPlug. The result is a raw pointer owned by the
// cell.
IntPlug *intCell( RowPlug *row, const std::string &column )
{
	return row->cellsPlug()->getChild<CellPlug>( column )->valuePlug<IntPlug>();
}

/// A value plug that carries its own switch, as a cell may adopt it.
ValuePlugPtr switchedTemplate()
{
	// The switch must be named "enabled", the name addColumn() looks for when a cell is to adopt
	// it.
	ValuePlugPtr result = new ValuePlug( "switched" );
	result->addChild( new BoolPlug( "enabled" ) );
	result->addChild( new IntPlug( "value", Plug::In, 3 ) );
	return result;
}

/// A rows plug of no node, with rows named "a" and "b".
RowsPlugPtr rowsAB()
{
	// "a" and "b" are the values of the name plugs; as children the rows are called row1 and row2.
	// The default row is child 0, so the tests find them at indices 1 and 2.
	RowsPlugPtr rows = new RowsPlug( "rows" );
	rows->addRow()->namePlug()->setValue( "a" );
	rows->addRow()->namePlug()->setValue( "b" );
	return rows;
}

TEST( SpreadsheetPlugsTest, TypesAndAFreshRowsPlug )
{
	RowsPlugPtr rows = new RowsPlug( "rows" );
	RowPlugPtr row = new RowPlug;
	IntPlugPtr value = new IntPlug( "v" );
	CellPlugPtr cell = new CellPlug( "c", value.get() );

	// The type ids are written as numbers, so changing one fails here even if the constants and
	// the classes still agree.
	struct Case { const Tavrix::RunTimeTyped *object; Tavrix::TypeId id; const char *name; };
	const Case cases[] = {
		{ rows.get(), 110089, "Korvel::Spreadsheet::RowsPlug" },
		{ row.get(), 110090, "Korvel::Spreadsheet::RowPlug" },
		{ cell.get(), 110071, "Korvel::Spreadsheet::CellPlug" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( c.object->typeId(), c.id );
		EXPECT_STREQ( c.object->typeName(), c.name );
		EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( c.id ), c.name );
		EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( c.id ), ValuePlugTypeId );
		for( Tavrix::TypeId base : { c.id, Tavrix::TypeId( ValuePlugTypeId ), Tavrix::TypeId( PlugTypeId ), Tavrix::TypeId( GraphComponentTypeId ) } )
		{
			EXPECT_TRUE( c.object->isInstanceOf( base ) );
		}
		EXPECT_TRUE( c.object->isInstanceOf( c.name ) );
		EXPECT_FALSE( c.object->isInstanceOf( NodeTypeId ) );
	}

	EXPECT_EQ( childNames( rows.get() ), Names{ "default" } );
	EXPECT_EQ( rows->defaultRow()->direction(), Plug::In );
	// The default row is not found by name, neither by its child name nor by an empty one.
	EXPECT_EQ( rows->row( "default" ), nullptr );
	EXPECT_EQ( rows->row( "" ), nullptr );

	EXPECT_EQ( childNames( row.get() ), ( Names{ "name", "enabled", "cells" } ) );
	EXPECT_EQ( row->namePlug()->substitutions(), unsigned( Tavrix::StringAlgo::AllSubstitutions ) );
	EXPECT_TRUE( row->enabledPlug()->getValue() );
	EXPECT_EQ( childNames( cell.get() ), ( Names{ "enabled", "value" } ) );
	EXPECT_EQ( cell->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( cell->enabledPlug(), cell->getChild<BoolPlug>( "enabled" ) );
	EXPECT_TRUE( cell->valuePlug<IntPlug>() );
	EXPECT_FALSE( cell->valuePlug<StringPlug>() );

	EXPECT_FALSE( rows->acceptsChild( nullptr ) );
	EXPECT_FALSE( rows->acceptsChild( value.get() ) );
	const boost::intrusive_ptr<RowPlug> candidate = new RowPlug;
	EXPECT_TRUE( rows->acceptsChild( candidate.get() ) );
	EXPECT_THROW( rows->addChild( new IntPlug( "notARow" ) ), Tavrix::Exception );

	const auto registered = Metadata::value<Tavrix::BoolData>( rows.get(), "spreadsheet:columnsNeedSerialisation:promotable" );
	ASSERT_TRUE( registered );
	EXPECT_FALSE( registered->readable() );
}

TEST( SpreadsheetPlugsTest, RowsStartFromTheDefaultRow )
{
	SpreadsheetPtr s = new Spreadsheet;
	RowsPlug *rows = s->rowsPlug();
	IntPlugPtr value = new IntPlug( "a", Plug::In, 5 );
	EXPECT_EQ( rows->addColumn( value.get() ), 0u );

	CellPlug *defaultCell = rows->defaultRow()->cellsPlug()->getChild<CellPlug>( "a" );
	// Differs from the template's default of 5, so that the 7 found in the rows below can only
	// come from the default row.
	defaultCell->valuePlug<IntPlug>()->setValue( 7 );
	defaultCell->enabledPlug()->setValue( false );

	RowPlug *row1 = rows->addRow();
	RowPlug *row2 = rows->addRow();
	EXPECT_EQ( childNames( rows ), ( Names{ "default", "row1", "row2" } ) );
	for( RowPlug *row : { row1, row2 } )
	{
		SCOPED_TRACE( row->getName().string() );
		EXPECT_EQ( row->getFlags(), unsigned( Plug::Default ) );
		EXPECT_EQ( intCell( row, "a" )->getValue(), 7 );
		EXPECT_FALSE( row->cellsPlug()->getChild<CellPlug>( "a" )->enabledPlug()->getValue() );
		EXPECT_EQ( intCell( row, "a" )->direction(), Plug::In );
	}

	// The number asked for is that of the rows before; a name taken is
	// made unique.
	rows->removeRow( row1 );
	// Two children are left, default and row2, so row2 is asked for; it is taken and becomes row3.
	EXPECT_EQ( rows->addRow()->getName(), "row3" );
	rows->addRows( 2 );
	EXPECT_EQ( childNames( rows ), ( Names{ "default", "row2", "row3", "row4", "row5" } ) );
}

TEST( SpreadsheetPlugsTest, RowsAreFoundByName )
{
	SpreadsheetPtr s = new Spreadsheet;
	RowsPlug *rows = s->rowsPlug();
	RowPlug *row1 = rows->addRow();
	RowPlug *row2 = rows->addRow();

	// New rows have the empty name: the first one is found by it.
	EXPECT_EQ( rows->row( "" ), row1 );

	row1->namePlug()->setValue( "x" );
	row2->namePlug()->setValue( "x" );
	// Of rows that share a name the first is found; once it is renamed, the next one takes its
	// place.
	EXPECT_EQ( rows->row( "x" ), row1 );
	row1->namePlug()->setValue( "y" );
	EXPECT_EQ( rows->row( "x" ), row2 );
	EXPECT_EQ( rows->row( "y" ), row1 );
	EXPECT_EQ( rows->row( "" ), nullptr );

	// A name computed upstream is not pulled: the row is not found by it.
	NodePtr source = new Node( "source" );
	source->addChild( new StringPlug( "out", Plug::Out, "y" ) );
	// The output holds "y", the very name row1 had, so the null below shows that the connection
	// counts and not the text.
	row1->namePlug()->setInput( source->getChild<StringPlug>( "out" ) );
	EXPECT_EQ( rows->row( "y" ), nullptr );
	// Without the input the plug falls back to the value set before, "y".
	row1->namePlug()->setInput( nullptr );
	EXPECT_EQ( rows->row( "y" ), row1 );

	// A name from an input elsewhere is read through the connection, and
	// followed when that input is set.
	NodePtr box = new Node( "box" );
	box->addChild( new StringPlug( "rowName", Plug::In, "fromBox" ) );
	StringPlug *boxName = box->getChild<StringPlug>( "rowName" );
	row2->namePlug()->setInput( boxName );
	EXPECT_EQ( rows->row( "fromBox" ), row2 );
	EXPECT_EQ( rows->row( "x" ), nullptr );
	// Sets a plug of another node; the index has to notice through the connection that row2's name
	// changed.
	boxName->setValue( "changed" );
	EXPECT_EQ( rows->row( "changed" ), row2 );
	EXPECT_EQ( rows->row( "fromBox" ), nullptr );

	// Removed rows leave the index.
	rows->removeRow( row2 );
	EXPECT_EQ( rows->row( "changed" ), nullptr );
}

TEST( SpreadsheetPlugsTest, RowsWithoutANodeRereadTheirNames )
{
	RowsPlugPtr rows = rowsAB();
	RowPlug *row1 = rows->getChild<RowPlug>( 1 );
	RowPlug *row2 = rows->getChild<RowPlug>( 2 );
	EXPECT_EQ( rows->row( "a" ), row1 );
	EXPECT_EQ( rows->row( "b" ), row2 );
	// The rows plug belongs to no node, and still a rename after a lookup must show in the next
	// one.
	row1->namePlug()->setValue( "c" );
	EXPECT_EQ( rows->row( "a" ), nullptr );
	EXPECT_EQ( rows->row( "c" ), row1 );

	// Taken by a node, and let go again.
	SpreadsheetPtr s = new Spreadsheet;
	s->addChild( rows );
	row2->namePlug()->setValue( "d" );
	EXPECT_EQ( rows->row( "d" ), row2 );
	s->removeChild( rows );
	row2->namePlug()->setValue( "e" );
	EXPECT_EQ( rows->row( "e" ), row2 );
}

TEST( SpreadsheetPlugsTest, ARowWhoseNameCannotBeReadLeavesTheIndexUntilItCanBe )
{
	RowsPlugPtr rows = rowsAB();
	RowPlug *row1 = rows->getChild<RowPlug>( 1 );
	RowPlug *row2 = rows->getChild<RowPlug>( 2 );
	EXPECT_EQ( rows->row( "a" ), row1 );

	// Keeps the plug alive while it has no parent, to be put back later.
	PlugPtr name = row1->namePlug();
	row1->removeChild( name );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->row( "a" ); }, "Row \"rows.row1\" has no name plug" );
	// The other rows were read all the same.
	row2->namePlug()->setValue( "c" );
	// row2 is readable and now named "c", but lookups go on throwing as long as row1 cannot be
	// read.
	EXPECT_THROW( rows->row( "c" ), Tavrix::Exception );

	// Once the name can be read again, the row is found by it.
	row1->addChild( name );
	// addChild() puts the name last; this restores the order name, enabled, cells of a fresh row.
	row1->reorderChildren( { name, row1->getChild<Plug>( "enabled" ), row1->getChild<Plug>( "cells" ) } );
	EXPECT_EQ( rows->row( "a" ), row1 );
	EXPECT_EQ( rows->row( "c" ), row2 );

	// The same on a node: the row is dropped when its rows plug changes
	// parent, and comes back with the next reading of its name.
	NodePtr node = new Node( "node" );
	row1->removeChild( name );
	// The exception comes after the move: rows has its new parent all the same, which the
	// following checks rely on.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { node->addChild( rows ); }, "Row \"node.rows.row1\" has no name plug" );
	ASSERT_EQ( rows->parent(), node.get() );
	EXPECT_EQ( rows->row( "a" ), nullptr );
	EXPECT_EQ( rows->row( "c" ), row2 );
	row1->addChild( name );
	row1->reorderChildren( { name, row1->getChild<Plug>( "enabled" ), row1->getChild<Plug>( "cells" ) } );
	// On a node, putting the plug back does not make the row reappear; setting the name does.
	// Without a node, above, the next lookup was enough.
	EXPECT_EQ( rows->row( "a" ), nullptr );
	row1->namePlug()->setValue( "f" );
	EXPECT_EQ( rows->row( "f" ), row1 );
}

TEST( SpreadsheetPlugsTest, ColumnsAreAddedToEveryRowAndOutput )
{
	SpreadsheetPtr s = new Spreadsheet;
	RowsPlug *rows = s->rowsPlug();
	RowPlug *row1 = rows->addRow();
	// The template is dynamic, is limited to 10 and has the value 4 over a default of 0. The
	// copies must keep limit and value but not the dynamic flag.
	IntPlugPtr a = new IntPlug( "a", Plug::In, 0, 0, 10, Plug::Default | Plug::Dynamic );
	a->setValue( 4 );
	// An empty name takes that of the plug. The template is copied, so the same plug can serve for
	// a second column; the result is the column's index.
	EXPECT_EQ( rows->addColumn( a.get(), "" ), 0u );
	EXPECT_EQ( rows->addColumn( a.get(), "b" ), 1u );

	for( RowPlug *row : { rows->defaultRow(), row1 } )
	{
		SCOPED_TRACE( row->getName().string() );
		EXPECT_EQ( childNames( row->cellsPlug() ), ( Names{ "a", "b" } ) );
		CellPlug *cell = row->cellsPlug()->getChild<CellPlug>( "b" );
		EXPECT_EQ( childNames( cell ), ( Names{ "enabled", "value" } ) );
		EXPECT_EQ( cell->valuePlug<IntPlug>()->getValue(), 4 );
		EXPECT_EQ( cell->valuePlug<IntPlug>()->maxValue(), 10 );
		EXPECT_FALSE( cell->valuePlug()->getFlags( Plug::Dynamic ) );
	}
	EXPECT_EQ( childNames( s->outPlug() ), ( Names{ "a", "b" } ) );
	const IntPlug *outB = s->outPlug()->getChild<IntPlug>( "b" );
	ASSERT_TRUE( outB );
	EXPECT_EQ( outB->direction(), Plug::Out );
	EXPECT_FALSE( outB->getFlags( Plug::Dynamic ) );

	// A cell may adopt the switch of its value plug.
	ValuePlugPtr switched = switchedTemplate();
	// The third argument makes the cell use the switch inside its value plug, so it has no
	// "enabled" child of its own and enabledPlug() leads to value.enabled.
	EXPECT_EQ( rows->addColumn( switched.get(), "s", true ), 2u );
	CellPlug *cell = row1->cellsPlug()->getChild<CellPlug>( "s" );
	EXPECT_EQ( childNames( cell ), Names{ "value" } );
	EXPECT_EQ( cell->enabledPlug(), cell->valuePlug()->getChild<BoolPlug>( "enabled" ) );
	EXPECT_EQ( cell->valuePlug()->getChild<IntPlug>( "value" )->getValue(), 3 );
	// A counterpart must adopt too, or it would gain a second switch.
	EXPECT_EQ( childNames( cell->createCounterpart( "s", Plug::In ).get() ), Names{ "value" } );

	// A template without a switch to adopt changes nothing.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->addColumn( a.get(), "c", true ); }, "Value plug has no \"enabled\" plug to adopt" );
	// The rows and the outputs are both unchanged, so the check for a switch has to come before
	// cells are added.
	EXPECT_EQ( childNames( row1->cellsPlug() ), ( Names{ "a", "b", "s" } ) );
	EXPECT_EQ( childNames( s->outPlug() ), ( Names{ "a", "b", "s" } ) );
}

TEST( SpreadsheetPlugsTest, ColumnsAreRemovedFromEveryRowAndOutput )
{
	SpreadsheetPtr s = new Spreadsheet;
	RowsPlug *rows = s->rowsPlug();
	rows->addRows( 2 );
	IntPlugPtr a = new IntPlug( "a" );
	rows->addColumn( a.get() );
	rows->addColumn( a.get(), "b" );

	auto expectColumns = [&]( const Names &columns ) {
		EXPECT_EQ( childNames( s->outPlug() ), columns );
		for( const auto &row : rows->children() )
		{
			EXPECT_EQ( childNames( static_cast<RowPlug *>( row.get() )->cellsPlug() ), columns ) << row->getName().string();
		}
	};

	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->removeColumn( 2 ); }, "Column index out of range" );
	expectColumns( { "a", "b" } );
	// Removing column 0 moves b down to index 0, the index used again below.
	rows->removeColumn( 0 );
	expectColumns( { "b" } );

	// A row that lost a cell makes the index out of range for the table
	// as a whole: nothing is removed.
	RowPlug *row2 = rows->getChild<RowPlug>( "row2" );
	// Bypasses removeColumn(), leaving row2 with no cell while the default row, row1 and the
	// output still have b. Index 0 is then valid for some and not for others.
	row2->cellsPlug()->removeChild( row2->cellsPlug()->getChild( "b" ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->removeColumn( 0 ); }, "Column index out of range" );
	// Neither was touched, although both had a column 0: the index must be checked against the
	// rows before the first removal.
	EXPECT_EQ( childNames( s->outPlug() ), Names{ "b" } );
	EXPECT_EQ( childNames( rows->defaultRow()->cellsPlug() ), Names{ "b" } );
}

TEST( SpreadsheetPlugsTest, RemoveRowRefusesOthersRowsAndTheDefaultRow )
{
	SpreadsheetPtr s = new Spreadsheet( "sheet" );
	RowsPlug *rows = s->rowsPlug();
	RowsPlugPtr other = new RowsPlug( "other" );
	RowPlug *foreign = other->addRow();

	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->removeRow( foreign ); }, "Row \"other.row1\" is not a child of \"sheet.rows\"." );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { rows->removeRow( rows->defaultRow() ); }, "Cannot remove default row from \"sheet.rows\"." );
	EXPECT_EQ( childNames( rows ), Names{ "default" } );
	EXPECT_EQ( childNames( other.get() ), ( Names{ "default", "row1" } ) );
}

TEST( SpreadsheetPlugsTest, CounterpartsCopyTheTableWithoutItsValues )
{
	RowsPlugPtr rows = new RowsPlug( "rows", Plug::In, Plug::Default | Plug::Dynamic );
	IntPlugPtr a = new IntPlug( "a", Plug::In, 1 );
	ValuePlugPtr switched = switchedTemplate();
	rows->addColumn( a.get() );
	rows->addColumn( switched.get(), "s", true );
	rows->addRows( 2 );
	// Values that a copy must not carry over: below, the name is empty and the cell has its
	// default of 1 rather than 9.
	rows->getChild<RowPlug>( "row1" )->namePlug()->setValue( "x" );
	intCell( rows->getChild<RowPlug>( "row2" ), "a" )->setValue( 9 );

	for( Plug::Direction direction : { Plug::In, Plug::Out } )
	{
		SCOPED_TRACE( direction );
		PlugPtr counterpart = rows->createCounterpart( "copy", direction );
		RowsPlug *copy = static_cast<RowsPlug *>( counterpart.get() );
		ASSERT_TRUE( copy->isInstanceOf( SpreadsheetRowsPlugTypeId ) );
		EXPECT_EQ( copy->getFlags(), rows->getFlags() );
		EXPECT_EQ( childNames( copy ), ( Names{ "default", "row1", "row2" } ) );
		EXPECT_EQ( copy->defaultRow(), copy->getChild( 0 ) );
		for( const auto &child : copy->children() )
		{
			RowPlug *row = static_cast<RowPlug *>( child.get() );
			EXPECT_EQ( row->direction(), direction );
			EXPECT_EQ( childNames( row->cellsPlug() ), ( Names{ "a", "s" } ) );
			EXPECT_EQ( childNames( row->cellsPlug()->getChild( "s" ) ), Names{ "value" } );
			EXPECT_EQ( row->namePlug()->getValue(), "" );
			EXPECT_EQ( intCell( row, "a" )->getValue(), 1 );
		}
	}
}

TEST( SpreadsheetPlugsTest, OutputsOfEverySpreadsheetFedByTheRowsFollowTheColumns )
{
	// A rows plug on a box, feeding two spreadsheets, one through a further
	// rows plug.
	NodePtr box = new Node( "box" );
	box->addChild( new RowsPlug( "rows" ) );
	RowsPlug *boxRows = box->getChild<RowsPlug>( "rows" );
	SpreadsheetPtr s1 = new Spreadsheet( "s1" );
	SpreadsheetPtr s2 = new Spreadsheet( "s2" );
	NodePtr middle = new Node( "middle" );
	middle->addChild( new RowsPlug( "rows" ) );
	RowsPlug *middleRows = middle->getChild<RowsPlug>( "rows" );
	s1->rowsPlug()->setInput( boxRows );
	middleRows->setInput( boxRows );
	s2->rowsPlug()->setInput( middleRows );

	// The connections are followed from the box downstream: directly to s1, and through middle to
	// s2. Asked from s1's own rows plug, the result is s1's output alone.
	EXPECT_EQ( boxRows->outPlugs(), ( std::vector<ValuePlug *>{ s1->outPlug(), s2->outPlug() } ) );
	EXPECT_EQ( s1->rowsPlug()->outPlugs(), std::vector<ValuePlug *>{ s1->outPlug() } );

	IntPlugPtr a = new IntPlug( "a" );
	// The column is added at the source; the outputs of both spreadsheets must gain it although
	// neither was edited directly.
	boxRows->addColumn( a.get() );
	EXPECT_EQ( childNames( s1->outPlug() ), Names{ "a" } );
	EXPECT_EQ( childNames( s2->outPlug() ), Names{ "a" } );
	boxRows->removeColumn( 0 );
	EXPECT_EQ( childNames( s1->outPlug() ), Names() );
	EXPECT_EQ( childNames( s2->outPlug() ), Names() );
}

TEST( SpreadsheetPlugsTest, EditsAreUndoable )
{
	ScriptNodePtr script = new ScriptNode;
	SpreadsheetPtr s = new Spreadsheet;
	// The spreadsheet joins the script before the edits, so that undo() can reach them.
	script->addChild( s );
	RowsPlug *rows = s->rowsPlug();
	IntPlugPtr a = new IntPlug( "a" );

	const Names initial = childNames( rows );
	{
		// Two scopes make two undo steps; the edits of one scope are undone together.
		UndoScope scope( script.get() );
		rows->addColumn( a.get() );
		rows->addRows( 2 );
	}
	{
		UndoScope scope( script.get() );
		rows->getChild<RowPlug>( "row1" )->namePlug()->setValue( "x" );
		rows->removeRow( rows->getChild<RowPlug>( "row2" ) );
		rows->removeColumn( 0 );
	}
	EXPECT_EQ( childNames( rows ), ( Names{ "default", "row1" } ) );
	EXPECT_EQ( childNames( s->outPlug() ), Names() );
	EXPECT_EQ( rows->row( "x" ), rows->getChild<RowPlug>( "row1" ) );

	// Takes back the second step: row2, the column and the empty name of row1 return. Both rows
	// then have the empty name, so row( "" ) finds the first, row1.
	script->undo();
	EXPECT_EQ( childNames( rows ), ( Names{ "default", "row1", "row2" } ) );
	EXPECT_EQ( childNames( s->outPlug() ), Names{ "a" } );
	EXPECT_EQ( childNames( rows->getChild<RowPlug>( "row2" )->cellsPlug() ), Names{ "a" } );
	EXPECT_EQ( rows->row( "x" ), nullptr );
	EXPECT_EQ( rows->row( "" ), rows->getChild<RowPlug>( "row1" ) );

	script->undo();
	EXPECT_EQ( childNames( rows ), initial );
	EXPECT_EQ( childNames( rows->defaultRow()->cellsPlug() ), Names() );
	EXPECT_EQ( childNames( s->outPlug() ), Names() );
	// Only the default row is left, and it does not answer to an empty name.
	EXPECT_EQ( rows->row( "" ), nullptr );

	script->redo();
	script->redo();
	EXPECT_EQ( childNames( rows ), ( Names{ "default", "row1" } ) );
	EXPECT_EQ( rows->row( "x" ), rows->getChild<RowPlug>( "row1" ) );
}

// Adding rows and finding them by name stay linear in the number of rows:
// 100,000 rows, fewer by default, and more with KORVEL_TEST_SCALE.
TEST( SpreadsheetPlugsTest, ManyRows )
{
	const size_t numRows = 20000 * TestSupport::testScale();
	SpreadsheetPtr s = new Spreadsheet;
	RowsPlug *rows = s->rowsPlug();
	IntPlugPtr a = new IntPlug( "a" );
	rows->addColumn( a.get() );
	rows->addRows( numRows );
	// The default row is the one extra child, at index 0, which is why the loops below start at 1.
	ASSERT_EQ( rows->children().size(), numRows + 1 );
	// All the new rows share the empty name: the first is found.
	EXPECT_EQ( rows->row( "" ), rows->getChild<RowPlug>( 1 ) );

	for( size_t i = 1; i <= numRows; ++i )
	{
		// The row renamed is the first of those still sharing the empty name, the one row( "" )
		// would give, so the rename has to hand that place on cheaply.
		rows->getChild<RowPlug>( i )->namePlug()->setValue( "name" + std::to_string( i ) );
	}
	for( size_t i = 1; i <= numRows; i += 7 )
	{
		// Checks a sample, rows 1, 8, 15 and so on. No time is asserted, so a lookup that scanned
		// the rows would show only as a slow run.
		ASSERT_EQ( rows->row( "name" + std::to_string( i ) ), rows->getChild<RowPlug>( i ) );
	}
	PlugPtr copy = rows->createCounterpart( "copy", Plug::In );
	EXPECT_EQ( copy->children().size(), numRows + 1 );
}

} // namespace
