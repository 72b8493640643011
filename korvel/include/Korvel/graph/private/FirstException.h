#pragma once

#include <exception>

namespace Korvel
{

namespace Detail
{

/// Takes steps that must all be taken even when some of them throw (the
/// slots of the signals they emit may fail), keeping the first exception to
/// be rethrown once they are all done.
class FirstException
{

	public :

		template<typename F>
		void run( F &&f )
		{
			try
			{
				f();
			}
			catch( ... )
			{
				if( !m_exception )
				{
					m_exception = std::current_exception();
				}
			}
		}

		/// Rethrows the first exception caught, if any.
		void rethrow() const
		{
			if( m_exception )
			{
				std::rethrow_exception( m_exception );
			}
		}

	private :

		std::exception_ptr m_exception;

};

} // namespace Detail

} // namespace Korvel
