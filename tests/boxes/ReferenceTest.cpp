/*
 * Loads references from small text files written to a temporary directory and checks what a load,
 * a reload, an undo and a failure leave behind. The fixture installs hooks that carry out the
 * statements of these files, points the search path at the directory and records the file name at
 * every load signal. Most tests load one file, edit the reference by hand, then load again and see
 * which edits were carried over. Loads replace the plugs that came from the file, so plugs are
 * looked up by path again after a load.
 */
#include "Korvel/boxes/Reference.h"

#include "boxes/BoxTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/DeclarativeScript.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "boost/filesystem.hpp"

#include "gtest/gtest.h"

#include <fstream>

using namespace Korvel;
using namespace Tavrix;

namespace
{

/// A script holding a reference, with the declarative hooks installed and
/// the reference search path pointing at a directory of its own.
struct ReferenceFixture : public ::testing::Test
{
	// The first entry of the search path does not exist, so a file is found only if the search
	// goes on to the second.
	ReferenceFixture()
		:	environment( "KORVEL_REFERENCE_PATHS", "/nonexistent:" + directory.path.string() ),
			script( new ScriptNode ), reference( new Reference( "r" ) )
	{
		// Loading needs a script above the reference and throws without one, so this has to happen
		// before any test loads.
		script->addChild( reference );
		// The name is read when the signal arrives, not when the load was asked for. Undoing the
		// first load therefore adds an empty name to the list.
		reference->referenceLoadedSignal().connect( [this]( Reference *r ) { loadedNames.push_back( r->fileName() ); } );
	}

	void write( const std::string &name, const std::string &text )
	{
		// The stream is a temporary, so it is flushed and closed at the end of the statement and
		// the file is complete before a load reads it. Writing to the same name again replaces the
		// content.
		std::ofstream( ( directory.path / name ).string() ) << text;
	}

	void undoableLoad( const std::string &fileName )
	{
		// Makes the whole load one step for undo. Tests that do not undo call load directly
		// instead.
		UndoScope scope( script );
		reference->load( fileName );
	}

	/// An outside node with an "out" and an "in" plug.
	Node *outsideNode( const std::string &name )
	{
		NodePtr node = new Node( name );
		node->addChild( BoxTest::intPlug( "in", Plug::In, Plug::Default | Plug::Dynamic ) );
		node->addChild( BoxTest::intPlug( "out", Plug::Out, Plug::Default | Plug::Dynamic ) );
		script->addChild( node );
		// The script now owns the node, so the raw pointer outlives the local smart pointer.
		return node.get();
	}

	// The path starts at the reference and may lead below the "user" plug. The result should not
	// be kept over a load, which puts new plugs in place of the old ones.
	IntPlug *intPlug( const std::string &path )
	{
		return reference->descendant<IntPlug>( path );
	}

	TestSupport::DeclarativeScript hooks;
	// Must be declared before the environment member: members are initialised in the order of
	// declaration, and the search path is built from this directory's path. They are destroyed in
	// reverse, so the environment goes first.
	GraphTest::TemporaryDirectory directory;
	GraphTest::EnvironmentScope environment;
	ScriptNodePtr script;
	ReferencePtr reference;
	// One entry per signal, in order, so a test can also see that a failed load sent none.
	std::vector<std::string> loadedNames;
};

// Plug flags in the files: 14 is the default set, 15 adds Dynamic.
const std::string g_first =
	"node Korvel::Node inner\n"
	"plug inner Korvel::IntPlug in In 15\n"
	"plug . Korvel::IntPlug a In 15 5\n"
	"plug . Korvel::IntPlug b In 15 5\n"
	"plug . Korvel::IntPlug c In 15 5\n"
	"plug . Korvel::IntPlug gone In 15\n"
	"plug . Korvel::IntPlug out Out 15\n"
	"plug user Korvel::IntPlug fromFile In 15\n"
	"meta a label file%20label\n"
	"connect a inner.in\n";

// Differs from the first file where a reload has to show it: the node is now "inner2", the
// defaults go from 5 to 6, and "gone", the label and the inner connection are missing.
const std::string g_second =
	"node Korvel::Node inner2\n"
	"plug . Korvel::IntPlug a In 15 6\n"
	"plug . Korvel::IntPlug b In 15 6\n"
	"plug . Korvel::IntPlug c In 15 6\n"
	"plug . Korvel::IntPlug out Out 15\n"
	"plug user Korvel::IntPlug fromFile In 15\n";

} // namespace

TEST_F( ReferenceFixture, ExportedBoxLoadsWithItsNodesPlugsValuesAndMetadata )
{
	BoxPtr box = new Box( "box" );
	script->addChild( box );
	NodePtr inner = new Node( "inner" );
	inner->addChild( BoxTest::intPlug( "in", Plug::In, Plug::Default | Plug::Dynamic ) );
	inner->addChild( BoxTest::intPlug( "out", Plug::Out, Plug::Default | Plug::Dynamic ) );
	box->addChild( inner );
	// The promoted plug has the type of the inner one, here an int plug, which is what the cast
	// relies on.
	auto *promotedIn = static_cast<IntPlug *>( box->promotePlug( inner->getChild<Plug>( "in" ) ) );
	box->promotePlug( inner->getChild<Plug>( "out" ) );
	promotedIn->setValue( 4 );
	Metadata::registerValue( promotedIn, "label", new StringData( "Input" ) );
	// This key must not reach the reference, while "description" on the same box must. The two
	// together show that the box's metadata is passed on selectively.
	Metadata::registerValue( box.get(), "childNodesAreReadOnly", new BoolData( true ) );
	Metadata::registerValue( box.get(), "description", new StringData( "a box" ) );
	// Exported to a full path but loaded by its bare name, so the search path is used, and the
	// name is kept as it was given.
	box->exportForReference( ( directory.path / "box.krf" ).string() );

	reference->load( "box.krf" );

	EXPECT_EQ( reference->fileName(), "box.krf" );
	EXPECT_EQ( loadedNames, std::vector<std::string>{ "box.krf" } );
	Node *loadedInner = reference->getChild<Node>( "inner" );
	ASSERT_TRUE( loadedInner );
	IntPlug *in = intPlug( "in" );
	ASSERT_TRUE( in );
	// Both directions are checked: the outer input drives the inner plug, and the inner output
	// drives the outer one.
	EXPECT_EQ( loadedInner->getChild<Plug>( "in" )->getInput(), in );
	EXPECT_EQ( reference->getChild<Plug>( "out" )->getInput(), loadedInner->getChild<Plug>( "out" ) );
	EXPECT_EQ( in->getValue(), 4 );
	// The reference's own plugs lose the Dynamic flag that they had in the file.
	EXPECT_FALSE( in->getFlags( Plug::Dynamic ) );
	EXPECT_TRUE( loadedInner->getChild<Plug>( "in" )->getFlags( Plug::Dynamic ) ) << "the inner nodes keep the flags the file gives";
	ASSERT_TRUE( Metadata::value<StringData>( in, "label" ) );
	EXPECT_EQ( Metadata::value<StringData>( in, "label" )->readable(), "Input" );
	EXPECT_FALSE( reference->hasMetadataEdit( in, "label" ) ) << "metadata of the file is not an edit";
	EXPECT_TRUE( Metadata::value<StringData>( reference.get(), "description" ) );
	EXPECT_FALSE( Metadata::valueInternal( reference.get(), "childNodesAreReadOnly", true ) );
	EXPECT_TRUE( reference->isReferencePlug( in ) );
}

TEST_F( ReferenceFixture, ReloadKeepsConnectionsValuesAndMetadataEdits )
{
	write( "first.krf", g_first );
	write( "second.krf", g_second );
	reference->load( "first.krf" );

	Node *source = outsideNode( "source" );
	Node *destination = outsideNode( "destination" );
	Node *other = outsideNode( "other" );
	intPlug( "a" )->setInput( source->getChild<Plug>( "out" ) );
	destination->getChild<Plug>( "in" )->setInput( reference->getChild<Plug>( "out" ) );
	// "gone" is connected on both sides and has no counterpart in the second file, so both
	// connections must be dropped without stopping the load.
	intPlug( "gone" )->setInput( source->getChild<Plug>( "out" ) );
	other->getChild<Plug>( "in" )->setInput( intPlug( "gone" ) );
	// Differs from the default of 5 and so counts as an edit. It must win over the second file's
	// 6, whereas "c" below, set to the default, must not.
	intPlug( "b" )->setValue( 7 );
	intPlug( "c" )->setValue( 5 ); // the old default: the new file's shows
	Metadata::registerValue( intPlug( "b" ), "label", new StringData( "mine" ) );
	// The file gives "a" a label, so taking it away is an edit too. The second file has none, and
	// the record of the edit must still be there after the reload.
	Metadata::deregisterValue( intPlug( "a" ), "label" );
	// Added by hand below the same "user" plug to which the file adds "fromFile". A reload has to
	// tell them apart: it keeps this one and replaces the other.
	reference->userPlug()->addChild( BoxTest::intPlug( "userOwn", Plug::In, Plug::Default | Plug::Dynamic ) );
	intPlug( "user.userOwn" )->setValue( 3 );
	IntPlug *userOwn = intPlug( "user.userOwn" );
	// Held, so that it can be asked after the reload has removed it.
	const IntPlugPtr oldFromFile = intPlug( "user.fromFile" );
	EXPECT_TRUE( reference->isReferencePlug( oldFromFile.get() ) );
	// Only what came from the file counts as a reference plug, even though the two share a parent.
	EXPECT_FALSE( reference->isReferencePlug( userOwn ) );
	EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "b" ), "label" ) );

	reference->load( "second.krf" );

	EXPECT_EQ( GraphTest::childNames( reference.get() ), ( std::vector<std::string>{ "user", "inner2", "a", "b", "c", "out" } ) );
	EXPECT_EQ( intPlug( "a" )->getInput(), source->getChild<Plug>( "out" ) );
	EXPECT_EQ( destination->getChild<Plug>( "in" )->getInput(), reference->getChild<Plug>( "out" ) );
	EXPECT_FALSE( other->getChild<Plug>( "in" )->getInput() );
	EXPECT_EQ( intPlug( "b" )->getValue(), 7 );
	// The old value was the old default, so it is not carried over and the new default of 6
	// applies.
	EXPECT_EQ( intPlug( "c" )->getValue(), 6 );
	EXPECT_EQ( Metadata::value<StringData>( intPlug( "b" ), "label" )->readable(), "mine" );
	EXPECT_FALSE( Metadata::value<StringData>( intPlug( "a" ), "label" ) ) << "the removal is kept";
	EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "a" ), "label" ) );
	EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "b" ), "label" ) );
	EXPECT_FALSE( reference->hasMetadataEdit( intPlug( "c" ), "label" ) );
	// The very same object, not a copy with the same name and value.
	EXPECT_EQ( intPlug( "user.userOwn" ), userOwn );
	EXPECT_EQ( userOwn->getValue(), 3 );
	// The old plug is still held, so its address cannot have been used again, and a different
	// pointer does mean a new plug.
	EXPECT_NE( intPlug( "user.fromFile" ), oldFromFile.get() );
	EXPECT_FALSE( oldFromFile->parent() );
}

TEST_F( ReferenceFixture, UndoneReloadKeepsTheMetadataEditsItMoved )
{
	write( "first.krf", g_first );
	write( "second.krf", g_second );
	undoableLoad( "first.krf" );
	{
		UndoScope scope( script );
		Metadata::registerValue( intPlug( "b" ), "label", new StringData( "mine" ) );
	}
	undoableLoad( "second.krf" );
	// Going back, forward and back again crosses the same load three times, so a record that is
	// moved in one direction and not returned in the other would be lost here.
	script->undo();
	script->redo();
	script->undo();
	EXPECT_EQ( reference->fileName(), "first.krf" );
	EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "b" ), "label" ) );

	// Goes beyond the record itself: after all the undoing, a further load must still find the
	// edit and apply it to the new plug.
	reference->load( "second.krf" );
	EXPECT_EQ( Metadata::value<StringData>( intPlug( "b" ), "label" )->readable(), "mine" );
	EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "b" ), "label" ) );
}

TEST_F( ReferenceFixture, UndoingTheFirstLoadEmptiesTheNode )
{
	write( "first.krf", g_first );
	undoableLoad( "first.krf" );
	// Kept as names, to be compared with the children after the redo.
	const auto loadedChildren = GraphTest::childNames( reference.get() );

	script->undo();
	// The "user" plug was there before the load and stays, but "fromFile" inside it has to go as
	// well.
	EXPECT_EQ( GraphTest::childNames( reference.get() ), std::vector<std::string>{ "user" } );
	EXPECT_TRUE( reference->userPlug()->children().empty() );
	EXPECT_EQ( reference->fileName(), "" );
	// The undo sends the signal too, and by then the file name is empty again.
	EXPECT_EQ( loadedNames, ( std::vector<std::string>{ "first.krf", "" } ) );

	script->redo();
	EXPECT_EQ( GraphTest::childNames( reference.get() ), loadedChildren );
	EXPECT_EQ( reference->fileName(), "first.krf" );
}

TEST_F( ReferenceFixture, AddedRowsSurviveReloads )
{
	const std::string file =
		"plug . Korvel::IntPlug x In 15 1\n"
		"plug . Korvel::Spreadsheet::RowsPlug rows In 15\n"
		"column rows x\n"
		"rows rows 2\n";
	write( "rows.krf", file );
	reference->load( "rows.krf" );

	auto *rows = reference->getChild<Spreadsheet::RowsPlug>( "rows" );
	ASSERT_TRUE( rows );
	// The file asks for two rows, and the rows plug has one more besides them. The row added next
	// is therefore the fourth child, at index 3.
	ASSERT_EQ( rows->children().size(), 3u );
	Spreadsheet::RowPlug *added = rows->addRow();
	added->namePlug()->setValue( "added" );
	// Copied to a string because the reload replaces the row.
	const std::string addedName = added->getName().string();
	// The one column, "x", is the first child of the cells plug, and the cell keeps its number in
	// a child called "value". Its default comes from the plug "x" and is 1, so 9 is an edit.
	added->cellsPlug()->getChild<Plug>( 0 )->getChild<IntPlug>( "value" )->setValue( 9 );
	EXPECT_TRUE( reference->isChildEdit( added ) );
	EXPECT_FALSE( reference->isChildEdit( rows->getChild<Plug>( 1 ) ) );

	reference->load( "rows.krf" );

	// Looked up afresh, since the load has put a new rows plug in place of the old one.
	rows = reference->getChild<Spreadsheet::RowsPlug>( "rows" );
	ASSERT_EQ( rows->children().size(), 4u );
	auto *restored = rows->getChild<Spreadsheet::RowPlug>( 3 );
	EXPECT_EQ( restored->getName().string(), addedName );
	EXPECT_EQ( restored->namePlug()->getValue(), "added" );
	EXPECT_EQ( restored->cellsPlug()->getChild<Plug>( 0 )->getChild<IntPlug>( "value" )->getValue(), 9 );
	// The restored row must still count as an edit, or the next reload would have no reason to
	// keep it. The file's last row, at index 2, must not.
	EXPECT_TRUE( reference->isChildEdit( restored ) );
	EXPECT_FALSE( reference->isChildEdit( rows->getChild<Plug>( 2 ) ) );
}

TEST_F( ReferenceFixture, RefusalsChangeNothing )
{
	write( "first.krf", g_first );
	// Something of that name does exist on the search path, but it is a directory, and it must be
	// refused like a missing file.
	boost::filesystem::create_directories( directory.path / "folder.krf" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { reference->load( "missing.krf" ); }, "Could not find file 'missing.krf'" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { reference->load( "folder.krf" ); }, "Could not find file 'folder.krf'" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { reference->load( "" ); }, "Could not find file ''" );
	// The file can be found by now, so the missing script is the only thing left to stop this
	// load.
	ReferencePtr orphan = new Reference;
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { orphan->load( "first.krf" ); }, "Reference::load called without ScriptNode" );
	EXPECT_EQ( GraphTest::childNames( reference.get() ), std::vector<std::string>{ "user" } );
	EXPECT_TRUE( loadedNames.empty() );
}

TEST_F( ReferenceFixture, FailingLoadLeavesTheReferenceAsItWas )
{
	write( "first.krf", g_first );
	write( "second.krf", g_second );
	// Given real content, so that there is something to take back when the hook throws after
	// carrying it out.
	write( "throwing.krf", g_second );
	reference->load( "first.krf" );
	Node *source = outsideNode( "source" );
	Node *destination = outsideNode( "destination" );
	intPlug( "a" )->setInput( source->getChild<Plug>( "out" ) );
	destination->getChild<Plug>( "in" )->setInput( reference->getChild<Plug>( "out" ) );
	{
		UndoScope scope( script );
		Metadata::registerValue( intPlug( "b" ), "label", new StringData( "mine" ) );
	}
	// Copies of the child lists, which hold pointers. Comparing them shows that the same objects
	// are back, where a comparison of names would also pass for a rebuilt set.
	const auto children = reference->children();
	const auto userChildren = reference->userPlug()->children();
	Plug *innerIn = reference->descendant<Plug>( "inner.in" );

	// Captures by reference, and looks up plugs by path at every call, so it can be used after
	// each failure. It also checks that no further load signal was sent.
	auto expectUnchanged = [&] {
		EXPECT_EQ( reference->children(), children );
		EXPECT_EQ( reference->userPlug()->children(), userChildren );
		EXPECT_EQ( GraphTest::childNames( reference.get() ), ( std::vector<std::string>{ "user", "inner", "a", "b", "c", "gone", "out" } ) );
		EXPECT_EQ( intPlug( "a" )->getInput(), source->getChild<Plug>( "out" ) );
		EXPECT_EQ( innerIn->getInput(), intPlug( "a" ) );
		EXPECT_EQ( destination->getChild<Plug>( "in" )->getInput(), reference->getChild<Plug>( "out" ) );
		EXPECT_EQ( reference->fileName(), "first.krf" );
		EXPECT_TRUE( reference->hasMetadataEdit( intPlug( "b" ), "label" ) );
		EXPECT_EQ( loadedNames, std::vector<std::string>{ "first.krf" } );
	};

	// The execute hook throws after making part of the content.
	{
		auto previous = ScriptNode::g_executeFunction;
		ScriptNode::g_executeFunction = [previous]( ScriptNode *s, const std::string &text, Node *parent, bool, const std::string &context ) -> bool {
			previous( s, text, parent, false, context );
			// Set on the reference itself, which outlives the load, so removing the new children
			// would not take this away. The check after the block shows that it is undone as well.
			Metadata::registerValue( parent, "fromFile", new StringData( "x" ) );
			throw Exception( "interrupted" );
		};
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { undoableLoad( "throwing.krf" ); }, "interrupted" );
		// The hook is static and shared with everything else that executes scripts, so it has to
		// be put back before the next case. The expectation above catches the exception, so this
		// line is reached.
		ScriptNode::g_executeFunction = previous;
	}
	expectUnchanged();
	EXPECT_FALSE( Metadata::valueInternal( reference.get(), "fromFile", true ) );

	// No execute hook at all.
	{
		auto previous = std::move( ScriptNode::g_executeFunction );
		// A function object that has been moved from may hold anything, so it is emptied
		// explicitly to stand for a hook that was not installed.
		ScriptNode::g_executeFunction = nullptr;
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { undoableLoad( "second.krf" ); }, "Execution not available - please link to libKorvelBindings." );
		ScriptNode::g_executeFunction = std::move( previous );
	}
	expectUnchanged();

	// Further statements still load after a failing one; the load is one
	// step to undo.
	write( "errors.krf", "error\n" + g_second );
	{
		GraphTest::CapturedMessages messages;
		// The same call throws here too, but only to report: the load has been completed and the
		// reference now has the new file's name and content, unlike in the two cases above.
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { undoableLoad( "errors.krf" ); }, "Error loading reference \"errors.krf\"" );
	}
	EXPECT_EQ( reference->fileName(), "errors.krf" );
	EXPECT_TRUE( reference->getChild<Node>( "inner2" ) );
	EXPECT_EQ( intPlug( "a" )->getInput(), source->getChild<Plug>( "out" ) );
	// A single step brings back the first file with its nodes and the connection to "a", although
	// the load ended in an exception.
	script->undo();
	EXPECT_EQ( reference->fileName(), "first.krf" );
	EXPECT_TRUE( reference->getChild<Node>( "inner" ) );
	EXPECT_EQ( intPlug( "a" )->getInput(), source->getChild<Plug>( "out" ) );
}

TEST_F( ReferenceFixture, IsASubGraph )
{
	EXPECT_EQ( reference->typeId(), static_cast<TypeId>( ReferenceTypeId ) );
	EXPECT_STREQ( reference->typeName(), "Korvel::Reference" );
	// The base is checked through the registered type ids and through the instance, by name and by
	// id, because scripts and serialisers may ask in either way.
	EXPECT_EQ( RunTimeTyped::baseTypeId( ReferenceTypeId ), static_cast<TypeId>( SubGraphTypeId ) );
	EXPECT_TRUE( reference->isInstanceOf( "Korvel::SubGraph" ) );
	EXPECT_TRUE( reference->isInstanceOf( NodeTypeId ) );
	EXPECT_EQ( GraphTest::childNames( reference.get() ), std::vector<std::string>{ "user" } );
	EXPECT_EQ( reference->fileName(), "" );
}

TEST_F( ReferenceFixture, TransferThatFailsIsReportedAndTheLoadGoesOn )
{
	write( "first.krf", g_first );
	// "a" no longer accepts inputs (flags without AcceptsInputs).
	std::string second = g_second;
	// Replaces exactly the nine characters of "a In 15 6". Taking AcceptsInputs, which is 4, from
	// 15 leaves 11, and the default stays 6.
	second.replace( second.find( "a In 15 6" ), 9, "a In 11 6" );
	write( "second.krf", second );
	reference->load( "first.krf" );
	Node *source = outsideNode( "source" );
	intPlug( "a" )->setInput( source->getChild<Plug>( "out" ) );
	intPlug( "b" )->setValue( 7 );

	// Must exist before the load, so that the warning is caught here and can be counted.
	GraphTest::CapturedMessages messages;
	reference->load( "second.krf" );

	ASSERT_EQ( messages.messages().size(), 1u );
	EXPECT_EQ( messages.messages()[0].level, MessageHandler::Warning );
	EXPECT_EQ( messages.messages()[0].context, "Loading \"second.krf\" onto \"r\"" );
	// The input could not be moved to the new "a", but the value of "b" still was: one failure
	// does not stop the transfer of the other plugs.
	EXPECT_FALSE( intPlug( "a" )->getInput() );
	EXPECT_EQ( intPlug( "b" )->getValue(), 7 );
	EXPECT_EQ( reference->fileName(), "second.krf" );
}

TEST_F( ReferenceFixture, AddedCompoundDataMembersSurviveReloads )
{
	write( "data.krf", "plug . Korvel::CompoundDataPlug data In 15\n" );
	reference->load( "data.krf" );
	auto *data = reference->getChild<CompoundDataPlug>( "data" );
	ASSERT_TRUE( data );
	// The plug is called "member1" and its name plug holds "x". The two differ so that the checks
	// after the reload can tell whether both were restored.
	data->addChild( new NameValuePlug( "x", BoxTest::intPlug( "value" ), "member1", Plug::Default | Plug::Dynamic ) );
	data->getChild<NameValuePlug>( "member1" )->getChild<IntPlug>( "value" )->setValue( 4 );
	EXPECT_TRUE( reference->isChildEdit( data->getChild<Plug>( "member1" ) ) );

	reference->load( "data.krf" );

	// The compound is a new one after the load, so the member in it has been made again from the
	// recorded edit, with its value of 4.
	data = reference->getChild<CompoundDataPlug>( "data" );
	auto *member = data->getChild<NameValuePlug>( "member1" );
	ASSERT_TRUE( member );
	EXPECT_EQ( member->namePlug()->getValue(), "x" );
	EXPECT_EQ( member->getChild<IntPlug>( "value" )->getValue(), 4 );
	EXPECT_TRUE( reference->isChildEdit( member ) );
}
