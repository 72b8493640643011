#pragma once

#include "Tavrix/MurmurHash.h"

#include "Imath/ImathForward.h"

#include <cstddef>
#include <string>
#include <vector>

namespace boost
{
namespace posix_time
{
class ptime;
} // namespace posix_time
} // namespace boost

namespace Tavrix
{

// The customization points through which `TypedData` compares, hashes and
// measures the value it holds:
//
// - `operator ==` on two values;
// - `murmurHashAppend( MurmurHash &, const T & )`, which by default calls
//   `MurmurHash::append`;
// - `memoryUsage( const T & )`, the bytes of the value including storage it
//   owns on the heap; by default `sizeof( T )`, which suits plain values.
//
// A value type with storage of its own, or without `MurmurHash::append`,
// provides overloads in its own namespace, where the template finds them by
// argument-dependent lookup. Overloads for types of namespaces `std` and
// `boost` must instead be declared here, ahead of the templates that call
// them, since those namespaces are not searched for functions of ours.

/// The bytes of a plain value.
template<typename T>
inline size_t memoryUsage( const T & )
{
	return sizeof( T );
}

/// The string and its heap buffer, when it has one.
size_t memoryUsage( const std::string &value );

/// The vector and its allocated capacity (not just its size: the capacity is
/// what it holds on to).
template<typename T>
inline size_t memoryUsage( const std::vector<T> &value )
{
	return sizeof( value ) + value.capacity() * sizeof( T );
}

size_t memoryUsage( const std::vector<bool> &value );
/// The vector's capacity and the heap buffers of its strings.
size_t memoryUsage( const std::vector<std::string> &value );

/// Hashes a time as its day number and time of day, or a special value
/// (not a date-time, an infinity) as its name.
void murmurHashAppend( MurmurHash &h, const boost::posix_time::ptime &value );

namespace Detail
{

// Called from class templates whose members have the same names as the
// customization points (`memoryUsage`), which would hide the free functions
// inside the class.

template<typename T>
inline bool valueEqual( const T &a, const T &b )
{
	return a == b;
}

template<typename T>
inline void valueHash( MurmurHash &h, const T &value )
{
	murmurHashAppend( h, value );
}

template<typename T>
inline size_t valueMemoryUsage( const T &value )
{
	return memoryUsage( value );
}

/// The value a default-constructed data holds: `T()`, except that the
/// Imath vectors and colours, which leave their components uninitialised,
/// start at zero.
template<typename T>
struct DefaultValue
{
	static T get() { return T(); }
};

template<typename T>
struct DefaultValue<Imath::Vec2<T>>
{
	static Imath::Vec2<T> get() { return Imath::Vec2<T>( T( 0 ) ); }
};

template<typename T>
struct DefaultValue<Imath::Vec3<T>>
{
	static Imath::Vec3<T> get() { return Imath::Vec3<T>( T( 0 ) ); }
};

template<typename T>
struct DefaultValue<Imath::Color3<T>>
{
	static Imath::Color3<T> get() { return Imath::Color3<T>( T( 0 ) ); }
};

template<typename T>
struct DefaultValue<Imath::Color4<T>>
{
	static Imath::Color4<T> get() { return Imath::Color4<T>( T( 0 ) ); }
};

} // namespace Detail

} // namespace Tavrix
