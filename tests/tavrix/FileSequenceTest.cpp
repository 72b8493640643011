/*
 * Checks how frames and file names turn into each other: frame lists become compact text, hashes
 * in a name stand for padded numbers, and loose names or directory entries are grouped into
 * sequences. Results are reduced to pairs of name and frame text, so that tables of cases can
 * compare them by value. The listing tests work on real entries in a temporary directory, and the
 * last test bounds the time that grouping takes.
 */
#include "support/ExpectThrow.h"
#include "support/TemporaryDirectory.h"

#include "Tavrix/Exception.h"
#include "Tavrix/FileSequence.h"
#include "Tavrix/FileSequenceFunctions.h"
#include "Tavrix/FrameList.h"

#include "boost/filesystem/operations.hpp"
#include "boost/regex.hpp"

#include "gtest/gtest.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Tavrix;
using TestSupport::TemporaryDirectory;

namespace
{

using Found = std::vector<std::pair<std::string, std::string>>;

/// Each sequence's name and frame list text, in order.
Found describe( const std::vector<FileSequencePtr> &sequences )
{
	Found result;
	for( const auto &sequence : sequences )
	{
		result.emplace_back( sequence->getFileName(), sequence->getFrameList().asString() );
	}
	return result;
}

Found find( const std::vector<std::string> &names, size_t minSequenceSize )
{
	std::vector<FileSequencePtr> sequences;
	findSequences( names, sequences, minSequenceSize );
	return describe( sequences );
}

} // namespace

TEST( FileSequenceTest, FrameListText )
{
	const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
	const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
	struct Case
	{
		std::vector<FrameList::Frame> frames;
		std::string text;
	};
	// Frames are sorted and repeats dropped first. Two frames form a range only when one apart, so
	// 1 and 3 give "1,3", while 5, 7, 9 give "5-9x2". From the lowest value to 0 is 2^63, one more
	// than the type holds, so that row has no range; the last row's step of 2^63 - 1 just fits.
	const Case cases[] = {
		{ {}, "" },
		{ { 5 }, "5" },
		{ { 1, 2 }, "1-2" },
		{ { 1, 3 }, "1,3" },
		{ { 3, 1, 2, 2 }, "1-3" },
		{ { 1, 2, 3, 10 }, "1-3,10" },
		{ { 1, 2, 3, 5, 7, 9 }, "1-3,5-9x2" },
		{ { 0, 10, 20, 21 }, "0-20x10,21" },
		{ { 1, 2, 4, 8 }, "1-2,4,8" },
		{ { -3, -2, -1 }, "-3--1" },
		{ { lowest, 0, highest }, "-9223372036854775808,0,9223372036854775807" },
		{ { lowest, -1, highest - 1 }, "-9223372036854775808-9223372036854775806x9223372036854775807" },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.text );
		EXPECT_EQ( FrameList( c.frames ).asString(), c.text );
	}
	EXPECT_EQ( FrameList( { 3, 1, 3 } ).asList(), ( std::vector<FrameList::Frame>{ 1, 3 } ) );
}

TEST( FileSequenceTest, NamesHoldOneRunOfHashesInTheirLastComponent )
{
	struct Case
	{
		std::string name;
		bool valid;
	};
	// Hashes in directory parts don't count: "/shots/a#b/render.#.exr" is valid, while
	// "render.#.exr/x" has none in its last component. A newline has to match like other
	// characters.
	const Case cases[] = {
		{ "render.####.exr", true },
		{ "#", true },
		{ "/shots/a#b/render.#.exr", true },
		{ "dir\nwith newline/frame#", true },
		{ "render.exr", false },
		{ "a#b#.exr", false },
		{ "render.#.exr/x", false },
		{ "dir/", false },
		{ "", false },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.name );
		// The validator and the constructor must agree: a name that the expression rejects is
		// refused with an exception quoting it.
		EXPECT_EQ( boost::regex_match( c.name, FileSequence::fileNameValidator() ), c.valid );
		if( c.valid )
		{
			EXPECT_EQ( FileSequence( c.name, FrameList() ).getFileName(), c.name );
		}
		else
		{
			EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { FileSequence( c.name, FrameList() ); }, "Invalid file sequence name \"" + c.name + "\"" );
		}
	}
}

TEST( FileSequenceTest, FileNamesArePadded )
{
	// File names follow ascending frame order, not the order given. Four hashes pad to four digits
	// without counting the sign, so -3 becomes -0003, and 12345 is written in full.
	const FileSequence padded( "dir/render.####.exr", FrameList( { 7, 12345, -3 } ) );
	EXPECT_EQ( padded.getPadding(), 4u );
	EXPECT_EQ(
		padded.fileNames(),
		( std::vector<std::string>{ "dir/render.-0003.exr", "dir/render.0007.exr", "dir/render.12345.exr" } )
	);
	EXPECT_EQ( padded.fileNameForFrame( 0 ), "dir/render.0000.exr" );
	// The lowest value has no positive counterpart in 64 bits, so its digits can't be had by
	// simply negating it.
	EXPECT_EQ( padded.fileNameForFrame( std::numeric_limits<std::int64_t>::min() ), "dir/render.-9223372036854775808.exr" );

	const FileSequence unpadded( "a#b/#", FrameList( { 7, 100 } ) );
	EXPECT_EQ( unpadded.getPadding(), 1u );
	EXPECT_EQ( unpadded.fileNames(), ( std::vector<std::string>{ "a#b/7", "a#b/100" } ) );
}

// The frame number is the last run of digits in the last path component, and the text around it
// must match. So shot2_v003 and shot2_v004 join, while shot3_v004 is left with one frame and
// dropped.
TEST( FileSequenceTest, FindSequences )
{
	struct Case
	{
		const char *description;
		std::vector<std::string> names;
		size_t minSequenceSize;
		// Order matters: results are sorted by name, and '#' precedes '.' in ASCII, so a.##.exr
		// comes before a.#.exr.
		Found found;
	};
	// Leading zeros fix a width that numbers may outgrow but not fall short of: 12000 joins 0998
	// under ####, while 5 can't join 01 under ##. If several widths fit, the widest wins, so a.100
	// goes with a.001 and not a.01. A hash in the last component rules a name out, since a#.#
	// would hold two runs and ## would read as wider padding.
	const Case cases[] = {
		{ "unpadded", { "render.2.exr", "b.txt", "render.1.exr", "render.10.exr" }, 2, { { "render.#.exr", "1-2,10" } } },
		{ "padded", { "render.0001.exr", "render.0002.exr", "render.0003.exr" }, 2, { { "render.####.exr", "1-3" } } },
		{ "numbers outgrowing their padding", { "a.0998.exr", "a.0999.exr", "a.1000.exr", "a.12000.exr" }, 2, { { "a.####.exr", "998-1000,12000" } } },
		{ "numbers too short for the padding", { "a.01.exr", "a.02.exr", "a.5.exr" }, 1, { { "a.##.exr", "1-2" }, { "a.#.exr", "5" } } },
		{ "too few frames", { "a.01.exr", "a.02.exr", "a.5.exr" }, 2, { { "a.##.exr", "1-2" } } },
		{ "the widest padding that fits", { "a.01", "a.001", "a.100", "a.10" }, 1, { { "a.##", "1,10" }, { "a.###", "1,100" } } },
		{ "a zero", { "a.0", "a.1" }, 2, { { "a.#", "0-1" } } },
		{ "the last run of digits", { "shot2_v003.exr", "shot2_v004.exr", "shot3_v004.exr" }, 2, { { "shot2_v###.exr", "3-4" } } },
		{ "digits in directories only", { "s1/v2/a.exr", "s1/v3/a.exr", "s2/a.exr" }, 1, {} },
		{ "directories apart", { "s1/r.1.exr", "s2/r.1.exr", "s1/r.2.exr" }, 1, { { "s1/r.#.exr", "1-2" }, { "s2/r.#.exr", "1" } } },
		{ "digits alone", { "0001", "0002", "17" }, 1, { { "#", "17" }, { "####", "1-2" } } },
		{ "hashes in the name", { "a#.1.exr", "a#.2.exr", "#1", "#2" }, 1, {} },
		{ "hashes in a directory", { "a#/1", "a#/2" }, 2, { { "a#/#", "1-2" } } },
		{ "too many digits", { "a.1234567890123456789.exr", "a.123456789012345678.exr" }, 1, { { "a.#.exr", "123456789012345678" } } },
		{ "repeated names", { "a.1", "a.1", "a.2" }, 2, { { "a.#", "1-2" } } },
		{ "odd characters", { "a b\n\xff.1", "a b\n\xff.2" }, 2, { { "a b\n\xff.#", "1-2" } } },
		{ "no names", {}, 1, {} },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.description );
		EXPECT_EQ( find( c.names, c.minSequenceSize ), c.found );
	}
}

TEST( FileSequenceTest, FindSequencesAppends )
{
	// The second call adds after the first one's results without sorting them again, so b stays
	// ahead of a.
	std::vector<FileSequencePtr> sequences;
	findSequences( { "b.1", "b.2" }, sequences );
	findSequences( { "a.1", "a.2" }, sequences );
	EXPECT_EQ( describe( sequences ), ( Found{ { "b.#", "1-2" }, { "a.#", "1-2" } } ) );
}

TEST( FileSequenceTest, ListingADirectory )
{
	TemporaryDirectory directory;
	for( const char *name : { "render.0001.exr", "render.0002.exr", "render.0004.exr", "b.txt", "c.1.txt" } )
	{
		directory.write( name );
	}
	boost::filesystem::create_directory( directory.path / "shot1" );
	boost::filesystem::create_directory( directory.path / "shot2" );

	std::vector<FileSequencePtr> sequences;
	ls( directory.path.string(), sequences, 2 );
	EXPECT_EQ( describe( sequences ), ( Found{ { "render.####.exr", "1-2,4" }, { "shot#", "1-2" } } ) );

	FileSequencePtr sequence;
	// This overload looks up one sequence by path and keeps the directory in its name, where the
	// listing above gives bare names.
	ls( directory.file( "render.####.exr" ), sequence, 2 );
	ASSERT_TRUE( sequence );
	EXPECT_EQ( sequence->getFileName(), directory.file( "render.####.exr" ) );
	EXPECT_EQ( sequence->getFrameList().asString(), "1-2,4" );
	EXPECT_EQ( sequence->fileNames().front(), directory.file( "render.0001.exr" ) );

	ls( directory.file( "c.#.txt" ), sequence, 1 );
	ASSERT_TRUE( sequence );
	EXPECT_EQ( sequence->getFrameList().asString(), "1" );

	struct Case
	{
		std::string sequencePath;
		size_t minSequenceSize;
	};
	// The reasons differ: too few frames, a padding of two or one where the files use four, no
	// hashes, a missing directory, and a parent that is a plain file. The result is null, not an
	// exception.
	const Case absent[] = {
		{ directory.file( "c.#.txt" ), 2 },
		{ directory.file( "render.##.exr" ), 1 },
		{ directory.file( "render.#.exr" ), 1 },
		{ directory.file( "render.0001.exr" ), 1 },
		{ directory.file( "missing/render.####.exr" ), 1 },
		{ directory.file( "b.txt/render.####.exr" ), 1 },
	};
	for( const auto &c : absent )
	{
		SCOPED_TRACE( c.sequencePath );
		// Starting from a non-null pointer shows that ls itself clears it.
		sequence = new FileSequence( "x#", FrameList() );
		ls( c.sequencePath, sequence, c.minSequenceSize );
		EXPECT_FALSE( sequence );
	}

	// A NUL would cut the text short, naming the directory itself.
	const std::string nul( 1, '\0' );
	ls( directory.path.string() + nul + "/render.####.exr", sequence, 1 );
	EXPECT_FALSE( sequence );

	sequences.clear();
	ls( directory.file( "missing" ), sequences, 1 );
	ls( directory.file( "b.txt" ), sequences, 1 );
	ls( directory.path.string() + nul + "x", sequences, 1 );
	EXPECT_TRUE( sequences.empty() );
}

TEST( FileSequenceTest, ListingAnUnreadableDirectoryThrows )
{
	TemporaryDirectory directory;
	// The link's relative target is its own name, so resolving it fails with an error. That is
	// different from an absent directory, which gives an empty result and no exception.
	boost::filesystem::create_symlink( "loop", directory.path / "loop" );
	const std::string loop = directory.file( "loop" );

	std::vector<FileSequencePtr> sequences;
	EXPECT_THROWS_WITH_TEXT(
		IOException, [&] { ls( loop, sequences, 1 ); },
		"Unable to list directory \"" + loop + "\": Too many levels of symbolic links"
	);
	FileSequencePtr sequence;
	EXPECT_THROWS_WITH_TEXT(
		IOException, [&] { ls( loop + "/a.#", sequence, 1 ); },
		"Unable to list directory \"" + loop + "/\": Too many levels of symbolic links"
	);
}

TEST( FileSequenceTest, ManyNamesAreGroupedInNearLinearTime )
{
	// 100,000 names in 100 sequences, and as many names that belong to
	// none: a quadratic grouping would take minutes here.
	std::vector<std::string> names;
	for( int sequence = 0; sequence < 100; ++sequence )
	{
		for( int frame = 1; frame <= 1000; ++frame )
		{
			names.push_back( "shot" + std::to_string( sequence ) + "/render." + std::to_string( frame ) + ".exr" );
			names.push_back( "notes" + std::to_string( sequence ) + "_" + std::to_string( frame ) + "x.txt" );
		}
	}

	const auto start = std::chrono::steady_clock::now();
	std::vector<FileSequencePtr> sequences;
	findSequences( names, sequences, 2 );
	const auto elapsed = std::chrono::steady_clock::now() - start;

	// Both shapes of name form 100 sequences of 1000 frames. Sorted by name, the notes ones fill 0
	// to 99 and the shot ones start at 100.
	ASSERT_EQ( sequences.size(), 200u );
	EXPECT_EQ( sequences[0]->getFileName(), "notes0_#x.txt" );
	EXPECT_EQ( sequences[100]->getFileName(), "shot0/render.#.exr" );
	EXPECT_EQ( sequences[100]->getFrameList().asString(), "1-1000" );
	EXPECT_LT( elapsed, std::chrono::seconds( 5 ) );
}
