#include "boxes/BoxTestUtils.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/nodes/Dot.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace BoxTest;

namespace
{

/// A box whose output "out" comes from a switch inside, fed by the box
/// input "x", and whose output "viaBoxOut" comes from a box output node
/// whose pass-through is fed, through a dot, by the box input node of "y".
class CorrespondingInputTest : public testing::Test
{

	protected :

		CorrespondingInputTest()
			:	script( new ScriptNode( "script" ) ), box( new Box( "box" ) ), switchNode( new Switch( "switch" ) )
		{
			script->addChild( box );
			box->addChild( switchNode );
			switchNode->setup( intPlug( "p" ).get() );
			x = PlugAlgo::promote( switchNode->inPlugs()->getChild<Plug>( 0 ) );
			out = PlugAlgo::promote( switchNode->outPlug() );

			BoxInPtr boxIn = new BoxIn( "BoxIn" );
			box->addChild( boxIn );
			boxIn->namePlug()->setValue( "y" );
			boxIn->setup( intPlug( "p" ).get() );
			DotPtr dot = new Dot( "dot" );
			box->addChild( dot );
			dot->setup( boxIn->outPlugInternal() );
			dot->getChild<Plug>( "in" )->setInput( boxIn->outPlugInternal() );
			boxOut = new BoxOut( "BoxOut" );
			box->addChild( boxOut );
			boxOut->namePlug()->setValue( "viaBoxOut" );
			boxOut->setup( intPlug( "p", Plug::Out ).get() );
			boxOut->passThroughPlugInternal()->setInput( dot->getChild<Plug>( "out" ) );
		}

		ScriptNodePtr script;
		BoxPtr box;
		SwitchPtr switchNode;
		BoxOutPtr boxOut;
		Plug *x;
		Plug *out;

};

TEST_F( CorrespondingInputTest, InnerNodesSwitchedByTheBoxPassThrough )
{
	// The box's "enabled" was made for the box output node's pass-through.
	ASSERT_TRUE( box->enabledPlug() );
	EXPECT_EQ( box->correspondingInput( out ), nullptr );

	switchNode->enabledPlug()->setInput( box->enabledPlug() );
	EXPECT_EQ( box->correspondingInput( out ), x );

	// Only a direct connection to the box's "enabled" counts.
	ComputeTest::AddNode *intermediate = addNode( box.get(), "intermediate" );
	BoolPlugPtr relay = new BoolPlug( "relay", Plug::Out );
	intermediate->addChild( relay );
	relay->setInput( box->enabledPlug() );
	switchNode->enabledPlug()->setInput( relay );
	EXPECT_EQ( box->correspondingInput( out ), nullptr );
}

TEST_F( CorrespondingInputTest, AWiredPassThroughDecidesWhateverTheEnabledPlugs )
{
	EXPECT_EQ( box->correspondingInput( box->getChild<Plug>( "viaBoxOut" ) ), box->getChild<Plug>( "y" ) );

	// With "enabled" of another type the sub-graph has no enabled plug, and
	// only the pass-through still answers.
	box->removeChild( box->enabledPlug() );
	box->addChild( intPlug( "enabled" ) );
	switchNode->enabledPlug()->setInput( nullptr );
	EXPECT_EQ( box->enabledPlug(), nullptr );
	EXPECT_EQ( box->correspondingInput( out ), nullptr );
	EXPECT_EQ( box->correspondingInput( box->getChild<Plug>( "viaBoxOut" ) ), box->getChild<Plug>( "y" ) );
}

TEST_F( CorrespondingInputTest, UnansweredQuestionsAreNull )
{
	// An output without an input, and one fed by a box output node that was
	// never set up.
	EXPECT_EQ( box->correspondingInput( box->userPlug() ), nullptr );
	BoxOutPtr unset = new BoxOut( "unset" );
	box->addChild( unset );
	StringPlugPtr fed = new StringPlug( "fed", Plug::Out );
	box->addChild( fed );
	fed->setInput( unset->namePlug() );
	EXPECT_EQ( box->correspondingInput( fed.get() ), nullptr );
	EXPECT_EQ( unset->promotedPlug(), nullptr );
	EXPECT_TRUE( unset->acceptsInput( unset->namePlug(), fed.get() ) );
}

} // namespace
