#pragma once

#include "Tavrix/TypedData.h"

#include "boost/date_time/posix_time/ptime.hpp"

namespace Tavrix
{

/// Data holding a POSIX time (`boost::posix_time::ptime`). A default one
/// holds "not a date time". Hashed through the `murmurHashAppend` overload of
/// ValueFunctions.h.
TAVRIX_DECLARE_TYPEDDATA( DateTimeData, DateTimeDataTypeId, boost::posix_time::ptime )

} // namespace Tavrix
