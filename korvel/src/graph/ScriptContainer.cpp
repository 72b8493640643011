/*
 * Explicitly instantiates the `ScriptNode` container, so its member code is emitted here.
 */
#include "Korvel/graph/ScriptContainer.h"

#include "Korvel/graph/ScriptNode.h"

namespace Korvel
{

template class Container<GraphComponent, ScriptNode>;

} // namespace Korvel
