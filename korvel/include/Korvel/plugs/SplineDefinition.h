#pragma once

#include "Tavrix/Spline.h"

#include <cstdint>
#include <map>

namespace Korvel
{

/// How a `SplineDefinition` is turned into an evaluable curve. Other numbers
/// may be stored; they convert with the Catmull-Rom basis and no end-point
/// repetition.
enum class SplineDefinitionInterpolation : int32_t
{
	Linear = 0,
	CatmullRom = 1,
	BSpline = 2,
	MonotoneCubic = 3
};

/// A curve as users edit it: control points keyed by x and one interpolation
/// kind. It is not itself evaluable: `spline()` converts it into the core
/// library's curve type `T` (a `Tavrix::Spline`), choosing the basis,
/// generating Bézier control points for a monotone cubic and repeating the
/// end points as often as the basis needs for the curve to reach them.
///
/// A plain value, copied and compared by value. Const operations may run on
/// any number of threads at once.
template<typename T>
class SplineDefinition
{

	public :

		using XType = typename T::XType;
		using YType = typename T::YType;
		using PointContainer = typename T::PointContainer;
		using Point = typename PointContainer::value_type;

		/// No points, Catmull-Rom interpolation.
		SplineDefinition();
		SplineDefinition( const PointContainer &points, SplineDefinitionInterpolation interpolation );

		/// Points sharing an x keep the order in which they were inserted.
		PointContainer points;
		SplineDefinitionInterpolation interpolation;

		/// Same interpolation, and the same points in map order, with float
		/// equality in x and every channel of y (NaN equals nothing, 0 equals
		/// -0).
		bool operator == ( const SplineDefinition &other ) const;
		bool operator != ( const SplineDefinition &other ) const;

		/// How many times `spline()` makes each end point appear: 2 for
		/// Catmull-Rom, 3 for B-spline, 1 otherwise.
		int endPointMultiplicity() const;

		/// The evaluable curve. A monotone cubic with two or more points
		/// becomes Bézier segments whose control points give each segment the
		/// tangents of the Fritsch–Carlson method, with flat end tangents and
		/// each channel of y treated on its own. Builds a new point map on
		/// every call.
		T spline() const;

		/// The reverse of the end-point repetition of `spline()`: when the
		/// first and last points are each repeated `endPointMultiplicity()`
		/// times as identical copies, removes the repetitions and returns
		/// true. Returns false, changing nothing, when there are fewer than
		/// twice that many points or the copies differ. With a multiplicity
		/// of 1 it changes nothing and reports whether there are two points.
		bool trimEndPoints();

};

using SplineDefinitionff = SplineDefinition<Tavrix::Splineff>;
using SplineDefinitionfColor3f = SplineDefinition<Tavrix::SplinefColor3f>;
using SplineDefinitionfColor4f = SplineDefinition<Tavrix::SplinefColor4f>;

extern template class SplineDefinition<Tavrix::Splineff>;
extern template class SplineDefinition<Tavrix::SplinefColor3f>;
extern template class SplineDefinition<Tavrix::SplinefColor4f>;

} // namespace Korvel
