#include "Korvel/computation/ValuePlug.h"

#include "ComputeProcess.h"
#include "DirtyCount.h"
#include "HashProcess.h"
#include "SourcePlug.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/private/EnactEdit.h"
#include "Korvel/graph/private/FirstException.h"
#include "Korvel/graph/private/OutputWalk.h"

#include "Tavrix/Exception.h"
#include "Tavrix/MessageHandler.h"

#include "boost/format.hpp"

#include <vector>

using namespace Korvel;
using namespace Tavrix;

// The action is registered before the plug.
namespace
{
const Tavrix::TypeDescription<ValuePlug::SetValueAction> g_setValueActionTypeDescription;
} // namespace
KORVEL_DEFINE_RUNTIMETYPED( ValuePlug );

namespace
{

// Every new plug starts counting here; a destroyed plug raises it above its
// own count, so that no hash cache key formed for a destroyed plug can match
// a key of a later plug made at the same address. Constant-initialised, so
// plugs made by static initialisers find it ready.
std::atomic<std::uint64_t> g_dirtyCountEpoch( 0 );

} // namespace

//////////////////////////////////////////////////////////////////////////
// ValuePlug
//////////////////////////////////////////////////////////////////////////

ValuePlug::ValuePlug( const std::string &name, Direction direction, unsigned flags )
	:	Plug( name, direction, flags ),
		m_dirtyCount( g_dirtyCountEpoch.load( std::memory_order_relaxed ) )
{
}

ValuePlug::ValuePlug( const std::string &name, Direction direction, ConstObjectPtr defaultValue, unsigned flags )
	:	Plug( name, direction, flags ),
		m_defaultValue( defaultValue ),
		m_staticValue( defaultValue ),
		m_dirtyCount( g_dirtyCountEpoch.load( std::memory_order_relaxed ) )
{
}

ValuePlug::~ValuePlug()
{
	const std::uint64_t next = Detail::nextDirtyCount( m_dirtyCount.load( std::memory_order_relaxed ) );
	std::uint64_t epoch = g_dirtyCountEpoch.load( std::memory_order_relaxed );
	while( epoch < next && !g_dirtyCountEpoch.compare_exchange_weak( epoch, next, std::memory_order_relaxed ) )
	{
	}
	HashProcess::dirtyLegacyCount();
}

bool ValuePlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	return
		potentialChild && Plug::acceptsChild( potentialChild ) &&
		!m_staticValue && potentialChild->isInstanceOf( ValuePlugTypeId )
	;
}

bool ValuePlug::acceptsInput( const Plug *input ) const
{
	if( !Plug::acceptsInput( input ) )
	{
		return false;
	}
	return !input || input->isInstanceOf( ValuePlugTypeId );
}

void ValuePlug::setInput( PlugPtr input )
{
	if( getInput() && !input )
	{
		// The stored value becomes the plug's value again. The dirtiness is
		// propagated by the disconnection itself.
		setValueInternal( m_staticValue, false );
	}
	Plug::setInput( input );
}

PlugPtr ValuePlug::createCounterpart( const std::string &name, Direction direction ) const
{
	PlugPtr result = new ValuePlug( name, direction, getFlags() );
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		result->addChild( it->createCounterpart( it->getName(), direction ) );
	}
	return result;
}

void ValuePlug::setFrom( const ValuePlug *other )
{
	if( !other || !other->isInstanceOf( ValuePlugTypeId ) )
	{
		throw Exception( "Unsupported plug type" );
	}

	const ChildContainer &children = this->children();
	const ChildContainer &otherChildren = other->children();
	for( size_t i = 0, e = std::min( children.size(), otherChildren.size() ); i < e; ++i )
	{
		if( children[i]->isInstanceOf( ValuePlugTypeId ) && otherChildren[i]->isInstanceOf( ValuePlugTypeId ) )
		{
			static_cast<ValuePlug *>( children[i].get() )->setFrom( static_cast<const ValuePlug *>( otherChildren[i].get() ) );
		}
	}
}

void ValuePlug::setToDefault()
{
	if( m_defaultValue )
	{
		setObjectValue( m_defaultValue );
		return;
	}
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) )
		{
			static_cast<ValuePlug *>( child.get() )->setToDefault();
		}
	}
}

bool ValuePlug::isSetToDefault() const
{
	if( !m_defaultValue )
	{
		for( const auto &child : children() )
		{
			if( child->isInstanceOf( ValuePlugTypeId ) && !static_cast<const ValuePlug *>( child.get() )->isSetToDefault() )
			{
				return false;
			}
		}
		return true;
	}

	// The end of the chain of inputs, whatever their types.
	const ValuePlug *source = this;
	while( const ValuePlug *input = Detail::valuePlugInput( source ) )
	{
		source = input;
	}

	if( Detail::computingNode( source ) )
	{
		// A computed value is never a default.
		return false;
	}

	if( source->m_staticValue == m_defaultValue )
	{
		return true;
	}
	// A container source (a leaf of the base type may take one as its
	// input) holds no value to compare.
	return source->m_staticValue && source->m_staticValue->isEqualTo( m_defaultValue.get() );
}

void ValuePlug::resetDefault()
{
	if( !m_defaultValue )
	{
		for( const auto &child : children() )
		{
			if( child->isInstanceOf( ValuePlugTypeId ) )
			{
				ValuePlugPtr valuePlug = static_cast<ValuePlug *>( child.get() );
				valuePlug->resetDefault();
			}
		}
		return;
	}

	ConstObjectPtr newDefault = getObjectValue<Object>();
	ConstObjectPtr oldDefault = m_defaultValue;
	const auto setDefault = [this] ( const ConstObjectPtr &value ) {
		m_defaultValue = value;
		propagateDirtiness( this );
	};

	Detail::enactEdit(
		this,
		[setDefault, newDefault] { setDefault( newDefault ); },
		[setDefault, oldDefault] { setDefault( oldDefault ); },
		true
	);
}

MurmurHash ValuePlug::defaultHash() const
{
	if( m_defaultValue )
	{
		return m_defaultValue->hash();
	}

	MurmurHash result;
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) )
		{
			result.append( static_cast<const ValuePlug *>( child.get() )->defaultHash() );
		}
	}
	return result;
}

MurmurHash ValuePlug::hash() const
{
	if( m_staticValue )
	{
		return HashProcess::hash( this );
	}

	MurmurHash result;
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) )
		{
			static_cast<const ValuePlug *>( child.get() )->hash( result );
		}
	}
	return result;
}

void ValuePlug::hash( MurmurHash &h ) const
{
	h.append( hash() );
}

bool ValuePlug::settable() const
{
	if( getInput() )
	{
		return false;
	}

	if( const Process *process = Process::current() )
	{
		return process->type() == ComputeProcess::staticType() && process->plug() == this;
	}

	if( direction() != In )
	{
		return false;
	}
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) && !static_cast<const ValuePlug *>( child.get() )->settable() )
		{
			return false;
		}
	}
	return true;
}

void ValuePlug::parentChanged( GraphComponent *oldParent )
{
	Plug::parentChanged( oldParent );

	if( oldParent && oldParent->isInstanceOf( ValuePlugTypeId ) )
	{
		static_cast<ValuePlug *>( oldParent )->emitPlugSet();
	}
	if( GraphComponent *newParent = parent() )
	{
		if( newParent->isInstanceOf( ValuePlugTypeId ) )
		{
			static_cast<ValuePlug *>( newParent )->emitPlugSet();
		}
	}
}

void ValuePlug::dirty()
{
	m_dirtyCount.store( Detail::nextDirtyCount( m_dirtyCount.load( std::memory_order_relaxed ) ), std::memory_order_relaxed );
	HashProcess::dirtyLegacyCount();
}

// The road of every read. `ComputeProcess::value` follows inputs of this
// plug's type to the source plug, and returns a stored value as it is. A
// computed one is looked up in the compute cache under the plug's hash,
// which `HashProcess::hash` finds in the thread's own hash cache (keyed by
// plug, context hash and dirty count) before it runs `ComputeNode::hash`;
// only a miss there runs `ComputeNode::compute`. So a warm read makes no
// process and allocates nothing: it costs a lock-free probe of the thread's
// hash cache and one shared bin lock in the compute cache. See
// docs/architecture.md, section 2.
ConstObjectPtr ValuePlug::getValueInternal( const MurmurHash *precomputedHash ) const
{
	return ComputeProcess::value( this, precomputedHash );
}

void ValuePlug::setObjectValue( ConstObjectPtr value )
{
	if( !value )
	{
		throw InvalidArgumentException( boost::str( boost::format( "Cannot set null value for plug \"%s\"." ) % fullName() ) );
	}

	if( getInput() || direction() != In )
	{
		ComputeProcess::receiveResult( this, std::move( value ) );
		return;
	}

	if( !value->isNotEqualTo( m_staticValue.get() ) )
	{
		return;
	}

	Detail::enactEdit(
		this,
		[this, &value] { setValueInternal( std::move( value ), true ); },
		[this, &value] { return new SetValueAction( this, std::move( value ) ); }
	);
}

void ValuePlug::setValueInternal( ConstObjectPtr value, bool propagateDirtiness )
{
	m_staticValue = std::move( value );

	// Once the value is stored, a slot that throws must not leave the edit
	// half made: the plugs downstream are dirtied all the same (their hash
	// caches key on dirty counts, so they would otherwise serve the old
	// results for ever), and only then does the slot's error go on to
	// whoever made the edit. So the set value action completes before it
	// throws, and the script records it as any other.
	Detail::FirstException error;
	error.run( [this] { emitPlugSet(); } );
	if( propagateDirtiness )
	{
		Plug::propagateDirtiness( this );
	}
	error.rethrow();
}

void ValuePlug::emitPlugSet()
{
	// The plug and its plug ancestors are announced on the plug's own node,
	// then everything connected downstream, depth first. A slot that throws
	// stops its own signal only: every other plug is still announced, and the
	// first error is rethrown at the end.
	Detail::FirstException error;
	const auto emitOnNode = [&error] ( ValuePlug *plug ) {
		if( Node *node = plug->node() )
		{
			for( GraphComponent *c = plug; c && c->isInstanceOf( PlugTypeId ); c = c->parent() )
			{
				error.run( [node, c] { node->emitPlugSet( static_cast<Plug *>( c ) ); } );
			}
		}
	};

	emitOnNode( this );
	Detail::walkOutputs<ValuePlug>( this, emitOnNode );
	error.rethrow();
}

void ValuePlug::throwUnexpectedValue( const Object *value, const char *expectedTypeName ) const
{
	if( value )
	{
		throw Exception( boost::str(
			boost::format( "%1% : getValueInternal() didn't return expected type (wanted %2% but got %3%). Is the hash being computed correctly?" ) %
				fullName() % expectedTypeName % value->typeName()
		) );
	}

	const std::string error = boost::str(
		boost::format( "%1% : getValueInternal() returned NULL. This should be impossible, something has gone badly wrong internally to Korvel." ) % fullName()
	);
	msg( MessageHandler::Error, "ValuePlug::getObjectValue", error );
	throw Exception( error );
}

//////////////////////////////////////////////////////////////////////////
// Process-wide cache controls
//////////////////////////////////////////////////////////////////////////

size_t ValuePlug::getHashCacheSizeLimit()
{
	return HashProcess::getCacheSizeLimit();
}

void ValuePlug::setHashCacheSizeLimit( size_t maxEntries )
{
	HashProcess::setCacheSizeLimit( maxEntries );
}

void ValuePlug::clearHashCache()
{
	HashProcess::clearCache();
}

ValuePlug::HashCacheMode ValuePlug::getHashCacheMode()
{
	return HashProcess::getMode();
}

void ValuePlug::setHashCacheMode( HashCacheMode mode )
{
	HashProcess::setMode( mode );
}

size_t ValuePlug::getCacheMemoryLimit()
{
	return ComputeProcess::getCacheMemoryLimit();
}

void ValuePlug::setCacheMemoryLimit( size_t bytes )
{
	ComputeProcess::setCacheMemoryLimit( bytes );
}

size_t ValuePlug::cacheMemoryUsage()
{
	return ComputeProcess::cacheMemoryUsage();
}

void ValuePlug::clearCache()
{
	ComputeProcess::clearCache();
}

//////////////////////////////////////////////////////////////////////////
// SetValueAction
//////////////////////////////////////////////////////////////////////////

ValuePlug::SetValueAction::SetValueAction( ValuePlugPtr plug, ConstObjectPtr value )
	:	Action( /* cancelBackgroundTasks = */ true, /* completesBeforeThrowing = */ true ),
		m_plug( std::move( plug ) ),
		m_doValue( std::move( value ) ),
		m_undoValue( m_plug->m_staticValue )
{
}

ValuePlug::SetValueAction::~SetValueAction()
{
}

GraphComponent *ValuePlug::SetValueAction::subject() const
{
	return m_plug.get();
}

void ValuePlug::SetValueAction::doAction()
{
	Action::doAction();
	m_plug->setValueInternal( m_doValue, true );
}

void ValuePlug::SetValueAction::undoAction()
{
	Action::undoAction();
	m_plug->setValueInternal( m_undoValue, true );
}

bool ValuePlug::SetValueAction::canMerge( const Action *other ) const
{
	if( !Action::canMerge( other ) || !other || !other->isInstanceOf( SetValueActionTypeId ) )
	{
		return false;
	}
	return static_cast<const SetValueAction *>( other )->m_plug == m_plug;
}

void ValuePlug::SetValueAction::merge( const Action *other )
{
	m_doValue = static_cast<const SetValueAction *>( other )->m_doValue;
}
