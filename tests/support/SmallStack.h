#pragma once

#include "gtest/gtest.h"

#include <pthread.h>

#include <functional>

namespace TestSupport
{

/// Runs `f` on a thread with a small stack, smaller than a worker thread's,
/// so that recursion once per element shows at sizes a test can build.
inline void runOnSmallStack( const std::function<void ()> &f )
{
	pthread_attr_t attributes;
	pthread_attr_init( &attributes );
	pthread_attr_setstacksize( &attributes, 256 * 1024 );
	pthread_t thread;
	auto run = [] ( void *function ) -> void * {
		( *static_cast<const std::function<void ()> *>( function ) )();
		return nullptr;
	};
	ASSERT_EQ( pthread_create( &thread, &attributes, run, const_cast<std::function<void ()> *>( &f ) ), 0 );
	pthread_join( thread, nullptr );
	pthread_attr_destroy( &attributes );
}

} // namespace TestSupport
