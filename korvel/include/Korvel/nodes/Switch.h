#pragma once

#include "Korvel/computation/ComputeNode.h"

#include <cstdint>

namespace Korvel
{

class ArrayPlug;
template<typename T> class NumericPlug;
using IntPlug = NumericPlug<int>;

/// Passes one of several inputs to its output. The inputs are the elements
/// of the array plug "in", the output is "out", and the "index" plug chooses
/// the element, wrapped around by the number of elements that count; while
/// "enabled" is off the first element passes. The switched plugs may be of
/// any type: `setup` makes "in" and "out" as counterparts of a prototype.
///
/// When neither "index" nor "enabled" takes its value from a computation,
/// the choice is the same in every context, and "out" is simply connected
/// to the chosen element: reading it follows the connection and the switch
/// itself is never hashed or computed. Otherwise "out" stays unconnected and
/// the switch forwards its hash and value from the element chosen in the
/// context of the read. The forwarded hash is the element's own, so a value
/// cached for the element serves "out" too.
class Switch : public ComputeNode
{

	public :

		explicit Switch( const std::string &name = defaultName<Switch>() );
		~Switch() override;

		KORVEL_DECLARE_RUNTIMETYPED( Switch, ComputeNode )

	public :

		/// Makes "in", an array whose first element "in0" is an input
		/// counterpart of `plug`, and "out", an output counterpart, each
		/// given the colours of `plug`. Throws when the switch already has
		/// "in" or "out", making nothing.
		void setup( const Plug *plug );

		/// @name Plugs
		/// "in" and "out" are found by name, so they serve whoever added
		/// them; each accessor gives null for a missing plug or one of
		/// another type.
		////////////////////////////////////////////////////////////////////
		//@{
		ArrayPlug *inPlugs();
		const ArrayPlug *inPlugs() const;
		Plug *outPlug();
		const Plug *outPlug() const;
		IntPlug *indexPlug();
		const IntPlug *indexPlug() const;
		BoolPlug *enabledPlug() override;
		const BoolPlug *enabledPlug() const override;
		//@}

		/// @name Active input
		/// The plugs that pass to "out" in the current context.
		////////////////////////////////////////////////////////////////////
		//@{
		/// The element of "in" that passes to "out".
		Plug *activeInPlug();
		const Plug *activeInPlug() const;
		/// The plug under the active element that passes to `outputPlug`, which
		/// is "out" or a plug below it (null stands for "out"); null for any
		/// other plug.
		Plug *activeInPlug( const Plug *outputPlug );
		const Plug *activeInPlug( const Plug *outputPlug ) const;
		//@}

		/// For "out" or a plug below it, the matching plug under the first
		/// element, which passes while the switch is disabled, whatever the
		/// index; for an element of "in" or a plug below it, the matching
		/// plug under "out".
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

		/// An element of "in" (or a plug below it) takes only the inputs
		/// that the matching plug under "out" would take.
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override;
		/// "index" and "enabled" affect the leaves of "out"; a plug under an
		/// element affects its match under "out", unless that has an input
		/// (the internal connection then carries the change).
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;

		/// The hash of the plug that passes to `output`, unchanged.
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		/// The value of the plug that passes to `output`.
		void compute( ValuePlug *output, const Context *context ) const override;

	private :

		/// The position of the active element: 0 while disabled or with at
		/// most one element, otherwise "index" modulo the number of elements
		/// that count (all but the spare last one of an array that resizes).
		/// `context` is the one to read "index" in when it is computed.
		std::uint64_t inputIndex( const Context *context ) const;
		/// Maps "out" and the plugs below it to the matching plugs under the
		/// element chosen in `context` (the first one for a null context),
		/// and the elements of "in" and the plugs below them to their matches
		/// under "out". Null for any other plug.
		const Plug *oppositePlug( const Plug *plug, const Context *context ) const;
		/// Whether the value of `plug` comes from a computation, and so may
		/// differ from one context to the next.
		static bool variesWithContext( const Plug *plug );
		/// Connects "out" to the active element, or disconnects it when the
		/// choice depends on the context.
		void updateInternalConnection();

		void childAdded( GraphComponent *child );
		void plugSet( Plug *plug );
		void plugInputChanged( Plug *plug );

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Switch )

} // namespace Korvel
