#pragma once

#include <exception>
#include <string>

namespace Tavrix
{

/// The base of the library's exceptions: `what()` is exactly the text given.
class Exception : public std::exception
{
	public :

		explicit Exception( const std::string &message );
		explicit Exception( const char *message );
		~Exception() override;

		const char *what() const noexcept override;
		/// A short description of the kind of exception, "Exception" here.
		virtual const char *type() const noexcept;

		/// Adds text to the end of the message.
		Exception &append( const std::string &text );
		/// Adds text to the start of the message.
		Exception &prepend( const std::string &text );

	private :

		std::string m_message;

};

/// An argument was outside what the operation accepts.
class InvalidArgumentException : public Exception
{
	public :
		using Exception::Exception;
		const char *type() const noexcept override;
};

/// Reading or writing a file or device failed.
class IOException : public Exception
{
	public :
		using Exception::Exception;
		const char *type() const noexcept override;
};

/// The operation is not implemented for this object.
class NotImplementedException : public Exception
{
	public :
		using Exception::Exception;
		const char *type() const noexcept override;
};

} // namespace Tavrix
