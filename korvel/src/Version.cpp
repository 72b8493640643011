#include "Korvel/Version.h"

// Compiled into the library, so that these answer for the library loaded,
// whatever headers its caller was compiled with.

int Korvel::version()
{
	return KORVEL_VERSION;
}

const char *Korvel::versionString()
{
	return KORVEL_VERSION_STRING;
}
