// A load whose script text fails part way puts the document back as it was,
// undo queue included, and hands the error on.

#include "GraphTestUtils.h"
#include "support/DeclarativeScript.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/signals2/connection.hpp"

#include "gtest/gtest.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Korvel;
using namespace GraphTest;

namespace
{

const std::string g_flags = std::to_string( Plug::Default | Plug::Dynamic );

/// Every plug below `component`: its value when it is an int plug, its input
/// and its "note" metadata.
void describePlugs( const GraphComponent *component, std::ostream &out )
{
	for( const auto &child : component->children() )
	{
		const Plug *plug = Tavrix::runTimeCast<const Plug>( child.get() );
		if( !plug )
		{
			continue;
		}
		out << "  " << plug->relativeName( plug->node() );
		if( const IntPlug *intPlug = Tavrix::runTimeCast<const IntPlug>( plug ) )
		{
			out << " = " << intPlug->getValue();
		}
		if( plug->getInput() )
		{
			out << " <- " << plug->getInput()->fullName();
		}
		if( auto note = Metadata::value<Tavrix::StringData>( plug, "note" ) )
		{
			out << " note " << note->readable();
		}
		out << "\n";
		describePlugs( plug, out );
	}
}

/// What a load could change, as text: the children with their plugs,
/// values, connections and metadata, the document's frame and variables as
/// the context sees them, the selection, the unsaved mark and where the
/// undo queue stands.
std::string describe( ScriptNode *script )
{
	std::ostringstream out;
	for( const auto &child : script->children() )
	{
		if( const Node *node = Tavrix::runTimeCast<const Node>( child.get() ) )
		{
			out << "node " << node->getName().string();
			if( auto note = Metadata::value<Tavrix::StringData>( node, "note" ) )
			{
				out << " note " << note->readable();
			}
			out << "\n";
			describePlugs( node, out );
		}
	}
	out << "script\n";
	describePlugs( script, out );
	if( auto note = Metadata::value<Tavrix::StringData>( script, "note" ) )
	{
		out << "note " << note->readable() << "\n";
	}
	out << "variables " << script->variablesPlug()->children().size() << "\n";
	const int *old = script->context()->find<int>( "old" );
	out << "frame " << script->context()->getFrame() << " old " << ( old ? std::to_string( *old ) : "none" ) << "\n";
	out << "selection";
	for( size_t i = 0; i < script->selection()->size(); ++i )
	{
		out << " " << dynamic_cast<const Node *>( script->selection()->member( i ) )->getName().string();
	}
	out << "\nunsaved " << script->unsavedChangesPlug()->getValue()
		<< " undo " << script->undoAvailable() << " redo " << script->redoAvailable() << "\n";
	return out.str();
}

} // namespace

TEST( ScriptNodeFailedLoadTest, FailedLoadLeavesTheScriptAsItWas )
{
	TestSupport::DeclarativeScript declarative;
	const ScriptNode::ExecuteFunction declarativeExecute = ScriptNode::g_executeFunction;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	// Nodes made, a node's value, a connection to a node and another to a
	// plug of the script, metadata, frame and variables changed, and then
	// a statement that fails, before the last node.
	std::ofstream( fileName )
		<< "node Korvel::Node c\n"
		<< "plug c Korvel::IntPlug in In " << g_flags << " 0\n"
		<< "value c.in 3\n"
		<< "plug . Korvel::IntPlug loaded In " << g_flags << " 0\n"
		<< "connect c.in loaded\n"
		<< "value frame 12\n"
		<< "meta . note loaded\n"
		<< "error\n"
		<< "node Korvel::Node d\n";

	struct Case
	{
		const char *name;
		/// Load inside an undo scope of the caller's.
		bool callerScope;
		/// The hook records a step of its own, with this merge group.
		std::optional<std::string> hookStep;
	};
	const Case cases[] = {
		{ "plain", false, std::nullopt },
		{ "inside an undo scope", true, std::nullopt },
		{ "hook records a step", false, std::string() },
		{ "hook records a step that would merge", false, std::string( "edit" ) },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		ScriptNode::g_executeFunction = [&c, &declarativeExecute]( ScriptNode *script, const std::string &text, Node *parent, bool continueOnError, const std::string &context ) {
			std::optional<UndoScope> scope;
			if( c.hookStep )
			{
				scope.emplace( script, UndoScope::Enabled, *c.hookStep );
			}
			return declarativeExecute( script, text, parent, continueOnError, context );
		};

		// Two steps, the second undone: a redo history to keep.
		ScriptNodePtr script = new ScriptNode( "script" );
		{
			UndoScope scope( script, UndoScope::Enabled, "edit" );
			script->execute(
				"node Korvel::Node a\n"
				"plug a Korvel::IntPlug out Out " + g_flags + " 0\n"
				"node Korvel::Node b\n"
				"plug b Korvel::IntPlug in In " + g_flags + " 0\n"
				"plug b Korvel::IntPlug value In " + g_flags + " 0\n"
				"value b.value 5\n"
				"plug . Korvel::IntPlug kept In " + g_flags + " 0\n"
				"connect a.out b.in\n"
				"connect a.out kept\n"
				"meta a note first\n"
				"meta b.value note second\n"
			);
			Tavrix::IntDataPtr one = new Tavrix::IntData( 1 );
			script->variablesPlug()->addChild( new NameValuePlug( "old", one.get(), "member1", Plug::In, Plug::Default | Plug::Dynamic ) );
			script->framePlug()->setValue( 4 );
		}
		{
			UndoScope scope( script );
			script->descendant<IntPlug>( "b.value" )->setValue( 7 );
		}
		script->undo();
		script->selection()->add( script->getChild( "a" ) );
		script->fileNamePlug()->setValue( fileName );

		const std::string before = describe( script.get() );
		ASSERT_NE( before.find( "  in = 0 <- script.a.out" ), std::string::npos ) << before;
		ASSERT_NE( before.find( "kept = 0 <- script.a.out" ), std::string::npos ) << before;
		ASSERT_NE( before.find( "old 1" ), std::string::npos ) << before;

		std::vector<std::pair<const Action *, Action::Stage>> announced;
		int stepsAdded = 0;
		const boost::signals2::scoped_connection actionConnection = script->actionSignal().connect(
			[&announced]( ScriptNode *, const Action *action, Action::Stage stage ) { announced.emplace_back( action, stage ); }
		);
		const boost::signals2::scoped_connection undoAddedConnection = script->undoAddedSignal().connect(
			[&stepsAdded]( ScriptNode * ) { ++stepsAdded; }
		);

		const CapturedMessages messages;
		{
			std::optional<UndoScope> scope;
			if( c.callerScope )
			{
				scope.emplace( script );
			}
			EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { script->load(); }, "Statement failed" );
			EXPECT_FALSE( script->isExecuting() );
		}

		EXPECT_EQ( describe( script.get() ), before );
		EXPECT_EQ( stepsAdded, 0 );
		EXPECT_TRUE( messages.messages().empty() );
		// Whatever was announced as done was announced as undone again, last
		// first, and only the edits of a recording scope were announced.
		std::vector<const Action *> done, undone;
		for( const auto &[action, stage] : announced )
		{
			( stage == Action::Do ? done : undone ).push_back( action );
			EXPECT_TRUE( stage == Action::Do ? undone.empty() : stage == Action::Undo );
		}
		std::reverse( undone.begin(), undone.end() );
		EXPECT_EQ( done, undone );
		EXPECT_EQ( done.empty(), !c.callerScope && !c.hookStep );

		// The queue works as before: redo, then undo both steps and redo
		// the first.
		script->redo();
		EXPECT_EQ( script->descendant<IntPlug>( "b.value" )->getValue(), 7 );
		script->undo();
		script->undo();
		EXPECT_FALSE( script->getChild( "a" ) );
		EXPECT_FALSE( script->getChild( "kept" ) );
		script->redo();
		EXPECT_EQ( script->descendant<IntPlug>( "b.in" )->getInput(), script->descendant<Plug>( "a.out" ) );
		EXPECT_EQ( script->descendant<IntPlug>( "b.value" )->getValue(), 5 );
		EXPECT_TRUE( script->redoAvailable() );
	}
}
