#pragma once

namespace Korvel
{

class ComputeNode;

namespace Detail
{

/// Warns when the class of `node` hashes under a type id that another C++
/// class was seen hashing under first. The base hash begins with the type id
/// and the plug names, so two such classes with the same plug names can be
/// given each other's cached values; that is a class that forgot to declare
/// an id of its own, and nothing else would show it. Each further class is
/// reported once, naming the first class seen under the id.
///
/// Called where a hash is worked out, never on a cached read. A class this
/// thread has checked before costs a lookup in a small table of the
/// thread's own; only a class new to the thread takes a process-wide lock.
void checkOwnTypeId( const ComputeNode *node );

} // namespace Detail

} // namespace Korvel
