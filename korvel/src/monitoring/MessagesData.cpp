/*
 * Defines the typed data that holds a `Messages` log.
 */
#include "Korvel/monitoring/MessagesData.h"

using namespace Tavrix;

size_t TavrixPreview::memoryUsage( const Messages & )
{
	return sizeof( Messages );
}

TAVRIX_DEFINE_TYPEDDATA( TavrixPreview::MessagesData )
