/*
 * Defines a node that holds a title, a scale and a description as input plugs and computes nothing
 * from them. The accessors fetch plugs by their offset from g_firstPlugIndex, so they depend on
 * the order in which the constructor adds them.
 */
#include "Korvel/nodes/Backdrop.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Backdrop );

size_t Backdrop::g_firstPlugIndex = 0;

Backdrop::Backdrop( const std::string &name )
	:	Node( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new StringPlug( "title", Plug::In, "Title", Plug::Default, StringAlgo::AllSubstitutions ) );
	// Default and minimum are both 1, so the scale can enlarge but not shrink.
	addChild( new FloatPlug( "scale", Plug::In, 1, 1, std::numeric_limits<float>::max() ) );
	addChild( new StringPlug( "description", Plug::In, "", Plug::Default, StringAlgo::AllSubstitutions ) );
}

Backdrop::~Backdrop()
{
}

StringPlug *Backdrop::titlePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *Backdrop::titlePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

FloatPlug *Backdrop::scalePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

const FloatPlug *Backdrop::scalePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

StringPlug *Backdrop::descriptionPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 2 );
}

const StringPlug *Backdrop::descriptionPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 2 );
}
