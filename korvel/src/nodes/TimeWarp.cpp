/*
 * Rewrites the frame held by a context as frame times speed plus offset. The constructor adds the
 * two plugs in a fixed order, the accessors find them by that position, and affectsContext() names
 * them as the inputs that processContext() depends on.
 */
#include "Korvel/nodes/TimeWarp.h"

#include "Korvel/plugs/NumericPlug.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( TimeWarp );

size_t TimeWarp::g_firstPlugIndex = 0;

TimeWarp::TimeWarp( const std::string &name )
	:	ContextProcessor( name )
{
	// Must run before the first addChild(): speed then sits at the stored index and offset at the
	// next, as the accessors assume.
	storeIndexOfNextChild( g_firstPlugIndex );
	const float lowest = std::numeric_limits<float>::lowest();
	const float highest = std::numeric_limits<float>::max();
	addChild( new FloatPlug( "speed", Plug::In, 1.0f, lowest, highest ) );
	addChild( new FloatPlug( "offset", Plug::In, 0.0f, lowest, highest ) );
}

TimeWarp::~TimeWarp()
{
}

FloatPlug *TimeWarp::speedPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex );
}

const FloatPlug *TimeWarp::speedPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex );
}

FloatPlug *TimeWarp::offsetPlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

const FloatPlug *TimeWarp::offsetPlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

bool TimeWarp::affectsContext( const Plug *input ) const
{
	return input == speedPlug() || input == offsetPlug();
}

void TimeWarp::processContext( Context::EditableScope &context, boost::intrusive_ptr<const RefCounted> & ) const
{
	// The frame is the scope's own, which still holds every variable; the
	// plugs are read in the current context, which lacks the global ones.
	const float frame = context.context()->getFrame();
	const float speed = speedPlug()->getValue();
	const float offset = offsetPlug()->getValue();
	// With speed 2 and offset -10, frame 20 becomes 30; the defaults, 1 and 0, leave the frame
	// alone.
	context.setFrame( frame * speed + offset );
}
