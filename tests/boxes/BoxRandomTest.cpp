#include "boxes/BoxTestUtils.h"
#include "support/TestScale.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"

#include "gtest/gtest.h"

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Korvel;
using namespace BoxTest;
using namespace ComputeTest;

namespace
{

/// The sum of every add node below `root`, by its path from `root`.
std::map<std::string, int> sums( const Node *root )
{
	std::map<std::string, int> result;
	for( RecursiveNodeIterator it( root ); !it.done(); ++it )
	{
		if( const AddNode *node = dynamic_cast<const AddNode *>( it.get() ) )
		{
			result[node->relativeName( root )] = node->sumPlug()->getValue();
		}
	}
	return result;
}

/// A random selection of the add nodes that are children of `parent`.
StandardSetPtr randomSelection( Node *parent, std::mt19937 &random )
{
	StandardSetPtr result = new StandardSet( /* removeOrphans = */ false );
	for( NodeIterator it( parent ); !it.done(); ++it )
	{
		if( dynamic_cast<AddNode *>( it.get() ) && random() % 2 )
		{
			result->add( it.get() );
		}
	}
	return result;
}

/// Boxes random selections of a random graph of add nodes, then random
/// selections inside the new box: every value reads the same through the
/// boxes as before, and undoing gives back the graph as it was.
TEST( BoxRandomTest, BoxingKeepsEveryValueAndUndoesToTheGraphBefore )
{
	const size_t rounds = 20 * TestSupport::testScale();
	for( size_t round = 0; round < rounds; ++round )
	{
		SCOPED_TRACE( "seed " + std::to_string( round ) );
		std::mt19937 random( round );

		ScriptNodePtr script = new ScriptNode( "script" );
		std::vector<AddNode *> nodes;
		const size_t count = 3 + random() % 10;
		for( size_t i = 0; i < count; ++i )
		{
			AddNode *node = addNode( script.get(), "n" + std::to_string( i ), random() % 100, random() % 100 );
			// Each input takes an earlier node's sum, or keeps its value.
			for( IntPlug *input : { node->aPlug(), node->bPlug() } )
			{
				if( i && random() % 2 )
				{
					input->setInput( nodes[random() % i]->sumPlug() );
				}
			}
			nodes.push_back( node );
		}

		const Lines before = graphDescription( script.get() );
		const std::map<std::string, int> values = sums( script.get() );
		auto sumsByName = []( const std::map<std::string, int> &byPath ) {
			std::map<std::string, int> result;
			for( const auto &[path, sum] : byPath )
			{
				result[path.substr( path.rfind( '.' ) + 1 )] = sum;
			}
			return result;
		};

		{
			UndoScope scope( script );
			BoxPtr box = Box::create( script.get(), randomSelection( script.get(), random ).get() );
			EXPECT_EQ( sumsByName( sums( script.get() ) ), sumsByName( values ) );
			Box::create( box.get(), randomSelection( box.get(), random ).get() );
			EXPECT_EQ( sumsByName( sums( script.get() ) ), sumsByName( values ) );
		}
		// Every outside node that read an inner one now reads it through a
		// promoted plug.
		for( AddNode *node : nodes )
		{
			for( const IntPlug *input : { node->aPlug(), node->bPlug() } )
			{
				if( const Plug *source = input->getInput() )
				{
					EXPECT_TRUE( source->node()->parent() == node->parent() || source->node() == node->parent() || source->node() == node->parent()->parent() )
						<< input->fullName() << " <- " << source->fullName();
				}
			}
		}

		script->undo();
		EXPECT_EQ( graphDescription( script.get() ), before );
		EXPECT_EQ( sums( script.get() ), values );
		script->redo();
		EXPECT_EQ( sumsByName( sums( script.get() ) ), sumsByName( values ) );
	}
}

} // namespace

namespace
{

/// A selection the size of a large script costs linear time, and boxing a
/// long chain re-routes only its two ends.
TEST( BoxSizeTest, BoxingALongChain )
{
	const size_t count = TestSupport::productionSize( 100000 );
	ScriptNodePtr script = new ScriptNode( "script" );
	StandardSetPtr selected = new StandardSet( /* removeOrphans = */ false );
	AddNode *previous = nullptr;
	AddNode *first = nullptr;
	for( size_t i = 0; i < count; ++i )
	{
		AddNode *node = addNode( script.get(), "n", 0, 1 );
		if( previous )
		{
			node->aPlug()->setInput( previous->sumPlug() );
			if( i + 1 < count )
			{
				selected->add( node );
			}
		}
		else
		{
			first = node;
		}
		previous = node;
	}

	BoxPtr box;
	{
		UndoScope scope( script );
		box = Box::create( script.get(), selected.get() );
	}
	EXPECT_EQ( box->children().size(), count - 2 + 3 );
	EXPECT_EQ( box->getChild<Plug>( "a" )->getInput(), first->sumPlug() );
	EXPECT_EQ( previous->aPlug()->getInput(), box->getChild( "sum" ) );
	script->undo();
	EXPECT_EQ( previous->aPlug()->getInput()->node()->parent(), script.get() );
}

} // namespace
