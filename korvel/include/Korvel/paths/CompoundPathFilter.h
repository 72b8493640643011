#pragma once

#include "Korvel/paths/PathFilter.h"

#include "boost/signals2/connection.hpp"

#include <vector>

namespace Korvel
{

/// An ordered group of filters, applied one after another in the order they
/// were added, each honouring its own enabled flag. A change of any member
/// is passed on as a change of the compound, while the compound is enabled.
///
/// A filter is held at most once, and never so that the compound would end
/// up inside itself: a compound cannot be added to itself, nor to any filter
/// it holds however deep, since filtering would then never end.
class CompoundPathFilter : public PathFilter
{

	public :

		explicit CompoundPathFilter( Tavrix::CompoundDataPtr userData = nullptr );
		~CompoundPathFilter() override;

		KORVEL_DECLARE_RUNTIMETYPED( CompoundPathFilter, PathFilter )

	public :

		/// @name Members
		/// Each edit emits `changedSignal()` once when the compound is
		/// enabled. Edits that throw change nothing.
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Appends `filter`. Throws when it is held already or would put
		/// the compound inside itself.
		void addFilter( PathFilterPtr filter );
		/// Throws when `filter` is not held.
		void removeFilter( PathFilter *filter );
		/// Holds exactly `filters`, in their order; nothing happens when it
		/// holds them in that order already. Throws, before changing
		/// anything, for a filter given twice or one that would put the
		/// compound inside itself.
		void setFilters( const std::vector<PathFilterPtr> &filters );
		/// Appends the members, in order.
		void getFilters( std::vector<PathFilterPtr> &filters ) const;
		/// @}

	protected :

		void doFilter( std::vector<boost::intrusive_ptr<Path>> &paths ) const override;

	private :

		/// Throws when one of `filters` is null, or is this compound or
		/// holds it, so that adding it would make a cycle.
		void checkNoCycle( const std::vector<PathFilterPtr> &filters ) const;
		void appendEntry( PathFilterPtr filter );
		void filterChanged();
		void emitChanged();

		struct Entry
		{
			PathFilterPtr filter;
			boost::signals2::scoped_connection connection;
		};
		std::vector<Entry> m_entries;

};

TAVRIX_DECLARE_PTR( CompoundPathFilter )

} // namespace Korvel
