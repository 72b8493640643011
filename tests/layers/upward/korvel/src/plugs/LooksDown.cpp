#include "Korvel/graph/Plug.h"
#include "Tavrix/Object.h"
