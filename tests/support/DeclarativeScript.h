#pragma once

#include "Korvel/computation/Context.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/Set.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"
#include "Tavrix/SimpleTypedData.h"

#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{

/// Stands in for the scripting bindings' serialise and execute hooks while it
/// lives, with a plain declarative text that runs no code and reads nothing
/// else. One statement a line, fields separated by single spaces, paths
/// relative to the parent ("." is the parent itself):
///
///   node <type> <name>                      a child node of the parent
///   plug <parent> <type> <name> <In|Out> <flags> [<default>]
///   value <plug> <value>                    int, float or string (%20 for a space)
///   connect <source> <destination>
///   meta <target> <key> <string>            a persistent instance value
///   column <rows plug> <value plug>         a spreadsheet column like the plug
///   rows <rows plug> <count>                rows added to a spreadsheet
///   error <text>                            a statement that fails
///
/// A failing statement is reported and skipped with continue-on-error, and
/// otherwise thrown. The serialiser writes nodes, their dynamic plugs, the
/// parent's plugs in the filter, values that are not at their defaults,
/// connections within the parent and string instance metadata.
class DeclarativeScript
{

	public :

		DeclarativeScript()
			:	m_previousSerialise( std::move( Korvel::ScriptNode::g_serialiseFunction ) ),
				m_previousExecute( std::move( Korvel::ScriptNode::g_executeFunction ) )
		{
			Korvel::ScriptNode::g_serialiseFunction = &serialise;
			Korvel::ScriptNode::g_executeFunction = &execute;
		}

		~DeclarativeScript()
		{
			Korvel::ScriptNode::g_serialiseFunction = std::move( m_previousSerialise );
			Korvel::ScriptNode::g_executeFunction = std::move( m_previousExecute );
		}

		DeclarativeScript( const DeclarativeScript & ) = delete;
		DeclarativeScript &operator = ( const DeclarativeScript & ) = delete;

		static std::string encode( const std::string &text )
		{
			std::string result;
			for( char c : text )
			{
				if( c == ' ' ) { result += "%20"; }
				else if( c == '%' ) { result += "%25"; }
				else if( c == '\n' ) { result += "%0A"; }
				else { result += c; }
			}
			return result.empty() ? "%" : result;
		}

		static std::string decode( const std::string &text )
		{
			if( text == "%" )
			{
				return "";
			}
			std::string result;
			for( size_t i = 0; i < text.size(); ++i )
			{
				if( text.compare( i, 3, "%20" ) == 0 ) { result += ' '; i += 2; }
				else if( text.compare( i, 3, "%25" ) == 0 ) { result += '%'; i += 2; }
				else if( text.compare( i, 3, "%0A" ) == 0 ) { result += '\n'; i += 2; }
				else { result += text[i]; }
			}
			return result;
		}

	private :

		static std::string path( const Korvel::GraphComponent *component, const Korvel::Node *parent )
		{
			return component == parent ? "." : component->relativeName( parent );
		}

		static Korvel::GraphComponent *resolve( Korvel::Node *parent, const std::string &path )
		{
			Korvel::GraphComponent *result = path == "." ? parent : parent->descendant<Korvel::GraphComponent>( path );
			if( !result )
			{
				throw Tavrix::Exception( "No such component \"" + path + "\"" );
			}
			return result;
		}

		static Korvel::PlugPtr createPlug( const std::string &type, const std::string &name, Korvel::Plug::Direction direction, unsigned flags, const std::string &defaultValue )
		{
			if( type == "Korvel::Plug" ) { return new Korvel::Plug( name, direction, flags ); }
			if( type == "Korvel::IntPlug" ) { return new Korvel::IntPlug( name, direction, defaultValue.empty() ? 0 : std::stoi( defaultValue ), std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), flags ); }
			if( type == "Korvel::FloatPlug" ) { return new Korvel::FloatPlug( name, direction, defaultValue.empty() ? 0.0f : std::stof( defaultValue ), std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), flags ); }
			if( type == "Korvel::StringPlug" ) { return new Korvel::StringPlug( name, direction, decode( defaultValue ), flags ); }
			if( type == "Korvel::CompoundDataPlug" ) { return new Korvel::CompoundDataPlug( name, direction, flags ); }
			if( type == "Korvel::Spreadsheet::RowsPlug" ) { return new Korvel::Spreadsheet::RowsPlug( name, direction, flags ); }
			throw Tavrix::Exception( "Unknown plug type \"" + type + "\"" );
		}

		static Korvel::NodePtr createNode( const std::string &type, const std::string &name )
		{
			if( type == "Korvel::Node" ) { return new Korvel::Node( name ); }
			if( type == "Korvel::Spreadsheet" ) { return new Korvel::Spreadsheet( name ); }
			throw Tavrix::Exception( "Unknown node type \"" + type + "\"" );
		}

		static void setValue( Korvel::GraphComponent *target, const std::string &text )
		{
			if( auto *p = Tavrix::runTimeCast<Korvel::IntPlug>( target ) ) { p->setValue( std::stoi( text ) ); }
			else if( auto *p = Tavrix::runTimeCast<Korvel::FloatPlug>( target ) ) { p->setValue( std::stof( text ) ); }
			else if( auto *p = Tavrix::runTimeCast<Korvel::StringPlug>( target ) ) { p->setValue( decode( text ) ); }
			else { throw Tavrix::Exception( "Cannot set a value on \"" + target->getName().string() + "\"" ); }
		}

		static std::vector<std::string> fields( const std::string &line )
		{
			std::vector<std::string> result;
			std::istringstream stream( line );
			for( std::string field; stream >> field; )
			{
				result.push_back( field );
			}
			return result;
		}

		static void statement( Korvel::Node *parent, const std::vector<std::string> &f )
		{
			const std::string &verb = f[0];
			if( verb == "node" && f.size() == 3 )
			{
				parent->addChild( createNode( f[1], f[2] ) );
			}
			else if( verb == "plug" && ( f.size() == 6 || f.size() == 7 ) )
			{
				resolve( parent, f[1] )->addChild( createPlug( f[2], f[3], f[4] == "Out" ? Korvel::Plug::Out : Korvel::Plug::In, std::stoul( f[5] ), f.size() == 7 ? f[6] : "" ) );
			}
			else if( verb == "value" && f.size() == 3 )
			{
				setValue( resolve( parent, f[1] ), f[2] );
			}
			else if( verb == "connect" && f.size() == 3 )
			{
				auto *source = Tavrix::runTimeCast<Korvel::Plug>( resolve( parent, f[1] ) );
				auto *destination = Tavrix::runTimeCast<Korvel::Plug>( resolve( parent, f[2] ) );
				if( !source || !destination )
				{
					throw Tavrix::Exception( "Can only connect plugs" );
				}
				destination->setInput( source );
			}
			else if( verb == "meta" && f.size() == 4 )
			{
				Korvel::Metadata::registerValue( resolve( parent, f[1] ), f[2], new Tavrix::StringData( decode( f[3] ) ) );
			}
			else if( verb == "column" && f.size() == 3 )
			{
				auto *rows = Tavrix::runTimeCast<Korvel::Spreadsheet::RowsPlug>( resolve( parent, f[1] ) );
				auto *value = Tavrix::runTimeCast<Korvel::ValuePlug>( resolve( parent, f[2] ) );
				if( !rows || !value )
				{
					throw Tavrix::Exception( "A column needs a rows plug and a value plug" );
				}
				rows->addColumn( value );
			}
			else if( verb == "rows" && f.size() == 3 )
			{
				auto *rows = Tavrix::runTimeCast<Korvel::Spreadsheet::RowsPlug>( resolve( parent, f[1] ) );
				if( !rows )
				{
					throw Tavrix::Exception( "Rows need a rows plug" );
				}
				rows->addRows( std::stoul( f[2] ) );
			}
			else if( verb == "error" )
			{
				throw Tavrix::Exception( "Statement failed" );
			}
			else
			{
				throw Tavrix::Exception( "Unknown statement \"" + verb + "\"" );
			}
		}

		static bool execute( Korvel::ScriptNode *, const std::string &text, Korvel::Node *parent, bool continueOnError, const std::string &context )
		{
			bool errors = false;
			std::istringstream lines( text );
			int lineNumber = 0;
			for( std::string line; std::getline( lines, line ); )
			{
				++lineNumber;
				const std::vector<std::string> f = fields( line );
				if( f.empty() )
				{
					continue;
				}
				try
				{
					statement( parent, f );
				}
				catch( const std::exception &e )
				{
					if( !continueOnError )
					{
						throw;
					}
					errors = true;
					Tavrix::msg( Tavrix::MessageHandler::Error, context + " line " + std::to_string( lineNumber ), e.what() );
				}
			}
			return errors;
		}

		static void writePlug( const Korvel::Plug *plug, const Korvel::GraphComponent *owner, const Korvel::Node *parent, std::ostream &out )
		{
			out << "plug " << path( owner, parent ) << " " << plug->typeName() << " " << plug->getName().string() << " "
				<< ( plug->direction() == Korvel::Plug::Out ? "Out" : "In" ) << " " << plug->getFlags();
			if( auto *p = Tavrix::runTimeCast<const Korvel::IntPlug>( plug ) ) { out << " " << p->defaultValue(); }
			else if( auto *p = Tavrix::runTimeCast<const Korvel::FloatPlug>( plug ) ) { out << " " << p->defaultValue(); }
			else if( auto *p = Tavrix::runTimeCast<const Korvel::StringPlug>( plug ) ) { out << " " << encode( p->defaultValue() ); }
			out << "\n";
		}

		static void serialisePlugs( const Korvel::GraphComponent *owner, const Korvel::Node *parent, bool dynamicOnly, std::ostream &out )
		{
			for( Korvel::PlugIterator it( owner ); !it.done(); ++it )
			{
				const Korvel::Plug *plug = it.get();
				if( !dynamicOnly || plug->getFlags( Korvel::Plug::Dynamic ) )
				{
					writePlug( plug, owner, parent, out );
					serialisePlugs( plug, parent, false, out );
				}
				else
				{
					serialisePlugs( plug, parent, true, out );
				}
			}
		}

		static void serialiseValuesAndMetadata( const Korvel::GraphComponent *component, const Korvel::Node *parent, std::ostream &out, std::vector<std::string> &connections )
		{
			std::vector<Tavrix::InternedString> keys;
			Korvel::Metadata::registeredValues( component, keys, /* instanceOnly = */ true, /* persistentOnly = */ true );
			for( const auto &key : keys )
			{
				if( auto *text = Tavrix::runTimeCast<const Tavrix::StringData>( Korvel::Metadata::valueInternal( component, key, true ).get() ) )
				{
					out << "meta " << path( component, parent ) << " " << key.string() << " " << encode( text->readable() ) << "\n";
				}
			}
			if( auto *plug = Tavrix::runTimeCast<const Korvel::Plug>( component ) )
			{
				const Korvel::Plug *input = plug->getInput();
				if( input && parent->isAncestorOf( input ) )
				{
					connections.push_back( "connect " + path( input, parent ) + " " + path( plug, parent ) );
				}
				else if( !input && plug->children().empty() )
				{
					std::ostringstream value;
					if( auto *p = Tavrix::runTimeCast<const Korvel::IntPlug>( plug ); p && !p->isSetToDefault() ) { value << p->getValue(); }
					else if( auto *p = Tavrix::runTimeCast<const Korvel::FloatPlug>( plug ); p && !p->isSetToDefault() ) { value << p->getValue(); }
					else if( auto *p = Tavrix::runTimeCast<const Korvel::StringPlug>( plug ); p && !p->isSetToDefault() ) { value << encode( p->getValue() ); }
					if( !value.str().empty() && plug->direction() == Korvel::Plug::In )
					{
						out << "value " << path( plug, parent ) << " " << value.str() << "\n";
					}
				}
			}
			for( Korvel::PlugIterator it( component ); !it.done(); ++it )
			{
				serialiseValuesAndMetadata( it.get(), parent, out, connections );
			}
		}

		static std::string serialise( const Korvel::Node *parent, const Korvel::Set *filter )
		{
			std::vector<const Korvel::GraphComponent *> members;
			for( size_t i = 0; filter && i < filter->size(); ++i )
			{
				if( auto *component = dynamic_cast<const Korvel::GraphComponent *>( filter->member( i ) ) )
				{
					members.push_back( component );
				}
			}

			std::ostringstream out;
			std::vector<std::string> connections;
			for( const auto *member : members )
			{
				if( auto *node = Tavrix::runTimeCast<const Korvel::Node>( member ) )
				{
					out << "node " << node->typeName() << " " << node->getName().string() << "\n";
					serialisePlugs( node, parent, true, out );
				}
				else if( auto *plug = Tavrix::runTimeCast<const Korvel::Plug>( member ) )
				{
					writePlug( plug, parent, parent, out );
					serialisePlugs( plug, parent, false, out );
				}
			}
			for( const auto *member : members )
			{
				serialiseValuesAndMetadata( member, parent, out, connections );
			}
			const bool *includeParentMetadata = Korvel::Context::current()->find<bool>( "serialiser:includeParentMetadata" );
			if( includeParentMetadata && *includeParentMetadata )
			{
				std::vector<Tavrix::InternedString> keys;
				Korvel::Metadata::registeredValues( parent, keys, /* instanceOnly = */ true, /* persistentOnly = */ true );
				for( const auto &key : keys )
				{
					if( auto *text = Tavrix::runTimeCast<const Tavrix::StringData>( Korvel::Metadata::valueInternal( parent, key, true ).get() ) )
					{
						out << "meta . " << key.string() << " " << encode( text->readable() ) << "\n";
					}
				}
			}
			for( const auto &connection : connections )
			{
				out << connection << "\n";
			}
			return out.str();
		}

		Korvel::ScriptNode::SerialiseFunction m_previousSerialise;
		Korvel::ScriptNode::ExecuteFunction m_previousExecute;

};

} // namespace TestSupport
