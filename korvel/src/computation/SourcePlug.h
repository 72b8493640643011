#pragma once

#include "Korvel/computation/ValuePlug.h"

namespace Korvel
{

namespace Detail
{

/// The plug that really provides the value of `plug`: inputs are followed
/// while they are value plugs of the plug's own type. The walk stops at a plug
/// without an input, or at one whose input is of another type (a conversion).
inline const ValuePlug *sourcePlug( const ValuePlug *plug )
{
	const Tavrix::TypeId typeId = plug->typeId();
	const ValuePlug *result = plug;
	while( const Plug *input = result->getInput() )
	{
		if( input->typeId() != typeId || !input->isInstanceOf( ValuePlugTypeId ) )
		{
			break;
		}
		result = static_cast<const ValuePlug *>( input );
	}
	return result;
}

/// The input of `plug` when it is a value plug, else null.
inline const ValuePlug *valuePlugInput( const ValuePlug *plug )
{
	const Plug *input = plug->getInput();
	return input && input->isInstanceOf( ValuePlugTypeId ) ? static_cast<const ValuePlug *>( input ) : nullptr;
}

} // namespace Detail

} // namespace Korvel
