#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/CompoundObject.h"
#include "Tavrix/ObjectVector.h"
#include "Tavrix/PathMatcherData.h"
#include "Tavrix/VectorTypedData.h"

namespace Korvel
{

namespace Detail
{

template<typename T>
struct TypedObjectPlugTraits;

#define KORVEL_TYPEDOBJECTPLUG_TRAITS( VALUETYPE, NAME ) \
	template<> \
	struct TypedObjectPlugTraits<VALUETYPE> \
	{ \
		static constexpr Tavrix::TypeId typeId = NAME##TypeId; \
		static constexpr const char *typeName = "Korvel::" #NAME; \
	};

KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::Object, ObjectPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::BoolVectorData, BoolVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::IntVectorData, IntVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::FloatVectorData, FloatVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::StringVectorData, StringVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::InternedStringVectorData, InternedStringVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::V2iVectorData, V2iVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::V3fVectorData, V3fVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::Color3fVectorData, Color3fVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::M44fVectorData, M44fVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::M33fVectorData, M33fVectorDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::ObjectVector, ObjectVectorPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::CompoundObject, CompoundObjectPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::CompoundData, AtomicCompoundDataPlug )
KORVEL_TYPEDOBJECTPLUG_TRAITS( Tavrix::PathMatcherData, PathMatcherDataPlug )

#undef KORVEL_TYPEDOBJECTPLUG_TRAITS

} // namespace Detail

/// A plug whose value is a whole core-library object of type `T`: any object,
/// a vector of values or of objects, a compound object or compound data, or a
/// path matcher.
///
/// Values pass in and out as shared pointers to const objects and are never
/// copied on the way, so a long vector or a big compound object moves between
/// plugs, caches and computations for the price of a reference count. Once
/// handed to `setValue` an object belongs to the graph as much as to the
/// caller: the plug, the undo queue and the caches share it, so it must not be
/// changed afterwards. Only the default is copied, so that the caller keeps
/// the freedom to change the object it passed to the constructor.
///
/// Each instance takes inputs of its own type only (the instances do not
/// derive from one another, so an `ObjectPlug` refuses a `CompoundObjectPlug`);
/// `CompoundObjectPlug` also takes an `AtomicCompoundDataPlug`, converting the
/// compound data into a compound object that shares its members.
template<typename T>
class TypedObjectPlug : public ValuePlug
{

	public :

		using ValueType = T;
		using ValuePtr = boost::intrusive_ptr<T>;
		using ConstValuePtr = boost::intrusive_ptr<const T>;

		/// Stores a copy of `defaultValue`, which must not be null (throws
		/// `Tavrix::InvalidArgumentException`).
		TypedObjectPlug(
			const std::string &name,
			Direction direction,
			ConstValuePtr defaultValue,
			unsigned flags = Default
		);
		~TypedObjectPlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( TypedObjectPlug, Detail::TypedObjectPlugTraits<T>::typeId, Detail::TypedObjectPlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = TypedObjectPlug;

		bool acceptsInput( const Plug *input ) const override;
		/// Keeps the default (copied again) and the flags, but neither the
		/// value nor the input.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The plug's own default object, valid while the plug lives and its
		/// default is not reset.
		const T *defaultValue() const;

		/// Stores `value` itself, uncopied: undoably on an unconnected input
		/// plug (recording nothing when it equals the current value), as the
		/// result of the compute in progress on an output or connected plug.
		/// Throws `Tavrix::InvalidArgumentException` for a null value.
		void setValue( ConstValuePtr value );
		/// The value in the current context; for an unconnected input plug
		/// the stored object itself.
		ConstValuePtr getValue( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;

		/// Shares the value of a plug of this type. Throws "Unsupported plug
		/// type" for any other source.
		void setFrom( const ValuePlug *other ) override;

};

template<>
bool TypedObjectPlug<Tavrix::CompoundObject>::acceptsInput( const Plug *input ) const;
template<>
void TypedObjectPlug<Tavrix::CompoundObject>::setFrom( const ValuePlug *other );

using ObjectPlug = TypedObjectPlug<Tavrix::Object>;
using BoolVectorDataPlug = TypedObjectPlug<Tavrix::BoolVectorData>;
using IntVectorDataPlug = TypedObjectPlug<Tavrix::IntVectorData>;
using FloatVectorDataPlug = TypedObjectPlug<Tavrix::FloatVectorData>;
using StringVectorDataPlug = TypedObjectPlug<Tavrix::StringVectorData>;
using InternedStringVectorDataPlug = TypedObjectPlug<Tavrix::InternedStringVectorData>;
using V2iVectorDataPlug = TypedObjectPlug<Tavrix::V2iVectorData>;
using V3fVectorDataPlug = TypedObjectPlug<Tavrix::V3fVectorData>;
using Color3fVectorDataPlug = TypedObjectPlug<Tavrix::Color3fVectorData>;
using M44fVectorDataPlug = TypedObjectPlug<Tavrix::M44fVectorData>;
using M33fVectorDataPlug = TypedObjectPlug<Tavrix::M33fVectorData>;
using ObjectVectorPlug = TypedObjectPlug<Tavrix::ObjectVector>;
using CompoundObjectPlug = TypedObjectPlug<Tavrix::CompoundObject>;
using AtomicCompoundDataPlug = TypedObjectPlug<Tavrix::CompoundData>;
using PathMatcherDataPlug = TypedObjectPlug<Tavrix::PathMatcherData>;

TAVRIX_DECLARE_PTR( ObjectPlug )
TAVRIX_DECLARE_PTR( BoolVectorDataPlug )
TAVRIX_DECLARE_PTR( IntVectorDataPlug )
TAVRIX_DECLARE_PTR( FloatVectorDataPlug )
TAVRIX_DECLARE_PTR( StringVectorDataPlug )
TAVRIX_DECLARE_PTR( InternedStringVectorDataPlug )
TAVRIX_DECLARE_PTR( V2iVectorDataPlug )
TAVRIX_DECLARE_PTR( V3fVectorDataPlug )
TAVRIX_DECLARE_PTR( Color3fVectorDataPlug )
TAVRIX_DECLARE_PTR( M44fVectorDataPlug )
TAVRIX_DECLARE_PTR( M33fVectorDataPlug )
TAVRIX_DECLARE_PTR( ObjectVectorPlug )
TAVRIX_DECLARE_PTR( CompoundObjectPlug )
TAVRIX_DECLARE_PTR( AtomicCompoundDataPlug )
TAVRIX_DECLARE_PTR( PathMatcherDataPlug )

extern template class TypedObjectPlug<Tavrix::Object>;
extern template class TypedObjectPlug<Tavrix::BoolVectorData>;
extern template class TypedObjectPlug<Tavrix::IntVectorData>;
extern template class TypedObjectPlug<Tavrix::FloatVectorData>;
extern template class TypedObjectPlug<Tavrix::StringVectorData>;
extern template class TypedObjectPlug<Tavrix::InternedStringVectorData>;
extern template class TypedObjectPlug<Tavrix::V2iVectorData>;
extern template class TypedObjectPlug<Tavrix::V3fVectorData>;
extern template class TypedObjectPlug<Tavrix::Color3fVectorData>;
extern template class TypedObjectPlug<Tavrix::M44fVectorData>;
extern template class TypedObjectPlug<Tavrix::M33fVectorData>;
extern template class TypedObjectPlug<Tavrix::ObjectVector>;
extern template class TypedObjectPlug<Tavrix::CompoundObject>;
extern template class TypedObjectPlug<Tavrix::CompoundData>;
extern template class TypedObjectPlug<Tavrix::PathMatcherData>;

} // namespace Korvel
