#include "Korvel/computation/ThreadState.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"

#include <cassert>
#include <memory>
#include <vector>

using namespace Korvel;

/// A thread's stack of states. It grows in fixed chunks that it keeps until
/// the thread ends, so that pushing and popping never allocate once the
/// stack has been as deep before, and the address of a pushed state stays
/// put while states above it come and go (`current()` hands out references).
class Korvel::Detail::ThreadStateStack
{

	public :

		ThreadStateStack() : m_size( 0 ) {}

		ThreadState *push( const ThreadState &state )
		{
			if( m_size == ( m_chunks.size() + 1 ) * kChunkSize )
			{
				m_chunks.emplace_back( new ThreadState[kChunkSize] );
			}
			ThreadState *slot = at( m_size++ );
			*slot = state;
			return slot;
		}

		void pop()
		{
			assert( m_size );
			--m_size;
		}

		const ThreadState *top()
		{
			return m_size ? at( m_size - 1 ) : nullptr;
		}

	private :

		static constexpr size_t kChunkSize = 32;

		ThreadState *at( size_t index )
		{
			return index < kChunkSize ? &m_first[index] : &m_chunks[index / kChunkSize - 1][index % kChunkSize];
		}

		size_t m_size;
		ThreadState m_first[kChunkSize];
		std::vector<std::unique_ptr<ThreadState[]>> m_chunks;

};

namespace
{

using Stack = Korvel::Detail::ThreadStateStack;

// A plain pointer, which needs no initialisation guard, so that finding the
// stack costs one thread-local lookup; the owner below makes the stack on the
// thread's first use and destroys it when the thread ends.
thread_local Stack *g_stack = nullptr;

struct StackOwner
{
	StackOwner() { g_stack = &stack; }
	~StackOwner() { g_stack = nullptr; }
	Stack stack;
};

Stack *makeStack()
{
	static thread_local StackOwner g_owner;
	return g_stack;
}

inline Stack &localStack()
{
	Stack *stack = g_stack;
	return *( stack ? stack : makeStack() );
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
