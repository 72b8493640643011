// Public operations of the graph and core layers refuse null pointers with a
// clear error, before changing anything, rather than following them.

#include "support/ExpectThrow.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/EditScope.h"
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

namespace
{

/// An action whose subject is missing.
class ActionWithoutSubject : public Action
{

	public :

		// Null, so that the enact() case which passes a real action gets past the check on the
		// action itself and is refused for its subject instead.
		GraphComponent *subject() const override { return nullptr; }
		// The overrides add nothing to the base class, as the action is expected to be refused
		// before either is called.
		void doAction() override { Action::doAction(); }
		void undoAction() override { Action::undoAction(); }
		bool canMerge( const Action * ) const override { return false; }
		void merge( const Action * ) override {}

};

} // namespace

// Makes each call with one null argument in an undo scope of its own, and expects the exact
// message from it. The state of the graph is checked once, after all the calls, so that a change
// made by any of them shows up there.
TEST( NullArgumentTest, NullPointersAreRefused )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "n" );
	script->addChild( node );
	StandardSetPtr set = new StandardSet( false );
	BoxInPtr boxIn = new BoxIn;
	script->addChild( boxIn );
	EditScopePtr editScope = new EditScope;
	script->addChild( editScope );
	// Counted once the set-up is complete, as the comparison at the end is against these numbers.
	// A child added to the script or the node below this point would make it fail.
	const size_t scriptChildren = script->children().size();
	const size_t nodeChildren = node->children().size();

	// Registered against a type, so that lookups go past the instance
	// values, as they do in any application.
	Metadata::registerValue( NodeTypeId, "nullArgumentTest", new IntData( 1 ) );

	struct Case
	{
		// Serves twice: as the message the call must throw, and as the trace that tells which case
		// failed.
		const char *text;
		std::function<void ()> call;
	};
	// The lambdas capture by reference, so the objects built above must outlive the loop. Casts on
	// a null pick the overload under test: Metadata::registerValue() also takes a type id, as used
	// above. In the same way, an empty RunTimeTypedPtr reaches the StandardSet::add() that takes a
	// member, while a bare nullptr reaches the one that takes another set.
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
		{ "Action::enact : \"subject\" must not be null.", [&] { Action::enact( new ActionWithoutSubject ); } },
		{ "DownstreamIterator : \"root\" must not be null.", [&] { DownstreamIterator it( nullptr ); } },
		{ "PlugAlgo::extractDataFromPlug : \"plug\" must not be null.", [&] { PlugAlgo::extractDataFromPlug( nullptr ); } },
		{ "StandardSet::add : \"member\" must not be null.", [&] { set->add( RunTimeTypedPtr() ); } },
		{ "StandardSet::add : \"other\" must not be null.", [&] { set->add( nullptr ); } },
		{ "Metadata::nodesWithMetadata : \"root\" must not be null.", [&] { Metadata::nodesWithMetadata( nullptr, "k", true ); } },
		{ "Metadata::plugsWithMetadata : \"root\" must not be null.", [&] { Metadata::plugsWithMetadata( nullptr, "k", false ); } },
		{ "Metadata::nodeValueChangedSignal : \"node\" must not be null.", [&] { Metadata::nodeValueChangedSignal( nullptr ); } },
		{ "Metadata::plugValueChangedSignal : \"node\" must not be null.", [&] { Metadata::plugValueChangedSignal( nullptr ); } },
		{ "Box::create : \"parent\" must not be null.", [&] { Box::create( nullptr, set.get() ); } },
		{ "Box::create : \"childNodes\" must not be null.", [&] { Box::create( script.get(), nullptr ); } },
		{ "BoxIO::setup : \"plug\" must not be null.", [&] { boxIn->setup( nullptr ); } },
		{ "BoxIO::canInsert : \"box\" must not be null.", [&] { BoxIO::canInsert( nullptr ); } },
		{ "BoxIO::insert : \"box\" must not be null.", [&] { BoxIO::insert( nullptr ); } },
		{ "EditScope::setup : \"plug\" must not be null.", [&] { editScope->setup( nullptr ); } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.text );
		// Opened anew for each case and closed at the end of the iteration. An action recorded by
		// a refused call would therefore become an undo step, which the first check after the loop
		// would find.
		UndoScope undoScope( script );
		EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, c.call, c.text );
	}

	// The set-up ran outside any undo scope, so an available undo could come only from one of the
	// cases.
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( script->children().size(), scriptChildren );
	EXPECT_EQ( node->parent(), script.get() );
	EXPECT_EQ( node->children().size(), nodeChildren );
	EXPECT_EQ( set->size(), 0u );
	// A successful setup() is what would give the node an "out" plug. Other children do not matter
	// here.
	EXPECT_TRUE( boxIn->children().empty() || !boxIn->getChild( "out" ) );
	EXPECT_EQ( editScope->getChild( "in" ), nullptr );
	// Asked of no plug, a sub-graph answers that no input corresponds.
	EXPECT_EQ( editScope->correspondingInput( nullptr ), nullptr );

	// The value is registered against the type and not held by the script, so it would outlive
	// this test and be seen by others in the same process.
	Metadata::deregisterValue( NodeTypeId, "nullArgumentTest" );
}
