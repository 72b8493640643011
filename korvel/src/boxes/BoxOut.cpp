#include "Korvel/boxes/BoxOut.h"

#include "Korvel/boxes/BoxIn.h"
#include "Korvel/nodes/Dot.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( BoxOut );

namespace
{

const InternedString g_dotInName( "in" );

} // namespace

BoxOut::BoxOut( const std::string &name )
	:	BoxIO( Plug::Out, name )
{
}

BoxOut::~BoxOut()
{
}

bool BoxOut::acceptsInput( const Plug *plug, const Plug *inputPlug ) const
{
	if( !BoxIO::acceptsInput( plug, inputPlug ) )
	{
		return false;
	}
	if( !inputPlug || plug != passThroughPlugInternal() )
	{
		return true;
	}

	const BoxIn *boxIn = inputPlug->parent<BoxIn>();
	if( boxIn && boxIn->parent() == parent() && inputPlug == boxIn->outPlugInternal() )
	{
		return true;
	}

	// Once the pass-through is fed from this box, the user may route it
	// from outside this node's parent.
	if( sourceBoxIn( plug ) )
	{
		const Node *inputNode = inputPlug->node();
		if( !inputNode || inputNode->parent() != parent() )
		{
			return true;
		}
	}

	const Dot *lastDot = nullptr;
	for( const Plug *p = inputPlug; p; p = p->getInput() )
	{
		const Dot *dot = runTimeCast<const Dot>( p->node() );
		if( !dot )
		{
			break;
		}
		lastDot = dot;
	}
	if( !lastDot )
	{
		return false;
	}

	// A dot without an "in" was never set up, and so leads nowhere.
	const Plug *dotIn = lastDot->getChild<Plug>( g_dotInName );
	if( !dotIn )
	{
		return false;
	}
	return !dotIn->getInput() || sourceBoxIn( dotIn );
}

BoxIn *BoxOut::sourceBoxIn( const Plug *plug ) const
{
	for( ; plug; plug = plug->getInput() )
	{
		const BoxIn *boxIn = runTimeCast<const BoxIn>( plug->node() );
		if( boxIn && plug == boxIn->outPlugInternal() && boxIn->parent() == parent() )
		{
			return const_cast<BoxIn *>( boxIn );
		}
	}
	return nullptr;
}
