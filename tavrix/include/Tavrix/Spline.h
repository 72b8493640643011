#pragma once

#include "Tavrix/CubicBasis.h"
#include "Tavrix/Exception.h"
#include "Tavrix/MurmurHash.h"

#include "Imath/ImathColor.h"
#include "Imath/ImathInterval.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

namespace Tavrix
{

/// A piecewise cubic curve y(x) through control points, shaped by a
/// `CubicBasis`.
///
/// The points are kept in x order (points sharing an x keep their insertion
/// order). Segment k reads the points from index k × `basis.step` onwards,
/// as many as the basis has columns in use: four, or two for the linear
/// basis, whose last two columns are zero. There are as many segments as
/// fit in the points, and each segment is a cubic in a parameter t running
/// from 0 to 1, with the same weights for the x and the y of its points.
///
/// Evaluating at x finds the segment whose x range holds x, solves the
/// segment's x cubic for t and evaluates its y cubic there. Before the first
/// segment the curve holds the first segment's start value and after the
/// last it holds the last segment's end value. To make an interpolating
/// curve reach its end points, repeat them: twice for Catmull-Rom, three
/// times for the B-spline basis. A spline with too few points for one
/// segment is the constant value of its first point, or zero when it has
/// none.
///
/// Const operations may be called from any number of threads at once.
template<typename X, typename Y>
class Spline
{

	public :

		using XType = X;
		using YType = Y;
		using Basis = CubicBasis<X>;
		using PointContainer = std::multimap<X, Y>;
		using Point = typename PointContainer::value_type;

		/// No points, Catmull-Rom basis.
		Spline() : basis( Basis::catmullRom() ) {}
		explicit Spline( const Basis &splineBasis ) : basis( splineBasis ) {}
		Spline( const Basis &splineBasis, const PointContainer &splinePoints ) : basis( splineBasis ), points( splinePoints ) {}

		Basis basis;
		PointContainer points;

		/// Equal bases and equal points in map order, with floating-point
		/// equality (NaN equals nothing).
		bool operator == ( const Spline &other ) const { return basis == other.basis && points == other.points; }
		bool operator != ( const Spline &other ) const { return !( *this == other ); }

		/// The x of every point, in map order.
		std::vector<X> keys() const;

		/// From the start of the first segment to the end of the last: the
		/// range over which the curve is not held constant. Empty when there
		/// is no segment.
		Imath::Interval<X> interval() const;

		/// Finds the segment that holds x, setting `segment` to its first
		/// point (`points.end()` when there is no segment), and returns the
		/// parameter in [0, 1] at which the segment's x equals x, clamped to
		/// the segment's ends outside it. Finds the segment by walking them
		/// in order, then solves by bisection, which stays robust where a
		/// segment's x is not monotonic in t. Throws
		/// `InvalidArgumentException` when the basis step is not positive.
		X solve( X x, typename PointContainer::const_iterator &segment ) const;

		/// The value of the curve at x.
		Y operator() ( X x ) const;

	private :

		size_t pointsPerSegment() const;
		size_t numSegments() const;

		/// The x and the y of a segment of `width` points at parameter t.
		X segmentX( typename PointContainer::const_iterator segment, size_t width, X t ) const;
		Y segmentY( typename PointContainer::const_iterator segment, size_t width, X t ) const;
		/// Either of them: the sum of the `part` of each point, weighted by
		/// the basis at t.
		template<typename V, typename Part>
		V segmentSum( typename PointContainer::const_iterator segment, size_t width, X t, Part part ) const;

};

using Splineff = Spline<float, float>;
using Splinedd = Spline<double, double>;
using SplinefColor3f = Spline<float, Imath::Color3f>;
using SplinefColor4f = Spline<float, Imath::Color4f>;

/// The basis (its matrix in one append, then its step as 4 bytes), then for
/// each point in map order its x and its y, each in an append of its own.
template<typename X, typename Y>
void murmurHashAppend( MurmurHash &h, const Spline<X, Y> &spline );

/// The bytes the spline occupies, its own and its points' tree nodes.
template<typename X, typename Y>
size_t memoryUsage( const Spline<X, Y> &spline );

template<typename X, typename Y>
std::vector<X> Spline<X, Y>::keys() const
{
	std::vector<X> result;
	result.reserve( points.size() );
	for( const Point &p : points )
	{
		result.push_back( p.first );
	}
	return result;
}

template<typename X, typename Y>
Imath::Interval<X> Spline<X, Y>::interval() const
{
	const size_t n = numSegments();
	if( !n )
	{
		return Imath::Interval<X>();
	}
	const size_t width = pointsPerSegment();
	auto last = points.begin();
	std::advance( last, ( n - 1 ) * basis.step );
	return Imath::Interval<X>( segmentX( points.begin(), width, X( 0 ) ), segmentX( last, width, X( 1 ) ) );
}

template<typename X, typename Y>
X Spline<X, Y>::solve( X x, typename PointContainer::const_iterator &segment ) const
{
	const size_t n = numSegments();
	if( !n )
	{
		segment = points.end();
		return X( 0 );
	}
	const size_t width = pointsPerSegment();
	segment = points.begin();

	for( size_t i = 0; i + 1 < n && !( x <= segmentX( segment, width, X( 1 ) ) ); ++i )
	{
		std::advance( segment, basis.step );
	}

	if( !( x > segmentX( segment, width, X( 0 ) ) ) )
	{
		return X( 0 );
	}
	if( !( x < segmentX( segment, width, X( 1 ) ) ) )
	{
		return X( 1 );
	}

	// The segment's x as a polynomial in t, so that each bisection step is
	// a few multiplications rather than a walk over the points.
	X keys[4] = { X( 0 ), X( 0 ), X( 0 ), X( 0 ) };
	auto it = segment;
	for( size_t i = 0; i < width; ++i, ++it )
	{
		keys[i] = it->first;
	}
	X polynomial[4];
	for( int row = 0; row < 4; ++row )
	{
		polynomial[row] = basis.matrix[row][0] * keys[0] + basis.matrix[row][1] * keys[1] + basis.matrix[row][2] * keys[2] + basis.matrix[row][3] * keys[3];
	}
	auto xAt = [&polynomial]( X t ) {
		return ( ( polynomial[0] * t + polynomial[1] ) * t + polynomial[2] ) * t + polynomial[3];
	};

	// Invariant: x( lo ) < x <= x( hi ). Stopping at the precision of t near
	// 1 bounds the loop (about 24 steps for float, 53 for double) where
	// halving towards 0 would otherwise run on through the denormals.
	X lo = X( 0 );
	X hi = X( 1 );
	while( hi - lo > std::numeric_limits<X>::epsilon() )
	{
		const X mid = ( lo + hi ) / X( 2 );
		if( xAt( mid ) < x )
		{
			lo = mid;
		}
		else
		{
			hi = mid;
		}
	}
	return x - xAt( lo ) < xAt( hi ) - x ? lo : hi;
}

template<typename X, typename Y>
Y Spline<X, Y>::operator() ( X x ) const
{
	typename PointContainer::const_iterator segment;
	const X t = solve( x, segment );
	if( segment == points.end() )
	{
		return points.empty() ? Y( 0 ) : points.begin()->second;
	}
	return segmentY( segment, pointsPerSegment(), t );
}

template<typename X, typename Y>
size_t Spline<X, Y>::pointsPerSegment() const
{
	for( int column = 3; column > 0; --column )
	{
		for( int row = 0; row < 4; ++row )
		{
			if( basis.matrix[row][column] != X( 0 ) )
			{
				return column + 1;
			}
		}
	}
	return 1;
}

template<typename X, typename Y>
size_t Spline<X, Y>::numSegments() const
{
	if( basis.step < 1 )
	{
		throw InvalidArgumentException( "Spline basis step must be at least 1" );
	}
	const size_t width = pointsPerSegment();
	if( points.size() < width )
	{
		return 0;
	}
	return ( points.size() - width ) / basis.step + 1;
}

template<typename X, typename Y>
X Spline<X, Y>::segmentX( typename PointContainer::const_iterator segment, size_t width, X t ) const
{
	return segmentSum<X>( segment, width, t, [] ( const auto &point ) -> const X & { return point.first; } );
}

template<typename X, typename Y>
Y Spline<X, Y>::segmentY( typename PointContainer::const_iterator segment, size_t width, X t ) const
{
	return segmentSum<Y>( segment, width, t, [] ( const auto &point ) -> const Y & { return point.second; } );
}

template<typename X, typename Y>
template<typename V, typename Part>
V Spline<X, Y>::segmentSum( typename PointContainer::const_iterator segment, size_t width, X t, Part part ) const
{
	X c[4];
	basis.coefficients( t, c );
	// Scaling the points rather than the weights keeps colour types as they
	// are: a scalar times an Imath vector would give a plain vector.
	V result = part( *segment ) * c[0];
	for( size_t i = 1; i < width; ++i )
	{
		++segment;
		result += part( *segment ) * c[i];
	}
	return result;
}

template<typename X, typename Y>
void murmurHashAppend( MurmurHash &h, const Spline<X, Y> &spline )
{
	murmurHashAppend( h, spline.basis );
	for( const auto &p : spline.points )
	{
		h.append( p.first );
		h.append( p.second );
	}
}

template<typename X, typename Y>
size_t memoryUsage( const Spline<X, Y> &spline )
{
	// Each point lives in a tree node of its own, beside three links and a
	// colour word.
	const size_t nodeSize = sizeof( typename Spline<X, Y>::Point ) + 4 * sizeof( void * );
	return sizeof( Spline<X, Y> ) + spline.points.size() * nodeSize;
}

extern template class Spline<float, float>;
extern template class Spline<double, double>;
extern template class Spline<float, Imath::Color3f>;
extern template class Spline<float, Imath::Color4f>;

} // namespace Tavrix
