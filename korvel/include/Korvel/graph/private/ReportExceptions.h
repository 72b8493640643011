#pragma once

#include "Tavrix/MessageHandler.h"

#include <exception>
#include <type_traits>

namespace Korvel
{

namespace Detail
{

/// Runs `f`, and reports an exception that leaves it as an error message
/// instead of letting it go on: for work whose failure must not stop the
/// caller (a destructor's, the slots of a signal, a job with no one to hand
/// its error to). The message's text is the exception's own, or
/// `unknownText` for one that is not a `std::exception`. Its context is
/// `context`, or what `context` returns when it is a function, which is then
/// called only once there is an error to report: a context that costs
/// something to build costs nothing while all goes well.
template<typename ContextText, typename F>
void reportExceptions( const ContextText &context, F &&f, const char *unknownText = "Unknown error" )
{
	const auto report = [&context] ( const char *text ) {
		if constexpr( std::is_invocable<const ContextText &>::value )
		{
			Tavrix::msg( Tavrix::MessageHandler::Error, context(), text );
		}
		else
		{
			Tavrix::msg( Tavrix::MessageHandler::Error, context, text );
		}
	};

	try
	{
		f();
	}
	catch( const std::exception &e )
	{
		report( e.what() );
	}
	catch( ... )
	{
		report( unknownText );
	}
}

} // namespace Detail

} // namespace Korvel
