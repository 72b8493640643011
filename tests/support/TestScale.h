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

/// The number of elements for a test of production sizes (`size` scaled by
/// `testScale()`), in a sanitizer build a tenth of it: there the
/// instrumentation makes the largest sizes take many minutes, and a tenth
/// still nests far deeper than a thread's stack. The release suite runs
/// the full size.
inline size_t productionSize( size_t size )
{
#ifdef KORVEL_TESTS_SANITIZED
	size /= 10;
#endif
	return size * testScale();
}

} // namespace TestSupport
