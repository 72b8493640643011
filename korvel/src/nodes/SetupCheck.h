#pragma once

#include "Korvel/graph/Plug.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

namespace Korvel
{

namespace Detail
{

/// For the pass-through nodes that are set up only once: throws when the
/// node has its "in" or its "out" plug already (asking about "in" first),
/// naming the node's class and the plug.
inline void throwIfSetUp( const char *className, const Plug *inPlug, const Plug *outPlug )
{
	if( inPlug || outPlug )
	{
		throw Tavrix::Exception( boost::str( boost::format( "%s already has an \"%s\" plug." ) % className % ( inPlug ? "in" : "out" ) ) );
	}
}

} // namespace Detail

} // namespace Korvel
