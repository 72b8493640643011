#pragma once

#include "Korvel/graph/Container.h"

namespace Korvel
{

class ScriptNode;

namespace Detail
{

template<>
struct ContainerTraits<GraphComponent, ScriptNode>
{
	static constexpr Tavrix::TypeId typeId = ScriptContainerTypeId;
	static constexpr const char *typeName = "ScriptContainer";
};

} // namespace Detail

/// The "scripts" child of an application root, which holds the open
/// documents. Together with `ScriptNode::acceptsParent`, a script can live
/// only in a script container, and a script container holds only scripts.
using ScriptContainer = Container<GraphComponent, ScriptNode>;
TAVRIX_DECLARE_PTR( ScriptContainer )

extern template class Container<GraphComponent, ScriptNode>;

} // namespace Korvel
