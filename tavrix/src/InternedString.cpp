#include "Tavrix/InternedString.h"

#include <array>
#include <memory>
#include <atomic>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <unordered_map>

using namespace Tavrix;

namespace
{

/// The unique texts, split into shards by hash so that threads interning
/// different strings rarely meet on one lock. Lookups of texts already
/// interned take only a shared lock. The texts are never freed: handles stay
/// valid for the life of the process, static destruction included.
class StringTable
{

	public :

		const std::string *intern( std::string_view value )
		{
			const size_t hash = std::hash<std::string_view>()( value );
			Shard &shard = m_shards[hash % m_shards.size()];
			{
				std::shared_lock<std::shared_mutex> lock( shard.mutex );
				auto it = shard.strings.find( value );
				if( it != shard.strings.end() )
				{
					return it->second;
				}
			}
			std::unique_lock<std::shared_mutex> lock( shard.mutex );
			// Another thread may have interned the text between the locks.
			auto it = shard.strings.find( value );
			if( it != shard.strings.end() )
			{
				return it->second;
			}
			// Owned until the table holds it, so that a failed insertion
			// leaks nothing.
			std::unique_ptr<const std::string> unique( new std::string( value ) );
			shard.strings.emplace( std::string_view( *unique ), unique.get() );
			m_size.fetch_add( 1, std::memory_order_relaxed );
			return unique.release();
		}

		size_t size() const
		{
			return m_size.load( std::memory_order_relaxed );
		}

	private :

		struct Shard
		{
			std::shared_mutex mutex;
			// Keyed by a view of the text it maps to, so that looking up a
			// text already interned allocates nothing.
			std::unordered_map<std::string_view, const std::string *> strings;
		};

		std::array<Shard, 64> m_shards;
		std::atomic<size_t> m_size{ 0 };

};

StringTable &stringTable()
{
	static StringTable *g_table = new StringTable;
	return *g_table;
}

} // namespace

const std::string *InternedString::internedString( std::string_view value )
{
	return stringTable().intern( value );
}

InternedString::InternedString()
	: m_value( emptyString().m_value )
{
}

InternedString::InternedString( const char *value )
	: m_value( internedString( value ) )
{
}

InternedString::InternedString( const char *value, size_t length )
	: m_value( internedString( std::string_view( value, length ) ) )
{
}

InternedString::InternedString( const std::string &value )
	: m_value( internedString( value ) )
{
}

InternedString::InternedString( std::string_view value )
	: m_value( internedString( value ) )
{
}

const InternedString &InternedString::emptyString()
{
	static const InternedString *g_empty = new InternedString( "" );
	return *g_empty;
}

size_t InternedString::numUniqueStrings()
{
	return stringTable().size();
}

std::ostream &Tavrix::operator << ( std::ostream &o, const InternedString &s )
{
	return o << s.string();
}
