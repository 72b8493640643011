/*
 * Checks how a path splits and joins its text, which edits it accepts and how often it announces a
 * change. The edit tables start each row from a fresh path, apply one edit held as a function, and
 * compare the resulting text and the number of emissions. Building a `PathChangeCounter` has an
 * effect the filter tests depend on: it asks for the path's change signal, and from then on the
 * path listens to its filter. `ShallowPath` replaces the validity rule so that truncation has
 * something to remove, and `ListPath` supplies children without a file system.
 */
#include "paths/PathTestUtils.h"

#include "support/ExpectThrow.h"

#include "Korvel/paths/Path.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <functional>
#include <string>
#include <vector>

using namespace Korvel;
using namespace PathTest;
using namespace Tavrix;

namespace
{

std::string stringProperty( const Path &path, const char *name )
{
	// The cast gives null both for a missing property and for one that is not a string; the marker
	// keeps these apart from the empty string that a path without names gives.
	ConstStringDataPtr value = runTimeCast<const StringData>( path.property( name ) );
	return value ? value->readable() : "<no string>";
}

std::vector<std::string> strings( const Path::Names &names )
{
	return std::vector<std::string>( names.begin(), names.end() );
}

} // namespace

TEST( PathTest, TextIsSplitAtSlashes )
{
	struct Case
	{
		std::string text;
		std::string root;
		std::vector<std::string> names;
		std::string string;
		bool isEmpty;
	};
	// A leading slash becomes the root and empty pieces vanish, so "/a//b/" has the root "/" and
	// two names and is written back as "/a/b". Only "" is empty: "/" has no names but still has a
	// root. Spaces, newlines and bytes such as "\xff" are kept as they are.
	const Case cases[] = {
		{ "/a//b/", "/", { "a", "b" }, "/a/b", false },
		{ "a/b", "", { "a", "b" }, "a/b", false },
		{ "//a", "/", { "a" }, "/a", false },
		{ "/", "/", {}, "/", false },
		{ "", "", {}, "", true },
		{ "a b/\xff\n", "", { "a b", "\xff\n" }, "a b/\xff\n", false },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.text );
		const Path path( c.text );
		EXPECT_EQ( path.root().string(), c.root );
		EXPECT_EQ( strings( path.names() ), c.names );
		EXPECT_EQ( path.string(), c.string );
		EXPECT_EQ( path.isEmpty(), c.isEmpty );
		// For the base class, valid means no more than not empty.
		EXPECT_EQ( path.isValid(), !c.isEmpty );
		EXPECT_FALSE( path.isLeaf() );
		EXPECT_EQ( stringProperty( path, "name" ), c.names.empty() ? "" : c.names.back() );
		EXPECT_EQ( stringProperty( path, "fullName" ), c.string );
	}
}

TEST( PathTest, NamesConstructorKeepsTheRootAndChecksTheNames )
{
	const Path relative( Path::Names{ "a", "b" }, "" );
	EXPECT_EQ( relative.string(), "a/b" );
	// The root goes in front as it is, with no slash added after it: "C:" and "a" give "C:a".
	const Path drive( Path::Names{ "a" }, "C:" );
	EXPECT_EQ( drive.string(), "C:a" );

	// Such names would not survive being written and read again: "a" and "b/c" would come back as
	// three names, and an empty name would vanish.
	EXPECT_THROWS_WITH_TEXT( Exception, [] { Path( Path::Names{ "a", "b/c" } ); }, "Path name contains '/'." );
	EXPECT_THROWS_WITH_TEXT( Exception, [] { Path( Path::Names{ "a", "" } ); }, "Path name is empty." );
}

TEST( PathTest, PropertiesOfTheBaseClass )
{
	const Path path( "/a/b" );
	std::vector<InternedString> names;
	path.propertyNames( names );
	EXPECT_EQ( names, ( std::vector<InternedString>{ "name", "fullName" } ) );
	// An unknown property gives null and does not throw.
	EXPECT_FALSE( path.property( "fileSystem:size" ) );

	std::vector<PathPtr> children;
	path.children( children );
	EXPECT_TRUE( children.empty() );
}

TEST( PathTest, EditsEmitOnlyWhenTheyChangeSomething )
{
	struct Case
	{
		const char *description;
		std::string start;
		std::function<void ( Path & )> edit;
		std::string result;
		int emissions;
	};
	// The setters compare root and names, not the text they are given, so "/a/b/" is no change to
	// "/a/b" but "a/b" is. Ranges leave out their end: `set( 0, 2, { "x" } )` on "/a/b/c" replaces
	// "a" and "b" and gives "/x/c", and a begin equal to the end inserts. `remove` emits even for
	// the empty range from 1 to 1.
	const Case cases[] = {
		{ "same text", "/a/b", []( Path &p ) { p.setFromString( "/a/b" ); }, "/a/b", 0 },
		{ "same text with a trailing slash", "/a/b", []( Path &p ) { p.setFromString( "/a/b/" ); }, "/a/b", 0 },
		{ "same names, other root", "/a/b", []( Path &p ) { p.setFromString( "a/b" ); }, "a/b", 1 },
		{ "new text", "/a/b", []( Path &p ) { p.setFromString( "/c" ); }, "/c", 1 },
		{ "equal path", "/a/b", []( Path &p ) { const Path other( "/a/b" ); p.setFromPath( &other ); }, "/a/b", 0 },
		{ "other path", "/a/b", []( Path &p ) { const Path other( "x" ); p.setFromPath( &other ); }, "x", 1 },
		{ "append", "/a", []( Path &p ) { p.append( "b" ); }, "/a/b", 1 },
		{ "set the same name", "/a/b", []( Path &p ) { p.set( 1, "b" ); }, "/a/b", 0 },
		{ "set a name", "/a/b", []( Path &p ) { p.set( 0, "c" ); }, "/c/b", 1 },
		{ "set an equal range", "/a/b/c", []( Path &p ) { p.set( 1, 3, { "b", "c" } ); }, "/a/b/c", 0 },
		{ "set a range of the same length", "/a/b/c", []( Path &p ) { p.set( 1, 3, { "x", "y" } ); }, "/a/x/y", 1 },
		{ "set a shorter range", "/a/b/c", []( Path &p ) { p.set( 0, 2, { "x" } ); }, "/x/c", 1 },
		{ "set an empty range, inserting", "/a/b", []( Path &p ) { p.set( 1, 1, { "x", "y" } ); }, "/a/x/y/b", 1 },
		{ "set at the end, appending", "/a/b", []( Path &p ) { p.set( 2, 2, { "c" } ); }, "/a/b/c", 1 },
		{ "set a range to nothing", "/a/b/c", []( Path &p ) { p.set( 0, 3, {} ); }, "/", 1 },
		{ "remove a name", "/a/b/c", []( Path &p ) { p.remove( 1 ); }, "/a/c", 1 },
		{ "remove a range", "/a/b/c", []( Path &p ) { p.remove( 0, 2 ); }, "/c", 1 },
		{ "remove an empty range", "/a/b/c", []( Path &p ) { p.remove( 1, 1 ); }, "/a/b/c", 1 },
		{ "truncate a valid path", "/a/b", []( Path &p ) { p.truncateUntilValid(); }, "/a/b", 0 },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.description );
		Path path( c.start );
		// Attached before the edit, so that it sees what the edit emits; it also checks that the
		// signal names this path.
		PathChangeCounter counter( &path );
		c.edit( path );
		EXPECT_EQ( path.string(), c.result );
		EXPECT_EQ( counter.count(), c.emissions );
	}
}

TEST( PathTest, RefusedEditsChangeNothing )
{
	struct Case
	{
		const char *description;
		std::function<void ( Path & )> edit;
		std::string error;
	};
	// The path has three names, so 3 is one past the last. The range form of `set` may begin
	// there, to append, and refuses only 4; `set` of a single name and both forms of `remove`
	// refuse 3 already.
	const Case cases[] = {
		{ "append a name with a slash", []( Path &p ) { p.append( "x/y" ); }, "Path name contains '/'." },
		{ "append an empty name", []( Path &p ) { p.append( "" ); }, "Path name is empty." },
		{ "set a name with a slash", []( Path &p ) { p.set( 0, "x/y" ); }, "Path name contains '/'." },
		{ "set past the end", []( Path &p ) { p.set( 3, "x" ); }, "Index out of range" },
		{ "set a range past the end", []( Path &p ) { p.set( 4, 4, { "x" } ); }, "Index out of range" },
		{ "set a range ending past the end", []( Path &p ) { p.set( 1, 4, { "x" } ); }, "Index out of range" },
		{ "set a reversed range", []( Path &p ) { p.set( 2, 1, { "x" } ); }, "Range end is before range begin" },
		{ "set a range to an empty name", []( Path &p ) { p.set( 0, 1, { "x", "" } ); }, "Path name is empty." },
		{ "set a range to a name with a slash", []( Path &p ) { p.set( 0, 1, { "x/y" } ); }, "Path name contains '/'." },
		{ "remove past the end", []( Path &p ) { p.remove( 3 ); }, "Index out of range" },
		{ "remove a range at the end", []( Path &p ) { p.remove( 3, 3 ); }, "Index out of range" },
		{ "remove a range ending past the end", []( Path &p ) { p.remove( 0, 4 ); }, "Index out of range" },
		{ "remove a reversed range", []( Path &p ) { p.remove( 2, 1 ); }, "Range end is before range begin" },
		{ "set from no path", []( Path &p ) { p.setFromPath( nullptr ); }, "Path::setFromPath : \"path\" must not be null." },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.description );
		Path path( "/a/b/c" );
		PathChangeCounter counter( &path );
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { c.edit( path ); }, c.error );
		// Arguments have to be checked before the first change: in `set( 0, 1, { "x", "" } )` the
		// good name "x" must not have been stored when the empty one is refused.
		EXPECT_EQ( path.string(), "/a/b/c" );
		EXPECT_EQ( counter.count(), 0 );
	}
}

namespace
{

/// A path that is valid while it has at most `limit` names.
class ShallowPath : public Path
{

	public :

		ShallowPath( const std::string &path, size_t limit )
			:	Path( path ), m_limit( limit )
		{
		}

		bool isValid() const override
		{
			++validityChecks;
			return names().size() <= m_limit;
		}

		// Counted in a const method, hence mutable. Tests read it to see how often truncation
		// asked.
		mutable size_t validityChecks = 0;

	private :

		size_t m_limit;

};

} // namespace

TEST( PathTest, TruncateUntilValidRemovesTrailingNamesAndEmitsOnce )
{
	// With four names and a limit of 2, "d" and "c" are taken off and "/a/b" stays. The two
	// removals share one emission.
	ShallowPath path( "/a/b/c/d", 2 );
	PathChangeCounter counter( &path );
	path.truncateUntilValid();
	EXPECT_EQ( path.string(), "/a/b" );
	EXPECT_EQ( counter.count(), 1 );

	// No prefix is valid: every name goes, and the name-less path is not
	// asked.
	ShallowPath never( "/a/b/c", 0 );
	PathChangeCounter neverCounter( &never );
	never.truncateUntilValid();
	EXPECT_EQ( never.string(), "/" );
	EXPECT_EQ( neverCounter.count(), 1 );
	// Asked with three, two and one name left.
	EXPECT_EQ( never.validityChecks, 3u );

	ShallowPath nameless( "/", 0 );
	PathChangeCounter namelessCounter( &nameless );
	nameless.truncateUntilValid();
	// Without names there is nothing to take off, so the path is neither asked nor changed.
	EXPECT_EQ( namelessCounter.count(), 0 );
	EXPECT_EQ( nameless.validityChecks, 0u );
}

TEST( PathTest, EqualityCopiesAndParents )
{
	const Path absolute( "/a/b" );
	const Path relative( "a/b" );
	// The root takes part in equality; the filter, further down, does not.
	EXPECT_NE( absolute, relative );
	EXPECT_EQ( absolute, Path( Path::Names{ "a", "b" }, "/" ) );
	EXPECT_NE( absolute, Path( "/a/c" ) );
	EXPECT_NE( absolute, Path( "/a" ) );

	PathFilterPtr filter = new RemoveNamesFilter( {} );
	const Path filtered( "/a/b", filter );
	EXPECT_EQ( filtered, absolute );
	PathPtr copy = filtered.copy();
	EXPECT_EQ( *copy, filtered );
	EXPECT_EQ( copy->getFilter(), filter.get() );

	PathPtr parent = filtered.parent();
	EXPECT_EQ( parent->string(), "/a" );
	EXPECT_EQ( parent->getFilter(), filter.get() );
	EXPECT_EQ( filtered.string(), "/a/b" );
	// A path with a root but no names gives null for its parent, whereas the parent of "a" exists
	// and is the empty path.
	EXPECT_FALSE( Path( "/" ).parent() );
	EXPECT_EQ( Path( "a" ).parent()->string(), "" );
}

TEST( PathTest, FilterIsConnectedOnlyWhileTheSignalExists )
{
	PathFilterPtr filter = new RemoveNamesFilter( {} );
	Path path( "/a", filter );
	// A filter given to the constructor is not listened to yet: the path connects to it once its
	// own signal is asked for.
	EXPECT_EQ( filter->changedSignal().num_slots(), 0u );
	EXPECT_FALSE( path.havePathChangedSignal() );

	// Without the signal a change of filter connects nothing.
	PathFilterPtr other = new RemoveNamesFilter( {} );
	path.setFilter( other );
	EXPECT_EQ( other->changedSignal().num_slots(), 0u );
	path.setFilter( filter );

	// Asks for the path's signal, which creates it and connects the path to its current filter.
	PathChangeCounter counter( &path );
	EXPECT_TRUE( path.havePathChangedSignal() );
	EXPECT_EQ( filter->changedSignal().num_slots(), 1u );
	filter->setEnabled( false );
	EXPECT_EQ( counter.count(), 1 );
	// Already disabled, so the filter emits nothing and the path has nothing to pass on.
	filter->setEnabled( false );
	EXPECT_EQ( counter.count(), 1 );

	path.setFilter( filter );
	EXPECT_EQ( counter.count(), 1 );
	path.setFilter( other );
	EXPECT_EQ( counter.count(), 2 );
	// Replacing the filter must also drop the old connection, or changes to a filter no longer in
	// use would still be announced, which the next step tries.
	EXPECT_EQ( filter->changedSignal().num_slots(), 0u );
	filter->setEnabled( true );
	EXPECT_EQ( counter.count(), 2 );
	other->setEnabled( false );
	EXPECT_EQ( counter.count(), 3 );

	path.setFilter( nullptr );
	EXPECT_EQ( counter.count(), 4 );
	EXPECT_EQ( other->changedSignal().num_slots(), 0u );

	{
		Path watched( "/b", filter );
		// Asking for the signal is enough to connect the filter, even with nobody listening to the
		// path.
		watched.pathChangedSignal();
		EXPECT_EQ( filter->changedSignal().num_slots(), 1u );
	}
	EXPECT_EQ( filter->changedSignal().num_slots(), 0u );
	// The filter was enabled, so this really emits, after `watched` is gone: a connection left
	// behind would call into a destroyed path.
	filter->setEnabled( false );
}

TEST( PathTest, ChildrenAreFilteredUnlessTheFilterIsDisabled )
{
	PathFilterPtr filter = new RemoveNamesFilter( { "b" } );
	const ListPath path( "/dir", { "a", "b", "c" }, filter );

	std::vector<PathPtr> children;
	path.children( children );
	EXPECT_EQ( lastNames( children ), ( std::vector<std::string>{ "a", "c" } ) );
	EXPECT_EQ( children[0]->string(), "/dir/a" );

	filter->setEnabled( false );
	// Emptied so that the second call is judged on its own.
	children.clear();
	path.children( children );
	EXPECT_EQ( lastNames( children ), ( std::vector<std::string>{ "a", "b", "c" } ) );
}

TEST( PathTest, FilterUserDataAndEnabling )
{
	PathFilterPtr filter = new RemoveNamesFilter( {} );
	CompoundData *userData = filter->userData();
	EXPECT_TRUE( userData->readable().empty() );
	EXPECT_EQ( filter->userData(), userData );

	CompoundDataPtr given = new CompoundData;
	// `RemoveNamesFilter` has no constructor that takes user data, so this class inherits those of
	// the base class and filters nothing.
	class GivenFilter : public PathFilter
	{
		public :
			using PathFilter::PathFilter;
		protected :
			void doFilter( std::vector<PathPtr> & ) const override {}
	};
	PathFilterPtr withData = new GivenFilter( given );
	// The filter hands back the very object it was given.
	EXPECT_EQ( withData->userData(), given.get() );

	FilterChangeCounter counter( filter.get() );
	EXPECT_TRUE( filter->getEnabled() );
	filter->setEnabled( true );
	EXPECT_EQ( counter.count(), 0 );
	filter->setEnabled( false );
	EXPECT_FALSE( filter->getEnabled() );
	EXPECT_EQ( counter.count(), 1 );
}

TEST( PathTest, RunTimeTyping )
{
	const Path path;
	EXPECT_EQ( path.typeId(), PathTypeId );
	EXPECT_STREQ( path.typeName(), "Korvel::Path" );
	EXPECT_TRUE( path.isInstanceOf( "Korvel::Path" ) );
	EXPECT_TRUE( path.isInstanceOf( Tavrix::RunTimeTypedTypeId ) );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( PathFilterTypeId ), "Korvel::PathFilter" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( PathTypeId ), Tavrix::RunTimeTypedTypeId );
}

TEST( PathTest, ManyNamesCostLinearTime )
{
	// Nothing here measures time. Work that is quadratic in the number of names would take some
	// 10000000000 steps and show as a test that hardly ends.
	const size_t count = 100000;
	std::string text;
	for( size_t i = 0; i < count; ++i )
	{
		// Names repeat after "n99", so only 100 distinct ones are made. The text has a leading
		// slash and no empty pieces, so `string` can give it back unchanged.
		text += "/n" + std::to_string( i % 100 );
	}

	// A limit of 0 makes the path invalid as long as it has a name, so the truncation below has to
	// go through all of them.
	ShallowPath path( text, 0 );
	ASSERT_EQ( path.names().size(), count );
	EXPECT_EQ( path.string(), text );
	EXPECT_EQ( *path.copy(), path );

	path.set( 0, count, Path::Names( count, "x" ) );
	EXPECT_EQ( path.names().size(), count );
	// Leaves index 0 and index 99999, the two ends.
	path.remove( 1, count - 1 );
	EXPECT_EQ( path.string(), "/x/x" );

	path.setFromString( text );
	PathChangeCounter counter( &path );
	path.truncateUntilValid();
	EXPECT_TRUE( path.names().empty() );
	EXPECT_EQ( counter.count(), 1 );
}
