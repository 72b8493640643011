#pragma once

#include "boost/filesystem/operations.hpp"

#include <fstream>
#include <string>

namespace TestSupport
{

/// A new, empty directory, removed with everything in it when the object
/// dies, even where a test took the permissions away.
struct TemporaryDirectory
{
	TemporaryDirectory()
		:	path( boost::filesystem::temp_directory_path() / boost::filesystem::unique_path( "korvelTest-%%%%-%%%%-%%%%" ) )
	{
		boost::filesystem::create_directories( path );
	}

	~TemporaryDirectory()
	{
		boost::system::error_code ignored;
		// Directories a test made unreadable are opened up again first, so
		// that their contents can be removed.
		boost::filesystem::permissions( path, boost::filesystem::owner_all | boost::filesystem::add_perms, ignored );
		for(
			boost::filesystem::recursive_directory_iterator it( path, ignored ), end;
			!ignored && it != end;
			it.increment( ignored )
		)
		{
			if( boost::filesystem::is_directory( it->symlink_status() ) )
			{
				boost::filesystem::permissions( it->path(), boost::filesystem::owner_all | boost::filesystem::add_perms, ignored );
			}
		}
		boost::filesystem::remove_all( path, ignored );
	}

	std::string file( const std::string &name ) const { return ( path / name ).string(); }

	/// Writes a file below the directory holding `contents`, and returns
	/// its path.
	std::string write( const std::string &name, const std::string &contents = "" ) const
	{
		const std::string result = file( name );
		std::ofstream( result, std::ios::binary ) << contents;
		return result;
	}

	boost::filesystem::path path;
};

} // namespace TestSupport
