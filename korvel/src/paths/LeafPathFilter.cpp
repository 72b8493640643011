/*
 * Drops from a list, in place, the paths whose own isLeaf() returns true; the others keep their
 * order.
 */
#include "Korvel/paths/LeafPathFilter.h"

#include "Korvel/paths/Path.h"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( LeafPathFilter );

LeafPathFilter::LeafPathFilter( CompoundDataPtr userData )
	:	PathFilter( std::move( userData ) )
{
}

LeafPathFilter::~LeafPathFilter()
{
}

void LeafPathFilter::doFilter( std::vector<PathPtr> &paths ) const
{
	paths.erase(
		std::remove_if( paths.begin(), paths.end(), []( const PathPtr &path ) { return path->isLeaf(); } ),
		paths.end()
	);
}
