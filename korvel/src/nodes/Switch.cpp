#include "Korvel/nodes/Switch.h"

#include "LeafOutputs.h"
#include "SetupCheck.h"

#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/InternedString.h"

#include "boost/bind/bind.hpp"
#include "boost/container/small_vector.hpp"

#include <limits>

using namespace Korvel;
using namespace Tavrix;
using namespace boost::placeholders;

KORVEL_DEFINE_RUNTIMETYPED( Switch );

namespace
{

const InternedString g_inPlugsName( "in" );
const InternedString g_outPlugName( "out" );

} // namespace

size_t Switch::g_firstPlugIndex = 0;

Switch::Switch( const std::string &name )
	:	ComputeNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new IntPlug( "index", Plug::In, 0, 0, std::numeric_limits<int>::max() ) );
	addChild( new BoolPlug( "enabled", Plug::In, true ) );

	childAddedSignal().connect( boost::bind( &Switch::childAdded, this, _2 ) );
	plugSetSignal().connect( boost::bind( &Switch::plugSet, this, _1 ) );
	plugInputChangedSignal().connect( boost::bind( &Switch::plugInputChanged, this, _1 ) );
}

Switch::~Switch()
{
}

void Switch::setup( const Plug *plug )
{
	Detail::throwIfSetUp( "Switch", inPlugs(), outPlug() );

	PlugPtr element = plug->createCounterpart( "in0", Plug::In );
	MetadataAlgo::copyColors( plug, element.get(), /* overwrite = */ false );
	element->setFlags( Plug::Serialisable, true );
	// A minimum of 0 still leaves the one element, and an array that grows
	// with its inputs keeps a free element at its end, which `inputIndex`
	// leaves out.
	addChild( new ArrayPlug( g_inPlugsName, Plug::In, element, 0, std::numeric_limits<size_t>::max(), Plug::Default, /* resizeWhenInputsChange = */ true ) );

	PlugPtr out = plug->createCounterpart( g_outPlugName, Plug::Out );
	out->setFlags( Plug::Serialisable, true );
	MetadataAlgo::copyColors( plug, out.get(), /* overwrite = */ false );
	addChild( out );
}

ArrayPlug *Switch::inPlugs()
{
	return getChild<ArrayPlug>( g_inPlugsName );
}

const ArrayPlug *Switch::inPlugs() const
{
	return getChild<ArrayPlug>( g_inPlugsName );
}

Plug *Switch::outPlug()
{
	return getChild<Plug>( g_outPlugName );
}

const Plug *Switch::outPlug() const
{
	return getChild<Plug>( g_outPlugName );
}

IntPlug *Switch::indexPlug()
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

const IntPlug *Switch::indexPlug() const
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

BoolPlug *Switch::enabledPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

const BoolPlug *Switch::enabledPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

Plug *Switch::activeInPlug()
{
	return activeInPlug( outPlug() );
}

const Plug *Switch::activeInPlug() const
{
	return activeInPlug( outPlug() );
}

Plug *Switch::activeInPlug( const Plug *outputPlug )
{
	return const_cast<Plug *>( static_cast<const Switch *>( this )->activeInPlug( outputPlug ) );
}

const Plug *Switch::activeInPlug( const Plug *outputPlug ) const
{
	return oppositePlug( outputPlug ? outputPlug : outPlug(), Context::current() );
}

Plug *Switch::correspondingInput( const Plug *output )
{
	return const_cast<Plug *>( static_cast<const Switch *>( this )->correspondingInput( output ) );
}

const Plug *Switch::correspondingInput( const Plug *output ) const
{
	return oppositePlug( output, nullptr );
}

bool Switch::acceptsInput( const Plug *plug, const Plug *inputPlug ) const
{
	if( !ComputeNode::acceptsInput( plug, inputPlug ) )
	{
		return false;
	}
	if( inputPlug && plug->direction() == Plug::In )
	{
		if( const Plug *opposite = oppositePlug( plug, nullptr ) )
		{
			return opposite->acceptsInput( inputPlug );
		}
	}
	return true;
}

void Switch::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	ComputeNode::affects( input, outputs );

	if( input == enabledPlug() || input == indexPlug() )
	{
		if( const Plug *out = outPlug() )
		{
			Detail::appendLeafOutputs( out, outputs );
		}
	}
	else if( input->direction() == Plug::In )
	{
		// The match of a leaf is a leaf too, unless an element was made
		// unlike "out" (a childless element of a compound "out", say).
		const Plug *output = oppositePlug( input, nullptr );
		if( output && !output->getInput() )
		{
			Detail::appendLeafOutputs( output, outputs );
		}
	}
}

void Switch::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	const Plug *input = oppositePlug( output, context );
	if( input && input->isInstanceOf( ValuePlugTypeId ) )
	{
		h = static_cast<const ValuePlug *>( input )->hash();
		return;
	}
	ComputeNode::hash( output, context, h );
}

void Switch::compute( ValuePlug *output, const Context *context ) const
{
	const Plug *input = oppositePlug( output, context );
	if( input && input->isInstanceOf( ValuePlugTypeId ) )
	{
		output->setFrom( static_cast<const ValuePlug *>( input ) );
		return;
	}
	ComputeNode::compute( output, context );
}

std::uint64_t Switch::inputIndex( const Context *context ) const
{
	const ArrayPlug *in = inPlugs();
	const BoolPlug *enabledPlug = this->enabledPlug();
	const bool enabled = !enabledPlug || enabledPlug->getValue();
	if( !in || !enabled )
	{
		return 0;
	}

	const size_t size = in->children().size();
	const IntPlug *index = indexPlug();
	if( size <= 1 || !index )
	{
		return 0;
	}

	int value;
	if( variesWithContext( index ) )
	{
		// The variables registered for the type of the switched plugs are
		// not the index's business, and would only split its cache entries.
		ContextAlgo::GlobalScope globalScope( context, static_cast<const Plug *>( in->children().front().get() ) );
		value = index->getValue();
	}
	else
	{
		value = index->getValue();
	}

	// The plug's minimum keeps set values positive, but a connection may
	// bring a negative one: it is taken as 2^64 plus the value, which is
	// well defined for the conversion from a signed 64-bit number.
	const std::uint64_t count = in->resizeWhenInputsChange() ? size - 1 : size;
	return static_cast<std::uint64_t>( static_cast<std::int64_t>( value ) ) % count;
}

const Plug *Switch::oppositePlug( const Plug *plug, const Context *context ) const
{
	const ArrayPlug *in = inPlugs();
	const Plug *out = outPlug();
	if( !in || !out || !plug )
	{
		return nullptr;
	}

	// Up to "out" or to an element of "in", remembering the way back down.
	// Called for every hash and compute of an output, so the names of a
	// shallow plug stay on the stack.
	boost::container::small_vector<InternedString, 4> names;
	const Plug *p = plug;
	while( p != out && p->parent() != in )
	{
		names.push_back( p->getName() );
		p = p->parent<Plug>();
		if( !p )
		{
			return nullptr;
		}
	}

	const Plug *result;
	if( p->direction() == Plug::Out )
	{
		result = in->getChild<Plug>( context ? inputIndex( context ) : 0 );
	}
	else
	{
		result = out;
	}

	for( auto it = names.rbegin(); it != names.rend() && result; ++it )
	{
		result = result->getChild<Plug>( *it );
	}
	return result;
}

bool Switch::variesWithContext( const Plug *plug )
{
	if( !plug )
	{
		return false;
	}
	const Plug *source = plug;
	while( const Plug *input = source->getInput() )
	{
		source = input;
	}
	const Node *node = source->node();
	return source->direction() == Plug::Out && node && node->isInstanceOf( ComputeNodeTypeId );
}

void Switch::updateInternalConnection()
{
	Plug *out = outPlug();
	if( !out )
	{
		return;
	}

	if( variesWithContext( enabledPlug() ) || variesWithContext( indexPlug() ) )
	{
		out->setInput( nullptr );
		return;
	}

	out->setInput( const_cast<Plug *>( oppositePlug( out, Context::current() ) ) );
}

void Switch::childAdded( GraphComponent *child )
{
	ArrayPlug *in = inPlugs();
	if( child->parent<Plug>() == in )
	{
		// A new element, or, while there is no "in", any plug of the node.
		updateInternalConnection();
	}
	else if( child == in )
	{
		updateInternalConnection();
		in->childAddedSignal().connect( boost::bind( &Switch::childAdded, this, _2 ) );
	}
	else if( child == outPlug() )
	{
		updateInternalConnection();
	}
}

void Switch::plugSet( Plug *plug )
{
	if( plug == indexPlug() || plug == enabledPlug() )
	{
		updateInternalConnection();
	}
}

void Switch::plugInputChanged( Plug *plug )
{
	if( plug == indexPlug() || plug == enabledPlug() )
	{
		updateInternalConnection();
	}
}
