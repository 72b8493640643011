/*
 * Tests a script node as a document: its default plugs, the mirroring between plugs and context,
 * file reading and saving, loading, importing, node deletion, selection, clipboard and background
 * tasks. Serialising and executing go through two static hooks of `ScriptNode`, which the tests
 * fill with fakes: one kind records its calls, the other reads and writes a tiny node format.
 * Because the hooks are shared by all scripts, a test keeps its hook object alive for its whole
 * body and has only one of them. Files are made in a temporary directory, where several tests also
 * count the entries to find leftovers.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptContainer.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/filesystem/operations.hpp"

#include "gtest/gtest.h"

#include <chrono>
#include <csignal>
#include <limits>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// Installs script hooks for the length of a test, and puts back the empty
/// ones that a host without the scripting bindings has.
struct HooksScope
{
	// Replaces the hooks for every script in the process. The destructor clears them and doesn't
	// bring back earlier ones, so two of these scopes must not overlap.
	HooksScope( ScriptNode::SerialiseFunction serialise, ScriptNode::ExecuteFunction execute )
	{
		ScriptNode::g_serialiseFunction = std::move( serialise );
		ScriptNode::g_executeFunction = std::move( execute );
	}

	~HooksScope()
	{
		ScriptNode::g_serialiseFunction = nullptr;
		ScriptNode::g_executeFunction = nullptr;
	}

	// A copy would clear the hooks on its own destruction while the original still relied on them.
	HooksScope( const HooksScope & ) = delete;
	HooksScope &operator = ( const HooksScope & ) = delete;
};

/// Hooks that record what they are given and answer with fixed results.
struct RecordingHooks
{
	struct Serialisation
	{
		// Kept to compare identity with; the recorded pointers don't keep the node or the set
		// alive.
		const Node *parent;
		const Set *filter;
	};

	struct Execution
	{
		ScriptNode *script;
		std::string text;
		Node *parent;
		bool continueOnError;
		std::string context;
		// Sampled inside the hook, because `isExecuting` has gone back to false by the time a test
		// looks at the record.
		bool executing;
	};

	// Both lambdas capture `this`, so the object must stay where it was built. The deleted copy
	// operations of `HooksScope` see to that, as they make this struct uncopyable too.
	RecordingHooks()
		:	scope(
				[this]( const Node *parent, const Set *filter ) {
					serialisations.push_back( { parent, filter } );
					return text;
				},
				[this]( ScriptNode *script, const std::string &serialisation, Node *parent, bool continueOnError, const std::string &context ) {
					// Recorded before `whileExecuting` runs, so that the callback can find the
					// current call in `executions.back()`.
					executions.push_back( { script, serialisation, parent, continueOnError, context, script->isExecuting() } );
					// Calling an empty `std::function` would throw, and most tests leave it unset.
					if( whileExecuting )
					{
						whileExecuting();
					}
					return result;
				}
			)
	{
	}

	std::vector<Serialisation> serialisations;
	std::vector<Execution> executions;
	// What the serialise hook answers. It is read at call time, so a test can change it between
	// two saves to tell them apart.
	std::string text = "serialised";
	bool result = false;
	std::function<void ()> whileExecuting;
	// Declared last on purpose: it is built after the members that the lambdas use and destroyed
	// before them, so the hooks are gone before their data is.
	HooksScope scope;
};

/// Hooks for a tiny script format of one line per component: "Node name",
/// "PassThroughNode name" or "Plug name". Executing makes each component
/// and adds it to the parent through `addChild`, as the real bindings do;
/// an unknown type is an error, passed over with `continueOnError`.
struct NodeScriptHooks
{
	// Neither lambda captures anything, so all results of these hooks are in the text and in the
	// graph.
	NodeScriptHooks()
		:	scope(
				[]( const Node *parent, const Set *filter ) {
					std::string text;
					for( const auto &child : parent->children() )
					{
						const Node *node = dynamic_cast<const Node *>( child.get() );
						// Writes direct child nodes only. Plugs such as "user" fail the cast, and
						// a null filter lets every node through. Connections and nested nodes are
						// not part of the format.
						if( !node || ( filter && !filter->contains( node ) ) )
						{
							continue;
						}
						// The derived type is tested first, as a `PassThroughNode` is a `Node` as
						// well. A node "b" of that type gives the line "PassThroughNode b".
						text += std::string( dynamic_cast<const PassThroughNode *>( node ) ? "PassThroughNode " : "Node " ) + node->getName().string() + "\n";
					}
					return text;
				},
				[]( ScriptNode *, const std::string &serialisation, Node *parent, bool continueOnError, const std::string & ) {
					bool errors = false;
					std::istringstream lines( serialisation );
					std::string type, name;
					// Extraction splits at any white space, so the extra newline that file reading
					// appends does no harm. Names must not contain spaces.
					while( lines >> type >> name )
					{
						if( type == "Node" )
						{
							parent->addChild( new Node( name ) );
						}
						else if( type == "PassThroughNode" )
						{
							parent->addChild( new PassThroughNode( name ) );
						}
						else if( type == "Plug" )
						{
							parent->addChild( new Plug( name, Plug::In, Plug::Default | Plug::Dynamic ) );
						}
						else if( continueOnError )
						{
							// The line is skipped and reading goes on; the hook then returns true
							// to say that something was passed over.
							errors = true;
						}
						else
						{
							// Components made from earlier lines stay in the parent, so text that
							// fails half way leaves a partial result.
							throw Tavrix::Exception( "Unknown type " + type );
						}
					}
					return errors;
				}
			)
	{
	}

	HooksScope scope;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so this alone
// doesn't prove that a file exists.
std::string readText( const std::string &fileName )
{
	std::ifstream file( fileName );
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

void writeText( const std::string &fileName, const std::string &text )
{
	// The temporary stream truncates the old contents and closes at the end of the statement, so
	// the text is written out before the caller goes on.
	std::ofstream( fileName ) << text;
}

/// Runs the scope as an unprivileged user when the tests run as root, so
/// that files without write permission are unwritable for the code under
/// test too. The real user changes as well, because `access` asks about it;
/// the saved one stays root, to come back.
struct UnprivilegedScope
{
	// Root bypasses file permission checks, which is why the switch is needed at all. The
	// arguments are the real, effective and saved user; keeping 0 as the saved one is what permits
	// the way back in the destructor.
	UnprivilegedScope()
		:	m_switched( ::geteuid() == 0 )
	{
		if( m_switched )
		{
			EXPECT_EQ( ::setresuid( 65534, 65534, 0 ), 0 );
		}
	}

	~UnprivilegedScope()
	{
		if( m_switched )
		{
			EXPECT_EQ( ::setresuid( 0, 0, 0 ), 0 );
		}
	}

	// Remembered from the constructor, as the effective user is no longer 0 when the destructor
	// has to decide.
	const bool m_switched;
};

/// The names of the child nodes of a component, in order.
std::vector<std::string> nodeNames( const GraphComponent *parent )
{
	std::vector<std::string> result;
	for( const auto &child : parent->children() )
	{
		// Accepts derived types too, so pass-through nodes are listed along with plain ones.
		if( child->isInstanceOf( NodeTypeId ) )
		{
			result.push_back( child->getName() );
		}
	}
	return result;
}

StandardSetPtr makeSet( const std::vector<GraphComponent *> &members )
{
	StandardSetPtr set = new StandardSet( false );
	for( GraphComponent *member : members )
	{
		set->add( member );
	}
	return set;
}

std::vector<std::string> memberNames( const Set *set )
{
	std::vector<std::string> result;
	for( size_t i = 0; i < set->size(); ++i )
	{
		// The cast is unchecked, so the set may hold nothing but graph components.
		result.push_back( static_cast<const GraphComponent *>( set->member( i ) )->getName() );
	}
	return result;
}

/// A dependency node whose pass-through query fails.
class BrokenNode : public DependencyNode
{

	public :

		explicit BrokenNode( const std::string &name )
			:	DependencyNode( name )
		{
			addChild( new Plug( "in", Plug::In ) );
			addChild( new Plug( "out", Plug::Out ) );
		}

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			DependencyNode::affects( input, outputs );
		}

		// Deleting a node asks for the input that corresponds to an output in order to reconnect
		// around it; here that question ends in an exception, whichever plug is asked about.
		Plug *correspondingInput( const Plug * ) override
		{
			throw std::runtime_error( "no pass-through here" );
		}

};

} // namespace

TEST( ScriptNodeDocumentTest, NewScript )
{
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110007 ), "Korvel::ScriptNode" );
	ScriptNodePtr script = new ScriptNode;
	EXPECT_EQ( script->getName(), "ScriptNode" );
	// Pins the order as well as the names. A later test counts on these seven children being left
	// after every node is deleted.
	EXPECT_EQ( childNames( script.get() ), ( std::vector<std::string>{ "user", "fileName", "unsavedChanges", "frameRange", "frame", "framesPerSecond", "variables" } ) );

	// Compares the whole set of flags, not a mask, so one flag too many fails as well as one too
	// few.
	EXPECT_EQ( script->fileNamePlug()->getFlags(), unsigned( Plug::AcceptsInputs | Plug::Cacheable ) );
	EXPECT_EQ( script->fileNamePlug()->substitutions(), unsigned( Tavrix::StringAlgo::AllSubstitutions ) );
	EXPECT_EQ( script->fileNamePlug()->getValue(), "" );
	EXPECT_EQ( script->unsavedChangesPlug()->getFlags(), unsigned( Plug::AcceptsInputs | Plug::Cacheable ) );
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );
	EXPECT_EQ( script->frameStartPlug()->parent()->getName(), "frameRange" );
	EXPECT_TRUE( script->frameStartPlug()->parent()->isInstanceOf( ValuePlugTypeId ) );
	EXPECT_EQ( script->frameStartPlug()->getName(), "start" );
	EXPECT_EQ( script->frameStartPlug()->defaultValue(), 1 );
	EXPECT_FALSE( script->frameStartPlug()->hasMinValue() );
	EXPECT_EQ( script->frameEndPlug()->getName(), "end" );
	EXPECT_EQ( script->frameEndPlug()->defaultValue(), 100 );
	EXPECT_EQ( script->framePlug()->defaultValue(), 1.0f );
	EXPECT_FALSE( script->framePlug()->hasMinValue() );
	EXPECT_FALSE( script->framePlug()->hasMaxValue() );
	EXPECT_EQ( script->framesPerSecondPlug()->defaultValue(), 24.0f );
	EXPECT_EQ( script->framesPerSecondPlug()->minValue(), 0.0f );
	EXPECT_FALSE( script->framesPerSecondPlug()->hasMaxValue() );
	EXPECT_TRUE( script->variablesPlug()->children().empty() );
	for( const Plug *plug : { (const Plug *)script->frameStartPlug(), (const Plug *)script->framePlug(), (const Plug *)script->framesPerSecondPlug(), (const Plug *)script->variablesPlug() } )
	{
		EXPECT_EQ( plug->getFlags(), unsigned( Plug::Default ) ) << plug->getName();
		EXPECT_EQ( plug->direction(), Plug::In );
	}

	const Context *context = script->context();
	EXPECT_EQ( context->get<std::string>( "script:name" ), "" );
	EXPECT_EQ( context->get<int>( "frameRange:start" ), 1 );
	EXPECT_EQ( context->get<int>( "frameRange:end" ), 100 );
	EXPECT_EQ( context->getFrame(), 1.0f );
	EXPECT_EQ( context->getFramesPerSecond(), 24.0f );
	std::vector<Tavrix::InternedString> names;
	context->names( names );
	// The five variables checked above are all there is; a sixth one would show up here.
	EXPECT_EQ( names.size(), 5u );

	EXPECT_FALSE( script->isExecuting() );
	EXPECT_FALSE( script->applicationRoot() );
}

TEST( ScriptNodeDocumentTest, FrameRangeDrags )
{
	ScriptNodePtr script = new ScriptNode( "script" );

	struct Case
	{
		bool setStart;
		int value;
		int start;
		int end;
	};
	// Raising the start above the end drags the end up; lowering the end
	// below the start drags the start down.
	const Case cases[] = {
		{ true, 150, 150, 150 },
		{ false, 10, 10, 10 },
		{ true, 5, 5, 10 },
		{ false, 20, 5, 20 },
		{ true, 20, 20, 20 },
		{ false, -3, -3, -3 },
	};
	// The rows build on each other, starting from the default range 1 to 100. Start 150 passes 100
	// and pulls the end to 150; end 10 then pulls the start down to 10; start 5 fits below 10 and
	// moves nothing. Start 20 equals the end, which is no conflict. Reordering the rows would
	// change the expected values.
	for( const auto &c : cases )
	{
		( c.setStart ? script->frameStartPlug() : script->frameEndPlug() )->setValue( c.value );
		EXPECT_EQ( script->frameStartPlug()->getValue(), c.start ) << c.value;
		EXPECT_EQ( script->frameEndPlug()->getValue(), c.end ) << c.value;
		// The context has to follow both plugs before `setValue` returns, the dragged one
		// included.
		EXPECT_EQ( script->context()->get<int>( "frameRange:start" ), c.start ) << c.value;
		EXPECT_EQ( script->context()->get<int>( "frameRange:end" ), c.end ) << c.value;
	}

	// A drag is one undo step with the edit that caused it.
	ScriptNodePtr undoable = new ScriptNode( "undoable" );
	{
		// A fresh script, so that its undo list holds this one edit and nothing else.
		UndoScope scope( undoable );
		undoable->frameStartPlug()->setValue( 150 );
	}
	EXPECT_EQ( undoable->frameEndPlug()->getValue(), 150 );
	undoable->undo();
	// With nothing left to undo after a single call, the drag cannot have been a step of its own.
	// Both ends must be back at 1 and 100, in the plugs and in the context.
	EXPECT_FALSE( undoable->undoAvailable() );
	EXPECT_EQ( undoable->frameStartPlug()->getValue(), 1 );
	EXPECT_EQ( undoable->frameEndPlug()->getValue(), 100 );
	EXPECT_EQ( undoable->context()->get<int>( "frameRange:start" ), 1 );
	EXPECT_EQ( undoable->context()->get<int>( "frameRange:end" ), 100 );
	undoable->redo();
	EXPECT_EQ( undoable->context()->get<int>( "frameRange:end" ), 150 );
}

TEST( ScriptNodeDocumentTest, FrameAndContextFollowEachOther )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	Context *context = script->context();

	EventLog log;
	script->plugSetSignal().connect( log.plugSlot( "set ", script.get() ) );
	context->changedSignal().connect( [&]( const Context *, const Tavrix::InternedString &name ) { log.add( "changed " + name.string() ); } );

	// Each change is announced once on each side: the echo changes nothing
	// and so emits nothing.
	context->setFrame( 5 );
	EXPECT_EQ( script->framePlug()->getValue(), 5.0f );
	// The script reacts inside the context's signal, before the slot connected by this test is
	// reached, so the plug's event is logged ahead of the change that caused it. Setting the plug
	// gives the reverse order for the same reason.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "set frame", "changed frame" } ) );

	script->framePlug()->setValue( 7 );
	EXPECT_EQ( context->getFrame(), 7.0f );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "changed frame", "set frame" } ) );

	context->setFramesPerSecond( 30 );
	EXPECT_EQ( script->framesPerSecondPlug()->getValue(), 30.0f );
	script->framesPerSecondPlug()->setValue( 48 );
	EXPECT_EQ( context->getFramesPerSecond(), 48.0f );
	// Holds the events of both edits above: the first two come from setting the context, the last
	// two from setting the plug.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "set framesPerSecond", "changed framesPerSecond", "changed framesPerSecond", "set framesPerSecond" } ) );

	// Other variables leave the plugs alone.
	context->set( "other", 3 );
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "changed other" } ) );

	// A frame change made in an undo scope is undone on both sides.
	{
		UndoScope scope( script );
		// The edit is made on the context, but what gets recorded is the change of the frame plug
		// that follows from it. Undoing the plug from 12 to 7 then carries the context back too.
		context->setFrame( 12 );
	}
	script->undo();
	EXPECT_EQ( script->framePlug()->getValue(), 7.0f );
	EXPECT_EQ( context->getFrame(), 7.0f );
}

TEST( ScriptNodeDocumentTest, VariablesAreContextVariables )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	CompoundDataPlug *variables = script->variablesPlug();
	const Context *context = script->context();
	// Lists the variable names without the five that every script has. They are sorted so that the
	// checks don't depend on the order in which the context hands them out.
	const auto names = [&] {
		std::vector<Tavrix::InternedString> all;
		context->names( all );
		std::vector<std::string> result;
		for( const auto &name : all )
		{
			if( name != "frame" && name != "framesPerSecond" && name != "script:name" && name != "frameRange:start" && name != "frameRange:end" )
			{
				result.push_back( name.string() );
			}
		}
		std::sort( result.begin(), result.end() );
		return result;
	};

	Tavrix::IntDataPtr three = new Tavrix::IntData( 3 );
	NameValuePlugPtr a = new NameValuePlug( "a", three.get(), "member1", Plug::In, Plug::Default | Plug::Dynamic );
	{
		// Only this addition is recorded. The edits further down are made outside any scope, so
		// the undo near the end goes straight back to before `a` was added.
		UndoScope scope( script );
		variables->addChild( a );
	}
	EXPECT_EQ( context->get<int>( "a" ), 3 );
	// Child 0 is the name and child 1 the value, here an integer plug because the data passed in
	// is an `IntData`.
	a->getChild<IntPlug>( 1 )->setValue( 4 );
	EXPECT_EQ( context->get<int>( "a" ), 4 );

	// Renaming takes the old name out.
	a->namePlug()->setValue( "b" );
	// If the old name were left behind, "a" would be listed beside "b".
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b" } ) );
	EXPECT_EQ( context->get<int>( "b" ), 4 );

	// A later member of the same name wins; a member without a name is no
	// variable.
	Tavrix::StringDataPtr text = new Tavrix::StringData( "text" );
	NameValuePlugPtr b = new NameValuePlug( "b", text.get(), "member2", Plug::In, Plug::Default | Plug::Dynamic );
	variables->addChild( b );
	// Both members are now called "b": the integer 4 from the first and the text from the second.
	// The type changes along with the value.
	EXPECT_EQ( context->get<std::string>( "b" ), "text" );
	NameValuePlugPtr unnamed = new NameValuePlug( "", three.get(), "member3", Plug::In, Plug::Default | Plug::Dynamic );
	variables->addChild( unnamed );
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b" } ) );

	// Disabling and removing take a variable out.
	NameValuePlugPtr c = new NameValuePlug( "c", three.get(), true, "member4", Plug::In, Plug::Default | Plug::Dynamic );
	variables->addChild( c );
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b", "c" } ) );
	c->enabledPlug()->setValue( false );
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b" } ) );
	// Switched on again first, so that the variable exists and its disappearance is due to the
	// removal.
	c->enabledPlug()->setValue( true );
	variables->removeChild( c );
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b" } ) );
	variables->removeChild( b );
	// With the later member gone, the earlier one of the same name shows through again with its
	// value 4.
	EXPECT_EQ( context->get<int>( "b" ), 4 );

	// Undoing the addition of the first member takes its variable out.
	script->undo();
	// The first member was the last one with a usable name; the unnamed member is still there but
	// adds nothing.
	EXPECT_EQ( names(), std::vector<std::string>() );
	script->redo();
	// The member comes back under the name it was given later, since the undone step was its
	// addition and not its renaming.
	EXPECT_EQ( names(), ( std::vector<std::string>{ "b" } ) );
}

TEST( ScriptNodeDocumentTest, FileNameNamesTheScript )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	struct Case
	{
		const char *fileName;
		const char *scriptName;
	};
	const Case cases[] = {
		{ "/a/b/opening.final.txt", "opening.final" },
		{ "scene.kvl", "scene" },
		{ "/a/b/noExtension", "noExtension" },
		{ "", "" },
	};
	// The directory and only the last extension are dropped, so "opening.final.txt" gives
	// "opening.final". The plug is changed on one script throughout, which shows that the empty
	// name at the end clears the variable.
	for( const auto &c : cases )
	{
		script->fileNamePlug()->setValue( c.fileName );
		EXPECT_EQ( script->context()->get<std::string>( "script:name" ), c.scriptName ) << c.fileName;
		EXPECT_FALSE( MetadataAlgo::getReadOnly( script.get() ) ) << c.fileName;
	}
}

TEST( ScriptNodeDocumentTest, FileNamesWhoseStatusCannotBeRead )
{
	// The file's status is unknown, so it is not known to be read-only; the
	// name is taken all the same.
	TemporaryDirectory directory;
	// A link that points to itself: resolving any path through it fails, which is different from
	// the file being absent.
	boost::filesystem::create_symlink( "loop", directory.path / "loop" );
	// Much longer than file systems allow for one name, so asking for the status fails instead of
	// answering "not found".
	const std::string longStem( 5000, 'n' );
	struct Case
	{
		std::string fileName;
		std::string scriptName;
	};
	const Case cases[] = {
		{ directory.file( longStem + ".kvl" ), longStem },
		{ directory.file( "loop/script.kvl" ), "script" },
	};
	for( const auto &c : cases )
	{
		// Cut to 100 characters, because the long name would bury the rest of a failure report.
		SCOPED_TRACE( c.fileName.substr( 0, 100 ) );
		ScriptNodePtr script = new ScriptNode( "script" );
		EXPECT_NO_THROW( {
			UndoScope scope( script );
			script->fileNamePlug()->setValue( c.fileName );
		} );
		EXPECT_EQ( script->fileNamePlug()->getValue(), c.fileName );
		EXPECT_EQ( script->context()->get<std::string>( "script:name" ), c.scriptName );
		EXPECT_FALSE( MetadataAlgo::getReadOnly( script.get() ) );
		// The edit must run to its end: an exception from the status query could have lost the
		// undo step or the unsaved-changes mark.
		EXPECT_TRUE( script->undoAvailable() );
		EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
	}
}

TEST( ScriptNodeDocumentTest, UnwritableFileMakesTheScriptReadOnly )
{
	TemporaryDirectory directory;
	const std::string writable = directory.file( "writable.kvl" );
	const std::string unwritable = directory.file( "unwritable.kvl" );
	writeText( writable, "" );
	writeText( unwritable, "" );
	::chmod( writable.c_str(), 0666 );
	::chmod( unwritable.c_str(), 0444 );

	ScriptNodePtr script = new ScriptNode( "script" );
	// Created after the files are written, and destroyed before `directory` because it is declared
	// later, so both the setup and the cleaning up run as the original user.
	UnprivilegedScope unprivileged;
	struct Case
	{
		std::string fileName;
		bool readOnly;
	};
	// The same unwritable file appears twice, with a writable one between, so the state must be
	// cleared and set again and not just set once. A missing file counts as writable, since saving
	// may create it.
	const Case cases[] = {
		{ unwritable, true },
		{ writable, false },
		{ unwritable, true },
		{ directory.file( "missing.kvl" ), false },
	};
	for( const auto &c : cases )
	{
		script->fileNamePlug()->setValue( c.fileName );
		EXPECT_EQ( MetadataAlgo::getReadOnly( script.get() ), c.readOnly ) << c.fileName;
		// The state belongs to the file, not the document: it is not saved.
		std::vector<Tavrix::InternedString> persistent;
		// Looks at persistent values registered on this instance only. The read-only state must be
		// there for `getReadOnly` and yet be absent from this list.
		Metadata::registeredValues( script.get(), persistent, /* instanceOnly = */ true, /* persistentOnly = */ true );
		EXPECT_TRUE( persistent.empty() );
	}
}

TEST( ScriptNodeDocumentTest, MissingHooks )
{
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "Node a\n" );

	// No hook object is made here, and the other tests clear theirs on leaving, so both hooks are
	// empty.
	ScriptNodePtr script = new ScriptNode( "script" );
	script->addChild( new Node( "kept" ) );
	script->fileNamePlug()->setValue( fileName );

	const std::string serialisation = "Serialisation not available - please link to libKorvelBindings.";
	const std::string execution = "Execution not available - please link to libKorvelBindings.";
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->serialise(); }, serialisation );
	// The target already has contents, and they are checked below: the missing hook has to be
	// noticed before the file is opened for writing.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->serialiseToFile( fileName ); }, serialisation );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->save(); }, serialisation );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->execute( "Node b" ); }, execution );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->executeFile( fileName ); }, execution );
	// A host without the execute hook keeps its document.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->load(); }, execution );
	// Loading replaces the nodes of the script, so the missing hook has to be noticed before any
	// of them is deleted.
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "kept" } ) );
	EXPECT_EQ( readText( fileName ), "Node a\n" );
	EXPECT_FALSE( script->isExecuting() );
}

TEST( ScriptNodeDocumentTest, ExecuteCallsTheHook )
{
	RecordingHooks hooks;
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr parent = new Node( "parent" );
	script->addChild( parent );

	hooks.result = true;
	EXPECT_TRUE( script->execute( "text", nullptr, true ) );
	hooks.result = false;
	EXPECT_FALSE( script->execute( "more", parent.get(), false ) );
	ASSERT_EQ( hooks.executions.size(), 2u );
	EXPECT_EQ( hooks.executions[0].script, script.get() );
	EXPECT_EQ( hooks.executions[0].text, "text" );
	// A null parent stands for the script itself; the hook is handed the resolved node and not the
	// null pointer.
	EXPECT_EQ( hooks.executions[0].parent, script.get() );
	EXPECT_TRUE( hooks.executions[0].continueOnError );
	// Text that comes from no file has an empty context, whereas `executeFile` passes the file
	// name.
	EXPECT_EQ( hooks.executions[0].context, "" );
	EXPECT_TRUE( hooks.executions[0].executing );
	EXPECT_EQ( hooks.executions[1].parent, parent.get() );
	EXPECT_FALSE( hooks.executions[1].continueOnError );
	EXPECT_FALSE( script->isExecuting() );

	// A nested execution leaves the outer one marked; a failing one still
	// ends the mark.
	std::vector<bool> executingAfterInner;
	hooks.whileExecuting = [&] {
		// Copied, not referenced: the nested calls below append to `executions`, and the vector
		// may then move its elements.
		const std::string text = hooks.executions.back().text;
		if( text == "outer" )
		{
			// This runs within the hook of the outer call, so it enters `execute` again on the
			// same script. A plain flag reset by the inner call would make the next line record
			// false.
			script->execute( "inner" );
			executingAfterInner.push_back( script->isExecuting() );
			EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->execute( "failing" ); }, "failed" );
			executingAfterInner.push_back( script->isExecuting() );
		}
		else if( text == "failing" )
		{
			throw Tavrix::Exception( "failed" );
		}
	};
	script->execute( "outer" );
	EXPECT_EQ( executingAfterInner, ( std::vector<bool>{ true, true } ) );
	EXPECT_FALSE( script->isExecuting() );

	// The same failure at the outermost level: here the exception must leave the script unmarked,
	// as no other execution is under way.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->execute( "failing" ); }, "failed" );
	EXPECT_FALSE( script->isExecuting() );
}

TEST( ScriptNodeDocumentTest, ExecuteFileReadsTheWholeFile )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	ScriptNodePtr script = new ScriptNode( "script" );

	// Every line read, the empty one after a final newline included, ends
	// with a newline.
	struct Case
	{
		std::string contents;
		std::string text;
	};
	// In "a\nb\n" the reader finds the lines "a", "b" and an empty one, and adds a newline to
	// every one of them, which gives "a\nb\n\n". An empty file is one empty line. The strings with
	// a NUL are built with explicit lengths, because a plain literal would end at the NUL.
	const Case cases[] = {
		{ "a\nb\n", "a\nb\n\n" },
		{ "a\nb", "a\nb\n" },
		{ "", "\n" },
		{ "\n", "\n\n" },
		{ std::string( "a\0b", 3 ), std::string( "a\0b\n", 4 ) },
		{ std::string( 200000, 'x' ), std::string( 200000, 'x' ) + "\n" },
	};
	for( const auto &c : cases )
	{
		writeText( fileName, c.contents );
		// Emptied for every case, so that the count of one below also shows that the file is
		// handed over in a single piece.
		hooks.executions.clear();
		script->executeFile( fileName, nullptr, true );
		ASSERT_EQ( hooks.executions.size(), 1u );
		EXPECT_EQ( hooks.executions[0].text, c.text );
		EXPECT_EQ( hooks.executions[0].context, fileName );
		EXPECT_EQ( hooks.executions[0].parent, script.get() );
		EXPECT_TRUE( hooks.executions[0].continueOnError );
	}
}

TEST( ScriptNodeDocumentTest, FileReadErrors )
{
	// The hooks are installed so that the errors below come from reading, and not from a missing
	// execute hook.
	RecordingHooks hooks;
	TemporaryDirectory directory;
	ScriptNodePtr script = new ScriptNode( "script" );

	const std::string missing = directory.file( "missing.kvl" );
	EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->executeFile( missing ); }, "Unable to open file \"" + missing + "\"" );

	// A directory opens, but reading it fails: that is an error, not an
	// empty script.
	const std::string directoryName = directory.path.string();
	EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->executeFile( directoryName ); }, "Failed to read from \"" + directoryName + "\"" );

	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "Node a\n" );
	Tavrix::Canceller canceller;
	// Cancelled before the read begins, so the outcome doesn't depend on timing.
	canceller.cancel();
	ContextPtr cancellable = new Context( *script->context(), canceller );
	{
		// `executeFile` gets no canceller as an argument; it has to find the one of the context
		// that is current in this scope.
		Context::Scope scope( cancellable.get() );
		EXPECT_THROW( script->executeFile( fileName ), Tavrix::Cancelled );
	}
	// Covers all three attempts above: none of them may reach the hook with partial or empty text.
	EXPECT_TRUE( hooks.executions.empty() );
}

TEST( ScriptNodeDocumentTest, OnlyRegularFilesAreRead )
{
	NodeScriptHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "Node a\n" );
	// A pipe that nothing writes to would hang the open, and a device could
	// be read for ever; a name cut short at a NUL would read another file.
	const std::string fifo = directory.file( "fifo" );
	ASSERT_EQ( ::mkfifo( fifo.c_str(), 0600 ), 0 );
	struct Case
	{
		std::string name;
		std::string shown;
	};
	// The last name contains a NUL after the path of a real script. A C function would stop there
	// and open "script.kvl", which would add node "a". The error message shows the NUL as a
	// backslash and a zero.
	const Case cases[] = {
		{ fifo, fifo },
		{ "/dev/zero", "/dev/zero" },
		{ fileName + std::string( 1, '\0' ) + ".other", fileName + "\\0.other" },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.shown );
		const std::string &name = c.name;
		const std::string text = "Unable to open file \"" + c.shown + "\"";
		ScriptNodePtr script = new ScriptNode( "script" );
		script->addChild( new Node( "kept" ) );
		EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->executeFile( name ); }, text );
		EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->importFile( name ); }, text );
		// Loading takes its file from this plug, so the odd name has to pass through the plug
		// unchanged to be refused afterwards.
		script->fileNamePlug()->setValue( name );
		EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->load(); }, text );
		// The failed load must not have deleted the existing node, and a node "a" would mean that
		// the file had been read under the shortened name.
		EXPECT_TRUE( script->getChild<Node>( "kept" ) );
		EXPECT_FALSE( script->getChild<Node>( "a" ) );
	}
}

TEST( ScriptNodeDocumentTest, SerialiseAndSave )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr parent = new Node( "parent" );
	script->addChild( parent );

	EXPECT_EQ( script->serialise(), "serialised" );
	EXPECT_EQ( script->serialise( parent.get() ), "serialised" );
	ASSERT_EQ( hooks.serialisations.size(), 2u );
	// Without an argument the script itself is the parent, and the filter stays null.
	EXPECT_EQ( hooks.serialisations[0].parent, script.get() );
	EXPECT_EQ( hooks.serialisations[0].filter, nullptr );
	EXPECT_EQ( hooks.serialisations[1].parent, parent.get() );

	hooks.text = "first";
	script->serialiseToFile( fileName, parent.get() );
	EXPECT_EQ( readText( fileName ), "first" );
	EXPECT_EQ( hooks.serialisations.back().parent, parent.get() );

	{
		UndoScope scope( script );
		// Recorded in a scope, because this is what marks the script as having unsaved changes.
		script->framePlug()->setValue( 10 );
	}
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
	// Set outside the scope, so the undo list still holds the frame edit alone.
	script->fileNamePlug()->setValue( fileName );
	hooks.text = "second";
	script->save();
	EXPECT_EQ( readText( fileName ), "second" );
	// `save` writes the script as a whole, unlike the call above that wrote one parent.
	EXPECT_EQ( hooks.serialisations.back().parent, script.get() );
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );

	// Saving is not an undo step; undoing the edit marks the script again.
	script->undo();
	// Empty after a single undo: neither the save nor the clearing of the mark was recorded.
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );

	// Nothing of the temporary files stays behind.
	EXPECT_EQ( std::distance( boost::filesystem::directory_iterator( directory.path ), boost::filesystem::directory_iterator() ), 1 );
}

TEST( ScriptNodeDocumentTest, SavingKeepsPermissionsAndLinks )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	const std::string link = directory.file( "link.kvl" );
	writeText( fileName, "old" );
	::chmod( fileName.c_str(), 0640 );
	boost::filesystem::create_symlink( fileName, link );

	ScriptNodePtr script = new ScriptNode( "script" );
	hooks.text = "new";
	// The path is a link to "script.kvl". Replacing the link with a regular file would leave the
	// real file at "old".
	script->serialiseToFile( link );
	EXPECT_TRUE( boost::filesystem::is_symlink( link ) );
	EXPECT_EQ( readText( fileName ), "new" );
	struct stat status;
	ASSERT_EQ( ::stat( fileName.c_str(), &status ), 0 );
	// The mask keeps the permission bits and the set-user-id, set-group-id and sticky bits, and
	// drops the file type.
	EXPECT_EQ( status.st_mode & 07777, 0640u );

	// A link to a file not made yet makes the file and stays a link.
	const std::string dangling = directory.file( "dangling.kvl" );
	// The target is relative, so it has to be resolved from the directory of the link and not from
	// the working directory of the process.
	boost::filesystem::create_symlink( "new.kvl", dangling );
	script->serialiseToFile( dangling );
	EXPECT_TRUE( boost::filesystem::is_symlink( dangling ) );
	EXPECT_EQ( readText( directory.file( "new.kvl" ) ), "new" );

	// The new file does not take the old one's set-user-id bit.
	::chmod( fileName.c_str(), 04750 );
	script->serialiseToFile( fileName );
	ASSERT_EQ( ::stat( fileName.c_str(), &status ), 0 );
	// From 04750 the 04000 bit is dropped and the ordinary permissions 0750 are kept.
	EXPECT_EQ( status.st_mode & 07777, 0750u );

	// The temporary file fits wherever a file of the longest name does.
	const std::string longName = directory.file( std::string( 255, 'l' ) );
	writeText( longName, "old" );
	script->serialiseToFile( longName );
	EXPECT_EQ( readText( longName ), "new" );

	// The five are "script.kvl", "link.kvl", "dangling.kvl", "new.kvl" and the long name; a sixth
	// would be a leftover temporary file.
	EXPECT_EQ( std::distance( boost::filesystem::directory_iterator( directory.path ), boost::filesystem::directory_iterator() ), 5 );
}

TEST( ScriptNodeDocumentTest, FailedSavesKeepTheOldFile )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "old contents" );
	ScriptNodePtr script = new ScriptNode( "script" );
	script->fileNamePlug()->setValue( fileName );
	{
		// Marks the script, so that a failed save that wrongly clears the mark is noticed.
		UndoScope scope( script );
		script->framePlug()->setValue( 10 );
	}

	// Run after the failed saves: the contents are as before, "script.kvl" is the only entry and
	// the script still counts as unsaved.
	const auto expectOldFileOnly = [&] {
		EXPECT_EQ( readText( fileName ), "old contents" );
		EXPECT_EQ( std::distance( boost::filesystem::directory_iterator( directory.path ), boost::filesystem::directory_iterator() ), 1 );
		EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
	};

	// A failing serialisation never touches the file.
	ScriptNode::g_serialiseFunction = []( const Node *, const Set * ) -> std::string { throw Tavrix::Exception( "cannot serialise" ); };
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->save(); }, "cannot serialise" );
	expectOldFileOnly();

	// A write that fails part way: the file size limit stops it.
	ScriptNode::g_serialiseFunction = []( const Node *, const Set * ) { return std::string( 100000, 'x' ); };
	{
		struct rlimit oldLimit;
		ASSERT_EQ( ::getrlimit( RLIMIT_FSIZE, &oldLimit ), 0 );
		// Going over the size limit raises this signal, whose default action ends the process.
		// When it is ignored, the write returns an error instead, which is the case under test.
		void ( *oldHandler )( int ) = std::signal( SIGXFSZ, SIG_IGN );
		struct rlimit limit = oldLimit;
		// Only the soft limit is lowered, since a process may raise that again up to the hard one.
		// The 100000 characters to be saved are far above 1000, so the write cannot complete.
		limit.rlim_cur = 1000;
		ASSERT_EQ( ::setrlimit( RLIMIT_FSIZE, &limit ), 0 );
		// Checked once the limit is lifted, so that the report of a failure
		// is not cut short by it.
		const ::testing::AssertionResult refused = TestSupport::throwsWithText<std::exception>(
			[&] { script->save(); }, "Failed to write to \"" + fileName + "\""
		);
		::setrlimit( RLIMIT_FSIZE, &oldLimit );
		// The handler is restored after the limit, so no write meets the low limit with the
		// default action in place.
		std::signal( SIGXFSZ, oldHandler );
		EXPECT_TRUE( refused );
	}
	expectOldFileOnly();

	// A file that may not be written is refused, as opening it would be.
	::chmod( fileName.c_str(), 0444 );
	{
		// Covers the one save only, so the checks and the cleaning up afterwards run as the
		// original user again.
		UnprivilegedScope unprivileged;
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->save(); }, "Unable to open file \"" + fileName + "\"" );
	}
	expectOldFileOnly();

	// The directory of this path doesn't exist. The next two calls use the name of a directory and
	// an empty name, and all three must fail in the same manner.
	const std::string elsewhere = directory.file( "missing/script.kvl" );
	EXPECT_THROWS_WITH_TEXT( Tavrix::IOException, [&] { script->serialiseToFile( elsewhere ); }, "Unable to open file \"" + elsewhere + "\"" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->serialiseToFile( directory.path.string() ); }, "Unable to open file \"" + directory.path.string() + "\"" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->serialiseToFile( "" ); }, "Unable to open file \"\"" );
	// Has to come before the link below is made, as it expects a single entry in the directory.
	expectOldFileOnly();

	// A chain of links that never ends names no file, and is left alone.
	const std::string loop = directory.file( "loop.kvl" );
	// The link names itself, so following it doesn't end.
	boost::filesystem::create_symlink( "loop.kvl", loop );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->serialiseToFile( loop ); }, "Unable to open file \"" + loop + "\"" );
	EXPECT_TRUE( boost::filesystem::is_symlink( loop ) );
}

TEST( ScriptNodeDocumentTest, UnsavedChanges )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	ScriptNodePtr script = new ScriptNode( "script" );
	// Set outside a scope, so it doesn't mark the script as changed.
	script->fileNamePlug()->setValue( directory.file( "script.kvl" ) );
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );

	// A scope in which nothing was done changes nothing.
	{
		UndoScope scope( script );
	}
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );

	NodePtr node = new Node( "node" );
	{
		UndoScope scope( script );
		script->addChild( node );
	}
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );

	script->save();
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );
	script->undo();
	// Undoing leaves the script different from the file that was just saved, so it counts as a
	// change. The save that follows clears the mark to let the redo be tested by itself.
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
	script->save();
	script->redo();
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );

	// Merged steps mark the script too.
	script->save();
	{
		// Makes the first step of the group. The save after it clears the mark, so the mark found
		// later can only come from the merged edit.
		UndoScope scope( script, UndoScope::Enabled, "drag" );
		script->framePlug()->setValue( 2 );
	}
	script->save();
	{
		UndoScope scope( script, UndoScope::Enabled, "drag" );
		script->framePlug()->setValue( 3 );
	}
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );

	// Unrecorded edits do not.
	script->save();
	script->framePlug()->setValue( 4 );
	{
		UndoScope scope( script, UndoScope::Disabled );
		script->framePlug()->setValue( 5 );
	}
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );

	// The plug's own settings are never undoable.
	script->undo();
	// The value goes from 5 straight to 1, because the two drags were merged into a step that
	// began at 1; the unrecorded 4 and 5 are no steps of their own.
	EXPECT_EQ( script->framePlug()->getValue(), 1.0f );
	EXPECT_TRUE( script->unsavedChangesPlug()->getValue() );
}

TEST( ScriptNodeDocumentTest, Load )
{
	NodeScriptHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "Node a\nPassThroughNode b\n" );

	ScriptNodePtr script = new ScriptNode( "script" );
	script->addChild( new Node( "old" ) );
	// A plug on the script itself, to show that loading clears the nodes and variables but not
	// this.
	script->addChild( new Plug( "keptPlug", Plug::In, Plug::Default | Plug::Dynamic ) );
	Tavrix::IntDataPtr one = new Tavrix::IntData( 1 );
	script->variablesPlug()->addChild( new NameValuePlug( "old", one.get(), "member1", Plug::In, Plug::Default | Plug::Dynamic ) );

	// An unreadable file fails before anything is deleted.
	script->fileNamePlug()->setValue( directory.file( "missing.kvl" ) );
	// The file must be read in full before the old document is taken down, or a mistyped name
	// would cost the user the open script.
	EXPECT_THROW( script->load(), Tavrix::IOException );
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "old" } ) );
	EXPECT_EQ( script->variablesPlug()->children().size(), 1u );

	script->fileNamePlug()->setValue( fileName );
	{
		UndoScope scope( script );
		// Marks the script, so that the check after loading proves that the mark was cleared.
		script->framePlug()->setValue( 3 );
	}
	// False means that no errors were passed over, not that loading failed; failures are thrown.
	EXPECT_FALSE( script->load() );
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "b" } ) );
	EXPECT_TRUE( script->getChild( "keptPlug" ) );
	// The file brings its own variables.
	EXPECT_TRUE( script->variablesPlug()->children().empty() );
	// `find` returns null for a variable that isn't there, so the context must have dropped "old"
	// together with its plug.
	EXPECT_FALSE( script->context()->find<int>( "old" ) );
	EXPECT_TRUE( dynamic_cast<PassThroughNode *>( script->getChild( "b" ) ) );
	// Deleting and creating nodes happened, but the script is as the file says.
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );
	EXPECT_FALSE( script->isExecuting() );

	// The hook's result: errors passed over.
	writeText( fileName, "Node c\nUnknown d\n" );
	EXPECT_TRUE( script->load( true ) );
	// The nodes "a" and "b" of the previous load are replaced, not added to, and the bad line
	// costs only itself.
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "c" } ) );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->load( false ); }, "Unknown type Unknown" );
}

TEST( ScriptNodeDocumentTest, LoadPassesTheFileNameToTheHook )
{
	RecordingHooks hooks;
	TemporaryDirectory directory;
	const std::string fileName = directory.file( "script.kvl" );
	writeText( fileName, "text" );
	ScriptNodePtr script = new ScriptNode( "script" );
	script->fileNamePlug()->setValue( fileName );

	hooks.result = true;
	EXPECT_TRUE( script->load( true ) );
	ASSERT_EQ( hooks.executions.size(), 1u );
	// The file has no final newline; one is added to its only line.
	EXPECT_EQ( hooks.executions[0].text, "text\n" );
	EXPECT_EQ( hooks.executions[0].parent, script.get() );
	EXPECT_EQ( hooks.executions[0].context, fileName );
	EXPECT_TRUE( hooks.executions[0].continueOnError );
	EXPECT_TRUE( hooks.executions[0].executing );
}

TEST( ScriptNodeDocumentTest, DeleteNodesReconnects )
{
	// a -> b -> c, with b inside a box that is emptied.
	ScriptNodePtr script = new ScriptNode( "script" );
	boost::intrusive_ptr<PassThroughNode> a = new PassThroughNode( "a" );
	NodePtr box = new Node( "box" );
	boost::intrusive_ptr<PassThroughNode> b = new PassThroughNode( "b" );
	boost::intrusive_ptr<PassThroughNode> c = new PassThroughNode( "c" );
	script->addChild( a );
	script->addChild( box );
	box->addChild( b );
	script->addChild( c );
	b->inPlug()->setInput( a->outPlug() );
	c->inPlug()->setInput( b->outPlug() );
	// No pass-through for the compound plugs: this one is only broken.
	c->inCPlug()->setInput( b->outCPlug() );

	{
		UndoScope scope( script );
		// Only the contents of `box` are deleted, with no filter and with reconnection asked for.
		script->deleteNodes( box.get(), nullptr, true );
	}
	// What remains is the "user" plug of the box.
	EXPECT_TRUE( box->children().size() == 1 );
	EXPECT_FALSE( b->parent() );
	// The output of `b` corresponds to its input, which was fed by `a`, so `c` is joined to `a`
	// directly. The compound output has no such counterpart, so its connection just ends.
	EXPECT_EQ( c->inPlug()->getInput(), a->outPlug() );
	EXPECT_EQ( c->inCPlug()->getInput(), nullptr );

	// One step undoes the deletion and the reconnection.
	script->undo();
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( b->parent(), box.get() );
	EXPECT_EQ( b->inPlug()->getInput(), a->outPlug() );
	EXPECT_EQ( c->inPlug()->getInput(), b->outPlug() );
	EXPECT_EQ( c->inCPlug()->getInput(), b->outCPlug() );

	// Without reconnection the connections are just broken.
	script->deleteNodes( box.get(), nullptr, false );
	EXPECT_EQ( c->inPlug()->getInput(), nullptr );
}

TEST( ScriptNodeDocumentTest, DeleteNodesReportsReconnectionErrors )
{
	CapturedMessages captured;
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr box = new Node( "box" );
	script->addChild( box );
	// The output of this node is connected to nothing, yet it is asked for its corresponding input
	// on deletion, as the warning below shows.
	box->addChild( new BrokenNode( "broken" ) );
	box->addChild( new Node( "plain" ) );

	script->deleteNodes( box.get() );
	// The exception is turned into a warning and the deletion goes on, so both nodes are gone.
	EXPECT_EQ( nodeNames( box.get() ), std::vector<std::string>() );
	// The list is compared as a whole, so there is one warning for "out" and none for "in" or for
	// the plain node.
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{
		warningMessage( "correspondingInput error while deleting - cannot reconnect \"script.box.broken.out\"", "no pass-through here" )
	} ) );
}

TEST( ScriptNodeDocumentTest, DeleteNodesByFilter )
{
	// a -> b -> c, of which b goes.
	ScriptNodePtr script = new ScriptNode( "script" );
	boost::intrusive_ptr<PassThroughNode> a = new PassThroughNode( "a" );
	boost::intrusive_ptr<PassThroughNode> b = new PassThroughNode( "b" );
	boost::intrusive_ptr<PassThroughNode> c = new PassThroughNode( "c" );
	for( Node *node : { a.get(), b.get(), c.get() } )
	{
		script->addChild( node );
	}
	b->inPlug()->setInput( a->outPlug() );
	c->inPlug()->setInput( b->outPlug() );

	// The set contains a plug beside the node. Deletion passes over members that are not child
	// nodes, so the plug must survive.
	StandardSetPtr filter = makeSet( { b.get(), script->userPlug() } );
	{
		UndoScope scope( script );
		script->deleteNodes( nullptr, filter.get() );
	}
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "c" } ) );
	EXPECT_TRUE( script->userPlug() );
	// Reconnection was not asked for explicitly here, so this also pins it as the default.
	EXPECT_EQ( c->inPlug()->getInput(), a->outPlug() );

	script->undo();
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "b", "c" } ) );
	EXPECT_EQ( c->inPlug()->getInput(), b->outPlug() );
	EXPECT_EQ( b->inPlug()->getInput(), a->outPlug() );

	// Without a filter every child node goes, and the plugs stay.
	script->deleteNodes();
	EXPECT_EQ( nodeNames( script.get() ), std::vector<std::string>() );
	// The seven plugs of a new script, as listed in the first test.
	EXPECT_EQ( childNames( script.get() ).size(), 7u );
}

TEST( ScriptNodeDocumentTest, Selection )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr node = new Node( "node" );
	NodePtr nested = new Node( "nested" );
	script->addChild( node );
	node->addChild( nested );

	StandardSet *selection = script->selection();
	EXPECT_EQ( static_cast<const ScriptNode *>( script.get() )->selection(), selection );
	EXPECT_TRUE( selection->add( node ) );
	EXPECT_TRUE( selection->add( nested ) );

	// Only nodes below this script.
	ScriptNodePtr other = new ScriptNode( "other" );
	NodePtr otherNode = new Node( "otherNode" );
	other->addChild( otherNode );
	const std::string refusal = "Member is not eligible for inclusion in StandardSet.";
	// Four kinds of refusal: a plug of the script, the script itself, a node of another script and
	// a node without a parent. The casts give the list one common type.
	for( GraphComponent *refused : { (GraphComponent *)script->userPlug(), (GraphComponent *)script.get(), (GraphComponent *)otherNode.get(), (GraphComponent *)new Node( "orphan" ) } )
	{
		// Frees the orphan at the end of its turn, since nothing else owns it. For the others it
		// just adds a reference for a while.
		GraphComponentPtr hold( refused );
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { selection->add( refused ); }, refusal ) << refused->getName();
	}
	EXPECT_EQ( memberNames( selection ), ( std::vector<std::string>{ "node", "nested" } ) );

	// A node removed from its parent leaves the selection.
	node->removeChild( nested );
	// `nested` is still alive through its pointer, so it is the removal and not its destruction
	// that takes it out of the set.
	EXPECT_EQ( memberNames( selection ), ( std::vector<std::string>{ "node" } ) );
}

TEST( ScriptNodeDocumentTest, ImportFile )
{
	NodeScriptHooks hooks;
	std::vector<std::string> serialisations;
	// Copies the installed hook before it is replaced, so the wrapper below calls the original and
	// not itself.
	ScriptNode::SerialiseFunction serialise = ScriptNode::g_serialiseFunction;
	ScriptNode::g_serialiseFunction = [&serialisations, serialise]( const Node *parent, const Set *filter ) {
		serialisations.push_back(
			std::string( parent->typeName() ) + " " + parent->getName().string() + " " +
			( filter ? std::to_string( filter->size() ) : "all" )
		);
		return serialise( parent, filter );
	};

	TemporaryDirectory directory;
	const std::string fileName = directory.file( "import.kvl" );
	writeText( fileName, "Node a\nPassThroughNode b\n" );

	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr box = new Node( "box" );
	script->addChild( box );
	script->fileNamePlug()->setValue( directory.file( "script.kvl" ) );

	// The file is first loaded into another script, its nodes are serialised from there, and that
	// text is executed in `box`. The record below shows this: one call, with a `ScriptNode` as
	// parent and a filter of two members, "a" and "b".
	EXPECT_FALSE( script->importFile( fileName, box.get() ) );
	EXPECT_EQ( nodeNames( box.get() ), ( std::vector<std::string>{ "a", "b" } ) );
	EXPECT_TRUE( dynamic_cast<PassThroughNode *>( box->getChild( "b" ) ) );
	// The file's nodes, and nothing else of its script, were carried over.
	EXPECT_EQ( serialisations, ( std::vector<std::string>{ "Korvel::ScriptNode Node 2" } ) );
	// This script's own document is untouched.
	EXPECT_EQ( script->fileNamePlug()->getValue(), directory.file( "script.kvl" ) );

	// Errors met while loading the file count.
	writeText( fileName, "Node c\nUnknown x\n" );
	// The bad line is met while the file is loaded into the other script, so the text carried over
	// has no error in it. The result must still report it. A null parent means this script.
	EXPECT_TRUE( script->importFile( fileName, nullptr, true ) );
	// Importing adds to the script, so "box" is still there, unlike after a load.
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "box", "c" } ) );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->importFile( fileName ); }, "Unknown type Unknown" );

	EXPECT_THROW( script->importFile( directory.file( "missing.kvl" ) ), Tavrix::IOException );
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "box", "c" } ) );
}

TEST( ScriptNodeDocumentTest, CopyCutAndPaste )
{
	NodeScriptHooks hooks;
	ApplicationRootPtr root = new ApplicationRoot( "root" );
	ScriptNodePtr script = new ScriptNode( "script" );
	// The clipboard belongs to the application root, which the script finds through its ancestors,
	// so it has to be placed under `scripts()`.
	root->scripts()->addChild( script );
	NodePtr a = new Node( "a" );
	NodePtr b = new Node( "b" );
	NodePtr box = new Node( "box" );
	for( Node *node : { a.get(), b.get(), box.get() } )
	{
		script->addChild( node );
	}
	const auto clipboardText = [&] {
		const Tavrix::StringData *text = Tavrix::runTimeCast<const Tavrix::StringData>( root->getClipboardContents() );
		return text ? text->readable() : std::string( "(not text)" );
	};

	StandardSetPtr filter = makeSet( { a.get(), box.get() } );
	script->copy( nullptr, filter.get() );
	// The text follows the order of the children in the script.
	EXPECT_EQ( clipboardText(), "Node a\nNode box\n" );

	// Pasting selects exactly the new nodes.
	script->selection()->add( b );
	script->paste();
	// The pasted nodes clash with existing names and get a number: "a" becomes "a1" and "box"
	// becomes "box1".
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "b", "box", "a1", "box1" } ) );
	EXPECT_EQ( memberNames( script->selection() ), ( std::vector<std::string>{ "a1", "box1" } ) );

	// Into a parent; plugs that the text adds are not selected.
	root->setClipboardContents( Tavrix::StringDataPtr( new Tavrix::StringData( "Node x\nPlug p\nNode y\n" ) ).get() );
	script->paste( box.get() );
	EXPECT_EQ( childNames( box.get() ), ( std::vector<std::string>{ "user", "x", "p", "y" } ) );
	EXPECT_EQ( memberNames( script->selection() ), ( std::vector<std::string>{ "x", "y" } ) );

	// Clipboard contents that are no text change nothing.
	root->setClipboardContents( Tavrix::IntDataPtr( new Tavrix::IntData( 1 ) ).get() );
	script->paste();
	// Still the five nodes from the first paste; the nodes pasted into `box` are its children and
	// are not counted.
	EXPECT_EQ( nodeNames( script.get() ).size(), 5u );
	EXPECT_EQ( memberNames( script->selection() ), ( std::vector<std::string>{ "x", "y" } ) );

	// Errors in the text: passed over or thrown.
	root->setClipboardContents( Tavrix::StringDataPtr( new Tavrix::StringData( "Node z\nUnknown q\n" ) ).get() );
	script->paste( nullptr, true );
	EXPECT_EQ( memberNames( script->selection() ), ( std::vector<std::string>{ "z" } ) );
	// The text is the same, so before it fails at the second line it adds another node, named "z1"
	// because "z" is taken.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { script->paste(); }, "Unknown type Unknown" );
	// Removes what the two pastes left. The temporary set lives until the end of the statement,
	// long enough for the raw pointer passed to the call.
	script->deleteNodes( nullptr, makeSet( { script->getChild( "z" ), script->getChild( "z1" ) } ).get() );

	// Cutting is copying and deleting, undone in one step.
	{
		UndoScope scope( script );
		// The scope turns the deletion into one step. The clipboard is not part of it, and only
		// the nodes are compared after the undo.
		script->cut( nullptr, makeSet( { b.get() } ).get() );
	}
	EXPECT_EQ( clipboardText(), "Node b\n" );
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "box", "a1", "box1" } ) );
	script->undo();
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a", "b", "box", "a1", "box1" } ) );
}

TEST( ScriptNodeDocumentTest, ClipboardNeedsAnApplicationRoot )
{
	NodeScriptHooks hooks;
	ScriptNodePtr script = new ScriptNode( "script" );
	script->addChild( new Node( "a" ) );

	const std::string text = "ScriptNode has no ApplicationRoot";
	// Thrown as a bare character string, not an exception object.
	EXPECT_THROWS_WITH_TEXT( const char *, [&] { script->copy(); }, text );
	EXPECT_THROWS_WITH_TEXT( const char *, [&] { script->cut(); }, text );
	EXPECT_THROWS_WITH_TEXT( const char *, [&] { script->paste(); }, text );
	// Cutting without a clipboard must fail before the deletion, or the node would be lost.
	EXPECT_EQ( nodeNames( script.get() ), ( std::vector<std::string>{ "a" } ) );
}

TEST( ScriptNodeDocumentTest, ConnectedDocumentPlugsFollowTheirInputs )
{
	// A connected plug takes its value from its input: drags, the context
	// and the unsaved-changes mark leave it alone instead of failing.
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr node = new Node( "node" );
	script->addChild( node );
	BoolPlugPtr flag = new BoolPlug( "flag", Plug::In, false, Plug::Default | Plug::Dynamic );
	IntPlugPtr end = new IntPlug( "end", Plug::In, 50, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), Plug::Default | Plug::Dynamic );
	FloatPlugPtr frame = new FloatPlug( "frame", Plug::In, 3.0f, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), Plug::Default | Plug::Dynamic );
	node->addChild( flag );
	node->addChild( end );
	node->addChild( frame );
	// From here on these three plugs are driven by plugs of the node: false, 50 and 3 are their
	// values, whatever the script would like to set.
	script->unsavedChangesPlug()->setInput( flag );
	script->frameEndPlug()->setInput( end );
	script->framePlug()->setInput( frame );

	{
		UndoScope scope( script );
		// 80 is above the end of 50 and would normally drag it up. As the end has an input it
		// stays, and the range is left with its start above its end.
		script->frameStartPlug()->setValue( 80 );
	}
	EXPECT_EQ( script->frameStartPlug()->getValue(), 80 );
	EXPECT_EQ( script->frameEndPlug()->getValue(), 50 );
	// The recorded edit would normally set this to true.
	EXPECT_FALSE( script->unsavedChangesPlug()->getValue() );
	script->undo();
	EXPECT_EQ( script->frameStartPlug()->getValue(), 1 );

	// The context accepts the new frame, but its echo to the connected plug is left out and must
	// not throw.
	script->context()->setFrame( 9 );
	EXPECT_EQ( script->framePlug()->getValue(), 3.0f );
}

TEST( ScriptNodeDocumentTest, ScriptLeavingItsParentEndsItsTasks )
{
	// A job that runs until it is cancelled.
	const BackgroundTask::Function untilCancelled = []( const Tavrix::Canceller &canceller ) {
		while( !canceller.cancelled() )
		{
			std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
		}
		throw Tavrix::Cancelled();
	};

	// Removed as an edit.
	ApplicationRootPtr root = new ApplicationRoot( "root" );
	ScriptNodePtr script = new ScriptNode( "script" );
	root->scripts()->addChild( script );
	// The task is tied to the script through one of its plugs, which is how leaving the parent can
	// find it.
	BackgroundTask removed( script->framePlug(), untilCancelled );
	root->scripts()->removeChild( script );
	// Read without any waiting, so the task must already be cancelled when `removeChild` returns.
	EXPECT_EQ( removed.status(), BackgroundTask::Status::Cancelled );

	// Orphaned by the destruction of the application.
	root->scripts()->addChild( script );
	BackgroundTask orphaned( script->framePlug(), untilCancelled );
	// Drops the reference that the test holds on the root. The script outlives it through its own
	// pointer, so its tasks must be ended by the loss of the parent and not by its own
	// destruction.
	root.reset();
	EXPECT_FALSE( script->parent() );
	EXPECT_EQ( orphaned.status(), BackgroundTask::Status::Cancelled );
}
