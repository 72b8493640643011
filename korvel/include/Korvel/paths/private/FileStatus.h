#pragma once

#include "boost/filesystem/operations.hpp"

#include <string>

namespace Korvel
{

namespace FileStatus
{

/// Whether `text` can be handed to the operating system as it is. A text
/// holding a NUL character cannot: the system would read only the part
/// before it, and so answer for some other entry than the one named.
inline bool passableToSystem( const std::string &text )
{
	return text.find( '\0' ) == std::string::npos;
}

/// The type of the entry that `text` names, following links. An entry
/// whose status cannot be read (a looping link, a directory that may not be
/// searched, a text the system cannot be given) is `status_error`: of no
/// known kind, which callers treat as neither a directory nor a file rather
/// than as a failure.
inline boost::filesystem::file_type fileType( const std::string &text )
{
	if( !passableToSystem( text ) )
	{
		return boost::filesystem::status_error;
	}
	boost::system::error_code ignored;
	return boost::filesystem::status( text, ignored ).type();
}

} // namespace FileStatus

} // namespace Korvel
