#pragma once

#include "Tavrix/Exception.h"

#include <cstring>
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

} // namespace Detail

} // namespace Korvel
