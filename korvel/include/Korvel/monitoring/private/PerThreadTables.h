#pragma once

#include "Korvel/graph/Plug.h"

#include "boost/unordered_map.hpp"

#include "tbb/enumerable_thread_specific.h"
#include "tbb/spin_mutex.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Korvel
{

namespace Detail
{

/// The per-thread tables of a monitor. Each thread that reports finds its
/// own `Data` without any lock shared with other threads; readers visit every
/// thread's data through `forEach`.
///
/// Every `Data` carries a spin mutex (`Data::mutex`) that its thread holds
/// while it writes and that `forEach` takes while it visits: a thread only
/// ever meets its own mutex, which no other thread holds except while the
/// statistics are being read, so the cost of reporting is one uncontended
/// lock and unlock. That is what makes reading the statistics safe while
/// observed processes still run.
///
/// The data of a thread is made on its first report and registered in a
/// list under a mutex; readers walk that list rather than the thread-specific
/// storage itself, which may not be iterated while other threads add to it.
template<typename Data>
class PerThreadTables
{

	public :

		/// The calling thread's data, made on its first call.
		Data &local()
		{
			Data *&data = m_local.local();
			if( !data )
			{
				std::unique_ptr<Data> created( new Data );
				std::lock_guard<std::mutex> lock( m_registryMutex );
				m_all.push_back( std::move( created ) );
				data = m_all.back().get();
			}
			return *data;
		}

		/// Calls `f( data )` for every thread's data, in the order the threads
		/// first reported, each while holding that data's mutex.
		template<typename F>
		void forEach( F &&f )
		{
			std::lock_guard<std::mutex> lock( m_registryMutex );
			for( const std::unique_ptr<Data> &data : m_all )
			{
				tbb::spin_mutex::scoped_lock dataLock( data->mutex );
				f( *data );
			}
		}

	private :

		tbb::enumerable_thread_specific<Data *> m_local;
		std::mutex m_registryMutex;
		std::vector<std::unique_ptr<Data>> m_all;

};

/// One thread's records, one per plug. Keyed by address, so that finding a
/// plug's record never touches the plug's reference count, which other
/// threads share; each record holds its plug alive. Records never move once
/// made.
template<typename Statistics>
class PlugRecords
{

	public :

		/// The plug's record, made empty on first request.
		Statistics &operator[]( const Plug *plug )
		{
			auto it = m_records.find( plug );
			if( it == m_records.end() )
			{
				it = m_records.emplace( plug, Entry{ ConstPlugPtr( plug ), Statistics() } ).first;
			}
			return it->second.statistics;
		}

		/// Calls `f( plug, statistics )` for every record.
		template<typename F>
		void forEach( F &&f )
		{
			for( auto &record : m_records )
			{
				f( record.second.plug, record.second.statistics );
			}
		}

		void clear()
		{
			m_records.clear();
		}

	private :

		struct Entry
		{
			ConstPlugPtr plug;
			Statistics statistics;
		};

		boost::unordered_map<const Plug *, Entry> m_records;

};

} // namespace Detail

} // namespace Korvel
