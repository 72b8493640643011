#pragma once

#include "Korvel/paths/PathFilter.h"

#include "Tavrix/InternedString.h"

#include <string>
#include <vector>

namespace Korvel
{

/// Keeps the paths whose value of a property matches one of a list of glob
/// patterns (each matched whole by `Tavrix::StringAlgo::matchSingle`, so a
/// space is an ordinary character), and removes the rest; inverted, it keeps
/// those that match none. The property is "name" (the last name) unless
/// another is given, whose value must then be string data. A leaf-only
/// filter removes leaves only, letting every other path through.
///
/// A path whose property cannot be read, or is not a string, is reported as
/// an error message and removed.
class MatchPatternPathFilter : public PathFilter
{

	public :

		MatchPatternPathFilter(
			const std::vector<std::string> &patterns, Tavrix::InternedString propertyName = "name",
			bool leafOnly = false, Tavrix::CompoundDataPtr userData = nullptr
		);
		~MatchPatternPathFilter() override;

		KORVEL_DECLARE_RUNTIMETYPED( MatchPatternPathFilter, PathFilter )

	public :

		/// @name Settings
		/// Each setter emits `changedSignal()` when the value changes,
		/// whether or not the filter is enabled.
		////////////////////////////////////////////////////////////////////
		/// @{
		void setMatchPatterns( const std::vector<std::string> &patterns );
		const std::vector<std::string> &getMatchPatterns() const;
		void setPropertyName( Tavrix::InternedString propertyName );
		Tavrix::InternedString getPropertyName() const;
		void setInverted( bool inverted );
		bool getInverted() const;
		/// @}

	protected :

		void doFilter( std::vector<boost::intrusive_ptr<Path>> &paths ) const override;

	private :

		bool remove( const Path *path ) const;
		/// `b`, or its opposite when inverted.
		bool invert( bool b ) const;
		bool matchesAny( const std::string &text ) const;

		std::vector<std::string> m_patterns;
		Tavrix::InternedString m_propertyName;
		bool m_leafOnly;
		bool m_inverted;

};

TAVRIX_DECLARE_PTR( MatchPatternPathFilter )

} // namespace Korvel
