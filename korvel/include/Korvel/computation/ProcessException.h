#pragma once

#include "Korvel/computation/Context.h"

#include "Tavrix/InternedString.h"

#include "boost/intrusive_ptr.hpp"

#include <exception>
#include <stdexcept>
#include <string>

namespace Korvel
{

class Plug;
class Process;

/// The error that evaluation lets escape to its callers when a hash or
/// compute fails (cancellation apart): it names the plug that failed, the
/// kind of process and the context it failed in, and keeps the underlying
/// exception. Its message is the plug's path relative to its script, then
/// " : ", then the underlying error's text.
class ProcessException : public std::runtime_error
{

	public :

		/// `context` is copied, so the exception stays valid once the
		/// process has ended; the copy leaves out the canceller, which may
		/// not live as long, and any value of a type that could not be
		/// copied, so that reporting a failure never fails itself.
		ProcessException(
			const boost::intrusive_ptr<const Plug> &plug, const Context *context, Tavrix::InternedString processType,
			const std::exception_ptr &exception, const char *message
		);
		~ProcessException() override;

		const Plug *plug() const;
		const Context *context() const;
		Tavrix::InternedString processType() const;

		/// Rethrows the underlying exception.
		[[noreturn]] void rethrowUnwrapped() const;

		/// The plug's name relative to its script (its full name when it has
		/// none), " : " and `message`.
		static std::string formatWhat( const Plug *plug, const char *message );

		/// Call only from a `catch` block. Rethrows cancellation and
		/// `ProcessException`s as they are, and throws any other error as a
		/// `ProcessException` for the plug.
		[[noreturn]] static void wrapCurrentException(
			const boost::intrusive_ptr<const Plug> &plug, const Context *context, Tavrix::InternedString processType
		);
		/// The same, for the plug, context and type of `process`.
		[[noreturn]] static void wrapCurrentException( const Process &process );

	private :

		boost::intrusive_ptr<const Plug> m_plug;
		ConstContextPtr m_context;
		Tavrix::InternedString m_processType;
		std::exception_ptr m_exception;

};

} // namespace Korvel
