/*
 * Builds boxes holding `BoxIn` and `BoxOut` nodes and checks how each node stays tied to the plug
 * it promotes onto its box. `add()` puts a node in the box and then calls `setup()`, which creates
 * the node's inner plugs and the promoted plug that the box shows to the outside. The tests then
 * change one side, by renaming, removing, disabling or connecting, and read the effect on the
 * other. Child name lists are compared in order, so they also record when a plug or node was
 * added.
 */
#include "boxes/BoxTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/nodes/Dot.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>

using namespace Korvel;
using namespace BoxTest;
using namespace ComputeTest;
using namespace GraphTest;
using namespace Tavrix;

namespace
{

class BoxIOTest : public ScriptWithBox
{

	protected :

		/// A box input or output node of `box`, set up for an integer plug,
		/// held by the box alone.
		template<typename T>
		T *add( const std::string &name = "", Plug::Direction plugDirection = Plug::In )
		{
			// The smart pointer keeps the node alive until the box owns it; the raw pointer
			// returned is good for as long as the box keeps the node. `setup()` has to follow
			// `addChild()`, since the promoted plug goes on the node's parent.
			boost::intrusive_ptr<T> node = new T( name.empty() ? GraphComponent::defaultName<T>() : name );
			box->addChild( node );
			node->setup( intPlug( "p", plugDirection ).get() );
			return node.get();
		}


};

TEST_F( BoxIOTest, ABoxInPromotesItsPlugUnderAUniqueName )
{
	BoxIn *first = add<BoxIn>();
	BoxIn *second = add<BoxIn>();
	// Each node comes before its plug because it is added first and promotes during `setup()`. The
	// second pair finds "BoxIn" and "in" taken and becomes "BoxIn1" and "in1".
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "BoxIn", "in", "BoxIn1", "in1" } ) );
	EXPECT_EQ( childNames( first ), Lines( { "user", "name", "__in", "out" } ) );
	EXPECT_TRUE( box->getChild<IntPlug>( "in" ) );
	EXPECT_EQ( first->promotedPlug(), box->getChild( "in" ) );
	// The wiring runs from the box's "in" to the node's "__in" and on to its "out", which is the
	// path the value 5 takes below.
	EXPECT_EQ( first->inPlugInternal()->getInput(), box->getChild( "in" ) );
	EXPECT_EQ( first->outPlugInternal()->getInput(), first->inPlugInternal() );
	EXPECT_EQ( second->namePlug()->getValue(), "in1" );
	EXPECT_EQ( first->namePlug()->getFlags(), Plug::Serialisable | Plug::Cacheable );

	// A second `setup()` throws before it adds anything, so the node's children stay as they were.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { first->setup( intPlug( "p" ).get() ); }, "Plugs already set up" );
	EXPECT_EQ( childNames( first ), Lines( { "user", "name", "__in", "out" } ) );

	// Values pass through connections.
	box->getChild<IntPlug>( "in" )->setValue( 5 );
	EXPECT_EQ( static_cast<IntPlug *>( first->outPlugInternal() )->getValue(), 5 );
}

TEST_F( BoxIOTest, NamesFollowEachOtherBothWays )
{
	BoxIn *boxIn = add<BoxIn>();
	BoxOut *boxOut = add<BoxOut>();
	box->addChild( intPlug( "taken" ) );

	boxIn->namePlug()->setValue( "x" );
	EXPECT_EQ( boxIn->promotedPlug()->getName(), "x" );
	boxOut->promotedPlug()->setName( "y" );
	EXPECT_EQ( boxOut->namePlug()->getValue(), "y" );
	// The box keeps its plug names unique, and "name" reads what it gave.
	boxIn->namePlug()->setValue( "taken" );
	// "taken" already belongs to the plug added above, so the rename ends as "taken1", and that
	// result is written back to the name plug.
	EXPECT_EQ( boxIn->promotedPlug()->getName(), "taken1" );
	EXPECT_EQ( boxIn->namePlug()->getValue(), "taken1" );
}

TEST_F( BoxIOTest, DeletingThePromotedPlugRemovesTheNodeExceptInUndoAndRedo )
{
	BoxIn *boxIn = add<BoxIn>();
	AddNode *inner = addNode( box.get(), "inner" );
	inner->aPlug()->setInput( boxIn->outPlugInternal() );
	// The node's removal is recorded inside that of its plug, so undo puts
	// the plug back before the node and the box's children come back in
	// another order: only the parts and their wiring are compared.
	auto description = [this] {
		Lines result = graphDescription( script.get() );
		std::sort( result.begin(), result.end() );
		return result;
	};
	// Taken after the inner connection is made, so that undo has to restore this wire as well as
	// the node and its promoted plug.
	const Lines before = description();

	CapturedMessages messages;
	{
		UndoScope scope( script );
		// The box holds the only reference to the node, which removes
		// itself while the removal of its plug is being announced.
		box->removeChild( box->getChild( "in" ) );
	}
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );
	// Removing the box plug takes the `BoxIn` with it, which in turn leaves the inner node's input
	// without a source.
	EXPECT_EQ( inner->aPlug()->getInput(), nullptr );

	script->undo();
	EXPECT_EQ( description(), before );
	script->redo();
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );
	script->undo();
	EXPECT_EQ( description(), before );
	EXPECT_EQ( messages.messages().size(), 0u );

	// The restored node still follows its plug.
	boxIn = box->getChild<BoxIn>( "BoxIn" );
	// The node is looked up again by name, so the check runs on whatever undo put into the box.
	boxIn->namePlug()->setValue( "z" );
	EXPECT_EQ( boxIn->promotedPlug()->getName(), "z" );
	box->removeChild( box->getChild( "z" ) );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );
}

TEST_F( BoxIOTest, ANodeLeavingTheBoxTakesItsPlugUnlessChildNodesAreReadOnly )
{
	// Held by a smart pointer because `removeChild()` drops the box's reference and the node is
	// added back below.
	BoxOutPtr boxOut = add<BoxOut>();
	box->removeChild( boxOut );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user" } ) );

	box->addChild( boxOut );
	// Coming back into the box does not promote again: that happened in `setup()`, which is not
	// repeated here.
	EXPECT_EQ( boxOut->promotedPlug(), nullptr );
	BoxIn *boxIn = add<BoxIn>();
	// With the child nodes read-only, removing the `BoxIn` leaves its "in" plug on the box,
	// whereas the earlier removal of the `BoxOut` took "out" along.
	MetadataAlgo::setChildNodesAreReadOnly( box.get(), true );
	box->removeChild( boxIn );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "BoxOut", "in" } ) );
}

TEST_F( BoxIOTest, ABoxDestroyedAfterItsPlugsLeavesItsNodesAlone )
{
	CapturedMessages messages;
	BoxIn *boxIn = add<BoxIn>();
	// The node after its plug, so that the plug is orphaned first.
	box->reorderChildren( { box->userPlug(), box->getChild( "in" ), boxIn } );
	// The script still holds the box after this line, so the box and its children are destroyed
	// when the script is released on the next one.
	box = nullptr;
	script = nullptr;
	EXPECT_EQ( messages.messages().size(), 0u );
}

TEST_F( BoxIOTest, ABoxOutSwitchesToItsPassThroughWhileTheBoxIsDisabled )
{
	BoxIn *boxIn = add<BoxIn>();
	// With `b` at 10 the inner sum is the box input plus 10, which tells the processed value apart
	// from the passed-through one.
	AddNode *inner = addNode( box.get(), "inner", 0, 10 );
	inner->aPlug()->setInput( boxIn->outPlugInternal() );
	BoxOut *boxOut = add<BoxOut>( "", Plug::Out );

	Switch *switchNode = boxOut->switchInternal();
	ASSERT_TRUE( switchNode );
	EXPECT_EQ( childNames( boxOut ), Lines( { "user", "name", "in", "__out", "passThrough", "enabled", "__switch" } ) );
	EXPECT_EQ( boxOut->outPlugInternal()->getInput(), switchNode->outPlug() );
	EXPECT_EQ( switchNode->inPlugs()->getChild<Plug>( 0 )->getInput(), boxOut->passThroughPlugInternal() );
	EXPECT_EQ( switchNode->inPlugs()->getChild<Plug>( 1 )->getInput(), boxOut->inPlugInternal() );
	// Element 0 of the switch is the pass-through and element 1 the normal input, so index 1
	// selects the processed result while the switch is enabled.
	EXPECT_EQ( switchNode->indexPlug()->getValue(), 1 );
	EXPECT_EQ( switchNode->enabledPlug()->getInput(), boxOut->enabledPlugInternal() );
	// The box has no enabled plug yet; connecting the pass-through below is what brings it into
	// being and wires it to the `BoxOut`.
	EXPECT_EQ( box->enabledPlug(), nullptr );

	boxOut->inPlugInternal()->setInput( inner->sumPlug() );
	boxOut->passThroughPlugInternal()->setInput( boxIn->outPlugInternal() );
	ASSERT_TRUE( box->enabledPlug() );
	EXPECT_EQ( box->enabledPlug()->getFlags(), Plug::Default | Plug::Dynamic );
	EXPECT_EQ( boxOut->enabledPlugInternal()->getInput(), box->enabledPlug() );

	IntPlug *in = box->getChild<IntPlug>( "in" );
	IntPlug *out = box->getChild<IntPlug>( "out" );
	in->setValue( 3 );
	// The input 3 goes through the inner node as 3 + 10 = 13. Once the box is disabled, the switch
	// gives element 0 instead, which is the plain 3.
	EXPECT_EQ( out->getValue(), 13 );
	box->enabledPlug()->setValue( false );
	EXPECT_EQ( out->getValue(), 3 );
	EXPECT_EQ( box->correspondingInput( out ), in );
}

TEST_F( BoxIOTest, TheInnerPlugMirrorsTheNoduleSectionWhenItFacesTheOtherWay )
{
	struct Case
	{
		bool boxIn;
		Plug::Direction plugDirection;
		// Null registers no metadata at all, while an empty string registers an empty value; the
		// two give different results, nothing and "bottom".
		const char *section;
		// Registers the section on the plug's parent instead of the plug, to show that an
		// inherited value is mirrored too.
		bool onParent;
		// Null means that the inner plug gets no section of its own.
		const char *expected;
	};
	const Case cases[] = {
		{ true, Plug::In, "left", false, "right" },
		{ true, Plug::In, "right", false, "left" },
		{ true, Plug::In, "bottom", false, "top" },
		{ true, Plug::In, "top", false, "bottom" },
		{ true, Plug::In, "", false, "bottom" },
		{ true, Plug::In, "left", true, "right" },
		{ true, Plug::Out, "left", false, "left" },
		{ false, Plug::In, "top", false, "top" },
		{ false, Plug::Out, "top", false, "bottom" },
		{ true, Plug::In, nullptr, false, nullptr },
	};
	const InternedString key( "noduleLayout:section" );
	for( const auto &c : cases )
	{
		SCOPED_TRACE( std::string( c.boxIn ? "BoxIn " : "BoxOut " ) + ( c.section ? c.section : "none" ) + ( c.onParent ? " on parent" : "" ) );
		// New plugs for each case keep metadata registered in one case from reaching the next.
		PlugPtr parent = new Plug( "parent", c.plugDirection );
		IntPlugPtr plug = intPlug( "p", c.plugDirection );
		parent->addChild( plug );
		if( c.section )
		{
			Metadata::registerValue( c.onParent ? parent.get() : plug.get(), key, new StringData( c.section ) );
		}
		BoxIOPtr node = c.boxIn ? BoxIOPtr( new BoxIn ) : BoxIOPtr( new BoxOut );
		node->setup( plug.get() );
		// The inner plug is the one facing the box's contents: the output of a `BoxIn`, the input
		// of a `BoxOut`. A `BoxIn` set up from an input thus turns "left" into "right", while one
		// set up from an output keeps "left".
		const Plug *inner = c.boxIn ? node->outPlugInternal() : node->inPlugInternal();
		ConstStringDataPtr section = Metadata::value<StringData>( inner, key, /* instanceOnly = */ true );
		EXPECT_EQ( section ? section->readable() : std::string( "none" ), c.expected ? c.expected : "none" );
	}
}

TEST_F( BoxIOTest, APassThroughTakesOnlyTheBoxInputsOfItsOwnBox )
{
	BoxIn *boxIn = add<BoxIn>();
	BoxOut *boxOut = add<BoxOut>();
	AddNode *other = addNode( box.get(), "other" );
	DotPtr fed = new Dot( "fed" );
	box->addChild( fed );
	// `setup()` creates the dot's plugs but connects nothing, so the "in" plug is wired
	// separately; the next dot leaves that step out.
	fed->setup( boxIn->outPlugInternal() );
	fed->getChild<Plug>( "in" )->setInput( boxIn->outPlugInternal() );
	DotPtr unconnected = new Dot( "unconnected" );
	box->addChild( unconnected );
	unconnected->setup( boxIn->outPlugInternal() );
	DotPtr fedFromElsewhere = new Dot( "fedFromElsewhere" );
	box->addChild( fedFromElsewhere );
	fedFromElsewhere->setup( boxIn->outPlugInternal() );
	fedFromElsewhere->getChild<Plug>( "in" )->setInput( other->sumPlug() );
	DotPtr neverSetUp = new Dot( "neverSetUp" );
	box->addChild( neverSetUp );
	// Without `setup()` the dot has no "in" plug to trace back through, so an output is added by
	// hand to have something to offer.
	neverSetUp->addChild( intPlug( "o", Plug::Out ) );
	BoxPtr otherBox = new Box( "otherBox" );
	script->addChild( otherBox );
	BoxInPtr foreign = new BoxIn( "foreign" );
	otherBox->addChild( foreign );
	foreign->setup( intPlug( "p" ).get() );

	const Plug *passThrough = boxOut->passThroughPlugInternal();
	struct Case
	{
		const char *name;
		const Plug *input;
		bool accepted;
	};
	const Case cases[] = {
		{ "sibling BoxIn", boxIn->outPlugInternal(), true },
		{ "dot fed by it", fed->getChild<Plug>( "out" ), true },
		{ "unconnected dot", unconnected->getChild<Plug>( "out" ), true },
		{ "dot fed by another node", fedFromElsewhere->getChild<Plug>( "out" ), false },
		{ "dot never set up", neverSetUp->getChild<Plug>( "o" ), false },
		{ "another node", other->sumPlug(), false },
		{ "BoxIn of another box", foreign->outPlugInternal(), false },
		{ "BoxIn's promotable plug", boxIn->inPlugInternal(), false },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( boxOut->acceptsInput( passThrough, c.input ), c.accepted );
	}
	// The restriction belongs to the pass-through: the normal input takes the same node's sum that
	// was refused above.
	EXPECT_TRUE( boxOut->acceptsInput( boxOut->inPlugInternal(), other->sumPlug() ) );

	// Once fed from its own box, the pass-through may be routed from
	// outside the box too, but not from another node inside it.
	boxOut->passThroughPlugInternal()->setInput( boxIn->outPlugInternal() );
	EXPECT_EQ( boxOut->sourceBoxIn( passThrough ), boxIn );
	// The same foreign plug was refused in the table, when the pass-through had no input. The
	// connection made just above is what changes the answer.
	EXPECT_TRUE( boxOut->acceptsInput( passThrough, foreign->outPlugInternal() ) );
	EXPECT_FALSE( boxOut->acceptsInput( passThrough, other->sumPlug() ) );
}

TEST_F( BoxIOTest, SetupInsideAnExecutingScriptPromotesNothing )
{
	// The hook is static and so shared by other scripts; the previous one is kept and put back
	// after the call.
	ScriptNode::ExecuteFunction previous = ScriptNode::g_executeFunction;
	BoxInPtr boxIn = new BoxIn( "BoxIn" );
	box->addChild( boxIn );
	ScriptNode::g_executeFunction = [&]( ScriptNode *, const std::string &, Node *, bool, const std::string & ) {
		// Runs while `execute()` is in progress, which is the state that makes `setup()` hold back
		// from promoting.
		boxIn->setup( intPlug( "p" ).get() );
		return false;
	};
	script->execute( "setup" );
	ScriptNode::g_executeFunction = previous;

	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "BoxIn" } ) );
	// The name plug already reads "in" although the box has no such plug, ready for the one the
	// script adds later.
	EXPECT_EQ( boxIn->namePlug()->getValue(), "in" );

	// Connecting the box plug, as the script text does, makes it the
	// promoted plug.
	box->addChild( intPlug( "in", Plug::In, Plug::Default | Plug::Dynamic ) );
	boxIn->inPlugInternal()->setInput( box->getChild<Plug>( "in" ) );
	// The rename reaching the box plug shows that the connection alone linked the two, without
	// another `setup()`.
	boxIn->namePlug()->setValue( "renamed" );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "BoxIn", "renamed" } ) );
}

} // namespace
