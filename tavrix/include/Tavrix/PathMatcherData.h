#pragma once

#include "Tavrix/PathMatcher.h"
#include "Tavrix/TypedData.h"

namespace Tavrix
{

/// A `PathMatcher` held as data: the value of context variables and plugs
/// that select parts of a hierarchy.
TAVRIX_DECLARE_TYPEDDATA( PathMatcherData, PathMatcherDataTypeId, PathMatcher )

} // namespace Tavrix
