/*
 * Holds a message that can be extended at either end, while derived classes supply their own type
 * text.
 */
#include "Tavrix/Exception.h"

using namespace Tavrix;

Exception::Exception( const std::string &message )
	: m_message( message )
{
}

// The message must not be null, since a string is built from it.
Exception::Exception( const char *message )
	: m_message( message )
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
	// Points into the stored string, so a later append() or prepend() can invalidate it.
	return m_message.c_str();
}

const char *Exception::type() const noexcept
{
	return "Exception";
}

Exception &Exception::append( const std::string &text )
{
	m_message += text;
	return *this;
}

Exception &Exception::prepend( const std::string &text )
{
	m_message = text + m_message;
	return *this;
}

const char *InvalidArgumentException::type() const noexcept
{
	return "Invalid Argument";
}

const char *IOException::type() const noexcept
{
	return "I/O Exception";
}

const char *NotImplementedException::type() const noexcept
{
	return "Not Implemented";
}
