#pragma once

#include "Tavrix/InternedString.h"

namespace Korvel
{

namespace Detail
{

// Names and tables shared by the sources of `Context`. Each is made on first
// use, so that it is ready for any static initialiser that needs it.

const Tavrix::InternedString &frameName();
const Tavrix::InternedString &framesPerSecondName();

/// The value of a process environment variable as it was when the library
/// loaded, or null when it had none.
const Tavrix::InternedString *environmentVariable( const Tavrix::InternedString &name );

} // namespace Detail

} // namespace Korvel
