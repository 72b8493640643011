/*
 * Checks how a separated string becomes a list of directories and how a name is then looked up
 * along that list. The lookup tests create real files in temporary directories, join the directory
 * names into a path string and compare the string that comes back, where an empty string means
 * that nothing was found.
 */
#include "Tavrix/SearchPath.h"

#include "support/TemporaryDirectory.h"

#include "boost/filesystem.hpp"

#include "gtest/gtest.h"

#include <fstream>

#include <sys/stat.h>

using namespace Tavrix;

namespace
{

void writeText( const boost::filesystem::path &path )
{
	// The temporary stream is destroyed at the end of the statement, which closes the file before
	// a lookup runs.
	std::ofstream( path.string() ) << "text";
}

} // namespace

TEST( SearchPathTest, SplitsOnEverySeparatorAndDropsEmptyEntries )
{
	EXPECT_EQ( SearchPath( "/a::/b:" ).paths, ( std::vector<std::string>{ "/a", "/b" } ) );
	EXPECT_EQ( SearchPath( "/a;/b:/c", ";:" ).paths, ( std::vector<std::string>{ "/a", "/b", "/c" } ) );
	EXPECT_TRUE( SearchPath( "" ).paths.empty() );
}

TEST( SearchPathTest, FindsTheFirstRegularFileAlongThePath )
{
	TestSupport::TemporaryDirectory first, second;
	writeText( second.path / "f.txt" );
	boost::filesystem::create_directories( first.path / "sub" );
	writeText( first.path / "sub" / "g.txt" );
	writeText( second.path / "g.txt" );

	// The trailing slash on the second entry must not be doubled in the results.
	const SearchPath searchPath( first.path.string() + ":" + second.path.string() + "/" );
	EXPECT_EQ( searchPath.find( "f.txt" ), second.path.string() + "/f.txt" );
	EXPECT_EQ( searchPath.find( "sub/g.txt" ), first.path.string() + "/sub/g.txt" );
	EXPECT_EQ( searchPath.find( "g.txt" ), second.path.string() + "/g.txt" );
	EXPECT_EQ( searchPath.find( ( second.path / "f.txt" ).string() ), ( second.path / "f.txt" ).string() );
	EXPECT_EQ( searchPath.find( "missing.txt" ), "" );
}

TEST( SearchPathTest, FindsOnlyRegularFiles )
{
	TestSupport::TemporaryDirectory directory;
	boost::filesystem::create_directories( directory.path / "dir" );
	ASSERT_EQ( ::mkfifo( ( directory.path / "fifo" ).c_str(), 0600 ), 0 );
	writeText( directory.path / "file" );
	boost::filesystem::create_symlink( directory.path / "file", directory.path / "link" );

	// With /dev on the path, the name "null" reaches a device that exists but is not a regular
	// file.
	const SearchPath searchPath( directory.path.string() + ":/dev" );
	for( const char *name : { "", "dir", "fifo", "null", "." } )
	{
		EXPECT_EQ( searchPath.find( name ), "" ) << name;
	}
	EXPECT_EQ( searchPath.find( "/dev/null" ), "" );
	EXPECT_EQ( searchPath.find( "link" ), directory.path.string() + "/link" );
	EXPECT_EQ( SearchPath().find( "file" ), "" );
}
