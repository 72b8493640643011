#pragma once

#include "Tavrix/TypedData.h"

#include <cstdint>

namespace Tavrix
{

namespace GeometricData
{

/// What a geometric value stands for. It takes part in equality and
/// hashing: a point and a vector of the same components are different
/// values. Held as a 32-bit integer, so values beyond the named ones can be
/// stored and passed on as they are.
enum Interpretation : std::int32_t
{
	None = 0,
	Point = 1,
	Normal = 2,
	Vector = 3,
	Color = 4,
	UV = 5
};

} // namespace GeometricData

/// Typed data of a geometric value (a vector, or a vector of them) with an
/// interpretation. The interpretation belongs to the data object, not to
/// the shared value: setting it on a copy leaves the original as it was.
/// The class has the type id and name of `TypedData<T>`.
template<typename T>
class GeometricTypedData : public TypedData<T>
{

	public :

		using Interpretation = GeometricData::Interpretation;

		GeometricTypedData();
		explicit GeometricTypedData( const T &value, Interpretation interpretation = GeometricData::None );
		~GeometricTypedData() override;

		/// Replaces the value, keeping the interpretation.
		GeometricTypedData &operator = ( const T &value );
		/// Shares `other`'s value and takes its interpretation.
		GeometricTypedData &operator = ( const GeometricTypedData &other );

		Interpretation getInterpretation() const { return m_interpretation; }
		void setInterpretation( Interpretation interpretation ) { m_interpretation = interpretation; }

		boost::intrusive_ptr<GeometricTypedData> copy() const
		{
			return boost::static_pointer_cast<GeometricTypedData>( Object::copy() );
		}

		using TypedData<T>::hash;
		using TypedData<T>::memoryUsage;

		/// Equal values and equal interpretations.
		bool isEqualTo( const Object *other ) const override;
		/// The value's hash, then the interpretation.
		void hash( MurmurHash &h ) const override;

	protected :

		void copyFrom( const Object *other, Object::CopyContext *context ) override;

	private :

		Interpretation m_interpretation;

};

template<typename T>
GeometricTypedData<T>::GeometricTypedData()
	: m_interpretation( GeometricData::None )
{
}

template<typename T>
GeometricTypedData<T>::GeometricTypedData( const T &value, Interpretation interpretation )
	: TypedData<T>( value ), m_interpretation( interpretation )
{
}

template<typename T>
GeometricTypedData<T>::~GeometricTypedData() = default;

template<typename T>
GeometricTypedData<T> &GeometricTypedData<T>::operator = ( const T &value )
{
	TypedData<T>::operator = ( value );
	return *this;
}

template<typename T>
GeometricTypedData<T> &GeometricTypedData<T>::operator = ( const GeometricTypedData &other )
{
	TypedData<T>::operator = ( other );
	m_interpretation = other.m_interpretation;
	return *this;
}

template<typename T>
bool GeometricTypedData<T>::isEqualTo( const Object *other ) const
{
	return
		TypedData<T>::isEqualTo( other ) &&
		static_cast<const GeometricTypedData *>( other )->m_interpretation == m_interpretation
	;
}

template<typename T>
void GeometricTypedData<T>::hash( MurmurHash &h ) const
{
	TypedData<T>::hash( h );
	h.append( static_cast<int>( m_interpretation ) );
}

template<typename T>
void GeometricTypedData<T>::copyFrom( const Object *other, Object::CopyContext *context )
{
	TypedData<T>::copyFrom( other, context );
	m_interpretation = static_cast<const GeometricTypedData *>( other )->m_interpretation;
}

} // namespace Tavrix

/// Declares a geometric data class of the library, as
/// `TAVRIX_DECLARE_TYPEDDATA` does for plain ones. Use in namespace `Tavrix`.
#define TAVRIX_DECLARE_GEOMETRICTYPEDDATA( NAME, TYPEID, ... ) \
	TAVRIX_TYPEDDATA_TYPE( TYPEID, #NAME, __VA_ARGS__ ) \
	extern template class Tavrix::GeometricTypedData<__VA_ARGS__>; \
	using NAME = Tavrix::GeometricTypedData<__VA_ARGS__>; \
	TAVRIX_DECLARE_PTR( NAME )

/// Instantiates and registers a geometric data class. Use once, at global
/// scope of a source.
#define TAVRIX_DEFINE_GEOMETRICTYPEDDATA( TYPE ) \
	template class Tavrix::TypedData<TYPE::ValueType>; \
	template class Tavrix::GeometricTypedData<TYPE::ValueType>; \
	TAVRIX_DEFINE_OBJECT( TYPE )
