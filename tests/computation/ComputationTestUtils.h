#pragma once

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <functional>
#include <string>

namespace ComputationTest
{

/// Runs `f`, which must throw a `Tavrix::Exception` whose text is exactly
/// `message`.
inline void expectError( const std::function<void ()> &f, const std::string &message )
{
	try
	{
		f();
		ADD_FAILURE() << "expected \"" << message << "\"";
	}
	catch( const Tavrix::Exception &e )
	{
		EXPECT_EQ( std::string( e.what() ), message );
	}
}

} // namespace ComputationTest
