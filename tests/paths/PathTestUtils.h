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

/// Counts the emissions of a change signal whose one argument is the object
/// that changed, checking that each names `source`.
template<typename T>
class ChangeCounter
{

	public :

		template<typename Signal>
		ChangeCounter( T *source, Signal &signal )
			:	m_source( source ),
				m_connection( signal.connect( [this]( T *changed ) { EXPECT_EQ( changed, m_source ); ++m_count; } ) )
		{
		}

		int count() const { return m_count; }

	private :

		T *m_source;
		boost::signals2::scoped_connection m_connection;
		int m_count = 0;

};

struct PathChangeCounter : public ChangeCounter<Korvel::Path>
{
	explicit PathChangeCounter( Korvel::Path *path ) : ChangeCounter( path, path->pathChangedSignal() ) {}
};

struct FilterChangeCounter : public ChangeCounter<Korvel::PathFilter>
{
	explicit FilterChangeCounter( Korvel::PathFilter *filter ) : ChangeCounter( filter, filter->changedSignal() ) {}
};

/// A path of a hierarchy without a file system: a leaf when its last name
/// has an extension ("b.txt"), like a file, otherwise something like a
/// folder.
class ItemPath : public Korvel::Path
{

	public :

		ItemPath( const Names &names, const Tavrix::InternedString &root, Korvel::PathFilterPtr filter )
			:	Path( names, root, std::move( filter ) )
		{
		}

		bool isLeaf() const override
		{
			return !names().empty() && names().back().string().find( '.' ) != std::string::npos;
		}

		Korvel::PathPtr copy() const override
		{
			return new ItemPath( names(), root(), sharedFilter() );
		}

};

/// A path whose children are the given names below it, so that filters
/// have something to work on without a file system.
class ListPath : public Korvel::Path
{

	public :

		ListPath( const std::string &path, std::vector<std::string> childNames, Korvel::PathFilterPtr filter = nullptr )
			:	Path( path, std::move( filter ) ), m_childNames( std::move( childNames ) )
		{
		}

	protected :

		void doChildren( std::vector<Korvel::PathPtr> &children ) const override
		{
			for( const auto &name : m_childNames )
			{
				Names childNames = names();
				childNames.push_back( name );
				children.push_back( new ItemPath( childNames, root(), sharedFilter() ) );
			}
		}

	private :

		std::vector<std::string> m_childNames;

};

/// The children of a `ListPath` without a filter.
inline std::vector<Korvel::PathPtr> items( const std::vector<std::string> &names )
{
	std::vector<Korvel::PathPtr> result;
	ListPath( "/list", names ).children( result );
	return result;
}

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
