#pragma once

#include "Korvel/plugs/CompoundNumericPlug.h"

#include "Imath/ImathMatrix.h"

namespace Korvel
{

/// A placement in the plane, edited by its parts: "translate" (`V2fPlug`),
/// "rotate" (`FloatPlug`, degrees counter-clockwise), "scale" and "pivot"
/// (`V2fPlug`s), each of which can be set, connected and limited on its own.
/// `matrix()` composes them into one 3x3 matrix.
class Transform2DPlug : public ValuePlug
{

	public :

		/// Every component is unlimited. The children take the flags as
		/// they are, `Dynamic` included.
		explicit Transform2DPlug(
			const std::string &name = defaultName<Transform2DPlug>(),
			Direction direction = In,
			const Imath::V2f &defaultTranslate = Imath::V2f( 0 ),
			float defaultRotate = 0.0f,
			const Imath::V2f &defaultScale = Imath::V2f( 1 ),
			const Imath::V2f &defaultPivot = Imath::V2f( 0 ),
			unsigned flags = Default
		);
		~Transform2DPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( Transform2DPlug, ValuePlug )

	public :

		/// Only while the plug has other than four children, so that the
		/// constructor can add its parts and nothing can follow.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Keeps the four defaults and the flags, but neither the values nor
		/// the inputs.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The parts, null when the child is missing or of another type.
		V2fPlug *translatePlug();
		const V2fPlug *translatePlug() const;
		FloatPlug *rotatePlug();
		const FloatPlug *rotatePlug() const;
		V2fPlug *scalePlug();
		const V2fPlug *scalePlug() const;
		V2fPlug *pivotPlug();
		const V2fPlug *pivotPlug() const;

		/// The current placement, for row vectors (p' = p * M): a point is
		/// moved by minus the pivot, scaled, rotated, moved back by the pivot
		/// and then by the translation. Throws `Tavrix::Exception` when a
		/// part is missing.
		Imath::M33f matrix() const;

	private :

		template<typename T>
		const T *part( size_t index ) const;

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Transform2DPlug )

} // namespace Korvel
