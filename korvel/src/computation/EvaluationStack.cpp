#include "EvaluationStack.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined( __SANITIZE_ADDRESS__ )
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined( __SANITIZE_THREAD__ )
#include <sanitizer/tsan_interface.h>
#endif

using namespace Korvel::Detail;

namespace
{

// What is kept free below the frame that asks: enough for one level of
// evaluation with the user's hash or compute, signals, error reporting and
// exception handling.
constexpr std::uintptr_t g_margin = 512 * 1024;

// The extra stacks this thread is running on now.
thread_local int t_extraStacks = 0;

std::uintptr_t threadStackLimit( std::uintptr_t here )
{
	pthread_attr_t attributes;
	void *base = nullptr;
	size_t size = 0;
	if( pthread_getattr_np( pthread_self(), &attributes ) == 0 )
	{
		pthread_attr_getstack( &attributes, &base, &size );
		pthread_attr_destroy( &attributes );
	}
	const std::uintptr_t bottom = reinterpret_cast<std::uintptr_t>( base );
	if( !size || here <= bottom || here - bottom <= g_margin )
	{
		// Unknown, or already nearly full: take what is left as too little,
		// so that deeper evaluation moves to stacks of known size.
		return here + 1;
	}
	return bottom + g_margin;
}

/// One extra stack, mapped for the length of one continuation, with an
/// inaccessible page at its end so that an overflow faults instead of
/// writing over other memory.
class MappedStack
{

	public :

		MappedStack( const char *what )
			:	m_size( EvaluationStack::g_stackSize )
		{
			m_base = mmap( nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0 );
			if( m_base == MAP_FAILED )
			{
				throw Tavrix::Exception( boost::str( boost::format( "Cannot evaluate \"%1%\" : no memory for a deeper evaluation stack (%2%)." ) % what % std::strerror( errno ) ) );
			}
			mprotect( m_base, guardSize(), PROT_NONE );
		}

		~MappedStack()
		{
#if defined( __SANITIZE_ADDRESS__ )
			// Frames left by unwinding may still be poisoned; memory mapped
			// here later must not inherit that.
			__asan_unpoison_memory_region( m_base, m_size );
#endif
			munmap( m_base, m_size );
		}

		MappedStack( const MappedStack & ) = delete;
		MappedStack &operator = ( const MappedStack & ) = delete;

		void *base() const { return m_base; }
		size_t size() const { return m_size; }

		/// The lowest usable address.
		std::uintptr_t bottom() const { return reinterpret_cast<std::uintptr_t>( m_base ) + guardSize(); }

	private :

		static size_t guardSize()
		{
			return static_cast<size_t>( sysconf( _SC_PAGESIZE ) );
		}

		void *m_base;
		size_t m_size;

};

/// The two sides of one switch of stacks.
struct Switch
{
	void ( *function )( void * );
	void *data;
	ucontext_t caller;
	ucontext_t callee;
#if defined( __SANITIZE_ADDRESS__ )
	const void *callerBottom = nullptr;
	size_t callerSize = 0;
#endif
#if defined( __SANITIZE_THREAD__ )
	void *callerFiber = nullptr;
#endif
};

// makecontext passes only int arguments, so the pointer comes in halves.
void entry( unsigned high, unsigned low )
{
	Switch *s = reinterpret_cast<Switch *>( ( static_cast<std::uintptr_t>( high ) << 32 ) | low );
#if defined( __SANITIZE_ADDRESS__ )
	__sanitizer_finish_switch_fiber( nullptr, &s->callerBottom, &s->callerSize );
#endif

	s->function( s->data );

#if defined( __SANITIZE_ADDRESS__ )
	// Null: this stack is done with for good.
	__sanitizer_start_switch_fiber( nullptr, s->callerBottom, s->callerSize );
#endif
#if defined( __SANITIZE_THREAD__ )
	__tsan_switch_to_fiber( s->callerFiber, 0 );
#endif
	swapcontext( &s->callee, &s->caller );
}

} // namespace

bool EvaluationStack::lowSlow( std::uintptr_t here )
{
	if( t_limit == UINTPTR_MAX )
	{
		t_limit = threadStackLimit( here );
	}
	return here < t_limit;
}

void EvaluationStack::run( const char *what, void ( *function )( void * ), void *data )
{
	if( t_extraStacks >= g_maxStacks )
	{
		throw Tavrix::Exception( boost::str(
			boost::format( "Cannot evaluate \"%1%\" : evaluation is nested too deeply (more than %2% MiB of stack)." ) %
				what % ( g_maxStacks * ( g_stackSize >> 20 ) )
		) );
	}

	MappedStack stack( what );

	Switch s;
	s.function = function;
	s.data = data;
	if( getcontext( &s.callee ) != 0 )
	{
		throw Tavrix::Exception( boost::str( boost::format( "Cannot evaluate \"%1%\" : cannot make a deeper evaluation stack." ) % what ) );
	}
	s.callee.uc_stack.ss_sp = stack.base();
	s.callee.uc_stack.ss_size = stack.size();
	s.callee.uc_link = nullptr;
	const std::uintptr_t address = reinterpret_cast<std::uintptr_t>( &s );
	makecontext( &s.callee, reinterpret_cast<void ( * )()>( &entry ), 2, static_cast<unsigned>( address >> 32 ), static_cast<unsigned>( address & 0xFFFFFFFF ) );

	const std::uintptr_t callerLimit = t_limit;
	t_limit = stack.bottom() + g_margin;
	++t_extraStacks;

#if defined( __SANITIZE_THREAD__ )
	s.callerFiber = __tsan_get_current_fiber();
	void *fiber = __tsan_create_fiber( 0 );
	__tsan_switch_to_fiber( fiber, 0 );
#endif
#if defined( __SANITIZE_ADDRESS__ )
	void *fakeStack = nullptr;
	__sanitizer_start_switch_fiber( &fakeStack, stack.base(), stack.size() );
#endif

	swapcontext( &s.caller, &s.callee );

#if defined( __SANITIZE_ADDRESS__ )
	__sanitizer_finish_switch_fiber( fakeStack, nullptr, nullptr );
#endif
#if defined( __SANITIZE_THREAD__ )
	__tsan_destroy_fiber( fiber );
#endif

	--t_extraStacks;
	t_limit = callerLimit;
}
