#pragma once

// Every public header of the node-graph library.

#include "Tavrix/Tavrix.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/computation/ThreadState.h"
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
