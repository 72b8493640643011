#include "Korvel/plugs/ArrayPlug.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/BlockedConnection.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( ArrayPlug );

namespace
{

/// Gives a new element the colours of the prototype, so that every element
/// is drawn alike. The metadata registry sits above the plugs; this is the
/// one place an array calls into it.
void copyElementColors( const Plug *prototype, Plug *element )
{
	MetadataAlgo::copyColors( prototype, element, /* overwrite = */ false );
}

bool isFree( const Plug *element )
{
	if( element->getInput() )
	{
		return false;
	}
	for( RecursivePlugIterator it( element ); !it.done(); ++it )
	{
		if( it->getInput() )
		{
			return false;
		}
	}
	return true;
}

} // namespace

ArrayPlug::ArrayPlug( const std::string &name, Direction direction, PlugPtr element, size_t minSize, size_t maxSize, unsigned flags, bool resizeWhenInputsChange )
	:	Plug( name, direction, flags ),
		m_minSize( std::max<size_t>( minSize, 1 ) ),
		m_maxSize( std::max( m_minSize, maxSize ) ),
		m_resizeWhenInputsChange( resizeWhenInputsChange )
{
	if( !element )
	{
		return;
	}

	element->setFlags( Dynamic, getFlags( Dynamic ) );
	addChild( element );
	for( size_t i = 1; i < m_minSize; ++i )
	{
		PlugPtr copy = element->createCounterpart( element->getName(), In );
		addChild( copy );
		copyElementColors( element.get(), copy.get() );
	}
}

ArrayPlug::~ArrayPlug()
{
	// Ended before the elements go, so that their disconnections never
	// reach a half-destroyed array.
	m_inputChangedConnection.disconnect();
}

bool ArrayPlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( !Plug::acceptsChild( potentialChild ) )
	{
		return false;
	}
	if( children().empty() )
	{
		return true;
	}
	return potentialChild->typeId() == children().front()->typeId();
}

bool ArrayPlug::acceptsInput( const Plug *input ) const
{
	if( !Plug::acceptsInput( input ) )
	{
		return false;
	}
	return !input || input->isInstanceOf( ArrayPlugTypeId );
}

void ArrayPlug::setInput( PlugPtr input )
{
	BlockedConnection blocked( m_inputChangedConnection, !m_inputChangedConnection.blocked() );
	Plug::setInput( input );
}

PlugPtr ArrayPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	ArrayPlugPtr result = new ArrayPlug( name, direction, nullptr, m_minSize, m_maxSize, getFlags(), m_resizeWhenInputsChange );
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		result->addChild( it->createCounterpart( it->getName(), direction ) );
	}
	return result;
}

void ArrayPlug::resize( size_t size )
{
	if( size > m_maxSize || size < m_minSize )
	{
		throw Exception( "Invalid size" );
	}
	if( children().empty() )
	{
		throw Exception( boost::str( boost::format( "ArrayPlug \"%s\" has no element to copy." ) % fullName() ) );
	}

	while( children().size() < size )
	{
		addElement();
	}
	while( children().size() > size )
	{
		removeLastElement();
	}
}

Plug *ArrayPlug::next()
{
	if( children().empty() )
	{
		return nullptr;
	}

	Plug *last = static_cast<Plug *>( children().back().get() );
	if( isFree( last ) )
	{
		return last;
	}
	if( children().size() >= m_maxSize )
	{
		return nullptr;
	}
	return addElement();
}

void ArrayPlug::parentChanged( GraphComponent *oldParent )
{
	Plug::parentChanged( oldParent );

	if( !m_resizeWhenInputsChange )
	{
		return;
	}
	if( Node *n = node() )
	{
		m_inputChangedConnection = n->plugInputChangedSignal().connect(
			[this]( Plug *plug ) { inputChanged( plug ); }
		);
	}
}

void ArrayPlug::inputChanged( Plug *plug )
{
	if( !isAncestorOf( plug ) || getInput() )
	{
		return;
	}

	if( const ScriptNode *script = ancestor<ScriptNode>() )
	{
		// Undo and redo replay the elements that were added and removed the
		// first time round.
		const Action::Stage stage = script->currentActionStage();
		if( stage == Action::Undo || stage == Action::Redo )
		{
			return;
		}
	}

	if( plug->getInput() )
	{
		const Plug *last = static_cast<const Plug *>( children().back().get() );
		if( plug == last || last->isAncestorOf( plug ) )
		{
			next();
		}
		return;
	}

	// Trims trailing free elements, keeping one free element after the last
	// connected one. Each check reads the children afresh, because a removal
	// can disconnect plugs downstream of the removed element.
	while( children().size() > m_minSize )
	{
		const size_t i = children().size() - 1;
		if( !isFree( getChild<Plug>( i ) ) || !isFree( getChild<Plug>( i - 1 ) ) )
		{
			break;
		}
		removeLastElement();
	}
}

Plug *ArrayPlug::addElement()
{
	const Plug *prototype = static_cast<const Plug *>( children().front().get() );
	PlugPtr element = prototype->createCounterpart( prototype->getName(), In );
	element->setFlags( Dynamic, true );
	addChild( element );
	copyElementColors( prototype, element.get() );
	return element.get();
}

void ArrayPlug::removeLastElement()
{
	// Removing an element disconnects it and its outputs. Those changes are
	// part of this edit, not a reason for another: reacting to them would
	// trim the element being removed a second time.
	BlockedConnection blocked( m_inputChangedConnection, !m_inputChangedConnection.blocked() );
	removeChild( children().back() );
}
