/*
 * Checks the vector and colour plugs, whose components are separate numeric child plugs named x,
 * y, z or r, g, b, a. Whole-value calls such as getValue() and setValue() are compared with what
 * the children hold, including their limits, flags, inputs and hashes. Ganging, where the first
 * component drives its siblings, is followed through connection, undo and refusal. Tests that need
 * undo or full plug names use ScriptFixture, whose plugs live on a node inside a script; the
 * others use free-standing plugs. The last test takes components away and checks which calls
 * answer null and which throw.
 */
#include "PlugTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

TEST( CompoundNumericPlugTest, RunTimeTypingAndChildren )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
		// The type that the components of the plug share: FloatPlug for the float vectors and
		// colours, IntPlug for the integer vectors.
		TypeId childTypeId;
		std::vector<std::string> childNames;
	};
	const Case cases[] = {
		{ new V2fPlug, 110013, "Korvel::V2fPlug", FloatPlugTypeId, { "x", "y" } },
		{ new V3fPlug, 110014, "Korvel::V3fPlug", FloatPlugTypeId, { "x", "y", "z" } },
		{ new V2iPlug, 110015, "Korvel::V2iPlug", IntPlugTypeId, { "x", "y" } },
		{ new V3iPlug, 110016, "Korvel::V3iPlug", IntPlugTypeId, { "x", "y", "z" } },
		{ new Color3fPlug, 110017, "Korvel::Color3fPlug", FloatPlugTypeId, { "r", "g", "b" } },
		{ new Color4fPlug, 110018, "Korvel::Color4fPlug", FloatPlugTypeId, { "r", "g", "b", "a" } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		// Cutting the 8 characters of "Korvel::" leaves the default plug name, for example
		// "V2fPlug".
		EXPECT_EQ( c.plug->getName(), std::string( c.typeName ).substr( 8 ) );
		EXPECT_EQ( childNames( c.plug.get() ), c.childNames );
		for( const auto &child : c.plug->children() )
		{
			EXPECT_EQ( child->typeId(), c.childTypeId );
		}
		// Full, so nothing more can be added.
		EXPECT_FALSE( c.plug->acceptsChild( FloatPlugPtr( new FloatPlug( "w" ) ).get() ) );
	}
	// V3fPlug and Color3fPlug both have three float children, yet neither counts as the other.
	// Code that accepts both has to test for both.
	EXPECT_FALSE( V3fPlugPtr( new V3fPlug )->isInstanceOf( Color3fPlugTypeId ) );
	EXPECT_FALSE( Color3fPlugPtr( new Color3fPlug )->isInstanceOf( V3fPlugTypeId ) );
	EXPECT_TRUE( V3fPlug::inheritsFrom( "Korvel::ValuePlug" ) );
	// A type does not count as inheriting from itself.
	EXPECT_FALSE( V3fPlug::inheritsFrom( V3fPlugTypeId ) );
	EXPECT_STREQ( Color4fPlug::baseTypeName(), "Korvel::ValuePlug" );

	V3fPlugPtr plug = new V3fPlug;
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { plug->addChild( new FloatPlug( "w" ) ); },
		"Parent \"V3fPlug\" ( of type Korvel::V3fPlug ) rejects child \"w\" ( of type Korvel::FloatPlug )."
	);
	// The refused child was not added before the exception was thrown.
	EXPECT_EQ( plug->children().size(), 3u );
}

TEST( CompoundNumericPlugTest, ChildrenTakeTheFlagsWithoutDynamic )
{
	const unsigned flags = Plug::Default | Plug::Dynamic | Plug::AllowsCycles;
	Color4fPlugPtr plug = new Color4fPlug( "c", Plug::Out, Imath::Color4f( 0.0f ), Imath::Color4f( -1.0f ), Imath::Color4f( 1.0f ), flags );
	EXPECT_EQ( plug->getFlags(), flags );
	for( size_t i = 0; i < 4; ++i )
	{
		// getChild() returns the component already typed, or null if there is none of that type,
		// so the pointer is asserted before use.
		const FloatPlug *child = plug->getChild( i );
		ASSERT_TRUE( child );
		// Dynamic alone is masked out; AllowsCycles still reaches the children.
		EXPECT_EQ( child->getFlags(), flags & ~Plug::Dynamic );
		EXPECT_EQ( child->direction(), Plug::Out );
	}
}

TEST( CompoundNumericPlugTest, ValuesAndLimits )
{
	const float lowest = std::numeric_limits<float>::lowest();
	const float highest = std::numeric_limits<float>::max();

	// The default y of 2 lies above the maximum of 1 for y. The first reads below still give 2, so
	// limits act when a value is set and not on the default or on reading.
	V3fPlugPtr plug = new V3fPlug(
		"p", Plug::In, Imath::V3f( 1, 2, 3 ), Imath::V3f( lowest ), Imath::V3f( highest, 1, highest )
	);
	EXPECT_EQ( plug->defaultValue(), Imath::V3f( 1, 2, 3 ) );
	EXPECT_EQ( plug->getValue(), Imath::V3f( 1, 2, 3 ) );
	EXPECT_EQ( plug->minValue(), Imath::V3f( lowest ) );
	EXPECT_EQ( plug->maxValue(), Imath::V3f( highest, 1, highest ) );
	// A limit counts as present when at least one component has one. The minimums are all at the
	// lowest float, so there is none, while the single 1 in y is enough for the maximum.
	EXPECT_FALSE( plug->hasMinValue() );
	EXPECT_TRUE( plug->hasMaxValue() );

	// Each component clamps to its own limits.
	plug->setValue( Imath::V3f( 4, 5, 6 ) );
	// 4 and 6 pass unchanged and 5 becomes 1, since y is the one component with a maximum.
	EXPECT_EQ( plug->getValue(), Imath::V3f( 4, 1, 6 ) );
	EXPECT_EQ( plug->getChild( 1 )->getValue(), 1.0f );
	EXPECT_EQ( plug->defaultValue(), Imath::V3f( 1, 2, 3 ) );

	// A limit on the last component alone counts.
	V3iPlugPtr lastLimited = new V3iPlug(
		"i", Plug::In, Imath::V3i( 0 ), Imath::V3i( std::numeric_limits<int>::lowest(), std::numeric_limits<int>::lowest(), -5 ), Imath::V3i( std::numeric_limits<int>::max() )
	);
	// Only z has a minimum, so a test that stopped at the first component would miss it.
	EXPECT_TRUE( lastLimited->hasMinValue() );
	EXPECT_FALSE( lastLimited->hasMaxValue() );
	lastLimited->setValue( Imath::V3i( -10 ) );
	// -10 is below the minimum of -5 in z and is raised to it; x and y keep -10.
	EXPECT_EQ( lastLimited->getValue(), Imath::V3i( -10, -10, -5 ) );

	// Unlimited by default, starting at zero.
	Color4fPlugPtr colour = new Color4fPlug;
	EXPECT_EQ( colour->getValue(), Imath::Color4f( 0.0f ) );
	EXPECT_FALSE( colour->hasMinValue() );
	EXPECT_FALSE( colour->hasMaxValue() );
	EXPECT_EQ( colour->interpretation(), GeometricData::None );
}

TEST( CompoundNumericPlugTest, SetValueIsOneUndoStepPerScope )
{
	ScriptFixture f;
	// The fixture returns a raw pointer to the plug it has added, so the plug is used while the
	// fixture exists.
	V2iPlug *plug = f.add( V2iPlugPtr( new V2iPlug( "p", Plug::In, Imath::V2i( 1, 2 ) ) ) );
	{
		UndoScope scope( f.script );
		plug->setValue( Imath::V2i( 3, 4 ) );
	}
	EXPECT_EQ( plug->getValue(), Imath::V2i( 3, 4 ) );
	f.script->undo();
	EXPECT_EQ( plug->getValue(), Imath::V2i( 1, 2 ) );
	// Two components changed, yet one undo() restored both and nothing is left to undo.
	EXPECT_FALSE( f.script->undoAvailable() );

	// Setting the current value records nothing.
	{
		UndoScope scope( f.script );
		plug->setValue( Imath::V2i( 1, 2 ) );
	}
	EXPECT_FALSE( f.script->undoAvailable() );
}

// A component that cannot take its value (here a ganged one) makes the whole
// setValue fail before any component changes.
TEST( CompoundNumericPlugTest, SetValueRefusedLeavesEveryComponent )
{
	ScriptFixture f;
	V3fPlug *plug = f.add( V3fPlugPtr( new V3fPlug( "v", Plug::In, Imath::V3f( 1, 2, 3 ) ) ) );
	// Connects y and z to x, so the plug reads 1 in all three although the defaults of y and z are
	// 2 and 3.
	plug->gang();
	ASSERT_EQ( plug->getValue(), Imath::V3f( 1 ) );
	{
		UndoScope scope( f.script );
		// The x component has no input and could take the 4. The refusal comes from y, the first
		// driven component, so the components must be checked before x is written.
		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] { plug->setValue( Imath::V3f( 4, 5, 6 ) ); },
			"Cannot set value for plug \"ScriptNode.Node.v.y\" except during computation."
		);
	}
	EXPECT_EQ( plug->getValue(), Imath::V3f( 1 ) );
	EXPECT_EQ( plug->getChild( 0 )->getValue(), 1.0f );
	// Covers the gang() call as well: it ran outside an UndoScope and so recorded no step of its
	// own.
	EXPECT_FALSE( f.script->undoAvailable() );
}

TEST( CompoundNumericPlugTest, HashIncludesTheInterpretation )
{
	V2fPlugPtr none = new V2fPlug( "p", Plug::In, Imath::V2f( 1, 2 ) );
	// The interpretation is the last constructor argument, so the unlimited range and the flags
	// have to be spelled out to reach it.
	V2fPlugPtr point = new V2fPlug(
		"p", Plug::In, Imath::V2f( 1, 2 ), Imath::V2f( std::numeric_limits<float>::lowest() ), Imath::V2f( std::numeric_limits<float>::max() ),
		Plug::Default, GeometricData::Point
	);
	V2fPlugPtr normal = new V2fPlug(
		"p", Plug::In, Imath::V2f( 1, 2 ), Imath::V2f( std::numeric_limits<float>::lowest() ), Imath::V2f( std::numeric_limits<float>::max() ),
		Plug::Default, GeometricData::Normal
	);

	// The qualified call runs the base class hash, which knows nothing of the interpretation. With
	// None the two agree, so an uninterpreted plug hashes like its bare components.
	EXPECT_EQ( none->hash(), none->ValuePlug::hash() );
	EXPECT_EQ( point->ValuePlug::hash(), none->hash() );
	EXPECT_NE( point->hash(), none->hash() );
	EXPECT_NE( point->hash(), normal->hash() );

	// Pins the exact recipe: the component hash first, then the interpretation appended as an int.
	MurmurHash expected = none->hash();
	expected.append( static_cast<int>( GeometricData::Point ) );
	EXPECT_EQ( point->hash(), expected );

	ComputeTest::expectHashAppendsAsOneValue( point.get() );
	// Called through a base pointer, hash() must still reach the version that adds the
	// interpretation.
	const ValuePlug *asValuePlug = point.get();
	EXPECT_EQ( asValuePlug->hash(), point->hash() );

	// And the hash follows the value.
	const MurmurHash before = point->hash();
	point->setValue( Imath::V2f( 1, 3 ) );
	EXPECT_NE( point->hash(), before );
}

// An interpretation the plug knows nothing of is still hashed as the number
// it is, and kept by counterparts.
TEST( CompoundNumericPlugTest, UnknownInterpretationsArePassedOn )
{
	// 1000 stands for a number outside the known interpretations. It must come through as it is,
	// with no error and no fallback to None.
	const auto unknown = static_cast<GeometricData::Interpretation>( 1000 );
	V3fPlugPtr plug = new V3fPlug(
		"p", Plug::In, Imath::V3f( 1 ), Imath::V3f( std::numeric_limits<float>::lowest() ), Imath::V3f( std::numeric_limits<float>::max() ),
		Plug::Default, unknown
	);
	EXPECT_EQ( static_cast<int>( plug->interpretation() ), 1000 );

	MurmurHash expected = plug->ValuePlug::hash();
	expected.append( 1000 );
	EXPECT_EQ( plug->hash(), expected );

	PlugPtr counterpart = plug->createCounterpart( "c", Plug::In );
	EXPECT_EQ( static_cast<int>( static_cast<const V3fPlug *>( counterpart.get() )->interpretation() ), 1000 );
}

TEST( CompoundNumericPlugTest, Ganging )
{
	ScriptFixture f;
	Color4fPlug *plug = f.add( Color4fPlugPtr( new Color4fPlug( "c" ) ) );
	EXPECT_TRUE( plug->canGang() );
	EXPECT_FALSE( plug->isGanged() );

	{
		UndoScope scope( f.script );
		plug->gang();
	}
	EXPECT_TRUE( plug->isGanged() );
	EXPECT_EQ( plug->getChild( 0 )->getInput(), nullptr );
	// In a four-component colour the first component drives the second and third, and alpha is
	// left out.
	EXPECT_EQ( plug->getChild( 1 )->getInput(), plug->getChild( 0 ) );
	EXPECT_EQ( plug->getChild( 2 )->getInput(), plug->getChild( 0 ) );
	EXPECT_EQ( plug->getChild( 3 )->getInput(), nullptr );
	// The compound plug takes no input from its ganged children.
	EXPECT_EQ( plug->getInput(), nullptr );

	plug->getChild( 0 )->setValue( 0.5f );
	// Green and blue follow red to 0.5, while alpha, not ganged, stays at 0.
	EXPECT_EQ( plug->getValue(), Imath::Color4f( 0.5f, 0.5f, 0.5f, 0.0f ) );

	{
		UndoScope scope( f.script );
		plug->ungang();
	}
	EXPECT_FALSE( plug->isGanged() );
	for( size_t i = 1; i < 4; ++i )
	{
		EXPECT_EQ( plug->getChild( i )->getInput(), nullptr );
	}
	// Ungang removes the connections without copying values across, so green and blue fall back to
	// their own stored 0 and red keeps its 0.5.
	EXPECT_EQ( plug->getValue(), Imath::Color4f( 0.5f, 0.0f, 0.0f, 0.0f ) );

	// Each is undoable.
	f.script->undo();
	// The first undo reverses the ungang and the second the gang. The setValue between them ran
	// outside a scope, so it is not a step to count.
	EXPECT_TRUE( plug->isGanged() );
	f.script->undo();
	EXPECT_FALSE( plug->isGanged() );
	EXPECT_EQ( plug->getChild( 1 )->getInput(), nullptr );
}

TEST( CompoundNumericPlugTest, GangingLeavesOutsideInputsAlone )
{
	ScriptFixture f;
	V2fPlug *plug = f.add( V2fPlugPtr( new V2fPlug( "v" ) ) );
	FloatPlug *outside = f.add( FloatPlugPtr( new FloatPlug( "f" ) ) );
	plug->getChild( 1 )->setInput( outside );
	// Having an input is not enough: a component counts as ganged when its input is the plug's own
	// first component. That is also why ungang() below leaves this connection alone.
	EXPECT_FALSE( plug->isGanged() );
	plug->ungang();
	EXPECT_EQ( plug->getChild( 1 )->getInput(), outside );

	// Ganging replaces it, as any connection does.
	plug->gang();
	EXPECT_TRUE( plug->isGanged() );
	EXPECT_EQ( plug->getChild( 1 )->getInput(), plug->getChild( 0 ) );
}

TEST( CompoundNumericPlugTest, GangingRefused )
{
	ScriptFixture f;
	// Clearing AcceptsInputs on the compound plug clears it on the components too, which is what
	// makes them refuse to be ganged.
	V3fPlug *plug = f.add( V3fPlugPtr( new V3fPlug(
		"v", Plug::In, Imath::V3f( 0 ), Imath::V3f( std::numeric_limits<float>::lowest() ), Imath::V3f( std::numeric_limits<float>::max() ),
		Plug::Default & ~Plug::AcceptsInputs
	) ) );
	EXPECT_FALSE( plug->canGang() );
	// The error comes from y, the first component to be connected, and names the child plugs
	// rather than the compound one.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->gang(); }, "Plug \"ScriptNode.Node.v.y\" rejects input \"ScriptNode.Node.v.x\"." );
	EXPECT_FALSE( plug->isGanged() );
}

TEST( CompoundNumericPlugTest, SetFromAndConnectionsGoChildByChild )
{
	Color3fPlugPtr colour = new Color3fPlug( "c", Plug::In, Imath::Color3f( 0.25f, 0.5f, 2.75f ) );
	V3fPlugPtr vector = new V3fPlug;
	vector->setFrom( colour.get() );
	EXPECT_EQ( vector->getValue(), Imath::V3f( 0.25f, 0.5f, 2.75f ) );

	// Int components convert as the numeric plugs do.
	V3iPlugPtr ints = new V3iPlug;
	ints->setFrom( colour.get() );
	// The fractions are dropped: 0.25 and 0.5 give 0, and 2.75 gives 2 rather than 3.
	EXPECT_EQ( ints->getValue(), Imath::V3i( 0, 0, 2 ) );

	// A null source is reported in the same way as a plug of an unsupported type.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { vector->setFrom( nullptr ); }, "Unsupported plug type" );

	ScriptFixture f;
	V3fPlug *in = f.add( V3fPlugPtr( new V3fPlug( "in" ) ) );
	Color3fPlug *source = f.add( Color3fPlugPtr( new Color3fPlug( "source", Plug::In, Imath::Color3f( 1, 2, 3 ) ) ) );
	StringPlug *text = f.add( StringPlugPtr( new StringPlug( "text" ) ) );
	// A colour can drive a vector because the component types match; the child names and the type
	// of the compound plug do not have to.
	EXPECT_TRUE( in->acceptsInput( source ) );
	EXPECT_FALSE( in->acceptsInput( text ) );
	in->setInput( source );
	// The compound plug reports the source as its input once its components are connected to the
	// matching components of that source.
	EXPECT_EQ( in->getInput(), source );
	EXPECT_EQ( in->getChild( 2 )->getInput(), source->getChild( 2 ) );
	EXPECT_EQ( in->getValue(), Imath::V3f( 1, 2, 3 ) );
	// The hashes agree because the values come from the source and neither plug was given an
	// interpretation, which would have been appended.
	EXPECT_EQ( in->hash(), source->hash() );
}

TEST( CompoundNumericPlugTest, CreateCounterpart )
{
	const unsigned flags = Plug::Default | Plug::Dynamic;
	Color3fPlugPtr plug = new Color3fPlug(
		"c", Plug::In, Imath::Color3f( 0.1f, 0.2f, 0.3f ), Imath::Color3f( 0.0f ), Imath::Color3f( 1.0f, 2.0f, 3.0f ), flags, GeometricData::Color
	);
	// The value and the input exist to be ignored: the counterpart must start unconnected, at the
	// default of ( 0.1, 0.2, 0.3 ).
	plug->setValue( Imath::Color3f( 0.5f ) );
	Color3fPlugPtr input = new Color3fPlug( "input", Plug::Out );
	plug->setInput( input );

	PlugPtr counterpart = plug->createCounterpart( "d", Plug::Out );
	Color3fPlug *d = runTimeCast<Color3fPlug>( counterpart.get() );
	ASSERT_TRUE( d );
	EXPECT_EQ( d->getName(), "d" );
	EXPECT_EQ( d->direction(), Plug::Out );
	EXPECT_EQ( d->getFlags(), flags );
	// Dynamic is kept on the counterpart itself but dropped for its components, as with a plug
	// built directly.
	EXPECT_EQ( d->getChild( 0 )->getFlags(), Plug::Default );
	EXPECT_EQ( d->getChild( 0 )->direction(), Plug::Out );
	EXPECT_EQ( d->defaultValue(), Imath::Color3f( 0.1f, 0.2f, 0.3f ) );
	EXPECT_EQ( d->minValue(), Imath::Color3f( 0.0f ) );
	EXPECT_EQ( d->maxValue(), Imath::Color3f( 1.0f, 2.0f, 3.0f ) );
	EXPECT_EQ( d->interpretation(), GeometricData::Color );
	EXPECT_EQ( d->getValue(), Imath::Color3f( 0.1f, 0.2f, 0.3f ) );
	EXPECT_EQ( d->getInput(), nullptr );
	EXPECT_EQ( childNames( d ), ( std::vector<std::string> { "r", "g", "b" } ) );
}

// After construction the components can still be removed, and then other
// children may take their place: the accessors answer null and the value
// operations throw, rather than reading a missing component.
TEST( CompoundNumericPlugTest, MissingComponents )
{
	V3fPlugPtr plug = new V3fPlug( "v" );
	EXPECT_EQ( plug->getChild( 3 ), nullptr );
	// The largest index catches arithmetic on the index that would wrap round, such as adding one
	// before comparing it with the size.
	EXPECT_EQ( plug->getChild( std::numeric_limits<size_t>::max() ), nullptr );

	// Removing y moves z to position 1, and the string plug added next takes position 2. The count
	// is back to three, so counting children would not reveal the damage.
	plug->removeChild( plug->getChild( 1 ) );
	plug->addChild( new StringPlug( "s" ) );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "x", "z", "s" } ) );
	// A child exists here but it is a StringPlug, so the typed accessor gives null.
	EXPECT_EQ( plug->getChild( 2 ), nullptr );

	// Components are looked up by position, and the error uses the name that belongs there:
	// position 2 should hold "z". The real z, now at position 1, passes as a float.
	const std::string expected = "Plug \"v\" has no component \"z\" of type Korvel::FloatPlug";
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->getValue(); }, expected );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->setValue( Imath::V3f( 1 ) ); }, expected );
	// The x component still holds 0, so the missing component was noticed before the first one was
	// set.
	EXPECT_EQ( plug->getChild( 0 )->getValue(), 0.0f );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->defaultValue(); }, expected );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->hasMaxValue(); }, expected );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->createCounterpart( "c", Plug::In ); }, expected );
	EXPECT_FALSE( plug->isGanged() );

	// Ganging reaches the children by position, and stops at the first that
	// refuses.
	EXPECT_FALSE( plug->canGang() );
	// Position 1, the old z, is connected to x first; then the string plug refuses and the call
	// throws.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->gang(); }, "Plug \"v.s\" rejects input \"v.x\"." );
	// The connection made before the refusal is not rolled back, so the plug counts as ganged
	// until ungang() is called.
	EXPECT_EQ( plug->getChild( 1 )->getInput(), plug->getChild( 0 ) );
	EXPECT_TRUE( plug->isGanged() );
	plug->ungang();
	EXPECT_FALSE( plug->isGanged() );

	V2fPlugPtr empty = new V2fPlug( "e" );
	// Removed from the back, so that index 0 still refers to the first component in the next line.
	empty->removeChild( empty->getChild( 1 ) );
	empty->removeChild( empty->getChild( 0 ) );
	// With no components there is nothing to refuse a connection, so ganging is allowed. It then
	// connects nothing, and the plug does not count as ganged afterwards.
	EXPECT_TRUE( empty->canGang() );
	empty->gang();
	EXPECT_FALSE( empty->isGanged() );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { empty->getValue(); }, "Plug \"e\" has no component \"x\" of type Korvel::FloatPlug" );
}
