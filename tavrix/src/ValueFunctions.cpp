#include "Tavrix/ValueFunctions.h"

#include <functional>

using namespace Tavrix;

namespace
{

/// The bytes a string holds beyond its own object: nothing while its text
/// fits in the object itself, else the buffer with its terminating zero.
size_t heapMemoryUsage( const std::string &value )
{
	const void *begin = &value;
	const void *end = &value + 1;
	const void *text = value.data();
	const std::less<const void *> less;
	const bool local = !less( text, begin ) && less( text, end );
	return local ? 0 : value.capacity() + 1;
}

} // namespace

size_t Tavrix::memoryUsage( const std::string &value )
{
	return sizeof( value ) + heapMemoryUsage( value );
}

size_t Tavrix::memoryUsage( const std::vector<bool> &value )
{
	return sizeof( value ) + ( value.capacity() + 7 ) / 8;
}

size_t Tavrix::memoryUsage( const std::vector<std::string> &value )
{
	size_t result = sizeof( value ) + value.capacity() * sizeof( std::string );
	for( const auto &s : value )
	{
		result += heapMemoryUsage( s );
	}
	return result;
}
