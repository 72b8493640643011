/*
 * Exercises a node that has just its label plugs until setup() gives it an "in" and an "out"
 * modelled on a given plug. The tests build a source plug on another node, register metadata where
 * a case asks for it, call setup(), and then check the names, types, flags, values and sections of
 * the new pair. Values travel from "in" to "out" over an ordinary connection. Nodes are made
 * afresh in each test, while metadata registered against a node type outlives them and has to be
 * removed by hand.
 */
#include "plugs/PlugTestUtils.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Dot.h"
#include "Korvel/plugs/CompoundNumericPlug.h"

#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <string>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

/// A node type of this test's own, for registrations against its type.
class SectionNode : public Node
{

	public :

		SectionNode()
			:	Node( "SectionNode" )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( SectionNode, 195110, "NodesTest::SectionNode", Korvel::Node )

};

const Tavrix::TypeDescription<SectionNode> g_sectionNodeTypeDescription;

const InternedString g_sectionKey( "noduleLayout:section" );
const InternedString g_noduleColorKey( "nodule:color" );
const InternedString g_connectionColorKey( "connectionGadget:color" );

/// The section registered on `plug` itself, or "" for none.
std::string section( const Plug *plug )
{
	// Values registered against a node type are left out here, so a section that comes back proves
	// setup() wrote it onto the dot's own plug.
	ConstStringDataPtr value = Metadata::value<StringData>( plug, g_sectionKey, /* instanceOnly = */ true );
	return value ? value->readable() : "";
}

Plug *inPlug( Dot *dot )
{
	return dot->getChild<Plug>( "in" );
}

Plug *outPlug( Dot *dot )
{
	return dot->getChild<Plug>( "out" );
}

/// "in" and "out", each null when it is missing or not a T.
template<typename T>
std::pair<T *, T *> typedPlugs( Dot *dot )
{
	return { dot->getChild<T>( "in" ), dot->getChild<T>( "out" ) };
}

// The lists are compared in order as well as by name: setup() has to append "in" and "out" after
// the label plugs.
const std::vector<std::string> g_withoutPlugs = { "user", "labelType", "label" };
const std::vector<std::string> g_withPlugs = { "user", "labelType", "label", "in", "out" };

} // namespace

TEST( DotTest, TypeAndPlugs )
{
	DotPtr dot = new Dot;
	EXPECT_EQ( dot->getName(), "Dot" );
	EXPECT_EQ( dot->typeId(), DotTypeId );
	EXPECT_STREQ( dot->typeName(), "Korvel::Dot" );
	EXPECT_TRUE( dot->isInstanceOf( DependencyNodeTypeId ) );
	EXPECT_FALSE( dot->isInstanceOf( ComputeNodeTypeId ) );
	// isInstanceOf() accepts any ancestor, so the direct base is checked separately.
	EXPECT_EQ( RunTimeTyped::baseTypeId( DotTypeId ), DependencyNodeTypeId );
	EXPECT_EQ( PlugTest::childNames( dot.get() ), g_withoutPlugs );

	ASSERT_NE( dot->labelTypePlug(), nullptr );
	ASSERT_NE( dot->labelPlug(), nullptr );
	EXPECT_EQ( dot->labelTypePlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( dot->labelPlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( dot->labelPlug()->defaultValue(), "" );
	EXPECT_EQ( dot->labelPlug()->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	EXPECT_EQ( dot->labelTypePlug()->defaultValue(), 0 );

	struct Case { int set; int expected; };
	// The values bracket the range 0 to 3: -1 reads back as 0 and 4 as 3, while 0, 2 and 3 come
	// back unchanged.
	const Case cases[] = { { -1, 0 }, { 0, 0 }, { 2, 2 }, { 3, 3 }, { 4, 3 } };
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.set );
		dot->labelTypePlug()->setValue( c.set );
		EXPECT_EQ( dot->labelTypePlug()->getValue(), c.expected );
	}
}

TEST( DotTest, SetupPassesValuesThroughAConnection )
{
	NodePtr node = new Node;
	// Not serialisable, and dynamic: the dot's plugs keep what the
	// counterparts keep and become serialisable.
	const unsigned flags = Plug::AcceptsInputs | Plug::Cacheable | Plug::Dynamic;
	// The default of 2 and the range of -5 to 5 differ from those of a plain IntPlug, so finding
	// them on the dot shows that they were copied.
	node->addChild( new IntPlug( "number", Plug::In, 2, -5, 5, flags ) );
	DotPtr dot = new Dot;
	dot->setup( node->getChild<Plug>( "number" ) );

	EXPECT_EQ( PlugTest::childNames( dot.get() ), g_withPlugs );
	auto [in, out] = typedPlugs<IntPlug>( dot.get() );
	ASSERT_TRUE( in && out );
	EXPECT_EQ( in->direction(), Plug::In );
	EXPECT_EQ( out->direction(), Plug::Out );
	EXPECT_EQ( in->getFlags(), flags | Plug::Serialisable );
	EXPECT_EQ( out->getFlags(), flags | Plug::Serialisable );
	EXPECT_EQ( in->defaultValue(), 2 );
	// The dot is no compute node, so this connection is what carries the value from "in" to "out".
	EXPECT_EQ( out->getInput(), in );

	in->setValue( 4 );
	EXPECT_EQ( out->getValue(), 4 );
	// 9 lies above the maximum of 5, so reading 5 from "out" shows that the range came along with
	// the type.
	in->setValue( 9 );
	EXPECT_EQ( out->getValue(), 5 );

	const Dot *constDot = dot.get();
	EXPECT_EQ( dot->correspondingInput( out ), in );
	EXPECT_EQ( constDot->correspondingInput( out ), in );
	// The mapping runs one way, from "out" to "in"; asking about "in" itself or a label plug gives
	// null.
	EXPECT_EQ( dot->correspondingInput( in ), nullptr );
	EXPECT_EQ( constDot->correspondingInput( dot->labelPlug() ), nullptr );

	DependencyNode::AffectedPlugsContainer affected;
	// The pair is joined by a connection, not by a computation, so affects() has no output to
	// report for "in".
	dot->affects( in, affected );
	EXPECT_TRUE( affected.empty() );
}

TEST( DotTest, SetupMirrorsTheNoduleSection )
{
	enum Where { OnPlug, OnParent, OnPlugAndParent, ByTypeAndPath, Nowhere };
	struct Case
	{
		const char *name;
		Plug::Direction direction;
		Where where;
		const char *section;
		const char *expectedIn;
		const char *expectedOut;
	};
	// The dot plug with the direction of the given plug takes its section, and the other one takes
	// the opposite side. An input at "left" gives "in" left and "out" right; an output at "bottom"
	// gives "out" bottom and "in" top. Text that names no side is kept as it is, and its opposite
	// is "bottom".
	const Case cases[] = {
		{ "input left", Plug::In, OnPlug, "left", "left", "right" },
		{ "input right", Plug::In, OnPlug, "right", "right", "left" },
		{ "input top", Plug::In, OnPlug, "top", "top", "bottom" },
		{ "input bottom", Plug::In, OnPlug, "bottom", "bottom", "top" },
		{ "input other text", Plug::In, OnPlug, "middle", "middle", "bottom" },
		{ "output bottom", Plug::Out, OnPlug, "bottom", "top", "bottom" },
		{ "output left", Plug::Out, OnPlug, "left", "right", "left" },
		{ "input, section of the parent", Plug::In, OnParent, "left", "left", "right" },
		{ "output, section of the parent", Plug::Out, OnParent, "top", "bottom", "top" },
		{ "the plug's own section first", Plug::In, OnPlugAndParent, "right", "right", "left" },
		{ "registered against the node type", Plug::In, ByTypeAndPath, "left", "left", "right" },
		{ "no section", Plug::In, Nowhere, "", "", "" },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		NodePtr node = new SectionNode;
		PlugPtr parent = new Plug( "parent", c.direction );
		parent->addChild( new FloatPlug( "child", c.direction ) );
		node->addChild( parent );
		Plug *child = parent->getChild<Plug>( "child" );

		switch( c.where )
		{
			case OnPlug :
				Metadata::registerValue( child, g_sectionKey, new StringData( c.section ) );
				break;
			case OnParent :
				Metadata::registerValue( parent.get(), g_sectionKey, new StringData( c.section ) );
				break;
			case OnPlugAndParent :
				Metadata::registerValue( child, g_sectionKey, new StringData( c.section ) );
				// The parent's section differs from the child's "right", so a fallback that looked
				// at the parent first would show up as "top" and "bottom".
				Metadata::registerValue( parent.get(), g_sectionKey, new StringData( "top" ) );
				break;
			case ByTypeAndPath :
				// Nothing is registered on the child itself here. setup() has to find the value
				// through the node's type and the path from the node to the plug, and then store
				// it on the dot's plugs, where section() looks.
				Metadata::registerValue( SectionNode::staticTypeId(), "parent.child", g_sectionKey, ConstDataPtr( new StringData( c.section ) ) );
				break;
			case Nowhere :
				break;
		}

		DotPtr dot = new Dot;
		dot->setup( child );
		EXPECT_EQ( section( inPlug( dot.get() ) ), c.expectedIn );
		EXPECT_EQ( section( outPlug( dot.get() ) ), c.expectedOut );

		if( c.where == ByTypeAndPath )
		{
			// The registration belongs to the type, not to this node. Left in place, it would give
			// a section to the "no section" case, which uses the same node type and the same path.
			Metadata::deregisterValue( SectionNode::staticTypeId(), "parent.child", g_sectionKey );
		}
	}
}

TEST( DotTest, SetupWithAConnectedPlugCopiesItsInputButThePlugsColors )
{
	NodePtr upstream = new Node( "upstream" );
	upstream->addChild( new IntPlug( "source", Plug::Out, 3 ) );
	NodePtr downstream = new Node( "downstream" );
	downstream->addChild( new FloatPlug( "target" ) );
	Plug *source = upstream->getChild<Plug>( "source" );
	Plug *target = downstream->getChild<Plug>( "target" );
	// The two ends differ in type on purpose: finding IntPlugs on the dot further down shows that
	// setup() modelled them on the source and not on the FloatPlug it was given.
	target->setInput( source );

	// Both ends hold a nodule colour, green on the source and red on the target, so the red
	// expected below can come from the target alone. The connection colour is registered on the
	// target only.
	Metadata::registerValue( source, g_noduleColorKey, new Color3fData( Imath::Color3f( 0, 1, 0 ) ) );
	Metadata::registerValue( target, g_noduleColorKey, new Color3fData( Imath::Color3f( 1, 0, 0 ) ) );
	Metadata::registerValue( target, g_connectionColorKey, new Color3fData( Imath::Color3f( 0, 0, 1 ) ) );
	// The section too is the input's, an output's: it goes to the dot's "out".
	Metadata::registerValue( source, g_sectionKey, new StringData( "right" ) );
	// This section must lose. Were it used, "in" would be at "top" and "out" at "bottom" instead
	// of "left" and "right".
	Metadata::registerValue( target, g_sectionKey, new StringData( "top" ) );

	DotPtr dot = new Dot;
	dot->setup( target );
	auto [in, out] = typedPlugs<IntPlug>( dot.get() );
	ASSERT_TRUE( in && out );
	EXPECT_EQ( in->defaultValue(), 3 );
	EXPECT_EQ( in->direction(), Plug::In );
	EXPECT_EQ( out->direction(), Plug::Out );
	EXPECT_EQ( section( in ), "left" );
	EXPECT_EQ( section( out ), "right" );
	for( Plug *plug : { static_cast<Plug *>( in ), static_cast<Plug *>( out ) } )
	{
		SCOPED_TRACE( plug->getName().string() );
		ConstColor3fDataPtr noduleColor = Metadata::value<Color3fData>( plug, g_noduleColorKey );
		ConstColor3fDataPtr connectionColor = Metadata::value<Color3fData>( plug, g_connectionColorKey );
		ASSERT_TRUE( noduleColor && connectionColor );
		EXPECT_EQ( noduleColor->readable(), Imath::Color3f( 1, 0, 0 ) );
		EXPECT_EQ( connectionColor->readable(), Imath::Color3f( 0, 0, 1 ) );
	}
}

TEST( DotTest, SetupAgainReplacesBothPlugs )
{
	NodePtr node = new Node;
	node->addChild( new IntPlug( "number" ) );
	node->addChild( new V3fPlug( "vector" ) );
	DotPtr dot = new Dot;
	dot->setup( node->getChild<Plug>( "number" ) );
	// These pointers keep the replaced plugs alive, so that their parents can still be asked for
	// after the second setup().
	PlugPtr oldIn = inPlug( dot.get() );
	PlugPtr oldOut = outPlug( dot.get() );

	dot->setup( node->getChild<Plug>( "vector" ) );
	// The names must be exactly the same as after one setup(): the old pair has to go before the
	// new one is added, or the names would clash.
	EXPECT_EQ( PlugTest::childNames( dot.get() ), g_withPlugs );
	auto [in, out] = typedPlugs<V3fPlug>( dot.get() );
	ASSERT_TRUE( in && out );
	EXPECT_EQ( out->getInput(), in );
	// Connecting the compound plugs connects their components too, here the second of the three.
	EXPECT_EQ( out->getChild( 1 )->getInput(), in->getChild( 1 ) );
	EXPECT_EQ( oldIn->parent(), nullptr );
	EXPECT_EQ( oldOut->parent(), nullptr );
	// The lookup must follow the current pair and not hold on to the first one.
	EXPECT_EQ( dot->correspondingInput( out ), in );
}

TEST( DotTest, SetupIsUndoable )
{
	ScriptNodePtr script = new ScriptNode;
	script->addChild( new Node( "node" ) );
	Node *node = script->getChild<Node>( "node" );
	node->addChild( new IntPlug( "number" ) );
	Metadata::registerValue( node->getChild<Plug>( "number" ), g_sectionKey, new StringData( "left" ) );
	script->addChild( new Dot( "dot" ) );
	Dot *dot = script->getChild<Dot>( "dot" );

	{
		// The scope has to close before undo() is called, so that the changes made by setup() form
		// a finished step on the script's undo stack.
		UndoScope scope( script );
		dot->setup( node->getChild<Plug>( "number" ) );
	}
	EXPECT_EQ( PlugTest::childNames( dot ), g_withPlugs );

	script->undo();
	// A single undo() takes away whatever setup() did, so its several edits count as one step.
	EXPECT_EQ( PlugTest::childNames( dot ), g_withoutPlugs );

	script->redo();
	EXPECT_EQ( PlugTest::childNames( dot ), g_withPlugs );
	// Redo has to bring back the connection and the sections as well as the plugs, which the names
	// alone would not show.
	EXPECT_EQ( outPlug( dot )->getInput(), inPlug( dot ) );
	EXPECT_EQ( section( inPlug( dot ) ), "left" );
	EXPECT_EQ( section( outPlug( dot ) ), "right" );
}
