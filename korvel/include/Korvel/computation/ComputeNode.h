#pragma once

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/graph/DependencyNode.h"

#include "Tavrix/MurmurHash.h"

namespace Korvel
{

class Context;

/// The base of every node whose outputs are computed on demand. A subclass
/// declares through `affects` which outputs each input affects, and gives
/// each output two operations: `hash`, which sums up everything the output's
/// value depends on in a context, and `compute`, which makes the value and
/// hands it to the output with the output's `setValue`. The engine calls
/// them when an output is read (see `ValuePlug`); the results are cached as
/// `hashCachePolicy` and `computeCachePolicy` choose.
///
/// A hash or compute may spawn TBB tasks (a `tbb::parallel_for` over its
/// inputs, say). Each runs in a task group of its own, so that the
/// cancellation of a TBB algorithm around the read never cuts its loops
/// short. One that spawns tasks must use the Collaborative or Isolated
/// policy: under Standard it holds its cache item while it waits for its
/// tasks, and its thread may meanwhile take up another request for the same
/// item, which then fails with an exception naming the plug instead of
/// waiting for itself for ever.
class ComputeNode : public DependencyNode
{

	public :

		explicit ComputeNode( const std::string &name = defaultName<ComputeNode>() );
		~ComputeNode() override;

		KORVEL_DECLARE_RUNTIMETYPED( ComputeNode, DependencyNode )

	public :

		/// Appends to `h` everything that the value of `output` depends on in
		/// `context`, typically the hashes of the inputs that affect it and
		/// the context variables it reads. Overrides call the base first,
		/// which appends the node's type id and the names of the plugs from
		/// `output` up to the node, so that different node types and
		/// different outputs never share a hash by accident.
		virtual void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const = 0;
		/// Computes the value of `output` in `context` and sets it with the
		/// output's `setValue`. Setting nothing is an error.
		virtual void compute( ValuePlug *output, const Context *context ) const = 0;

		/// How the hash of `output` is cached: Standard.
		virtual ValuePlug::CachePolicy hashCachePolicy( const ValuePlug *output ) const;
		/// How the value of `output` is cached: Legacy for a `Cacheable`
		/// output, Uncached otherwise.
		virtual ValuePlug::CachePolicy computeCachePolicy( const ValuePlug *output ) const;

};

TAVRIX_DECLARE_PTR( ComputeNode )

} // namespace Korvel
