#pragma once

#include "Korvel/graph/TypeIds.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/RunTimeTyped.h"

#include "boost/signals2/signal.hpp"

#include <vector>

namespace Korvel
{

class Path;

/// Removes entries from the child lists of paths before a browser shows
/// them. Filters are shared: by the paths that use them (`Path::setFilter`)
/// and by compound filters. A disabled filter removes nothing. Subclasses
/// decide what to remove in `doFilter`.
///
/// Not thread-safe: a filter is used by one thread at a time, normally the
/// one that owns the paths.
class PathFilter : public Tavrix::RunTimeTyped
{

	public :

		/// `userData` may be null; `userData()` then makes an empty one.
		explicit PathFilter( Tavrix::CompoundDataPtr userData = nullptr );
		~PathFilter() override;

		KORVEL_DECLARE_RUNTIMETYPED( PathFilter, Tavrix::RunTimeTyped )

	public :

		using ChangedSignal = boost::signals2::signal<void ( PathFilter * )>;

		/// A free-form dictionary for clients; the user interface keeps its
		/// presentation hints under "UI". Created empty on the first call
		/// when the filter was made without one, then kept.
		Tavrix::CompoundData *userData();

		/// @name Enabling
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Emits `changedSignal()` when the value changes.
		void setEnabled( bool enabled );
		bool getEnabled() const;
		/// @}

		/// Removes the rejected paths from `paths` in place, when enabled.
		void filter( std::vector<boost::intrusive_ptr<Path>> &paths ) const;

		/// Emitted after any change that alters what the filter removes.
		ChangedSignal &changedSignal();

	protected :

		virtual void doFilter( std::vector<boost::intrusive_ptr<Path>> &paths ) const = 0;

	private :

		Tavrix::CompoundDataPtr m_userData;
		bool m_enabled;
		ChangedSignal m_changedSignal;

};

TAVRIX_DECLARE_PTR( PathFilter )

} // namespace Korvel
