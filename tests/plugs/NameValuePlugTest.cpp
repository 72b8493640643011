/*
 * Pins down how a NameValuePlug builds, orders, copies and connects its children: a string name,
 * then a value, then an optional boolean switch. The tests construct it from typed data or from an
 * existing plug, fill an empty one by hand through acceptsChild() and addChild(), and look at what
 * createCounterpart() and setInput() make of the result. Position matters throughout, since the
 * value is fetched as child 1 while the name and the switch have accessors of their own. Each test
 * builds its own plugs, so no state passes from one to the next.
 */
#include "PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/Node.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

TEST( NameValuePlugTest, RunTimeTyping )
{
	struct Case
	{
		// Owns the plug for as long as the table lives, so the raw pointers taken from it below
		// stay valid.
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
	};
	const Case cases[] = {
		{ new NameValuePlug, 110012, "Korvel::NameValuePlug" },
		{ new CompoundDataPlug, 110048, "Korvel::CompoundDataPlug" },
	};
	for( const Case &c : cases )
	{
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		// The default name is the type name without its namespace: "Korvel::" is 8 characters, so
		// substr( 8 ) leaves "NameValuePlug" or "CompoundDataPlug".
		EXPECT_EQ( c.plug->getName(), std::string( c.typeName ).substr( 8 ) );
	}
	// The two types are siblings under ValuePlug, so neither may pass for the other.
	EXPECT_FALSE( cases[0].plug->isInstanceOf( CompoundDataPlugTypeId ) );
	EXPECT_FALSE( cases[1].plug->isInstanceOf( NameValuePlugTypeId ) );
}

TEST( NameValuePlugTest, ConstructionFromData )
{
	IntDataPtr three = new IntData( 3 );
	// The flags reach the parent and the value, but the name plug keeps plain Default, as checked
	// below. Passing Dynamic as well makes that difference visible.
	NameValuePlugPtr plug = new NameValuePlug( "a", three.get(), "member", Plug::In, Plug::Default | Plug::Dynamic );
	EXPECT_EQ( plug->getName(), "member" );
	EXPECT_EQ( plug->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
	EXPECT_EQ( childNames( plug.get() ), std::vector<std::string>( { "name", "value" } ) );

	// An ASSERT leaves the test at once, so the dereferences that follow never see a null pointer.
	ASSERT_TRUE( plug->namePlug() );
	EXPECT_EQ( plug->namePlug()->defaultValue(), "a" );
	EXPECT_EQ( plug->namePlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( plug->namePlug()->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	// The typed lookup yields null when child 1 is of another type, so this also proves that
	// IntData became an IntPlug.
	const IntPlug *value = plug->getChild<IntPlug>( 1 );
	ASSERT_TRUE( value );
	EXPECT_EQ( value->defaultValue(), 3 );
	EXPECT_EQ( value->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
	EXPECT_EQ( plug->enabledPlug(), nullptr );

	// With an enabled switch, in the direction asked for.
	NameValuePlugPtr output = new NameValuePlug( "b", three.get(), false, "out", Plug::Out );
	EXPECT_EQ( childNames( output.get() ), std::vector<std::string>( { "name", "value", "enabled" } ) );
	ASSERT_TRUE( output->enabledPlug() );
	// The bool argument becomes the default of the switch, not just its current value, so both are
	// checked.
	EXPECT_FALSE( output->enabledPlug()->defaultValue() );
	EXPECT_FALSE( output->enabledPlug()->getValue() );
	EXPECT_EQ( output->enabledPlug()->getFlags(), unsigned( Plug::Default ) );
	for( const GraphComponentPtr &child : output->children() )
	{
		// Children are stored as GraphComponents and need the cast before their direction can be
		// read. The streamed name tells which child failed.
		EXPECT_EQ( static_cast<const Plug *>( child.get() )->direction(), Plug::Out ) << child->getName();
	}

	// Unsupported data is refused by the plug algorithms, with their text.
	M33fDataPtr matrix = new M33fData;
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { NameValuePlugPtr p = new NameValuePlug( "m", matrix.get(), "member" ); },
		"Data for \"value\" has unsupported value data type \"M33fData\""
	);
	// The cast gives the null pointer the static type of the data argument, so the data
	// constructor is the one tested here, not the one taking a plug.
	EXPECT_THROW( new NameValuePlug( "n", static_cast<const Data *>( nullptr ), "member" ), InvalidArgumentException );
}

TEST( NameValuePlugTest, ConstructionFromAValuePlug )
{
	struct Case
	{
		NameValuePlugPtr plug;
		unsigned expectedFlags;
		bool hasEnabled;
	};
	const unsigned valueFlags = Plug::Default | Plug::Dynamic;
	// Makes a new plug on every call, because each case hands its plug over to become a child. The
	// name "anything" is there to be replaced by "value", and the Out direction to be picked up by
	// the parent and the other children.
	auto valuePlug = [=] { return new FloatPlug( "anything", Plug::Out, 1.0f, 0.0f, 2.0f, valueFlags ); };
	// Covers both constructors with and without explicit flags. Given flags win: Plug::Default
	// stays Default although the value plug is Dynamic too. With none given, the parent takes over
	// the flags of the value plug.
	const Case cases[] = {
		{ new NameValuePlug( "x", valuePlug(), "p", Plug::Default ), Plug::Default, false },
		{ new NameValuePlug( "x", valuePlug(), "p" ), valueFlags, false },
		{ new NameValuePlug( "x", valuePlug(), true, "p", Plug::Default ), Plug::Default, true },
		{ new NameValuePlug( "x", valuePlug(), true, "p" ), valueFlags, true },
	};
	for( const Case &c : cases )
	{
		EXPECT_EQ( c.plug->getName(), "p" );
		EXPECT_EQ( c.plug->direction(), Plug::Out );
		EXPECT_EQ( c.plug->getFlags(), c.expectedFlags );
		EXPECT_EQ( c.plug->namePlug()->direction(), Plug::Out );
		EXPECT_EQ( c.plug->namePlug()->defaultValue(), "x" );
		const FloatPlug *value = c.plug->getChild<FloatPlug>( 1 );
		ASSERT_TRUE( value );
		EXPECT_EQ( value->getName(), "value" );
		// The limit of 2 set in the lambda must survive the plug's move into its new parent.
		EXPECT_EQ( value->maxValue(), 2.0f );
		EXPECT_EQ( c.plug->enabledPlug() != nullptr, c.hasEnabled );
		if( c.hasEnabled )
		{
			EXPECT_TRUE( c.plug->enabledPlug()->defaultValue() );
			EXPECT_EQ( c.plug->enabledPlug()->direction(), Plug::Out );
		}
	}

	// An empty PlugPtr selects the constructors that take a value plug, and both the form with a
	// switch and the form without must refuse it.
	EXPECT_THROW( new NameValuePlug( "x", PlugPtr(), "p" ), InvalidArgumentException );
	EXPECT_THROW( new NameValuePlug( "x", PlugPtr(), true, "p" ), InvalidArgumentException );
}

TEST( NameValuePlugTest, AcceptsChildrenInOrder )
{
	// This constructor adds no children, which is the starting point for filling the plug by hand.
	NameValuePlugPtr plug = new NameValuePlug( "p" );
	EXPECT_TRUE( plug->children().empty() );
	EXPECT_EQ( plug->namePlug(), nullptr );
	EXPECT_EQ( plug->enabledPlug(), nullptr );

	// Each step lists candidates, then adds the first one.
	struct Step
	{
		std::vector<std::pair<PlugPtr, bool>> candidates;
	};
	// What is accepted depends on how many children exist already. With 0 it takes an input
	// StringPlug called "name", with 1 a plug called "value", with 2 a BoolPlug called "enabled",
	// and with 3 nothing more. The other candidates in a step miss on type, name, direction or
	// turn.
	const Step steps[] = {
		{ { { new StringPlug( "name" ), true }, { new IntPlug( "value" ), false }, { new IntPlug( "name" ), false }, { new StringPlug( "other" ), false }, { new StringPlug( "name", Plug::Out ), false } } },
		// The value may be a plug of any kind, value plug or not.
		{ { { new Plug( "value" ), true }, { new IntPlug( "value" ), true }, { new StringPlug( "name" ), false }, { new BoolPlug( "enabled" ), false } } },
		{ { { new BoolPlug( "enabled" ), true }, { new IntPlug( "enabled" ), false }, { new BoolPlug( "other" ), false } } },
		{ { { new BoolPlug( "extra" ), false }, { new BoolPlug( "enabled" ), false } } },
	};
	for( const Step &step : steps )
	{
		for( const auto &candidate : step.candidates )
		{
			// Candidates are tested before the first is added, since adding it changes the answer
			// for the rest.
			EXPECT_EQ( plug->acceptsChild( candidate.first.get() ), candidate.second )
				<< candidate.first->getName() << " " << candidate.first->typeName() << " after " << plug->children().size();
		}
		// The last step begins with a refused plug, so nothing is added there and the count stays
		// at three.
		if( step.candidates[0].second )
		{
			plug->addChild( step.candidates[0].first );
		}
	}
	EXPECT_EQ( childNames( plug.get() ), std::vector<std::string>( { "name", "value", "enabled" } ) );
	EXPECT_NE( plug->namePlug(), nullptr );
	EXPECT_NE( plug->enabledPlug(), nullptr );
	// Child 1 is a bare Plug here, so asking for a ValuePlug finds nothing while asking for a Plug
	// succeeds. Code that reads the value must allow for this.
	EXPECT_EQ( plug->getChild<ValuePlug>( 1 ), nullptr );
	EXPECT_NE( plug->getChild<Plug>( 1 ), nullptr );
}

TEST( NameValuePlugTest, CreateCounterpart )
{
	// Childless stays childless.
	NameValuePlugPtr empty = new NameValuePlug( "empty", Plug::In, Plug::Default | Plug::Dynamic );
	PlugPtr emptyCounterpart = empty->createCounterpart( "c", Plug::Out );
	ASSERT_TRUE( runTimeCast<NameValuePlug>( emptyCounterpart.get() ) );
	EXPECT_TRUE( emptyCounterpart->children().empty() );
	EXPECT_EQ( emptyCounterpart->direction(), Plug::Out );
	EXPECT_EQ( emptyCounterpart->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );

	// A name without a value is refused, naming the plug in full.
	NodePtr node = new Node( "node" );
	node->addChild( new NameValuePlug( "half" ) );
	NameValuePlug *half = node->getChild<NameValuePlug>( "half" );
	half->addChild( new StringPlug( "name" ) );
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { half->createCounterpart( "c", Plug::In ); },
		"Cannot create counterpart for : node.half - NameValuePlug must have name and value."
	);

	// A full plug: defaults, not values, and fresh name and enabled plugs.
	IntDataPtr one = new IntData( 1 );
	NameValuePlugPtr full = new NameValuePlug( "a", one.get(), true, "full", Plug::In, Plug::Default | Plug::Dynamic );
	// Moves each child away from its default, "a" to "b", true to false and 1 to 5, so a
	// counterpart that copied values instead of defaults would fail the checks below.
	full->namePlug()->setValue( "b" );
	full->enabledPlug()->setValue( false );
	full->getChild<IntPlug>( 1 )->setValue( 5 );
	PlugPtr counterpart = full->createCounterpart( "copy", Plug::Out );
	const NameValuePlug *copy = runTimeCast<NameValuePlug>( counterpart.get() );
	ASSERT_TRUE( copy );
	EXPECT_EQ( copy->getName(), "copy" );
	EXPECT_EQ( copy->direction(), Plug::Out );
	EXPECT_EQ( copy->getFlags(), full->getFlags() );
	EXPECT_EQ( childNames( copy ), std::vector<std::string>( { "name", "value", "enabled" } ) );
	EXPECT_EQ( copy->namePlug()->getValue(), "a" );
	EXPECT_TRUE( copy->enabledPlug()->getValue() );
	EXPECT_EQ( copy->getChild<IntPlug>( 1 )->getValue(), 1 );
	for( const GraphComponentPtr &child : copy->children() )
	{
		EXPECT_EQ( static_cast<const Plug *>( child.get() )->direction(), Plug::Out );
	}

	// The name plug's own settings are not carried over.
	NameValuePlugPtr custom = new NameValuePlug( "custom" );
	// Differs from a standard name plug in both flags and substitutions. In the counterpart these
	// go back to Default and AllSubstitutions, and the default value "n" is what remains.
	custom->addChild( new StringPlug( "name", Plug::In, "n", Plug::Default | Plug::Dynamic, StringAlgo::NoSubstitutions ) );
	custom->addChild( new IntPlug( "value" ) );
	PlugPtr customCounterpart = custom->createCounterpart( "c", Plug::In );
	const StringPlug *name = static_cast<NameValuePlug *>( customCounterpart.get() )->namePlug();
	EXPECT_EQ( name->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( name->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	EXPECT_EQ( name->defaultValue(), "n" );
	// The source has two children, so the counterpart must not gain a switch.
	EXPECT_EQ( static_cast<NameValuePlug *>( customCounterpart.get() )->enabledPlug(), nullptr );
}

TEST( NameValuePlugTest, ConnectsChildByChild )
{
	IntDataPtr one = new IntData( 1 );
	NodePtr source = new Node( "source" );
	source->addChild( new NameValuePlug( "a", one.get(), true, "out", Plug::Out ) );
	NodePtr target = new Node( "target" );
	target->addChild( new NameValuePlug( "a", one.get(), true, "in", Plug::In ) );
	target->addChild( new NameValuePlug( "a", one.get(), "noSwitch", Plug::In ) );

	NameValuePlug *out = source->getChild<NameValuePlug>( "out" );
	NameValuePlug *in = target->getChild<NameValuePlug>( "in" );
	// One call on the parents links the children in pairs, so afterwards each child of the input
	// has its opposite number as its own input.
	in->setInput( out );
	EXPECT_EQ( in->namePlug()->getInput(), out->namePlug() );
	EXPECT_EQ( in->enabledPlug()->getInput(), out->enabledPlug() );
	EXPECT_EQ( in->getChild<Plug>( 1 )->getInput(), out->getChild<Plug>( 1 ) );

	// A pair with a switch cannot be fed by one without.
	EXPECT_FALSE( in->acceptsInput( target->getChild<Plug>( "noSwitch" ) ) );
}
