#pragma once

#include <type_traits>

namespace Korvel
{

namespace Detail
{

/// Gives a variable a value for the scope's lifetime, and gives it back the
/// value it had before however the scope ends, exceptions included: the one
/// form of a plain "set a member, restore it on exit". Nested scopes over the
/// same variable each restore what the one outside them set.
///
/// ```
/// Detail::SaveAndRestore executing( m_executing, true );
/// ```
template<typename T>
class SaveAndRestore
{

	// Restoring happens in a destructor, which must not throw.
	static_assert( std::is_nothrow_copy_assignable<T>::value, "SaveAndRestore needs a type assigned without throwing" );

	public :

		SaveAndRestore( T &variable, const T &value )
			:	m_variable( variable ), m_saved( variable )
		{
			m_variable = value;
		}

		~SaveAndRestore()
		{
			m_variable = m_saved;
		}

		SaveAndRestore( const SaveAndRestore & ) = delete;
		SaveAndRestore &operator = ( const SaveAndRestore & ) = delete;

	private :

		T &m_variable;
		const T m_saved;

};

} // namespace Detail

} // namespace Korvel
