/*
 * Loads a network from a file into a node, and on a reload carries the user's work on the old
 * plugs over to the new ones. A load sets the old plugs aside under temporary names, runs the
 * file, moves edited metadata, added children, values and connections across by matching names,
 * then removes the old plugs. An inner record, fed by metadata and child signals, tells the user's
 * edits from what the file made; its metadata signal is blocked while the file runs. The whole
 * load is one action, undone by loading the previous file.
 */
#include "Korvel/boxes/Reference.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/BlockedConnection.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/SplinePlug.h"

#include "Tavrix/MessageHandler.h"
#include "Tavrix/SearchPath.h"

#include "boost/algorithm/string/predicate.hpp"
#include "boost/format.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Reference );

namespace
{

const InternedString g_childNodesAreReadOnlyName( "childNodesAreReadOnly" );

/// Orders metadata keys by their interned handles.
struct InternedStringHandleLess
{
	bool operator()( const InternedString &a, const InternedString &b ) const
	{
		return std::less<const void *>()( a.handle(), b.handle() );
	}
};

/// The reference files are looked for along this variable's directories;
/// only regular files are ever found, and they are only read.
std::string findReferenceFile( const std::string &fileName )
{
	const char *paths = std::getenv( "KORVEL_REFERENCE_PATHS" );
	return SearchPath( paths ? paths : "" ).find( fileName );
}

[[noreturn]] void throwNotFound( const std::string &fileName )
{
	throw Exception( "Could not find file '" + fileName + "'" );
}

Plug *sameNamedPlugChild( Plug *parent, const GraphComponent *child )
{
	return parent->getChild<Plug>( child->getName() );
}

// Gives `dstPlug` the input of `srcPlug` or, failing that, its value. Compounds without an input
// of their own are taken child by child, paired by name, and children that exist on one side only
// are left alone. With `ignoreDefaultValues`, a source value still at its default is not copied,
// so a new default in the reloaded file shows through.
void copyInputsAndValues( Plug *srcPlug, Plug *dstPlug, bool ignoreDefaultValues )
{
	if( Plug *input = srcPlug->getInput() )
	{
		dstPlug->setInput( input );
		return;
	}

	if( !dstPlug->children().size() )
	{
		// The file may have connected the new plug; the old one had no input, so the connection is
		// dropped before the value is set.
		dstPlug->setInput( nullptr );
		auto *srcValuePlug = runTimeCast<ValuePlug>( srcPlug );
		auto *dstValuePlug = runTimeCast<ValuePlug>( dstPlug );
		if( srcValuePlug && dstValuePlug && ( !ignoreDefaultValues || !srcValuePlug->isSetToDefault() ) )
		{
			dstValuePlug->setFrom( srcValuePlug );
		}
		return;
	}

	for( PlugIterator it( dstPlug ); !it.done(); ++it )
	{
		if( Plug *srcChild = sameNamedPlugChild( srcPlug, it.get() ) )
		{
			copyInputsAndValues( srcChild, it.get(), ignoreDefaultValues );
		}
	}
}

// Hands everything that `srcPlug` drives to `dstPlug`, then does the same for children of the same
// name. A child without a partner keeps its outputs until the old plug is removed.
void transferOutputs( Plug *srcPlug, Plug *dstPlug )
{
	// Taken first: reconnecting shrinks the list being walked.
	const std::vector<Plug *> outputs( srcPlug->outputs().begin(), srcPlug->outputs().end() );
	for( Plug *output : outputs )
	{
		output->setInput( dstPlug );
	}

	for( PlugIterator it( srcPlug ); !it.done(); ++it )
	{
		if( Plug *dstChild = sameNamedPlugChild( dstPlug, it.get() ) )
		{
			transferOutputs( it.get(), dstChild );
		}
	}
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// PlugEdits
//////////////////////////////////////////////////////////////////////////

/// Records which metadata the user registered on the reference's plugs, and
/// how many children the growable plugs had after the last load, so that a
/// reload can carry both over to the new plugs.
class Reference::PlugEdits : public boost::signals2::trackable
{

	public :

		explicit PlugEdits( Reference *reference )
			:	m_reference( reference )
		{
			m_connection = Metadata::plugValueChangedSignal( reference ).connect(
				[this]( Plug *plug, InternedString key, Metadata::ValueChangedReason reason ) { plugValueChanged( plug, key, reason ); }
			);
			m_childRemovedConnection = reference->childRemovedSignal().connect(
				[this]( GraphComponent *parent, GraphComponent *child ) { childRemoved( parent, child ); }
			);
		}

		struct PlugEdit
		{
			std::set<InternedString, InternedStringHandleLess> metadataEdits;
			// The number of children after the last load, or -1 when the plug is not one that is
			// counted. Children at this index or later are taken to be the user's.
			int64_t sizeAfterLoad = -1;
			/// Holds the plug, so that no new plug reuses its address while the
			/// record lives; records of plugs that left the reference are
			/// dropped at the end of each load.
			ConstPlugPtr plug;
		};

		const PlugEdit *plugEdit( const Plug *plug ) const
		{
			auto it = m_plugEdits.find( plug );
			return it != m_plugEdits.end() ? &it->second : nullptr;
		}

		// Exposed so that `loadInternal` can block it while the file runs; otherwise the metadata
		// set by the file would be recorded as the user's edits.
		boost::signals2::connection &connection()
		{
			return m_connection;
		}

		// Must run after the file and before `transferChildEdits`: the counts taken here mark
		// where the file's children end, and rows carried over from the old plugs have to come
		// after that mark.
		void loadingFinished()
		{
			for( auto it = m_plugEdits.begin(); it != m_plugEdits.end(); )
			{
				it = it->first->node() == m_reference ? std::next( it ) : m_plugEdits.erase( it );
			}

			for( RecursivePlugIterator it( m_reference ); !it.done(); ++it )
			{
				Plug *plug = it.get();
				const TypeId type = plug->typeId();
				if(
					( type == SpreadsheetRowsPlugTypeId || type == CompoundDataPlugTypeId ) &&
					plug->node() == m_reference && m_reference->isReferencePlug( plug )
				)
				{
					plugEdit( plug, /* createIfMissing = */ true )->sizeAfterLoad = plug->children().size();
				}
			}
		}

		void transferEditedMetadata( const Plug *srcPlug, Plug *dstPlug )
		{
			const PlugEdit *srcEdit = srcPlug->node() == m_reference ? plugEdit( srcPlug ) : nullptr;
			if( srcEdit && !srcEdit->metadataEdits.empty() )
			{
				// Copied before registering, and straight into the record: an undo
				// or redo of the load records no edits through the signal, and the
				// new plug must still know them for the next reload.
				const auto keys = srcEdit->metadataEdits;
				if( PlugEdit *dstEdit = dstPlug->node() == m_reference ? plugEdit( dstPlug, /* createIfMissing = */ true ) : nullptr )
				{
					// With the keys already in the record, the signal raised by `registerValue`
					// below finds nothing new and `plugValueChanged` returns early.
					dstEdit->metadataEdits.insert( keys.begin(), keys.end() );
				}
				for( const auto &key : keys )
				{
					ConstDataPtr value = runTimeCast<const Data>( Metadata::valueInternal( srcPlug, key, /* instanceOnly = */ false ) );
					Metadata::registerValue( dstPlug, key, value, /* persistent = */ true );
				}
			}

			for( PlugIterator it( srcPlug ); !it.done(); ++it )
			{
				if( Plug *dstChild = sameNamedPlugChild( dstPlug, it.get() ) )
				{
					transferEditedMetadata( it.get(), dstChild );
				}
			}
		}

		// Recreates on the new plug the children that the user had added to the old one. Plugs of
		// different types are not mixed, so a changed plug type drops the additions. Children
		// present on both sides are walked too, which carries over additions deeper down. Only the
		// children are made here; for input plugs `copyInputsAndValues` fills in the values
		// afterwards.
		void transferChildEdits( Plug *srcPlug, Plug *dstPlug ) const
		{
			if( srcPlug->typeId() != dstPlug->typeId() )
			{
				return;
			}

			for( PlugIterator it( srcPlug ); !it.done(); ++it )
			{
				if( Plug *dstChild = sameNamedPlugChild( dstPlug, it.get() ) )
				{
					transferChildEdits( it.get(), dstChild );
				}
			}

			const PlugEdit *edit = srcPlug->node() == m_reference ? plugEdit( srcPlug ) : nullptr;
			if( !edit || edit->sizeAfterLoad == -1 )
			{
				return;
			}

			// If the old plug had 3 children after its load and has 5 now, indices 3 and 4 are the
			// user's and are made again. Equal counts make none.
			for( size_t i = edit->sizeAfterLoad; i < srcPlug->children().size(); ++i )
			{
				const Plug *srcChild = srcPlug->getChild<Plug>( i );
				if( !srcChild )
				{
					continue;
				}
				if( auto *rows = runTimeCast<Spreadsheet::RowsPlug>( dstPlug ) )
				{
					rows->addRow()->setName( srcChild->getName() );
				}
				else
				{
					dstPlug->addChild( srcChild->createCounterpart( srcChild->getName(), srcChild->direction() ) );
				}
			}
		}

	private :

		PlugEdit *plugEdit( const Plug *plug, bool createIfMissing )
		{
			auto it = m_plugEdits.find( plug );
			if( it != m_plugEdits.end() )
			{
				return &it->second;
			}
			if( !createIfMissing )
			{
				return nullptr;
			}
			PlugEdit &edit = m_plugEdits[plug];
			edit.plug = plug;
			return &edit;
		}

		// Notes `key` as a user edit when it changes on a plug of this node. Changes registered
		// for a whole type are no edit of the plug, and a key already noted needs no second
		// action.
		void plugValueChanged( const Plug *plug, InternedString key, Metadata::ValueChangedReason reason )
		{
			if( reason == Metadata::TypeRegistered || reason == Metadata::TypeDeregistered )
			{
				return;
			}
			if( const ScriptNode *script = m_reference->ancestor<ScriptNode>() )
			{
				const Action::Stage stage = script->currentActionStage();
				// Undo and redo run the functions given to `Action::enact` below, which keep the
				// record in step themselves; noting the change here as well could add back a key
				// that is being taken out.
				if( stage == Action::Undo || stage == Action::Redo )
				{
					return;
				}
			}
			if( plug->node() != m_reference )
			{
				return;
			}
			// Only plugs that came with the reference get a new record. For the user's own plugs a
			// missing record stays missing, and the change is passed over.
			PlugEdit *edit = plugEdit( plug, m_reference->isReferencePlug( plug ) );
			if( !edit || edit->metadataEdits.count( key ) )
			{
				return;
			}

			// Looked up again in each function: the record may have been
			// replaced by the time the action is undone or redone.
			ConstPlugPtr plugPtr = plug;
			Action::enact(
				m_reference,
				[this, plugPtr, key] { if( PlugEdit *e = plugEdit( plugPtr.get(), true ) ) { e->metadataEdits.insert( key ); } },
				[this, plugPtr, key] { if( PlugEdit *e = plugEdit( plugPtr.get(), false ) ) { e->metadataEdits.erase( key ); } },
				/* cancelBackgroundTasks = */ true
			);
		}

		void childRemoved( GraphComponent *, GraphComponent *child )
		{
			if( !child->isInstanceOf( PlugTypeId ) )
			{
				return;
			}
			// The records of the plugs below go too: the removal is announced
			// for the top-level plug alone.
			m_plugEdits.erase( static_cast<const Plug *>( child ) );
			for( RecursivePlugIterator it( child ); !it.done(); ++it )
			{
				m_plugEdits.erase( it.get() );
			}
		}

		Reference *m_reference;
		boost::signals2::scoped_connection m_connection;
		boost::signals2::scoped_connection m_childRemovedConnection;
		std::unordered_map<const Plug *, PlugEdit> m_plugEdits;

};

//////////////////////////////////////////////////////////////////////////
// Reference
//////////////////////////////////////////////////////////////////////////

Reference::Reference( const std::string &name )
	:	SubGraph( name ), m_plugEdits( new PlugEdits( this ) )
{
}

Reference::~Reference()
{
}

void Reference::load( const std::string &fileName )
{
	if( findReferenceFile( fileName ).empty() )
	{
		throwNotFound( fileName );
	}
	if( !scriptNode() )
	{
		throw Exception( "Reference::load called without ScriptNode" );
	}

	// The first run of the edit passes a failure on to the caller and
	// reports the errors of the file after the edit is recorded, so that a
	// load with errors is still one step to undo. Undoing and redoing only
	// warn of such errors.
	struct State { bool done = false; bool errors = false; };
	auto state = std::make_shared<State>();
	// Taken by value before the action runs, since `loadInternal` overwrites `m_fileName` and the
	// undo needs the old name.
	const std::string previousFileName = m_fileName;
	auto warnOfErrors = [this]( bool errors, const std::string &name ) {
		if( errors )
		{
			msg( MessageHandler::Warning, "Reference::load", boost::format( "Error loading reference \"%s\" onto \"%s\"" ) % name % getName().string() );
		}
	};
	Action::enact(
		this,
		[this, fileName, state, warnOfErrors] {
			const bool errors = loadInternal( fileName, /* strict = */ !state->done );
			if( !state->done )
			{
				state->done = true;
				state->errors = errors;
			}
			else
			{
				warnOfErrors( errors, fileName );
			}
		},
		[this, previousFileName, warnOfErrors] {
			warnOfErrors( loadInternal( previousFileName, /* strict = */ false ), previousFileName );
		},
		/* cancelBackgroundTasks = */ true
	);

	if( state->errors )
	{
		throw Exception( boost::str( boost::format( "Error loading reference \"%s\"" ) % fileName ) );
	}
}

// Replaces what the last load made with the contents of `fileName`, and returns whether the file
// had errors that execution could continue past. A strict load throws when a named file is
// missing. Otherwise a missing file runs nothing, yet the old reference plugs and child nodes
// still go and `m_fileName` still changes.
bool Reference::loadInternal( const std::string &fileName, bool strict )
{
	ScriptNode *script = scriptNode();
	// The parts of a load are not recorded one by one, because the surrounding action undoes the
	// load by loading the previous file.
	UndoScope undoDisabled( script, UndoScope::Disabled, "" );

	// What the node was, so that a load that fails part way can put it back.
	const ChildContainer previousChildren = children();
	std::vector<std::pair<PlugPtr, InternedString>> previousNames;
	std::vector<std::pair<PlugPtr, PlugPtr>> crossingConnections;
	std::vector<InternedString> previousMetadataKeys;
	Metadata::registeredValues( this, previousMetadataKeys, /* instanceOnly = */ true );
	std::vector<ConstDataPtr> previousMetadataValues;
	for( const auto &key : previousMetadataKeys )
	{
		previousMetadataValues.push_back( runTimeCast<const Data>( Metadata::valueInternal( this, key, /* instanceOnly = */ true ) ) );
	}

	// Set aside the previous reference plugs under names that the load
	// cannot take.
	std::map<std::string, PlugPtr> previousPlugs;
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		if( isReferencePlug( it.get() ) )
		{
			previousPlugs[it.get()->getName().string()] = it.get();
			previousNames.emplace_back( it.get(), it.get()->getName() );
		}
	}
	Plug *user = userPlug();
	for( PlugIterator it( user ); !it.done(); ++it )
	{
		if( isReferencePlug( it.get() ) )
		{
			previousPlugs[it.get()->relativeName( this )] = it.get();
			previousNames.emplace_back( it.get(), it.get()->getName() );
		}
	}
	for( const auto &[plug, name] : previousNames )
	{
		// A plug `size` becomes `__tmp__size`, which frees `size` for the file's version. The
		// leading underscores also make `isReferencePlug` answer false for plugs directly on the
		// node, so `loadingFinished` does not overwrite their counts.
		plug->setName( "__tmp__" + name.string() );
	}

	// Removing a node breaks the connections across its boundary; they are
	// kept for the way back.
	std::vector<NodePtr> previousNodes;
	for( NodeIterator it( this ); !it.done(); ++it )
	{
		Node *node = it.get();
		previousNodes.push_back( node );
		for( RecursivePlugIterator plugIt( node ); !plugIt.done(); ++plugIt )
		{
			Plug *plug = plugIt.get();
			// Connections within the node travel with it and need no record. One between two of
			// the nodes is entered from both ends, which only repeats the same `setInput` in a
			// roll-back.
			if( Plug *input = plug->getInput(); input && !node->isAncestorOf( input ) )
			{
				crossingConnections.emplace_back( plug, input );
			}
			for( Plug *output : plug->outputs() )
			{
				if( !node->isAncestorOf( output ) )
				{
					crossingConnections.emplace_back( output, plug );
				}
			}
		}
	}
	for( auto it = previousNodes.rbegin(); it != previousNodes.rend(); ++it )
	{
		removeChild( *it );
	}

	StandardSetPtr added = new StandardSet( /* removeOrphans = */ false );
	auto addToSet = [&added]( GraphComponent *, GraphComponent *child ) { added->add( child ); };
	boost::signals2::scoped_connection childAddedConnection = childAddedSignal().connect( addToSet );
	boost::signals2::scoped_connection userChildAddedConnection = user->childAddedSignal().connect( addToSet );

	// The order matters: the file's children go first to free the names, then the old nodes come
	// back and the plugs get their names again. Re-added nodes land at the end, so the children
	// are reordered, and connections wait until both ends are present. Listening stops at the
	// start, or the nodes being put back would be collected as added ones.
	auto rollBack = [&] {
		childAddedConnection.disconnect();
		userChildAddedConnection.disconnect();
		for( size_t i = added->size(); i--; )
		{
			auto *component = static_cast<GraphComponent *>( added->member( i ) );
			if( GraphComponent *parent = component->parent(); parent == this || parent == user )
			{
				parent->removeChild( component );
			}
		}
		for( const auto &node : previousNodes )
		{
			addChild( node );
		}
		for( const auto &[plug, name] : previousNames )
		{
			plug->setName( name );
		}
		reorderChildren( previousChildren );
		for( const auto &[dst, src] : crossingConnections )
		{
			dst->setInput( src );
		}
		std::vector<InternedString> keys;
		Metadata::registeredValues( this, keys, /* instanceOnly = */ true );
		for( const auto &key : keys )
		{
			Metadata::deregisterValue( this, key );
		}
		for( size_t i = 0; i < previousMetadataKeys.size(); ++i )
		{
			Metadata::registerValue( this, previousMetadataKeys[i], previousMetadataValues[i] );
		}
	};

	bool errors = false;
	const std::string path = findReferenceFile( fileName );
	if( path.empty() && strict && !fileName.empty() )
	{
		rollBack();
		throwNotFound( fileName );
	}
	if( !path.empty() )
	{
		try
		{
			BlockedConnection blocked( m_plugEdits->connection() );
			errors = script->executeFile( path, this, /* continueOnError = */ true );
			Metadata::deregisterValue( this, g_childNodesAreReadOnlyName );
			m_plugEdits->loadingFinished();
		}
		catch( ... )
		{
			rollBack();
			throw;
		}
	}
	childAddedConnection.disconnect();
	userChildAddedConnection.disconnect();

	// What the file made is the reference's own, not the user's.
	for( size_t i = 0; i < added->size(); ++i )
	{
		auto *plug = runTimeCast<Plug>( added->member( i ) );
		if( !plug )
		{
			continue;
		}
		// Clearing `Dynamic` is what marks a plug below `userPlug` as the reference's;
		// `isReferencePlug` tests this flag.
		plug->setFlags( Plug::Dynamic, false );
		if( !runTimeCast<SplineffPlug>( plug ) && !runTimeCast<SplinefColor3fPlug>( plug ) && !runTimeCast<SplinefColor4fPlug>( plug ) )
		{
			for( RecursivePlugIterator it( plug ); !it.done(); ++it )
			{
				it.get()->setFlags( Plug::Dynamic, false );
			}
		}
	}

	// The new plugs by the names the old ones were entered under, gathered
	// once: looking each up among the children would cost a walk apiece.
	std::unordered_map<std::string, Plug *> newPlugs;
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		newPlugs.emplace( it.get()->getName().string(), it.get() );
	}
	for( PlugIterator it( user ); !it.done(); ++it )
	{
		newPlugs.emplace( it.get()->relativeName( this ), it.get() );
	}

	for( const auto &[name, oldPlug] : previousPlugs )
	{
		auto found = newPlugs.find( name );
		if( Plug *newPlug = found != newPlugs.end() ? found->second : nullptr )
		{
			try
			{
				// Metadata and children go first: `copyInputsAndValues` fills only children that
				// exist, so rows the user added must be made before it runs. The outputs follow
				// while the old plug is still connected.
				m_plugEdits->transferEditedMetadata( oldPlug.get(), newPlug );
				m_plugEdits->transferChildEdits( oldPlug.get(), newPlug );
				if( oldPlug->direction() == Plug::In && newPlug->direction() == Plug::In )
				{
					copyInputsAndValues( oldPlug.get(), newPlug, /* ignoreDefaultValues = */ true );
				}
				transferOutputs( oldPlug.get(), newPlug );
			}
			catch( const std::exception &e )
			{
				msg( MessageHandler::Warning, boost::str( boost::format( "Loading \"%s\" onto \"%s\"" ) % fileName % getName().string() ), e.what() );
			}
		}
		oldPlug->parent()->removeChild( oldPlug );
	}

	// Set only once the file has run, so a load that was rolled back leaves the former name.
	m_fileName = fileName;
	m_referenceLoadedSignal( this );
	return errors;
}

const std::string &Reference::fileName() const
{
	return m_fileName;
}

Reference::ReferenceLoadedSignal &Reference::referenceLoadedSignal()
{
	return m_referenceLoadedSignal;
}

// Tells plugs that belong to the reference from the user's own. It climbs to the ancestor directly
// under this node and judges by that: names starting with `__` are excluded, plugs below
// `userPlug` count only when not dynamic, and the rest count. It does not check that the plug is
// on this node, so `loadingFinished` and `plugValueChanged` test `node()` first.
bool Reference::isReferencePlug( const Plug *plug ) const
{
	const Plug *topLevel = plug;
	while( topLevel->parent() != this )
	{
		const Plug *parent = topLevel->parent<Plug>();
		if( !parent )
		{
			break;
		}
		topLevel = parent;
	}
	if( topLevel->parent() == this && boost::starts_with( topLevel->getName().string(), "__" ) )
	{
		return false;
	}
	if( plug == userPlug() )
	{
		return false;
	}
	if( topLevel == userPlug() )
	{
		return !( plug->getFlags() & Plug::Dynamic );
	}
	return true;
}

bool Reference::hasMetadataEdit( const Plug *plug, InternedString key ) const
{
	if( plug->node() != this )
	{
		return false;
	}
	const PlugEdits::PlugEdit *edit = m_plugEdits->plugEdit( plug );
	return edit && edit->metadataEdits.count( key );
}

// True for children added after the load, going by position: with 3 children counted and 5 now,
// positions 3 and 4 are edits and 0 to 2 are not. Parents without a count, and those that have not
// grown, have none. The answer supposes that the file's children keep to the front.
bool Reference::isChildEdit( const Plug *plug ) const
{
	const Plug *parent = plug->parent<Plug>();
	if( !parent || parent->node() != this )
	{
		return false;
	}
	const PlugEdits::PlugEdit *edit = m_plugEdits->plugEdit( parent );
	if( !edit || edit->sizeAfterLoad == -1 || edit->sizeAfterLoad >= (int64_t)parent->children().size() )
	{
		return false;
	}
	const auto &siblings = parent->children();
	const auto position = std::find( siblings.begin(), siblings.end(), plug ) - siblings.begin();
	return position >= edit->sizeAfterLoad;
}
