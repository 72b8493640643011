#pragma once

#include <cstddef>
#include <cstdlib>

namespace TestSupport
{

/// How much to scale the work of the tests that look for races or load the
/// engine: 1 by default, or the value of the environment variable
/// KORVEL_TEST_SCALE when that is a positive number, so that a long run can
/// look harder than the quick default.
inline size_t testScale()
{
	const char *value = std::getenv( "KORVEL_TEST_SCALE" );
	if( !value )
	{
		return 1;
	}
	const long scale = std::strtol( value, nullptr, 10 );
	return scale > 0 ? static_cast<size_t>( scale ) : 1;
}

} // namespace TestSupport
