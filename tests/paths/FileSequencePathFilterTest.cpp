/*
 * Checks which paths a FileSequencePathFilter keeps in its different modes, and how
 * createStandardFilter() combines that filter with pattern filters. Temporary folders supply real
 * files, folders and links, since the outcome depends on what is on disk as well as on the name.
 * Most tests pass a hand-made list through a filter and compare the last names left; others attach
 * the filter to a FileSystemPath and list its children. The tests of the standard filter also read
 * its members by position, so the order in which it adds them matters here.
 */
#include "paths/PathTestUtils.h"

#include "support/TemporaryDirectory.h"

#include "Korvel/paths/FileSequencePathFilter.h"
#include "Korvel/paths/FileSystemPath.h"
#include "Korvel/paths/MatchPatternPathFilter.h"

#include "Tavrix/SimpleTypedData.h"

#include "boost/filesystem/operations.hpp"

#include "gtest/gtest.h"

#include <set>
#include <string>
#include <vector>

using namespace Korvel;
using namespace PathTest;
using namespace Tavrix;
using TestSupport::TemporaryDirectory;

namespace fs = boost::filesystem;

namespace
{

using Keep = FileSequencePathFilter::Keep;

/// The children of `folder` with sequences, in a fixed order: the plain
/// entries in the order given, then the sequence paths.
std::vector<PathPtr> listing( const TemporaryDirectory &folder, const std::vector<std::string> &entries, const std::vector<std::string> &sequences )
{
	// The paths are made with sequences switched on, so that a name such as a.#.exr stands for a
	// sequence and not for a missing file.
	std::vector<PathPtr> result;
	for( const auto &name : entries )
	{
		result.push_back( new FileSystemPath( folder.file( name ), nullptr, true ) );
	}
	for( const auto &name : sequences )
	{
		result.push_back( new FileSystemPath( folder.file( name ), nullptr, true ) );
	}
	return result;
}

// Takes the list by value because the filter removes paths in place; the caller's list stays whole
// and can serve the next case.
std::vector<std::string> kept( const PathFilter *filter, std::vector<PathPtr> paths )
{
	filter->filter( paths );
	return lastNames( paths );
}

/// The "UI" hints of a filter's user data, by name, as text.
std::string hint( PathFilter *filter, const char *name )
{
	// Each way of finding no text gives its own marker, so a failed comparison shows whether the
	// "UI" group, the named hint or a readable type was lacking.
	const CompoundData *ui = filter->userData()->member<CompoundData>( "UI" );
	if( !ui )
	{
		return "<no UI>";
	}
	const auto &members = ui->readable();
	auto it = members.find( name );
	if( it == members.end() )
	{
		return "<none>";
	}
	if( auto text = runTimeCast<const StringData>( it->second.get() ) )
	{
		return text->readable();
	}
	if( auto flag = runTimeCast<const BoolData>( it->second.get() ) )
	{
		return flag->readable() ? "true" : "false";
	}
	return "<other>";
}

std::vector<PathFilterPtr> membersOf( const CompoundPathFilter *compound )
{
	std::vector<PathFilterPtr> members;
	compound->getFilters( members );
	return members;
}

} // namespace

TEST( FileSequencePathFilterTest, ModesKeepTheirKinds )
{
	TemporaryDirectory folder;
	folder.write( "a.1.exr" );
	folder.write( "a.2.exr" );
	folder.write( "b.txt" );
	fs::create_directory( folder.path / "sub" );
	fs::create_directory( folder.path / "shot7" );
	// Two of these links lead to themselves, loop without a digit and a.3.exr with one, so their
	// status cannot be read. The link to b.txt resolves, and dangling leads to nothing.
	fs::create_symlink( "loop", folder.path / "loop" );
	fs::create_symlink( "a.3.exr", folder.path / "a.3.exr" );
	fs::create_symlink( folder.file( "b.txt" ), folder.path / "link" );
	fs::create_symlink( folder.file( "missing" ), folder.path / "dangling" );

	const std::vector<PathPtr> paths = listing(
		folder, { "a.1.exr", "a.2.exr", "b.txt", "sub", "shot7", "loop", "a.3.exr", "link", "dangling" }, { "a.#.exr" }
	);
	struct Case
	{
		int mode;
		std::vector<std::string> kept;
	};
	// The modes are sums of bits: 1 keeps plain files, 2 numbered files and 4 sequences, so 5
	// keeps what 1 and 4 keep. Folders stay in every row, even shot7 with its digit. The broken
	// links loop and dangling survive only in mode 7, while a.3.exr counts as numbered by its name
	// although it cannot be read.
	const Case cases[] = {
		{ 7, { "a.1.exr", "a.2.exr", "b.txt", "sub", "shot7", "loop", "a.3.exr", "link", "dangling", "a.#.exr" } },
		{ 1, { "b.txt", "sub", "shot7", "link" } },
		{ 5, { "b.txt", "sub", "shot7", "link", "a.#.exr" } },
		{ 2, { "a.1.exr", "a.2.exr", "sub", "shot7", "a.3.exr" } },
		{ 4, { "sub", "shot7", "a.#.exr" } },
		{ 3, { "a.1.exr", "a.2.exr", "b.txt", "sub", "shot7", "a.3.exr", "link" } },
		{ 0, { "sub", "shot7" } },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.mode );
		FileSequencePathFilterPtr filter = new FileSequencePathFilter( Keep( c.mode ) );
		EXPECT_EQ( kept( filter.get(), paths ), c.kept );
	}

	// The same filter over the real listing, in whatever order the folder
	// gives it.
	const FileSystemPath top( folder.path.string(), new FileSequencePathFilter( Keep( 5 ) ), true );
	std::vector<PathPtr> children;
	top.children( children );
	const std::vector<std::string> names = lastNames( children );
	// Compared as sets because a folder lists its entries in no fixed order.
	EXPECT_EQ( std::set<std::string>( names.begin(), names.end() ), ( std::set<std::string>{ "b.txt", "sub", "shot7", "link", "a.#.exr" } ) );
}

TEST( FileSequencePathFilterTest, FrameNumbersComeFromTheFileNameOnly )
{
	// Every folder name here holds digits; only the file's own name counts.
	TemporaryDirectory folder;
	fs::create_directories( folder.path / "shot2" / "v3" );
	folder.write( "shot2/v3/notes.txt" );
	folder.write( "shot2/v3/take4.txt" );
	const std::vector<PathPtr> paths = listing( folder, { "shot2/v3/notes.txt", "shot2/v3/take4.txt" }, {} );
	FileSequencePathFilterPtr plain = new FileSequencePathFilter( FileSequencePathFilter::PlainFiles );
	// The folders shot2 and v3 would make notes.txt look numbered if the whole path were searched
	// for digits.
	EXPECT_EQ( kept( plain.get(), paths ), ( std::vector<std::string>{ "notes.txt" } ) );
	FileSequencePathFilterPtr numbered = new FileSequencePathFilter( FileSequencePathFilter::NumberedFiles );
	EXPECT_EQ( kept( numbered.get(), paths ), ( std::vector<std::string>{ "take4.txt" } ) );
}

TEST( FileSequencePathFilterTest, OtherPathsAreKept )
{
	FileSequencePathFilterPtr filter = new FileSequencePathFilter( Keep( 0 ) );
	std::vector<PathPtr> paths = { new Path( "/no/such/a.1.exr" ), nullptr, new FileSystemPath( "/no/such/a.1.exr" ) };
	// With no kind kept, the missing FileSystemPath is dropped, but the plain Path and the null
	// entry are not this filter's to judge. The null must stay in its place, at index 1.
	filter->filter( paths );
	EXPECT_EQ( paths.size(), 2u );
	EXPECT_FALSE( paths[1] );

	// A filter made without a mode keeps even a path that is not on disk.
	FileSequencePathFilterPtr everything = new FileSequencePathFilter;
	paths = { new FileSystemPath( "/no/such/a.1.exr" ) };
	everything->filter( paths );
	EXPECT_EQ( paths.size(), 1u );
}

TEST( FileSequencePathFilterTest, SetModeEmitsOnlyForAChange )
{
	FileSequencePathFilterPtr filter = new FileSequencePathFilter( FileSequencePathFilter::PlainFiles );
	FilterChangeCounter counter( filter.get() );
	// Setting the mode it already has must stay silent; the next call, with another mode, is the
	// first to signal.
	filter->setMode( FileSequencePathFilter::PlainFiles );
	EXPECT_EQ( counter.count(), 0 );
	filter->setMode( FileSequencePathFilter::Everything );
	EXPECT_EQ( counter.count(), 1 );
	EXPECT_EQ( filter->getMode(), FileSequencePathFilter::Everything );

	EXPECT_STREQ( filter->typeName(), "Korvel::FileSequencePathFilter" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( FileSequencePathFilterTypeId ), PathFilterTypeId );
}

TEST( FileSequencePathFilterTest, StandardFilterWithoutExtensions )
{
	CompoundPathFilterPtr standard = FileSystemPath::createStandardFilter();
	const std::vector<PathFilterPtr> members = membersOf( standard.get() );
	ASSERT_EQ( members.size(), 2u );

	auto hidden = runTimeCast<MatchPatternPathFilter>( members[0] );
	ASSERT_TRUE( hidden );
	EXPECT_TRUE( hidden->getEnabled() );
	// Inverted, the pattern removes the names it matches, so while this filter is enabled names
	// with a leading dot are hidden. Its label speaks of showing them, the opposite of the enabled
	// state, which is what the invertEnabled hint accompanies.
	EXPECT_TRUE( hidden->getInverted() );
	EXPECT_EQ( hidden->getMatchPatterns(), ( std::vector<std::string>{ ".*" } ) );
	EXPECT_EQ( hint( hidden.get(), "label" ), "Show hidden files" );
	EXPECT_EQ( hint( hidden.get(), "invertEnabled" ), "true" );

	auto search = runTimeCast<MatchPatternPathFilter>( members[1] );
	ASSERT_TRUE( search );
	// The search member starts disabled, so the standard filter does not narrow a listing by it
	// until it is switched on.
	EXPECT_FALSE( search->getEnabled() );
	EXPECT_FALSE( search->getInverted() );
	EXPECT_EQ( search->getMatchPatterns(), ( std::vector<std::string>{ "" } ) );
	EXPECT_EQ( hint( search.get(), "editable" ), "true" );
	EXPECT_EQ( hint( search.get(), "label" ), "<none>" );
}

TEST( FileSequencePathFilterTest, StandardFilterWithExtensionsAndSequences )
{
	CompoundPathFilterPtr standard = FileSystemPath::createStandardFilter( { "exr", "TIF" }, "", true );
	const std::vector<PathFilterPtr> members = membersOf( standard.get() );
	// The extension and sequence filters come before the hidden-files and search filters, which
	// move from positions 0 and 1 to 2 and 3.
	ASSERT_EQ( members.size(), 4u );

	auto extension = runTimeCast<MatchPatternPathFilter>( members[0] );
	ASSERT_TRUE( extension );
	// Every extension gives four patterns: lower and upper case, each alone and each followed by a
	// space and more text. Two extensions make eight, and "TIF" gives the same patterns as "tif"
	// would.
	const std::vector<std::string> patterns = { "*.exr", "*.EXR", "*.exr *", "*.EXR *", "*.tif", "*.TIF", "*.tif *", "*.TIF *" };
	EXPECT_EQ( extension->getMatchPatterns(), patterns );
	EXPECT_EQ( hint( extension.get(), "label" ), "Show only .exr, .tif files" );

	auto sequences = runTimeCast<FileSequencePathFilter>( members[1] );
	ASSERT_TRUE( sequences );
	// Numbered files are dropped and their sequences kept, so a run of frames is listed once.
	EXPECT_EQ( sequences->getMode(), Keep( 5 ) );
	EXPECT_EQ( hint( sequences.get(), "label" ), "<no UI>" );

	EXPECT_TRUE( runTimeCast<MatchPatternPathFilter>( members[2] )->getInverted() );
	EXPECT_FALSE( members[3]->getEnabled() );

	// The label given replaces the generated one without touching the patterns. Leaving out the
	// last argument leaves out the sequence filter, hence three members and not four.
	CompoundPathFilterPtr labelled = FileSystemPath::createStandardFilter( { "exr", "TIF" }, "Images" );
	auto labelledExtension = runTimeCast<MatchPatternPathFilter>( membersOf( labelled.get() )[0] );
	EXPECT_EQ( hint( labelledExtension.get(), "label" ), "Images" );
	EXPECT_EQ( labelledExtension->getMatchPatterns(), patterns );
	EXPECT_EQ( membersOf( labelled.get() ).size(), 3u );
}

TEST( FileSequencePathFilterTest, StandardFilterOverAFolder )
{
	TemporaryDirectory folder;
	for( const char *name : { "a.exr", "B.EXR", "c.txt", ".hidden.exr", "s.1.exr", "s.2.exr" } )
	{
		folder.write( name );
	}
	fs::create_directory( folder.path / "sub" );
	fs::create_directory( folder.path / ".git" );

	// c.txt fails the extension patterns, .hidden.exr passes them but falls to the hidden-files
	// filter, and s.1.exr and s.2.exr give way to their sequence. B.EXR stays because of the
	// upper-case pattern.
	const FileSystemPath top( folder.path.string(), FileSystemPath::createStandardFilter( { "exr" }, "", true ), true );
	std::vector<PathPtr> children;
	top.children( children );
	const std::vector<std::string> names = lastNames( children );
	// The extension filter keeps folders (it looks at leaves only); the
	// hidden-files filter does not.
	EXPECT_EQ( std::set<std::string>( names.begin(), names.end() ), ( std::set<std::string>{ "a.exr", "B.EXR", "sub", "s.#.exr" } ) );
}
