#pragma once

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/SimpleTypedData.h"

#include "boost/signals2/connection.hpp"

#include <string>
#include <vector>

namespace MetadataTest
{

/// Test types with ids of their own, so that registrations against them
/// concern only the tests' components.
enum TestTypeIds : Tavrix::TypeId
{
	TestNodeTypeId = 194001,
	DerivedTestNodeTypeId = 194002,
	OtherNodeTypeId = 194003,
	TestPlugTypeId = 194004
};

/// A node with an In plug "in" (a `TestPlug`) with children "x" and "y",
/// and an Out plug "out".
class TestNode : public Korvel::Node
{

	public :

		explicit TestNode( const std::string &name = "TestNode" );

		TAVRIX_DECLARE_RUNTIMETYPED( TestNode, TestNodeTypeId, "MetadataTest::TestNode", Korvel::Node )

	public :

		Korvel::Plug *inPlug() { return getChild<Korvel::Plug>( "in" ); }
		Korvel::Plug *outPlug() { return getChild<Korvel::Plug>( "out" ); }

};

TAVRIX_DECLARE_PTR( TestNode )

class DerivedTestNode : public TestNode
{

	public :

		explicit DerivedTestNode( const std::string &name = "DerivedTestNode" )
			:	TestNode( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( DerivedTestNode, DerivedTestNodeTypeId, "MetadataTest::DerivedTestNode", TestNode )

};

TAVRIX_DECLARE_PTR( DerivedTestNode )

class OtherNode : public Korvel::Node
{

	public :

		explicit OtherNode( const std::string &name = "OtherNode" )
			:	Node( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( OtherNode, OtherNodeTypeId, "MetadataTest::OtherNode", Korvel::Node )

};

TAVRIX_DECLARE_PTR( OtherNode )

class TestPlug : public Korvel::Plug
{

	public :

		explicit TestPlug( const std::string &name = "TestPlug", Direction direction = In )
			:	Plug( name, direction )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( TestPlug, TestPlugTypeId, "MetadataTest::TestPlug", Korvel::Plug )

};

TAVRIX_DECLARE_PTR( TestPlug )

inline TestNode::TestNode( const std::string &name )
	:	Node( name )
{
	Korvel::PlugPtr in = new TestPlug( "in" );
	in->addChild( new Korvel::Plug( "x" ) );
	in->addChild( new Korvel::Plug( "y" ) );
	addChild( in );
	addChild( new Korvel::Plug( "out", Korvel::Plug::Out ) );
}

inline const Tavrix::TypeDescription<TestNode> g_testNodeTypeDescription;
inline const Tavrix::TypeDescription<DerivedTestNode> g_derivedTestNodeTypeDescription;
inline const Tavrix::TypeDescription<OtherNode> g_otherNodeTypeDescription;
inline const Tavrix::TypeDescription<TestPlug> g_testPlugTypeDescription;

inline Tavrix::ConstDataPtr stringData( const std::string &value )
{
	return new Tavrix::StringData( value );
}

/// The text of a value that is `StringData`, "null" for none, and "?" for
/// another type.
inline std::string text( const Tavrix::ConstDataPtr &value )
{
	if( !value )
	{
		return "null";
	}
	if( auto s = Tavrix::runTimeCast<const Tavrix::StringData>( value ) )
	{
		return s->readable();
	}
	return "?";
}

inline const char *reasonName( Korvel::Metadata::ValueChangedReason reason )
{
	switch( reason )
	{
		case Korvel::Metadata::TypeRegistered : return "TypeRegistered";
		case Korvel::Metadata::TypeDeregistered : return "TypeDeregistered";
		case Korvel::Metadata::InstanceRegistered : return "InstanceRegistered";
		case Korvel::Metadata::InstanceDeregistered : return "InstanceDeregistered";
	}
	return "?";
}

/// Logs every emission of the five metadata signals as a line of text,
/// for nodes whose per-node signals it is asked to watch. Components are
/// named by their full names; type ids by number.
class SignalLog
{

	public :

		SignalLog()
		{
			m_connections.emplace_back( Korvel::Metadata::valueChangedSignal().connect(
				[this]( Tavrix::InternedString target, Tavrix::InternedString key ) {
					add( "value " + target.string() + " " + key.string() );
				}
			) );
			m_connections.emplace_back( Korvel::Metadata::nodeValueChangedSignal().connect(
				[this]( Tavrix::TypeId typeId, Tavrix::InternedString key, Korvel::Node *node ) {
					add( "node " + std::to_string( typeId ) + " " + key.string() + " " + ( node ? node->fullName() : "null" ) );
				}
			) );
			m_connections.emplace_back( Korvel::Metadata::plugValueChangedSignal().connect(
				[this]( Tavrix::TypeId typeId, const std::string &plugPath, Tavrix::InternedString key, Korvel::Plug *plug ) {
					add( "plug " + std::to_string( typeId ) + " '" + plugPath + "' " + key.string() + " " + ( plug ? plug->fullName() : "null" ) );
				}
			) );
		}

		/// Logs the per-node signals of `node` too.
		void watch( Korvel::Node *node )
		{
			m_connections.emplace_back( Korvel::Metadata::nodeValueChangedSignal( node ).connect(
				[this]( Korvel::Node *n, Tavrix::InternedString key, Korvel::Metadata::ValueChangedReason reason ) {
					add( "nodeSignal " + n->fullName() + " " + key.string() + " " + reasonName( reason ) );
				}
			) );
			m_connections.emplace_back( Korvel::Metadata::plugValueChangedSignal( node ).connect(
				[this]( Korvel::Plug *p, Tavrix::InternedString key, Korvel::Metadata::ValueChangedReason reason ) {
					add( "plugSignal " + p->fullName() + " " + key.string() + " " + reasonName( reason ) );
				}
			) );
		}

		/// Only lines mentioning a key that begins with `keyPrefix` are
		/// kept, so that registrations of other tests do not intrude.
		void setKeyPrefix( const std::string &keyPrefix ) { m_keyPrefix = keyPrefix; }

		std::vector<std::string> take()
		{
			std::vector<std::string> result;
			result.swap( m_lines );
			return result;
		}

	private :

		void add( const std::string &line )
		{
			if( m_keyPrefix.empty() || line.find( " " + m_keyPrefix ) != std::string::npos )
			{
				m_lines.push_back( line );
			}
		}

		std::vector<boost::signals2::scoped_connection> m_connections;
		std::vector<std::string> m_lines;
		std::string m_keyPrefix;

};

} // namespace MetadataTest
