#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/SimpleTypedData.h"

#include <limits>

namespace Korvel
{

namespace Detail
{

template<typename T>
struct NumericPlugTraits;

template<>
struct NumericPlugTraits<int>
{
	static constexpr Tavrix::TypeId typeId = IntPlugTypeId;
	static constexpr const char *typeName = "Korvel::IntPlug";
};

template<>
struct NumericPlugTraits<float>
{
	static constexpr Tavrix::TypeId typeId = FloatPlugTypeId;
	static constexpr const char *typeName = "Korvel::FloatPlug";
};

} // namespace Detail

/// A plug holding one number, with a default and limits: `IntPlug` and
/// `FloatPlug`. Every value set is clamped to the limits; the lowest and
/// highest values of the number type stand for no limit. Takes inputs from
/// the other numeric plug type and from `BoolPlug`, converting their values.
template<typename T>
class NumericPlug : public ValuePlug
{

	public :

		using ValueType = T;
		using DataType = Tavrix::TypedData<T>;

		/// The default is neither checked against the limits nor clamped.
		explicit NumericPlug(
			const std::string &name = defaultName<NumericPlug>(),
			Direction direction = In,
			T defaultValue = T(),
			T minValue = std::numeric_limits<T>::lowest(),
			T maxValue = std::numeric_limits<T>::max(),
			unsigned flags = Default
		);
		~NumericPlug() override;

		TAVRIX_DECLARE_RUNTIMETYPED( NumericPlug, Detail::NumericPlugTraits<T>::typeId, Detail::NumericPlugTraits<T>::typeName, ValuePlug )

	public :

		using TypedClass = NumericPlug;

		/// Numeric and boolean plugs.
		bool acceptsInput( const Plug *input ) const override;
		/// Keeps the default, the limits and the flags, but neither the value
		/// nor the input.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		T defaultValue() const;

		/// False when the limit is the sentinel for none.
		bool hasMinValue() const;
		bool hasMaxValue() const;
		T minValue() const;
		T maxValue() const;

		/// Clamps the value to the limits, then sets it: undoably on an
		/// unconnected input plug, as the result of the compute in progress
		/// on an output or connected plug.
		void setValue( T value );
		/// The value in the current context.
		T getValue( const Tavrix::MurmurHash *precomputedHash = nullptr ) const;

		/// Takes the value of a `FloatPlug` (an int truncates it toward zero,
		/// saturating at the int range, NaN giving 0), an `IntPlug` (a float
		/// takes the nearest float) or a `BoolPlug` (0 or 1). Throws
		/// "Unsupported plug type" for any other source.
		void setFrom( const ValuePlug *other ) override;

	private :

		T m_minValue;
		T m_maxValue;

};

using IntPlug = NumericPlug<int>;
using FloatPlug = NumericPlug<float>;

TAVRIX_DECLARE_PTR( IntPlug )
TAVRIX_DECLARE_PTR( FloatPlug )

extern template class NumericPlug<int>;
extern template class NumericPlug<float>;

} // namespace Korvel
