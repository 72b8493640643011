#pragma once

// Every public header of the node-graph library.

#include "Tavrix/Tavrix.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/BlockedConnection.h"
#include "Korvel/graph/CatchingSignalCombiner.h"
#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/DownstreamIterator.h"
#include "Korvel/graph/FilteredChildIterator.h"
#include "Korvel/graph/FilteredRecursiveChildIterator.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/RecursiveChildIterator.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/SimpleAction.h"
#include "Korvel/graph/TypeIds.h"
#include "Korvel/graph/TypePredicate.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
