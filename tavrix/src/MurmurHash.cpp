/*
 * Keeps a 128-bit running hash in two 64-bit words, m_h1 and m_h2. The append overloads turn their
 * values into bytes, and appendBytes mixes those into both words. Each appendBytes call runs the
 * whole algorithm, finalisation included, and its result seeds the next call. The hash therefore
 * depends on the order of the appends and on how the data is divided between them. Formatting as
 * text only reads the words.
 */
#include "Tavrix/MurmurHash.h"

#include "Imath/half.h"

#include <cstring>
#include <ostream>

using namespace Tavrix;

namespace
{

inline std::uint64_t rotl64( std::uint64_t x, int r )
{
	// Needs r from 1 to 63, since r = 0 would shift by the full 64 bits, which is undefined.
	return ( x << r ) | ( x >> ( 64 - r ) );
}

inline std::uint64_t fmix64( std::uint64_t k )
{
	k ^= k >> 33;
	k *= 0xff51afd7ed558ccdULL;
	k ^= k >> 33;
	k *= 0xc4ceb9fe1a85ec53ULL;
	k ^= k >> 33;
	return k;
}

inline std::uint64_t readBlock( const unsigned char *p )
{
	// memcpy rather than a cast: the data need not be aligned.
	std::uint64_t k;
	std::memcpy( &k, p, sizeof( k ) );
	return k;
}

/// MurmurHash3 x64-128, seeded with both running words rather than with one
/// 32-bit seed, so that appends chain.
void murmurHash3( const void *key, size_t len, std::uint64_t &h1, std::uint64_t &h2 )
{
	const unsigned char *data = static_cast<const unsigned char *>( key );
	const size_t numBlocks = len / 16;

	const std::uint64_t c1 = 0x87c37b91114253d5ULL;
	const std::uint64_t c2 = 0x4cf5ad432745937fULL;

	for( size_t i = 0; i < numBlocks; ++i )
	{
		std::uint64_t k1 = readBlock( data + i * 16 );
		std::uint64_t k2 = readBlock( data + i * 16 + 8 );

		k1 *= c1; k1 = rotl64( k1, 31 ); k1 *= c2; h1 ^= k1;
		h1 = rotl64( h1, 27 ); h1 += h2; h1 = h1 * 5 + 0x52dce729;

		k2 *= c2; k2 = rotl64( k2, 33 ); k2 *= c1; h2 ^= k2;
		h2 = rotl64( h2, 31 ); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
	}

	const unsigned char *tail = data + numBlocks * 16;
	std::uint64_t k1 = 0;
	std::uint64_t k2 = 0;

	// Falls through to gather the last 1 to 15 bytes, lowest address in the lowest bits. With len
	// 20, four bytes remain: entry is at case 4, tail[3] lands in bits 24 to 31 and tail[0] in
	// bits 0 to 7, and k2 is not used. A multiple of 16 matches no case.
	switch( len & 15 )
	{
		case 15 : k2 ^= std::uint64_t( tail[14] ) << 48; [[fallthrough]];
		case 14 : k2 ^= std::uint64_t( tail[13] ) << 40; [[fallthrough]];
		case 13 : k2 ^= std::uint64_t( tail[12] ) << 32; [[fallthrough]];
		case 12 : k2 ^= std::uint64_t( tail[11] ) << 24; [[fallthrough]];
		case 11 : k2 ^= std::uint64_t( tail[10] ) << 16; [[fallthrough]];
		case 10 : k2 ^= std::uint64_t( tail[9] ) << 8; [[fallthrough]];
		case 9 :
			k2 ^= std::uint64_t( tail[8] );
			k2 *= c2; k2 = rotl64( k2, 33 ); k2 *= c1; h2 ^= k2;
			[[fallthrough]];
		case 8 : k1 ^= std::uint64_t( tail[7] ) << 56; [[fallthrough]];
		case 7 : k1 ^= std::uint64_t( tail[6] ) << 48; [[fallthrough]];
		case 6 : k1 ^= std::uint64_t( tail[5] ) << 40; [[fallthrough]];
		case 5 : k1 ^= std::uint64_t( tail[4] ) << 32; [[fallthrough]];
		case 4 : k1 ^= std::uint64_t( tail[3] ) << 24; [[fallthrough]];
		case 3 : k1 ^= std::uint64_t( tail[2] ) << 16; [[fallthrough]];
		case 2 : k1 ^= std::uint64_t( tail[1] ) << 8; [[fallthrough]];
		case 1 :
			k1 ^= std::uint64_t( tail[0] );
			k1 *= c1; k1 = rotl64( k1, 31 ); k1 *= c2; h1 ^= k1;
	}

	// The length tells apart tails that differ only in trailing zero bytes: one zero byte and two
	// both leave k1 at 0.
	h1 ^= len;
	h2 ^= len;

	h1 += h2;
	h2 += h1;

	h1 = fmix64( h1 );
	h2 = fmix64( h2 );

	h1 += h2;
	h2 += h1;
}

} // namespace

MurmurHash &MurmurHash::appendBytes( const void *data, size_t numBytes )
{
	murmurHash3( data, numBytes, m_h1, m_h2 );
	return *this;
}

MurmurHash &MurmurHash::append( Imath::half value )
{
	return appendRaw( value );
}

MurmurHash &MurmurHash::append( const char *value )
{
	// The terminating null is included, so even an empty string appends one byte. The pointer must
	// not be null.
	return appendBytes( value, std::strlen( value ) + 1 );
}

MurmurHash &MurmurHash::append( const MurmurHash &value )
{
	const std::uint64_t words[2] = { value.m_h1, value.m_h2 };
	return appendBytes( words, sizeof( words ) );
}

MurmurHash &MurmurHash::append( const std::string *data, size_t numElements )
{
	// No count is appended, so an empty array leaves the hash unchanged.
	for( size_t i = 0; i < numElements; ++i )
	{
		append( data[i] );
	}
	return *this;
}

MurmurHash &MurmurHash::append( const InternedString *data, size_t numElements )
{
	for( size_t i = 0; i < numElements; ++i )
	{
		append( data[i] );
	}
	return *this;
}

MurmurHash &MurmurHash::append( const std::vector<bool> &value )
{
	// std::vector<bool> may pack its bits and offers no data(), so each element is widened to one
	// byte, 0 or 1.
	std::vector<unsigned char> bytes( value.begin(), value.end() );
	return appendBytes( bytes.data(), bytes.size() );
}

std::string MurmurHash::toString() const
{
	static const char digits[] = "0123456789abcdef";
	std::string result( 32, '0' );
	for( int i = 0; i < 16; ++i )
	{
		// Digit i counts from the least significant end, so each half fills from right to left: if
		// m_h1 is 0x1f, 'f' goes to result[15] and '1' to result[14].
		result[15 - i] = digits[( m_h1 >> ( 4 * i ) ) & 0xf];
		result[31 - i] = digits[( m_h2 >> ( 4 * i ) ) & 0xf];
	}
	return result;
}

std::ostream &Tavrix::operator << ( std::ostream &o, const MurmurHash &h )
{
	return o << h.toString();
}
