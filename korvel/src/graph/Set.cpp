#include "Korvel/graph/Set.h"

using namespace Korvel;

// Sets are not entered in the core type registry: their run-time type
// questions are answered by the classes themselves.

Set::Set()
{
}

Set::~Set()
{
}
