#pragma once

namespace Korvel
{

class GraphComponent;

namespace Detail
{

/// Removes the instance metadata and per-node signals that the metadata
/// registry keeps for `component`. Called by the destructors of components,
/// nodes and plugs: the registry keys its values by address, so whatever a
/// dead component leaves behind would pass to one made later at the same
/// address.
void forgetInstanceMetadata( GraphComponent *component );

} // namespace Detail

} // namespace Korvel
