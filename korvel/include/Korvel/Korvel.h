#pragma once

// Every public header of the node-graph library.

#include "Tavrix/Tavrix.h"
