/*
 * Throws unconditionally, naming the function and the null argument; testing for null is the
 * caller's part.
 */
#include "Korvel/graph/private/ArgumentCheck.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

void Korvel::Detail::throwNullArgument( const char *function, const char *argument )
{
	throw Tavrix::InvalidArgumentException( boost::str( boost::format( "%s : \"%s\" must not be null." ) % function % argument ) );
}
