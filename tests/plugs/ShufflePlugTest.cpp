/*
 * Checks a four-child rule plug and the list plug that holds such rules: their type identity,
 * defaults, accepted children, connections and counterparts. The rule's accessors go by position,
 * so the order of its children is part of what is tested, and several tests remove a child to see
 * which accessors still work. The list is tested for what it lets in as a child and as an input.
 * Counterparts take over the structure and flags of a plug but start from the built-in defaults,
 * not from edited values.
 */
#include "PlugTestUtils.h"

#include "Korvel/graph/Node.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/ShufflePlug.h"
#include "Korvel/plugs/ShufflesPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

namespace
{

// The list and its rules get the same direction because a list turns away a rule of the other
// direction.
ShufflesPlugPtr rules( const std::string &name, Plug::Direction direction, size_t count )
{
	ShufflesPlugPtr result = new ShufflesPlug( name, direction );
	for( size_t i = 0; i < count; ++i )
	{
		result->addChild( new ShufflePlug( "shuffle", direction ) );
	}
	return result;
}

} // namespace

TEST( ShufflePlugTest, RunTimeTyping )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
	};
	const Case cases[] = {
		{ new ShufflePlug, 110091, "Korvel::ShufflePlug" },
		{ new ShufflesPlug, 110092, "Korvel::ShufflesPlug" },
	};
	for( const Case &c : cases )
	{
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		// Skipping the eight characters of "Korvel::" leaves the name a plug takes when it is
		// constructed without one, for example "ShufflePlug".
		EXPECT_EQ( c.plug->getName(), std::string( c.typeName ).substr( 8 ) );
	}
	// Neither class derives from the other, so code that handles both has to test for each type
	// id.
	EXPECT_FALSE( cases[0].plug->isInstanceOf( ShufflesPlugTypeId ) );
	EXPECT_FALSE( cases[1].plug->isInstanceOf( ShufflePlugTypeId ) );
}

TEST( ShufflePlugTest, Children )
{
	for( Plug::Direction direction : { Plug::In, Plug::Out } )
	{
		// Dynamic is passed for the rule alone. The loop below expects the children to have plain
		// Default flags, so the flag must not spread to them.
		ShufflePlugPtr plug = new ShufflePlug( "rule", direction, Plug::Default | Plug::Dynamic );
		// This order is fixed, since the accessors find their plugs by index.
		EXPECT_EQ( childNames( plug.get() ), std::vector<std::string>( { "source", "enabled", "destination", "deleteSource" } ) );
		for( const GraphComponentPtr &child : plug->children() )
		{
			const Plug *childPlug = static_cast<const Plug *>( child.get() );
			EXPECT_EQ( childPlug->getFlags(), unsigned( Plug::Default ) ) << child->getName();
			EXPECT_EQ( childPlug->direction(), direction ) << child->getName();
		}

		ASSERT_TRUE( plug->sourcePlug() && plug->enabledPlug() && plug->destinationPlug() && plug->deleteSourcePlug() );
		EXPECT_EQ( plug->sourcePlug()->defaultValue(), "" );
		EXPECT_EQ( plug->sourcePlug()->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
		EXPECT_TRUE( plug->enabledPlug()->defaultValue() );
		EXPECT_EQ( plug->destinationPlug()->defaultValue(), "" );
		EXPECT_EQ( plug->destinationPlug()->substitutions(), 0u );
		EXPECT_FALSE( plug->deleteSourcePlug()->defaultValue() );
		EXPECT_TRUE( plug->isSetToDefault() );
	}
}

TEST( ShufflePlugTest, ValueConstructorSetsValuesNotDefaults )
{
	// The two booleans are deleteSource first and enabled second, so this rule deletes its source
	// and is switched off. All four values differ from the defaults, so a mixed-up argument shows.
	ShufflePlugPtr plug = new ShufflePlug( "a", "b", true, false );
	EXPECT_EQ( plug->getName(), "shuffle" );
	EXPECT_EQ( plug->direction(), Plug::In );
	EXPECT_EQ( plug->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
	EXPECT_EQ( plug->sourcePlug()->getValue(), "a" );
	EXPECT_EQ( plug->destinationPlug()->getValue(), "b" );
	EXPECT_TRUE( plug->deleteSourcePlug()->getValue() );
	EXPECT_FALSE( plug->enabledPlug()->getValue() );
	EXPECT_FALSE( plug->isSetToDefault() );

	// The constructor's arguments were stored as values, so resetting gives empty strings, false
	// and true rather than "a", "b", true and false.
	plug->setToDefault();
	EXPECT_EQ( plug->sourcePlug()->getValue(), "" );
	EXPECT_EQ( plug->destinationPlug()->getValue(), "" );
	EXPECT_FALSE( plug->deleteSourcePlug()->getValue() );
	EXPECT_TRUE( plug->enabledPlug()->getValue() );
	EXPECT_TRUE( plug->isSetToDefault() );

	// The defaulted arguments make an enabled rule that keeps its source.
	ShufflePlugPtr simple = new ShufflePlug( "x", "y" );
	EXPECT_FALSE( simple->deleteSourcePlug()->getValue() );
	EXPECT_TRUE( simple->enabledPlug()->getValue() );
}

TEST( ShufflePlugTest, AcceptsEachChildOnce )
{
	ShufflePlugPtr plug = new ShufflePlug;
	// A new rule already holds its four children, so each candidate is refused: some repeat a
	// name, some have the wrong type, and "other" is a name the rule does not know.
	expectAcceptsChildren( plug.get(), {
		{ new StringPlug( "source" ), false },
		{ new BoolPlug( "source" ), false },
		{ new StringPlug( "enabled" ), false },
		{ new BoolPlug( "deleteSource" ), false },
		{ new StringPlug( "other" ), false },
		{ new ValuePlug( "destination" ), false },
	} );

	// Once a child is gone, one of the same name and type may come back. It
	// goes to the end, where the positional accessor does not look for it.
	plug->removeChild( plug->enabledPlug() );
	// The free slot still demands the right type: "enabled" has to be a BoolPlug.
	EXPECT_FALSE( plug->acceptsChild( StringPlugPtr( new StringPlug( "enabled" ) ).get() ) );
	BoolPlugPtr enabled = new BoolPlug( "enabled" );
	EXPECT_TRUE( plug->acceptsChild( enabled.get() ) );
	plug->addChild( enabled );
	EXPECT_EQ( childNames( plug.get() ), std::vector<std::string>( { "source", "destination", "deleteSource", "enabled" } ) );
	// With the order now source, destination, deleteSource, enabled, index 1 holds a StringPlug
	// where a BoolPlug is expected, so the accessor returns null. The destination accessor fails
	// likewise, while source at index 0 is untouched.
	EXPECT_EQ( plug->enabledPlug(), nullptr );
	EXPECT_EQ( plug->destinationPlug(), nullptr );
	EXPECT_NE( plug->sourcePlug(), nullptr );
}

TEST( ShufflePlugTest, AccessorsOfAPlugMissingChildren )
{
	ShufflePlugPtr plug = new ShufflePlug;
	// Removing from the end leaves source and enabled at their indices, which is why enabledPlug()
	// still works below.
	plug->removeChild( plug->deleteSourcePlug() );
	plug->removeChild( plug->destinationPlug() );
	EXPECT_EQ( plug->destinationPlug(), nullptr );
	EXPECT_EQ( plug->deleteSourcePlug(), nullptr );
	const ShufflePlug *constPlug = plug.get();
	EXPECT_EQ( constPlug->destinationPlug(), nullptr );
	EXPECT_EQ( constPlug->deleteSourcePlug(), nullptr );
	EXPECT_EQ( constPlug->enabledPlug(), plug->getChild<BoolPlug>( "enabled" ) );
}

TEST( ShufflePlugTest, CreateCounterpartStartsFresh )
{
	ShufflePlugPtr plug = new ShufflePlug( "rule", Plug::In, Plug::Default | Plug::Dynamic );
	plug->sourcePlug()->setValue( "a" );
	plug->enabledPlug()->setValue( false );
	// This makes false the default of this one plug. The counterpart must still default to true,
	// which shows that it is built afresh and not from the children's current defaults.
	plug->enabledPlug()->resetDefault();

	PlugPtr counterpart = plug->createCounterpart( "other", Plug::Out );
	ShufflePlug *shuffle = runTimeCast<ShufflePlug>( counterpart.get() );
	ASSERT_TRUE( shuffle );
	EXPECT_EQ( shuffle->getName(), "other" );
	EXPECT_EQ( shuffle->direction(), Plug::Out );
	EXPECT_EQ( shuffle->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
	EXPECT_EQ( shuffle->sourcePlug()->getValue(), "" );
	EXPECT_TRUE( shuffle->enabledPlug()->defaultValue() );
	EXPECT_EQ( shuffle->enabledPlug()->direction(), Plug::Out );
	EXPECT_TRUE( shuffle->isSetToDefault() );
}

TEST( ShufflePlugTest, ShufflesPlugAcceptsOnlyRules )
{
	ShufflesPlugPtr plug = new ShufflesPlug;
	// The list is an input plug, so the rule built with Plug::Out is refused for its direction
	// alone.
	expectAcceptsChildren( plug.get(), {
		{ new ShufflePlug, true },
		{ new StringPlug, false },
		{ new ValuePlug, false },
		{ new ShufflesPlug, false },
		{ new ShufflePlug( "out", Plug::Out ), false },
		{ new NameValuePlug, false },
	} );
}

TEST( ShufflePlugTest, ShufflesPlugInputs )
{
	NodePtr source = new Node( "source" );
	source->addChild( rules( "out", Plug::Out, 2 ) );
	source->addChild( rules( "fewer", Plug::Out, 1 ) );
	// The same rules, held by a plug that is not a list of rules.
	ValuePlugPtr container = new ValuePlug( "container", Plug::Out );
	container->addChild( new ShufflePlug( "shuffle", Plug::Out ) );
	container->addChild( new ShufflePlug( "shuffle", Plug::Out ) );
	source->addChild( container );
	// As many children as the rules, but of another kind.
	CompoundDataPlugPtr data = new CompoundDataPlug( "data", Plug::Out );
	IntDataPtr one = new IntData( 1 );
	for( int i = 0; i < 2; ++i )
	{
		data->addChild( new NameValuePlug( "n", one.get(), "member", Plug::Out ) );
	}
	source->addChild( data );
	NodePtr target = new Node( "target" );
	target->addChild( rules( "in", Plug::In, 2 ) );

	// Plain pointers are enough here, as the two nodes own these plugs for the whole test.
	ShufflesPlug *in = target->getChild<ShufflesPlug>( "in" );
	ShufflesPlug *out = source->getChild<ShufflesPlug>( "out" );
	EXPECT_TRUE( in->acceptsInput( nullptr ) );
	// An input must be a list of rules with the same number of children: one rule against two
	// fails, and so do two matching children under a plug of another type.
	EXPECT_FALSE( in->acceptsInput( source->getChild<Plug>( "fewer" ) ) );
	EXPECT_FALSE( in->acceptsInput( source->getChild<Plug>( "container" ) ) );
	EXPECT_FALSE( in->acceptsInput( source->getChild<Plug>( "data" ) ) );
	EXPECT_TRUE( in->acceptsInput( out ) );

	in->setInput( out );
	EXPECT_EQ( in->getInput(), out );
	// Connecting the lists connects their descendants pair by pair. The second rule's source is
	// checked to show that the connection reaches two levels down and past the first child.
	EXPECT_EQ( in->getChild<ShufflePlug>( 1 )->sourcePlug()->getInput(), out->getChild<ShufflePlug>( 1 )->sourcePlug() );

	// Promotion: the rules are driven by their counterpart on an enclosing
	// node.
	NodePtr box = new Node( "box" );
	box->addChild( target );
	box->addChild( in->createCounterpart( "promoted", Plug::In ) );
	ShufflesPlug *promoted = box->getChild<ShufflesPlug>( "promoted" );
	// An input plug may drive another input plug here because it sits on the node that encloses
	// the target. This replaces the earlier connection to out.
	in->setInput( promoted );
	EXPECT_EQ( in->getInput(), promoted );
}

TEST( ShufflePlugTest, ShufflesPlugCreateCounterpart )
{
	ShufflesPlugPtr plug = rules( "shuffles", Plug::In, 2 );
	plug->getChild<ShufflePlug>( 0 )->sourcePlug()->setValue( "a" );
	// Changing the flags after construction lets the comparison below tell copied flags from those
	// a new list starts with.
	plug->setFlags( Plug::Dynamic, true );

	PlugPtr counterpart = plug->createCounterpart( "copy", Plug::Out );
	ASSERT_TRUE( runTimeCast<ShufflesPlug>( counterpart.get() ) );
	EXPECT_EQ( counterpart->getName(), "copy" );
	EXPECT_EQ( counterpart->direction(), Plug::Out );
	EXPECT_EQ( counterpart->getFlags(), plug->getFlags() );
	EXPECT_EQ( childNames( counterpart.get() ), childNames( plug.get() ) );
	for( const GraphComponentPtr &child : counterpart->children() )
	{
		const ShufflePlug *rule = runTimeCast<ShufflePlug>( child.get() );
		ASSERT_TRUE( rule );
		EXPECT_EQ( rule->direction(), Plug::Out );
		// The first rule had its source set to "a", so this fails if values are carried over with
		// the structure.
		EXPECT_TRUE( rule->isSetToDefault() );
	}
}
