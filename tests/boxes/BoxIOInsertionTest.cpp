/*
 * Checks how `BoxIO` carries connections across the boundary of a box: through `BoxIn` and
 * `BoxOut` nodes where the inner plug shows a nodule, and by a direct connection otherwise. The
 * tests start from a script and box with one add node, `inner`, inside. Several steer the choice
 * by registering `nodule:type` metadata on plugs before they call `promote` or `insert`. They then
 * compare the children, inputs and values that result.
 */
#include "boxes/BoxTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace BoxTest;
using namespace ComputeTest;
using namespace GraphTest;
using namespace Tavrix;

namespace
{

const InternedString g_noduleTypeKey( "nodule:type" );

// Looks only at values registered on the plug itself, so a default for its type is not mistaken
// for one. "none" tells a missing value from a registered empty string.
std::string noduleType( const Plug *plug )
{
	ConstStringDataPtr value = Metadata::value<StringData>( plug, g_noduleTypeKey, /* instanceOnly = */ true );
	return value ? value->readable() : "none";
}

class BoxIOInsertionTest : public ScriptWithBox
{

	protected :

		BoxIOInsertionTest()
		{
			inner = addNode( box.get(), "inner", 4 );
		}

		AddNode *inner;

};

TEST_F( BoxIOInsertionTest, PlugsWithNodulesArePromotedThroughBoxNodes )
{
	Plug *a = BoxIO::promote( inner->aPlug() );
	BoxIn *boxIn = box->getChild<BoxIn>( "BoxIn" );
	ASSERT_TRUE( boxIn );
	// One call adds two children: the box node and the outer plug, named after the inner one.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "BoxIn", "a" } ) );
	EXPECT_EQ( a, box->getChild( "a" ) );
	EXPECT_EQ( boxIn->namePlug()->getValue(), "a" );
	// The 4 held by the inner plug moves to the outer one and comes back to `inner` through the
	// box node.
	EXPECT_EQ( static_cast<IntPlug *>( a )->getValue(), 4 );
	EXPECT_EQ( inner->aPlug()->getInput(), boxIn->outPlugInternal() );
	EXPECT_EQ( inner->aPlug()->getValue(), 4 );

	Plug *sum = BoxIO::promote( inner->sumPlug() );
	BoxOut *boxOut = box->getChild<BoxOut>( "BoxOut" );
	ASSERT_TRUE( boxOut );
	EXPECT_EQ( boxOut->inPlugInternal()->getInput(), inner->sumPlug() );
	EXPECT_EQ( sum->getInput(), boxOut->outPlugInternal() );
	EXPECT_EQ( static_cast<IntPlug *>( sum )->getValue(), 4 );
}

TEST_F( BoxIOInsertionTest, PlugsWithoutNodulesArePromotedDirectly )
{
	GraphTest::PassThroughNode *compound = new GraphTest::PassThroughNode( "compound" );
	box->addChild( compound );
	// An empty nodule type counts as having no nodule, so `b` is promoted directly although its
	// node is in a box.
	Metadata::registerValue( inner->bPlug(), g_noduleTypeKey, new StringData( "" ) );
	NodePtr plain = new Node( "plain" );
	script->addChild( plain );
	// The parent is a plain node, so `a` gets no box node here, unlike the same plug of `inner` in
	// the test above.
	AddNode *notInABox = addNode( plain.get(), "notInABox" );

	struct Case
	{
		Plug *plug;
		// Registered on the parent of `plug` just before promotion; null leaves the parent as it
		// is.
		const char *standardNodule;
		GraphComponent *external;
		const char *name;
	};
	// The order matters: "inC_a" runs before "inC_b" registers the standard nodule on the parent
	// they share, so the first row sees the parent's default and the second the override.
	const Case cases[] = {
		{ compound->inCPlug()->getChild<Plug>( "a" ), nullptr, box.get(), "inC_a" },
		{ compound->inCPlug()->getChild<Plug>( "b" ), "KorvelUI::StandardNodule", box.get(), "inC_b" },
		{ inner->bPlug(), nullptr, box.get(), "b" },
		{ notInABox->aPlug(), nullptr, plain.get(), "a" },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		if( c.standardNodule )
		{
			Metadata::registerValue( c.plug->parent<Plug>(), g_noduleTypeKey, new StringData( c.standardNodule ) );
		}
		Plug *promoted = BoxIO::promote( c.plug );
		EXPECT_EQ( promoted->parent(), c.external );
		EXPECT_EQ( promoted->getName(), c.name );
		EXPECT_EQ( c.plug->getInput(), promoted );
	}
	EXPECT_EQ( box->getChild( "BoxIn" ), nullptr );
}

TEST_F( BoxIOInsertionTest, ArraysGetTheStandardNodule )
{
	ArrayPlugPtr array = new ArrayPlug( "array", Plug::In, intPlug( "element" ), 1, 4, Plug::Default, /* resizeWhenInputsChange = */ false );
	inner->addChild( array );
	BoxIO::promote( array.get() );
	const BoxIn *boxIn = box->getChild<BoxIn>( "BoxIn" );
	ASSERT_TRUE( boxIn );
	// The test registers no nodule itself. Both the array and the box node plug that feeds it must
	// carry the value once `promote` has run.
	EXPECT_EQ( noduleType( array.get() ), "KorvelUI::StandardNodule" );
	EXPECT_EQ( noduleType( boxIn->outPlugInternal() ), "KorvelUI::StandardNodule" );
}

TEST_F( BoxIOInsertionTest, APlugWithAnInputIsRefusedBeforeAnythingIsMade )
{
	AddNode *other = addNode( box.get(), "other" );
	inner->aPlug()->setInput( other->sumPlug() );
	// Taken before the call, to show that a refused promotion leaves no half-made node or plug
	// behind.
	const Lines before = childNames( box.get() );
	EXPECT_THROWS_WITH_TEXT(
		Exception, [&] { BoxIO::promote( inner->aPlug() ); },
		"Cannot promote plug \"script.box.inner.a\" as it already has an input."
	);
	EXPECT_EQ( inner->aPlug()->getInput(), other->sumPlug() );
	EXPECT_EQ( childNames( box.get() ), before );
}

TEST_F( BoxIOInsertionTest, InsertPlacesBoxNodesOnDirectConnectionsWithNodules )
{
	AddNode *second = addNode( box.get(), "second" );
	AddNode *hidden = addNode( box.get(), "hidden" );
	// `hidden` shares the source `x` with the other two nodes, so its empty nodule type alone sets
	// it apart.
	Metadata::registerValue( hidden->aPlug(), g_noduleTypeKey, new StringData( "" ) );
	IntPlugPtr x = intPlug( "x", Plug::In, Plug::Default | Plug::Dynamic );
	box->addChild( x );
	IntPlugPtr o = intPlug( "o", Plug::Out, Plug::Default | Plug::Dynamic );
	box->addChild( o );
	inner->aPlug()->setInput( x );
	second->aPlug()->setInput( x );
	hidden->aPlug()->setInput( x );
	o->setInput( inner->sumPlug() );
	x->setValue( 6 );

	EXPECT_TRUE( BoxIO::canInsert( box.get() ) );
	BoxIO::insert( box.get() );
	// The direct connection from `x` to `hidden` is still there, but does not count as work left
	// to do.
	EXPECT_FALSE( BoxIO::canInsert( box.get() ) );

	BoxIn *boxIn = box->getChild<BoxIn>( "BoxIn" );
	BoxOut *boxOut = box->getChild<BoxOut>( "BoxOut" );
	ASSERT_TRUE( boxIn && boxOut );
	EXPECT_EQ( boxIn->namePlug()->getValue(), "x" );
	EXPECT_EQ( boxIn->inPlugInternal()->getInput(), x );
	EXPECT_EQ( inner->aPlug()->getInput(), boxIn->outPlugInternal() );
	// Connections from the same outer plug share one `BoxIn`.
	EXPECT_EQ( second->aPlug()->getInput(), boxIn->outPlugInternal() );
	EXPECT_EQ( hidden->aPlug()->getInput(), x );
	EXPECT_EQ( boxOut->inPlugInternal()->getInput(), inner->sumPlug() );
	EXPECT_EQ( o->getInput(), boxOut->outPlugInternal() );
	ASSERT_TRUE( boxOut->switchInternal() );
	// The 6 set on `x` before the insertion passes through `BoxIn` to `inner`, and its sum through
	// `BoxOut` to `o`.
	EXPECT_EQ( o->getValue(), 6 );

	// The new nodes follow their plugs.
	x->setName( "renamed" );
	EXPECT_EQ( boxIn->namePlug()->getValue(), "renamed" );
	// Here the change runs the other way: setting the name plug renames the outer plug.
	boxOut->namePlug()->setValue( "result" );
	EXPECT_EQ( o->getName(), "result" );
}

TEST_F( BoxIOInsertionTest, NothingToInsertWithoutVisibleInnerPlugs )
{
	IntPlugPtr x = intPlug( "x", Plug::In, Plug::Default | Plug::Dynamic );
	box->addChild( x );
	Metadata::registerValue( inner->aPlug(), g_noduleTypeKey, new StringData( "" ) );
	inner->aPlug()->setInput( x );
	EXPECT_FALSE( BoxIO::canInsert( box.get() ) );

	// Plugs already served by box nodes.
	inner->aPlug()->setInput( nullptr );
	BoxIO::promote( inner->bPlug() );
	BoxIO::promote( inner->sumPlug() );
	EXPECT_FALSE( BoxIO::canInsert( box.get() ) );
	const Lines before = childNames( box.get() );
	// Calling `insert` with nothing to insert must leave the children as they were.
	BoxIO::insert( box.get() );
	EXPECT_EQ( childNames( box.get() ), before );
}

} // namespace
