/*
 * Checks that the default null object is one shared instance, while equality and hash treat
 * separate null objects as the same value.
 */
#include "Tavrix/NullObject.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Tavrix;

TEST( NullObjectTest, DefaultNullObjectIsSharedAndEqualToAnyNullObject )
{
	NullObject *n = NullObject::defaultNullObject();
	ASSERT_TRUE( n );
	EXPECT_EQ( NullObject::defaultNullObject(), n );

	NullObjectPtr other = new NullObject;
	EXPECT_TRUE( n->isEqualTo( other.get() ) );
	EXPECT_EQ( n->hash(), other->hash() );
	EXPECT_FALSE( n->isEqualTo( DataPtr( new Data ).get() ) );
	EXPECT_NE( n->hash(), DataPtr( new Data )->hash() );

	// Copying gives a new object, even from the shared instance.
	NullObjectPtr copy = n->copy();
	EXPECT_NE( copy.get(), n );
	EXPECT_TRUE( copy->isEqualTo( n ) );
}
