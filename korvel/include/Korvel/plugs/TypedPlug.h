#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/SimpleTypedData.h"

namespace Korvel
{

namespace Detail
{

template<typename T>
struct TypedPlugTraits;

#define KORVEL_TYPEDPLUG_TRAITS( VALUETYPE, NAME ) \
	template<> \
	struct TypedPlugTraits<VALUETYPE> \
	{ \
		static constexpr Tavrix::TypeId typeId = NAME##TypeId; \
		static constexpr const char *typeName = "Korvel::" #NAME; \
	};

KORVEL_TYPEDPLUG_TRAITS( bool, BoolPlug )
KORVEL_TYPEDPLUG_TRAITS( Imath::M33f, M33fPlug )
KORVEL_TYPEDPLUG_TRAITS( Imath::M44f, M44fPlug )
KORVEL_TYPEDPLUG_TRAITS( Imath::Box2f, AtomicBox2fPlug )
KORVEL_TYPEDPLUG_TRAITS( Imath::Box3f, AtomicBox3fPlug )
KORVEL_TYPEDPLUG_TRAITS( Imath::Box2i, AtomicBox2iPlug )

#undef KORVEL_TYPEDPLUG_TRAITS

} // namespace Detail

/// A plug holding one value of `T` as a single value object, with a default
/// and no limits: `BoolPlug`, the matrix plugs `M33fPlug` and `M44fPlug`, and
/// the atomic box plugs, which hold a whole box as one value (empty and
/// inverted boxes included).
///
/// `BoolPlug` is the switch of the graph; it takes inputs from numeric and
/// string plugs too, converting their values (a number is true when it is
/// not zero, a text when it is not empty). The others take only their own
/// type.
template<typename T>
class TypedPlug : public ValuePlug
{

	public :

		using ValueType = T;
		using DataType = Tavrix::TypedData<T>;

		explicit TypedPlug(
			const std::string &name = defaultName<TypedPlug>(),
			Direction direction = In,
			const T &defaultValue = T(),
			unsigned flags = Default
		);
		~TypedPlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( TypedPlug, Detail::TypedPlugTraits<T>::typeId, Detail::TypedPlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = TypedPlug;

		bool acceptsInput( const Plug *input ) const override;
		/// Keeps the default and the flags, but neither the value nor the
		/// input.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		const T &defaultValue() const;

		/// Sets the value unchanged: undoably on an unconnected input plug, as
		/// the result of the compute in progress on an output or connected
		/// plug.
		void setValue( const T &value );
		/// The value in the current context.
		T getValue( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;

		/// Takes the value of a plug of this type. Throws "Unsupported plug
		/// type" for any other source.
		void setFrom( const ValuePlug *other ) override;

};

template<>
bool TypedPlug<bool>::acceptsInput( const Plug *input ) const;
template<>
void TypedPlug<bool>::setFrom( const ValuePlug *other );

using BoolPlug = TypedPlug<bool>;
using M33fPlug = TypedPlug<Imath::M33f>;
using M44fPlug = TypedPlug<Imath::M44f>;
using AtomicBox2fPlug = TypedPlug<Imath::Box2f>;
using AtomicBox3fPlug = TypedPlug<Imath::Box3f>;
using AtomicBox2iPlug = TypedPlug<Imath::Box2i>;

TAVRIX_DECLARE_PTR( BoolPlug )
TAVRIX_DECLARE_PTR( M33fPlug )
TAVRIX_DECLARE_PTR( M44fPlug )
TAVRIX_DECLARE_PTR( AtomicBox2fPlug )
TAVRIX_DECLARE_PTR( AtomicBox3fPlug )
TAVRIX_DECLARE_PTR( AtomicBox2iPlug )

extern template class TypedPlug<bool>;
extern template class TypedPlug<Imath::M33f>;
extern template class TypedPlug<Imath::M44f>;
extern template class TypedPlug<Imath::Box2f>;
extern template class TypedPlug<Imath::Box3f>;
extern template class TypedPlug<Imath::Box2i>;

} // namespace Korvel
