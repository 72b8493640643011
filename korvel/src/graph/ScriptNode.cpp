#include "Korvel/graph/ScriptNode.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/Context.h"
#include "Korvel/graph/ApplicationRoot.h"
#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/ScriptContainer.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/plugs/CompoundDataPlug.h"

#include "Tavrix/Canceller.h"
#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/bind/bind.hpp"
#include "boost/filesystem/operations.hpp"
#include "boost/filesystem/path.hpp"
#include "boost/format.hpp"

#include <atomic>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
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

std::string quoted( const std::string &fileName )
{
	return "\"" + fileName + "\"";
}

/// Closes a file descriptor however the scope ends.
class FileDescriptor
{

	public :

		explicit FileDescriptor( int fd ) : m_fd( fd ) {}
		~FileDescriptor() { close(); }

		FileDescriptor( const FileDescriptor & ) = delete;
		FileDescriptor &operator = ( const FileDescriptor & ) = delete;

		int get() const { return m_fd; }

		/// Returns false when closing reported an error.
		bool close()
		{
			if( m_fd < 0 )
			{
				return true;
			}
			const int result = ::close( m_fd );
			m_fd = -1;
			return result == 0;
		}

	private :

		int m_fd;

};

/// The text of a file with a newline appended, as though every line read,
/// the empty one after a final newline included, ended with one. Read
/// through the system calls directly, so that an error part way through is
/// reported instead of passing for the end of the file.
std::string readFile( const std::string &fileName )
{
	FileDescriptor file( ::open( fileName.c_str(), O_RDONLY | O_CLOEXEC ) );
	if( file.get() < 0 )
	{
		throw IOException( "Unable to open file " + quoted( fileName ) );
	}

	const Canceller *canceller = Context::current()->canceller();
	std::string text;
	char buffer[65536];
	while( true )
	{
		Canceller::check( canceller );
		const ssize_t count = ::read( file.get(), buffer, sizeof( buffer ) );
		if( count < 0 )
		{
			if( errno == EINTR )
			{
				continue;
			}
			throw IOException( "Failed to read from " + quoted( fileName ) );
		}
		if( count == 0 )
		{
			break;
		}
		text.append( buffer, count );
	}

	text += '\n';
	return text;
}

bool writeAll( int fd, const std::string &text )
{
	const char *data = text.data();
	size_t remaining = text.size();
	while( remaining )
	{
		const ssize_t count = ::write( fd, data, remaining );
		if( count < 0 )
		{
			if( errno == EINTR )
			{
				continue;
			}
			return false;
		}
		data += count;
		remaining -= count;
	}
	return true;
}

/// The file that writing to `fileName` would write: symbolic links are
/// followed one by one, so that a link whose file does not exist yet is
/// written through, as opening it would, rather than replaced. Returns an
/// empty string for an empty name and for a chain of links that never ends.
std::string linkTarget( const std::string &fileName )
{
	std::string target = fileName;
	for( int hops = 0; hops < 40; ++hops )
	{
		struct stat status;
		if( ::lstat( target.c_str(), &status ) != 0 || !S_ISLNK( status.st_mode ) )
		{
			return target;
		}
		char buffer[PATH_MAX];
		const ssize_t length = ::readlink( target.c_str(), buffer, sizeof( buffer ) );
		if( length <= 0 || size_t( length ) >= sizeof( buffer ) )
		{
			return std::string();
		}
		const boost::filesystem::path link( std::string( buffer, length ) );
		target = link.is_absolute() ? link.string() : ( boost::filesystem::path( target ).parent_path() / link ).string();
	}
	return std::string();
}

/// Replaces the contents of a file by `text` without ever leaving it half
/// written: the text goes to a new file in the same directory, which is
/// flushed to disk and then renamed over the old one. An existing file keeps
/// its permissions; one that may not be written, or is not a regular file,
/// is refused as it would be by opening it for writing. A symbolic link is
/// written through, to the file it names.
void writeFile( const std::string &fileName, const std::string &text )
{
	const std::string cannotOpen = "Unable to open file " + quoted( fileName );
	const std::string cannotWrite = "Failed to write to " + quoted( fileName );

	const std::string target = linkTarget( fileName );
	if( target.empty() )
	{
		throw IOException( cannotOpen );
	}

	bool existing = false;
	struct stat status;
	if( ::stat( target.c_str(), &status ) == 0 )
	{
		if( !S_ISREG( status.st_mode ) || ::access( target.c_str(), W_OK ) != 0 )
		{
			throw IOException( cannotOpen );
		}
		existing = true;
	}

	// A hidden name of bounded length, so that the temporary file can be
	// made wherever the file itself could. O_EXCL: it is always a new file
	// of our own, never something that was put in its place.
	const boost::filesystem::path targetPath( target );
	const std::string prefix = ( targetPath.parent_path() / ( "." + targetPath.filename().string().substr( 0, 200 ) ) ).string();
	static std::atomic<unsigned> g_counter( 0 );
	std::string temporaryName;
	int fd = -1;
	for( int attempt = 0; attempt < 100 && fd < 0; ++attempt )
	{
		temporaryName = prefix + "." + std::to_string( ::getpid() ) + "." + std::to_string( g_counter++ );
		fd = ::open( temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
		if( fd < 0 && errno != EEXIST )
		{
			break;
		}
	}
	if( fd < 0 )
	{
		throw IOException( cannotOpen );
	}

	FileDescriptor file( fd );
	if( existing )
	{
		// The access bits only: set-user-id and set-group-id must not pass
		// to a file that now belongs to whoever saved it.
		::fchmod( fd, status.st_mode & 0777 );
	}

	const bool written = writeAll( fd, text ) && ::fsync( fd ) == 0 && file.close();
	if( !written || ::rename( temporaryName.c_str(), target.c_str() ) != 0 )
	{
		file.close();
		::unlink( temporaryName.c_str() );
		throw IOException( cannotWrite );
	}
}

/// True for a document plug that is present and has no input: a connected
/// plug takes its value from its input and cannot be set.
bool settable( const Plug *plug )
{
	return plug && !plug->getInput();
}

/// Runs `f`, reporting an exception as an error message instead of letting
/// it leave: for work done on behalf of a destructor.
template<typename F>
void reportExceptions( F &&f )
{
	try
	{
		f();
	}
	catch( const std::exception &e )
	{
		msg( MessageHandler::Error, "Emitting signal", e.what() );
	}
	catch( ... )
	{
		msg( MessageHandler::Error, "Emitting signal", "Unknown error" );
	}
}

/// Marks the script as executing script text for the scope's lifetime, and
/// restores the previous state however the scope ends, so that nested
/// executions leave the outer one marked.
class ExecutingScope
{

	public :

		explicit ExecutingScope( bool &executing )
			:	m_executing( executing ), m_saved( executing )
		{
			m_executing = true;
		}

		~ExecutingScope()
		{
			m_executing = m_saved;
		}

		ExecutingScope( const ExecutingScope & ) = delete;
		ExecutingScope &operator = ( const ExecutingScope & ) = delete;

	private :

		bool &m_executing;
		const bool m_saved;

};

/// Sets the stage of a script for the length of an undo or redo, and puts it
/// back to Invalid however that ends.
class ActionStageScope
{

	public :

		ActionStageScope( Action::Stage &stage, Action::Stage value )
			:	m_stage( stage )
		{
			m_stage = value;
		}

		~ActionStageScope()
		{
			m_stage = Action::Invalid;
		}

		ActionStageScope( const ActionStageScope & ) = delete;
		ActionStageScope &operator = ( const ActionStageScope & ) = delete;

	private :

		Action::Stage &m_stage;

};

} // namespace

//////////////////////////////////////////////////////////////////////////
// ScriptNode
//////////////////////////////////////////////////////////////////////////

ScriptNode::SerialiseFunction ScriptNode::g_serialiseFunction;
ScriptNode::ExecuteFunction ScriptNode::g_executeFunction;
size_t ScriptNode::g_firstPlugIndex = 0;

ScriptNode::ScriptNode( const std::string &name )
	:	Node( name ),
		m_selection( new StandardSet( /* removeOrphans = */ true ) ),
		m_undoIterator( m_undoList.end() ),
		m_currentActionStage( Action::Invalid ),
		m_executing( false ),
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
}

ScriptNode::~ScriptNode()
{
}

StringPlug *ScriptNode::fileNamePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *ScriptNode::fileNamePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

BoolPlug *ScriptNode::unsavedChangesPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

const BoolPlug *ScriptNode::unsavedChangesPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

IntPlug *ScriptNode::frameStartPlug()
{
	ValuePlug *frameRange = getChild<ValuePlug>( g_firstPlugIndex + 2 );
	return frameRange ? frameRange->getChild<IntPlug>( 0 ) : nullptr;
}

const IntPlug *ScriptNode::frameStartPlug() const
{
	return const_cast<ScriptNode *>( this )->frameStartPlug();
}

IntPlug *ScriptNode::frameEndPlug()
{
	ValuePlug *frameRange = getChild<ValuePlug>( g_firstPlugIndex + 2 );
	return frameRange ? frameRange->getChild<IntPlug>( 1 ) : nullptr;
}

const IntPlug *ScriptNode::frameEndPlug() const
{
	return const_cast<ScriptNode *>( this )->frameEndPlug();
}

FloatPlug *ScriptNode::framePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 3 );
}

const FloatPlug *ScriptNode::framePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 3 );
}

FloatPlug *ScriptNode::framesPerSecondPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 4 );
}

const FloatPlug *ScriptNode::framesPerSecondPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 4 );
}

CompoundDataPlug *ScriptNode::variablesPlug()
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex + 5 );
}

const CompoundDataPlug *ScriptNode::variablesPlug() const
{
	return getChild<CompoundDataPlug>( g_firstPlugIndex + 5 );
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
		if( settable( endPlug ) )
		{
			endPlug->setValue( std::max( start, endPlug->getValue() ) );
		}
		m_context->set( g_frameStart, start );
	}
	else if( plug == endPlug && endPlug )
	{
		const int end = endPlug->getValue();
		if( settable( startPlug ) )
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

		// `exists` throws for a status that cannot be read for any reason
		// other than the file's absence: such a file is not known to be
		// writable or not, and the caller hears of it.
		const bool readOnly = boost::filesystem::exists( fileName ) && ::access( fileName.c_str(), W_OK ) != 0;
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
		if( settable( plug ) )
		{
			plug->setValue( context->getFrame() );
		}
	}
	else if( name == g_framesPerSecond )
	{
		FloatPlug *plug = framesPerSecondPlug();
		if( settable( plug ) )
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
	writeFile( fileName, text );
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
	const std::string text = readFile( fileName );
	return executeInternal( text, parent, continueOnError, fileName );
}

bool ScriptNode::executeInternal( const std::string &serialisation, Node *parent, bool continueOnError, const std::string &context )
{
	if( !g_executeFunction )
	{
		throw Exception( "Execution not available - please link to libKorvelBindings." );
	}

	DirtyPropagationScope dirtyPropagationScope;
	ExecutingScope executingScope( m_executing );
	return g_executeFunction( this, serialisation, parent ? parent : this, continueOnError, context );
}

bool ScriptNode::load( bool continueOnError )
{
	DirtyPropagationScope dirtyPropagationScope;

	const StringPlug *fileNamePlug = this->fileNamePlug();
	const std::string fileName = fileNamePlug ? fileNamePlug->getValue() : std::string();
	const std::string text = readFile( fileName );
	// Checked before anything is deleted: a host without the bindings keeps
	// its document.
	if( !g_executeFunction )
	{
		throw Exception( "Execution not available - please link to libKorvelBindings." );
	}

	deleteNodes( nullptr, nullptr, true );
	if( CompoundDataPlug *variables = variablesPlug() )
	{
		variables->clearChildren();
	}

	const bool result = executeInternal( text, nullptr, continueOnError, fileName );

	setUnsavedChanges( false );
	return result;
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

	DirtyPropagationScope dirtyPropagationScope;
	{
		ActionStageScope stage( m_currentActionStage, Action::Undo );
		--m_undoIterator;
		( *m_undoIterator )->undoAction();
	}
	setUnsavedChanges( true );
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

	DirtyPropagationScope dirtyPropagationScope;
	{
		ActionStageScope stage( m_currentActionStage, Action::Redo );
		CompoundActionPtr step = *m_undoIterator;
		step->doAction();
		++m_undoIterator;
	}
	setUnsavedChanges( true );
}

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

	// The redo history is lost.
	m_undoList.erase( m_undoIterator, m_undoList.end() );
	m_undoIterator = m_undoList.end();

	if( !m_undoList.empty() && m_undoList.back()->canMerge( accumulator.get() ) )
	{
		m_undoList.back()->merge( accumulator.get() );
	}
	else
	{
		m_undoList.push_back( accumulator );
		m_undoIterator = m_undoList.end();
		// Called from the destructor of the outermost undo scope, which must
		// not throw: a failing observer is reported instead.
		reportExceptions( [this] { m_undoAddedSignal( this ); } );
	}

	m_currentActionStage = Action::Invalid;
	reportExceptions( [this] { setUnsavedChanges( true ); } );
}

void ScriptNode::addAction( ActionPtr action )
{
	action->doAction();

	if( m_actionAccumulator && m_undoStateStack.back() == UndoScope::Enabled )
	{
		m_actionAccumulator->m_actions.push_back( action );
		m_actionSignal( this, action.get(), Action::Do );
	}
}

void ScriptNode::setUnsavedChanges( bool unsavedChanges )
{
	// Never itself undoable: undoing must not bring back a saved state, nor
	// lose the mark of a change.
	BoolPlug *plug = unsavedChangesPlug();
	if( settable( plug ) )
	{
		UndoScope undoDisabled( this, UndoScope::Disabled );
		plug->setValue( unsavedChanges );
	}
}

//////////////////////////////////////////////////////////////////////////
// CompoundAction
//////////////////////////////////////////////////////////////////////////

ScriptNode::CompoundAction::CompoundAction( ScriptNode *subject, const std::string &mergeGroup )
	:	Action( true ), m_subject( subject ), m_mergeGroup( mergeGroup )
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
	for( const auto &action : m_actions )
	{
		action->doAction();
		m_subject->m_actionSignal( m_subject, action.get(), Action::Redo );
	}
}

void ScriptNode::CompoundAction::undoAction()
{
	for( auto it = m_actions.rbegin(); it != m_actions.rend(); ++it )
	{
		( *it )->undoAction();
		m_subject->m_actionSignal( m_subject, it->get(), Action::Undo );
	}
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
