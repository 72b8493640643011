#pragma once

#include "Korvel/monitoring/Messages.h"

#include "Tavrix/TypedData.h"

// A message log as a core-library data value, so that it can be held
// wherever data values go. It shares its log copy-on-write as all typed data
// does, and hashes, compares and measures as the log itself: by the log's
// running hash, and by the size of the log's record alone (the messages are
// shared between copies, and not counted).

namespace TavrixPreview
{

size_t memoryUsage( const Messages &messages );

} // namespace TavrixPreview

// The log keeps its own running hash, so the holder hands that out as the
// value's hash instead of hashing the hash.
template<>
inline Tavrix::MurmurHash Tavrix::SharedDataHolder<TavrixPreview::Messages>::hash() const
{
	return m_value.hash();
}

TAVRIX_TYPEDDATA_TYPE( 110094, "TavrixPreview::MessagesData", TavrixPreview::Messages )

namespace TavrixPreview
{

using MessagesData = Tavrix::TypedData<Messages>;
TAVRIX_DECLARE_PTR( MessagesData )

} // namespace TavrixPreview
