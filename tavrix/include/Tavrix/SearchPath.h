#pragma once

#include <string>
#include <vector>

namespace Tavrix
{

/// An ordered list of directories in which files are looked for, as given
/// by a search-path variable of the environment ("/a:/b").
class SearchPath
{

	public :

		SearchPath();
		/// Splits `paths` on any of `separators`; empty entries are dropped.
		explicit SearchPath( const std::string &paths, const std::string &separators = ":" );

		std::vector<std::string> paths;

		/// The first `directory/file` along the path that is a regular file
		/// (after following symbolic links), or the empty string. An absolute
		/// `file` is taken as it is. Directories, pipes and devices are never
		/// found, and neither is an empty name: what is found is only ever
		/// read, never run.
		std::string find( const std::string &file ) const;

};

} // namespace Tavrix
