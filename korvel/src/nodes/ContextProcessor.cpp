/*
 * Passes the value of "in" to "out" while evaluating "in" in a changed context. Hash, compute and
 * inPlugContext all open a ProcessedScope, which calls the derived class's processContext unless
 * the node is disabled, and then read the input inside it. The derived class also reports through
 * affectsContext which plugs shape the context, so that the outputs are dirtied when those change.
 * The in and out plugs exist only after setup.
 */
#include "Korvel/nodes/ContextProcessor.h"

#include "LeafOutputs.h"
#include "SetupCheck.h"

#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/InternedString.h"

#include "boost/container/small_vector.hpp"

#include <optional>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( ContextProcessor );

namespace
{

const InternedString g_inPlugName( "in" );
const InternedString g_outPlugName( "out" );

} // namespace

size_t ContextProcessor::g_firstPlugIndex = 0;

ContextProcessor::ContextProcessor( const std::string &name )
	:	ComputeNode( name )
{
	// Stored before the first addChild, so it is the index of "enabled". The in and out plugs come
	// later, at no fixed index, and are therefore looked up by name.
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new BoolPlug( "enabled", Plug::In, true ) );
}

ContextProcessor::~ContextProcessor()
{
}

void ContextProcessor::setup( const Plug *plug )
{
	Detail::addInAndOutPlugs( this, "ContextProcessor", plug );
}

Plug *ContextProcessor::inPlug()
{
	return getChild<Plug>( g_inPlugName );
}

const Plug *ContextProcessor::inPlug() const
{
	return getChild<Plug>( g_inPlugName );
}

Plug *ContextProcessor::outPlug()
{
	return getChild<Plug>( g_outPlugName );
}

const Plug *ContextProcessor::outPlug() const
{
	return getChild<Plug>( g_outPlugName );
}

BoolPlug *ContextProcessor::enabledPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex );
}

const BoolPlug *ContextProcessor::enabledPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex );
}

Plug *ContextProcessor::correspondingInput( const Plug *output )
{
	return const_cast<Plug *>( static_cast<const ContextProcessor *>( this )->correspondingInput( output ) );
}

const Plug *ContextProcessor::correspondingInput( const Plug *output ) const
{
	return output && output->isInstanceOf( ValuePlugTypeId ) ? oppositePlug( output ) : nullptr;
}

void ContextProcessor::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	// Matches an input below "in" with its twin below "out". Plugs outside "in", such as
	// "enabled", have no twin.
	if( input->direction() == Plug::In )
	{
		if( const Plug *output = oppositePlug( input ) )
		{
			outputs.push_back( output );
		}
	}

	// A change of context can alter any part of the output, so here the leaves of "out" are
	// dirtied, not just one twin.
	if( input == enabledPlug() || affectsContext( input ) )
	{
		if( const Plug *out = outPlug() )
		{
			Detail::appendLeafOutputs( out, outputs );
		}
	}
}

void ContextProcessor::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	const Plug *input = oppositePlug( output );
	if( !input || !input->isInstanceOf( ValuePlugTypeId ) )
	{
		ComputeNode::hash( output, context, h );
		return;
	}

	ProcessedScope processedScope( context, this );
	// Assigned, not appended: the output is the input's value in the processed context, so it
	// takes that very hash. The scope above must be open while the input is hashed.
	h = static_cast<const ValuePlug *>( input )->hash();
}

void ContextProcessor::compute( ValuePlug *output, const Context *context ) const
{
	const Plug *input = oppositePlug( output );
	if( !input || !input->isInstanceOf( ValuePlugTypeId ) )
	{
		ComputeNode::compute( output, context );
		return;
	}

	ProcessedScope processedScope( context, this );
	output->setFrom( static_cast<const ValuePlug *>( input ) );
}

ContextPtr ContextProcessor::inPlugContext() const
{
	ProcessedScope processedScope( Context::current(), this );
	// Copied while the scope is open, because the scope and the storage behind its values end with
	// this function.
	return new Context( *processedScope.context() );
}

const Plug *ContextProcessor::oppositePlug( const Plug *plug ) const
{
	const Plug *in = inPlug();
	const Plug *out = outPlug();
	if( !in || !out || !plug )
	{
		return nullptr;
	}
	return plug->direction() == Plug::Out ? correspondingDescendant( plug, out, in ) : correspondingDescendant( plug, in, out );
}

const Plug *ContextProcessor::correspondingDescendant( const Plug *plug, const Plug *plugAncestor, const Plug *oppositeAncestor )
{
	// Up to `plugAncestor`, remembering the way back down. Called for every
	// hash and compute of an output, so the names of a shallow plug stay on
	// the stack.
	boost::container::small_vector<InternedString, 4> names;
	// For out.a.b this gathers b, then a; read backwards below, they lead from "in" to in.a.b.
	// Reaching null means the plug does not lie under the ancestor.
	for( const Plug *p = plug; p != plugAncestor; p = p->parent<Plug>() )
	{
		if( !p )
		{
			return nullptr;
		}
		names.push_back( p->getName() );
	}

	const Plug *result = oppositeAncestor;
	for( auto it = names.rbegin(); it != names.rend() && result; ++it )
	{
		// A missing child ends the walk with null, so differing hierarchies give no match.
		result = result->getChild<ValuePlug>( *it );
	}
	return result;
}

ContextProcessor::ProcessedScope::ProcessedScope( const Context *context, const ContextProcessor *processor )
	:	EditableScope( context )
{
	// Before setup there is no plug type to take the global variables from,
	// and nothing to evaluate in the processed context either.
	std::optional<ContextAlgo::GlobalScope> globalScope;
	if( const Plug *in = processor->inPlug() )
	{
		globalScope.emplace( context, in );
	}

	// Read while globalScope is open, so "enabled" and the plugs that processContext reads are not
	// evaluated in the context being edited. When disabled, the scope remains an unchanged view of
	// the incoming context.
	const BoolPlug *enabledPlug = processor->enabledPlug();
	if( !enabledPlug || enabledPlug->getValue() )
	{
		processor->processContext( *this, m_storage );
	}
}

ContextProcessor::ProcessedScope::~ProcessedScope()
{
}
