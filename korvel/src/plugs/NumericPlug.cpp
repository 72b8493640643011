/*
 * Implements a plug holding one int or float, kept as a data object by the ValuePlug base and
 * limited to a range given at construction. Connections are accepted from float, int and bool
 * plugs. Values copied from such a plug by setFrom are converted to the plug's own type first and
 * then pass through setValue, where the range is applied.
 */
#include "Korvel/plugs/NumericPlug.h"

#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"

#include <cmath>

using namespace Korvel;
using namespace Tavrix;

// Float first, then int.
KORVEL_DEFINE_RUNTIMETYPED( FloatPlug );
KORVEL_DEFINE_RUNTIMETYPED( IntPlug );

namespace
{

template<typename T>
T fromFloat( float value );

template<>
float fromFloat<float>( float value )
{
	return value;
}

// Truncates toward zero. Values beyond the int range saturate and NaN gives
// 0, where a plain cast would be undefined.
template<>
int fromFloat<int>( float value )
{
	if( std::isnan( value ) )
	{
		return 0;
	}
	// 2147483648.0f is 2^31, which a float holds exactly, while the largest int, 2147483647, has
	// no float of its own. The next float below is 2147483520, so whatever gets past this test is
	// small enough to cast.
	if( value >= 2147483648.0f )
	{
		return std::numeric_limits<int>::max();
	}
	if( value <= -2147483648.0f )
	{
		return std::numeric_limits<int>::lowest();
	}
	return static_cast<int>( value );
}

} // namespace

template<typename T>
NumericPlug<T>::NumericPlug( const std::string &name, Direction direction, T defaultValue, T minValue, T maxValue, unsigned flags )
	:	ValuePlug( name, direction, new DataType( defaultValue ), flags ),
		m_minValue( minValue ),
		m_maxValue( maxValue )
{
}

template<typename T>
NumericPlug<T>::~NumericPlug()
{
}

template<typename T>
bool NumericPlug<T>::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	if( !input )
	{
		return true;
	}
	return input->isInstanceOf( FloatPlugTypeId ) || input->isInstanceOf( IntPlugTypeId ) || input->isInstanceOf( BoolPlugTypeId );
}

template<typename T>
PlugPtr NumericPlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	// Carries over the default, range and flags, but not the current value.
	return new NumericPlug( name, direction, defaultValue(), m_minValue, m_maxValue, getFlags() );
}

template<typename T>
T NumericPlug<T>::defaultValue() const
{
	return static_cast<const DataType *>( defaultObjectValue() )->readable();
}

template<typename T>
bool NumericPlug<T>::hasMinValue() const
{
	// The lowest value of T stands for no minimum, so a plug built with exactly that bound reports
	// none.
	return m_minValue != std::numeric_limits<T>::lowest();
}

template<typename T>
bool NumericPlug<T>::hasMaxValue() const
{
	return m_maxValue != std::numeric_limits<T>::max();
}

template<typename T>
T NumericPlug<T>::minValue() const
{
	return m_minValue;
}

template<typename T>
T NumericPlug<T>::maxValue() const
{
	return m_maxValue;
}

template<typename T>
void NumericPlug<T>::setValue( T value )
{
	// Both comparisons are false for NaN, which therefore passes unchanged.
	if( m_minValue > value )
	{
		value = m_minValue;
	}
	else if( m_maxValue < value )
	{
		value = m_maxValue;
	}
	setObjectValue( new DataType( value ) );
}

template<typename T>
T NumericPlug<T>::getValue( const MurmurHash *precomputedHash ) const
{
	return getObjectValue<DataType>( precomputedHash )->readable();
}

template<typename T>
void NumericPlug<T>::setFrom( const ValuePlug *other )
{
	if( !other )
	{
		throw Exception( "Unsupported plug type" );
	}
	if( other->isInstanceOf( FloatPlugTypeId ) )
	{
		// Conversion comes before clamping: 7.9 going to an int plug with a maximum of 5 is
		// truncated to 7, then stored as 5.
		setValue( fromFloat<T>( static_cast<const FloatPlug *>( other )->getValue() ) );
	}
	else if( other->isInstanceOf( IntPlugTypeId ) )
	{
		// Round to nearest for a float.
		setValue( static_cast<T>( static_cast<const IntPlug *>( other )->getValue() ) );
	}
	else if( other->isInstanceOf( BoolPlugTypeId ) )
	{
		setValue( static_cast<const BoolPlug *>( other )->getValue() ? T( 1 ) : T( 0 ) );
	}
	else
	{
		throw Exception( "Unsupported plug type" );
	}
}

namespace Korvel
{

// The member bodies are defined in this source file, so these two instantiations supply the code
// that other files link against.
template class NumericPlug<int>;
template class NumericPlug<float>;

} // namespace Korvel
