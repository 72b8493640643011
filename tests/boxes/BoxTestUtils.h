#pragma once

#include "computation/ComputeTestUtils.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/plugs/NumericPlug.h"

#include "gtest/gtest.h"

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace BoxTest
{

inline Korvel::IntPlugPtr intPlug( const std::string &name, Korvel::Plug::Direction direction = Korvel::Plug::In, unsigned flags = Korvel::Plug::Default )
{
	return new Korvel::IntPlug( name, direction, 0, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), flags );
}

/// An `AddNode` added to `parent`.
inline ComputeTest::AddNode *addNode( Korvel::Node *parent, const std::string &name, int a = 0, int b = 0 )
{
	ComputeTest::AddNodePtr node = new ComputeTest::AddNode( name );
	parent->addChild( node );
	node->aPlug()->setValue( a );
	node->bPlug()->setValue( b );
	return node.get();
}

inline Korvel::StandardSetPtr selection( std::initializer_list<Korvel::Node *> nodes )
{
	Korvel::StandardSetPtr result = new Korvel::StandardSet( /* removeOrphans = */ false );
	for( Korvel::Node *node : nodes )
	{
		result->add( node );
	}
	return result;
}

/// Every node and plug below `root` by its path from `root`, in child
/// order, each plug followed by the path of its input when it has one: the
/// whole structure and wiring of a graph, to compare before and after.
inline std::vector<std::string> graphDescription( const Korvel::GraphComponent *root )
{
	std::vector<std::string> result;
	std::vector<const Korvel::GraphComponent *> stack( 1, root );
	while( !stack.empty() )
	{
		const Korvel::GraphComponent *component = stack.back();
		stack.pop_back();
		if( component != root )
		{
			std::string line = component->relativeName( root );
			if( const auto *plug = Tavrix::runTimeCast<const Korvel::Plug>( component ) )
			{
				if( const Korvel::Plug *input = plug->getInput() )
				{
					line += " <- " + ( input == root || root->isAncestorOf( input ) ? input->relativeName( root ) : input->fullName() );
				}
			}
			result.push_back( line );
		}
		for( auto it = component->children().rbegin(); it != component->children().rend(); ++it )
		{
			stack.push_back( it->get() );
		}
	}
	return result;
}

using Lines = std::vector<std::string>;

/// A script holding one box, "box".
class ScriptWithBox : public testing::Test
{

	protected :

		ScriptWithBox()
			:	script( new Korvel::ScriptNode( "script" ) ), box( new Korvel::Box( "box" ) )
		{
			script->addChild( box );
		}

		Korvel::ScriptNodePtr script;
		Korvel::BoxPtr box;

};

} // namespace BoxTest
