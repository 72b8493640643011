/*
 * Holds a variable number of ShufflePlug children, and takes a connection only from another
 * ShufflesPlug.
 */
#include "Korvel/plugs/ShufflesPlug.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( ShufflesPlug );

ShufflesPlug::ShufflesPlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
}

ShufflesPlug::~ShufflesPlug()
{
}

bool ShufflesPlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	return ValuePlug::acceptsChild( potentialChild ) && potentialChild->isInstanceOf( ShufflePlugTypeId );
}

bool ShufflesPlug::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	return !input || input->isInstanceOf( ShufflesPlugTypeId );
}

PlugPtr ShufflesPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	PlugPtr result = new ShufflesPlug( name, direction, getFlags() );
	// The constructor adds no children, so each one is recreated here under its own name; without
	// this the counterpart would be empty.
	for( PlugIterator it( this ); !it.done(); ++it )
	{
		result->addChild( it->createCounterpart( it->getName(), direction ) );
	}
	return result;
}
