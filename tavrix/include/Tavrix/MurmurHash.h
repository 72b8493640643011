#pragma once

#include "Tavrix/InternedString.h"

// Only declarations of the Imath types: a value to hash is complete where
// it is appended, and most of the library hashes none of them.
#include "Imath/ImathForward.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

IMATH_INTERNAL_NAMESPACE_HEADER_ENTER
class half;
IMATH_INTERNAL_NAMESPACE_HEADER_EXIT

namespace Tavrix
{

/// A 128-bit hash built up value by value. Each `append` runs MurmurHash3
/// x64-128 over the value's bytes, seeded with the two current words, and
/// keeps the result; a fresh hash is zero. The bytes appended for each kind
/// of value are fixed, so equal sequences of values always give equal
/// hashes:
///
/// - bool: 1 byte; integers, floats and half: their own size;
/// - strings (`std::string`, `const char *`, `InternedString`): the text and
///   its terminating zero;
/// - Imath vectors, colours, boxes (min then max), matrices and quaternions:
///   their raw bytes, in one append;
/// - arrays and vectors of such values: all their bytes in one append (an
///   empty one is a zero-length append, which still changes a non-zero
///   hash); vectors of bools one byte per element, in one append;
/// - vectors of strings: one append per element;
/// - a `MurmurHash`: its 16 bytes, h1 then h2.
///
/// Hashes of interned-string handles and of other addresses are only
/// meaningful within one process.
class MurmurHash
{

	public :

		MurmurHash() : m_h1( 0 ), m_h2( 0 ) {}
		MurmurHash( std::uint64_t h1, std::uint64_t h2 ) : m_h1( h1 ), m_h2( h2 ) {}

		std::uint64_t h1() const { return m_h1; }
		std::uint64_t h2() const { return m_h2; }

		bool operator == ( const MurmurHash &other ) const { return m_h1 == other.m_h1 && m_h2 == other.m_h2; }
		bool operator != ( const MurmurHash &other ) const { return !( *this == other ); }
		bool operator < ( const MurmurHash &other ) const
		{
			return m_h1 < other.m_h1 || ( m_h1 == other.m_h1 && m_h2 < other.m_h2 );
		}

		/// Runs the hash over `numBytes` raw bytes: the primitive that every
		/// other append uses.
		MurmurHash &appendBytes( const void *data, size_t numBytes );

		MurmurHash &append( bool value ) { const char c = value; return appendBytes( &c, 1 ); }
		MurmurHash &append( char value ) { return appendRaw( value ); }
		MurmurHash &append( signed char value ) { return appendRaw( value ); }
		MurmurHash &append( unsigned char value ) { return appendRaw( value ); }
		MurmurHash &append( short value ) { return appendRaw( value ); }
		MurmurHash &append( unsigned short value ) { return appendRaw( value ); }
		MurmurHash &append( int value ) { return appendRaw( value ); }
		MurmurHash &append( unsigned int value ) { return appendRaw( value ); }
		MurmurHash &append( long value ) { return appendRaw( value ); }
		MurmurHash &append( unsigned long value ) { return appendRaw( value ); }
		MurmurHash &append( long long value ) { return appendRaw( value ); }
		MurmurHash &append( unsigned long long value ) { return appendRaw( value ); }
		MurmurHash &append( Imath::half value );
		MurmurHash &append( float value ) { return appendRaw( value ); }
		MurmurHash &append( double value ) { return appendRaw( value ); }

		MurmurHash &append( const char *value );
		/// Pointers would otherwise convert silently to bool and hash one
		/// byte; append an address's bytes explicitly with `appendBytes`.
		MurmurHash &append( const void *value ) = delete;
		MurmurHash &append( const std::string &value ) { return appendBytes( value.c_str(), value.size() + 1 ); }
		MurmurHash &append( const InternedString &value ) { return append( value.string() ); }
		MurmurHash &append( const MurmurHash &value );

		template<typename T>
		MurmurHash &append( const Imath::Vec2<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Vec3<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Color3<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Color4<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Box<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Matrix33<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Matrix44<T> &value ) { return appendRaw( value ); }
		template<typename T>
		MurmurHash &append( const Imath::Quat<T> &value ) { return appendRaw( value ); }

		/// All the elements' bytes in one append.
		template<typename T>
		MurmurHash &append( const T *data, size_t numElements )
		{
			return appendBytes( data, numElements * sizeof( T ) );
		}

		MurmurHash &append( const std::string *data, size_t numElements );
		MurmurHash &append( const InternedString *data, size_t numElements );

		template<typename T>
		MurmurHash &append( const std::vector<T> &value ) { return append( value.data(), value.size() ); }
		MurmurHash &append( const std::vector<bool> &value );

		/// 32 lowercase hexadecimal digits: h1 then h2, each zero-padded to 16.
		std::string toString() const;

	private :

		template<typename T>
		MurmurHash &appendRaw( const T &value ) { return appendBytes( &value, sizeof( T ) ); }

		std::uint64_t m_h1;
		std::uint64_t m_h2;

};

inline size_t hash_value( const MurmurHash &h )
{
	return h.h1() ^ h.h2();
}

/// The free form of `append`, which other types overload to say how they are
/// hashed.
template<typename T>
inline void murmurHashAppend( MurmurHash &h, const T &value )
{
	h.append( value );
}

std::ostream &operator << ( std::ostream &o, const MurmurHash &h );

} // namespace Tavrix
