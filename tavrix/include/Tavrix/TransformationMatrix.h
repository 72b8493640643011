#pragma once

#include "Tavrix/MurmurHash.h"

#include "Imath/ImathEuler.h"
#include "Imath/ImathMatrix.h"
#include "Imath/ImathQuat.h"
#include "Imath/ImathVec.h"

namespace Tavrix
{

/// A transform kept as the components it is built from rather than as a
/// matrix, so that each can be read and edited on its own: a scale and a
/// shear about a scale pivot, a rotation (with a rotation orientation
/// applied before it) about a rotate pivot, and a translation. Each pivot
/// has a translation that compensates for moving it.
///
/// `transform()` composes them, for row vectors (p' = p * M) as Imath does,
/// in this order:
///
///     M = T(-scalePivot) * S(scale) * Sh(shear) * T(scalePivot) * T(scalePivotTranslation)
///       * T(-rotatePivot) * R(rotationOrientation) * R(rotate) * T(rotatePivot)
///       * T(rotatePivotTranslation) * T(translate)
///
/// The default is the identity: unit scale, everything else zero.
template<typename T>
class TransformationMatrix
{

	public :

		using Vec = Imath::Vec3<T>;

		TransformationMatrix()
			:	scalePivot( 0 ), scale( 1 ), shear( 0 ), scalePivotTranslation( 0 ),
				rotatePivot( 0 ), rotationOrientation(), rotate(), rotatePivotTranslation( 0 ),
				translate( 0 )
		{
		}

		TransformationMatrix( const Vec &newScale, const Imath::Euler<T> &newRotate, const Vec &newTranslate )
			:	TransformationMatrix()
		{
			scale = newScale;
			rotate = newRotate;
			translate = newTranslate;
		}

		Vec scalePivot;
		Vec scale;
		/// The xy, xz and yz shear factors.
		Vec shear;
		Vec scalePivotTranslation;
		Vec rotatePivot;
		Imath::Quat<T> rotationOrientation;
		Imath::Euler<T> rotate;
		Vec rotatePivotTranslation;
		Vec translate;

		/// The matrix of the transform.
		Imath::Matrix44<T> transform() const
		{
			using M = Imath::Matrix44<T>;
			M result;
			result *= M().setTranslation( -scalePivot );
			result *= M().setScale( scale );
			result *= M().setShear( shear );
			result *= M().setTranslation( scalePivot );
			result *= M().setTranslation( scalePivotTranslation );
			result *= M().setTranslation( -rotatePivot );
			result *= rotationOrientation.toMatrix44();
			result *= rotate.toMatrix44();
			result *= M().setTranslation( rotatePivot );
			result *= M().setTranslation( rotatePivotTranslation );
			result *= M().setTranslation( translate );
			return result;
		}

		/// Equal components, comparing the rotation's angles and order.
		bool operator == ( const TransformationMatrix &other ) const
		{
			return
				scalePivot == other.scalePivot &&
				scale == other.scale &&
				shear == other.shear &&
				scalePivotTranslation == other.scalePivotTranslation &&
				rotatePivot == other.rotatePivot &&
				rotationOrientation == other.rotationOrientation &&
				static_cast<const Vec &>( rotate ) == static_cast<const Vec &>( other.rotate ) &&
				rotate.order() == other.rotate.order() &&
				rotatePivotTranslation == other.rotatePivotTranslation &&
				translate == other.translate
			;
		}

		bool operator != ( const TransformationMatrix &other ) const
		{
			return !( *this == other );
		}

};

using TransformationMatrixf = TransformationMatrix<float>;
using TransformationMatrixd = TransformationMatrix<double>;

/// Appends every component in declaration order, the rotation as its angles
/// and then its order (not its raw bytes, whose padding is undefined).
template<typename T>
void murmurHashAppend( MurmurHash &h, const TransformationMatrix<T> &value )
{
	h.append( value.scalePivot );
	h.append( value.scale );
	h.append( value.shear );
	h.append( value.scalePivotTranslation );
	h.append( value.rotatePivot );
	h.append( value.rotationOrientation );
	h.append( static_cast<const Imath::Vec3<T> &>( value.rotate ) );
	h.append( static_cast<int>( value.rotate.order() ) );
	h.append( value.rotatePivotTranslation );
	h.append( value.translate );
}

} // namespace Tavrix
