#pragma once

#include "Tavrix/MessageHandler.h"
#include "Tavrix/MurmurHash.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavrixPreview
{

/// One message of a log: its level, where it comes from and its text.
struct Message
{
	Tavrix::MessageHandler::Level level = Tavrix::MessageHandler::Invalid;
	std::string context;
	std::string message;

	/// Appends the level as a 32-bit integer, then the context and the text,
	/// each with its terminating zero.
	void hash( Tavrix::MurmurHash &h ) const;

	bool operator == ( const Message &other ) const;
	bool operator != ( const Message &other ) const { return !( *this == other ); }
};

/// An append-only log of messages, meant to be copied often and compared
/// cheaply. Messages are kept in runs of 100 that never change once full,
/// and that copies of a log share rather than copy; the count of each level
/// is kept as messages arrive, and a running hash of every message stands
/// for the contents, so that two logs compare by their hashes alone.
///
/// One thread at a time may change a log. Copies share only full runs,
/// which never change, so copies may be used on different threads.
class Messages
{

	public :

		/// An empty log.
		Messages();

		/// Appends a message. Throws `Tavrix::InvalidArgumentException`,
		/// changing nothing, for a level outside the enumeration; a message of
		/// level `Invalid` is kept and hashed, but counted under no level.
		void add( const Message &message );
		/// Removes every message, and resets the counts and the hash. Copies
		/// that share runs with this log keep them.
		void clear();

		uint64_t size() const;
		/// The message at `index`. Throws `Tavrix::InvalidArgumentException`
		/// for an index at or past `size()`.
		const Message &operator[]( uint64_t index ) const;

		/// The number of messages of `level`: 0 for `Invalid`. Throws
		/// `Tavrix::InvalidArgumentException` for a level outside the
		/// enumeration.
		uint64_t count( const Tavrix::MessageHandler::Level &level ) const;

		/// The index of the first message of this log that `other` does not
		/// have at the same index, or none when this log is empty, equal to
		/// `other` or a prefix of it. Runs shared with `other` are skipped
		/// without comparing their messages.
		std::optional<uint64_t> firstDifference( const Messages &other ) const;

		/// The running hash of every message added since construction or the
		/// last `clear()`.
		Tavrix::MurmurHash hash() const { return m_hash; }

		/// Equal hashes: the messages themselves are not compared.
		bool operator == ( const Messages &other ) const;
		bool operator != ( const Messages &other ) const { return !( *this == other ); }

	private :

		using Bucket = std::vector<Message>;
		using ConstBucketPtr = std::shared_ptr<const Bucket>;

		uint64_t m_bucketSize;
		Bucket m_nextBucket;
		std::vector<ConstBucketPtr> m_buckets;
		std::array<uint64_t, 4> m_counts;
		Tavrix::MurmurHash m_hash;

};

} // namespace TavrixPreview
