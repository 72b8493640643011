#include "Korvel/computation/ThreadState.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"

#include <cassert>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

using namespace Korvel;

namespace
{

// Raw room for one state: the stack's first block must need no constructor.
struct alignas( ThreadState ) Slot
{
	unsigned char bytes[sizeof( ThreadState )];
};

using Chunks = std::vector<std::unique_ptr<Slot[]>>;

Chunks *threadChunks();

} // namespace

/// A thread's stack of states. The first states live in the stack itself, a
/// thread-local that needs no constructor and no destructor, so that it is
/// there from the thread's start to its very end: the destructors of other
/// thread-locals (and, on the main thread, of statics) may still enter
/// scopes or ask for the current state. Deeper states go in chunks that are
/// kept until the thread ends, so that pushing and popping never allocate
/// once the stack has been as deep before, and the address of a pushed state
/// stays put while states above it come and go (`current()` hands out
/// references).
class Korvel::Detail::ThreadStateStack
{

	public :

		ThreadState *push( const ThreadState &state )
		{
			Slot *slot = m_size < kChunkSize ? &m_first[m_size] : chunkSlot( m_size );
			++m_size;
			return new( slot ) ThreadState( state );
		}

		void pop()
		{
			assert( m_size );
			--m_size;
		}

		const ThreadState *top() const
		{
			return m_size ? std::launder( reinterpret_cast<const ThreadState *>( at( m_size - 1 ) ) ) : nullptr;
		}

		/// Called as the thread's chunks are freed.
		void forgetChunks()
		{
			m_chunks = nullptr;
		}

	private :

		static constexpr size_t kChunkSize = 32;

		const Slot *at( size_t index ) const
		{
			return index < kChunkSize ? &m_first[index] : &( *m_chunks )[index / kChunkSize - 1][index % kChunkSize];
		}

		Slot *chunkSlot( size_t index )
		{
			if( !m_chunks )
			{
				m_chunks = threadChunks();
			}
			const size_t chunk = index / kChunkSize - 1;
			if( chunk == m_chunks->size() )
			{
				std::unique_ptr<Slot[]> slots( new Slot[kChunkSize] );
				m_chunks->push_back( std::move( slots ) );
			}
			return &( *m_chunks )[chunk][index % kChunkSize];
		}

		size_t m_size = 0;
		Slot m_first[kChunkSize] = {};
		Chunks *m_chunks = nullptr;

};

namespace
{

using Stack = Korvel::Detail::ThreadStateStack;

static_assert( std::is_trivially_copyable_v<ThreadState> && std::is_trivially_destructible_v<ThreadState> );
static_assert( std::is_trivially_destructible_v<Stack> );

// Constant-initialised and never destroyed: finding the stack costs one
// thread-local lookup and no initialisation guard.
thread_local Stack g_stack;

// Set once the thread's chunks have been freed as it ends.
thread_local bool g_chunksFreed = false;

/// Frees the chunks of a thread's stack when the thread ends; made with
/// the first chunk.
struct ChunksOwner
{
	~ChunksOwner()
	{
		g_stack.forgetChunks();
		g_chunksFreed = true;
	}
	Chunks chunks;
};

Chunks *threadChunks()
{
	if( g_chunksFreed )
	{
		// Only a scope nested more than a block deep inside a thread-exit
		// destructor comes here: its few chunks are never freed, rather
		// than used after they were.
		return new Chunks;
	}
	static thread_local ChunksOwner g_owner;
	return &g_owner.chunks;
}

// Not inlined, so that the callers keep the stack's address instead of
// looking the thread-local up again for every member they touch.
[[gnu::noinline]] Stack &localStack()
{
	return g_stack;
}

const Context *defaultContext()
{
	// Made on first use rather than by a namespace-scope initialiser, so
	// that it exists, with the value types and names it needs, whichever
	// order the linker gives the library's initialisers.
	static const ConstContextPtr g_defaultContext = new Context;
	return g_defaultContext.get();
}

} // namespace

ThreadState::ThreadState()
	: m_context( defaultContext() ), m_process( nullptr ), m_monitors( &defaultMonitors() )
{
}

const ThreadState::MonitorSet &ThreadState::defaultMonitors()
{
	static const MonitorSet g_defaultMonitors;
	return g_defaultMonitors;
}

const ThreadState &ThreadState::defaultState()
{
	static const ThreadState g_defaultState;
	return g_defaultState;
}

const ThreadState &ThreadState::current()
{
	const ThreadState *top = localStack().top();
	return top ? *top : defaultState();
}

ThreadState::Scope::Scope( const ThreadState &state )
	: m_stack( &localStack() )
{
	m_threadState = m_stack->push( state );
}

ThreadState::Scope::Scope( bool push )
	: m_threadState( nullptr ), m_stack( nullptr )
{
	if( push )
	{
		m_stack = &localStack();
		const ThreadState *top = m_stack->top();
		m_threadState = m_stack->push( top ? *top : defaultState() );
	}
}

ThreadState::Scope::~Scope()
{
	if( m_stack )
	{
		// Scopes nest strictly, so the state to pop is always the top.
		assert( m_stack->top() == m_threadState );
		m_stack->pop();
	}
}

namespace
{

// Builds the default state, and with it the default context, while the
// library loads rather than on the first evaluation.
[[maybe_unused]] const ThreadState &g_loadedDefaultState = ThreadState::defaultState();

} // namespace
