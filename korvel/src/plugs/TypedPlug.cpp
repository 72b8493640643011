/*
 * Implements plugs for small values such as booleans, matrices and boxes by wrapping each in a
 * data object, which `ValuePlug` stores. Setting wraps the value in a new object, and getting
 * copies it back out. The boolean plug also connects to int, float and string plugs, and its
 * `setFrom` reduces those sources to true or false.
 */
#include "Korvel/plugs/TypedPlug.h"

#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( BoolPlug );
KORVEL_DEFINE_RUNTIMETYPED( M33fPlug );
KORVEL_DEFINE_RUNTIMETYPED( M44fPlug );
KORVEL_DEFINE_RUNTIMETYPED( AtomicBox2fPlug );
KORVEL_DEFINE_RUNTIMETYPED( AtomicBox3fPlug );
KORVEL_DEFINE_RUNTIMETYPED( AtomicBox2iPlug );

template<typename T>
TypedPlug<T>::TypedPlug( const std::string &name, Direction direction, const T &defaultValue, unsigned flags )
	:	ValuePlug( name, direction, new DataType( defaultValue ), flags )
{
}

template<typename T>
TypedPlug<T>::~TypedPlug()
{
}

template<typename T>
bool TypedPlug<T>::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	return !input || input->isInstanceOf( staticTypeId() );
}

template<>
bool TypedPlug<bool>::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	// Has to precede the type tests, which call through `input`.
	if( !input )
	{
		return true;
	}
	return
		input->isInstanceOf( BoolPlugTypeId ) || input->isInstanceOf( IntPlugTypeId ) ||
		input->isInstanceOf( FloatPlugTypeId ) || input->isInstanceOf( StringPlugTypeId )
	;
}

template<typename T>
PlugPtr TypedPlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	return new TypedPlug( name, direction, defaultValue(), getFlags() );
}

template<typename T>
const T &TypedPlug<T>::defaultValue() const
{
	// The reference points into the stored default object, so it must not outlive that object.
	return static_cast<const DataType *>( defaultObjectValue() )->readable();
}

template<typename T>
void TypedPlug<T>::setValue( const T &value )
{
	setObjectValue( new DataType( value ) );
}

template<typename T>
T TypedPlug<T>::getValue( const MurmurHash *precomputedHash ) const
{
	// Copies the value out, so the result does not depend on how long the data object lives.
	return getObjectValue<DataType>( precomputedHash )->readable();
}

template<typename T>
void TypedPlug<T>::setFrom( const ValuePlug *other )
{
	if( !other || !other->isInstanceOf( staticTypeId() ) )
	{
		throw Exception( "Unsupported plug type" );
	}
	setValue( static_cast<const TypedPlug *>( other )->getValue() );
}

// Dispatches on the exact type of the source, so a subclass with a type id of
// its own is not taken, even though `acceptsInput` accepts it.
template<>
void TypedPlug<bool>::setFrom( const ValuePlug *other )
{
	switch( other ? other->typeId() : InvalidTypeId )
	{
		case FloatPlugTypeId :
			// Only zero is false: 0.25 and -1 give true, and so does NaN, which compares unequal
			// to everything; -0.0 equals zero and gives false.
			setValue( static_cast<const FloatPlug *>( other )->getValue() != 0.0f );
			break;
		case IntPlugTypeId :
			setValue( static_cast<const IntPlug *>( other )->getValue() != 0 );
			break;
		case StringPlugTypeId :
			// Tests for emptiness, not meaning, so the strings "0" and "false" both give true.
			setValue( !static_cast<const StringPlug *>( other )->getValue().empty() );
			break;
		case BoolPlugTypeId :
			setValue( static_cast<const BoolPlug *>( other )->getValue() );
			break;
		default :
			throw Exception( "Unsupported plug type" );
	}
}

namespace Korvel
{

// The `bool` specialisations above must be declared before this instantiation, so the list stays
// at the end.
template class TypedPlug<bool>;
template class TypedPlug<Imath::M33f>;
template class TypedPlug<Imath::M44f>;
template class TypedPlug<Imath::Box2f>;
template class TypedPlug<Imath::Box3f>;
template class TypedPlug<Imath::Box2i>;

} // namespace Korvel
