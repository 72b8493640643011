#pragma once

#include <cstdlib>
#include <string>

namespace TavrixTest
{

/// How much to scale the work of concurrency tests: 1 by default, or the
/// value of the environment variable KORVEL_TEST_SCALE, so that a long run
/// can look harder for races than the quick default.
inline size_t concurrencyScale()
{
	const char *value = std::getenv( "KORVEL_TEST_SCALE" );
	if( !value )
	{
		return 1;
	}
	const long scale = std::strtol( value, nullptr, 10 );
	return scale > 0 ? scale : 1;
}

} // namespace TavrixTest
