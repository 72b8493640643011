/*
 * Feeds lists of paths to two path filters and compares what is left, in order, with the expected
 * names or objects. The tables use plain names: `filtered` turns them into paths, runs the filter
 * and reads the last names back. `PropertyPath` serves where a property must have a certain type
 * or a path must fail. Errors go to a message handler installed for one test, whose list is
 * cleared between steps. The setters are checked by counting emissions of the change signal.
 */
#include "paths/PathTestUtils.h"

#include "Korvel/paths/LeafPathFilter.h"
#include "Korvel/paths/MatchPatternPathFilter.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Korvel;
using namespace PathTest;
using namespace Tavrix;

namespace
{

// The filter edits the list in place. The list comes from a path without a filter of its own, so
// whatever is missing afterwards was removed by `filter`.
std::vector<std::string> filtered( const PathFilter *filter, const std::vector<std::string> &names )
{
	std::vector<PathPtr> paths = items( names );
	filter->filter( paths );
	return lastNames( paths );
}

/// A leaf whose properties are a string "label" and an int "size", or that
/// fails to give them.
class PropertyPath : public Path
{

	public :

		PropertyPath( const std::string &path, bool fails = false )
			:	Path( path ), m_fails( fails )
		{
		}

		bool isLeaf() const override
		{
			if( m_fails )
			{
				throw Exception( "No leaf today" );
			}
			return true;
		}

		ConstRunTimeTypedPtr property( const InternedString &name ) const override
		{
			if( name == "label" )
			{
				// Needs a path with at least one name: "/a" gives "label of a".
				return new StringData( "label of " + names().back().string() );
			}
			if( name == "size" )
			{
				return new IntData( 10 );
			}
			// The "name" property still comes from the base class, so these paths can be matched
			// by name too.
			return Path::property( name );
		}

	private :

		bool m_fails;

};

} // namespace

TEST( MatchPatternPathFilterTest, KeepsWhatMatches )
{
	// Names with a "." are leaves, the others not (see `ItemPath`).
	const std::vector<std::string> names = { "a.exr", "b.EXR", "c.tif", "dir", "dir.exr", "x exr", ".hidden", ".hiddenDir.d" };
	struct Case
	{
		const char *description;
		std::vector<std::string> patterns;
		bool leafOnly;
		bool inverted;
		std::vector<std::string> kept;
	};
	// With leaves only, a path that is not a leaf is kept without being matched: for "*.exr" the
	// names "dir" and "x exr" have no "." and stay, while the leaves "b.EXR" and "c.tif" go.
	// Matching respects case. In the inverted rows kept and removed swap places, so having no
	// patterns keeps everything instead of nothing.
	const Case cases[] = {
		{ "one extension, leaves only", { "*.exr" }, true, false, { "a.exr", "dir", "dir.exr", "x exr" } },
		{ "one extension, everything", { "*.exr" }, false, false, { "a.exr", "dir.exr" } },
		{ "either case", { "*.exr", "*.EXR" }, true, false, { "a.exr", "b.EXR", "dir", "dir.exr", "x exr" } },
		{ "hidden, inverted", { ".*" }, false, true, { "a.exr", "b.EXR", "c.tif", "dir", "dir.exr", "x exr" } },
		{ "no patterns", {}, false, false, {} },
		{ "no patterns, inverted", {}, false, true, names },
		{ "a space is part of the pattern", { "x exr" }, false, false, { "x exr" } },
		{ "not two patterns", { "a.exr c.tif" }, false, false, {} },
		{ "sets, escapes and single characters", { "[ab].???", "\\.hidden" }, false, false, { "a.exr", "b.EXR", ".hidden" } },
		{ "the empty pattern", { "" }, false, false, {} },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.description );
		MatchPatternPathFilterPtr filter = new MatchPatternPathFilter( c.patterns, "name", c.leafOnly );
		filter->setInverted( c.inverted );
		EXPECT_EQ( filtered( filter.get(), names ), c.kept );
	}
}

TEST( MatchPatternPathFilterTest, OtherPropertiesMustBeStrings )
{
	CapturingMessageHandlerPtr messages = new CapturingMessageHandler;
	MessageHandler::Scope scope( messages );

	std::vector<PathPtr> paths = { new PropertyPath( "/a" ), new PropertyPath( "/b" ), new Path( "/" ) };
	MatchPatternPathFilterPtr label = new MatchPatternPathFilter( { "label of a" }, "label" );
	// `filter` edits its argument, so each run works on a copy of the pointers and `paths` stays
	// whole to compare against.
	std::vector<PathPtr> kept = paths;
	label->filter( kept );
	EXPECT_EQ( kept, ( std::vector<PathPtr>{ paths[0] } ) );
	// The one message is for "/", which has no "label"; "/b" has a string that does not match and
	// is dropped silently.
	EXPECT_EQ( messages->messages().size(), 1u );
	EXPECT_EQ( messages->messages()[0].message, "Expected StringData" );
	messages->clear();

	// A path without names has nothing to match, so it is kept only when
	// inverted.
	MatchPatternPathFilterPtr name = new MatchPatternPathFilter( { "*" } );
	kept = paths;
	name->filter( kept );
	EXPECT_EQ( kept.size(), 2u );
	name->setInverted( true );
	kept = paths;
	name->filter( kept );
	EXPECT_EQ( kept, ( std::vector<PathPtr>{ paths[2] } ) );

	MatchPatternPathFilterPtr size = new MatchPatternPathFilter( { "*" }, "size" );
	kept = paths;
	size->filter( kept );
	EXPECT_TRUE( kept.empty() );
	using Message = CapturingMessageHandler::Message;
	const Message expected = { MessageHandler::Error, "MatchPatternPathFilter", "Expected StringData" };
	// One message for each path: two have an int and "/" has no "size". Nothing was cleared since
	// the runs of the "name" filter, so the exact count also shows that those reported nothing.
	EXPECT_EQ( messages->messages(), ( std::vector<Message>( 3, expected ) ) );
	messages->clear();

	// Failures of the path itself are reported the same way.
	kept = { new PropertyPath( "/c", /* fails = */ true ), paths[0] };
	// Leaves only, because that makes the filter ask `isLeaf`, which throws for "/c". The failure
	// costs only that path: "/a" comes after it and is still kept.
	MatchPatternPathFilterPtr leaves = new MatchPatternPathFilter( { "*" }, "name", /* leafOnly = */ true );
	leaves->filter( kept );
	EXPECT_EQ( kept, ( std::vector<PathPtr>{ paths[0] } ) );
	EXPECT_EQ( messages->messages(), ( std::vector<Message>{ { MessageHandler::Error, "MatchPatternPathFilter", "No leaf today" } } ) );
}

TEST( MatchPatternPathFilterTest, SettersEmitOnlyForChanges )
{
	MatchPatternPathFilterPtr filter = new MatchPatternPathFilter( { "*.exr" } );
	EXPECT_EQ( filter->getPropertyName(), InternedString( "name" ) );
	FilterChangeCounter counter( filter.get() );

	filter->setMatchPatterns( { "*.exr" } );
	filter->setPropertyName( "name" );
	filter->setInverted( false );
	EXPECT_EQ( counter.count(), 0 );

	// Four real changes give four emissions; disabling the filter first does not silence the later
	// ones.
	filter->setEnabled( false );
	filter->setMatchPatterns( { "*.exr", "*.tif" } );
	filter->setPropertyName( "label" );
	filter->setInverted( true );
	EXPECT_EQ( counter.count(), 4 );
	EXPECT_EQ( filter->getMatchPatterns(), ( std::vector<std::string>{ "*.exr", "*.tif" } ) );
	EXPECT_EQ( filter->getPropertyName(), InternedString( "label" ) );
	EXPECT_TRUE( filter->getInverted() );

	EXPECT_STREQ( filter->typeName(), "Korvel::MatchPatternPathFilter" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( MatchPatternPathFilterTypeId ), PathFilterTypeId );
}

TEST( LeafPathFilterTest, RemovesLeavesKeepingTheOrder )
{
	LeafPathFilterPtr filter = new LeafPathFilter;
	EXPECT_EQ( filtered( filter.get(), { "a.txt", "dir", "b.txt", "other", "c.txt" } ), ( std::vector<std::string>{ "dir", "other" } ) );
	EXPECT_STREQ( filter->typeName(), "Korvel::LeafPathFilter" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( LeafPathFilterTypeId ), PathFilterTypeId );
}
