#pragma once

#include "Tavrix/Exception.h"

#include <cstring>
#include <exception>
#include <string>

namespace Korvel
{

namespace Detail
{

/// The text that processes report for a core exception: its kind first
/// ("Invalid Argument : ..."), unless it is a plain `Tavrix::Exception`.
inline std::string prefixedWhat( const Tavrix::Exception &e )
{
	if( std::strcmp( e.type(), "Exception" ) )
	{
		return std::string( e.type() ) + " : " + e.what();
	}
	return e.what();
}

/// The text that processes report for the exception being handled: called
/// only from a handler. "Unknown error" for one that is not a
/// `std::exception`.
inline std::string currentErrorText()
{
	try
	{
		throw;
	}
	catch( const Tavrix::Exception &e )
	{
		return prefixedWhat( e );
	}
	catch( const std::exception &e )
	{
		return e.what();
	}
	catch( ... )
	{
		return "Unknown error";
	}
}

} // namespace Detail

} // namespace Korvel
