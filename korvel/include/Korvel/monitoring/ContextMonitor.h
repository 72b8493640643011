#pragma once

#include "Korvel/computation/Monitor.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/monitoring/private/CollatedRecords.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"

#include "boost/unordered_map.hpp"
#include "boost/unordered_set.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace Korvel
{

namespace Detail
{
template<typename Data>
class PerThreadTables;
} // namespace Detail

class Context;

class ContextMonitor;
TAVRIX_DECLARE_PTR( ContextMonitor )

/// Records, for each plug evaluated while it is active, the distinct
/// contexts it was evaluated in and the distinct values each context
/// variable took in those evaluations. Processes of every type are
/// recorded.
///
/// As with `PerformanceMonitor`, threads record into tables of their own,
/// merged when the statistics are read, and the statistics may be read at
/// any time: a thread that reports meanwhile waits for the merge of its own
/// table. The monitor holds its root and every plug it has recorded alive
/// until it is destroyed.
class ContextMonitor : public Monitor
{

	public :

		/// The contexts and variable values seen by one plug, or by many
		/// plugs merged.
		class Statistics
		{

			public :

				size_t numUniqueContexts() const { return m_contexts.size(); }
				/// 0 for a variable never recorded.
				size_t numUniqueValues( Tavrix::InternedString variable ) const;
				/// The recorded names, ordered by interned identity (not
				/// alphabetically).
				std::vector<Tavrix::InternedString> variableNames() const;

				/// Records one evaluation in `context`.
				Statistics &operator += ( const Context *context );
				/// Merges another record into this one.
				Statistics &operator += ( const Statistics &rhs );

				bool operator == ( const Statistics &rhs ) const;
				bool operator != ( const Statistics &rhs ) const { return !( *this == rhs ); }

			private :

				using CountingMap = boost::unordered_map<Tavrix::MurmurHash, size_t>;
				using VariableMap = std::map<Tavrix::InternedString, CountingMap>;

				boost::unordered_set<Tavrix::MurmurHash> m_contexts;
				VariableMap m_variables;

		};

		using StatisticsMap = Detail::CollatedRecords<Statistics>::StatisticsMap;

		/// A null root monitors every plug; otherwise only the root (when it
		/// is a plug) and the plugs below it.
		explicit ContextMonitor( const GraphComponent *root = nullptr );
		~ContextMonitor() override;

		/// @name Statistics
		/// Each merges what the threads have recorded since the last read
		/// first. The results are the monitor's own collated records, which
		/// every later read updates: use them on one thread, or stop other
		/// threads from reading the statistics meanwhile.
		/// @{
		const StatisticsMap &allStatistics() const;
		/// The plug's record, or an empty record for a plug never seen.
		const Statistics &plugStatistics( const Plug *plug ) const;
		/// All records merged.
		const Statistics &combinedStatistics() const;
		/// @}

	protected :

		void processStarted( const Process *process ) override;
		void processFinished( const Process *process ) override;

	private :

		// Defined with the monitor, so that the thread-specific storage
		// stays out of this header.
		struct ThreadData;

		void collate() const;

		ConstGraphComponentPtr m_root;
		const std::unique_ptr<Detail::PerThreadTables<ThreadData>> m_threadData;
		mutable Detail::CollatedRecords<Statistics> m_collated;

};

} // namespace Korvel
