#pragma once

#include "Korvel/graph/Plug.h"

#include "boost/unordered_map.hpp"

#include <mutex>

namespace Korvel
{

namespace Detail
{

/// The records of all threads merged: per plug, and all together.
template<typename Statistics>
class CollatedRecords
{

	public :

		using StatisticsMap = boost::unordered_map<ConstPlugPtr, Statistics>;

		void add( const ConstPlugPtr &plug, const Statistics &statistics )
		{
			m_all[plug] += statistics;
			m_combined += statistics;
		}

		const StatisticsMap &all() const { return m_all; }
		/// The plug's record, or the empty record for a plug never seen.
		const Statistics &plug( const Plug *plug ) const
		{
			static const Statistics g_empty;
			auto it = m_all.find( ConstPlugPtr( plug ) );
			return it != m_all.end() ? it->second : g_empty;
		}
		const Statistics &combined() const { return m_combined; }

		/// Held while threads' records are merged in.
		std::mutex mutex;

	private :

		StatisticsMap m_all;
		Statistics m_combined;

};

} // namespace Detail

} // namespace Korvel
