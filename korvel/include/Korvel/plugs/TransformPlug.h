#pragma once

#include "Korvel/plugs/CompoundNumericPlug.h"

#include "Imath/ImathMatrix.h"

namespace Korvel
{

/// A placement in three dimensions, edited by its parts: "translate",
/// "rotate" (degrees about X, Y and Z), "scale" and "pivot", each a `V3fPlug`
/// that can be set, connected and limited on its own. `matrix()` composes
/// them into one 4x4 matrix.
class TransformPlug : public ValuePlug
{

	public :

		/// Every component is unlimited. The children take the flags as
		/// they are, `Dynamic` included.
		explicit TransformPlug(
			const std::string &name = defaultName<TransformPlug>(),
			Direction direction = In,
			const Imath::V3f &defaultTranslate = Imath::V3f( 0 ),
			const Imath::V3f &defaultRotate = Imath::V3f( 0 ),
			const Imath::V3f &defaultScale = Imath::V3f( 1 ),
			const Imath::V3f &defaultPivot = Imath::V3f( 0 ),
			unsigned flags = Default
		);
		~TransformPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( TransformPlug, ValuePlug )

	public :

		/// Only while the plug has other than four children, so that the
		/// constructor can add its parts and nothing can follow.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Keeps the four defaults and the flags, but neither the values nor
		/// the inputs.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The parts, null when the child is missing or of another type.
		V3fPlug *translatePlug();
		const V3fPlug *translatePlug() const;
		V3fPlug *rotatePlug();
		const V3fPlug *rotatePlug() const;
		V3fPlug *scalePlug();
		const V3fPlug *scalePlug() const;
		V3fPlug *pivotPlug();
		const V3fPlug *pivotPlug() const;

		/// The current placement, for row vectors (p' = p * M): a point is
		/// moved by minus the pivot, scaled, rotated about X, then Y, then Z,
		/// and moved by the pivot plus the translation. Throws
		/// `Tavrix::Exception` when a part is missing.
		Imath::M44f matrix() const;

	private :

		const V3fPlug *part( size_t index ) const;

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( TransformPlug )

} // namespace Korvel
