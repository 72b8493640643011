#pragma once

#include "boost/core/demangle.hpp"

#include "gtest/gtest.h"

#include <exception>
#include <string>
#include <typeinfo>

/// Expects that calling `callable` throws an exception of `ExceptionType`
/// (or of a type derived from it) whose text (`what()`) is exactly `text`:
///
///     EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { plug->resize( 0 ); }, "Invalid size" );
///
/// An optional fourth argument is called with the exception when one of the
/// type is thrown, for expectations about its other members. Like the other
/// `EXPECT_` macros, a failure names the line of the call, and more text can
/// be streamed after it with `<<`. The arguments after the type are passed
/// as they are, so a lambda may hold commas.
#define EXPECT_THROWS_WITH_TEXT( ExceptionType, ... ) \
	switch( 0 ) case 0 : default : \
	if( const ::testing::AssertionResult korvelThrowsWithText = ::TestSupport::throwsWithText<ExceptionType>( __VA_ARGS__ ) ) \
		; \
	else \
		GTEST_NONFATAL_FAILURE_( korvelThrowsWithText.message() )

namespace TestSupport
{

namespace Detail
{

struct NoCheck
{
	template<typename E>
	void operator()( const E & ) const
	{
	}
};

inline std::string textOf( const std::exception &e )
{
	return e.what();
}

/// A few callers throw bare character strings.
inline std::string textOf( const char *text )
{
	return text;
}

/// Describes the exception being handled, inside a `catch` block.
inline std::string currentExceptionDescription()
{
	try
	{
		throw;
	}
	catch( const std::exception &e )
	{
		return "a " + boost::core::demangle( typeid( e ).name() ) + " with the text \"" + e.what() + "\"";
	}
	catch( ... )
	{
		return "something that is not a std::exception";
	}
}

} // namespace Detail

/// Whether `f` throws an `E` whose text is exactly `text`; the work of
/// `EXPECT_THROWS_WITH_TEXT`. `check` is called with a thrown `E`, whatever
/// its text.
template<typename E, typename F, typename Check = Detail::NoCheck>
::testing::AssertionResult throwsWithText( F &&f, const std::string &text, Check &&check = Check() )
{
	const std::string expected = "Expected a " + boost::core::demangle( typeid( E ).name() ) + " with the text\n  \"" + text + "\"\n";
	try
	{
		f();
	}
	catch( const E &e )
	{
		check( e );
		const std::string thrown = Detail::textOf( e );
		if( thrown == text )
		{
			return ::testing::AssertionSuccess();
		}
		return ::testing::AssertionFailure() << expected << "but the text was\n  \"" << thrown << "\"";
	}
	catch( ... )
	{
		return ::testing::AssertionFailure() << expected << "but it threw " << Detail::currentExceptionDescription();
	}
	return ::testing::AssertionFailure() << expected << "but nothing was thrown";
}

} // namespace TestSupport
