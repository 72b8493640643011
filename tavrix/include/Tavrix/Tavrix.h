#pragma once

// Every public header of the core data library.

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Canceller.h"
#include "Tavrix/CubicBasis.h"
#include "Tavrix/Exception.h"
#include "Tavrix/FilteredMessageHandler.h"
#include "Tavrix/InternedString.h"
#include "Tavrix/MessageHandler.h"
#include "Tavrix/MurmurHash.h"
#include "Tavrix/PathMatcher.h"
#include "Tavrix/RefCounted.h"
#include "Tavrix/RunTimeTyped.h"
#include "Tavrix/Spline.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/TypeIds.h"
