#pragma once

#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/GeometricTypedData.h"

#include "Imath/ImathColor.h"
#include "Imath/ImathVec.h"

#include <limits>

namespace Korvel
{

namespace Detail
{

template<typename T>
struct CompoundNumericPlugTraits;

#define KORVEL_COMPOUNDNUMERICPLUG_TRAITS( VALUETYPE, NAME ) \
	template<> \
	struct CompoundNumericPlugTraits<VALUETYPE> \
	{ \
		static constexpr Tavrix::TypeId typeId = NAME##TypeId; \
		static constexpr const char *typeName = "Korvel::" #NAME; \
	};

KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::V2f, V2fPlug )
KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::V3f, V3fPlug )
KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::V2i, V2iPlug )
KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::V3i, V3iPlug )
KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::Color3f, Color3fPlug )
KORVEL_COMPOUNDNUMERICPLUG_TRAITS( Imath::Color4f, Color4fPlug )

#undef KORVEL_COMPOUNDNUMERICPLUG_TRAITS

} // namespace Detail

/// A vector or colour plug: `V2fPlug`, `V3fPlug`, `V2iPlug`, `V3iPlug`,
/// `Color3fPlug` and `Color4fPlug`. It has no value of its own but one
/// numeric child per component ("x", "y", "z" or "r", "g", "b", "a"), each
/// with its own default, limits, value and input, so that components can be
/// edited and connected one by one while the whole reads and writes as one
/// vector. The children are fixed at construction: nothing can be added
/// after them.
///
/// A vector plug also carries the geometric interpretation of its value
/// (point, vector, normal...), which is part of its hash and of its
/// counterparts. Ganging drives the second and third components from the
/// first, so that one edit sets them all.
///
/// Setting from another compound plug (`ValuePlug::setFrom`) copies child by
/// child, so a `V3fPlug` can be set from a `Color3fPlug`.
template<typename T>
class CompoundNumericPlug : public ValuePlug
{

	public :

		using ValueType = T;
		using ComponentType = typename T::BaseType;
		using ChildType = NumericPlug<ComponentType>;
		using Interpretation = Tavrix::GeometricData::Interpretation;

		/// The number of components, and so of children.
		static constexpr size_t numComponents = T::dimensions();

		/// The children take the flags without `Dynamic`, which belongs to the
		/// compound plug alone. Each component is unlimited on a side where
		/// its limit is the lowest (highest) value of the component type.
		explicit CompoundNumericPlug(
			const std::string &name = defaultName<CompoundNumericPlug>(),
			Direction direction = In,
			const T &defaultValue = T( ComponentType( 0 ) ),
			const T &minValue = T( std::numeric_limits<ComponentType>::lowest() ),
			const T &maxValue = T( std::numeric_limits<ComponentType>::max() ),
			unsigned flags = Default,
			Interpretation interpretation = Tavrix::GeometricData::None
		);
		~CompoundNumericPlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( CompoundNumericPlug, Detail::CompoundNumericPlugTraits<T>::typeId, Detail::CompoundNumericPlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = CompoundNumericPlug;

		/// The names of the children, in component order. The vector plugs
		/// share "x", "y", "z", "w", of which they use the first
		/// `numComponents`.
		static const char *const *childNames();

		/// Only while the plug has other than `numComponents` children, so that
		/// the constructor can add its components and nothing can follow.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Keeps the defaults, the limits, the flags and the interpretation,
		/// but neither the values nor the inputs.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		using GraphComponent::getChild;
		/// The component plug at `index`, or null when there is no such child
		/// or it is not a component plug.
		ChildType *getChild( size_t index );
		const ChildType *getChild( size_t index ) const;

		/// @name Values
		/// Gathered from the children, first component first. These throw
		/// `Tavrix::Exception` when a component child is missing.
		////////////////////////////////////////////////////////////////////
		//@{
		T defaultValue() const;
		/// True when any component has a limit on that side.
		bool hasMinValue() const;
		bool hasMaxValue() const;
		T minValue() const;
		T maxValue() const;

		/// Sets each component in turn, first component first: each child
		/// clamps to its own limits and records its own undoable change.
		/// Outside a computation, a component that is connected or an output
		/// throws before any component has changed.
		void setValue( const T &value );
		/// The value in the current context.
		T getValue() const;
		//@}

		Interpretation interpretation() const { return m_interpretation; }

		/// The children's combined hash, followed by the interpretation
		/// unless it is none.
		Tavrix::MurmurHash hash() const override;
		/// Appends `hash()` to `h`.
		using ValuePlug::hash;

		/// @name Ganging
		/// Ganging connects the second and third components to the first (a
		/// fourth, such as a colour's alpha, is never ganged). Each connection
		/// is an ordinary undoable one.
		////////////////////////////////////////////////////////////////////
		//@{
		/// Whether every component that `gang` would connect accepts the first
		/// component as its input.
		bool canGang() const;
		/// Connects the components without asking `canGang`: a refusal throws
		/// as `setInput` does, and leaves the components connected before it
		/// connected.
		void gang();
		/// Whether any component after the first is driven by a sibling.
		bool isGanged() const;
		/// Disconnects every component after the first that a sibling drives;
		/// inputs from outside the plug are left alone.
		void ungang();
		//@}

	private :

		const ChildType *component( size_t index ) const;
		ChildType *component( size_t index );
		/// The first component and those that ganging connects to it.
		size_t gangedCount() const;

		Interpretation m_interpretation;

		static size_t g_firstPlugIndex;

};

template<>
const char *const *CompoundNumericPlug<Imath::Color3f>::childNames();
template<>
const char *const *CompoundNumericPlug<Imath::Color4f>::childNames();

using V2fPlug = CompoundNumericPlug<Imath::V2f>;
using V3fPlug = CompoundNumericPlug<Imath::V3f>;
using V2iPlug = CompoundNumericPlug<Imath::V2i>;
using V3iPlug = CompoundNumericPlug<Imath::V3i>;
using Color3fPlug = CompoundNumericPlug<Imath::Color3f>;
using Color4fPlug = CompoundNumericPlug<Imath::Color4f>;

TAVRIX_DECLARE_PTR( V2fPlug )
TAVRIX_DECLARE_PTR( V3fPlug )
TAVRIX_DECLARE_PTR( V2iPlug )
TAVRIX_DECLARE_PTR( V3iPlug )
TAVRIX_DECLARE_PTR( Color3fPlug )
TAVRIX_DECLARE_PTR( Color4fPlug )

extern template class CompoundNumericPlug<Imath::V2f>;
extern template class CompoundNumericPlug<Imath::V3f>;
extern template class CompoundNumericPlug<Imath::V2i>;
extern template class CompoundNumericPlug<Imath::V3i>;
extern template class CompoundNumericPlug<Imath::Color3f>;
extern template class CompoundNumericPlug<Imath::Color4f>;

} // namespace Korvel
