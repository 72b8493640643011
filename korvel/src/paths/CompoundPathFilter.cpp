#include "Korvel/paths/CompoundPathFilter.h"

#include "Korvel/paths/Path.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"

#include <algorithm>
#include <unordered_set>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( CompoundPathFilter );

namespace
{

[[noreturn]] void throwAlreadyAdded()
{
	throw Exception( "Filter already added" );
}

} // namespace

CompoundPathFilter::CompoundPathFilter( CompoundDataPtr userData )
	:	PathFilter( std::move( userData ) )
{
}

CompoundPathFilter::~CompoundPathFilter()
{
}

void CompoundPathFilter::addFilter( PathFilterPtr filter )
{
	if( std::any_of( m_entries.begin(), m_entries.end(), [&filter]( const Entry &entry ) { return entry.filter == filter; } ) )
	{
		throwAlreadyAdded();
	}
	checkNoCycle( { filter } );
	appendEntry( std::move( filter ) );
	emitChanged();
}

void CompoundPathFilter::removeFilter( PathFilter *filter )
{
	auto it = std::find_if( m_entries.begin(), m_entries.end(), [filter]( const Entry &entry ) { return entry.filter.get() == filter; } );
	if( it == m_entries.end() )
	{
		throw Exception( "Filter not found" );
	}
	m_entries.erase( it );
	emitChanged();
}

void CompoundPathFilter::setFilters( const std::vector<PathFilterPtr> &filters )
{
	if(
		filters.size() == m_entries.size() &&
		std::equal( filters.begin(), filters.end(), m_entries.begin(), []( const PathFilterPtr &f, const Entry &e ) { return f == e.filter; } )
	)
	{
		return;
	}

	// Everything is checked before the members change, so that a refused
	// list leaves the compound, and what it filters, as it was. The members
	// now held are about to go: only repeats among the new ones count as
	// held already.
	std::unordered_set<const PathFilter *> seen;
	for( const auto &filter : filters )
	{
		if( !seen.insert( filter.get() ).second )
		{
			throwAlreadyAdded();
		}
	}
	checkNoCycle( filters );

	m_entries.clear();
	for( const auto &filter : filters )
	{
		appendEntry( filter );
	}
	emitChanged();
}

void CompoundPathFilter::getFilters( std::vector<PathFilterPtr> &filters ) const
{
	for( const auto &entry : m_entries )
	{
		filters.push_back( entry.filter );
	}
}

void CompoundPathFilter::doFilter( std::vector<PathPtr> &paths ) const
{
	for( const auto &entry : m_entries )
	{
		entry.filter->filter( paths );
	}
}

void CompoundPathFilter::checkNoCycle( const std::vector<PathFilterPtr> &filters ) const
{
	// The compound would hold itself when it can be reached from one of
	// the filters through the members of compounds. Walked with a stack of
	// our own and each filter visited once, so that deep or widely shared
	// nests cost no more than their size.
	std::vector<const PathFilter *> toVisit;
	for( const auto &filter : filters )
	{
		toVisit.push_back( filter.get() );
	}
	std::unordered_set<const PathFilter *> visited;
	while( !toVisit.empty() )
	{
		const PathFilter *filter = toVisit.back();
		toVisit.pop_back();
		if( !filter )
		{
			throw Exception( "Filter is null" );
		}
		if( filter == this )
		{
			throw Exception( "Filter cannot contain itself" );
		}
		if( !visited.insert( filter ).second )
		{
			continue;
		}
		if( auto compound = runTimeCast<const CompoundPathFilter>( filter ) )
		{
			for( const auto &entry : compound->m_entries )
			{
				toVisit.push_back( entry.filter.get() );
			}
		}
	}
}

void CompoundPathFilter::appendEntry( PathFilterPtr filter )
{
	boost::signals2::connection connection = filter->changedSignal().connect( boost::bind( &CompoundPathFilter::filterChanged, this ) );
	m_entries.push_back( { std::move( filter ), connection } );
}

void CompoundPathFilter::filterChanged()
{
	emitChanged();
}

void CompoundPathFilter::emitChanged()
{
	if( getEnabled() )
	{
		changedSignal()( this );
	}
}
