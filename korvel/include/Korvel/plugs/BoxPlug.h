#pragma once

#include "Korvel/plugs/CompoundNumericPlug.h"

#include "Imath/ImathBox.h"

namespace Korvel
{

namespace Detail
{

template<typename T>
struct BoxPlugTraits;

#define KORVEL_BOXPLUG_TRAITS( VALUETYPE, NAME ) \
	template<> \
	struct BoxPlugTraits<VALUETYPE> \
	{ \
		static constexpr Tavrix::TypeId typeId = NAME##TypeId; \
		static constexpr const char *typeName = "Korvel::" #NAME; \
	};

KORVEL_BOXPLUG_TRAITS( Imath::Box2i, Box2iPlug )
KORVEL_BOXPLUG_TRAITS( Imath::Box3i, Box3iPlug )
KORVEL_BOXPLUG_TRAITS( Imath::Box2f, Box2fPlug )
KORVEL_BOXPLUG_TRAITS( Imath::Box3f, Box3fPlug )

#undef KORVEL_BOXPLUG_TRAITS

} // namespace Detail

/// An axis-aligned box plug: `Box2iPlug`, `Box3iPlug`, `Box2fPlug` and
/// `Box3fPlug`. Its value is held by two vector plugs, "min" and "max", so
/// that each corner and each component can be edited, limited and connected
/// on its own while the box reads and writes as one value (the atomic box
/// plugs hold it as a single value instead). Both corners share one pair of
/// limits. The corners are stored as given: an empty or inverted box stays
/// so.
template<typename T>
class BoxPlug : public ValuePlug
{

	public :

		using ValueType = T;
		using PointType = std::decay_t<decltype( T::min )>;
		using ChildType = CompoundNumericPlug<PointType>;
		using ComponentType = typename ChildType::ComponentType;

		/// Unlimited: every component of both corners goes from the lowest to
		/// the highest value of the component type. The corners take the flags
		/// without `Dynamic`.
		explicit BoxPlug(
			const std::string &name = defaultName<BoxPlug>(),
			Direction direction = In,
			const T &defaultValue = T(),
			unsigned flags = Default
		);
		/// Both corners take `minValue` and `maxValue` as their limits.
		BoxPlug(
			const std::string &name,
			Direction direction,
			const T &defaultValue,
			const PointType &minValue,
			const PointType &maxValue,
			unsigned flags = Default
		);
		~BoxPlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( BoxPlug, Detail::BoxPlugTraits<T>::typeId, Detail::BoxPlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = BoxPlug;

		/// Only while the plug has other than two children, so that the
		/// constructor can add its corners and nothing can follow.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Keeps the default, the limits and the flags, but neither the value
		/// nor the inputs.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The corners, null when the child is missing or of another type.
		ChildType *minPlug();
		const ChildType *minPlug() const;
		ChildType *maxPlug();
		const ChildType *maxPlug() const;

		/// @name Values
		/// These throw `Tavrix::Exception` when a corner is missing.
		////////////////////////////////////////////////////////////////////
		//@{
		T defaultValue() const;
		/// The limits, as "min" has them.
		bool hasMinValue() const;
		bool hasMaxValue() const;
		PointType minValue() const;
		PointType maxValue() const;

		/// Sets "min" and then "max", each component clamped to the limits and
		/// recorded as its own undoable change. Outside a computation, a
		/// corner with a connected or output component throws before either
		/// corner has changed.
		void setValue( const T &value );
		/// The value in the current context, corners as they are.
		T getValue() const;
		//@}

	private :

		const ChildType *corner( size_t index ) const;
		ChildType *corner( size_t index );

		static size_t g_firstPlugIndex;

};

using Box2iPlug = BoxPlug<Imath::Box2i>;
using Box3iPlug = BoxPlug<Imath::Box3i>;
using Box2fPlug = BoxPlug<Imath::Box2f>;
using Box3fPlug = BoxPlug<Imath::Box3f>;

TAVRIX_DECLARE_PTR( Box2iPlug )
TAVRIX_DECLARE_PTR( Box3iPlug )
TAVRIX_DECLARE_PTR( Box2fPlug )
TAVRIX_DECLARE_PTR( Box3fPlug )

extern template class BoxPlug<Imath::Box2i>;
extern template class BoxPlug<Imath::Box3i>;
extern template class BoxPlug<Imath::Box2f>;
extern template class BoxPlug<Imath::Box3f>;

} // namespace Korvel
