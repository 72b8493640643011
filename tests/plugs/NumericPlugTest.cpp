/*
 * Checks the numeric plugs, IntPlug and FloatPlug, from typing and limits to conversion,
 * connections, undo and copying. Values reach a plug by setValue(), by setFrom() another plug or
 * through an input connection, and on each of these routes they are clamped to the plug's limits,
 * after conversion where the types differ. The default value stands apart, as it is kept and
 * returned unclamped. Most tests use free-standing plugs, but the undo test needs a script above
 * the plug and the connection test a computing node.
 */
#include "PlugTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using PlugTest::expectValuePlugTyping;

TEST( NumericPlugTest, RunTimeTyping )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
		const char *name;
	};
	const Case cases[] = {
		{ new IntPlug, 110005, "Korvel::IntPlug", "IntPlug" },
		{ new FloatPlug, 110004, "Korvel::FloatPlug", "FloatPlug" },
	};
	for( const Case &c : cases )
	{
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		EXPECT_EQ( c.plug->getName(), c.name );
	}
	EXPECT_FALSE( IntPlugPtr( new IntPlug )->isInstanceOf( FloatPlugTypeId ) );
	EXPECT_TRUE( IntPlug::inheritsFrom( ValuePlugTypeId ) );
	// inheritsFrom() looks at base types and leaves out the type itself, unlike isInstanceOf(),
	// which accepts a plug's own type.
	EXPECT_FALSE( IntPlug::inheritsFrom( IntPlugTypeId ) );
	EXPECT_STREQ( IntPlug::baseTypeName(), "Korvel::ValuePlug" );
}

TEST( NumericPlugTest, Clamping )
{
	struct Case
	{
		int defaultValue, minValue, maxValue, set, expected;
	};
	// With limits 10 and 5 the minimum is tested first and settles the result if it applies: 7 is
	// below 10 and gives 10, while 12 passes that test and is cut to 5. Chaining min() and max()
	// would not do, because the second step would then override the first and give one answer for
	// 3, 7 and 12.
	const Case cases[] = {
		{ 5, 0, 10, 20, 10 },
		{ 5, 0, 10, -3, 0 },
		{ 5, 0, 10, 7, 7 },
		// A minimum above the maximum wins below it; the maximum everywhere else.
		{ 0, 10, 5, 3, 10 },
		{ 0, 10, 5, 7, 10 },
		{ 0, 10, 5, 12, 5 },
	};
	for( const Case &c : cases )
	{
		IntPlugPtr plug = new IntPlug( "p", Plug::In, c.defaultValue, c.minValue, c.maxValue );
		plug->setValue( c.set );
		EXPECT_EQ( plug->getValue(), c.expected ) << c.set;
	}

	// The default is never clamped, nor is setting it back.
	IntPlugPtr plug = new IntPlug( "p", Plug::In, 20, 0, 10 );
	EXPECT_EQ( plug->getValue(), 20 );
	plug->setValue( 20 );
	EXPECT_EQ( plug->getValue(), 10 );
	plug->setToDefault();
	EXPECT_EQ( plug->getValue(), 20 );

	FloatPlugPtr floatPlug = new FloatPlug( "f", Plug::In, 0.5f, 0.0f, 1.0f );
	// Comparisons with NaN are false, so it counts as neither below the minimum nor above the
	// maximum and is stored as it is.
	floatPlug->setValue( std::numeric_limits<float>::quiet_NaN() );
	EXPECT_TRUE( std::isnan( floatPlug->getValue() ) );
}

TEST( NumericPlugTest, Limits )
{
	const int lowestInt = std::numeric_limits<int>::lowest();
	const int highestInt = std::numeric_limits<int>::max();
	const float lowestFloat = std::numeric_limits<float>::lowest();
	const float highestFloat = std::numeric_limits<float>::max();

	// A limit equal to the extreme of the type counts as no limit, and moving it inwards by 1 is
	// enough to make it one.
	EXPECT_FALSE( IntPlugPtr( new IntPlug( "p", Plug::In, 0, lowestInt, highestInt ) )->hasMinValue() );
	EXPECT_FALSE( IntPlugPtr( new IntPlug( "p", Plug::In, 0, lowestInt, highestInt ) )->hasMaxValue() );
	EXPECT_TRUE( IntPlugPtr( new IntPlug( "p", Plug::In, 0, lowestInt + 1, highestInt - 1 ) )->hasMinValue() );
	EXPECT_TRUE( IntPlugPtr( new IntPlug( "p", Plug::In, 0, lowestInt + 1, highestInt - 1 ) )->hasMaxValue() );
	EXPECT_FALSE( FloatPlugPtr( new FloatPlug( "p", Plug::In, 0, lowestFloat, highestFloat ) )->hasMinValue() );
	EXPECT_TRUE( FloatPlugPtr( new FloatPlug( "p", Plug::In, 0, -1.0e38f, 1.0e38f ) )->hasMinValue() );
	EXPECT_TRUE( FloatPlugPtr( new FloatPlug( "p", Plug::In, 0, -1.0e38f, 1.0e38f ) )->hasMaxValue() );
	EXPECT_EQ( lowestFloat, -3.4028234663852886e+38f );

	// NaN compares unequal to everything, the extremes of the type included, so a NaN limit is
	// reported as present.
	FloatPlugPtr nanLimits = new FloatPlug( "p", Plug::In, 0, std::nanf( "" ), std::nanf( "" ) );
	EXPECT_TRUE( nanLimits->hasMinValue() );
	EXPECT_TRUE( nanLimits->hasMaxValue() );

	IntPlugPtr unlimited = new IntPlug;
	EXPECT_EQ( unlimited->minValue(), lowestInt );
	EXPECT_EQ( unlimited->maxValue(), highestInt );
}

TEST( NumericPlugTest, SetFromConverts )
{
	// From 2 to the power 24 upwards a float can no longer hold every integer. 16777217 lies
	// halfway between two floats and rounds to the even one, 16777216.
	const float twoToThe24 = 16777216.0f;
	const float nan = std::numeric_limits<float>::quiet_NaN();

	struct FloatCase
	{
		float value;
		int expected;
	};
	// Fractions are dropped towards zero, so -2.9 gives -2 and not -3. Casting an out-of-range
	// float or NaN to int is undefined in C++, so those cases have to be settled before the cast.
	const FloatCase floatCases[] = {
		{ 2.9f, 2 }, { -2.9f, -2 }, { 0.0f, 0 },
		// Outside the int range, and NaN, saturate rather than overflow.
		{ 3.0e9f, std::numeric_limits<int>::max() }, { -3.0e9f, std::numeric_limits<int>::lowest() },
		{ std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max() }, { nan, 0 },
	};
	for( const FloatCase &c : floatCases )
	{
		// The value is passed as the default, which an unset, unconnected plug returns from
		// getValue().
		FloatPlugPtr source = new FloatPlug( "s", Plug::In, c.value );
		IntPlugPtr plug = new IntPlug;
		plug->setFrom( source.get() );
		EXPECT_EQ( plug->getValue(), c.expected ) << c.value;
	}

	// The converted value is clamped to the plug's limits.
	FloatPlugPtr source = new FloatPlug( "s", Plug::In, 2.9f );
	// 2.9 first becomes 2, which the maximum then cuts to 1.
	IntPlugPtr limited = new IntPlug( "l", Plug::In, 0, 0, 1 );
	limited->setFrom( source.get() );
	EXPECT_EQ( limited->getValue(), 1 );

	IntPlugPtr intSource = new IntPlug( "i", Plug::In, 16777217 );
	FloatPlugPtr floatPlug = new FloatPlug;
	floatPlug->setFrom( intSource.get() );
	EXPECT_EQ( floatPlug->getValue(), twoToThe24 );

	BoolPlugPtr boolSource = new BoolPlug( "b", Plug::In, true );
	IntPlugPtr fromBool = new IntPlug;
	fromBool->setFrom( boolSource.get() );
	EXPECT_EQ( fromBool->getValue(), 1 );
	floatPlug->setFrom( boolSource.get() );
	EXPECT_EQ( floatPlug->getValue(), 1.0f );

	IntPlugPtr unchanged = new IntPlug( "u", Plug::In, 7 );
	StringPlugPtr stringPlug = new StringPlug;
	// The casts give both entries one type, as the braced list requires. A null source and a plug
	// of an unsupported type must fail with the same message.
	for( const ValuePlug *bad : { static_cast<const ValuePlug *>( nullptr ), static_cast<const ValuePlug *>( stringPlug.get() ) } )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { unchanged->setFrom( bad ); }, "Unsupported plug type" );
	}
	// A refused setFrom() must leave the plug's value alone.
	EXPECT_EQ( unchanged->getValue(), 7 );
}

TEST( NumericPlugTest, AcceptsNumbersAndBooleans )
{
	IntPlugPtr plug = new IntPlug;
	// Null stands for having no input, so it must be acceptable.
	EXPECT_TRUE( plug->acceptsInput( nullptr ) );
	EXPECT_TRUE( plug->acceptsInput( IntPlugPtr( new IntPlug( "i", Plug::Out ) ).get() ) );
	EXPECT_TRUE( plug->acceptsInput( FloatPlugPtr( new FloatPlug( "f", Plug::Out ) ).get() ) );
	EXPECT_TRUE( plug->acceptsInput( BoolPlugPtr( new BoolPlug( "b", Plug::Out ) ).get() ) );
	EXPECT_FALSE( plug->acceptsInput( StringPlugPtr( new StringPlug( "s", Plug::Out ) ).get() ) );
	EXPECT_FALSE( plug->acceptsInput( M44fPlugPtr( new M44fPlug( "m", Plug::Out ) ).get() ) );

	// What the base refuses stays refused.
	IntPlugPtr noInputs = new IntPlug( "n", Plug::In, 0, 0, 1, Plug::Default & ~Plug::AcceptsInputs );
	EXPECT_FALSE( noInputs->acceptsInput( IntPlugPtr( new IntPlug( "i", Plug::Out ) ).get() ) );
}

TEST( NumericPlugTest, ConnectionsFromOtherTypesConvert )
{
	AddNodePtr add = new AddNode;
	add->aPlug()->setValue( 3 );
	// The range 0 to 2 lets a sum of 3 show clamping, and a sum of 1 show plain conversion.
	FloatPlugPtr floatPlug = new FloatPlug( "f", Plug::In, 0, 0, 2 );
	floatPlug->setInput( add->sumPlug() );
	// Converted and clamped, as the compute of the float plug.
	EXPECT_EQ( floatPlug->getValue(), 2.0f );
	// Nothing touches the float plug between the two reads, so the new result must come from the
	// changed upstream value.
	add->aPlug()->setValue( 1 );
	EXPECT_EQ( floatPlug->getValue(), 1.0f );
}

TEST( NumericPlugTest, SettingTheSameValueRecordsNothing )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node;
	// The plug has to sit below the script for its edits to be recorded there. Without this the
	// final check would prove nothing.
	script->addChild( node );
	node->addChild( new IntPlug( "p", Plug::In, 3 ) );
	IntPlug *plug = node->getChild<IntPlug>( "p" );
	{
		// The scope must close before undoAvailable() is asked, hence the inner block.
		UndoScope scope( script );
		plug->setValue( 3 );
	}
	EXPECT_FALSE( script->undoAvailable() );
}

TEST( NumericPlugTest, CreateCounterpart )
{
	IntPlugPtr plug = new IntPlug( "p", Plug::In, 3, 0, 5, Plug::Default | Plug::Dynamic );
	// 4 lies within the limits but differs from the default 3, so reading 3 from the counterpart
	// shows that the current value was left behind.
	plug->setValue( 4 );
	PlugPtr counterpart = plug->createCounterpart( "q", Plug::Out );
	IntPlug *q = runTimeCast<IntPlug>( counterpart.get() );
	ASSERT_TRUE( q );
	EXPECT_EQ( q->getName(), "q" );
	EXPECT_EQ( q->direction(), Plug::Out );
	EXPECT_EQ( q->defaultValue(), 3 );
	EXPECT_EQ( q->minValue(), 0 );
	EXPECT_EQ( q->maxValue(), 5 );
	EXPECT_EQ( q->getFlags(), Plug::Default | Plug::Dynamic );
	EXPECT_EQ( q->getValue(), 3 );

	// The same holds for floats. The lower limit of -1 also differs from the 0 used above, so a
	// fixed minimum would be noticed.
	FloatPlugPtr f = new FloatPlug( "f", Plug::In, 0.5f, -1.0f, 1.0f );
	PlugPtr gPlug = f->createCounterpart( "g", Plug::In );
	FloatPlug *g = runTimeCast<FloatPlug>( gPlug.get() );
	ASSERT_TRUE( g );
	EXPECT_EQ( g->minValue(), -1.0f );
	EXPECT_EQ( g->defaultValue(), 0.5f );
}
