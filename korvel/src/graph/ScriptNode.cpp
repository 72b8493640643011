#include "Korvel/graph/ScriptNode.h"

#include "ScriptFile.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/ScriptContainer.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/private/FirstException.h"
#include "Korvel/graph/private/ReportExceptions.h"
#include "Korvel/graph/private/SaveAndRestore.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/bind/bind.hpp"
#include "boost/filesystem/operations.hpp"
#include "boost/filesystem/path.hpp"
#include "boost/format.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Korvel;
using namespace Tavrix;
using namespace boost::placeholders;

namespace
{
const Tavrix::TypeDescription<ScriptNode::CompoundAction> g_compoundActionTypeDescription;
} // namespace

KORVEL_DEFINE_RUNTIMETYPED( ScriptNode );

namespace
{

// Interned once, at load, because they are compared on every plug set and
// every change of the script's context.
const InternedString g_scriptName( "script:name" );
const InternedString g_frame( "frame" );
const InternedString g_frameStart( "frameRange:start" );
const InternedString g_frameEnd( "frameRange:end" );
const InternedString g_framesPerSecond( "framesPerSecond" );

} // namespace

//////////////////////////////////////////////////////////////////////////
// ScriptNode
//////////////////////////////////////////////////////////////////////////

ScriptNode::SerialiseFunction ScriptNode::g_serialiseFunction;
ScriptNode::ExecuteFunction ScriptNode::g_executeFunction;
size_t ScriptNode::g_firstPlugIndex = 0;

namespace
{

// The document plugs, in the order the constructor adds them after
// `g_firstPlugIndex`; "frameRange" holds "start" then "end".
enum DocumentPlug : size_t
{
	FileName,
	UnsavedChanges,
	FrameRange,
	Frame,
	FramesPerSecond,
	Variables
};

enum FrameRangeChild : size_t
{
	Start,
	End
};

} // namespace

ScriptNode::ScriptNode( const std::string &name )
	:	Node( name ),
		m_selection( new StandardSet( /* removeOrphans = */ true ) ),
		m_undoIterator( m_undoList.end() ),
		m_currentActionStage( Action::Invalid ),
		m_executing( false ),
		m_loadRecord( nullptr ),
		m_context( new Context() )
{
	storeIndexOfNextChild( g_firstPlugIndex );

	const unsigned documentFlags = Plug::AcceptsInputs | Plug::Cacheable;
	addChild( new StringPlug( "fileName", Plug::In, "", documentFlags, StringAlgo::AllSubstitutions ) );
	addChild( new BoolPlug( "unsavedChanges", Plug::In, false, documentFlags ) );

	ValuePlugPtr frameRangePlug = new ValuePlug( "frameRange", Plug::In );
	frameRangePlug->addChild( new IntPlug( "start", Plug::In, 1 ) );
	frameRangePlug->addChild( new IntPlug( "end", Plug::In, 100 ) );
	addChild( frameRangePlug );

	addChild( new FloatPlug( "frame", Plug::In, 1.0f ) );
	addChild( new FloatPlug( "framesPerSecond", Plug::In, 24.0f, 0.0f ) );
	addChild( new CompoundDataPlug( "variables", Plug::In ) );

	m_context->set( g_scriptName, std::string() );
	m_context->set( g_frameStart, 1 );
	m_context->set( g_frameEnd, 100 );

	// Bound to this script, which the connections track, so that they end
	// with it.
	m_selection->memberAcceptanceSignal().connect( boost::bind( &ScriptNode::selectionSetAcceptor, this, _1, _2 ) );
	plugSetSignal().connect( boost::bind( &ScriptNode::plugSet, this, _1 ) );
	m_context->changedSignal().connect( boost::bind( &ScriptNode::contextChanged, this, _1, _2 ) );

	// The plugs that the node's constructor added came before this was a
	// script node.
	setScriptOfDescendants( true );
}

ScriptNode::~ScriptNode()
{
	// From here on this is no script node, and the edits that destroying
	// the node makes of its plugs must not be recorded in it.
	setScriptOfDescendants( false );
}

StringPlug *ScriptNode::fileNamePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + FileName );
}

const StringPlug *ScriptNode::fileNamePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + FileName );
}

BoolPlug *ScriptNode::unsavedChangesPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex + UnsavedChanges );
}

const BoolPlug *ScriptNode::unsavedChangesPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex + UnsavedChanges );
}

IntPlug *ScriptNode::frameStartPlug()
{
	ValuePlug *frameRange = getChild<ValuePlug>( g_firstPlugIndex + FrameRange );
	return frameRange ? frameRange->getChild<IntPlug>( Start ) : nullptr;
}

const IntPlug *ScriptNode::frameStartPlug() const
{
	return const_cast<ScriptNode *>( this )->frameStartPlug();
}

IntPlug *ScriptNode::frameEndPlug()
{
	ValuePlug *frameRange = getChild<ValuePlug>( g_firstPlugIndex + FrameRange );
	return frameRange ? frameRange->getChild<IntPlug>( End ) : nullptr;
}

const IntPlug *ScriptNode::frameEndPlug() const
{
	return const_cast<ScriptNode *>( this )->frameEndPlug();
}

FloatPlug *ScriptNode::framePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + Frame );
}

const FloatPlug *ScriptNode::framePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + Frame );
}

FloatPlug *ScriptNode::framesPerSecondPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + FramesPerSecond );
}

const FloatPlug *ScriptNode::framesPerSecondPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + FramesPerSecond );
}

CompoundDataPlug *ScriptNode::variablesPlug()
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex + Variables );
}

const CompoundDataPlug *ScriptNode::variablesPlug() const
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex + Variables );
}

ApplicationRoot *ScriptNode::applicationRoot()
{
	return ancestor<ApplicationRoot>();
}

const ApplicationRoot *ScriptNode::applicationRoot() const
{
	return ancestor<ApplicationRoot>();
}

StandardSet *ScriptNode::selection()
{
	return m_selection.get();
}

const StandardSet *ScriptNode::selection() const
{
	return m_selection.get();
}

bool ScriptNode::selectionSetAcceptor( const Set *, const RunTimeTyped *member ) const
{
	if( !member || !member->isInstanceOf( NodeTypeId ) )
	{
		return false;
	}
	return isAncestorOf( static_cast<const Node *>( member ) );
}

Context *ScriptNode::context()
{
	return m_context.get();
}

const Context *ScriptNode::context() const
{
	return m_context.get();
}

bool ScriptNode::acceptsParent( const GraphComponent *potentialParent ) const
{
	return potentialParent->isInstanceOf( ScriptContainerTypeId );
}

void ScriptNode::parentChanging( GraphComponent *newParent )
{
	// Background tasks belong to the computation layer above this one; this
	// is the one place where the document reaches up to them. Removals made
	// as undoable edits have cancelled them already, but a script orphaned
	// by the destruction of its container has not.
	if( !newParent )
	{
		BackgroundTask::cancelAffectedTasks( this );
	}
	Node::parentChanging( newParent );
}

void ScriptNode::plugSet( Plug *plug )
{
	// The document plugs are found by position, and a script whose children
	// were reordered may lack some of them: each is checked before use. A
	// plug that has an input takes its value from it and is not set.
	IntPlug *startPlug = frameStartPlug();
	IntPlug *endPlug = frameEndPlug();
	if( plug == startPlug && startPlug )
	{
		const int start = startPlug->getValue();
		if( endPlug && endPlug->settable() )
		{
			endPlug->setValue( std::max( start, endPlug->getValue() ) );
		}
		m_context->set( g_frameStart, start );
	}
	else if( plug == endPlug && endPlug )
	{
		const int end = endPlug->getValue();
		if( startPlug && startPlug->settable() )
		{
			startPlug->setValue( std::min( startPlug->getValue(), end ) );
		}
		m_context->set( g_frameEnd, end );
	}
	else if( plug == framePlug() && plug )
	{
		m_context->setFrame( framePlug()->getValue() );
	}
	else if( plug == framesPerSecondPlug() && plug )
	{
		m_context->setFramesPerSecond( framesPerSecondPlug()->getValue() );
	}
	else if( plug == variablesPlug() && plug )
	{
		updateContextVariables();
	}
	else if( plug == fileNamePlug() && plug )
	{
		const std::string fileName = fileNamePlug()->getValue();
		m_context->set( g_scriptName, boost::filesystem::path( fileName ).stem().string() );

		// A file whose status cannot be read (a name too long, a loop of
		// links) is not known to be read-only. Any name may be given, so
		// it must not fail the edit that gave it.
		boost::system::error_code statusError;
		const bool readOnly = boost::filesystem::exists( fileName, statusError ) && ::access( fileName.c_str(), W_OK ) != 0;
		MetadataAlgo::setReadOnly( this, readOnly, /* persistent = */ false );
	}
}

void ScriptNode::contextChanged( const Context *context, const InternedString &name )
{
	// The plug and the context feed each other. The loop ends at once:
	// setting a plug to the value it has records and emits nothing, and the
	// context emits only real changes.
	if( name == g_frame )
	{
		FloatPlug *plug = framePlug();
		if( plug && plug->settable() )
		{
			plug->setValue( context->getFrame() );
		}
	}
	else if( name == g_framesPerSecond )
	{
		FloatPlug *plug = framesPerSecondPlug();
		if( plug && plug->settable() )
		{
			plug->setValue( context->getFramesPerSecond() );
		}
	}
}

void ScriptNode::updateContextVariables()
{
	CompoundDataMap variables;
	if( const CompoundDataPlug *plug = variablesPlug() )
	{
		plug->fillCompoundData( variables );
	}

	for( const auto &name : m_currentVariables )
	{
		if( variables.find( name ) == variables.end() )
		{
			m_context->remove( name );
		}
	}

	m_currentVariables.clear();
	for( const auto &[name, value] : variables )
	{
		m_context->set( name, value.get() );
		m_currentVariables.insert( name );
	}
}

std::string ScriptNode::serialise( const Node *parent, const Set *filter ) const
{
	if( !g_serialiseFunction )
	{
		throw Exception( "Serialisation not available - please link to libKorvelBindings." );
	}
	return g_serialiseFunction( parent ? parent : this, filter );
}

void ScriptNode::serialiseToFile( const std::string &fileName, const Node *parent, const Set *filter ) const
{
	// Serialised before the file is touched, so a failing hook leaves the
	// file alone.
	const std::string text = serialise( parent, filter );
	Detail::writeFile( fileName, text );
}

void ScriptNode::save() const
{
	const StringPlug *plug = fileNamePlug();
	serialiseToFile( plug ? plug->getValue() : std::string() );

	const_cast<ScriptNode *>( this )->setUnsavedChanges( false );
}

bool ScriptNode::execute( const std::string &serialisation, Node *parent, bool continueOnError )
{
	return executeInternal( serialisation, parent, continueOnError, "" );
}

bool ScriptNode::executeFile( const std::string &fileName, Node *parent, bool continueOnError )
{
	const std::string text = Detail::readFile( fileName );
	return executeInternal( text, parent, continueOnError, fileName );
}

bool ScriptNode::executeInternal( const std::string &serialisation, Node *parent, bool continueOnError, const std::string &context )
{
	if( !g_executeFunction )
	{
		throw Exception( "Execution not available - please link to libKorvelBindings." );
	}

	DirtyPropagationScope dirtyPropagationScope;
	// Restored however the execution ends, so that nested executions leave
	// the outer one marked.
	Detail::SaveAndRestore executing( m_executing, true );
	return g_executeFunction( this, serialisation, parent ? parent : this, continueOnError, context );
}

bool ScriptNode::load( bool continueOnError )
{
	DirtyPropagationScope dirtyPropagationScope;

	const StringPlug *fileNamePlug = this->fileNamePlug();
	const std::string fileName = fileNamePlug ? fileNamePlug->getValue() : std::string();
	const std::string text = Detail::readFile( fileName );
	// Checked before anything is deleted: a host without the bindings keeps
	// its document.
	if( !g_executeFunction )
	{
		throw Exception( "Execution not available - please link to libKorvelBindings." );
	}

	// Every edit from here on is kept until the load has succeeded, so that
	// a hook that fails part way leaves no half-loaded document behind. A
	// load run by the hook of another keeps its edits in the outer record,
	// which may yet have to take them back too.
	LoadRecord ownRecord;
	LoadRecord &record = m_loadRecord ? *m_loadRecord : ownRecord;
	const size_t firstEdit = record.edits.size();
	const size_t firstStep = record.steps.size();
	// Not an edit, so kept aside: removing the nodes drops them from it.
	std::vector<RunTimeTypedPtr> selected;
	for( size_t i = 0, n = m_selection->size(); i < n; ++i )
	{
		selected.push_back( m_selection->member( i ) );
	}

	bool result = false;
	try
	{
		Detail::SaveAndRestore recording( m_loadRecord, &record );
		deleteNodes( nullptr, nullptr, true );
		if( CompoundDataPlug *variables = variablesPlug() )
		{
			variables->clearChildren();
		}
		result = executeInternal( text, nullptr, continueOnError, fileName );
	}
	catch( ... )
	{
		revertLoad( record, firstEdit, firstStep );
		Detail::reportExceptions( "ScriptNode::load", [this, &selected] {
			bool same = m_selection->size() == selected.size();
			for( size_t i = 0; same && i < selected.size(); ++i )
			{
				same = m_selection->member( i ) == selected[i].get();
			}
			if( !same )
			{
				m_selection->clear();
				for( const auto &member : selected )
				{
					m_selection->add( member );
				}
			}
		} );
		throw;
	}

	if( &record == &ownRecord )
	{
		for( const auto &step : ownRecord.steps )
		{
			m_currentActionStage = Action::Do;
			commitStep( step );
		}
	}
	setUnsavedChanges( false );
	return result;
}

void ScriptNode::revertLoad( LoadRecord &record, size_t firstEdit, size_t firstStep )
{
	decltype( record.edits ) edits( std::make_move_iterator( record.edits.begin() + firstEdit ), std::make_move_iterator( record.edits.end() ) );
	record.edits.resize( firstEdit );
	// Kept alive until the edits recorded in them are taken back.
	const std::vector<CompoundActionPtr> droppedSteps( record.steps.begin() + firstStep, record.steps.end() );
	record.steps.resize( firstStep );

	// Taken back as `undo` takes back a step: in the Undo stage, so that
	// code reacting to the edits leaves alone what is replayed here, and
	// recording nothing that such code does all the same. An edit that
	// was announced as done is announced as undone, and leaves the step
	// still open that it was recorded in; one that fails to undo is
	// reported and the others go on, so that as much as can be is put back.
	Detail::SaveAndRestore notRecording( m_loadRecord, static_cast<LoadRecord *>( nullptr ) );
	Detail::SaveAndRestore stage( m_currentActionStage, Action::Undo );
	UndoScope undoDisabled( this, UndoScope::Disabled );
	for( auto it = edits.rbegin(); it != edits.rend(); ++it )
	{
		Action *action = it->first.get();
		Detail::reportExceptions( "ScriptNode::load", [action] { action->undoAction(); } );
		if( CompoundAction *step = it->second )
		{
			if( step == m_actionAccumulator.get() && !step->m_actions.empty() && step->m_actions.back() == it->first )
			{
				step->m_actions.pop_back();
			}
			Detail::reportExceptions( "Emitting signal", [this, action] { m_actionSignal( this, action, Action::Undo ); } );
		}
	}
}

bool ScriptNode::importFile( const std::string &fileName, Node *parent, bool continueOnError )
{
	DirtyPropagationScope dirtyPropagationScope;

	ScriptNodePtr script = new ScriptNode( defaultName<Node>() );
	script->fileNamePlug()->setValue( fileName );
	const bool loadErrors = script->load( continueOnError );

	// Only the nodes travel, not the file's document plugs and variables.
	StandardSetPtr nodes = new StandardSet( /* removeOrphans = */ false );
	for( NodeIterator it( script.get() ); !it.done(); ++it )
	{
		nodes->add( it.get() );
	}
	const std::string text = script->serialise( script.get(), nodes.get() );

	const bool executeErrors = execute( text, parent, continueOnError );
	return loadErrors || executeErrors;
}

void ScriptNode::copy( const Node *parent, const Set *filter )
{
	ApplicationRoot *root = applicationRoot();
	if( !root )
	{
		throw "ScriptNode has no ApplicationRoot";
	}
	StringDataPtr text = new StringData( serialise( parent, filter ) );
	root->setClipboardContents( text.get() );
}

void ScriptNode::cut( Node *parent, const Set *filter )
{
	copy( parent, filter );
	deleteNodes( parent, filter, true );
}

void ScriptNode::paste( Node *parent, bool continueOnError )
{
	ApplicationRoot *root = applicationRoot();
	if( !root )
	{
		throw "ScriptNode has no ApplicationRoot";
	}

	const StringData *text = runTimeCast<const StringData>( root->getClipboardContents() );
	if( !text )
	{
		return;
	}

	Node *p = parent ? parent : this;
	StandardSetPtr added = new StandardSet( /* removeOrphans = */ false );
	{
		// Everything the text adds to the parent, in order; plugs are
		// sorted out below.
		const boost::signals2::scoped_connection connection = p->childAddedSignal().connect(
			[&added]( GraphComponent *, GraphComponent *child ) { added->add( child ); }
		);
		execute( text->readable(), p, continueOnError );
	}

	m_selection->clear();
	for( size_t i = 0, n = added->size(); i < n; ++i )
	{
		RunTimeTyped *member = added->member( i );
		if( member->isInstanceOf( NodeTypeId ) )
		{
			m_selection->add( member );
		}
	}
}

void ScriptNode::deleteNodes( Node *parent, const Set *filter, bool reconnect )
{
	Node *p = parent ? parent : this;
	for( size_t i = p->children().size(); i--; )
	{
		if( i >= p->children().size() )
		{
			continue;
		}
		GraphComponentPtr child = p->children()[i];
		if( !child->isInstanceOf( NodeTypeId ) || ( filter && !filter->contains( child.get() ) ) )
		{
			continue;
		}

		if( reconnect && child->isInstanceOf( DependencyNodeTypeId ) )
		{
			DependencyNode *node = static_cast<DependencyNode *>( child.get() );
			for( RecursiveOutputPlugIterator it( node ); !it.done(); ++it )
			{
				Plug *output = it.get();
				Plug *input = nullptr;
				try
				{
					input = node->correspondingInput( output );
				}
				catch( const std::exception &e )
				{
					msg(
						MessageHandler::Warning,
						boost::str( boost::format( "correspondingInput error while deleting - cannot reconnect \"%s\"" ) % output->fullName() ),
						e.what()
					);
					continue;
				}

				Plug *source = input ? input->getInput() : nullptr;
				if( !source )
				{
					continue;
				}
				const std::vector<Plug *> destinations( output->outputs().begin(), output->outputs().end() );
				for( Plug *destination : destinations )
				{
					if( destination->acceptsInput( source ) && isAncestorOf( destination ) )
					{
						destination->setInput( source );
					}
				}
			}
		}

		p->removeChild( child );
	}
}

bool ScriptNode::undoAvailable() const
{
	return m_currentActionStage == Action::Invalid && m_undoIterator != m_undoList.begin();
}

void ScriptNode::undo()
{
	if( !undoAvailable() )
	{
		throw Exception( "Undo not available" );
	}

	// The step is undone whole even when a slot throws on the way, so the
	// position moves and the script is marked as changed all the same;
	// then the first error is reported. A step that fails is taken back
	// whole instead, and the position stays.
	DirtyPropagationScope dirtyPropagationScope;
	Detail::FirstException error;
	{
		Detail::SaveAndRestore stage( m_currentActionStage, Action::Undo );
		CompoundActionPtr step = *std::prev( m_undoIterator );
		error.run( [&step] { step->undoAction(); } );
		if( step->m_reverted )
		{
			error.rethrow();
		}
		--m_undoIterator;
	}
	error.run( [this] { setUnsavedChanges( true ); } );
	error.rethrow();
}

bool ScriptNode::redoAvailable() const
{
	return m_currentActionStage == Action::Invalid && m_undoIterator != m_undoList.end();
}

void ScriptNode::redo()
{
	if( !redoAvailable() )
	{
		throw Exception( "Redo not available" );
	}

	// As for `undo`, the step is redone whole whatever its slots throw.
	DirtyPropagationScope dirtyPropagationScope;
	Detail::FirstException error;
	{
		Detail::SaveAndRestore stage( m_currentActionStage, Action::Redo );
		CompoundActionPtr step = *m_undoIterator;
		error.run( [&step] { step->doAction(); } );
		if( step->m_reverted )
		{
			error.rethrow();
		}
		++m_undoIterator;
	}
	error.run( [this] { setUnsavedChanges( true ); } );
	error.rethrow();
}

// The undo state machine. The stage is Invalid while idle, Do from the first
// undo scope pushed while idle until the outermost one pops, and Undo or Redo
// while `undo` or `redo` replays a step. Only the push that leaves Invalid
// makes the accumulator, carrying that scope's merge group; `addAction`
// records into it while the innermost scope is Enabled; the last pop turns
// it into one step (merged into the previous step when both carry the same
// non-empty merge group), dropping the redo history. An action that throws
// is recorded only when it completes before throwing. See
// docs/architecture.md, section 5.
void ScriptNode::pushUndoState( UndoScope::State state, const std::string &mergeGroup )
{
	// While an undo or redo runs, nothing is recorded, whatever scopes the
	// actions it replays open: a new undo step would discard the very steps
	// being replayed, and the stage must stay what it is.
	if( m_undoStateStack.empty() && m_currentActionStage == Action::Invalid )
	{
		m_actionAccumulator = new CompoundAction( this, mergeGroup );
		m_currentActionStage = Action::Do;
	}
	m_undoStateStack.push_back( state );
}

void ScriptNode::popUndoState()
{
	if( m_undoStateStack.empty() )
	{
		msg( MessageHandler::Warning, "ScriptNode::popUndoState", "Bad undo stack nesting detected" );
		return;
	}

	m_undoStateStack.pop_back();
	if( !m_undoStateStack.empty() || !m_actionAccumulator )
	{
		return;
	}

	CompoundActionPtr accumulator;
	accumulator.swap( m_actionAccumulator );

	if( accumulator->m_actions.empty() )
	{
		m_currentActionStage = Action::Invalid;
		return;
	}

	// A load that fails takes its edits back, and must leave the undo
	// queue as it found it: a step made while it runs waits for it to
	// succeed.
	if( m_loadRecord )
	{
		m_loadRecord->steps.push_back( accumulator );
		m_currentActionStage = Action::Invalid;
		return;
	}

	commitStep( accumulator );
}

void ScriptNode::commitStep( const CompoundActionPtr &step )
{
	// The redo history is lost.
	m_undoList.erase( m_undoIterator, m_undoList.end() );
	m_undoIterator = m_undoList.end();

	if( !m_undoList.empty() && m_undoList.back()->canMerge( step.get() ) )
	{
		m_undoList.back()->merge( step.get() );
	}
	else
	{
		m_undoList.push_back( step );
		m_undoIterator = m_undoList.end();
		// Called from the destructor of the outermost undo scope (or at the
		// end of a load, for the steps made meanwhile), which must not
		// throw: a failing observer is reported instead.
		Detail::reportExceptions( "Emitting signal", [this] { m_undoAddedSignal( this ); } );
	}

	m_currentActionStage = Action::Invalid;
	Detail::reportExceptions( "Emitting signal", [this] { setUnsavedChanges( true ); } );
}

void ScriptNode::addAction( ActionPtr action )
{
	// An action that completes before throwing has made its edit once it is
	// done, and passes on the error of a slot: it is recorded as any other,
	// so that it can be undone and the script is marked as changed, and the
	// error then goes on to whoever made the edit.
	const bool wasDone = action->m_done;
	Detail::FirstException error;
	error.run( [&action] { action->doAction(); } );
	if( !action->m_completesBeforeThrowing || wasDone || !action->m_done )
	{
		error.rethrow();
	}

	const bool recorded = m_actionAccumulator && m_undoStateStack.back() == UndoScope::Enabled;
	if( m_loadRecord )
	{
		m_loadRecord->edits.emplace_back( action, recorded ? m_actionAccumulator.get() : nullptr );
	}
	if( recorded )
	{
		m_actionAccumulator->m_actions.push_back( action );
		error.run( [this, &action] { m_actionSignal( this, action.get(), Action::Do ); } );
	}
	error.rethrow();
}

void ScriptNode::setUnsavedChanges( bool unsavedChanges )
{
	// Never itself undoable: undoing must not bring back a saved state, nor
	// lose the mark of a change.
	BoolPlug *plug = unsavedChangesPlug();
	if( plug && plug->settable() )
	{
		UndoScope undoDisabled( this, UndoScope::Disabled );
		plug->setValue( unsavedChanges );
	}
}

//////////////////////////////////////////////////////////////////////////
// CompoundAction
//////////////////////////////////////////////////////////////////////////

ScriptNode::CompoundAction::CompoundAction( ScriptNode *subject, const std::string &mergeGroup )
	:	Action( true ), m_subject( subject ), m_mergeGroup( mergeGroup ), m_reverted( false )
{
}

ScriptNode::CompoundAction::~CompoundAction()
{
}

GraphComponent *ScriptNode::CompoundAction::subject() const
{
	return m_subject;
}

void ScriptNode::CompoundAction::doAction()
{
	replay( false );
}

void ScriptNode::CompoundAction::undoAction()
{
	replay( true );
}

/// Undoes or redoes one action of the step. An action that completes
/// before throwing has made its change whatever it throws, and passes on a
/// slot's error: the error is kept for later. Any other that throws has
/// failed, having changed nothing, and is left as it was.
void ScriptNode::CompoundAction::replayAction( Action *action, bool undo, Detail::FirstException &slotErrors )
{
	const bool wasDone = action->m_done;
	try
	{
		undo ? action->undoAction() : action->doAction();
	}
	catch( ... )
	{
		if( action->m_completesBeforeThrowing && action->m_done != wasDone )
		{
			slotErrors.run( [] { throw; } );
			return;
		}
		action->m_done = wasDone;
		throw;
	}
}

void ScriptNode::CompoundAction::replay( bool undo )
{
	// Every action is replayed and announced even when a slot throws: a
	// step half replayed would leave the script in a state that no position
	// in its undo queue stands for. The first slot error goes on at the
	// end. An action that fails has the ones replayed before it put back,
	// so that the step changes nothing, and its error goes on at once.
	m_reverted = false;
	const Action::Stage stage = undo ? Action::Undo : Action::Redo;
	const Action::Stage reverseStage = undo ? Action::Redo : Action::Undo;
	const size_t count = m_actions.size();
	// The position of the n-th action replayed.
	const auto at = [undo, count] ( size_t n ) { return undo ? count - 1 - n : n; };

	Detail::FirstException slotErrors;
	for( size_t n = 0; n < count; ++n )
	{
		Action *action = m_actions[at( n )].get();
		try
		{
			replayAction( action, undo, slotErrors );
		}
		catch( ... )
		{
			for( size_t back = n; back-- > 0; )
			{
				Action *replayed = m_actions[at( back )].get();
				Detail::reportExceptions( "ScriptNode::CompoundAction", [replayed, undo] { undo ? replayed->doAction() : replayed->undoAction(); } );
				Detail::reportExceptions( "Emitting signal", [this, replayed, reverseStage] { m_subject->m_actionSignal( m_subject, replayed, reverseStage ); } );
			}
			m_reverted = true;
			throw;
		}
		slotErrors.run( [this, action, stage] { m_subject->m_actionSignal( m_subject, action, stage ); } );
	}
	slotErrors.rethrow();
}

bool ScriptNode::CompoundAction::canMerge( const Action *other ) const
{
	if( !Action::canMerge( other ) || m_mergeGroup.empty() )
	{
		return false;
	}
	const CompoundAction *otherCompound = dynamic_cast<const CompoundAction *>( other );
	return otherCompound && otherCompound->m_mergeGroup == m_mergeGroup;
}

void ScriptNode::CompoundAction::merge( const Action *other )
{
	const CompoundAction *otherCompound = static_cast<const CompoundAction *>( other );

	bool pairwise = m_actions.size() == otherCompound->m_actions.size();
	for( size_t i = 0; pairwise && i < m_actions.size(); ++i )
	{
		pairwise = m_actions[i]->canMerge( otherCompound->m_actions[i].get() );
	}

	if( pairwise )
	{
		for( size_t i = 0; i < m_actions.size(); ++i )
		{
			m_actions[i]->merge( otherCompound->m_actions[i].get() );
		}
	}
	else
	{
		m_actions.insert( m_actions.end(), otherCompound->m_actions.begin(), otherCompound->m_actions.end() );
	}
}
