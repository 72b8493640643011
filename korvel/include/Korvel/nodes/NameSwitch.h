#pragma once

#include "Korvel/nodes/Switch.h"

namespace Korvel
{

class StringPlug;

/// A switch that chooses its input by name. Each element of "in" is a
/// `NameValuePlug` whose "name" holds a space-separated list of glob
/// patterns and whose "value" is what is switched; "out" is a
/// `NameValuePlug` too. The "selector" text is matched against the names of
/// the elements from the second one on, and the first enabled element that
/// matches passes; when none does, the first element passes, which makes it
/// the default (its name, "*" after `setup`, is never consulted).
///
/// The node computes the position of the chosen element on its own output
/// "__outIndex", which drives the switch's index plug, renamed "__index".
/// The index is therefore always computed, and "out" is always forwarded
/// from the chosen element rather than connected to it.
///
/// Elements that are not name-value plugs with "name", "value" and "enabled"
/// (as a script or a hand-built "in" may make them) are never chosen.
class NameSwitch : public Switch
{

	public :

		explicit NameSwitch( const std::string &name = defaultName<NameSwitch>() );
		~NameSwitch() override;

		KORVEL_DECLARE_RUNTIMETYPED( NameSwitch, Switch )

	public :

		/// Makes "in", an array of two elements whose values are input
		/// counterparts of `plug`, the first one named "*", and "out", whose
		/// value is an output counterpart. Throws when the node already has
		/// "in" or "out", making nothing. Takes the place of `Switch::setup`.
		void setup( const Plug *plug );

		/// @name Plugs
		/// Null when the plug is missing or of another type.
		////////////////////////////////////////////////////////////////////
		//@{
		StringPlug *selectorPlug();
		const StringPlug *selectorPlug() const;
		IntPlug *outIndexPlug();
		const IntPlug *outIndexPlug() const;
		//@}

		/// "selector" and the "name" and "enabled" plugs of the elements
		/// affect "__outIndex", besides what the switch declares.
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		/// For "__outIndex", the selector and the "enabled" and "name" plugs
		/// of the elements that can be chosen; otherwise as the switch.
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		/// Computes "__outIndex"; otherwise as the switch.
		void compute( ValuePlug *output, const Context *context ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( NameSwitch )

} // namespace Korvel
