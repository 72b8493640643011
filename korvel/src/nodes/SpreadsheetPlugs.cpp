#include "Korvel/nodes/Spreadsheet.h"

#include "Korvel/graph/Node.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/bind/bind.hpp"
#include "boost/format.hpp"
#include "boost/lexical_cast.hpp"
#include "boost/multi_index/hashed_index.hpp"
#include "boost/multi_index/member.hpp"
#include "boost/multi_index_container.hpp"
#include "boost/signals2/connection.hpp"

#include <exception>
#include <algorithm>
#include <unordered_set>

using namespace Korvel;
using namespace Tavrix;
using namespace boost::placeholders;

KORVEL_DEFINE_NESTED_RUNTIMETYPED( Spreadsheet, RowsPlug );
KORVEL_DEFINE_NESTED_RUNTIMETYPED( Spreadsheet, RowPlug );
KORVEL_DEFINE_NESTED_RUNTIMETYPED( Spreadsheet, CellPlug );

namespace
{

const InternedString g_enabledName( "enabled" );
const InternedString g_defaultRowName( "default" );

/// The key of a row whose name comes from a computation, which the index
/// never pulls: no name typed by a user is expected to equal it.
const std::string g_computedNameSentinel( "__rowNameMap::computedNameSentinel__" );

// A rows plug's "columnsNeedSerialisation" value describes that plug alone,
// so it is not carried over to the plug that promotes it.
const bool g_metadataRegistered = (
	Metadata::registerValue( SpreadsheetRowsPlugTypeId, "spreadsheet:columnsNeedSerialisation:promotable", new BoolData( false ) ),
	true
);

using RowPlug = Spreadsheet::RowPlug;
using CellPlug = Spreadsheet::CellPlug;

/// The cells of `row`, which every row made here has; a row that lost them
/// (through edits of its children) is refused by name.
ValuePlug *cellsOf( RowPlug *row )
{
	ValuePlug *cells = row->cellsPlug();
	if( !cells )
	{
		throw Exception( boost::str( boost::format( "Row \"%s\" has no cells plug" ) % row->fullName() ) );
	}
	return cells;
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// RowNameMap
//////////////////////////////////////////////////////////////////////////

/// The index of the rows by name: one record per row other than the default
/// row, holding the row's key (its name, or the sentinel for a name that
/// comes from a computation).
class Spreadsheet::RowsPlug::RowNameMap
{

	public :

		explicit RowNameMap( RowsPlug *plug )
			:	m_plug( plug )
		{
			m_childAddedConnection = plug->childAddedSignal().connect( boost::bind( &RowNameMap::childAdded, this, _2 ) );
			m_childRemovedConnection = plug->childRemovedSignal().connect( boost::bind( &RowNameMap::childRemoved, this, _2 ) );
			m_parentChangedConnection = plug->parentChangedSignal().connect( boost::bind( &RowNameMap::parentChanged, this ) );
		}

		RowPlug *row( const std::string &name )
		{
			if( !m_plugSetConnection.connected() )
			{
				// Without a node, no edit of a name is seen.
				updateRowNames();
			}

			auto range = m_rows.get<Name>().equal_range( name );
			if( range.first == range.second )
			{
				return nullptr;
			}
			if( std::next( range.first ) == range.second )
			{
				return range.first->plug;
			}

			// Rows sharing a name: the upper one, found in one pass over the
			// rows rather than by asking each for its index.
			std::unordered_set<const GraphComponent *> candidates;
			for( auto it = range.first; it != range.second; ++it )
			{
				candidates.insert( it->plug );
			}
			for( const auto &child : m_plug->children() )
			{
				if( candidates.count( child.get() ) )
				{
					return static_cast<RowPlug *>( child.get() );
				}
			}
			return nullptr;
		}

		/// Re-reads the key of every row. Rows whose keys cannot be read are
		/// dropped, the others still brought up to date, and the first
		/// error is then passed on.
		void updateRowNames()
		{
			std::exception_ptr firstError;
			const auto &children = m_plug->children();
			for( size_t i = 1; i < children.size(); ++i )
			{
				if( !children[i]->isInstanceOf( SpreadsheetRowPlugTypeId ) )
				{
					continue;
				}
				try
				{
					updateRowName( static_cast<RowPlug *>( children[i].get() ) );
				}
				catch( ... )
				{
					if( !firstError )
					{
						firstError = std::current_exception();
					}
				}
			}
			if( firstError )
			{
				std::rethrow_exception( firstError );
			}
		}

	private :

		struct Row
		{
			RowPlug *plug;
			std::string name;
		};

		struct Name {};

		using Rows = boost::multi_index::multi_index_container<
			Row,
			boost::multi_index::indexed_by<
				boost::multi_index::hashed_unique<boost::multi_index::member<Row, RowPlug *, &Row::plug>>,
				boost::multi_index::hashed_non_unique<boost::multi_index::tag<Name>, boost::multi_index::member<Row, std::string, &Row::name>>
			>
		>;

		static std::string key( const RowPlug *row )
		{
			const StringPlug *name = row->namePlug();
			if( !name )
			{
				throw Exception( boost::str( boost::format( "Row \"%s\" has no name plug" ) % row->fullName() ) );
			}
			const Plug *source = name;
			while( const Plug *input = source->getInput() )
			{
				source = input;
			}
			// A name fed by an output is only known through a computation,
			// which the editing thread does not start for an index.
			if( source->direction() == Plug::Out )
			{
				return g_computedNameSentinel;
			}
			return name->getValue();
		}

		/// Stores the current key of `row`, adding its record if it has none
		/// (a record dropped by an earlier failure comes back here).
		void updateRowName( RowPlug *row )
		{
			auto &byPlug = m_rows.get<0>();
			auto it = byPlug.find( row );
			std::string name;
			try
			{
				name = key( row );
			}
			catch( ... )
			{
				// A stale key would find the row under a name it may no
				// longer have.
				if( it != byPlug.end() )
				{
					byPlug.erase( it );
				}
				throw;
			}

			if( it == byPlug.end() )
			{
				byPlug.insert( Row{ row, std::move( name ) } );
			}
			else if( it->name != name )
			{
				byPlug.modify( it, [&name]( Row &r ) { r.name = std::move( name ); } );
			}
		}

		bool isIndexedRow( const GraphComponent *child ) const
		{
			return child->isInstanceOf( SpreadsheetRowPlugTypeId ) && child != m_plug->defaultRow() && child->parent() == m_plug;
		}

		void childAdded( GraphComponent *child )
		{
			if( !isIndexedRow( child ) || m_rows.get<0>().count( static_cast<RowPlug *>( child ) ) )
			{
				return;
			}
			updateRowName( static_cast<RowPlug *>( child ) );
		}

		void childRemoved( GraphComponent *child )
		{
			if( child->isInstanceOf( SpreadsheetRowPlugTypeId ) )
			{
				m_rows.get<0>().erase( static_cast<RowPlug *>( child ) );
			}
		}

		void parentChanged()
		{
			m_plugSetConnection.disconnect();
			m_plugInputChangedConnection.disconnect();
			if( Node *node = m_plug->node() )
			{
				m_plugSetConnection = node->plugSetSignal().connect( boost::bind( &RowNameMap::namePlugChanged, this, _1 ) );
				m_plugInputChangedConnection = node->plugInputChangedSignal().connect( boost::bind( &RowNameMap::namePlugChanged, this, _1 ) );
				updateRowNames();
			}
		}

		/// The slot of both node signals: a row's name was set, or its input
		/// (or an input further up) changed.
		void namePlugChanged( Plug *plug )
		{
			RowPlug *row = plug->parent<RowPlug>();
			if( row && plug == row->namePlug() && isIndexedRow( row ) )
			{
				updateRowName( row );
			}
		}

		RowsPlug *m_plug;
		Rows m_rows;
		boost::signals2::scoped_connection m_childAddedConnection;
		boost::signals2::scoped_connection m_childRemovedConnection;
		boost::signals2::scoped_connection m_parentChangedConnection;
		boost::signals2::scoped_connection m_plugSetConnection;
		boost::signals2::scoped_connection m_plugInputChangedConnection;

};

//////////////////////////////////////////////////////////////////////////
// RowsPlug
//////////////////////////////////////////////////////////////////////////

Spreadsheet::RowsPlug::RowsPlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	m_rowNameMap = std::make_unique<RowNameMap>( this );
	// The default row takes this plug's direction: a plug's children share
	// its direction.
	addChild( new RowPlug( g_defaultRowName, direction, Default ) );
}

Spreadsheet::RowsPlug::~RowsPlug()
{
}

Spreadsheet::RowPlug *Spreadsheet::RowsPlug::defaultRow()
{
	return getChild<RowPlug>( 0 );
}

const Spreadsheet::RowPlug *Spreadsheet::RowsPlug::defaultRow() const
{
	return getChild<RowPlug>( 0 );
}

Spreadsheet::RowPlug *Spreadsheet::RowsPlug::row( const std::string &name )
{
	return m_rowNameMap->row( name );
}

const Spreadsheet::RowPlug *Spreadsheet::RowsPlug::row( const std::string &name ) const
{
	return m_rowNameMap->row( name );
}

Spreadsheet::RowPlug *Spreadsheet::RowsPlug::addRow()
{
	RowPlug *defaultRow = this->defaultRow();
	if( !defaultRow )
	{
		throw Exception( boost::str( boost::format( "\"%s\" has no default row" ) % fullName() ) );
	}
	const ValuePlug *defaultCells = cellsOf( defaultRow );

	RowPlugPtr row = new RowPlug( "row" + boost::lexical_cast<std::string>( children().size() ), direction(), Default );
	ValuePlug *cells = row->cellsPlug();
	for( const auto &child : defaultCells->children() )
	{
		if( !child->isInstanceOf( SpreadsheetCellPlugTypeId ) )
		{
			continue;
		}
		const CellPlug *defaultCell = static_cast<const CellPlug *>( child.get() );
		PlugPtr cell = defaultCell->createCounterpart( defaultCell->getName(), row->direction() );
		static_cast<CellPlug *>( cell.get() )->setFrom( defaultCell );
		cells->addChild( cell );
	}

	addChild( row );
	return row.get();
}

void Spreadsheet::RowsPlug::addRows( size_t numRows )
{
	for( size_t i = 0; i < numRows; ++i )
	{
		addRow();
	}
}

void Spreadsheet::RowsPlug::removeRow( RowPlugPtr row )
{
	if( row->parent() != this )
	{
		throw Exception( boost::str( boost::format( "Row \"%1%\" is not a child of \"%2%\"." ) % row->fullName() % fullName() ) );
	}
	if( row == defaultRow() )
	{
		throw Exception( boost::str( boost::format( "Cannot remove default row from \"%1%\"." ) % fullName() ) );
	}
	removeChild( row );
}

size_t Spreadsheet::RowsPlug::addColumn( const ValuePlug *value, InternedString name, bool adoptEnabledPlug )
{
	if( name.string().empty() )
	{
		name = value->getName();
	}

	// Every cell is made before any is added, so that a template the
	// cells refuse leaves the table as it was.
	std::vector<std::pair<ValuePlug *, CellPlugPtr>> cells;
	for( const auto &child : children() )
	{
		if( !child->isInstanceOf( SpreadsheetRowPlugTypeId ) )
		{
			continue;
		}
		RowPlug *row = static_cast<RowPlug *>( child.get() );
		CellPlugPtr cell = new CellPlug( name, value, adoptEnabledPlug, row->direction() );
		cell->valuePlug()->setFrom( value );
		cells.emplace_back( cellsOf( row ), cell );
	}

	for( const auto &[rowCells, cell] : cells )
	{
		rowCells->addChild( cell );
	}

	for( ValuePlug *out : outPlugs() )
	{
		PlugPtr output = value->createCounterpart( name, Out );
		output->setFlags( Dynamic, false );
		out->addChild( output );
	}

	return cellsOf( defaultRow() )->children().size() - 1;
}

void Spreadsheet::RowsPlug::removeColumn( size_t columnIndex )
{
	// Every row is checked, not only the default row, so that a table whose
	// rows lost cells unevenly is refused whole rather than half edited.
	const std::vector<ValuePlug *> outs = outPlugs();
	bool inRange = defaultRow() != nullptr;
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( SpreadsheetRowPlugTypeId ) )
		{
			const ValuePlug *cells = static_cast<RowPlug *>( child.get() )->cellsPlug();
			inRange = inRange && cells && columnIndex < cells->children().size();
		}
	}
	for( const ValuePlug *out : outs )
	{
		inRange = inRange && columnIndex < out->children().size();
	}
	if( !inRange )
	{
		throw Exception( "Column index out of range" );
	}

	for( ValuePlug *out : outs )
	{
		out->removeChild( out->children()[columnIndex] );
	}
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( SpreadsheetRowPlugTypeId ) )
		{
			ValuePlug *cells = static_cast<RowPlug *>( child.get() )->cellsPlug();
			cells->removeChild( cells->children()[columnIndex] );
		}
	}
}

bool Spreadsheet::RowsPlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	return potentialChild && potentialChild->isInstanceOf( SpreadsheetRowPlugTypeId );
}

PlugPtr Spreadsheet::RowsPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	RowsPlugPtr result = new RowsPlug( name, direction, getFlags() );
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( SpreadsheetRowPlugTypeId ) )
		{
			// The counterpart of the default row takes the place of the new
			// plug's own, at index 0.
			const RowPlug *row = static_cast<const RowPlug *>( child.get() );
			result->setChild( row->getName(), row->createCounterpart( row->getName(), direction ) );
		}
	}
	return result;
}

std::vector<ValuePlug *> Spreadsheet::RowsPlug::outPlugs()
{
	std::vector<ValuePlug *> result;
	std::vector<RowsPlug *> toVisit = { this };
	// Depth first, in connection order, without recursion: rows plugs may
	// be chained through any number of boxes.
	while( !toVisit.empty() )
	{
		RowsPlug *rows = toVisit.back();
		toVisit.pop_back();

		Spreadsheet *spreadsheet = rows->parent<Spreadsheet>();
		if( spreadsheet && spreadsheet->rowsPlug() == rows )
		{
			if( ValuePlug *out = spreadsheet->outPlug() )
			{
				result.push_back( out );
			}
		}

		const size_t first = toVisit.size();
		for( Plug *output : rows->outputs() )
		{
			if( output->isInstanceOf( SpreadsheetRowsPlugTypeId ) )
			{
				toVisit.push_back( static_cast<RowsPlug *>( output ) );
			}
		}
		std::reverse( toVisit.begin() + first, toVisit.end() );
	}
	return result;
}

//////////////////////////////////////////////////////////////////////////
// RowPlug
//////////////////////////////////////////////////////////////////////////

Spreadsheet::RowPlug::RowPlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	addChild( new StringPlug( "name", direction, "", Default, StringAlgo::AllSubstitutions ) );
	addChild( new BoolPlug( g_enabledName, direction, true, Default ) );
	addChild( new ValuePlug( "cells", direction, Default ) );
}

Spreadsheet::RowPlug::~RowPlug()
{
}

StringPlug *Spreadsheet::RowPlug::namePlug()
{
	return getChild<StringPlug>( 0 );
}

const StringPlug *Spreadsheet::RowPlug::namePlug() const
{
	return getChild<StringPlug>( 0 );
}

BoolPlug *Spreadsheet::RowPlug::enabledPlug()
{
	return getChild<BoolPlug>( 1 );
}

const BoolPlug *Spreadsheet::RowPlug::enabledPlug() const
{
	return getChild<BoolPlug>( 1 );
}

ValuePlug *Spreadsheet::RowPlug::cellsPlug()
{
	return getChild<ValuePlug>( 2 );
}

const ValuePlug *Spreadsheet::RowPlug::cellsPlug() const
{
	return getChild<ValuePlug>( 2 );
}

PlugPtr Spreadsheet::RowPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	RowPlugPtr result = new RowPlug( name, direction, Default );
	if( const ValuePlug *cells = cellsPlug() )
	{
		ValuePlug *resultCells = result->cellsPlug();
		for( const auto &child : cells->children() )
		{
			if( child->isInstanceOf( SpreadsheetCellPlugTypeId ) )
			{
				const CellPlug *cell = static_cast<const CellPlug *>( child.get() );
				resultCells->addChild( cell->createCounterpart( cell->getName(), direction ) );
			}
		}
	}
	return result;
}

//////////////////////////////////////////////////////////////////////////
// CellPlug
//////////////////////////////////////////////////////////////////////////

Spreadsheet::CellPlug::CellPlug( const std::string &name, const Plug *value, bool adoptEnabledPlug, Direction direction )
	:	ValuePlug( name, direction, Default )
{
	if( adoptEnabledPlug )
	{
		if( !value->getChild<BoolPlug>( g_enabledName ) )
		{
			throw Exception( "Value plug has no \"enabled\" plug to adopt" );
		}
	}
	else
	{
		addChild( new BoolPlug( g_enabledName, direction, true, Default ) );
	}

	PlugPtr valuePlug = value->createCounterpart( "value", direction );
	valuePlug->setFlags( Dynamic, false );
	addChild( valuePlug );
}

Spreadsheet::CellPlug::~CellPlug()
{
}

BoolPlug *Spreadsheet::CellPlug::enabledPlug()
{
	return const_cast<BoolPlug *>( static_cast<const CellPlug *>( this )->enabledPlug() );
}

const BoolPlug *Spreadsheet::CellPlug::enabledPlug() const
{
	if( children().size() >= 2 )
	{
		return getChild<BoolPlug>( 0 );
	}
	const Plug *value = valuePlug<Plug>();
	return value ? value->getChild<BoolPlug>( g_enabledName ) : nullptr;
}

PlugPtr Spreadsheet::CellPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	const Plug *value = valuePlug<Plug>();
	if( !value )
	{
		throw Exception( boost::str( boost::format( "Cell \"%s\" has no value plug" ) % fullName() ) );
	}
	return new CellPlug( name, value, children().size() == 1, direction );
}
