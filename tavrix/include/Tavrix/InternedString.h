#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Tavrix
{

/// An immutable string of which each distinct text exists once in the
/// process. The handle is the address of that unique text, so copying,
/// comparing and hashing are pointer operations. Interning is thread-safe:
/// any number of threads may make interned strings at once.
///
/// Note that `<` orders by handle, not alphabetically: orders built on it are
/// stable within one process only.
class InternedString
{
	public :

		/// The empty string.
		InternedString();
		InternedString( const char *value );
		InternedString( const char *value, size_t length );
		InternedString( const std::string &value );
		InternedString( std::string_view value );

		bool operator == ( const InternedString &other ) const { return m_value == other.m_value; }
		bool operator != ( const InternedString &other ) const { return m_value != other.m_value; }
		bool operator < ( const InternedString &other ) const { return m_value < other.m_value; }

		const std::string &string() const { return *m_value; }
		const char *c_str() const { return m_value->c_str(); }
		size_t size() const { return m_value->size(); }
		bool empty() const { return m_value->empty(); }
		operator const std::string & () const { return *m_value; }

		/// The address of the unique text: the value that identifies this
		/// string within the process.
		const std::string *handle() const { return m_value; }

		static const InternedString &emptyString();

		/// The number of distinct texts interned so far.
		static size_t numUniqueStrings();

	private :

		static const std::string *internedString( std::string_view value );

		const std::string *m_value;

};

std::ostream &operator << ( std::ostream &o, const InternedString &s );

inline size_t hash_value( const InternedString &s )
{
	return std::hash<const void *>()( s.handle() );
}

} // namespace Tavrix

namespace std
{

template<>
struct hash<Tavrix::InternedString>
{
	size_t operator()( const Tavrix::InternedString &s ) const
	{
		return Tavrix::hash_value( s );
	}
};

} // namespace std
