/*
 * Groups a source name, an enabled switch, a destination name and a delete-source switch as the
 * four children of one plug. The first constructor adds them in a fixed order and the accessors
 * find them by offset from a shared start index, so the two must change together. acceptsChild
 * guards the set by name and type.
 */
#include "Korvel/plugs/ShufflePlug.h"

#include "Tavrix/StringAlgo.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( ShufflePlug );

namespace
{

const InternedString g_sourceName( "source" );
const InternedString g_enabledName( "enabled" );
const InternedString g_destinationName( "destination" );
const InternedString g_deleteSourceName( "deleteSource" );

} // namespace

size_t ShufflePlug::g_firstPlugIndex = 0;

ShufflePlug::ShufflePlug( const std::string &name, Direction direction, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	// Recorded before the first addChild, so that it is the position of the source plug.
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new StringPlug( g_sourceName, direction, "", Default, StringAlgo::AllSubstitutions ) );
	addChild( new BoolPlug( g_enabledName, direction, true, Default ) );
	// Destinations are names to write to, never patterns to expand.
	addChild( new StringPlug( g_destinationName, direction, "", Default, StringAlgo::NoSubstitutions ) );
	addChild( new BoolPlug( g_deleteSourceName, direction, false, Default ) );
}

ShufflePlug::ShufflePlug( const std::string &source, const std::string &destination, bool deleteSource, bool enabled )
	:	ShufflePlug( "shuffle", In, Default | Dynamic )
{
	// The arguments become values set on the finished children, whose defaults stay as the first
	// constructor made them. The argument order differs from the child order: enabled comes last
	// here but second among the children.
	sourcePlug()->setValue( source );
	destinationPlug()->setValue( destination );
	deleteSourcePlug()->setValue( deleteSource );
	enabledPlug()->setValue( enabled );
}

ShufflePlug::~ShufflePlug()
{
}

bool ShufflePlug::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( !Plug::acceptsChild( potentialChild ) )
	{
		return false;
	}

	const InternedString &name = potentialChild->getName();
	TypeId requiredType;
	if( name == g_sourceName || name == g_destinationName )
	{
		requiredType = StringPlugTypeId;
	}
	else if( name == g_enabledName || name == g_deleteSourceName )
	{
		requiredType = BoolPlugTypeId;
	}
	else
	{
		return false;
	}

	// The second test turns away duplicates: once a child named "source" exists, another of that
	// name is refused.
	return potentialChild->isInstanceOf( requiredType ) && !getChild<Plug>( name );
}

PlugPtr ShufflePlug::createCounterpart( const std::string &name, Direction direction ) const
{
	// The constructor already makes the four children, so none are copied, and their current
	// values are not carried over.
	return new ShufflePlug( name, direction, getFlags() );
}

StringPlug *ShufflePlug::sourcePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *ShufflePlug::sourcePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

BoolPlug *ShufflePlug::enabledPlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

const BoolPlug *ShufflePlug::enabledPlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex + 1 );
}

StringPlug *ShufflePlug::destinationPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 2 );
}

const StringPlug *ShufflePlug::destinationPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 2 );
}

BoolPlug *ShufflePlug::deleteSourcePlug()
{
	return getChild<BoolPlug>( g_firstPlugIndex + 3 );
}

const BoolPlug *ShufflePlug::deleteSourcePlug() const
{
	return getChild<BoolPlug>( g_firstPlugIndex + 3 );
}
