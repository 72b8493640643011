#include "Korvel/graph/Plug.h"

#include "InstanceMetadataCleanup.h"
#include "Teardown.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/SimpleAction.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/graph/private/EnactEdit.h"
#include "Korvel/graph/private/OutputWalk.h"
#include "Korvel/graph/private/ReportExceptions.h"
#include "Korvel/graph/private/SaveAndRestore.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/format.hpp"
#include "boost/functional/hash.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Plug );

//////////////////////////////////////////////////////////////////////////
// AcceptsInputCache
//////////////////////////////////////////////////////////////////////////

/// The per-thread memo of `acceptsInput`. A query recurses over outputs and
/// children, which ask their own outputs and children in turn; the memo
/// bounds that work and breaks cycles. It lives for one outermost query.
///
/// A long chain of connections would recurse once per plug, so queries
/// nested deeper than `g_maxDepth` are not answered where they are asked:
/// they answer yes for now and are put aside, and the outermost query asks
/// them in turn once its own recursion has returned. Every answer a query
/// is made of must be yes for it to be yes, so the outermost answer is the
/// same; it is the stack that the chain no longer costs.
class Plug::AcceptsInputCache
{

	public :

		using Key = std::pair<const Plug *, const Plug *>;

		static constexpr unsigned g_maxDepth = 256;

		struct ThreadData
		{
			unsigned depth = 0;
			std::unordered_map<Key, bool, boost::hash<Key>> results;
			std::vector<Key> deferred;
		};

		static ThreadData &threadData()
		{
			thread_local ThreadData g_threadData;
			return g_threadData;
		}

		/// Counts one query, and releases the memo when the outermost one
		/// ends, however it ends.
		class Query
		{

			public :

				explicit Query( ThreadData &data )
					:	m_data( data )
				{
					++m_data.depth;
				}

				~Query()
				{
					if( --m_data.depth == 0 && !m_data.results.empty() )
					{
						m_data.deferred.clear();
						// Clearing costs as much as the table is big. A table
						// much bigger than this query needed (grown by an
						// earlier, larger one) is released instead, so that
						// every query costs what it did.
						if( m_data.results.bucket_count() > 4 * std::max<size_t>( m_data.results.size(), 64 ) )
						{
							decltype( m_data.results )().swap( m_data.results );
						}
						else
						{
							m_data.results.clear();
						}
					}
				}

				Query( const Query & ) = delete;
				Query &operator = ( const Query & ) = delete;

			private :

				ThreadData &m_data;

		};

};

//////////////////////////////////////////////////////////////////////////
// Plug
//////////////////////////////////////////////////////////////////////////

Plug::Plug( const std::string &name, Direction direction, unsigned flags )
	:	GraphComponent( name ),
		m_direction( direction ),
		m_input( nullptr ),
		m_flags( None ),
		m_skipNextInputUpdate( false )
{
	setFlags( flags );
}

Plug::~Plug()
{
	setInputInternal( nullptr, false );

	for( auto it = m_outputs.begin(); it != m_outputs.end(); )
	{
		// Disconnecting takes the output out of the list.
		Plug *output = *it++;
		Detail::reportExceptions( "Plug::~Plug", [output] { output->setInputInternal( nullptr, true ); } );
	}

	// Once disconnected, the plug leaves the metadata registry.
	Detail::forgetInstanceMetadata( this );
	Detail::TeardownScope::forget( this );
}

bool Plug::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( !GraphComponent::acceptsChild( potentialChild ) || !potentialChild->isInstanceOf( PlugTypeId ) )
	{
		return false;
	}
	return static_cast<const Plug *>( potentialChild )->direction() == m_direction || !getFlags( AcceptsInputs );
}

bool Plug::acceptsParent( const GraphComponent *potentialParent ) const
{
	if( !GraphComponent::acceptsParent( potentialParent ) )
	{
		return false;
	}
	return potentialParent->isInstanceOf( NodeTypeId ) || potentialParent->isInstanceOf( PlugTypeId );
}

void Plug::setFlags( unsigned flags )
{
	if( flags == m_flags )
	{
		return;
	}

	const unsigned oldFlags = m_flags;
	Detail::enactEdit(
		this,
		[this, flags] { setFlagsInternal( flags ); },
		[this, oldFlags] { setFlagsInternal( oldFlags ); },
		true
	);
}

void Plug::setFlags( unsigned mask, bool enable )
{
	setFlags( enable ? m_flags | mask : m_flags & ~mask );
}

void Plug::setFlagsInternal( unsigned flags )
{
	m_flags = flags;
}

Node *Plug::node()
{
	return ancestor<Node>();
}

const Node *Plug::node() const
{
	return ancestor<Node>();
}

bool Plug::acceptsInput( const Plug *input ) const
{
	AcceptsInputCache::ThreadData &data = AcceptsInputCache::threadData();
	AcceptsInputCache::Query query( data );

	const AcceptsInputCache::Key key( this, input );
	if( data.depth > AcceptsInputCache::g_maxDepth )
	{
		auto inserted = data.results.try_emplace( key, true );
		if( inserted.second )
		{
			data.deferred.push_back( key );
		}
		return inserted.first->second;
	}

	// Inserted as false first, so that a query for the same pair made while
	// this one runs (through a cycle of outputs) says no.
	auto inserted = data.results.try_emplace( key, false );
	if( !inserted.second )
	{
		return inserted.first->second;
	}

	bool result = acceptsInputInternal( input );
	// Looked up again: the recursion may have rehashed the table.
	data.results[key] = result;

	if( data.depth == 1 )
	{
		// The queries put aside, each asked afresh: the deferred answer is
		// forgotten first. Asking one may put more aside.
		while( result && !data.deferred.empty() )
		{
			const AcceptsInputCache::Key deferred = data.deferred.back();
			data.deferred.pop_back();
			data.results.erase( deferred );
			result = deferred.first->acceptsInput( deferred.second );
		}
	}
	return result;
}

bool Plug::acceptsInputInternal( const Plug *input ) const
{
	if( input == this || !getFlags( AcceptsInputs ) )
	{
		return false;
	}
	if( !input || input == m_input )
	{
		return true;
	}

	if( const Node *n = node() )
	{
		if( !n->acceptsInput( this, input ) )
		{
			return false;
		}
	}

	// A plug may only take inputs that all its outputs could take too.
	for( const Plug *output : m_outputs )
	{
		if( !output->acceptsInput( input ) )
		{
			return false;
		}
	}

	if( input->children().size() < children().size() )
	{
		return false;
	}

	PlugIterator inputIt( input );
	for( PlugIterator it( this ); !it.done() && !inputIt.done(); ++it, ++inputIt )
	{
		if( !it->acceptsInput( inputIt.get() ) )
		{
			return false;
		}
	}

	return true;
}

void Plug::setInput( PlugPtr input )
{
	setInput( input, true, true );
}

void Plug::setInput( PlugPtr input, bool setChildInputs, bool updateParentInput )
{
	if( input.get() == m_input )
	{
		if( input || !setChildInputs )
		{
			return;
		}
		// Disconnecting a plug that has no input of its own still clears the
		// connections of its children.
		bool descendantHasInput = false;
		for( RecursivePlugIterator it( this ); !it.done() && !descendantHasInput; ++it )
		{
			descendantHasInput = it->m_input;
		}
		if( !descendantHasInput )
		{
			return;
		}
	}

	if( input && !acceptsInput( input.get() ) )
	{
		throw Exception( boost::str( boost::format( "Plug \"%s\" rejects input \"%s\"." ) % fullName() % input->fullName() ) );
	}

	// Dirtiness is signalled once, when the whole change is in place.
	DirtyPropagationScope dirtyPropagationScope;

	if( setChildInputs )
	{
		if( !input )
		{
			for( PlugIterator it( this ); !it.done(); ++it )
			{
				it->setInput( nullptr, true, false );
			}
		}
		else
		{
			PlugIterator inputIt( input.get() );
			for( PlugIterator it( this ); !it.done() && !inputIt.done(); ++it, ++inputIt )
			{
				it->setInput( inputIt.get(), true, false );
			}
		}
	}

	// Made directly, on a plug that nothing references yet, the change is
	// not announced; an enacted one is, both ways.
	Detail::enactEdit(
		this,
		[this, &input] { setInputInternal( input, false ); },
		[this, &input] {
			PlugPtr previousInput( m_input );
			return ActionPtr( new SimpleAction(
				this,
				[this, input] { setInputInternal( input, true ); },
				[this, previousInput] { setInputInternal( previousInput, true ); },
				true
			) );
		}
	);

	if( updateParentInput )
	{
		if( Plug *parentPlug = parent<Plug>() )
		{
			parentPlug->updateInputFromChildInputs( this );
		}
	}
}

void Plug::setInputInternal( PlugPtr input, bool emit )
{
	if( m_input )
	{
		m_input->m_outputs.remove( this );
	}

	m_input = input.get();
	if( m_input )
	{
		m_input->m_outputs.push_back( this );
	}

	if( emit )
	{
		emitInputChanged();
		propagateDirtiness( this );
	}
}

void Plug::emitInputChanged()
{
	// Announced on this plug and then on everything connected downstream of
	// it, depth first.
	if( Node *n = node() )
	{
		n->emitPlugInputChanged( this );
	}
	Detail::walkOutputs<Plug>(
		this,
		[] ( Plug *plug ) {
			if( Node *n = plug->node() )
			{
				n->emitPlugInputChanged( plug );
				return true;
			}
			return !Detail::TeardownScope::passedBefore( plug );
		}
	);
}

void Plug::updateInputFromChildInputs( Plug *checkFirst )
{
	if( m_skipNextInputUpdate )
	{
		m_skipNextInputUpdate = false;
		return;
	}

	if( children().empty() )
	{
		return;
	}

	if( !checkFirst )
	{
		checkFirst = getChild<Plug>( 0 );
	}

	Plug *commonInput = nullptr;
	if( checkFirst && checkFirst->m_input )
	{
		commonInput = checkFirst->m_input->parent<Plug>();
	}

	if( !commonInput || !acceptsInput( commonInput ) )
	{
		setInput( nullptr, false, true );
		return;
	}

	PlugIterator inputIt( commonInput );
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		if( inputIt.done() || it->m_input != inputIt.get() )
		{
			setInput( nullptr, false, true );
			return;
		}
		++inputIt;
	}

	setInput( commonInput, false, true );
}

void Plug::removeOutputs()
{
	// A disconnection can take other outputs with it (a parent plug that
	// loses its whole-plug input), so each is checked before its turn.
	const std::vector<PlugPtr> outputs( m_outputs.begin(), m_outputs.end() );
	for( const auto &output : outputs )
	{
		if( output->m_input == this )
		{
			output->setInput( nullptr );
		}
	}
}

PlugPtr Plug::createCounterpart( const std::string &name, Direction direction ) const
{
	PlugPtr result = new Plug( name, direction, getFlags() );
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		result->addChild( it->createCounterpart( it->getName(), direction ) );
	}
	return result;
}

void Plug::dirty()
{
}

void Plug::parentChanging( GraphComponent *newParent )
{
	// Closed by `parentChanged`, so that the dirtiness of the plug before and
	// after the move is signalled together once the move is complete.
	pushDirtyPropagationScope();

	if( node() )
	{
		propagateDirtinessForParentChange( this );
	}

	// During undo and redo, the connection changes that the first pass made
	// are replayed by the undo queue itself.
	const ScriptNode *script = ancestor<ScriptNode>();
	if( !script && newParent )
	{
		script = newParent->ancestor<ScriptNode>();
	}
	if( script && ( script->currentActionStage() == Action::Undo || script->currentActionStage() == Action::Redo ) )
	{
		return;
	}

	if( !newParent )
	{
		setInput( nullptr );

		if( Plug *oldParent = parent<Plug>() )
		{
			// A plug that takes the whole of the old parent as its input
			// loses its counterpart of this plug rather than its connection.
			const std::vector<PlugPtr> outputs( m_outputs.begin(), m_outputs.end() );
			for( const auto &output : outputs )
			{
				Plug *outputParent = output->parent<Plug>();
				if( outputParent && outputParent->m_input == oldParent )
				{
					Detail::SaveAndRestore skip( outputParent->m_skipNextInputUpdate, true );
					outputParent->removeChild( output );
				}
			}
		}

		removeOutputs();
	}
	else if( newParent->isInstanceOf( PlugTypeId ) )
	{
		Plug *newParentPlug = static_cast<Plug *>( newParent );
		newParentPlug->updateInputFromChildInputs( this );

		// The outputs of the new parent grow a counterpart connected to this
		// plug, so that they keep the whole parent as their input.
		const std::vector<PlugPtr> outputs( newParentPlug->m_outputs.begin(), newParentPlug->m_outputs.end() );
		for( const auto &output : outputs )
		{
			PlugPtr counterpart = createCounterpart( getName(), output->direction() );
			if( output->acceptsChild( counterpart.get() ) )
			{
				{
					Detail::SaveAndRestore skip( output->m_skipNextInputUpdate, true );
					output->addChild( counterpart );
				}
				counterpart->setInput( this, true, false );
			}
		}
	}
}

void Plug::parentChanged( GraphComponent *oldParent )
{
	// Closes the scope that `parentChanging` opened, however this ends.
	struct ScopeEnd
	{
		~ScopeEnd()
		{
			popDirtyPropagationScope();
		}
	} scopeEnd;

	GraphComponent::parentChanged( oldParent );

	if( node() )
	{
		propagateDirtinessForParentChange( this );
	}
}

void Plug::childrenReordered( const std::vector<size_t> &oldIndices )
{
	GraphComponent::childrenReordered( oldIndices );

	// Not recorded: undoing the reordering of this plug reorders the outputs
	// again through this very function.
	UndoScope undoScope( ancestor<ScriptNode>(), UndoScope::Disabled );

	const std::vector<PlugPtr> outputs( m_outputs.begin(), m_outputs.end() );
	for( const auto &output : outputs )
	{
		if( output->children().size() != oldIndices.size() )
		{
			msg(
				MessageHandler::Warning, "Plug::childrenReordered",
				boost::format( "Not reordering output \"%1%\" because its size doesn't match the input" ) % output->fullName()
			);
			continue;
		}
		ChildContainer newOrder;
		newOrder.reserve( oldIndices.size() );
		for( size_t oldIndex : oldIndices )
		{
			newOrder.push_back( output->children()[oldIndex] );
		}
		output->reorderChildren( newOrder );
	}

	for( RecursivePlugIterator it( this ); !it.done(); ++it )
	{
		if( it->children().empty() )
		{
			propagateDirtiness( it.get() );
		}
	}
}
