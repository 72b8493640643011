/*
 * Checks that the Tavrix exceptions keep their text unchanged, name their kind through type() and
 * can be caught through their bases. The text can be extended in place with append() and
 * prepend(). Cancelled stands outside this hierarchy, so a handler for std::exception lets it
 * pass.
 */
#include "Tavrix/Exception.h"

#include "Tavrix/Canceller.h"

#include "boost/format.hpp"

#include "gtest/gtest.h"

#include <memory>
#include <type_traits>

using namespace Tavrix;

TEST( ExceptionTest, TextsAndTypes )
{
	struct Case
	{
		// Held through the base class, so type() has to reach the derived class to give the
		// expected name.
		std::shared_ptr<Exception> exception;
		const char *type;
	};
	// The texts come both as C strings and as std::string, so both ways of constructing are used.
	const Case cases[] = {
		{ std::make_shared<Exception>( "plain text" ), "Exception" },
		{ std::make_shared<InvalidArgumentException>( "plain text" ), "Invalid Argument" },
		{ std::make_shared<IOException>( std::string( "plain text" ) ), "I/O Exception" },
		{ std::make_shared<NotImplementedException>( std::string( "plain text" ) ), "Not Implemented" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.type );
		// The text is exactly what was given: no type or other decoration.
		EXPECT_STREQ( c.exception->what(), "plain text" );
		EXPECT_STREQ( c.exception->type(), c.type );
		const std::exception &standard = *c.exception;
		EXPECT_STREQ( standard.what(), "plain text" );
	}
}

TEST( ExceptionTest, CaughtThroughBases )
{
	try
	{
		throw InvalidArgumentException( boost::str( boost::format( "Value \"%1%\" is out of range" ) % 7 ) );
	}
	catch( const Exception &e )
	{
		// The handler knows only the base, yet the object caught is still the derived one, with
		// its own type name.
		EXPECT_STREQ( e.what(), "Value \"7\" is out of range" );
		EXPECT_STREQ( e.type(), "Invalid Argument" );
	}

	EXPECT_THROW( throw IOException( "" ), std::exception );
	EXPECT_THROW( throw NotImplementedException( "" ), Exception );

	static_assert( std::is_base_of<std::exception, Exception>::value );
	static_assert( std::is_base_of<Exception, InvalidArgumentException>::value );
	static_assert( std::is_base_of<Exception, IOException>::value );
	static_assert( std::is_base_of<Exception, NotImplementedException>::value );
}

TEST( ExceptionTest, AppendAndPrepend )
{
	Exception e( "middle" );
	// Both calls change the exception itself and return something to chain on, so "middle" first
	// becomes "middle end" and then "start middle end".
	e.append( " end" ).prepend( "start " );
	EXPECT_STREQ( e.what(), "start middle end" );

	Exception empty( "" );
	EXPECT_STREQ( empty.what(), "" );

	// Copies keep their own text.
	Exception copy = e;
	copy.append( "!" );
	EXPECT_STREQ( e.what(), "start middle end" );
	EXPECT_STREQ( copy.what(), "start middle end!" );
}

TEST( ExceptionTest, CancelledIsNoException )
{
	// Code that catches errors must not catch cancellation by accident.
	static_assert( !std::is_base_of<std::exception, Cancelled>::value );
	// It carries no text or other data; being thrown is all it has to tell.
	static_assert( std::is_empty<Cancelled>::value );

	bool caughtAsCancelled = false;
	try
	{
		// The inner handler is the usual one for errors. The exception has to go past it to the
		// outer handler, which sets the flag.
		try
		{
			throw Cancelled();
		}
		catch( const std::exception & )
		{
			FAIL() << "Cancelled was caught as an std::exception";
		}
	}
	catch( const Cancelled & )
	{
		caughtAsCancelled = true;
	}
	EXPECT_TRUE( caughtAsCancelled );
}
