#pragma once

#include "Korvel/paths/Path.h"
#include "Korvel/paths/PathFilter.h"

#include "boost/signals2/connection.hpp"

#include "gtest/gtest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace PathTest
{

/// Counts the emissions of a path's change signal, checking that each names
/// the path it came from.
class PathChangeCounter
{

	public :

		explicit PathChangeCounter( Korvel::Path *path )
			:	m_path( path ),
				m_connection( path->pathChangedSignal().connect( [this]( Korvel::Path *p ) { EXPECT_EQ( p, m_path ); ++m_count; } ) )
		{
		}

		int count() const { return m_count; }
		void reset() { m_count = 0; }

	private :

		Korvel::Path *m_path;
		boost::signals2::scoped_connection m_connection;
		int m_count = 0;

};

/// Counts the emissions of a filter's change signal.
class FilterChangeCounter
{

	public :

		explicit FilterChangeCounter( Korvel::PathFilter *filter )
			:	m_filter( filter ),
				m_connection( filter->changedSignal().connect( [this]( Korvel::PathFilter *f ) { EXPECT_EQ( f, m_filter ); ++m_count; } ) )
		{
		}

		int count() const { return m_count; }
		void reset() { m_count = 0; }

	private :

		Korvel::PathFilter *m_filter;
		boost::signals2::scoped_connection m_connection;
		int m_count = 0;

};

/// A path whose children are the given names below it, so that filters
/// have something to work on without a file system.
class ListPath : public Korvel::Path
{

	public :

		ListPath( const std::string &path, std::vector<std::string> childNames, Korvel::PathFilterPtr filter = nullptr )
			:	Path( path, filter ), m_childNames( std::move( childNames ) )
		{
		}

	protected :

		void doChildren( std::vector<Korvel::PathPtr> &children ) const override
		{
			for( const auto &name : m_childNames )
			{
				Korvel::PathPtr child = copy();
				child->append( name );
				children.push_back( child );
			}
		}

	private :

		std::vector<std::string> m_childNames;

};

/// A filter that removes the paths whose last name is one of the given
/// names, for testing what paths and compounds do with their filters.
class RemoveNamesFilter : public Korvel::PathFilter
{

	public :

		explicit RemoveNamesFilter( std::vector<std::string> names )
			:	m_names( std::move( names ) )
		{
		}

	protected :

		void doFilter( std::vector<Korvel::PathPtr> &paths ) const override
		{
			paths.erase(
				std::remove_if(
					paths.begin(), paths.end(),
					[this]( const Korvel::PathPtr &path ) {
						return !path->names().empty() && std::find( m_names.begin(), m_names.end(), path->names().back().string() ) != m_names.end();
					}
				),
				paths.end()
			);
		}

	private :

		std::vector<std::string> m_names;

};

/// The last names of `paths`, in order ("" for a path without names).
inline std::vector<std::string> lastNames( const std::vector<Korvel::PathPtr> &paths )
{
	std::vector<std::string> result;
	for( const auto &path : paths )
	{
		result.push_back( path->names().empty() ? "" : path->names().back().string() );
	}
	return result;
}

} // namespace PathTest
