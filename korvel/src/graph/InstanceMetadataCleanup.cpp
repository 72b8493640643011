#include "InstanceMetadataCleanup.h"

// The metadata registry sits a layer above the graph, yet the graph's
// destructors must tell it when a component dies. This file is the one
// place in the graph that calls up into it.
#include "Korvel/metadata/Metadata.h"

void Korvel::Detail::forgetInstanceMetadata( GraphComponent *component )
{
	Metadata::instanceDestroyed( component );
}
