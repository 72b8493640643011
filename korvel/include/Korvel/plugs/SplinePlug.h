#pragma once

#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/SplineDefinition.h"

namespace Korvel
{

namespace Detail
{

/// What differs between the spline plugs: their run-time type and the plug
/// type that holds the y value of a point.
template<typename T>
struct SplinePlugTraits;

template<>
struct SplinePlugTraits<SplineDefinitionff>
{
	using YPlugType = FloatPlug;
	static constexpr Tavrix::TypeId typeId = SplineffPlugTypeId;
	static constexpr const char *typeName = "Korvel::SplineffPlug";
};

template<>
struct SplinePlugTraits<SplineDefinitionfColor3f>
{
	using YPlugType = Color3fPlug;
	static constexpr Tavrix::TypeId typeId = SplinefColor3fPlugTypeId;
	static constexpr const char *typeName = "Korvel::SplinefColor3fPlug";
};

template<>
struct SplinePlugTraits<SplineDefinitionfColor4f>
{
	using YPlugType = Color4fPlug;
	static constexpr Tavrix::TypeId typeId = SplinefColor4fPlugTypeId;
	static constexpr const char *typeName = "Korvel::SplinefColor4fPlug";
};

} // namespace Detail

/// A plug holding a curve, a `SplineDefinition`, as a tree of ordinary plugs
/// rather than one stored value: an "interpolation" `IntPlug`, then one point
/// plug per control point ("p0", "p1"...), each with an "x" `FloatPlug` and a
/// "y" plug of the instance's value type. Every number of the curve can so be
/// connected, computed and edited like any other plug, and undo, dirtiness
/// and hashing come from the plugs it is made of; the hash follows the child
/// order of the points, not their x order.
///
/// The point plugs are in the order they were added, which has nothing to do
/// with their x values; `getValue` orders them by x. The default is a whole
/// definition with its own number of points.
template<typename T>
class SplinePlug : public ValuePlug
{

	public :

		using ValueType = T;
		using XPlugType = FloatPlug;
		using YPlugType = typename Detail::SplinePlugTraits<T>::YPlugType;

		/// Builds the "interpolation" plug and one point plug per default
		/// point, each child holding, and defaulting to, the default
		/// definition's numbers.
		explicit SplinePlug(
			const std::string &name = defaultName<SplinePlug>(),
			Direction direction = In,
			const T &defaultValue = T(),
			unsigned flags = Default
		);
		~SplinePlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( SplinePlug, Detail::SplinePlugTraits<T>::typeId, Detail::SplinePlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = SplinePlug;

		/// Value plugs without children (points still to receive their x and
		/// y), and value plugs with exactly an "x" `FloatPlug` and a "y" plug
		/// of the instance's y type. Anything while the plug has no children.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// The same default definition and flags, with counterparts of the
		/// point plugs under their names, each holding its own defaults.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		const T &defaultValue() const;

		/// Writes the points in x order into the point plugs in child order,
		/// reusing existing point plugs by position, adding any that are
		/// needed and removing the surplus. An interpolation outside the
		/// enumeration is clamped. Every change is an ordinary undoable edit.
		/// Throws, changing nothing, when the "interpolation" plug or the x or
		/// y plug of a point plug that would be reused is missing.
		void setValue( const T &value );
		/// The definition the children hold, its points ordered by x (points
		/// of equal x in child order).
		T getValue() const;

		/// The child named "interpolation", when it is an `IntPlug`.
		IntPlug *interpolationPlug();
		const IntPlug *interpolationPlug() const;

		unsigned numPoints() const;
		/// Appends a point plug at x 0, y 0 and returns its index.
		unsigned addPoint();
		/// Throws "Point index out of range." for an index at or beyond
		/// `numPoints()`.
		void removePoint( unsigned index );
		/// Removes every point plug, the last first.
		void clearPoints();

		/// The point plug of that index, or null when that child is not a
		/// value plug. Throws "Point index out of range." for an index at or
		/// beyond `numPoints()`.
		ValuePlug *pointPlug( unsigned index );
		const ValuePlug *pointPlug( unsigned index ) const;
		/// The x and y plugs of a point. These throw "Child Plug for x point
		/// position has been removed." (or y) when the point plug has no such
		/// child of the expected type.
		XPlugType *pointXPlug( unsigned index );
		const XPlugType *pointXPlug( unsigned index ) const;
		YPlugType *pointYPlug( unsigned index );
		const YPlugType *pointYPlug( unsigned index ) const;

		/// Sets the default definition, then makes it every child's default.
		void setToDefault() override;
		/// False without evaluating anything when any number comes from a
		/// computed output; otherwise whether `getValue()` equals the default.
		bool isSetToDefault() const override;
		/// Makes the current curve the default, undoably, for the children and
		/// for the plug's own default definition.
		void resetDefault() override;
		/// The type, then the default definition: only the default plays a
		/// part, not the current values.
		Tavrix::MurmurHash defaultHash() const override;

	private :

		ValuePlugPtr newPointPlug( typename T::XType x, const typename T::YType &y ) const;
		const IntPlug *requiredInterpolationPlug() const;

		T m_defaultValue;

		static size_t g_firstPlugIndex;

};

using SplineffPlug = SplinePlug<SplineDefinitionff>;
using SplinefColor3fPlug = SplinePlug<SplineDefinitionfColor3f>;
using SplinefColor4fPlug = SplinePlug<SplineDefinitionfColor4f>;

TAVRIX_DECLARE_PTR( SplineffPlug )
TAVRIX_DECLARE_PTR( SplinefColor3fPlug )
TAVRIX_DECLARE_PTR( SplinefColor4fPlug )

extern template class SplinePlug<SplineDefinitionff>;
extern template class SplinePlug<SplineDefinitionfColor3f>;
extern template class SplinePlug<SplineDefinitionfColor4f>;

} // namespace Korvel
