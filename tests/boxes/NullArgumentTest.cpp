// Public operations of the graph and core layers refuse null pointers with a
// clear error, before changing anything, rather than following them.

#include "support/ExpectThrow.h"

#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/Action.h"
#include "Korvel/graph/DownstreamIterator.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <functional>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

TEST( NullArgumentTest, NullPointersAreRefused )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "n" );
	script->addChild( node );
	StandardSetPtr set = new StandardSet( false );
	const size_t scriptChildren = script->children().size();
	const size_t nodeChildren = node->children().size();

	// Registered against a type, so that lookups go past the instance
	// values, as they do in any application.
	Metadata::registerValue( NodeTypeId, "nullArgumentTest", new IntData( 1 ) );

	struct Case
	{
		const char *text;
		std::function<void ()> call;
	};
	const Case cases[] = {
		{ "GraphComponent::addChild : \"child\" must not be null.", [&] { node->addChild( nullptr ); } },
		{ "GraphComponent::setChild : \"child\" must not be null.", [&] { node->setChild( "c", nullptr ); } },
		{ "GraphComponent::removeChild : \"child\" must not be null.", [&] { node->removeChild( nullptr ); } },
		{ "GraphComponent::commonAncestor : \"other\" must not be null.", [&] { node->commonAncestor( nullptr, ScriptNodeTypeId ); } },
		{ "Metadata::registerValue : \"target\" must not be null.", [&] { Metadata::registerValue( static_cast<GraphComponent *>( nullptr ), "k", new IntData( 1 ) ); } },
		{ "Metadata::deregisterValue : \"target\" must not be null.", [&] { Metadata::deregisterValue( static_cast<GraphComponent *>( nullptr ), "k" ); } },
		{ "Metadata::value : \"target\" must not be null.", [&] { Metadata::value<IntData>( static_cast<const GraphComponent *>( nullptr ), "nullArgumentTest" ); } },
		{ "Metadata::registeredValues : \"target\" must not be null.", [&] {
			std::vector<InternedString> keys;
			Metadata::registeredValues( static_cast<const GraphComponent *>( nullptr ), keys );
		} },
		{ "Action::enact : \"action\" must not be null.", [&] { Action::enact( nullptr ); } },
		{ "Action::enact : \"subject\" must not be null.", [&] { Action::enact( nullptr, [] {}, [] {} ); } },
		{ "DownstreamIterator : \"root\" must not be null.", [&] { DownstreamIterator it( nullptr ); } },
		{ "PlugAlgo::extractDataFromPlug : \"plug\" must not be null.", [&] { PlugAlgo::extractDataFromPlug( nullptr ); } },
		{ "StandardSet::add : \"member\" must not be null.", [&] { set->add( RunTimeTypedPtr() ); } },
		{ "StandardSet::add : \"other\" must not be null.", [&] { set->add( nullptr ); } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.text );
		UndoScope undoScope( script );
		EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, c.call, c.text );
	}

	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( script->children().size(), scriptChildren );
	EXPECT_EQ( node->parent(), script.get() );
	EXPECT_EQ( node->children().size(), nodeChildren );
	EXPECT_EQ( set->size(), 0u );

	Metadata::deregisterValue( NodeTypeId, "nullArgumentTest" );
}
