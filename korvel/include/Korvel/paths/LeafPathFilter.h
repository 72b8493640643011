#pragma once

#include "Korvel/paths/PathFilter.h"

namespace Korvel
{

/// Removes the leaves (`Path::isLeaf`), keeping the order of the rest: a
/// browser of folders only.
class LeafPathFilter : public PathFilter
{

	public :

		explicit LeafPathFilter( Tavrix::CompoundDataPtr userData = nullptr );
		~LeafPathFilter() override;

		KORVEL_DECLARE_RUNTIMETYPED( LeafPathFilter, PathFilter )

	protected :

		void doFilter( std::vector<boost::intrusive_ptr<Path>> &paths ) const override;

};

TAVRIX_DECLARE_PTR( LeafPathFilter )

} // namespace Korvel
