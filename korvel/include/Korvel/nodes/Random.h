#pragma once

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Imath/ImathColor.h"

#include <cstdint>

namespace Korvel
{

/// Makes repeatable pseudo-random values: a float inside "floatRange" on
/// "outFloat", and on "outColor" a colour varied around "baseColor" by the
/// hue, saturation and value spreads. The values depend only on "seed" and,
/// when "contextEntry" names one, on the value of that context variable, so
/// that a graph evaluated in many contexts gets a different but stable value
/// for each value of the chosen variable.
///
/// Every evaluation seeds a fresh 48-bit generator (Imath's `Rand48`) and
/// draws from it in a fixed order: the first draw gives "outFloat" and
/// offsets the hue; the second and third vary saturation and value.
///
/// A variable whose name begins "ui:" has no hash in the context, so no
/// cache could tell its values apart: the node ignores such a variable, as
/// if the context did not hold it.
class Random : public ComputeNode
{

	public :

		explicit Random( const std::string &name = defaultName<Random>() );
		~Random() override;

		KORVEL_DECLARE_RUNTIMETYPED( Random, ComputeNode )

	public :

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		/// From 0 to 2147483647.
		IntPlug *seedPlug();
		const IntPlug *seedPlug() const;
		/// The name of the context variable that varies the values, after
		/// substitutions; empty for none.
		StringPlug *contextEntryPlug();
		const StringPlug *contextEntryPlug() const;
		/// The low ("x") and high ("y") ends of "outFloat".
		V2fPlug *floatRangePlug();
		const V2fPlug *floatRangePlug() const;
		FloatPlug *outFloatPlug();
		const FloatPlug *outFloatPlug() const;
		Color3fPlug *baseColorPlug();
		const Color3fPlug *baseColorPlug() const;
		/// The spreads of hue, saturation and value, each from 0 to 1.
		FloatPlug *huePlug();
		const FloatPlug *huePlug() const;
		FloatPlug *saturationPlug();
		const FloatPlug *saturationPlug() const;
		FloatPlug *valuePlug();
		const FloatPlug *valuePlug() const;
		Color3fPlug *outColorPlug();
		const Color3fPlug *outColorPlug() const;
		/// @}

		/// The generator seed: "seed" plus, when "contextEntry" names a
		/// variable of `context`, Boost's hash of the text of that value's
		/// hash, modulo 2^64.
		std::uint64_t computeSeed( const Context *context ) const;
		/// Appends to `h` everything that `computeSeed` depends on: the hash
		/// of "seed" and, when "contextEntry" is not empty, the first word of
		/// the hash that `context` stores for the variable (0 when it has
		/// none).
		void hashSeed( const Context *context, Tavrix::MurmurHash &h ) const;
		/// "baseColor" with its hue shifted by up to "hue" (wrapping once
		/// into [0, 1]), and its saturation and value scaled by up to 1 plus
		/// or minus "saturation" and "value", unclamped.
		Imath::Color3f randomColor( std::uint64_t seed ) const;

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		void compute( ValuePlug *output, const Context *context ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Random )

} // namespace Korvel
