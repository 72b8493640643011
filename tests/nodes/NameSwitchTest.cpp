/*
 * Checks a switch that picks an element of "in" by matching the selector against the elements'
 * names. The choice is computed on "__outIndex", which feeds "__index", and that decides which
 * element passes to "out". The search begins at the second element; the first is the fallback when
 * nothing matches. Most tests build the switch with nameSwitch(), which gives element i the value
 * 100 + i so that "out" reveals the choice, while others put incomplete or differently typed
 * elements into the array by hand.
 */
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "graph/GraphTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/NameSwitch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Korvel;
using ComputeTest::EngineTest;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;

NameValuePlug *element( NameSwitch *s, size_t i )
{
	// The result is null when the position is out of range or holds another plug type, and most
	// callers use it unchecked, so they have to know what the array holds.
	return s->inPlugs()->getChild<NameValuePlug>( i );
}

IntPlug *value( Plug *nameValuePlug )
{
	// Works for the elements and for "out" alike, since both have a "value" child of the
	// prototype's type.
	return nameValuePlug->getChild<IntPlug>( "value" );
}

/// A name switch of `IntPlug` values with one element for each name, each
/// holding 100 plus its position, so that the value read from "out" tells
/// which element passed. `enabled`, when given, switches the elements.
NameSwitchPtr nameSwitch( const Names &names, const std::vector<bool> &enabled = {} )
{
	NameSwitchPtr s = new NameSwitch;
	IntPlugPtr prototype = new IntPlug( "prototype" );
	s->setup( prototype.get() );
	// The array holds at least two elements. With a single name the second element keeps its empty
	// name, which never matches.
	s->inPlugs()->resize( std::max<size_t>( names.size(), 2 ) );
	for( size_t i = 0; i < names.size(); ++i )
	{
		element( s.get(), i )->namePlug()->setValue( names[i] );
		value( element( s.get(), i ) )->setValue( 100 + static_cast<int>( i ) );
		// A list shorter than the names leaves the remaining elements at their default, which is
		// enabled.
		if( i < enabled.size() )
		{
			element( s.get(), i )->enabledPlug()->setValue( enabled[i] );
		}
	}
	return s;
}

/// The plugs of `node` that are dirtied while `f` runs.
std::vector<const Plug *> dirtiedBy( Node *node, const std::function<void ()> &f )
{
	std::vector<const Plug *> dirtied;
	// The slot writes to the vector by reference. The connection is declared after the vector, so
	// it is broken first when the function ends.
	boost::signals2::scoped_connection connection = node->plugDirtiedSignal().connect( [&dirtied]( Plug *plug ) { dirtied.push_back( plug ); } );
	f();
	return dirtied;
}

bool contains( const std::vector<const Plug *> &plugs, const Plug *plug )
{
	return std::find( plugs.begin(), plugs.end(), plug ) != plugs.end();
}

class NameSwitchTest : public EngineTest
{
};

TEST_F( NameSwitchTest, SetupMakesNamedElements )
{
	NameSwitchPtr s = new NameSwitch;
	EXPECT_EQ( childNames( s.get() ), ( Names{ "user", "__index", "enabled", "selector", "__outIndex" } ) );
	EXPECT_EQ( s->indexPlug()->getName(), "__index" );
	// The link from the computed index exists before setup(), so a switch that gets its "in" and
	// "out" later needs no further wiring.
	EXPECT_EQ( s->indexPlug()->getInput(), s->outIndexPlug() );
	EXPECT_EQ( s->selectorPlug()->defaultValue(), "" );
	EXPECT_EQ( s->selectorPlug()->substitutions(), 15u );
	EXPECT_EQ( s->selectorPlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( s->outIndexPlug()->direction(), Plug::Out );
	EXPECT_EQ( s->outIndexPlug()->minValue(), std::numeric_limits<int>::min() );
	EXPECT_EQ( s->outIndexPlug()->maxValue(), std::numeric_limits<int>::max() );
	// Nothing to choose from yet.
	EXPECT_EQ( s->outIndexPlug()->getValue(), 0 );

	// A prototype that is neither serialisable nor uncoloured: the values
	// of the elements are made serialisable, and no colour is copied.
	IntPlugPtr prototype = new IntPlug( "prototype", Plug::In, 7, 0, 10, Plug::Default & ~Plug::Serialisable );
	Metadata::registerValue( prototype.get(), "nodule:color", new Tavrix::Color3fData( Imath::Color3f( 1, 0, 0 ) ) );
	s->setup( prototype.get() );
	EXPECT_EQ( childNames( s.get() ), ( Names{ "user", "__index", "enabled", "selector", "__outIndex", "in", "out" } ) );

	const ArrayPlug *in = s->inPlugs();
	// Connecting inputs leaves the number of elements alone; the tests here change it by resize()
	// or by adding children.
	EXPECT_FALSE( in->resizeWhenInputsChange() );
	EXPECT_EQ( in->minSize(), 2u );
	EXPECT_EQ( childNames( in ), ( Names{ "in0", "in1" } ) );
	// These are values set by setup(), not defaults: both names default to "". A new switch
	// therefore has a catch-all in first place and a second element that matches nothing until it
	// is named.
	const Names expectedNames = { "*", "" };
	for( size_t i = 0; i < 2; ++i )
	{
		SCOPED_TRACE( i );
		NameValuePlug *e = element( s.get(), i );
		ASSERT_TRUE( e );
		EXPECT_EQ( childNames( e ), ( Names{ "name", "value", "enabled" } ) );
		EXPECT_EQ( e->direction(), Plug::In );
		EXPECT_EQ( e->namePlug()->getValue(), expectedNames[i] );
		EXPECT_EQ( e->namePlug()->defaultValue(), "" );
		EXPECT_TRUE( e->enabledPlug()->getValue() );
		EXPECT_EQ( value( e )->direction(), Plug::In );
		EXPECT_EQ( value( e )->defaultValue(), 7 );
		// The default of 7 and the maximum of 10 come from the prototype, so the values are
		// modelled on it beyond their type.
		EXPECT_EQ( value( e )->maxValue(), 10 );
		EXPECT_TRUE( value( e )->getFlags( Plug::Serialisable ) );
		EXPECT_FALSE( Metadata::value<Tavrix::Data>( value( e ), "nodule:color" ) );
	}

	Plug *out = s->outPlug();
	ASSERT_TRUE( out->isInstanceOf( NameValuePlugTypeId ) );
	EXPECT_EQ( out->direction(), Plug::Out );
	EXPECT_EQ( childNames( out ), ( Names{ "name", "value", "enabled" } ) );
	EXPECT_EQ( value( out )->direction(), Plug::Out );
	EXPECT_EQ( value( out )->defaultValue(), 7 );
	EXPECT_FALSE( value( out )->getFlags( Plug::Serialisable ) );
	// Neither "out" nor its value has an input, so the chosen element passes by evaluation and not
	// through a connection.
	EXPECT_EQ( out->getInput(), nullptr );
	EXPECT_EQ( value( out )->getInput(), nullptr );
}

TEST_F( NameSwitchTest, SetupTwiceThrowsAndMakesNothing )
{
	IntPlugPtr prototype = new IntPlug( "prototype" );
	NameSwitchPtr s = new NameSwitch;
	s->setup( prototype.get() );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { s->setup( prototype.get() ); }, "Switch already has an \"in\" plug." );
	// The refused call must leave the array as the first call made it, with two elements.
	EXPECT_EQ( childNames( s->inPlugs() ), ( Names{ "in0", "in1" } ) );

	NameSwitchPtr outOnly = new NameSwitch;
	outOnly->addChild( new IntPlug( "out", Plug::Out ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { outOnly->setup( prototype.get() ); }, "Switch already has an \"out\" plug." );
	// The check for "out" comes before anything is made, so no stray "in" is left behind.
	EXPECT_EQ( childNames( outOnly.get() ), ( Names{ "user", "__index", "enabled", "selector", "__outIndex", "out" } ) );
}

TEST_F( NameSwitchTest, FirstEnabledMatchFromTheSecondElementPasses )
{
	struct Case
	{
		Names names;
		std::vector<bool> enabled;
		std::string selector;
		size_t expected;
	};
	// In the first case the selector "b" fails against "a" at position 1 and matches the second
	// pattern of "b c" at position 2, so the index is 2 and "out" reads 102. In the third case
	// position 1 matches too, but it is disabled, so the search goes on to position 2.
	const Case cases[] = {
		{ { "*", "a", "b c" }, {}, "b", 2 },
		{ { "*", "b?t", "b*" }, {}, "bat", 1 },
		{ { "*", "a", "a" }, { true, false, true }, "a", 2 },
		// An empty name never matches; "*" matches every selector.
		{ { "*", "", "x" }, {}, "", 0 },
		{ { "*", "", "*" }, {}, "", 2 },
		{ { "*", "*" }, {}, "anything", 1 },
		// No match: the first element passes, whatever its name or state.
		{ { "z", "x", "y" }, {}, "z", 0 },
		{ { "*", "a" }, { false, true }, "b", 0 },
		{ { "*", "[!a]x" }, {}, "bx", 1 },
		{ { "*", "[!a]x" }, {}, "ax", 0 },
		// Names are substituted before they are matched, so a backslash
		// that escapes a star for the match is written twice; written once
		// it escapes the star from the substitution, which drops it.
		{ { "*", "a\\\\*" }, {}, "a*", 1 },
		{ { "*", "a\\\\*" }, {}, "ab", 0 },
		{ { "*", "a\\*" }, {}, "ab", 1 },
		{ { "*", "[a-c]" }, {}, "b", 1 },
		// A name is a list of patterns separated by runs of spaces.
		{ { "*", "x  y" }, {}, "y", 1 },
		{ { "*", "Ab" }, {}, "ab", 0 },
		// The selector is substituted from the context.
		{ { "*", "a", "b" }, {}, "${choice}", 2 },
	};
	Context context;
	// The last case relies on this variable: "${choice}" becomes "b", which matches the name at
	// position 2. The other selectors hold no variable.
	context.set( "choice", std::string( "b" ) );
	Context::Scope scope( &context );
	for( const Case &c : cases )
	{
		std::string names;
		for( const std::string &n : c.names )
		{
			names += "'" + n + "' ";
		}
		SCOPED_TRACE( names + "selector '" + c.selector + "'" );
		NameSwitchPtr s = nameSwitch( c.names, c.enabled );
		s->selectorPlug()->setValue( c.selector );
		EXPECT_EQ( s->outIndexPlug()->getValue(), static_cast<int>( c.expected ) );
		// The index, the active plug, the value and the hash are checked separately, since each
		// could go wrong alone. Equal hashes mean that the output shares the cache entry of the
		// chosen element instead of making its own.
		EXPECT_EQ( s->activeInPlug(), element( s.get(), c.expected ) );
		EXPECT_EQ( value( s->outPlug() )->getValue(), 100 + static_cast<int>( c.expected ) );
		EXPECT_EQ( value( s->outPlug() )->hash(), value( element( s.get(), c.expected ) )->hash() );
	}
}

TEST_F( NameSwitchTest, FirstElementIsNeverConsultedButDirtiesTheIndex )
{
	NameSwitchPtr s = nameSwitch( { "*", "a" } );
	// Nothing matches "b", so the index starts out at the fallback of 0.
	s->selectorPlug()->setValue( "b" );
	ASSERT_EQ( s->outIndexPlug()->getValue(), 0 );

	// The new name equals the selector, yet the index has to stay at 0. It is dirtied all the
	// same, because affects() goes by the kind of plug and not by the element's position.
	const auto dirtied = dirtiedBy( s.get(), [&] { element( s.get(), 0 )->namePlug()->setValue( "b" ); } );
	EXPECT_TRUE( contains( dirtied, s->outIndexPlug() ) );
	EXPECT_EQ( s->outIndexPlug()->getValue(), 0 );

	// Disabling the first element does not stop it from passing: as the fallback it is used
	// whatever its state, and "out" still reads 100.
	element( s.get(), 0 )->enabledPlug()->setValue( false );
	EXPECT_EQ( s->outIndexPlug()->getValue(), 0 );
	EXPECT_EQ( value( s->outPlug() )->getValue(), 100 );
}

TEST_F( NameSwitchTest, Affects )
{
	NameSwitchPtr s = nameSwitch( { "*", "a" } );
	Plug *out = s->outPlug();
	// The outputs are returned in the order in which they were reported, so the comparisons below
	// fix the order as well as the set.
	auto affected = [&s]( const Plug *input ) {
		DependencyNode::AffectedPlugsContainer outputs;
		s->affects( input, outputs );
		return outputs;
	};
	using Plugs = DependencyNode::AffectedPlugsContainer;
	const Plug *outIndex = s->outIndexPlug();

	EXPECT_EQ( affected( s->selectorPlug() ), Plugs{ outIndex } );
	// A name or an enabled plug does two jobs: it passes to its counterpart in "out", and it helps
	// to decide the index.
	EXPECT_EQ( affected( element( s.get(), 1 )->namePlug() ), ( Plugs{ out->getChild<Plug>( "name" ), outIndex } ) );
	EXPECT_EQ( affected( element( s.get(), 0 )->enabledPlug() ), ( Plugs{ out->getChild<Plug>( "enabled" ), outIndex } ) );
	// Values play no part in the choice, so editing one must not dirty the index.
	EXPECT_EQ( affected( value( element( s.get(), 1 ) ) ), Plugs{ value( out ) } );
	// A new index may bring in another element, so it affects each of the three children of "out".
	EXPECT_EQ( affected( s->indexPlug() ), ( Plugs{ out->getChild<Plug>( "name" ), value( out ), out->getChild<Plug>( "enabled" ) } ) );
	EXPECT_EQ( affected( s->userPlug() ), Plugs() );
}

// Elements that a script or a hand-built array may hold, which are not
// complete name-value plugs, are passed over without being read.
TEST_F( NameSwitchTest, IncompleteElementsAreNeverChosen )
{
	struct Case
	{
		const char *name;
		std::function<NameValuePlugPtr ()> make;
	};
	const Case cases[] = {
		{ "without enabled", [] { return NameValuePlugPtr( new NameValuePlug( "a", new IntPlug( "value" ), "incomplete" ) ); } },
		{ "without children", [] { return NameValuePlugPtr( new NameValuePlug( "incomplete", Plug::In ) ); } },
		{
			"without value",
			[] {
				// The element is made complete first and then loses its value, leaving the name
				// and the enabled plug that the search would look at.
				NameValuePlugPtr p = new NameValuePlug( "a", new IntPlug( "value" ), true, "incomplete" );
				p->removeChild( p->getChild<Plug>( "value" ) );
				return p;
			}
		},
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		// Capturing begins before the switch is built, so messages from adding the odd element and
		// from the edits after it are caught too.
		GraphTest::CapturedMessages captured;
		NameSwitchPtr s = nameSwitch( { "*", "x" } );
		s->inPlugs()->addChild( c.make() );
		// The incomplete element stands at position 2, so this complete one lands at position 3.
		// It is named "a" and given 103 to keep to the rule of 100 plus the position.
		PlugPtr complete = element( s.get(), 0 )->createCounterpart( "complete", Plug::In );
		s->inPlugs()->addChild( complete );
		element( s.get(), 3 )->namePlug()->setValue( "a" );
		value( element( s.get(), 3 ) )->setValue( 103 );

		// In two of the cases the incomplete element is also named "a" and comes first, so an
		// index of 3 shows that it was passed over.
		s->selectorPlug()->setValue( "a" );
		EXPECT_EQ( s->outIndexPlug()->getValue(), 3 );
		EXPECT_EQ( value( s->outPlug() )->getValue(), 103 );
		// With no match left the first element passes as usual, so an incomplete element does not
		// disturb the fallback either.
		s->selectorPlug()->setValue( "b" );
		EXPECT_EQ( s->outIndexPlug()->getValue(), 0 );
		// Nor do they upset dirty propagation.
		EXPECT_TRUE( captured.messages().empty() );
	}
}

// The compute cache is keyed by hash alone, and the index's hash names no
// node: two name switches whose complete elements stand at different
// places must hash their indices apart.
TEST_F( NameSwitchTest, IncompleteElementsKeepTheirPlaceInTheHash )
{
	auto make = []( bool incompleteFirst ) {
		NameSwitchPtr s = nameSwitch( { "*" } );
		ArrayPlug *in = s->inPlugs();
		// nameSwitch() makes two elements even for one name. Removing the second leaves position 0
		// alone, so the two added below stand at positions 1 and 2.
		in->removeChild( in->getChild<Plug>( 1 ) );
		// Each switch gets one element of either kind, and the flag sets the order: true puts the
		// complete one at position 2, false at position 1.
		for( bool incomplete : { incompleteFirst, !incompleteFirst } )
		{
			if( incomplete )
			{
				in->addChild( new NameValuePlug( "a", new IntPlug( "value" ), "incomplete" ) );
			}
			else
			{
				PlugPtr complete = element( s.get(), 0 )->createCounterpart( "complete", Plug::In );
				in->addChild( complete );
				static_cast<NameValuePlug *>( complete.get() )->namePlug()->setValue( "a" );
			}
		}
		s->selectorPlug()->setValue( "a" );
		return s;
	};
	// The variables are named after the place of the complete element, not after the order in
	// which the switches are made.
	NameSwitchPtr second = make( true );
	NameSwitchPtr first = make( false );
	EXPECT_EQ( second->outIndexPlug()->getValue(), 2 );
	EXPECT_EQ( first->outIndexPlug()->getValue(), 1 );
	// The complete elements are alike in name and state. If the hash took in just those, both
	// switches would share one cache entry, and the second one read would get the other's index, 2
	// where 1 is right.
	EXPECT_NE( second->outIndexPlug()->hash(), first->outIndexPlug()->hash() );
}

TEST_F( NameSwitchTest, ElementsOfAnotherPlugTypeAreNeverChosen )
{
	NameSwitchPtr s = new NameSwitch;
	// setup() would make name-value elements, so the array and the output are added by hand here,
	// under the names the switch looks for.
	s->addChild( new ArrayPlug( "in", Plug::In, new IntPlug( "in0" ), 3, std::numeric_limits<size_t>::max(), Plug::Default, /* resizeWhenInputsChange = */ false ) );
	s->addChild( new IntPlug( "out", Plug::Out ) );
	for( int i = 0; i < 3; ++i )
	{
		s->inPlugs()->getChild<IntPlug>( i )->setValue( 100 + i );
	}
	// A selector of "*" would match an element named "*", but plain integers have no name to
	// match, so the index falls back to 0 and "out" passes the first value, 100.
	s->selectorPlug()->setValue( "*" );
	EXPECT_EQ( s->outIndexPlug()->getValue(), 0 );
	EXPECT_EQ( static_cast<IntPlug *>( s->outPlug() )->getValue(), 100 );
}

} // namespace
