#pragma once

#include <string>

namespace Korvel
{

namespace Detail
{

/// The whole text of a script file, with a newline appended as though every
/// line read ended with one. Checks the current context's canceller between
/// blocks. Throws `Tavrix::IOException` "Unable to open file ..." or "Failed
/// to read from ...".
std::string readFile( const std::string &fileName );

/// Replaces the contents of a file by `text` so that a failure at any point
/// leaves the old file as it was. Throws `Tavrix::IOException` "Unable to
/// open file ..." or "Failed to write to ...".
void writeFile( const std::string &fileName, const std::string &text );

} // namespace Detail

} // namespace Korvel
