#pragma once

#include <exception>
#include <thread>

#if defined( __x86_64__ ) || defined( __i386__ )
#include <immintrin.h>
#endif

namespace TavrixPreview
{

/// The policies that `LRUCache` is parameterised by: `Serial` (in
/// "LRUCacheSerial.h") for a cache used by one thread, and `TaskParallel`
/// (in "LRUCacheTaskParallel.h") for one shared by all threads.
namespace LRUCachePolicy
{

/// How a policy's `acquire` treats the key it is given.
enum class AcquireMode
{
	/// Fails for an absent key; asks for a read lock.
	LookUpForRead = 0,
	/// Fails for an absent key; asks for the write lock.
	LookUpForWrite = 1,
	/// Inserts an uncached item for an absent key; asks for a read lock, or
	/// the write lock when the entry is uncached.
	InsertOrRead = 2,
	/// Inserts an uncached item for an absent key; asks for the write lock.
	InsertForWrite = 3
};

/// Thrown by a policy's `acquire` when the calling thread asks for an item
/// that it holds for writing itself, further up its stack: waiting for it
/// would never end. Users of the cache turn it into an error of their own
/// that says which key it was.
class HeldByCaller : public std::exception
{

	public :

		const char *what() const noexcept override
		{
			return "LRUCache : the calling thread holds the item it asks for";
		}

};

/// What a policy's `acquire` calls when it has waited long for an item that
/// another thread holds, when its caller gives nothing else: nothing.
struct IgnoreLongWait
{
	void operator()() const
	{
	}
};

/// Exponential back-off for threads that spin on something another thread
/// holds: pauses that double up to 16, then yields of the thread.
class Backoff
{

	public :

		Backoff() : m_count( 1 ) {}

		void pause()
		{
			if( m_count <= 16 )
			{
				for( int i = 0; i < m_count; ++i )
				{
#if defined( __x86_64__ ) || defined( __i386__ )
					_mm_pause();
#endif
				}
				m_count *= 2;
			}
			else
			{
				std::this_thread::yield();
			}
		}

	private :

		int m_count;

};

} // namespace LRUCachePolicy

} // namespace TavrixPreview
