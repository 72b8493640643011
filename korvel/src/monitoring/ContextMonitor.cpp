/*
 * Records which contexts, and which values of their variables, plugs are processed in. A starting
 * process adds its context's hashes to a record of its own thread, chosen by plug. Readers call
 * `collate()` first, which moves the threads' records into one set of collated tables, and then
 * answer from those. They hand out references into these tables, so a later read may change what
 * an earlier one returned.
 */
#include "Korvel/monitoring/ContextMonitor.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Process.h"
#include "Korvel/monitoring/private/PerThreadTables.h"

using namespace Tavrix;
using namespace Korvel;

//////////////////////////////////////////////////////////////////////////
// Statistics
//////////////////////////////////////////////////////////////////////////

size_t ContextMonitor::Statistics::numUniqueValues( InternedString variable ) const
{
	auto it = m_variables.find( variable );
	// A variable that no recorded context held gives 0, and the lookup adds no entry for it.
	return it != m_variables.end() ? it->second.size() : 0;
}

std::vector<InternedString> ContextMonitor::Statistics::variableNames() const
{
	std::vector<InternedString> result;
	result.reserve( m_variables.size() );
	for( const auto &variable : m_variables )
	{
		result.push_back( variable.first );
	}
	return result;
}

ContextMonitor::Statistics &ContextMonitor::Statistics::operator += ( const Context *context )
{
	// A context recorded twice counts once here, while the variable counts below go up both times.
	m_contexts.insert( context->hash() );

	// Kept between calls, so that recording a context allocates only for
	// what it adds to the tables.
	thread_local std::vector<InternedString> t_names;
	t_names.clear();
	context->names( t_names );
	for( const InternedString &name : t_names )
	{
		// Recording the values 1, 1 and 2 of a variable leaves two entries, with counts 2 and 1,
		// so `numUniqueValues()` gives 2.
		++m_variables[name][context->variableHash( name )];
	}
	return *this;
}

ContextMonitor::Statistics &ContextMonitor::Statistics::operator += ( const Statistics &rhs )
{
	m_contexts.insert( rhs.m_contexts.begin(), rhs.m_contexts.end() );
	for( const auto &[name, values] : rhs.m_variables )
	{
		CountingMap &counts = m_variables[name];
		for( const auto &[hash, count] : values )
		{
			counts[hash] += count;
		}
	}
	return *this;
}

bool ContextMonitor::Statistics::operator == ( const Statistics &rhs ) const
{
	// The counts take part too, so the same values seen a different number of times make records
	// unequal.
	return m_contexts == rhs.m_contexts && m_variables == rhs.m_variables;
}

//////////////////////////////////////////////////////////////////////////
// ContextMonitor
//////////////////////////////////////////////////////////////////////////

struct ContextMonitor::ThreadData
{
	tbb::spin_mutex mutex;
	Detail::PlugRecords<Statistics> statistics;
};

ContextMonitor::ContextMonitor( const GraphComponent *root )
	:	m_root( root ), m_threadData( new Detail::PerThreadTables<ThreadData> )
{
}

ContextMonitor::~ContextMonitor() = default;

const ContextMonitor::StatisticsMap &ContextMonitor::allStatistics() const
{
	collate();
	return m_collated.all();
}

const ContextMonitor::Statistics &ContextMonitor::plugStatistics( const Plug *plug ) const
{
	collate();
	return m_collated.plug( plug );
}

const ContextMonitor::Statistics &ContextMonitor::combinedStatistics() const
{
	collate();
	return m_collated.combined();
}

void ContextMonitor::processStarted( const Process *process )
{
	const Plug *plug = process->plug();
	// Without a root, processes on any plug are recorded; with one, just those on the root itself
	// or on plugs below it.
	if( m_root && plug != m_root.get() && !m_root->isAncestorOf( plug ) )
	{
		return;
	}

	ThreadData &data = m_threadData->local();
	tbb::spin_mutex::scoped_lock lock( data.mutex );
	data.statistics[plug] += process->context();
}

void ContextMonitor::processFinished( const Process * )
{
}

void ContextMonitor::collate() const
{
	std::lock_guard<std::mutex> lock( m_collated.mutex );
	m_threadData->forEach(
		[this] ( ThreadData &data ) {
			data.statistics.forEach(
				[this] ( const ConstPlugPtr &plug, const Statistics &statistics ) {
					m_collated.add( plug, statistics );
				}
			);
			// Emptied once merged, or the next collation would add the same counts again.
			data.statistics.clear();
		}
	);
}
