/*
 * Keeps a growing log of messages that is cheap to copy and to compare. New messages fill an open
 * bucket, and a full one is sealed as a shared constant, so copies of a log share the sealed
 * buckets and duplicate just the open one. A hash updated in order of arrival stands for the whole
 * content in comparisons.
 */
#include "Korvel/monitoring/Messages.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <algorithm>

using namespace Tavrix;
using namespace TavrixPreview;

namespace
{

constexpr uint64_t g_bucketSize = 100;

/// Whether `level` is one of the enumeration's, `Invalid` included.
bool isLevel( MessageHandler::Level level )
{
	return level >= MessageHandler::Error && level <= MessageHandler::Invalid;
}

[[noreturn]] void throwBadLevel( MessageHandler::Level level )
{
	throw InvalidArgumentException( boost::str( boost::format( "Invalid message level %1%" ) % int( level ) ) );
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Message
//////////////////////////////////////////////////////////////////////////

void Message::hash( MurmurHash &h ) const
{
	h.append( static_cast<int32_t>( level ) );
	h.append( context );
	h.append( message );
}

bool Message::operator == ( const Message &other ) const
{
	return level == other.level && context == other.context && message == other.message;
}

//////////////////////////////////////////////////////////////////////////
// Messages
//////////////////////////////////////////////////////////////////////////

Messages::Messages()
	:	m_bucketSize( g_bucketSize ), m_counts( { 0, 0, 0, 0 } )
{
	m_nextBucket.reserve( m_bucketSize );
}

void Messages::add( const Message &message )
{
	// Checked before anything changes, so a refused message leaves the log as it was and a bad
	// level never indexes `m_counts`.
	if( !isLevel( message.level ) )
	{
		throwBadLevel( message.level );
	}

	m_nextBucket.push_back( message );
	message.hash( m_hash );
	// `Invalid` messages are stored and hashed but have no slot among the four counts, so
	// `count()` answers 0 for them.
	if( message.level != MessageHandler::Invalid )
	{
		++m_counts[message.level];
	}

	if( m_nextBucket.size() == m_bucketSize )
	{
		m_buckets.push_back( std::make_shared<const Bucket>( std::move( m_nextBucket ) ) );
		// A moved-from vector has no promised content, so a new one takes its place.
		m_nextBucket = Bucket();
		m_nextBucket.reserve( m_bucketSize );
	}
}

void Messages::clear()
{
	m_nextBucket.clear();
	m_buckets.clear();
	m_counts.fill( 0 );
	// Back to the starting hash, so that a cleared log equals a new one.
	m_hash = MurmurHash();
}

uint64_t Messages::size() const
{
	return m_buckets.size() * m_bucketSize + m_nextBucket.size();
}

const Message &Messages::operator[]( uint64_t index ) const
{
	if( index >= size() )
	{
		throw InvalidArgumentException( boost::str( boost::format( "Message index %1% is out of range for a log of %2% messages" ) % index % size() ) );
	}
	const uint64_t bucket = index / m_bucketSize;
	// With 250 messages, index 230 gives bucket 2, one past the two sealed ones, and so entry 30
	// of the open bucket.
	if( bucket == m_buckets.size() )
	{
		return m_nextBucket[index % m_bucketSize];
	}
	return ( *m_buckets[bucket] )[index % m_bucketSize];
}

uint64_t Messages::count( const MessageHandler::Level &level ) const
{
	if( !isLevel( level ) )
	{
		throwBadLevel( level );
	}
	return level == MessageHandler::Invalid ? 0 : m_counts[level];
}

std::optional<uint64_t> Messages::firstDifference( const Messages &other ) const
{
	if( !size() )
	{
		return std::nullopt;
	}
	if( !other.size() )
	{
		return 0;
	}

	// Buckets are only ever shared as a common prefix, by copying, so the
	// last shared one ends the part that cannot differ.
	uint64_t start = 0;
	for( size_t i = std::min( m_buckets.size(), other.m_buckets.size() ); i > 0; --i )
	{
		if( m_buckets[i - 1] == other.m_buckets[i - 1] )
		{
			// Sealed buckets are full, so if the second is the last one shared, comparison starts
			// at message 200.
			start = i * m_bucketSize;
			break;
		}
	}

	const uint64_t end = std::min( size(), other.size() );
	for( uint64_t k = start; k < end; ++k )
	{
		if( ( *this )[k] != other[k] )
		{
			return k;
		}
	}
	// This log goes on after `other` ends: 250 messages against the first 230 of them give 230.
	// The other way round there is no difference to report.
	if( end < size() )
	{
		return end;
	}
	return std::nullopt;
}

bool Messages::operator == ( const Messages &other ) const
{
	return m_hash == other.m_hash;
}
