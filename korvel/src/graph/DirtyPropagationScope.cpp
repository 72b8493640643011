/*
 * Ties a dirty propagation scope to an object's lifetime, so early exits close it too.
 */
#include "Korvel/graph/DirtyPropagationScope.h"

#include "Korvel/graph/Plug.h"

using namespace Korvel;

DirtyPropagationScope::DirtyPropagationScope()
{
	Plug::pushDirtyPropagationScope();
}

DirtyPropagationScope::~DirtyPropagationScope() noexcept
{
	Plug::popDirtyPropagationScope();
}
