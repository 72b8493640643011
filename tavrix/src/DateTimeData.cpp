#include "Tavrix/DateTimeData.h"

#include "boost/date_time/posix_time/posix_time_types.hpp"

using namespace Tavrix;

void Tavrix::murmurHashAppend( MurmurHash &h, const boost::posix_time::ptime &value )
{
	if( value.is_special() )
	{
		// The special values have no date or time of day to hash.
		if( value.is_not_a_date_time() )
		{
			h.append( "not-a-date-time" );
		}
		else
		{
			h.append( value.is_pos_infinity() ? "+infinity" : "-infinity" );
		}
		return;
	}
	h.append( static_cast<std::uint32_t>( value.date().day_number() ) );
	h.append( static_cast<std::int64_t>( value.time_of_day().ticks() ) );
}

TAVRIX_DEFINE_TYPEDDATA( DateTimeData )
