// The choice of a spreadsheet's active row: the lookup table of the row
// names ("__rowsMap"), the index of the row that the selector picks
// ("__rowIndex") and the list of the names in the table ("activeRowNames").

#include "Korvel/nodes/Spreadsheet.h"

#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "boost/format.hpp"
#include "boost/functional/hash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

const InternedString g_scenePathName( "scene:path" );
const std::string g_scenePathSelector( "${scene:path}" );

using Path = std::vector<InternedString>;

struct PathHash
{
	size_t operator()( const Path &path ) const
	{
		size_t result = 0;
		for( const auto &name : path )
		{
			boost::hash_combine( result, name.handle() );
		}
		return result;
	}
};

/// The lookup table of a spreadsheet's row names, built once for every
/// context in which the names read the same. Exact names and exact paths
/// are found in one lookup; the patterns are tried in row order.
///
/// It keeps the type id and name of `Tavrix::Data`, but not its value
/// semantics: two tables are equal when they took the same names from the
/// same rows, and a copy keeps the table.
class RowsMap : public Data
{

	public :

		RowsMap()
			:	activeNames( new StringVectorData )
		{
		}

		~RowsMap() override
		{
		}

		using Data::hash;
		using Data::memoryUsage;

		std::unordered_map<std::string, size_t> exactNames;
		std::vector<std::pair<std::string, size_t>> wildcardNames;
		std::unordered_map<Path, size_t, PathHash> exactPaths;
		std::vector<std::pair<StringAlgo::MatchPatternPath, size_t>> wildcardPaths;
		/// The names taken into the table, in row order, and their rows.
		StringVectorDataPtr activeNames;
		std::vector<size_t> activeRows;

		/// Takes the name of row `index`, in row order.
		void add( const std::string &name, size_t index )
		{
			activeNames->writable().push_back( name );
			activeRows.push_back( index );

			if( name.find_first_of( "*?\\[ " ) != std::string::npos )
			{
				wildcardNames.emplace_back( name, index );
			}
			else
			{
				exactNames.emplace( name, index );
			}

			StringAlgo::MatchPatternPath path = StringAlgo::matchPatternPath( name, '/' );
			if( name.find_first_of( "*?\\[" ) != std::string::npos || name.find( "..." ) != std::string::npos )
			{
				wildcardPaths.emplace_back( std::move( path ), index );
			}
			else
			{
				exactPaths.emplace( std::move( path ), index );
			}
		}

		/// The lowest row whose name matches `text`, or 0.
		size_t find( const std::string &text ) const
		{
			return lowest( exactNames, wildcardNames, text );
		}

		/// The lowest row whose name matches `path` as a path, or 0.
		size_t find( const Path &path ) const
		{
			return lowest( exactPaths, wildcardPaths, path );
		}

		bool isEqualTo( const Object *other ) const override
		{
			if( !Data::isEqualTo( other ) )
			{
				return false;
			}
			// The contents follow from the names and the rows they came
			// from, so those decide.
			const RowsMap *table = dynamic_cast<const RowsMap *>( other );
			return table && activeRows == table->activeRows && activeNames->readable() == table->activeNames->readable();
		}

		void hash( MurmurHash &h ) const override
		{
			Data::hash( h );
			h.append( activeNames->readable() );
			h.append( activeRows.data(), activeRows.size() );
		}

		void memoryUsage( MemoryAccumulator &accumulator ) const override
		{
			Data::memoryUsage( accumulator );
			accumulator.accumulate( activeNames.get() );
			size_t bytes = sizeof( RowsMap ) - sizeof( Data ) + activeRows.capacity() * sizeof( size_t );
			for( const auto &[name, index] : exactNames )
			{
				bytes += sizeof( std::pair<const std::string, size_t> ) + 2 * sizeof( void * ) + name.capacity();
			}
			for( const auto &[name, index] : wildcardNames )
			{
				bytes += sizeof( std::pair<std::string, size_t> ) + name.capacity();
			}
			for( const auto &[path, index] : exactPaths )
			{
				bytes += sizeof( std::pair<const Path, size_t> ) + 2 * sizeof( void * ) + path.capacity() * sizeof( InternedString );
			}
			for( const auto &[path, index] : wildcardPaths )
			{
				bytes += sizeof( std::pair<StringAlgo::MatchPatternPath, size_t> ) + path.capacity() * sizeof( InternedString );
			}
			accumulator.accumulate( bytes );
		}

	protected :

		/// The patterns are tried only above an exact match, and
		/// `StringAlgo::match` matches texts and paths alike.
		template<typename Exact, typename Patterns, typename Key>
		static size_t lowest( const Exact &exact, const Patterns &patterns, const Key &key )
		{
			auto it = exact.find( key );
			const size_t result = it != exact.end() ? it->second : 0;
			for( const auto &[pattern, index] : patterns )
			{
				if( result && index > result )
				{
					break;
				}
				if( StringAlgo::match( key, pattern ) )
				{
					return index;
				}
			}
			return result;
		}

		ObjectPtr copyTarget() const override
		{
			return new RowsMap;
		}

		void copyFrom( const Object *other, CopyContext *context ) override
		{
			Data::copyFrom( other, context );
			const RowsMap *table = static_cast<const RowsMap *>( other );
			exactNames = table->exactNames;
			wildcardNames = table->wildcardNames;
			exactPaths = table->exactPaths;
			wildcardPaths = table->wildcardPaths;
			activeNames = context->copy( table->activeNames.get() );
			activeRows = table->activeRows;
		}

};

using RowsMapPtr = boost::intrusive_ptr<RowsMap>;
using ConstRowsMapPtr = boost::intrusive_ptr<const RowsMap>;

/// Turns a selector into the value that rows are matched against, and
/// removes from the current context every variable that the selector
/// refers to while it lives, so that the table read inside it is the same
/// for all the values of those variables. The scene path selector is read
/// as the path itself, without substituting and without making a text.
class RowsMapScope : public Context::SubstitutionProvider
{

	public :

		RowsMapScope( const Context *context, const std::string &selector )
			:	SubstitutionProvider( context ), m_context( context ), m_path( nullptr )
		{
			if( selector == g_scenePathSelector )
			{
				if( const InternedStringVectorData::ValueType *path = context->find<InternedStringVectorData>( g_scenePathName ) )
				{
					// The path stays where the context keeps it, but the table
					// is read without it: left in, every path would hash the
					// whole table again.
					m_path = path;
					m_scope.emplace( context );
					m_scope->remove( g_scenePathName );
				}
				return;
			}
			m_text = StringAlgo::substitute( selector, *this, StringAlgo::AllSubstitutions );
		}

		RowsMapScope( const RowsMapScope & ) = delete;
		RowsMapScope &operator = ( const RowsMapScope & ) = delete;

		int frame() const override
		{
			return SubstitutionProvider::frame();
		}

		const std::string &variable( const boost::string_view &name, bool &recurse ) const override
		{
			if( !m_scope )
			{
				m_scope.emplace( m_context );
			}
			m_scope->remove( InternedString( name.data(), name.size() ) );
			return SubstitutionProvider::variable( name, recurse );
		}

		/// The rows table in the scope's context.
		ConstRowsMapPtr rowsMap( const ObjectPlug *plug ) const
		{
			// Tables share the id of plain data, so only the class tells one.
			ConstRowsMapPtr table = runTimeCast<const RowsMap>( plug->getValue() );
			if( !table )
			{
				throw Exception( boost::str( boost::format( "\"%s\" does not hold a rows table" ) % plug->fullName() ) );
			}
			return table;
		}

		void appendSelectorValue( MurmurHash &h ) const
		{
			if( m_path )
			{
				for( const auto &name : *m_path )
				{
					h.appendBytes( name.c_str(), name.string().size() + 1 );
				}
			}
			else
			{
				h.appendBytes( m_text.c_str(), m_text.size() + 1 );
			}
		}

		size_t find( const RowsMap &table ) const
		{
			return m_path ? table.find( *m_path ) : table.find( m_text );
		}

	private :

		const Context *m_context;
		/// Opened by the first variable the selector refers to.
		mutable std::optional<Context::EditableScope> m_scope;
		const Path *m_path;
		std::string m_text;

};

} // namespace

void Spreadsheet::hashRowsMap( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );
	const RowsPlug *rows = rowsPlug();
	const auto &children = rows->children();
	for( size_t i = 1; i < children.size(); ++i )
	{
		const RowPlug *row = rows->getChild<RowPlug>( i );
		if( row && row->namePlug() && row->enabledPlug() )
		{
			row->namePlug()->hash( h );
			row->enabledPlug()->hash( h );
		}
		else
		{
			// A row that cannot be selected still holds its place, so that
			// the indices of the rows below it hash apart.
			h.append( static_cast<uint64_t>( i ) );
		}
	}
}

void Spreadsheet::computeRowsMap( ValuePlug *output ) const
{
	RowsMapPtr table = new RowsMap;
	const RowsPlug *rows = rowsPlug();
	const auto &children = rows->children();
	for( size_t i = 1; i < children.size(); ++i )
	{
		const RowPlug *row = rows->getChild<RowPlug>( i );
		if( !row || !row->namePlug() || !row->enabledPlug() || !row->enabledPlug()->getValue() )
		{
			continue;
		}
		const std::string name = row->namePlug()->getValue();
		if( !name.empty() )
		{
			table->add( name, i );
		}
	}
	static_cast<ObjectPlug *>( output )->setValue( table );
}

void Spreadsheet::hashRowIndex( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );
	enabledPlug()->hash( h );
	const RowsMapScope scope( context, selectorPlug()->getValue() );
	rowsMapPlug()->hash( h );
	scope.appendSelectorValue( h );
}

void Spreadsheet::computeRowIndex( ValuePlug *output, const Context *context ) const
{
	int result = 0;
	if( enabledPlug()->getValue() )
	{
		const RowsMapScope scope( context, selectorPlug()->getValue() );
		result = static_cast<int>( scope.find( *scope.rowsMap( rowsMapPlug() ) ) );
	}
	static_cast<IntPlug *>( output )->setValue( result );
}

void Spreadsheet::hashActiveRowNames( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	ComputeNode::hash( output, context, h );
	const RowsMapScope scope( context, selectorPlug()->getValue() );
	rowsMapPlug()->hash( h );
}

void Spreadsheet::computeActiveRowNames( ValuePlug *output, const Context *context ) const
{
	const RowsMapScope scope( context, selectorPlug()->getValue() );
	static_cast<StringVectorDataPlug *>( output )->setValue( scope.rowsMap( rowsMapPlug() )->activeNames );
}
