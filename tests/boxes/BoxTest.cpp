/*
 * Checks that moving nodes into a `Box` keeps the graph's values and wiring, and that plugs can be
 * promoted to a box, refused, or exported with its contents. The creation tests wire a small
 * graph, call `Box::create()` with a selection and inspect both sides of the new boundary. Where
 * undo matters, a description of the graph is taken beforehand and `create()` runs inside an
 * `UndoScope`. The promotion tests start from a ready box with one direct child node and one
 * nested deeper, and call its methods directly.
 */
#include "boxes/BoxTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/RecordingSerialiser.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Dot.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace Korvel;
using namespace BoxTest;
using namespace ComputeTest;
using namespace GraphTest;
using namespace Tavrix;

namespace
{

class BoxCreateTest : public testing::Test
{

	protected :

		BoxCreateTest()
			:	script( new ScriptNode( "script" ) )
		{
		}

		ScriptNodePtr script;

};

TEST_F( BoxCreateTest, CrossingConnectionsRunThroughOnePromotedPlugPerSourceInOneUndoStep )
{
	// a feeds b and c; b feeds c; c feeds d and e. b and c are boxed.
	AddNode *a = addNode( script.get(), "a", 2, 3 );
	AddNode *b = addNode( script.get(), "b", 0, 1 );
	AddNode *c = addNode( script.get(), "c" );
	AddNode *d = addNode( script.get(), "d", 0, 100 );
	AddNode *e = addNode( script.get(), "e" );
	b->aPlug()->setInput( a->sumPlug() );
	c->aPlug()->setInput( a->sumPlug() );
	c->bPlug()->setInput( b->sumPlug() );
	d->aPlug()->setInput( c->sumPlug() );
	e->aPlug()->setInput( c->sumPlug() );
	const Lines before = graphDescription( script.get() );
	// a gives 2 + 3 = 5, b gives 5 + 1 = 6, c gives 5 + 6 = 11 and d gives 11 + 100 = 111. The
	// same total after boxing shows that no input was lost on the way.
	EXPECT_EQ( d->sumPlug()->getValue(), 111 );

	// The order of the selection plays no part; a node that is not a child
	// of the parent is ignored.
	NodePtr elsewhere = new Node( "elsewhere" );
	BoxPtr box;
	{
		UndoScope scope( script );
		// c is named before b, yet b ends up first in the box: nodes move in the order they have
		// in the parent.
		box = Box::create( script.get(), selection( { c, elsewhere.get(), b } ).get() );
	}

	EXPECT_EQ( box->getName(), "Box" );
	// "a" is made when b's input crosses the boundary and is reused for c, which reads the same
	// source. "sum" likewise serves both d and e.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "b", "a", "c", "sum" } ) );
	EXPECT_EQ( box->getChild<Plug>( "a" )->getInput(), a->sumPlug() );
	EXPECT_EQ( b->aPlug()->getInput(), box->getChild( "a" ) );
	EXPECT_EQ( c->aPlug()->getInput(), box->getChild( "a" ) );
	// Both ends of this connection moved into the box, so it stays direct and needs no promoted
	// plug.
	EXPECT_EQ( c->bPlug()->getInput(), b->sumPlug() );
	EXPECT_EQ( box->getChild<Plug>( "sum" )->getInput(), c->sumPlug() );
	EXPECT_EQ( d->aPlug()->getInput(), box->getChild( "sum" ) );
	EXPECT_EQ( e->aPlug()->getInput(), box->getChild( "sum" ) );
	EXPECT_EQ( d->sumPlug()->getValue(), 111 );
	// Into a box, promoted plugs are the user's own.
	EXPECT_EQ( box->getChild<Plug>( "a" )->getFlags(), Plug::Default | Plug::Dynamic );

	script->undo();
	EXPECT_EQ( graphDescription( script.get() ), before );
	// The graph was built outside any undo scope, so boxing is the one recorded step and a single
	// undo uses it up.
	EXPECT_FALSE( script->undoAvailable() );
	script->redo();
	// Looked up by path, so that the check covers the box as redo placed it in the script.
	EXPECT_EQ( d->aPlug()->getInput(), script->descendant( "Box.sum" ) );
}

TEST_F( BoxCreateTest, EmptySelectionsMakeEmptyBoxesWithDistinctNames )
{
	StandardSetPtr none = selection( {} );
	BoxPtr first = Box::create( script.get(), none.get() );
	BoxPtr second = Box::create( script.get(), none.get() );
	EXPECT_EQ( childNames( first.get() ), Lines( { "user" } ) );
	EXPECT_EQ( first->getName(), "Box" );
	// The first box already has the name "Box", so the second gets a number.
	EXPECT_EQ( second->getName(), "Box1" );
	EXPECT_EQ( first->parent(), script.get() );
}

TEST_F( BoxCreateTest, BoxNodesAndWhatFeedsAPassThroughStayBehind )
{
	BoxPtr outer = new Box( "outer" );
	script->addChild( outer );
	BoxInPtr boxIn = new BoxIn( "BoxIn" );
	outer->addChild( boxIn );
	boxIn->setup( intPlug( "x" ).get() );
	DotPtr dot = new Dot( "dot" );
	outer->addChild( dot );
	dot->setup( boxIn->outPlugInternal() );
	dot->getChild<Plug>( "in" )->setInput( boxIn->outPlugInternal() );
	BoxOutPtr boxOut = new BoxOut( "BoxOut" );
	outer->addChild( boxOut );
	boxOut->setup( intPlug( "x", Plug::Out ).get() );
	// This connection is what keeps the dot in the outer box; moving it would put a new box
	// between the `BoxIn` and the pass-through.
	boxOut->passThroughPlugInternal()->setInput( dot->getChild<Plug>( "out" ) );
	// A dot that feeds nothing moves like any other node.
	DotPtr loose = new Dot( "loose" );
	outer->addChild( loose );
	AddNode *n = addNode( outer.get(), "n" );
	n->aPlug()->setInput( boxIn->outPlugInternal() );
	boxOut->inPlugInternal()->setInput( n->sumPlug() );

	BoxPtr box = Box::create( outer.get(), selection( { boxIn.get(), dot.get(), boxOut.get(), loose.get(), n } ).get() );
	// Of the five nodes selected, two move. "a" comes from n's input, still fed by the `BoxIn`
	// outside, and "sum" from its output to the `BoxOut`.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "loose", "n", "a", "sum" } ) );
	EXPECT_EQ( boxIn->parent(), outer.get() );
	EXPECT_EQ( dot->parent(), outer.get() );
	EXPECT_EQ( boxOut->parent(), outer.get() );
	EXPECT_EQ( box->getChild<Plug>( "a" )->getInput(), boxIn->outPlugInternal() );
	EXPECT_EQ( boxOut->inPlugInternal()->getInput(), box->getChild( "sum" ) );
}

TEST_F( BoxCreateTest, CompoundPlugsArePromotedWholeWhenConnectedWhole )
{
	using GraphTest::PassThroughNode;
	PassThroughNode *source = new PassThroughNode( "source" );
	script->addChild( source );
	PassThroughNode *whole = new PassThroughNode( "whole" );
	script->addChild( whole );
	PassThroughNode *parts = new PassThroughNode( "parts" );
	script->addChild( parts );
	PassThroughNode *sink = new PassThroughNode( "sink" );
	script->addChild( sink );
	// Connected as a whole, this compound crosses the boundary as one plug, "inC", with a single
	// connection on each side.
	whole->inCPlug()->setInput( source->outCPlug() );
	parts->inCPlug()->getChild<Plug>( "a" )->setInput( source->outCPlug()->getChild<Plug>( "a" ) );
	// From two plugs, so that the compound as a whole has no input.
	parts->inCPlug()->getChild<Plug>( "b" )->setInput( source->outPlug() );
	sink->inCPlug()->setInput( whole->outCPlug() );

	BoxPtr box = Box::create( script.get(), selection( { whole, parts } ).get() );
	// Each node is followed by the plugs promoted for it. The separately connected children are
	// promoted one by one, named from the compound and the child, as in "inC_a".
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "whole", "inC", "outC", "parts", "inC_a", "inC_b" } ) );
	EXPECT_EQ( box->getChild<Plug>( "inC" )->getInput(), source->outCPlug() );
	EXPECT_EQ( whole->inCPlug()->getInput(), box->getChild( "inC" ) );
	EXPECT_EQ( box->getChild<Plug>( "outC" )->getInput(), whole->outCPlug() );
	EXPECT_EQ( sink->inCPlug()->getInput(), box->getChild( "outC" ) );
	EXPECT_EQ( box->getChild<Plug>( "inC_a" )->getInput(), source->outCPlug()->getChild( "a" ) );
	EXPECT_EQ( box->getChild<Plug>( "inC_b" )->getInput(), source->outPlug() );
	EXPECT_EQ( parts->inCPlug()->getChild<Plug>( "b" )->getInput(), box->getChild( "inC_b" ) );
}

TEST_F( BoxCreateTest, ARefusedPromotionLeavesThePlugOnItsSource )
{
	AddNode *a = addNode( script.get(), "a", 1, 2 );
	AddNode *b = addNode( script.get(), "b" );
	AddNode *c = addNode( script.get(), "c" );
	AddNode *x = addNode( script.get(), "x" );
	b->aPlug()->setInput( a->sumPlug() );
	// Promotion refuses an input that is not serialisable.
	b->addChild( intPlug( "hidden", Plug::In, Plug::AcceptsInputs | Plug::Cacheable ) );
	b->getChild<Plug>( "hidden" )->setInput( x->sumPlug() );
	c->aPlug()->setInput( a->sumPlug() );
	const Lines before = graphDescription( script.get() );

	{
		// The exception is caught inside this scope, so the scope closes normally and the partial
		// work becomes one step that the undo below takes back.
		UndoScope scope( script );
		EXPECT_THROWS_WITH_TEXT(
			Exception, [&] { Box::create( script.get(), selection( { b, c } ).get() ); },
			"Cannot promote plug \"script.Box.b.hidden\" as it is not serialisable."
		);
	}
	// What was done before the refusal stays, and the plug keeps its source.
	EXPECT_EQ( b->parent()->getName(), "Box" );
	EXPECT_EQ( b->getChild<Plug>( "hidden" )->getInput(), x->sumPlug() );
	EXPECT_EQ( b->aPlug()->getInput(), script->descendant( "Box.a" ) );
	// c comes after b in the parent, so the exception stops the work before c is moved.
	EXPECT_EQ( c->parent(), script.get() );

	script->undo();
	EXPECT_EQ( graphDescription( script.get() ), before );
}

class BoxPromotionTest : public ScriptWithBox
{

	protected :

		BoxPromotionTest()
		{
			inner = addNode( box.get(), "inner" );
			// Two levels below `box`, so that its plugs belong to a node which is not a direct
			// child.
			deeper = addNode( new Box( "nested" ), "deeper" );
			box->addChild( deeper->parent() );
		}

		// Both pointers are raw: the nodes belong to the box hierarchy and live as long as it
		// does.
		AddNode *inner;
		AddNode *deeper;

};

TEST_F( BoxPromotionTest, PromotesPlugsOfChildNodesAsDynamicPlugsWithPersistentMetadata )
{
	Metadata::registerValue( inner->aPlug(), "test:key", new StringData( "value" ), /* persistent = */ false );
	// A layout index on the inner plug is not among the persistent values found on the promoted
	// one.
	Metadata::registerValue( inner->aPlug(), "layout:index", new IntData( 1 ) );
	inner->aPlug()->setValue( 7 );

	EXPECT_TRUE( box->canPromotePlug( inner->aPlug() ) );
	Plug *promoted = box->promotePlug( inner->aPlug() );
	EXPECT_EQ( promoted->parent(), box.get() );
	EXPECT_EQ( inner->aPlug()->getInput(), promoted );
	EXPECT_EQ( promoted->getFlags(), Plug::Default | Plug::Dynamic );
	EXPECT_EQ( static_cast<IntPlug *>( promoted )->getValue(), 7 );
	std::vector<InternedString> persistent;
	Metadata::registeredValues( promoted, persistent, /* instanceOnly = */ true, /* persistentOnly = */ true );
	// "test:key" was registered as not persistent, yet it is listed here: its copy on the promoted
	// plug is persistent, so it can be saved with the box.
	EXPECT_EQ( persistent, std::vector<InternedString>( { "test:key" } ) );

	EXPECT_TRUE( box->plugIsPromoted( inner->aPlug() ) );
	EXPECT_FALSE( box->canPromotePlug( inner->aPlug() ) );
	// Takes the inner plug as its argument, not the promoted one, and removes the box plug along
	// with the connection.
	box->unpromotePlug( inner->aPlug() );
	EXPECT_FALSE( box->plugIsPromoted( inner->aPlug() ) );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "nested" } ) );
}

TEST_F( BoxPromotionTest, OnlyPlugsOfChildNodesArePromoted )
{
	struct Case
	{
		// A path from the script, or an empty string to stand for a null plug.
		const char *plug;
		const char *message;
	};
	const Case cases[] = {
		{ "box.user", "Cannot promote plug \"script.box.user\" as its node is not a child of \"script.box\"." },
		{ "box.nested.deeper.a", "Cannot promote plug \"script.box.nested.deeper.a\" as its node is not a child of \"script.box\"." },
		{ "", "Cannot promote null plug" },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.plug );
		Plug *plug = c.plug[0] ? script->descendant<Plug>( c.plug ) : nullptr;
		// The query answers false for each case, null included, where `promotePlug()` throws with
		// the reason.
		EXPECT_FALSE( box->canPromotePlug( plug ) );
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { box->promotePlug( plug ); }, c.message );
	}
	// The refusals happen before a plug is added, so the box is left as the fixture built it.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "nested" } ) );
}

TEST_F( BoxPromotionTest, ExportHandsTheBoxContentsToTheHookInADefaultContext )
{
	box->promotePlug( inner->aPlug() );
	box->promotePlug( inner->sumPlug() );
	// Neither this plug nor "user" appears in the filter checked below, while the promoted "a" and
	// "sum" do.
	box->addChild( intPlug( "__private" ) );
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "box.krf" );

	// Must exist before the export, as it records the call and supplies the text that ends up in
	// the file.
	TestSupport::RecordingSerialiser serialiser( "exported" );
	ContextPtr current = new Context;
	current->set( "notExported", 1 );
	// Frame 10 and the extra variable are there to be ignored: the export is expected to see frame
	// 1 and no "notExported", so it runs in a context of its own.
	current->setFrame( 10 );
	Context::Scope scope( current.get() );
	box->exportForReference( fileName );

	ASSERT_EQ( serialiser.calls.size(), 1u );
	const auto &call = serialiser.calls[0];
	EXPECT_EQ( call.parent, box.get() );
	EXPECT_EQ( call.filter, Lines( { "inner", "nested", "a", "sum" } ) );
	Lines variables = call.variables;
	// Sorted because the order in which a context lists its variables is not part of what is
	// checked.
	std::sort( variables.begin(), variables.end() );
	EXPECT_EQ(
		variables,
		Lines( { "frame=1", "framesPerSecond=24", "serialiser:includeParentMetadata=true", "valuePlugSerialiser:omitParentNodePlugValues=true" } )
	);
	std::ifstream file( fileName );
	EXPECT_EQ( std::string( std::istreambuf_iterator<char>( file ), {} ), "exported" );

	// Without a parent the box has no script to do the serialising, so the export throws.
	BoxPtr orphan = new Box( "orphan" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { orphan->exportForReference( fileName ); }, "Box::exportForReference called without ScriptNode" );
}

} // namespace
