#include "Korvel/plugs/StringPlug.h"
