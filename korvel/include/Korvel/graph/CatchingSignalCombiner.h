#pragma once

#include "Korvel/graph/private/ReportExceptions.h"

namespace Korvel
{

/// A signal combiner that keeps one failing observer from stopping the
/// others: every slot is called in turn, and an exception from a slot is
/// reported as an error message (context "Emitting signal") instead of
/// leaving the emission. Only the form for signals returning nothing exists.
template<typename T>
struct CatchingSignalCombiner;

template<>
struct CatchingSignalCombiner<void>
{

	using result_type = void;

	template<typename SlotIterator>
	void operator()( SlotIterator first, SlotIterator last ) const
	{
		for( ; first != last; ++first )
		{
			Detail::reportExceptions( "Emitting signal", [&first] { *first; } );
		}
	}

};

} // namespace Korvel
