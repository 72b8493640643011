/*
 * Tests the root of an application's component tree: its two built-in children for scripts and
 * preferences, which children and parents are accepted, the clipboard, and where preferences are
 * saved. The clipboard test follows an object from the caller into a copy held by the root, with
 * the changed signal counting real changes. The preferences tests point HOME at a temporary
 * directory, because asking for the location creates directories there, and use a subclass which
 * records file names instead of writing files.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/Preferences.h"
#include "Korvel/graph/ScriptContainer.h"
#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <fstream>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// A root as the scripting layer makes it, which can save preferences.
class SavingRoot : public ApplicationRoot
{

	public :

		// The name given here becomes the last part of the preferences path, which is why the
		// expected location ends in "app".
		SavingRoot() : ApplicationRoot( "app" ) {}

		// The call without arguments works out the default file name and passes it on to this
		// overload. Declaring this one hides the inherited overloads, hence the using declaration
		// below.
		void savePreferences( const std::string &fileName ) const override
		{
			savedTo.push_back( fileName );
		}

		using ApplicationRoot::savePreferences;

		// Mutable because savePreferences() is const but has to record its argument.
		mutable std::vector<std::string> savedTo;

};

} // namespace

TEST( ApplicationRootTest, Types )
{
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110008 ), "Korvel::ApplicationRoot" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110008 ), 110000u );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110034 ), "Korvel::Preferences" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110034 ), 110001u );

	ApplicationRootPtr root = new ApplicationRoot;
	EXPECT_EQ( root->getName(), "ApplicationRoot" );
	EXPECT_TRUE( root->isInstanceOf( "Korvel::GraphComponent" ) );
	EXPECT_FALSE( root->isInstanceOf( NodeTypeId ) );

	// The script container has an id and a bare name of its own, but is not
	// registered.
	const ScriptContainer *scripts = root->scripts();
	// Asserted rather than expected, as the lines after it dereference the pointer.
	ASSERT_TRUE( scripts );
	EXPECT_EQ( scripts->typeId(), 110009u );
	EXPECT_STREQ( scripts->typeName(), "ScriptContainer" );
	EXPECT_TRUE( scripts->isInstanceOf( "ScriptContainer" ) );
	EXPECT_TRUE( scripts->isInstanceOf( GraphComponentTypeId ) );
	EXPECT_FALSE( scripts->isInstanceOf( NodeTypeId ) );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110009 ), "" );

	const Preferences *preferences = root->preferences();
	ASSERT_TRUE( preferences );
	EXPECT_TRUE( preferences->isInstanceOf( NodeTypeId ) );
	EXPECT_TRUE( preferences->isInstanceOf( "Korvel::Preferences" ) );
	ASSERT_TRUE( preferences->userPlug() );
}

TEST( ApplicationRootTest, ChildrenAndRefusals )
{
	ApplicationRootPtr root = new ApplicationRoot( "root" );
	// The constructor makes both children, in this order.
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "scripts", "preferences" } ) );
	EXPECT_EQ( root->getChild( "scripts" ), root->scripts() );
	EXPECT_EQ( root->getChild( "preferences" ), root->preferences() );

	// A refusal by the parent gives the types of both components. A refusal by the child, as in
	// the next check, gives only the names.
	EXPECT_THROWS_WITH_TEXT(
		std::exception,
		[&] { root->addChild( new GraphComponent( "third" ) ); },
		"Parent \"root\" ( of type Korvel::ApplicationRoot ) rejects child \"third\" ( of type Korvel::GraphComponent )."
	);
	GraphComponentPtr parent = new GraphComponent( "parent" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { parent->addChild( root ); }, "Child \"root\" rejects parent \"parent\"." );
	// A refused addChild() leaves the child without a parent.
	EXPECT_FALSE( root->parent() );

	ScriptContainer *scripts = root->scripts();
	EXPECT_THROWS_WITH_TEXT(
		std::exception,
		[&] { scripts->addChild( new Node( "node" ) ); },
		"Parent \"scripts\" ( of type ScriptContainer ) rejects child \"node\" ( of type Korvel::Node )."
	);
	ScriptNodePtr script = new ScriptNode( "script" );
	scripts->addChild( script );
	EXPECT_EQ( script->applicationRoot(), root.get() );
	EXPECT_EQ( static_cast<const ScriptNode *>( script.get() )->applicationRoot(), root.get() );

	// A script lives only in a script container.
	NodePtr node = new Node( "node" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { node->addChild( new ScriptNode( "other" ) ); }, "Child \"other\" rejects parent \"node\"." );
	// The temporary pointer owns the script until the whole expression has been evaluated. With no
	// parent there is no root to find, and the answer is null.
	EXPECT_FALSE( ScriptNodePtr( new ScriptNode )->applicationRoot() );

	// Preferences hold plugs, never nodes, and live only under a root.
	Preferences *preferences = root->preferences();
	preferences->addChild( new Plug( "pref" ) );
	EXPECT_THROWS_WITH_TEXT(
		std::exception,
		[&] { preferences->addChild( new Node( "node" ) ); },
		"Parent \"preferences\" ( of type Korvel::Preferences ) rejects child \"node\" ( of type Korvel::Node )."
	);
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { node->addChild( new Preferences ); }, "Child \"Preferences\" rejects parent \"node\"." );
}

TEST( ApplicationRootTest, ReplacedChildrenAreNotFound )
{
	ApplicationRootPtr root = new ApplicationRoot( "root" );
	// With one of its two children gone, the root accepts a plain component in its place, though
	// it refused one while it had both.
	root->removeChild( root->scripts() );
	root->addChild( new GraphComponent( "scripts" ) );
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "preferences", "scripts" } ) );
	// A child with the right name but another type gives null, not a pointer cast to a type it
	// does not have.
	EXPECT_FALSE( root->scripts() );

	root->removeChild( root->preferences() );
	root->addChild( new GraphComponent( "preferences" ) );
	EXPECT_FALSE( root->preferences() );
	// The cast selects the const overload, which has to give the same null.
	EXPECT_FALSE( static_cast<const ApplicationRoot *>( root.get() )->preferences() );
}

TEST( ApplicationRootTest, Clipboard )
{
	ApplicationRootPtr root = new ApplicationRoot;
	EXPECT_EQ( root->getClipboardContents(), nullptr );

	int emitted = 0;
	// The slot counts emissions, so a call which changes nothing shows up as a count that stays
	// where it was.
	root->clipboardContentsChangedSignal().connect( [&]( ApplicationRoot *r ) {
		EXPECT_EQ( r, root.get() );
		++emitted;
	} );

	Tavrix::CompoundDataPtr data = new Tavrix::CompoundData;
	data->writable()["a"] = new Tavrix::IntData( 1 );
	root->setClipboardContents( data.get() );
	EXPECT_EQ( emitted, 1 );
	const Tavrix::Object *held = root->getClipboardContents();
	ASSERT_TRUE( held );
	EXPECT_NE( held, data.get() );
	EXPECT_TRUE( held->isEqualTo( data.get() ) );

	// An equal object changes nothing; the clipboard keeps its own copy.
	Tavrix::CompoundDataPtr equal = new Tavrix::CompoundData;
	equal->writable()["a"] = new Tavrix::IntData( 1 );
	root->setClipboardContents( equal.get() );
	EXPECT_EQ( emitted, 1 );
	// The same pointer as before: the equal object was not stored in place of the first.
	EXPECT_EQ( root->getClipboardContents(), held );

	// Changing the caller's object later does not reach the clipboard.
	data->writable()["b"] = new Tavrix::IntData( 2 );
	EXPECT_TRUE( root->getClipboardContents()->isEqualTo( equal.get() ) );

	// This is the pointer first passed in, but its value has gained "b" since. The comparison is
	// by value against the held copy, so this counts as a change and the count goes from 1 to 2.
	root->setClipboardContents( data.get() );
	EXPECT_EQ( emitted, 2 );
	EXPECT_TRUE( root->getClipboardContents()->isEqualTo( data.get() ) );

	Tavrix::StringDataPtr text = new Tavrix::StringData( "text" );
	root->setClipboardContents( text.get() );
	EXPECT_EQ( emitted, 3 );

	// Null is refused before anything is touched: no signal is emitted and the text set last stays
	// on the clipboard.
	EXPECT_THROW( root->setClipboardContents( nullptr ), Tavrix::InvalidArgumentException );
	EXPECT_EQ( emitted, 3 );
	EXPECT_TRUE( root->getClipboardContents()->isEqualTo( text.get() ) );
}

TEST( ApplicationRootTest, PreferencesLocation )
{
	TemporaryDirectory home;
	SavingRoot root;
	const std::string expected = home.path.string() + "/korvel/startup/app";
	{
		EnvironmentScope homeScope( "HOME", home.path.string() );
		// Asking has a side effect, as the next line shows: the directories down to the root's
		// name exist afterwards.
		EXPECT_EQ( root.preferencesLocation(), expected );
		EXPECT_TRUE( boost::filesystem::is_directory( expected ) );
		// Asking again, with the directory there, gives the same answer.
		EXPECT_EQ( root.preferencesLocation(), expected );
		EXPECT_EQ( root.defaultPreferencesFileName(), expected + "/preferences.py" );

		root.savePreferences();
		EXPECT_EQ( root.savedTo, ( std::vector<std::string>{ expected + "/preferences.py" } ) );
	}

	// Clears away what was created above, so that the check after the next block can show that
	// nothing is created while HOME is unset.
	boost::filesystem::remove_all( home.path / "korvel" );
	{
		EnvironmentScope homeScope( "HOME", std::nullopt );
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root.preferencesLocation(); }, "$HOME environment variable not set" );
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root.defaultPreferencesFileName(); }, "$HOME environment variable not set" );
	}
	EXPECT_FALSE( boost::filesystem::exists( home.path / "korvel" ) );

	// A file where a directory must go.
	{
		EnvironmentScope homeScope( "HOME", home.path.string() );
		// Here "korvel" is a directory but "startup" is a plain file, so the last directory cannot
		// be made. The Boost exception reaches the caller unchanged.
		boost::filesystem::create_directories( home.path / "korvel" );
		// The temporary stream is closed at the end of the statement, so the file is there before
		// the location is asked for.
		std::ofstream( ( home.path / "korvel" / "startup" ).string() ) << "x";
		EXPECT_THROW( root.preferencesLocation(), boost::filesystem::filesystem_error );
	}
}

TEST( ApplicationRootTest, BaseRootCannotSavePreferences )
{
	TemporaryDirectory home;
	// HOME is set so that the default file name can be worked out. The error then comes from the
	// saving itself and not from a missing variable.
	EnvironmentScope homeScope( "HOME", home.path.string() );
	ApplicationRootPtr root = new ApplicationRoot( "app" );
	const std::string text = "Cannot save preferences from an ApplicationRoot not created in Python.";
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root->savePreferences(); }, text );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root->savePreferences( home.file( "p.py" ) ); }, text );
	EXPECT_FALSE( boost::filesystem::exists( home.file( "p.py" ) ) );
}
