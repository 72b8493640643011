#pragma once

#include <string>

namespace Korvel
{

class Plug;

namespace Detail
{

/// The name a plug is promoted under: its path below its node, with "."
/// replaced by "_". The plug must have a node.
std::string promotedName( const Plug *plug );

/// Copies the values of `source` onto its counterpart `destination`,
/// through the children of plugs that hold no value themselves. A child of
/// `destination` without a partner of its name is left as it is.
void setFrom( Plug *destination, const Plug *source );

/// Flags a plug that a box owns as made at run time: the plug itself and,
/// below a plug that is nothing but a container, its children too, for no
/// constructor makes them. Any other plug type makes its own children.
void setDynamic( Plug *plug );

} // namespace Detail

} // namespace Korvel
