/*
 * Chooses one row of a table for the current context and passes its cells to the matching plugs
 * below "out". Row names and switches feed "__rowsMap", which together with the selector and the
 * node's switch feeds "__rowIndex"; the outputs then copy the cells of that row, where 0 is the
 * default row. correspondingInput() makes the step from an output to its cell for both hash() and
 * compute(). "activeRowNames" depends on the map, while "resolvedRows" gathers the enabled rows as
 * data without regard to the selection.
 */
#include "Korvel/nodes/Spreadsheet.h"

#include "LeafOutputs.h"

// Resolved rows hold the cells' values as data, converted as everywhere
// else that data is read from plugs.
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/CompoundObject.h"
#include "Tavrix/Exception.h"
#include "Tavrix/NullObject.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/container/small_vector.hpp"
#include "boost/format.hpp"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Spreadsheet );

namespace
{

using RowPlug = Spreadsheet::RowPlug;
using CellPlug = Spreadsheet::CellPlug;

// Null at any stage, be it no row, no cells plug or no such column, so callers test only the
// result.
const CellPlug *cell( const RowPlug *row, const InternedString &column )
{
	const ValuePlug *cells = row ? row->cellsPlug() : nullptr;
	return cells ? cells->getChild<CellPlug>( column ) : nullptr;
}

/// A cell whose switch is missing counts as enabled, as its value is all
/// there is to pass.
bool enabled( const CellPlug *cell )
{
	const BoolPlug *enabledPlug = cell->enabledPlug();
	return !enabledPlug || enabledPlug->getValue();
}

} // namespace

// Shared by all instances. Each accessor adds the position of its plug in the constructor's
// addChild() order, so the two change together.
size_t Spreadsheet::g_firstPlugIndex = 0;

Spreadsheet::Spreadsheet( const std::string &name )
	:	ComputeNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new BoolPlug( "enabled", Plug::In, true ) );
	addChild( new StringPlug( "selector", Plug::In, "", Plug::Default, StringAlgo::NoSubstitutions ) );
	addChild( new RowsPlug( "rows" ) );
	addChild( new ValuePlug( "out", Plug::Out ) );
	addChild( new StringVectorDataPlug( "activeRowNames", Plug::Out, new StringVectorData ) );
	addChild( new CompoundObjectPlug( "resolvedRows", Plug::Out, new CompoundObject ) );
	addChild( new ObjectPlug( "__rowsMap", Plug::Out, NullObject::defaultNullObject() ) );
	addChild( new IntPlug( "__rowIndex", Plug::Out, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() ) );
}

Spreadsheet::~Spreadsheet()
{
}

BoolPlug *Spreadsheet::enabledPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex );
}

const BoolPlug *Spreadsheet::enabledPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex );
}

StringPlug *Spreadsheet::selectorPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

const StringPlug *Spreadsheet::selectorPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

Spreadsheet::RowsPlug *Spreadsheet::rowsPlug()
{
	return getChild<RowsPlug>( g_firstPlugIndex + 2 );
}

const Spreadsheet::RowsPlug *Spreadsheet::rowsPlug() const
{
	return getChild<RowsPlug>( g_firstPlugIndex + 2 );
}

ValuePlug *Spreadsheet::outPlug()
{
	return getChild<ValuePlug>( g_firstPlugIndex + 3 );
}

const ValuePlug *Spreadsheet::outPlug() const
{
	return getChild<ValuePlug>( g_firstPlugIndex + 3 );
}

StringVectorDataPlug *Spreadsheet::activeRowNamesPlug()
{
	return getChild<StringVectorDataPlug>( g_firstPlugIndex + 4 );
}

const StringVectorDataPlug *Spreadsheet::activeRowNamesPlug() const
{
	return getChild<StringVectorDataPlug>( g_firstPlugIndex + 4 );
}

CompoundObjectPlug *Spreadsheet::resolvedRowsPlug()
{
	return getChild<CompoundObjectPlug>( g_firstPlugIndex + 5 );
}

const CompoundObjectPlug *Spreadsheet::resolvedRowsPlug() const
{
	return getChild<CompoundObjectPlug>( g_firstPlugIndex + 5 );
}

ObjectPlug *Spreadsheet::rowsMapPlug()
{
	return getChild<ObjectPlug>( g_firstPlugIndex + 6 );
}

const ObjectPlug *Spreadsheet::rowsMapPlug() const
{
	return getChild<ObjectPlug>( g_firstPlugIndex + 6 );
}

IntPlug *Spreadsheet::rowIndexPlug()
{
	return getChild<IntPlug>( g_firstPlugIndex + 7 );
}

const IntPlug *Spreadsheet::rowIndexPlug() const
{
	return getChild<IntPlug>( g_firstPlugIndex + 7 );
}

ValuePlug *Spreadsheet::activeInPlug( const ValuePlug *output )
{
	return const_cast<ValuePlug *>( static_cast<const Spreadsheet *>( this )->activeInPlug( output ) );
}

// Evaluates the row index, so the answer holds for the current context only.
const ValuePlug *Spreadsheet::activeInPlug( const ValuePlug *output ) const
{
	return correspondingInput( output, rowIndex() );
}

Plug *Spreadsheet::correspondingInput( const Plug *output )
{
	return const_cast<Plug *>( static_cast<const Spreadsheet *>( this )->correspondingInput( output ) );
}

const Plug *Spreadsheet::correspondingInput( const Plug *output ) const
{
	// Row 0 keeps this independent of the context: the default row's cells are taken without
	// asking for their switches, so nothing is evaluated. Callers that need the row in use want
	// activeInPlug().
	if( const ValuePlug *input = correspondingInput( output, 0 ) )
	{
		return input;
	}
	return ComputeNode::correspondingInput( output );
}

// Maps an output to the plug it copies: "out.c.r" gives the column c with names { r }, and so r
// below the value plug of the row's cell c. Null means that `output` is "out" itself or lies
// outside it, or that neither the row nor the default row supplies the path.
const ValuePlug *Spreadsheet::correspondingInput( const Plug *output, size_t rowIndex ) const
{
	const ValuePlug *out = outPlug();
	const RowsPlug *rows = rowsPlug();
	if( !out || !rows || !output || output == out )
	{
		return nullptr;
	}

	// Up to the column's output, keeping the names below it. Done for
	// every hash of every output, so shallow paths stay on the stack.
	boost::container::small_vector<InternedString, 4> names;
	const Plug *column = output;
	while( column->parent() != out )
	{
		names.push_back( column->getName() );
		column = column->parent<Plug>();
		if( !column )
		{
			return nullptr;
		}
	}

	const RowPlug *defaultRow = rows->defaultRow();
	const RowPlug *row = rowIndex ? rows->getChild<RowPlug>( rowIndex ) : defaultRow;
	const CellPlug *result = cell( row, column->getName() );
	// The default row's own cells serve whether or not they are enabled,
	// and stand in for a disabled or missing cell of another row.
	if( row != defaultRow && ( !result || !enabled( result ) ) )
	{
		result = cell( defaultRow, column->getName() );
	}
	if( !result )
	{
		return nullptr;
	}

	// The names were gathered from the bottom up and are followed in reverse; a step that does not
	// exist ends in null.
	const ValuePlug *p = result->valuePlug();
	for( auto it = names.rbegin(); it != names.rend() && p; ++it )
	{
		p = p->getChild<ValuePlug>( *it );
	}
	return p;
}

size_t Spreadsheet::rowIndex() const
{
	const int index = rowIndexPlug()->getValue();
	// Negative values count as the default row; cast directly they would become huge indices.
	return index > 0 ? static_cast<size_t>( index ) : 0;
}

void Spreadsheet::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	const RowsPlug *rows = rowsPlug();
	const ValuePlug *out = outPlug();
	const bool underRows = rows && rows->isAncestorOf( input );

	if( const RowPlug *row = input->parent<RowPlug>() )
	{
		if( underRows && ( input == row->namePlug() || input == row->enabledPlug() ) )
		{
			outputs.push_back( rowsMapPlug() );
		}
	}

	// Each link reports only the next one: a renamed row dirties the map, the map dirties the
	// index, and the index dirties the outputs.
	if( input == enabledPlug() || input == selectorPlug() || input == rowsMapPlug() )
	{
		outputs.push_back( rowIndexPlug() );
	}

	if( input == rowIndexPlug() && out )
	{
		// Another row can change every column at once, so all the leaves are reported.
		Detail::appendLeafOutputs( out, outputs );
	}

	// Reported whichever row the cell is in, as the row in use varies with the context and is not
	// known here.
	if( underRows && out )
	{
		// The nearest cell above the input, and the path from the cell's
		// value plug down to the input.
		boost::container::small_vector<InternedString, 4> names;
		const Plug *p = input;
		const Plug *belowCell = nullptr;
		while( p && !p->isInstanceOf( SpreadsheetCellPlugTypeId ) )
		{
			names.push_back( p->getName() );
			belowCell = p;
			p = p->parent<Plug>();
		}
		// Null when no cell stands above the input, as for a row's name or switch; `column` is
		// then null too and nothing is reported.
		const CellPlug *cell = static_cast<const CellPlug *>( p );
		const ValuePlug *column = cell ? out->getChild<ValuePlug>( cell->getName() ) : nullptr;
		if( column )
		{
			if( input == cell->enabledPlug() )
			{
				// The switch decides between this cell and the default one, and so touches the
				// whole column.
				Detail::appendLeafOutputs( column, outputs );
			}
			else if( input == cell->valuePlug() )
			{
				outputs.push_back( column );
			}
			else if( belowCell && belowCell == cell->valuePlug() )
			{
				// Below the value plug: the same path below the output.
				const Plug *o = column;
				// The last name gathered is that of the value plug, which has no counterpart below
				// the column and is skipped: { r, value } leaves r to follow.
				for( auto it = std::next( names.rbegin() ); it != names.rend() && o; ++it )
				{
					o = o->getChild<Plug>( *it );
				}
				if( o )
				{
					outputs.push_back( o );
				}
			}
		}
	}

	if( input == rowsMapPlug() )
	{
		outputs.push_back( activeRowNamesPlug() );
	}

	// Any change to the rows counts, while the selector, the node's switch and the row index do
	// not, as computeResolvedRows() reads none of them.
	if( underRows )
	{
		outputs.push_back( resolvedRowsPlug() );
	}
}

void Spreadsheet::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	if( output == rowsMapPlug() )
	{
		hashRowsMap( output, context, h );
	}
	else if( output == rowIndexPlug() )
	{
		hashRowIndex( output, context, h );
	}
	else if( output == activeRowNamesPlug() )
	{
		hashActiveRowNames( output, context, h );
	}
	else if( output == resolvedRowsPlug() )
	{
		ComputeNode::hash( output, context, h );
		// Takes the rows as a whole, in step with affects(), rather than picking out the plugs
		// that computeResolvedRows() reads.
		rowsPlug()->hash( h );
	}
	else if( outPlug()->isAncestorOf( output ) )
	{
		// Nothing of the node's own: the output shares the cell's hash,
		// and so its cached values.
		const ValuePlug *input = correspondingInput( output, rowIndex() );
		if( !input )
		{
			throwMissingCell( output );
		}
		h = input->hash();
	}
	else
	{
		ComputeNode::hash( output, context, h );
	}
}

void Spreadsheet::compute( ValuePlug *output, const Context *context ) const
{
	if( output == rowsMapPlug() )
	{
		computeRowsMap( output );
	}
	else if( output == rowIndexPlug() )
	{
		computeRowIndex( output, context );
	}
	else if( output == activeRowNamesPlug() )
	{
		computeActiveRowNames( output, context );
	}
	else if( output == resolvedRowsPlug() )
	{
		computeResolvedRows( output );
	}
	else if( outPlug()->isAncestorOf( output ) )
	{
		// Has to find the same cell as hash() did, because the value is cached under that cell's
		// hash.
		const ValuePlug *input = correspondingInput( output, rowIndex() );
		if( !input )
		{
			throwMissingCell( output );
		}
		output->setFrom( input );
	}
	else
	{
		ComputeNode::compute( output, context );
	}
}

// Does not return, and the callers rely on that when they use `input` straight afterwards.
void Spreadsheet::throwMissingCell( const Plug *output ) const
{
	throw Exception( boost::str(
		boost::format( "No cell of \"%1%\" feeds \"%2%\": the default row lacks it too" ) % rowsPlug()->fullName() % output->fullName()
	) );
}

// Builds one member per enabled, named row, itself an object of column names and values. The
// values follow the same fall-back to the default row as the outputs.
void Spreadsheet::computeResolvedRows( ValuePlug *output ) const
{
	const RowsPlug *rows = rowsPlug();

	CompoundObjectPtr defaults = new CompoundObject;
	if( const ValuePlug *defaultCells = rows->defaultRow() ? rows->defaultRow()->cellsPlug() : nullptr )
	{
		for( const auto &child : defaultCells->children() )
		{
			if( child->isInstanceOf( SpreadsheetCellPlugTypeId ) )
			{
				const CellPlug *cell = static_cast<const CellPlug *>( child.get() );
				// Taken without a look at the cell's switch, as the default row serves even when
				// disabled.
				defaults->members()[cell->getName()] = PlugAlgo::extractDataFromPlug( cell->valuePlug() );
			}
		}
	}

	CompoundObjectPtr result = new CompoundObject;
	const auto &children = rows->children();
	// Starts at 1 because the default row only fills gaps and is no entry of its own.
	for( size_t i = 1; i < children.size(); ++i )
	{
		const RowPlug *row = rows->getChild<RowPlug>( i );
		// The switch is evaluated last, once the row is known to have all its parts.
		if( !row || !row->namePlug() || !row->enabledPlug() || !row->cellsPlug() || !row->enabledPlug()->getValue() )
		{
			continue;
		}
		const std::string name = row->namePlug()->getValue();
		// The first enabled row of a name wins: of "a", "b", "a" the third is dropped.
		if( name.empty() || result->members().count( name ) )
		{
			continue;
		}

		CompoundObjectPtr values = new CompoundObject;
		for( const auto &child : row->cellsPlug()->children() )
		{
			if( !child->isInstanceOf( SpreadsheetCellPlugTypeId ) )
			{
				continue;
			}
			const CellPlug *cell = static_cast<const CellPlug *>( child.get() );
			if( enabled( cell ) )
			{
				values->members()[cell->getName()] = PlugAlgo::extractDataFromPlug( cell->valuePlug() );
			}
			else
			{
				// A disabled cell whose column the default row lacks is left out of the result.
				auto d = defaults->members().find( cell->getName() );
				if( d != defaults->members().end() )
				{
					values->members()[cell->getName()] = d->second;
				}
			}
		}
		// A column this row has no cell for takes the default value, as
		// the outputs do.
		for( const auto &[column, value] : defaults->members() )
		{
			// emplace() leaves existing members alone, so the row's own values survive: defaults {
			// x: 1, y: 2 } and a row { x: 5 } give { x: 5, y: 2 }.
			values->members().emplace( column, value );
		}

		result->members()[name] = values;
	}

	static_cast<CompoundObjectPlug *>( output )->setValue( result );
}
