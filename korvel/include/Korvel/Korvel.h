#pragma once

// Every public header of the node-graph library.

#include "Tavrix/Tavrix.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/ThreadState.h"
