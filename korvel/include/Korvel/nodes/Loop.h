#pragma once

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/InternedString.h"

#include "boost/container/small_vector.hpp"
#include "boost/signals2/connection.hpp"

namespace Korvel
{

class StringPlug;
template<typename T> class NumericPlug;
using IntPlug = NumericPlug<int>;

/// Applies a sub-graph, the body, repeatedly. The body takes its input from
/// "previous" and gives its result to "next"; "out" is "next" in the last
/// iteration. In iteration i the body sees "previous" as "next" of
/// iteration i - 1, and in iteration 0 as "in". The iteration number is
/// handed to the body as the int context variable named by
/// "indexVariable", so that the body can vary with it.
///
/// Nothing is stored between iterations: every value is pulled on demand
/// through the ordinary hash and compute machinery, each iteration in its
/// own context, so the caches hold one entry per iteration. Whatever is
/// evaluated through "in" sees the index variable removed, so the graph
/// upstream of the loop is shared by all iterations. Each iteration nests
/// inside the next one's evaluation; the engine carries deep nesting on to
/// stacks of its own, so loops of many iterations run on any thread.
///
/// A cold read hashes every iteration before computing any, so the hashes
/// of the first iterations must still be cached when their computes come:
/// a loop whose iterations take more hashes than the hash caches hold (two
/// per iteration for a body of one node, against 128,000 entries at first)
/// hashes them again, and many times that size costs more than linear time.
/// Such loops want a larger `ValuePlug::setHashCacheSizeLimit`.
class Loop : public ComputeNode
{

	public :

		explicit Loop( const std::string &name = defaultName<Loop>() );
		~Loop() override;

		KORVEL_DECLARE_RUNTIMETYPED( Loop, ComputeNode )

	public :

		/// Makes "in", an input counterpart of `plug`, and "out", an output
		/// counterpart, each given the colours of `plug`; the other plugs
		/// follow as soon as both exist. Throws when the loop already has a
		/// plug named "in" or "out", making nothing.
		void setup( const ValuePlug *plug );

		/// @name Plugs
		/// Each null until the loop has both "in" and "out", however they
		/// were added, or when the child is of another type.
		////////////////////////////////////////////////////////////////////
		/// @{
		ValuePlug *inPlug();
		const ValuePlug *inPlug() const;
		ValuePlug *outPlug();
		const ValuePlug *outPlug() const;
		/// The body's result, an input like "in".
		ValuePlug *nextPlug();
		const ValuePlug *nextPlug() const;
		/// The body's input, an output like "out".
		ValuePlug *previousPlug();
		const ValuePlug *previousPlug() const;
		/// 10 at first.
		IntPlug *iterationsPlug();
		const IntPlug *iterationsPlug() const;
		/// "loop:index" at first.
		StringPlug *indexVariablePlug();
		const StringPlug *indexVariablePlug() const;
		/// While off, "out" and "previous" are "in".
		BoolPlug *enabledPlug() override;
		const BoolPlug *enabledPlug() const override;
		/// @}

		/// "in" for "out"; null for anything else.
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		/// The hash of the plug that `output` stands for in `context`:
		/// "next" in the previous iteration, or "in".
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		/// The value of the plug that `output` stands for in `context`.
		void compute( ValuePlug *output, const Context *context ) const override;

	private :

		using Names = boost::container::small_vector<Tavrix::InternedString, 4>;

		/// Adds the other plugs, once, as soon as "in" and "out" both exist.
		void setupPlugs();

		/// The child of the node that `plug` lies under (or is), with the
		/// names that lead down from it to `plug`, innermost first; null for
		/// a plug of another node.
		const ValuePlug *ancestorPlug( const Plug *plug, Names &names ) const;
		/// The plug found from `plug` down through `names`, or null.
		static const ValuePlug *descendantPlug( const ValuePlug *plug, const Names &names );
		/// The plug whose value `output` has in `context`, with the iteration
		/// to evaluate it in (-1 for "in", which is evaluated without the
		/// index variable) and the name of the index variable. Null for
		/// plugs that are neither under "out" nor under "previous", and for
		/// every plug until the loop is set up.
		const ValuePlug *sourcePlug( const ValuePlug *output, const Context *context, int &sourceLoopIndex, Tavrix::InternedString &indexVariable ) const;
		/// The child at `index`, when it is a `T`; null for index 0.
		template<typename T>
		T *childAt( size_t index ) const;
		/// The plug at `offset` among those that `setupPlugs` adds.
		template<typename T>
		T *setupPlug( size_t offset ) const;

		size_t m_inPlugIndex;
		size_t m_outPlugIndex;
		size_t m_firstPlugIndex;
		boost::signals2::scoped_connection m_childAddedConnection;

};

TAVRIX_DECLARE_PTR( Loop )

} // namespace Korvel
