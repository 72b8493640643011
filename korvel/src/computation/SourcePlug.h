#pragma once

#include "Korvel/computation/ComputeNode.h"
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

/// The compute node of which `plug` is an output, else null: only such a
/// plug has its value computed (unless it takes an input).
inline const ComputeNode *computingNode( const ValuePlug *plug )
{
	if( plug->direction() != Plug::Out )
	{
		return nullptr;
	}
	const Node *node = plug->node();
	return node && node->isInstanceOf( ComputeNodeTypeId ) ? static_cast<const ComputeNode *>( node ) : nullptr;
}

} // namespace Detail

} // namespace Korvel
