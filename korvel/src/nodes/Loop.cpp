/*
 * Passes a value repeatedly through one body of nodes, by recursion between plugs. The body reads
 * "previous" and feeds "next": "out" pulls "next" in the context of the last iteration, the body
 * pulls "previous", and that pulls "next" one index lower, until "in" supplies the starting value.
 * hash() and compute() both ask sourcePlug() which plug to read and in which iteration, so they
 * agree. The node does nothing of its own until "in" and "out" both exist, when setupPlugs() adds
 * the remaining plugs once.
 */
#include "Korvel/nodes/Loop.h"

#include "LeafOutputs.h"
#include "SetupCheck.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/StringAlgo.h"

#include "boost/bind/bind.hpp"

#include <algorithm>
#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Loop );

namespace
{

const InternedString g_inPlugName( "in" );
const InternedString g_outPlugName( "out" );

/// The context of one iteration, current for the scope's life: `context`
/// with the index variable set to `index`, which must outlive the scope, or
/// removed for a negative index (the source is "in").
class IterationScope : public Context::EditableScope
{

	public :

		IterationScope( const Context *context, const InternedString &indexVariable, const int &index )
			:	EditableScope( context )
		{
			if( index < 0 )
			{
				remove( indexVariable );
			}
			else
			{
				set( indexVariable, &index );
			}
		}

};

void appendAffected( const Plug *output, DependencyNode::AffectedPlugsContainer &outputs )
{
	if( output )
	{
		Korvel::Detail::appendLeafOutputs( output, outputs );
	}
}

} // namespace

Loop::Loop( const std::string &name )
	:	ComputeNode( name ), m_inPlugIndex( 0 ), m_outPlugIndex( 0 ), m_firstPlugIndex( 0 )
{
	// Tried at each added child, since "in" and "out" may arrive in either order and with other
	// children between them.
	m_childAddedConnection = childAddedSignal().connect( boost::bind( &Loop::setupPlugs, this ) );
}

Loop::~Loop()
{
}

void Loop::setup( const ValuePlug *plug )
{
	// The check goes by name rather than through the accessors, which know
	// the plugs only once both exist: a lone "in" added by hand counts too.
	Korvel::Detail::addInAndOutPlugs( this, "Loop", plug );
}

// Finds a plug by its place in the order of the addChild() calls in setupPlugs(): 0 "next", 1
// "previous", 2 "iterations", 3 "indexVariable", 4 "enabled". Reordering those calls means
// changing the accessors too.
template<typename T>
T *Loop::setupPlug( size_t offset ) const
{
	return m_firstPlugIndex ? childAt<T>( m_firstPlugIndex + offset ) : nullptr;
}

// Index 0 stands for "not known yet" and gives null, as do an index past the end and a child of
// another type.
template<typename T>
T *Loop::childAt( size_t index ) const
{
	if( !index || index >= children().size() )
	{
		return nullptr;
	}
	GraphComponent *child = children()[index].get();
	return child->isInstanceOf( T::staticTypeId() ) ? static_cast<T *>( child ) : nullptr;
}

ValuePlug *Loop::inPlug()
{
	return childAt<ValuePlug>( m_inPlugIndex );
}

const ValuePlug *Loop::inPlug() const
{
	return childAt<ValuePlug>( m_inPlugIndex );
}

ValuePlug *Loop::outPlug()
{
	return childAt<ValuePlug>( m_outPlugIndex );
}

const ValuePlug *Loop::outPlug() const
{
	return childAt<ValuePlug>( m_outPlugIndex );
}

ValuePlug *Loop::nextPlug()
{
	return setupPlug<ValuePlug>( 0 );
}

const ValuePlug *Loop::nextPlug() const
{
	return setupPlug<ValuePlug>( 0 );
}

ValuePlug *Loop::previousPlug()
{
	return setupPlug<ValuePlug>( 1 );
}

const ValuePlug *Loop::previousPlug() const
{
	return setupPlug<ValuePlug>( 1 );
}

IntPlug *Loop::iterationsPlug()
{
	return setupPlug<IntPlug>( 2 );
}

const IntPlug *Loop::iterationsPlug() const
{
	return setupPlug<IntPlug>( 2 );
}

StringPlug *Loop::indexVariablePlug()
{
	return setupPlug<StringPlug>( 3 );
}

const StringPlug *Loop::indexVariablePlug() const
{
	return setupPlug<StringPlug>( 3 );
}

BoolPlug *Loop::enabledPlug()
{
	return setupPlug<BoolPlug>( 4 );
}

const BoolPlug *Loop::enabledPlug() const
{
	return setupPlug<BoolPlug>( 4 );
}

Plug *Loop::correspondingInput( const Plug *output )
{
	return const_cast<Plug *>( static_cast<const Loop *>( this )->correspondingInput( output ) );
}

const Plug *Loop::correspondingInput( const Plug *output ) const
{
	const ValuePlug *out = outPlug();
	return out && output == out ? inPlug() : nullptr;
}

void Loop::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	// "previous" is left out because sourcePlug() takes its index from the context and reads the
	// iteration count only for "out".
	if( input == iterationsPlug() )
	{
		appendAffected( outPlug(), outputs );
	}
	else if( input == indexVariablePlug() || input == enabledPlug() )
	{
		appendAffected( outPlug(), outputs );
		appendAffected( previousPlug(), outputs );
	}
	else if( input->isInstanceOf( ValuePlugTypeId ) )
	{
		Names names;
		// For "in.a.b" this gives "in" and the names { b, a }; descendantPlug() then follows them
		// backwards to "out.a.b" and "previous.a.b".
		const ValuePlug *top = ancestorPlug( input, names );
		if( top && ( top == inPlug() || top == nextPlug() ) )
		{
			for( const ValuePlug *output : { outPlug(), previousPlug() } )
			{
				if( const ValuePlug *affected = descendantPlug( output, names ) )
				{
					outputs.push_back( affected );
				}
			}
		}
	}
}

void Loop::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	int index = -1;
	InternedString indexVariable;
	const ValuePlug *source = sourcePlug( output, context, index, indexVariable );
	if( !source )
	{
		ComputeNode::hash( output, context, h );
		return;
	}

	// Entered only after sourcePlug() has read the settings, which must be seen in the caller's
	// iteration and not in the source's.
	const IterationScope scope( context, indexVariable, index );
	// Assigned rather than appended: the output takes the source's hash as its own and can share
	// its cached value.
	h = source->hash();
}

void Loop::compute( ValuePlug *output, const Context *context ) const
{
	int index = -1;
	InternedString indexVariable;
	const ValuePlug *source = sourcePlug( output, context, index, indexVariable );
	if( !source )
	{
		ComputeNode::compute( output, context );
		return;
	}

	const IterationScope scope( context, indexVariable, index );
	output->setFrom( source );
}

void Loop::setupPlugs()
{
	const ValuePlug *in = getChild<ValuePlug>( g_inPlugName );
	const ValuePlug *out = getChild<ValuePlug>( g_outPlugName );
	if( !in || !out )
	{
		return;
	}

	// Once per node; the plugs added below would call this again.
	m_childAddedConnection.disconnect();

	auto indexOf = [this] ( const GraphComponent *child ) {
		return static_cast<size_t>( std::find( children().begin(), children().end(), child ) - children().begin() );
	};
	m_inPlugIndex = indexOf( in );
	m_outPlugIndex = indexOf( out );
	// Held in a local until all five plugs are in place: while m_firstPlugIndex is 0 their
	// accessors return null, so code run by an addChild() below meets no half-built set. With
	// three children so far, "next" becomes child 3 and "enabled" child 7.
	const size_t firstPlugIndex = children().size();

	PlugPtr next = in->createCounterpart( "next", Plug::In );
	PlugPtr previous = out->createCounterpart( "previous", Plug::Out );
	addChild( next );
	addChild( previous );
	addChild( new IntPlug( "iterations", Plug::In, 10, 0, std::numeric_limits<int>::max() ) );
	addChild( new StringPlug( "indexVariable", Plug::In, "loop:index", Plug::Default, StringAlgo::AllSubstitutions ) );
	addChild( new BoolPlug( "enabled", Plug::In, true ) );
	m_firstPlugIndex = firstPlugIndex;

	next->setFlags( Plug::Dynamic, false );
	previous->setFlags( Plug::Dynamic, false );
	MetadataAlgo::copyColors( in, next.get(), /* overwrite = */ false );
	MetadataAlgo::copyColors( in, previous.get(), /* overwrite = */ false );
	// The body closes a cycle: "previous" feeds it, it feeds "next", and
	// "next" affects "previous". Dirty propagation must pass it.
	previous->setFlags( Plug::AllowsCycles, true );
	// The descendants need the flag too, as affects() reports plugs below "previous" individually.
	for( RecursivePlugIterator it( previous.get() ); !it.done(); ++it )
	{
		it->setFlags( Plug::AllowsCycles, true );
	}
}

// Climbs to the direct child of this node that holds `plug`, collecting the names passed on the
// way, innermost first. Null means the plug lies elsewhere or its top is no value plug; `names`
// may then be partly filled.
const ValuePlug *Loop::ancestorPlug( const Plug *plug, Names &names ) const
{
	for( const Plug *p = plug; p; )
	{
		const GraphComponent *parent = p->parent();
		if( parent == this )
		{
			return p->isInstanceOf( ValuePlugTypeId ) ? static_cast<const ValuePlug *>( p ) : nullptr;
		}
		names.push_back( p->getName() );
		p = p->parent<Plug>();
	}
	return nullptr;
}

const ValuePlug *Loop::descendantPlug( const ValuePlug *plug, const Names &names )
{
	for( auto it = names.rbegin(); it != names.rend() && plug; ++it )
	{
		plug = plug->getChild<ValuePlug>( *it );
	}
	return plug;
}

// Chooses the plug that `output` copies and the iteration to read it in. An index of -1 goes with
// "in", to be read without the index variable. Null, for a node not set up or an output that is
// not the loop's, sends the callers to ComputeNode.
const ValuePlug *Loop::sourcePlug( const ValuePlug *output, const Context *context, int &sourceLoopIndex, InternedString &indexVariable ) const
{
	sourceLoopIndex = -1;

	// Until the loop is set up there is nothing to pass on.
	const ValuePlug *in = inPlug();
	const ValuePlug *next = nextPlug();
	const ValuePlug *previous = previousPlug();
	const IntPlug *iterations = iterationsPlug();
	const StringPlug *indexVariablePlug = this->indexVariablePlug();
	const BoolPlug *enabledPlug = this->enabledPlug();
	if( !in || !outPlug() || !next || !previous || !iterations || !indexVariablePlug || !enabledPlug )
	{
		return nullptr;
	}

	// Covers the reads of the settings below; the current index is still looked up in the
	// `context` passed in.
	ContextAlgo::GlobalScope globalScope( context, in );
	indexVariable = InternedString( indexVariablePlug->getValue() );

	Names names;
	const ValuePlug *top = ancestorPlug( output, names );
	int index;
	if( top == previous )
	{
		const int *contextIndex = context->find<int>( indexVariable );
		if( !contextIndex )
		{
			// Read from outside any iteration.
			return descendantPlug( in, names );
		}
		index = *contextIndex;
	}
	else if( top == outPlug() )
	{
		index = iterations->getValue();
	}
	else
	{
		return nullptr;
	}

	// Ends the recursion: the first iteration, a count of 0 and a disabled loop all lead to "in".
	if( index < 1 || !enabledPlug->getValue() )
	{
		return descendantPlug( in, names );
	}
	// With 3 iterations "out" reads "next" at index 2, "previous" at 2 reads it at 1, and
	// "previous" at 0 reads "in", so the body sees 2, 1 and 0.
	sourceLoopIndex = index - 1;
	return descendantPlug( next, names );
}
