/*
 * Wraps one overridable step, `doFilter`, with an on/off switch and a change signal: while
 * enabled, `filter` hands it the path list to edit in place, and the base step leaves the list
 * alone.
 */
#include "Korvel/paths/PathFilter.h"

#include "Korvel/paths/Path.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( PathFilter );

PathFilter::PathFilter( CompoundDataPtr userData )
	:	m_userData( std::move( userData ) ), m_enabled( true )
{
}

PathFilter::~PathFilter()
{
}

CompoundData *PathFilter::userData()
{
	if( !m_userData )
	{
		m_userData = new CompoundData;
	}
	return m_userData.get();
}

void PathFilter::setEnabled( bool enabled )
{
	if( enabled == m_enabled )
	{
		// Setting the same value again emits no signal.
		return;
	}
	m_enabled = enabled;
	m_changedSignal( this );
}

bool PathFilter::getEnabled() const
{
	return m_enabled;
}

void PathFilter::filter( std::vector<PathPtr> &paths ) const
{
	if( m_enabled )
	{
		doFilter( paths );
	}
}

PathFilter::ChangedSignal &PathFilter::changedSignal()
{
	return m_changedSignal;
}

void PathFilter::doFilter( std::vector<PathPtr> & ) const
{
}
