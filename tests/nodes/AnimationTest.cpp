/*
 * Exercises the Animation node end to end: how acquire builds curves, how it fails, and what
 * animated plugs read over time. Most graph tests start from a node parented to a ScriptNode, call
 * Animation::acquire on one of its plugs, then inspect the node, curve and connection that result.
 * The time tests add keys to the acquired curve and read the plug through valueAtFrame or
 * hashAtFrame, which set the frame in a temporary context. A plug has to sit on a parented node
 * before acquire is called, and the error tests break that order on purpose.
 */
#include "nodes/AnimationTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "plugs/PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/nodes/Animation.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Korvel;
using namespace Tavrix;
using namespace AnimationTest;

namespace
{

// lowest() is needed here because min() for a float is the smallest positive normal number, which
// would shut out zero and every negative value.
const float g_lowest = std::numeric_limits<float>::lowest();
const float g_highest = std::numeric_limits<float>::max();

// Makes a parentless plug with the widest float range, so a keyed value is not clamped. The caller
// must add it to a node before acquire can succeed on it.
FloatPlugPtr floatPlug( const std::string &name )
{
	return new FloatPlug( name, Plug::In, 0, g_lowest, g_highest, Plug::Default | Plug::Dynamic );
}

/// The value of `plug` at `frame`, at the default 24 frames per second.
template<typename PlugType>
auto valueAtFrame( const PlugType *plug, float frame )
{
	// The edited context lasts as long as this scope. The return value is evaluated before the
	// scope is destroyed, so the read sees the frame set here and the caller's context is
	// untouched.
	Context::EditableScope scope( Context::current() );
	scope.setFrame( frame );
	return plug->getValue();
}

// Takes the hash under the same temporary frame as valueAtFrame, so the two can be compared frame
// for frame.
template<typename PlugType>
MurmurHash hashAtFrame( const PlugType *plug, float frame )
{
	Context::EditableScope scope( Context::current() );
	scope.setFrame( frame );
	return plug->hash();
}

TEST( AnimationTest, Typing )
{
	AnimationPtr animation = new Animation;
	EXPECT_EQ( animation->typeId(), AnimationTypeId );
	EXPECT_STREQ( animation->typeName(), "Korvel::Animation" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( AnimationTypeId ), ComputeNodeTypeId );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( AnimationTypeId ), "Korvel::Animation" );
	EXPECT_EQ( animation->getName(), "Animation" );

	CurvePlugPtr curve = new CurvePlug;
	PlugTest::expectValuePlugTyping( curve.get(), AnimationCurvePlugTypeId, "Korvel::Animation::CurvePlug" );
	EXPECT_EQ( curve->getName(), "CurvePlug" );
}

TEST( AnimationTest, Construction )
{
	AnimationPtr animation = new Animation( "a" );
	// Comparing vectors checks the order of the children as well as their names.
	EXPECT_EQ( PlugTest::childNames( animation.get() ), ( std::vector<std::string>{ "user", "curves" } ) );
	const Plug *curves = animation->curvesPlug();
	ASSERT_NE( curves, nullptr );
	EXPECT_EQ( curves->typeId(), PlugTypeId );
	EXPECT_EQ( curves->direction(), Plug::In );
	EXPECT_EQ( curves->getFlags(), unsigned( Plug::Default ) );

	// The curve takes no inputs, whatever it is asked for: so an input curve
	// can hold its output.
	CurvePlugPtr curve = new CurvePlug( "c", Plug::In, Plug::Default );
	EXPECT_EQ( curve->getFlags(), unsigned( Plug::Serialisable | Plug::Cacheable ) );
	EXPECT_EQ( PlugTest::childNames( curve.get() ), std::vector<std::string>{ "out" } );
	const FloatPlug *out = curve->outPlug();
	ASSERT_NE( out, nullptr );
	EXPECT_EQ( out->direction(), Plug::Out );
	EXPECT_EQ( out->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( out->defaultValue(), 0 );
	EXPECT_FALSE( out->hasMinValue() );
	EXPECT_FALSE( out->hasMaxValue() );

	// The curve goes under the node first, so that the policy is asked about an output the node
	// really owns. ReadsFollowEdits shows the effect of this policy: two equal reads cost two
	// computes.
	animation->curvesPlug()->addChild( curve );
	EXPECT_EQ( animation->computeCachePolicy( out ), ValuePlug::CachePolicy::Uncached );
}

TEST( AnimationTest, AcquireMakesAndReusesCurves )
{
	// The fixture's constructor has already called acquire once, so the checks below look at the
	// result of a first call.
	AnimatedPlug a;
	Animation *animation = a.animation();
	ASSERT_NE( animation, nullptr );
	EXPECT_EQ( animation->parent(), a.script.get() );
	EXPECT_EQ( animation->getName(), "Animation" );
	EXPECT_EQ( a.curve->parent(), animation->curvesPlug() );
	EXPECT_EQ( a.curve->getName(), "curve0" );
	// Dynamic comes on top of the two flags that a directly constructed curve has in the
	// Construction test.
	EXPECT_EQ( a.curve->getFlags(), unsigned( Plug::Dynamic | Plug::Serialisable | Plug::Cacheable ) );
	EXPECT_EQ( a.plug->getInput(), a.curve->outPlug() );
	EXPECT_EQ( Animation::inputCurve( a.plug.get() ), a.curve );

	// Acquiring an animated plug again returns its existing curve, and the child count proves that
	// no spare curve was left behind.
	EXPECT_EQ( Animation::acquire( a.plug.get() ), a.curve );
	EXPECT_EQ( animation->curvesPlug()->children().size(), 1u );

	// A second plug of the node gets a curve of its own on the same node; a
	// plug of another node, a new animation node.
	FloatPlugPtr g = floatPlug( "g" );
	a.node->addChild( g );
	CurvePlug *second = Animation::acquire( g.get() );
	EXPECT_EQ( second->node(), animation );
	EXPECT_EQ( second->getName(), "curve1" );

	NodePtr other = new Node( "other" );
	// The node must be in the script before acquire runs, since a node without a parent makes it
	// throw.
	a.script->addChild( other );
	FloatPlugPtr h = floatPlug( "h" );
	other->addChild( h );
	CurvePlug *third = Animation::acquire( h.get() );
	EXPECT_NE( third->node(), animation );
	// "Animation" is already taken in the script, so the new node gets a suffix. Curve numbers
	// start again under each animation node, hence "curve0" here.
	EXPECT_EQ( third->node()->getName(), "Animation1" );
	EXPECT_EQ( third->getName(), "curve0" );
}

// The animation node is found through any plug of the node, at any depth.
TEST( AnimationTest, AcquireFindsTheNodeThroughChildPlugs )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "node" );
	script->addChild( node );
	V3fPlugPtr v = new V3fPlug( "v", Plug::In, Imath::V3f( 0 ), Imath::V3f( g_lowest ), Imath::V3f( g_highest ), Plug::Default | Plug::Dynamic, GeometricData::None );
	node->addChild( v );
	FloatPlugPtr f = floatPlug( "f" );
	node->addChild( f );

	// This curve drives a component of v, two levels below the node. A search of the node's direct
	// children alone would miss it, and the next acquire would then make "Animation1".
	CurvePlug *y = Animation::acquire( v->getChild( 1 ) );
	CurvePlug *curveOfF = Animation::acquire( f.get() );
	EXPECT_EQ( curveOfF->node(), y->node() );
	EXPECT_EQ( script->getChild( "Animation1" ), nullptr );
}

TEST( AnimationTest, AcquireIsUndoable )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "node" );
	script->addChild( node );
	FloatPlugPtr f = floatPlug( "f" );
	node->addChild( f );
	{
		// The inner block ends the scope before undo() is called. The single undo() below must
		// take back the node, the curve and the connection together, so acquire's edits have to
		// form one step.
		UndoScope scope( script );
		Animation::acquire( f.get() );
	}
	EXPECT_TRUE( Animation::isAnimated( f.get() ) );

	script->undo();
	EXPECT_FALSE( Animation::isAnimated( f.get() ) );
	EXPECT_EQ( f->getInput(), nullptr );
	EXPECT_EQ( script->getChild( "Animation" ), nullptr );

	script->redo();
	EXPECT_TRUE( Animation::isAnimated( f.get() ) );
	EXPECT_EQ( Animation::inputCurve( f.get() )->node(), script->getChild( "Animation" ) );
}

TEST( AnimationTest, AcquireErrors )
{
	FloatPlugPtr loose = floatPlug( "loose" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { Animation::acquire( loose.get() ); }, "Plug does not belong to a node" );
	EXPECT_EQ( loose->getInput(), nullptr );

	NodePtr orphan = new Node( "orphan" );
	FloatPlugPtr f = floatPlug( "f" );
	orphan->addChild( f );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { Animation::acquire( f.get() ); }, "Node does not have a parent" );
	EXPECT_EQ( f->getInput(), nullptr );
	// One child that the node was constructed with, plus f: the failed call added nothing.
	EXPECT_EQ( orphan->children().size(), 2u );
}

TEST( AnimationTest, AcquireRefusedByThePlugLeavesTheGraphAsItWas )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "node" );
	script->addChild( node );
	// Without the full Default flags this plug turns down an input, so acquire fails and has to
	// take back what it has already made.
	FloatPlugPtr refusing = new FloatPlug( "refusing", Plug::In, 0, g_lowest, g_highest, Plug::Serialisable | Plug::Dynamic );
	node->addChild( refusing );
	// Counted before the first attempt, so the checks don't depend on how many children a new
	// script has.
	const size_t scriptChildren = script->children().size();

	// No animation node yet: the one made for the refused curve goes again.
	EXPECT_THROW( Animation::acquire( refusing.get() ), Exception );
	EXPECT_EQ( script->children().size(), scriptChildren );
	EXPECT_EQ( refusing->getInput(), nullptr );

	// The node's animation exists: it keeps only the curves it had.
	FloatPlugPtr animated = floatPlug( "animated" );
	node->addChild( animated );
	Animation::CurvePlug *curve = Animation::acquire( animated.get() );
	const Node *animation = curve->node();
	const size_t curves = curve->parent()->children().size();
	EXPECT_THROW( Animation::acquire( refusing.get() ), Exception );
	EXPECT_EQ( curve->parent()->children().size(), curves );
	// The extra child is the animation node made for "animated". The refused call must remove only
	// what it created itself, not a node that was there before.
	EXPECT_EQ( script->children().size(), scriptChildren + 1 );
	EXPECT_EQ( animation->parent(), script.get() );

	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [] { Animation::acquire( nullptr ); }, "Animation::acquire : \"plug\" must not be null." );
}

TEST( AnimationTest, CanAnimate )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "node" );
	script->addChild( node );
	NodePtr orphan = new Node( "orphan" );

	// Returns a raw pointer, which stays valid because the parent keeps a reference to the plug
	// after the temporary PlugPtr is gone.
	auto add = [&]( const PlugPtr &plug, Node *parent ) {
		parent->addChild( plug );
		return runTimeCast<ValuePlug>( plug.get() );
	};
	ValuePlug *f = add( floatPlug( "f" ), node.get() );
	ValuePlug *i = add( new IntPlug( "i", Plug::In, 0, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), Plug::Default | Plug::Dynamic ), node.get() );
	ValuePlug *b = add( new BoolPlug( "b", Plug::In, false, Plug::Default | Plug::Dynamic ), node.get() );
	ValuePlug *s = add( new StringPlug( "s", Plug::In, "", Plug::Default | Plug::Dynamic, 0 ), node.get() );
	ValuePlug *noInputs = add( new FloatPlug( "noInputs", Plug::In, 0, g_lowest, g_highest, Plug::Serialisable | Plug::Dynamic ), node.get() );
	ValuePlug *connected = add( floatPlug( "connected" ), node.get() );
	// Both this plug and "animated" have an input, but only the second is fed by a curve, so the
	// results expected below differ.
	connected->setInput( f );
	ValuePlug *animated = add( floatPlug( "animated" ), node.get() );
	Animation::acquire( animated );
	ValuePlug *orphaned = add( floatPlug( "orphaned" ), orphan.get() );

	struct Case
	{
		const ValuePlug *plug;
		bool expected;
	};
	const Case cases[] = {
		{ f, true },
		{ i, true },
		{ b, true },
		{ s, false },
		{ noInputs, false },
		{ connected, false },
		{ animated, true },
		{ orphaned, false },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.plug->getName().string() );
		EXPECT_EQ( Animation::canAnimate( c.plug ), c.expected );
	}
}

TEST( AnimationTest, InputCurveFollowsTheInputChain )
{
	AnimatedPlug a;
	FloatPlugPtr downstream = floatPlug( "downstream" );
	a.node->addChild( downstream );
	// The chain is now downstream, then a.plug, then the curve's output, so the lookup has to go
	// past the immediate input.
	downstream->setInput( a.plug );
	EXPECT_EQ( Animation::inputCurve( downstream.get() ), a.curve );
	EXPECT_TRUE( Animation::isAnimated( downstream.get() ) );

	// The curve's own output, and a plug fed by something else, are not
	// driven by a curve.
	EXPECT_EQ( Animation::inputCurve( a.curve->outPlug() ), nullptr );
	FloatPlugPtr other = floatPlug( "other" );
	a.node->addChild( other );
	downstream->setInput( other );
	EXPECT_EQ( Animation::inputCurve( downstream.get() ), nullptr );
	EXPECT_FALSE( Animation::isAnimated( downstream.get() ) );

	// A float output beside "out" under a curve is not the curve's output.
	FloatPlugPtr extra = new FloatPlug( "extra", Plug::Out );
	a.curve->addChild( extra );
	downstream->setInput( extra );
	EXPECT_EQ( Animation::inputCurve( downstream.get() ), nullptr );
}

// Keys at 0 s and 1 s, read at 24 frames per second: frame 12 is 0.5 s.
TEST( AnimationTest, AnimatedPlugsFollowTheTime )
{
	AnimatedPlug a;
	// A key's type governs the span leading up to it: the Linear of the second key shapes the
	// second between the keys.
	a.addKeys( { { 0, 0, Step }, { 1, 24, Linear } } );

	struct Case
	{
		float frame;
		float expected;
	};
	// Outside the keys the nearest one holds: frame -5 is before 0 s and gives 0, and frame 48 is
	// 2 s and gives 24. The fractions 0.25 and 0.5 are exact in binary, so EXPECT_EQ is fit for
	// these floats.
	const Case cases[] = {
		{ -5, 0 },
		{ 0, 0 },
		// t = 6 / 24 = 0.25; f = 0.25 / 1; 0 * 0.75 + 0.25 * 24 = 6.
		{ 6, 6 },
		// t = 12 / 24 = 0.5; f = 0.5; 0 * 0.5 + 0.5 * 24 = 12.
		{ 12, 12 },
		{ 24, 24 },
		{ 48, 24 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.frame );
		EXPECT_EQ( valueAtFrame( a.plug.get(), c.frame ), c.expected );
	}

	// Integer and boolean plugs take the curve's value converted.
	IntPlugPtr i = new IntPlug( "i", Plug::In, 0, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), Plug::Default | Plug::Dynamic );
	a.node->addChild( i );
	// With a single key at 1 s, frame 48 lies past the end of the curve and reads that key's 10.
	Animation::acquire( i.get() )->addKey( new Key( 1, 10, Linear ) );
	EXPECT_EQ( valueAtFrame( i.get(), 48 ), 10 );

	BoolPlugPtr b = new BoolPlug( "b", Plug::In, false, Plug::Default | Plug::Dynamic );
	a.node->addChild( b );
	CurvePlug *boolCurve = Animation::acquire( b.get() );
	boolCurve->addKey( new Key( 0, 0, Step ) );
	boolCurve->addKey( new Key( 1, 1, Step ) );
	// Frame 23 is 23 / 24, about 0.958 s, so the Step key at 1 s has not taken over and the curve
	// still gives 0. Frame 24 lands exactly on the key.
	EXPECT_FALSE( valueAtFrame( b.get(), 23 ) );
	EXPECT_TRUE( valueAtFrame( b.get(), 24 ) );
}

// The hash of an animated plug is its value: an edit that leaves the value
// at a time alone leaves the hash there alone too.
TEST( AnimationTest, HashIsTheValue )
{
	AnimatedPlug a;
	Animation::KeyPtr k0 = a.addKey( { 0, 0, Step } );
	Animation::KeyPtr k1 = a.addKey( { 1, 24, Linear } );
	const MurmurHash atKey = hashAtFrame( a.plug.get(), 24 );
	const MurmurHash between = hashAtFrame( a.plug.get(), 12 );
	EXPECT_NE( atKey, between );

	// ( 0, 0, Step ), ( 1, 24, Linear ), ( 2, 0, Linear ): nothing changes at
	// or before 1 s.
	a.addKey( { 2, 0, Linear } );
	EXPECT_EQ( hashAtFrame( a.plug.get(), 24 ), atKey );
	EXPECT_EQ( hashAtFrame( a.plug.get(), 12 ), between );

	// The curve holds this same key object, so changing it through k1 changes the curve.
	k1->setValue( 48 );
	EXPECT_NE( hashAtFrame( a.plug.get(), 24 ), atKey );
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 48 );
	// t = 0.5; f = 0.5; 0 * 0.5 + 0.5 * 48 = 24.
	EXPECT_EQ( valueAtFrame( a.plug.get(), 12 ), 24 );
}

// Each read computes afresh, and the value follows every edit and undo.
TEST( AnimationTest, ReadsFollowEdits )
{
	// Declared before any read, so that the count below covers both of them.
	ComputeTest::MonitorScope monitor;
	AnimatedPlug a;
	Animation::KeyPtr key = a.addKey( { 1, 10, Linear } );
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 10 );
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 10 );
	EXPECT_EQ( monitor.monitor->computeCount( a.curve->outPlug() ), 2u );

	{
		UndoScope scope( a.script );
		// The key was added outside an UndoScope, so undo() takes back only this change: the key
		// stays and reads 10 again.
		key->setValue( 20 );
	}
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 20 );
	a.script->undo();
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 10 );
	a.script->redo();
	EXPECT_EQ( valueAtFrame( a.plug.get(), 24 ), 20 );
}

} // namespace
