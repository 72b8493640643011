#pragma once

#include "Korvel/graph/GraphComponent.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

namespace Korvel
{

namespace Detail
{

/// The child of `plug` at `index` when it is a `T`. The compound plugs build
/// their parts in the constructor and take nothing after them, so only a
/// part removed later is missing: that throws `Tavrix::Exception` naming
/// what is missing, as "Plug "<plug>" has no <kind> "<name>" of type <T>".
template<typename T>
const T *requiredChild( const GraphComponent *plug, size_t index, const char *kind, const char *name )
{
	if( const T *child = plug->getChild<T>( index ) )
	{
		return child;
	}
	throw Tavrix::Exception( boost::str(
		boost::format( "Plug \"%s\" has no %s \"%s\" of type %s" ) %
			plug->fullName() % kind % name % T::staticTypeName()
	) );
}

} // namespace Detail

} // namespace Korvel
