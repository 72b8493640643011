#include "Tavrix/MurmurHash.h"

#include "gtest/gtest.h"

using namespace Tavrix;

TEST( MurmurHashTest, ReferenceValues )
{
	MurmurHash one;
	one.append( 1 );
	EXPECT_EQ( one.h1(), 0x8895a3f5af28cafeULL );
	EXPECT_EQ( one.h2(), 0xd3e47dee85e9be40ULL );
	MurmurHash a;
	a.append( "a" );
	EXPECT_EQ( a.h1(), 0x96a698500b4e98bdULL );
	EXPECT_EQ( a.h2(), 0xb278c9bfc754677dULL );
	MurmurHash hello;
	hello.append( std::string( "hello" ) );
	EXPECT_EQ( hello.h1(), 0x084ad4bb6b86b133ULL );
	EXPECT_EQ( hello.h2(), 0xd402ea7a9c40497bULL );
}
