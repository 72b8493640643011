/*
 * Checks a new backdrop's type, its child plugs and their defaults, then the lower bound that its
 * scale plug puts on values.
 */
#include "plugs/PlugTestUtils.h"

#include "Korvel/nodes/Backdrop.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

TEST( BackdropTest, TypeAndPlugs )
{
	BackdropPtr backdrop = new Backdrop;
	EXPECT_EQ( backdrop->getName(), "Backdrop" );
	EXPECT_EQ( backdrop->typeId(), BackdropTypeId );
	EXPECT_STREQ( backdrop->typeName(), "Korvel::Backdrop" );
	EXPECT_TRUE( backdrop->isInstanceOf( NodeTypeId ) );
	// The direct base is the plain node type, so a backdrop has nothing of the dependency node
	// interface.
	EXPECT_FALSE( backdrop->isInstanceOf( DependencyNodeTypeId ) );
	EXPECT_EQ( RunTimeTyped::baseTypeId( BackdropTypeId ), NodeTypeId );
	EXPECT_EQ( PlugTest::childNames( backdrop.get() ), ( std::vector<std::string> { "user", "title", "scale", "description" } ) );

	// These are fatal checks because the lines below dereference all three plugs.
	ASSERT_NE( backdrop->titlePlug(), nullptr );
	ASSERT_NE( backdrop->scalePlug(), nullptr );
	ASSERT_NE( backdrop->descriptionPlug(), nullptr );
	for( const StringPlug *text : { backdrop->titlePlug(), backdrop->descriptionPlug() } )
	{
		SCOPED_TRACE( text->getName().string() );
		EXPECT_EQ( text->direction(), Plug::In );
		EXPECT_EQ( text->getFlags(), unsigned( Plug::Default ) );
		EXPECT_EQ( text->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	}
	EXPECT_EQ( backdrop->titlePlug()->defaultValue(), "Title" );
	EXPECT_EQ( backdrop->descriptionPlug()->defaultValue(), "" );
	EXPECT_EQ( backdrop->scalePlug()->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( backdrop->scalePlug()->defaultValue(), 1.0f );
	EXPECT_FALSE( backdrop->scalePlug()->hasMaxValue() );

	struct Case { float set; float expected; };
	// Values under 1 are raised to 1, so 0.5 and -2 both read back as 1. There is no upper bound,
	// so 250 comes back unchanged.
	const Case cases[] = { { 0.5f, 1.0f }, { -2.0f, 1.0f }, { 1.0f, 1.0f }, { 250.0f, 250.0f } };
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.set );
		backdrop->scalePlug()->setValue( c.set );
		EXPECT_EQ( backdrop->scalePlug()->getValue(), c.expected );
	}
}
