/*
 * Keeps, per thread, a nesting count of live teardown scopes and the set of plugs that walks have
 * passed, which lasts until the outermost scope ends.
 */
#include "Teardown.h"

using namespace Korvel;

namespace
{

struct ThreadTeardown
{
	unsigned depth = 0;
	std::unordered_set<const Plug *> passed;
};

ThreadTeardown &threadTeardown()
{
	thread_local ThreadTeardown g_teardown;
	return g_teardown;
}

} // namespace

Detail::TeardownScope::TeardownScope()
{
	++threadTeardown().depth;
}

Detail::TeardownScope::~TeardownScope()
{
	ThreadTeardown &teardown = threadTeardown();
	if( --teardown.depth == 0 && !teardown.passed.empty() )
	{
		std::unordered_set<const Plug *>().swap( teardown.passed );
	}
}

bool Detail::TeardownScope::passedBefore( const Plug *plug )
{
	ThreadTeardown &teardown = threadTeardown();
	// Outside a scope the zero depth skips the insert, so nothing is recorded that no scope would
	// clear.
	return teardown.depth && !teardown.passed.insert( plug ).second;
}

void Detail::TeardownScope::forget( const Plug *plug )
{
	ThreadTeardown &teardown = threadTeardown();
	if( !teardown.passed.empty() )
	{
		teardown.passed.erase( plug );
	}
}
