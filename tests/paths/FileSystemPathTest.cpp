/*
 * Checks paths that stand for entries on disk: their children, validity, properties and copies,
 * with file sequences switched on or off. The tests build small temporary folders and ask paths
 * about them, often twice, since the same text such as a.#.exr names a sequence with the setting
 * on and a missing file with it off. Links that lead nowhere or to themselves, closed folders and
 * odd names show that an unreadable entry reports nothing instead of failing. The last tests put
 * time limits on very long paths and very large folders.
 */
#include "paths/PathTestUtils.h"

#include "support/TemporaryDirectory.h"

#include "Korvel/paths/FileSystemPath.h"

#include "Tavrix/DateTimeData.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/date_time/posix_time/conversion.hpp"
#include "boost/filesystem/operations.hpp"

#include "gtest/gtest.h"

#include <algorithm>
#include <chrono>
#include <pwd.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Korvel;
using namespace PathTest;
using namespace Tavrix;
using TestSupport::TemporaryDirectory;

namespace fs = boost::filesystem;

namespace
{

// An exception from children() passes through, which the test of the closed folder relies on.
std::vector<PathPtr> childrenOf( const Path &path )
{
	std::vector<PathPtr> children;
	path.children( children );
	return children;
}

// A set forgets order but also repeats, so tests that must rule out a duplicate check the size of
// the list as well.
std::set<std::string> sorted( const std::vector<std::string> &names )
{
	return std::set<std::string>( names.begin(), names.end() );
}

// The fallback differs from an empty text, which is what a string property gives when it has
// nothing to report.
std::string stringProperty( const Path &path, const char *name )
{
	ConstStringDataPtr value = runTimeCast<const StringData>( path.property( name ) );
	return value ? value->readable() : "<no string>";
}

// The fallback must not be 0, because 0 is the expected size for folders and for entries that
// cannot be read.
std::uint64_t sizeProperty( const Path &path )
{
	ConstUInt64DataPtr value = runTimeCast<const UInt64Data>( path.property( "fileSystem:size" ) );
	return value ? value->readable() : 999999;
}

/// The name of the user running the tests, who owns the files they make.
std::string currentUser()
{
	// New files belong to the effective user, which can differ from the real one.
	const passwd *entry = getpwuid( geteuid() );
	return entry ? entry->pw_name : "";
}

/// Expects `check()` to be true where permissions hold: here, or, when the
/// tests run as root, whom permissions do not hold back, in a child process
/// that has become the user "nobody".
template<typename Check>
void expectWithPermissionsEnforced( Check check )
{
	if( geteuid() != 0 )
	{
		EXPECT_TRUE( check() );
		return;
	}
	// A failed assertion returns from this helper only; the calling test goes on.
	const passwd *nobody = getpwnam( "nobody" );
	ASSERT_TRUE( nobody );
	const uid_t uid = nobody->pw_uid;
	const gid_t gid = nobody->pw_gid;
	// The group is changed first, because a process that has given up root may no longer change
	// it. Exit code 2 means the switch of user failed and 1 that the check did, so the two can be
	// told apart.
	EXPECT_EXIT(
		{
			if( setgid( gid ) != 0 || setuid( uid ) != 0 )
			{
				// _exit() ends the child without running destructors or exit handlers, so it does
				// not clean up things that the parent still uses.
				_exit( 2 );
			}
			_exit( check() ? 0 : 1 );
		},
		::testing::ExitedWithCode( 0 ), ""
	);
}

/// A folder of numbered files a.1.exr and a.2.exr, the file b.txt and the
/// folder "sub".
struct SequenceFolder : public TemporaryDirectory
{
	// The files hold 1, 2 and 3 bytes, so that a size in a test shows which files were counted.
	SequenceFolder()
	{
		write( "a.1.exr", "1" );
		write( "a.2.exr", "22" );
		write( "b.txt", "333" );
		fs::create_directory( path / "sub" );
	}
};

} // namespace

TEST( FileSystemPathTest, ChildrenAreTheEntriesThenTheSequences )
{
	SequenceFolder folder;

	const FileSystemPath withSequences( folder.path.string(), nullptr, true );
	const std::vector<std::string> names = lastNames( childrenOf( withSequences ) );
	ASSERT_EQ( names.size(), 5u );
	// The entries may come in any order, so they are compared as a set without the last name,
	// which has to be the sequence.
	EXPECT_EQ( sorted( { names.begin(), names.end() - 1 } ), sorted( { "a.1.exr", "a.2.exr", "b.txt", "sub" } ) );
	EXPECT_EQ( names.back(), "a.#.exr" );

	const FileSystemPath withoutSequences( folder.path.string(), nullptr, false );
	EXPECT_EQ( sorted( lastNames( childrenOf( withoutSequences ) ) ), sorted( { "a.1.exr", "a.2.exr", "b.txt", "sub" } ) );

	for( const auto &child : childrenOf( withSequences ) )
	{
		SCOPED_TRACE( child->string() );
		ASSERT_TRUE( child->isInstanceOf( FileSystemPathTypeId ) );
		EXPECT_TRUE( static_cast<FileSystemPath *>( child.get() )->getIncludeSequences() );
		// Children carry on the setting of the path they came from, so their parent compares equal
		// to it.
		EXPECT_EQ( *child->parent(), withSequences );
		EXPECT_TRUE( child->isValid() );
	}

	// A file and a missing entry have no children.
	EXPECT_TRUE( childrenOf( FileSystemPath( folder.file( "b.txt" ), nullptr, true ) ).empty() );
	EXPECT_TRUE( childrenOf( FileSystemPath( folder.file( "missing" ), nullptr, true ) ).empty() );
}

TEST( FileSystemPathTest, NumberedFoldersMakeNoSequence )
{
	TemporaryDirectory folder;
	fs::create_directory( folder.path / "shot1" );
	fs::create_directory( folder.path / "shot2" );
	// A lone numbered file makes no sequence. If the two folders counted as frames, the three
	// names together would make one.
	folder.write( "shot3" );
	// The digits of the folders above are not frame numbers.
	fs::create_directory( folder.path / "v2" );
	folder.write( "v2/render.1.exr" );
	folder.write( "v2/render.2.exr" );

	const FileSystemPath top( folder.path.string(), nullptr, true );
	EXPECT_EQ( sorted( lastNames( childrenOf( top ) ) ), sorted( { "shot1", "shot2", "shot3", "v2" } ) );

	const FileSystemPath v2( folder.file( "v2" ), nullptr, true );
	const std::vector<std::string> names = lastNames( childrenOf( v2 ) );
	// Two files and their sequence: inside v2 the numbers in the file names count as usual.
	ASSERT_EQ( names.size(), 3u );
	EXPECT_EQ( names.back(), "render.#.exr" );
}

TEST( FileSystemPathTest, ValidityAndLeaves )
{
	SequenceFolder folder;
	fs::create_symlink( folder.file( "missing" ), folder.path / "dangling" );
	fs::create_symlink( "loop", folder.path / "loop" );
	fs::create_symlink( folder.file( "sub" ), folder.path / "subLink" );

	struct Case
	{
		std::string name;
		bool includeSequences;
		bool valid;
		bool leaf;
		bool fileSequence;
	};
	// A link to a folder acts as a folder, so subLink is no leaf. The links dangling and loop are
	// entries in their own right, so they are valid leaves although nothing can be reached through
	// them. The text a.#.exr appears twice to show that the setting alone decides what it names. A
	// path through a missing folder or through a file, as in b.txt/x, is not valid.
	const Case cases[] = {
		{ "b.txt", false, true, true, false },
		{ "sub", true, true, false, false },
		{ "subLink", true, true, false, false },
		{ "missing", true, false, false, false },
		{ "a.#.exr", true, true, true, true },
		{ "a.#.exr", false, false, false, false },
		// Names a sequence, whether or not it has files.
		{ "c.#.exr", true, true, true, true },
		{ "dangling", true, true, true, false },
		{ "loop", true, true, true, false },
		{ "missing/b.txt", true, false, false, false },
		{ "b.txt/x", true, false, false, false },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name + ( c.includeSequences ? " with sequences" : "" ) );
		const FileSystemPath path( folder.file( c.name ), nullptr, c.includeSequences );
		EXPECT_EQ( path.isValid(), c.valid );
		EXPECT_EQ( path.isLeaf(), c.leaf );
		EXPECT_EQ( path.isFileSequence(), c.fileSequence );
	}

	EXPECT_FALSE( FileSystemPath( "" ).isValid() );
	EXPECT_TRUE( FileSystemPath( "/" ).isValid() );
	EXPECT_FALSE( FileSystemPath( "/" ).isLeaf() );
}

TEST( FileSystemPathTest, PropertiesOfEntries )
{
	SequenceFolder folder;
	const std::time_t moment = 1000000000;
	// Set to a fixed past moment, so that it cannot be mistaken for the time at which the test
	// made its files and links.
	fs::last_write_time( folder.path / "b.txt", moment );
	fs::create_symlink( folder.file( "missing" ), folder.path / "dangling" );
	fs::create_symlink( "loop", folder.path / "loop" );
	fs::create_symlink( folder.file( "b.txt" ), folder.path / "link" );

	const FileSystemPath file( folder.file( "b.txt" ), nullptr, true );
	EXPECT_EQ( stringProperty( file, "name" ), "b.txt" );
	EXPECT_EQ( stringProperty( file, "fileSystem:owner" ), currentUser() );
	EXPECT_NE( stringProperty( file, "fileSystem:group" ), "" );
	EXPECT_EQ( sizeProperty( file ), 3u );
	EXPECT_EQ( stringProperty( file, "fileSystem:frameRange" ), "" );
	ConstDateTimeDataPtr time = runTimeCast<const DateTimeData>( file.property( "fileSystem:modificationTime" ) );
	ASSERT_TRUE( time );
	EXPECT_EQ( time->readable(), boost::posix_time::from_time_t( moment ) );

	// A link reports what it leads to.
	const FileSystemPath link( folder.file( "link" ) );
	// The 3 bytes are those of b.txt; the size of the link itself would be the length of the text
	// it holds.
	EXPECT_EQ( sizeProperty( link ), 3u );
	EXPECT_EQ( runTimeCast<const DateTimeData>( link.property( "fileSystem:modificationTime" ) )->readable(), time->readable() );

	const FileSystemPath directory( folder.file( "sub" ) );
	// A folder reports 0 and not the size the system gives for the directory entry.
	EXPECT_EQ( sizeProperty( directory ), 0u );
	EXPECT_EQ( stringProperty( directory, "fileSystem:owner" ), currentUser() );
	EXPECT_EQ( stringProperty( directory, "fileSystem:group" ), stringProperty( file, "fileSystem:group" ) );

	// Entries whose status cannot be read report nothing, rather than
	// failing or inventing values.
	for( const char *name : { "dangling", "loop", "missing" } )
	{
		SCOPED_TRACE( name );
		// Two of these links exist, but properties are read through a link, so they end up like
		// the missing entry.
		const FileSystemPath unreadable( folder.file( name ), nullptr, true );
		EXPECT_EQ( sizeProperty( unreadable ), 0u );
		EXPECT_EQ( stringProperty( unreadable, "fileSystem:owner" ), "" );
		EXPECT_EQ( stringProperty( unreadable, "fileSystem:group" ), "" );
		EXPECT_FALSE( unreadable.property( "fileSystem:modificationTime" ) );
	}

	// An unknown property name gives null and does not throw.
	EXPECT_FALSE( file.property( "fileSystem:other" ) );
}

TEST( FileSystemPathTest, PropertiesOfSequences )
{
	SequenceFolder folder;
	// Leaves a gap at frame 3, which the range has to show as "1-2,4".
	folder.write( "a.4.exr", "4444" );
	fs::last_write_time( folder.path / "a.1.exr", 1000000000 );
	// The newest file is the middle one, so taking the time of the first or last frame would give
	// a wrong answer.
	fs::last_write_time( folder.path / "a.2.exr", 1300000000 );
	fs::last_write_time( folder.path / "a.4.exr", 1200000000 );

	const FileSystemPath sequence( folder.file( "a.#.exr" ), nullptr, true );
	ASSERT_TRUE( sequence.fileSequence() );
	EXPECT_EQ( sequence.fileSequence()->getFileName(), folder.file( "a.#.exr" ) );
	EXPECT_EQ( stringProperty( sequence, "fileSystem:frameRange" ), "1-2,4" );
	// The sum of the member files: 1 + 2 + 4 bytes.
	EXPECT_EQ( sizeProperty( sequence ), 7u );
	EXPECT_EQ(
		runTimeCast<const DateTimeData>( sequence.property( "fileSystem:modificationTime" ) )->readable(),
		boost::posix_time::from_time_t( 1300000000 )
	);
	EXPECT_EQ( stringProperty( sequence, "fileSystem:owner" ), currentUser() );

	// Without sequences the same text names a missing file.
	const FileSystemPath plain( folder.file( "a.#.exr" ), nullptr, false );
	EXPECT_FALSE( plain.fileSequence() );
	EXPECT_EQ( stringProperty( plain, "fileSystem:frameRange" ), "" );
	EXPECT_EQ( sizeProperty( plain ), 0u );

	// A sequence name without files on disk has nothing to report.
	const FileSystemPath empty( folder.file( "c.#.exr" ), nullptr, true );
	// A name can be a valid sequence path and still have no sequence object, so the result of
	// fileSequence() must be checked before use.
	EXPECT_FALSE( empty.fileSequence() );
	EXPECT_EQ( stringProperty( empty, "fileSystem:owner" ), "" );
	EXPECT_EQ( stringProperty( empty, "fileSystem:frameRange" ), "" );
	EXPECT_FALSE( empty.property( "fileSystem:modificationTime" ) );

	// Member files whose status cannot be read are left out of the sums.
	fs::create_symlink( "a.3.exr", folder.path / "a.3.exr" );
	// The new link fills the gap by its name alone, while the size stays at 7 because its status
	// cannot be read. The path was made before the link, so its properties follow what is on disk
	// when they are asked for.
	EXPECT_EQ( stringProperty( sequence, "fileSystem:frameRange" ), "1-4" );
	EXPECT_EQ( sizeProperty( sequence ), 7u );
}

TEST( FileSystemPathTest, SequenceOwnerIsThatOfMostFiles )
{
	if( geteuid() != 0 )
	{
		GTEST_SKIP() << "giving files to another user needs root";
	}
	const passwd *other = getpwnam( "nobody" );
	ASSERT_TRUE( other );

	TemporaryDirectory folder;
	for( const char *name : { "a.1", "a.2", "a.3", "b.1", "b.2" } )
	{
		folder.write( name );
	}
	// A group of -1 leaves the group as it is. One of the three a files and one of the two b files
	// now belong to the other user.
	ASSERT_EQ( chown( folder.file( "a.2" ).c_str(), other->pw_uid, -1 ), 0 );
	ASSERT_EQ( chown( folder.file( "b.1" ).c_str(), other->pw_uid, -1 ), 0 );

	// Two files against one, so the current user wins.
	EXPECT_EQ( stringProperty( FileSystemPath( folder.file( "a.#" ), nullptr, true ), "fileSystem:owner" ), currentUser() );
	// Among equals, the one that reached the count first, in frame order.
	EXPECT_EQ( stringProperty( FileSystemPath( folder.file( "b.#" ), nullptr, true ), "fileSystem:owner" ), other->pw_name );
}

TEST( FileSystemPathTest, PropertyNamesListTheFrameRangeWithSequencesOnly )
{
	std::vector<InternedString> names;
	FileSystemPath( "/" ).propertyNames( names );
	EXPECT_EQ(
		names,
		( std::vector<InternedString>{ "name", "fullName", "fileSystem:owner", "fileSystem:group", "fileSystem:modificationTime", "fileSystem:size" } )
	);
	// Emptied so that the size and the last name below speak for the second call alone.
	names.clear();
	FileSystemPath( "/", nullptr, true ).propertyNames( names );
	EXPECT_EQ( names.back(), InternedString( "fileSystem:frameRange" ) );
	EXPECT_EQ( names.size(), 7u );
}

TEST( FileSystemPathTest, CopiesAndParentsKeepTheKindAndSettings )
{
	// Serves to be recognised: the parent must hold this very filter and not a copy of it.
	PathFilterPtr filter = new RemoveNamesFilter( {} );
	FileSystemPath path( "/a/b.txt", filter, true );
	PathPtr parent = path.parent();
	ASSERT_TRUE( parent->isInstanceOf( FileSystemPathTypeId ) );
	EXPECT_EQ( parent->string(), "/a" );
	EXPECT_EQ( parent->getFilter(), filter.get() );
	EXPECT_TRUE( static_cast<FileSystemPath *>( parent.get() )->getIncludeSequences() );
	// Equality takes in the type, so a plain Path with the same text is a different path.
	EXPECT_NE( *parent, Path( "/a" ) );

	path.setIncludeSequences( false );
	PathPtr copy = path.copy();
	EXPECT_EQ( *copy, path );
	EXPECT_FALSE( static_cast<FileSystemPath *>( copy.get() )->getIncludeSequences() );

	PathChangeCounter counter( &path );
	path.setIncludeSequences( true );
	// Changing the setting is not signalled as a change of the path, so code that depends on the
	// setting cannot learn of it from the signal.
	EXPECT_EQ( counter.count(), 0 );

	EXPECT_STREQ( path.typeName(), "Korvel::FileSystemPath" );
	EXPECT_TRUE( path.isInstanceOf( PathTypeId ) );
	EXPECT_EQ( RunTimeTyped::baseTypeId( FileSystemPathTypeId ), PathTypeId );
}

TEST( FileSystemPathTest, OddNamesAreKeptExactly )
{
	TemporaryDirectory folder;
	// Line breaks, bytes that are not UTF-8, a leading dash, shell syntax and a backslash must all
	// come back byte for byte.
	const std::vector<std::string> odd = { "with space", "new\nline", "bytes\xff\xfe", "-dash", "$(echo x)", "back\\slash" };
	for( const auto &name : odd )
	{
		folder.write( name, "x" );
	}
	// The frame number stands right before a line break, so finding the number must not stop at
	// the end of a line. The two files add a third name, with # for the number.
	folder.write( "frame 1\n.exr" );
	folder.write( "frame 2\n.exr" );

	const FileSystemPath top( folder.path.string(), nullptr, true );
	const std::vector<PathPtr> children = childrenOf( top );
	std::vector<std::string> expected = odd;
	expected.push_back( "frame 1\n.exr" );
	expected.push_back( "frame 2\n.exr" );
	expected.push_back( "frame #\n.exr" );
	EXPECT_EQ( sorted( lastNames( children ) ), sorted( expected ) );
	for( const auto &child : children )
	{
		SCOPED_TRACE( child->string() );
		EXPECT_TRUE( child->isValid() );
		EXPECT_TRUE( child->isLeaf() );
	}

	const FileSystemPath sequence( folder.file( "frame #\n.exr" ), nullptr, true );
	EXPECT_EQ( stringProperty( sequence, "fileSystem:frameRange" ), "1-2" );
	// The one byte written is found again, so the name reached the system unaltered.
	EXPECT_EQ( sizeProperty( FileSystemPath( folder.file( "bytes\xff\xfe" ) ) ), 1u );
}

TEST( FileSystemPathTest, TextsWithNulNameNothing )
{
	// The system would read such a text only up to the NUL, and so answer
	// for another entry than the one named: here the folder, or b.txt.
	SequenceFolder folder;
	// Built by count, because a string made from the literal "\0" would stop at the NUL and be
	// empty.
	const std::string nul( 1, '\0' );
	for( const std::string &text : { folder.path.string() + nul + "x", folder.file( "b.txt" ) + nul + "/../sub", folder.file( "a.#.exr" ) + nul } )
	{
		// Sequences are switched on, as the third text would name a real sequence but for its
		// trailing NUL.
		const FileSystemPath path( text, nullptr, true );
		EXPECT_FALSE( path.isValid() );
		EXPECT_FALSE( path.isLeaf() );
		EXPECT_FALSE( path.isFileSequence() );
		EXPECT_FALSE( path.fileSequence() );
		EXPECT_TRUE( childrenOf( path ).empty() );
		EXPECT_EQ( sizeProperty( path ), 0u );
		EXPECT_EQ( stringProperty( path, "fileSystem:owner" ), "" );
		EXPECT_FALSE( path.property( "fileSystem:modificationTime" ) );
	}
}

TEST( FileSystemPathTest, OneBadEntryDoesNotStopTheListing )
{
	TemporaryDirectory folder;
	folder.write( "a.1" );
	fs::create_symlink( "a.2", folder.path / "a.2" );
	fs::create_symlink( folder.file( "missing" ), folder.path / "a.3" );
	fs::create_directory( folder.path / "closed" );
	// Written before the permissions are taken away, since afterwards an ordinary user could not
	// create it.
	folder.write( "closed/inside" );
	fs::permissions( folder.path / "closed", fs::no_perms );

	const FileSystemPath top( folder.path.string(), nullptr, true );
	const std::vector<std::string> names = lastNames( childrenOf( top ) );
	// The broken links are listed and even make a sequence with a.1, as names alone decide that.
	// The closed folder is listed too, because reading its parent does not require opening it.
	EXPECT_EQ( sorted( names ), sorted( { "a.1", "a.2", "a.3", "closed", "a.#" } ) );

	const FileSystemPath sequence( folder.file( "a.#" ), nullptr, true );
	EXPECT_EQ( stringProperty( sequence, "fileSystem:frameRange" ), "1-3" );
	// Only a.1 has a status to read, so it alone decides the owner.
	EXPECT_EQ( stringProperty( sequence, "fileSystem:owner" ), currentUser() );
}

TEST( FileSystemPathTest, ADirectoryThatCannotBeListedThrows )
{
	TemporaryDirectory folder;
	fs::create_directory( folder.path / "closed" );
	folder.write( "closed/a.1" );
	fs::permissions( folder.path / "closed", fs::no_perms );
	const FileSystemPath closed( folder.file( "closed" ), nullptr, true );
	// Whether an entry exists and is a folder is known without permission to look inside it.
	EXPECT_TRUE( closed.isValid() );
	EXPECT_FALSE( closed.isLeaf() );

	// The check answers with a bool and uses no EXPECT macros, because it may run in a child
	// process, of which the parent sees the exit code alone.
	expectWithPermissionsEnforced(
		[&] {
			try
			{
				childrenOf( closed );
				// Reached when the listing did not throw, which is the failure being looked for.
				return false;
			}
			catch( const fs::filesystem_error & )
			{
			}
			// Its sequences cannot be read either, so they report nothing.
			const FileSystemPath sequence( folder.file( "closed/a.#" ), nullptr, true );
			return
				stringProperty( sequence, "fileSystem:frameRange" ) == "" &&
				sizeProperty( sequence ) == 0 &&
				!sequence.property( "fileSystem:modificationTime" )
			;
		}
	);
}

TEST( FileSystemPathTest, TrimmingAPathOfManyNamesCostsLinearTime )
{
	TemporaryDirectory folder;
	std::string text = folder.path.string();
	// None of these names exists, so all 100,000 have to be dropped before a valid path is left.
	for( int i = 0; i < 100000; ++i )
	{
		text += "/x";
	}
	FileSystemPath path( text, nullptr, true );
	PathChangeCounter counter( &path );

	const auto start = std::chrono::steady_clock::now();
	path.truncateUntilValid();
	const auto elapsed = std::chrono::steady_clock::now() - start;

	EXPECT_EQ( path.string(), folder.path.string() );
	// One signal for the whole trim, not one for every name dropped.
	EXPECT_EQ( counter.count(), 1 );
	// Rebuilding the text after each name dropped would copy 2 * (1 + 2 + ... + 100,000), or about
	// 10,000,000,000 characters, and overrun this limit by far.
	EXPECT_LT( elapsed, std::chrono::seconds( 2 ) );
}

TEST( FileSystemPathTest, ListingAHundredThousandEntries )
{
	TemporaryDirectory folder;
	const int count = 100000;
	for( int i = 0; i < count; ++i )
	{
		// Odd numbers become .exr and even ones .tif, so the folder holds two interleaved
		// sequences of 50,000 files each.
		folder.write( "f." + std::to_string( i ) + ( i % 2 ? ".exr" : ".tif" ) );
	}

	const auto start = std::chrono::steady_clock::now();
	const std::vector<PathPtr> children = childrenOf( FileSystemPath( folder.path.string(), nullptr, true ) );
	const auto elapsed = std::chrono::steady_clock::now() - start;

	// The entries take the indices 0 to count - 1 and the two sequences the two after them.
	// Checking the size first keeps the indexing below within the list.
	ASSERT_EQ( children.size(), count + 2u );
	// The .exr sequence comes first although the first file written is f.0.tif.
	EXPECT_EQ( children[count]->names().back().string(), "f.#.exr" );
	EXPECT_EQ( children[count + 1]->names().back().string(), "f.#.tif" );
	EXPECT_LT( elapsed, std::chrono::seconds( 10 ) );
}
