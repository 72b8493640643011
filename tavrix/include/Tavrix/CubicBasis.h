#pragma once

#include "Tavrix/MurmurHash.h"

#include "Imath/ImathMatrix.h"

namespace Tavrix
{

/// The basis of a piecewise cubic curve: a 4 × 4 matrix that turns four
/// consecutive control points into the cubic of one segment, and the step
/// from the first point of one segment to the first point of the next.
///
/// The matrix is stored in the conventional form: row 0 holds the
/// coefficients of t³, row 1 of t², row 2 of t and row 3 the constant terms,
/// and column j weights the segment's j-th point. So the point of a segment
/// at parameter t in [0, 1] is
///
///     [ t³ t² t 1 ] · matrix · [ p0 p1 p2 p3 ]ᵀ
///
/// The four factory bases are built once, on first use, and are safe to ask
/// for from many threads at once.
template<typename T>
class CubicBasis
{

	public :

		using BaseType = T;
		using MatrixType = Imath::Matrix44<T>;

		CubicBasis( const MatrixType &basisMatrix, int basisStep ) : matrix( basisMatrix ), step( basisStep ) {}

		MatrixType matrix;
		int step;

		bool operator == ( const CubicBasis &other ) const { return step == other.step && matrix == other.matrix; }
		bool operator != ( const CubicBasis &other ) const { return !( *this == other ); }

		/// The weights of the segment's four points at parameter t.
		template<typename S>
		void coefficients( S t, S &c0, S &c1, S &c2, S &c3 ) const;
		template<typename S>
		void coefficients( S t, S c[4] ) const;

		/// The segment's point at parameter t.
		template<typename S, typename U>
		U operator() ( S t, const U &p0, const U &p1, const U &p2, const U &p3 ) const;

		/// Straight lines between consecutive points. Only the first two
		/// columns are in use, so a segment reads two points.
		static const CubicBasis &linear();
		/// The uniform Catmull-Rom basis: passes through every inner point.
		static const CubicBasis &catmullRom();
		/// The uniform cubic B-spline basis: smooth, approximating.
		static const CubicBasis &bSpline();
		/// The cubic Bézier basis with a step of 3: each segment runs from a
		/// key point through two control points to the next key point.
		static const CubicBasis &bezier();

};

using CubicBasisf = CubicBasis<float>;
using CubicBasisd = CubicBasis<double>;

/// Appends the matrix's raw bytes in one append, then the step as a 4-byte
/// integer.
template<typename T>
void murmurHashAppend( MurmurHash &h, const CubicBasis<T> &basis );

template<typename T>
template<typename S>
inline void CubicBasis<T>::coefficients( S t, S &c0, S &c1, S &c2, S &c3 ) const
{
	const S t2 = t * t;
	const S t3 = t2 * t;
	c0 = matrix[0][0] * t3 + matrix[1][0] * t2 + matrix[2][0] * t + matrix[3][0];
	c1 = matrix[0][1] * t3 + matrix[1][1] * t2 + matrix[2][1] * t + matrix[3][1];
	c2 = matrix[0][2] * t3 + matrix[1][2] * t2 + matrix[2][2] * t + matrix[3][2];
	c3 = matrix[0][3] * t3 + matrix[1][3] * t2 + matrix[2][3] * t + matrix[3][3];
}

template<typename T>
template<typename S>
inline void CubicBasis<T>::coefficients( S t, S c[4] ) const
{
	coefficients( t, c[0], c[1], c[2], c[3] );
}

template<typename T>
template<typename S, typename U>
inline U CubicBasis<T>::operator() ( S t, const U &p0, const U &p1, const U &p2, const U &p3 ) const
{
	S c0, c1, c2, c3;
	coefficients( t, c0, c1, c2, c3 );
	// Scaling the points rather than the weights keeps colour types as they
	// are: a scalar times an Imath vector would give a plain vector.
	U result = p0 * c0;
	result += p1 * c1;
	result += p2 * c2;
	result += p3 * c3;
	return result;
}

template<typename T>
const CubicBasis<T> &CubicBasis<T>::linear()
{
	static const CubicBasis g_linear(
		MatrixType(
			0, 0, 0, 0,
			0, 0, 0, 0,
			-1, 1, 0, 0,
			1, 0, 0, 0
		),
		1
	);
	return g_linear;
}

template<typename T>
const CubicBasis<T> &CubicBasis<T>::catmullRom()
{
	static const CubicBasis g_catmullRom(
		MatrixType(
			-0.5, 1.5, -1.5, 0.5,
			1, -2.5, 2, -0.5,
			-0.5, 0, 0.5, 0,
			0, 1, 0, 0
		),
		1
	);
	return g_catmullRom;
}

template<typename T>
const CubicBasis<T> &CubicBasis<T>::bSpline()
{
	const T sixth = T( 1 ) / T( 6 );
	const T twoThirds = T( 4 ) / T( 6 );
	static const CubicBasis g_bSpline(
		MatrixType(
			-sixth, 0.5, -0.5, sixth,
			0.5, -1, 0.5, 0,
			-0.5, 0, 0.5, 0,
			sixth, twoThirds, sixth, 0
		),
		1
	);
	return g_bSpline;
}

template<typename T>
const CubicBasis<T> &CubicBasis<T>::bezier()
{
	static const CubicBasis g_bezier(
		MatrixType(
			-1, 3, -3, 1,
			3, -6, 3, 0,
			-3, 3, 0, 0,
			1, 0, 0, 0
		),
		3
	);
	return g_bezier;
}

template<typename T>
inline void murmurHashAppend( MurmurHash &h, const CubicBasis<T> &basis )
{
	h.append( basis.matrix );
	h.append( basis.step );
}

extern template class CubicBasis<float>;
extern template class CubicBasis<double>;

} // namespace Tavrix
