#include "Korvel/nodes/NameSwitch.h"

#include "SetupCheck.h"

#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/StringAlgo.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( NameSwitch );

namespace
{

/// Element `i` of `in` when it can be chosen: a name-value plug with its
/// "name", "value" and "enabled". A script or a hand-built array may hold
/// other plugs, which are passed over rather than read.
const NameValuePlug *candidate( const ArrayPlug *in, size_t i )
{
	const NameValuePlug *element = in->getChild<NameValuePlug>( i );
	if( !element || !element->namePlug() || !element->getChild<Plug>( 1 ) || !element->enabledPlug() )
	{
		return nullptr;
	}
	return element;
}

} // namespace

size_t NameSwitch::g_firstPlugIndex = 0;

NameSwitch::NameSwitch( const std::string &name )
	:	Switch( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new StringPlug( "selector", Plug::In, "", Plug::Default, StringAlgo::AllSubstitutions ) );
	addChild( new IntPlug( "__outIndex", Plug::Out, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() ) );

	IntPlug *index = indexPlug();
	index->setName( "__index" );
	index->setInput( outIndexPlug() );
}

NameSwitch::~NameSwitch()
{
}

void NameSwitch::setup( const Plug *plug )
{
	Detail::throwIfSetUp( "Switch", inPlugs(), outPlug() );

	PlugPtr inValue = plug->createCounterpart( "value", Plug::In );
	inValue->setFlags( Plug::Serialisable, true );
	NameValuePlugPtr element = new NameValuePlug( "", inValue, true, "in0" );
	addChild( new ArrayPlug( "in", Plug::In, element, 2, std::numeric_limits<size_t>::max(), Plug::Default, /* resizeWhenInputsChange = */ false ) );

	addChild( new NameValuePlug( "", plug->createCounterpart( "value", Plug::Out ), true, "out" ) );

	element->namePlug()->setValue( "*" );
}

StringPlug *NameSwitch::selectorPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *NameSwitch::selectorPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

IntPlug *NameSwitch::outIndexPlug()
{
	return getChild<IntPlug>( g_firstPlugIndex + 1 );
}

const IntPlug *NameSwitch::outIndexPlug() const
{
	return getChild<IntPlug>( g_firstPlugIndex + 1 );
}

void NameSwitch::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	Switch::affects( input, outputs );

	const IntPlug *outIndex = outIndexPlug();
	if( !outIndex )
	{
		return;
	}

	if( input == selectorPlug() )
	{
		outputs.push_back( outIndex );
		return;
	}

	// The first element too: its name and enabled state are never read, but
	// a change to them dirties the index all the same.
	const NameValuePlug *element = input->parent<NameValuePlug>();
	const ArrayPlug *in = inPlugs();
	if( element && in && element->parent() == in && ( input == element->namePlug() || input == element->enabledPlug() ) )
	{
		outputs.push_back( outIndex );
	}
}

void NameSwitch::hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const
{
	Switch::hash( output, context, h );
	if( output != outIndexPlug() )
	{
		return;
	}

	selectorPlug()->hash( h );
	const ArrayPlug *in = inPlugs();
	const size_t size = in ? in->children().size() : 0;
	for( size_t i = 1; i < size; ++i )
	{
		if( const NameValuePlug *element = candidate( in, i ) )
		{
			element->enabledPlug()->hash( h );
			element->namePlug()->hash( h );
		}
		else
		{
			// Marks the place of an element that cannot be chosen, so that
			// arrays whose candidates stand at other positions, and so give
			// other indices, hash apart.
			h.append( static_cast<uint64_t>( i ) );
		}
	}
}

void NameSwitch::compute( ValuePlug *output, const Context *context ) const
{
	if( output != outIndexPlug() )
	{
		Switch::compute( output, context );
		return;
	}

	const std::string selector = selectorPlug()->getValue();
	const ArrayPlug *in = inPlugs();
	const size_t size = in ? in->children().size() : 0;
	int result = 0;
	// The first element is the fall-back and never tested.
	for( size_t i = 1; i < size; ++i )
	{
		const NameValuePlug *element = candidate( in, i );
		if( !element || !element->enabledPlug()->getValue() )
		{
			continue;
		}
		const std::string names = element->namePlug()->getValue();
		if( !names.empty() && StringAlgo::match( selector, names ) )
		{
			result = static_cast<int>( i );
			break;
		}
	}
	static_cast<IntPlug *>( output )->setValue( result );
}
