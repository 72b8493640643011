/*
 * Splits a delimited string into directories, then looks a file up in them in order and returns
 * the first regular file, or an empty string.
 */
#include "Tavrix/SearchPath.h"

#include <sys/stat.h>

using namespace Tavrix;

namespace
{

bool isRegularFile( const std::string &path )
{
	struct stat status;
	return ::stat( path.c_str(), &status ) == 0 && S_ISREG( status.st_mode );
}

} // namespace

SearchPath::SearchPath()
{
}

SearchPath::SearchPath( const std::string &paths, const std::string &separators )
{
	std::string::size_type start = 0;
	while( start <= paths.size() )
	{
		std::string::size_type end = paths.find_first_of( separators, start );
		if( end == std::string::npos )
		{
			end = paths.size();
		}
		// Empty pieces are dropped, which lets `find` call `back()` on a directory: with ":" as
		// separator, "/a::/b" gives "/a" and "/b".
		if( end > start )
		{
			this->paths.push_back( paths.substr( start, end - start ) );
		}
		start = end + 1;
	}
}

std::string SearchPath::find( const std::string &file ) const
{
	if( file.empty() )
	{
		return std::string();
	}
	if( file[0] == '/' )
	{
		return isRegularFile( file ) ? file : std::string();
	}
	for( const auto &directory : paths )
	{
		std::string candidate = directory;
		if( candidate.back() != '/' )
		{
			candidate += '/';
		}
		candidate += file;
		if( isRegularFile( candidate ) )
		{
			return candidate;
		}
	}
	return std::string();
}
