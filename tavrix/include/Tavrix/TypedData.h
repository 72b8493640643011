#pragma once

#include "Tavrix/Data.h"
#include "Tavrix/SharedDataHolder.h"
#include "Tavrix/ValueFunctions.h"

#include <cstring>

namespace Tavrix
{

/// Data holding one value of type `T`, in a copy-on-write holder
/// (`SharedDataHolder`): `copy()` shares the holder, and `writable()` gives
/// this object a holder of its own first when the holder is shared. The
/// address of the value (`&readable()`) therefore stays the same until this
/// object is written, which lets contexts point straight at values inside
/// data they keep alive. Default-constructed objects of one type share one
/// holder of the default value in the same way.
///
/// A shared object may be read, hashed, measured and copied from many
/// threads at once; writing needs the object to oneself, as usual.
///
/// Equality, hashing and memory usage go through the customization points
/// of ValueFunctions.h (`operator ==`, `murmurHashAppend`, `memoryUsage`).
/// The hash is the type id followed by the 128-bit hash of the value, which
/// the holder caches.
///
/// Each value type is one class, with its own type id and name, declared
/// with `TAVRIX_DECLARE_TYPEDDATA` and registered with
/// `TAVRIX_DEFINE_TYPEDDATA`.
template<typename T>
class TypedData : public Data
{

	public :

		using ValueType = T;
		using Holder = SharedDataHolder<T>;

		/// Holds `T()`; the Imath vectors and colours hold zero.
		TypedData();
		explicit TypedData( const T &value );
		~TypedData() override;

		/// Replaces the value. A shared holder is left to its other owners.
		TypedData &operator = ( const T &value );
		/// Shares `other`'s value, as a copy does.
		TypedData &operator = ( const TypedData &other );

		/// Run-time typing: each instance has its own id and name, given by
		/// specialising `staticTypeId` and `staticTypeName`
		/// (`TAVRIX_TYPEDDATA_TYPE`). The base is always `Data`.
		static TypeId staticTypeId();
		static const char *staticTypeName();
		static TypeId baseTypeId() { return Data::staticTypeId(); }
		static const char *baseTypeName() { return Data::staticTypeName(); }
		TypeId typeId() const override { return staticTypeId(); }
		const char *typeName() const override { return staticTypeName(); }
		bool isInstanceOf( TypeId typeId ) const override
		{
			return typeId == staticTypeId() || Data::isInstanceOf( typeId );
		}
		bool isInstanceOf( const char *typeName ) const override
		{
			return !std::strcmp( typeName, staticTypeName() ) || Data::isInstanceOf( typeName );
		}
		static bool inheritsFrom( TypeId typeId )
		{
			return Data::staticTypeId() == typeId || Data::inheritsFrom( typeId );
		}
		static bool inheritsFrom( const char *typeName )
		{
			return !std::strcmp( Data::staticTypeName(), typeName ) || Data::inheritsFrom( typeName );
		}

		const T &readable() const { return m_data->readable(); }
		/// The value for writing; detaches from a shared holder first. The
		/// reference is for writing now, not to keep: asking for the hash
		/// caches it, and later writes through an old reference are not seen
		/// by the cache.
		T &writable();

		/// A copy that shares the value until either side writes.
		boost::intrusive_ptr<TypedData> copy() const
		{
			return boost::static_pointer_cast<TypedData>( Object::copy() );
		}

		using Data::hash;
		using Data::memoryUsage;

		/// Equal types and equal values; objects sharing a holder are equal
		/// without comparing (so even a NaN equals itself there).
		bool isEqualTo( const Object *other ) const override;
		void hash( MurmurHash &h ) const override;
		/// The object, and its holder once however many objects share it.
		void memoryUsage( MemoryAccumulator &accumulator ) const override;

	protected :

		void copyFrom( const Object *other, CopyContext *context ) override;

	private :

		/// The holder of `T()` that default-constructed objects share, so that
		/// making one (as every copy does before it takes the value it
		/// copies) allocates no holder.
		static Holder *defaultHolder();

		boost::intrusive_ptr<Holder> m_data;

};

template<typename T>
TypedData<T>::TypedData()
	: m_data( defaultHolder() )
{
}

template<typename T>
TypedData<T>::TypedData( const T &value )
	: m_data( new Holder( value ) )
{
}

template<typename T>
TypedData<T>::~TypedData() = default;

template<typename T>
TypedData<T> &TypedData<T>::operator = ( const T &value )
{
	if( m_data->refCount() > 1 )
	{
		m_data = new Holder( value );
	}
	else
	{
		m_data->writable() = value;
	}
	return *this;
}

template<typename T>
TypedData<T> &TypedData<T>::operator = ( const TypedData &other )
{
	m_data = other.m_data;
	return *this;
}

template<typename T>
T &TypedData<T>::writable()
{
	// Only this object can add owners to a holder it alone owns, so a count
	// of one cannot rise while we write.
	if( m_data->refCount() > 1 )
	{
		m_data = new Holder( m_data->readable() );
	}
	return m_data->writable();
}

template<typename T>
bool TypedData<T>::isEqualTo( const Object *other ) const
{
	if( !Data::isEqualTo( other ) )
	{
		return false;
	}
	const TypedData *typedOther = static_cast<const TypedData *>( other );
	return m_data == typedOther->m_data || Detail::valueEqual( readable(), typedOther->readable() );
}

template<typename T>
void TypedData<T>::hash( MurmurHash &h ) const
{
	Data::hash( h );
	h.append( m_data->hash() );
}

template<typename T>
void TypedData<T>::memoryUsage( MemoryAccumulator &accumulator ) const
{
	Data::memoryUsage( accumulator );
	accumulator.accumulate( sizeof( m_data ) );
	accumulator.accumulate( m_data.get(), m_data->memoryUsage() );
}

template<typename T>
typename TypedData<T>::Holder *TypedData<T>::defaultHolder()
{
	// Never released, so that it outlives every static holding such data.
	static Holder *g_defaultHolder = [] {
		Holder *result = new Holder();
		result->addRef();
		return result;
	}();
	return g_defaultHolder;
}

template<typename T>
void TypedData<T>::copyFrom( const Object *other, CopyContext *context )
{
	Data::copyFrom( other, context );
	m_data = static_cast<const TypedData *>( other )->m_data;
}

} // namespace Tavrix

/// Gives `Tavrix::TypedData<VALUETYPE>` its type id and name. Use at global
/// scope or in namespace `Tavrix`, before the class is used; the value type
/// comes last so that it may contain commas. Libraries declaring data in
/// their own namespaces use this, then an alias of their own:
///
///     TAVRIX_TYPEDDATA_TYPE( 120001, "MyLib::WidgetData", MyLib::Widget )
///     namespace MyLib { using WidgetData = Tavrix::TypedData<Widget>; }
///
/// and `TAVRIX_DEFINE_TYPEDDATA( MyLib::WidgetData )` in one source.
#define TAVRIX_TYPEDDATA_TYPE( TYPEID, TYPENAME, ... ) \
	template<> inline Tavrix::TypeId Tavrix::TypedData<__VA_ARGS__>::staticTypeId() { return TYPEID; } \
	template<> inline const char *Tavrix::TypedData<__VA_ARGS__>::staticTypeName() { return TYPENAME; } \
	extern template class Tavrix::TypedData<__VA_ARGS__>;

/// Declares a data class of the library, `NAME` (whose type name is
/// "NAME"), and its pointer types. Use in namespace `Tavrix`:
///
///     TAVRIX_DECLARE_TYPEDDATA( FloatData, FloatDataTypeId, float )
#define TAVRIX_DECLARE_TYPEDDATA( NAME, TYPEID, ... ) \
	TAVRIX_TYPEDDATA_TYPE( TYPEID, #NAME, __VA_ARGS__ ) \
	using NAME = Tavrix::TypedData<__VA_ARGS__>; \
	TAVRIX_DECLARE_PTR( NAME )

/// Instantiates a data class declared with `TAVRIX_DECLARE_TYPEDDATA` or
/// `TAVRIX_TYPEDDATA_TYPE`, and registers it (type, name, base `Data`,
/// creator) when the library holding this line is loaded. Use once, at
/// global scope of a source.
#define TAVRIX_DEFINE_TYPEDDATA( TYPE ) \
	template class Tavrix::TypedData<TYPE::ValueType>; \
	TAVRIX_DEFINE_OBJECT( TYPE )
