/*
 * Fixes the direction of a box input node to `Plug::In`.
 */
#include "Korvel/boxes/BoxIn.h"

using namespace Korvel;

KORVEL_DEFINE_RUNTIMETYPED( BoxIn );

BoxIn::BoxIn( const std::string &name )
	:	BoxIO( Plug::In, name )
{
}

BoxIn::~BoxIn()
{
}
