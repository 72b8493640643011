/*
 * Implements plugs whose values are whole reference-counted objects, as one template instantiated
 * for each value type. Defaults are copied on construction, and later values go through the object
 * storage of `ValuePlug`. `acceptsInput` decides what may be connected and `setFrom` what can be
 * converted, so a type added to one usually needs adding to the other. The compound object plug
 * specialises both, to take compound data as well.
 */
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/Exception.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( ObjectPlug );
KORVEL_DEFINE_RUNTIMETYPED( BoolVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( IntVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( FloatVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( StringVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( InternedStringVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( V2iVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( V3fVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( Color3fVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( M44fVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( M33fVectorDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( ObjectVectorPlug );
KORVEL_DEFINE_RUNTIMETYPED( CompoundObjectPlug );
KORVEL_DEFINE_RUNTIMETYPED( AtomicCompoundDataPlug );
KORVEL_DEFINE_RUNTIMETYPED( PathMatcherDataPlug );

namespace
{

// The plug keeps a private copy of its default, so that the caller may go on
// changing the object it passed in.
template<typename T>
ConstObjectPtr copyOfDefault( const T *defaultValue )
{
	// Runs inside the constructor's initialiser list, so a null default throws before the base is
	// built and `copy()` is not called through a null pointer.
	if( !defaultValue )
	{
		throw InvalidArgumentException( "Default value must not be null" );
	}
	return defaultValue->copy();
}

} // namespace

template<typename T>
TypedObjectPlug<T>::TypedObjectPlug( const std::string &name, Direction direction, ConstValuePtr defaultValue, unsigned flags )
	:	ValuePlug( name, direction, copyOfDefault( defaultValue.get() ), flags )
{
}

template<typename T>
TypedObjectPlug<T>::~TypedObjectPlug()
{
}

template<typename T>
bool TypedObjectPlug<T>::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	// A null input passes once the base class has agreed; testing it first also keeps
	// `isInstanceOf` from being called on null.
	return !input || input->isInstanceOf( staticTypeId() );
}

template<>
bool TypedObjectPlug<CompoundObject>::acceptsInput( const Plug *input ) const
{
	if( !ValuePlug::acceptsInput( input ) )
	{
		return false;
	}
	// Compound data is let in because `setFrom` below can rebuild it as a compound object.
	return !input || input->isInstanceOf( staticTypeId() ) || input->isInstanceOf( AtomicCompoundDataPlugTypeId );
}

template<typename T>
PlugPtr TypedObjectPlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	// The constructor copies the default again, so the two plugs do not share one default object.
	return new TypedObjectPlug( name, direction, defaultValue(), getFlags() );
}

template<typename T>
const T *TypedObjectPlug<T>::defaultValue() const
{
	// The cast is unchecked; it relies on the constructor taking its default as a `T`.
	return static_cast<const T *>( defaultObjectValue() );
}

template<typename T>
void TypedObjectPlug<T>::setValue( ConstValuePtr value )
{
	setObjectValue( std::move( value ) );
}

template<typename T>
typename TypedObjectPlug<T>::ConstValuePtr TypedObjectPlug<T>::getValue( const MurmurHash *precomputedHash ) const
{
	return getObjectValue<T>( precomputedHash );
}

template<typename T>
void TypedObjectPlug<T>::setFrom( const ValuePlug *other )
{
	// This test is what makes the downcast below valid; a null source ends in the same exception
	// as a wrong type.
	if( !other || !other->isInstanceOf( staticTypeId() ) )
	{
		throw Exception( "Unsupported plug type" );
	}
	setValue( static_cast<const TypedObjectPlug *>( other )->getValue() );
}

// Dispatches on the exact type of the source, so a subclass with a type id of
// its own is not taken, even though `acceptsInput` accepts it.
template<>
void TypedObjectPlug<CompoundObject>::setFrom( const ValuePlug *other )
{
	// A null source becomes `InvalidTypeId` and so reaches the default case without being
	// dereferenced.
	switch( other ? other->typeId() : InvalidTypeId )
	{
		case CompoundObjectPlugTypeId :
			setValue( static_cast<const CompoundObjectPlug *>( other )->getValue() );
			break;
		case AtomicCompoundDataPlugTypeId :
		{
			ConstCompoundDataPtr data = static_cast<const AtomicCompoundDataPlug *>( other )->getValue();
			CompoundObjectPtr object = new CompoundObject;
			CompoundObject::ObjectMap &members = object->members();
			// The members are shared, not copied: values are immutable once
			// they are held by a plug.
			for( const auto &member : data->readable() )
			{
				// Both maps are ordered by `InternedString`, so members arrive in ascending order
				// and the end is the right hint each time, sparing a search per insertion.
				members.emplace_hint( members.end(), member.first, member.second );
			}
			setValue( object );
			break;
		}
		default :
			throw Exception( "Unsupported plug type" );
	}
}

namespace Korvel
{

// The member templates are defined in this source, so a new value type needs a line here for other
// sources to link against it. The list stays below the `CompoundObject` specialisations, which
// must be declared before that class is instantiated.
template class TypedObjectPlug<Tavrix::Object>;
template class TypedObjectPlug<Tavrix::BoolVectorData>;
template class TypedObjectPlug<Tavrix::IntVectorData>;
template class TypedObjectPlug<Tavrix::FloatVectorData>;
template class TypedObjectPlug<Tavrix::StringVectorData>;
template class TypedObjectPlug<Tavrix::InternedStringVectorData>;
template class TypedObjectPlug<Tavrix::V2iVectorData>;
template class TypedObjectPlug<Tavrix::V3fVectorData>;
template class TypedObjectPlug<Tavrix::Color3fVectorData>;
template class TypedObjectPlug<Tavrix::M44fVectorData>;
template class TypedObjectPlug<Tavrix::M33fVectorData>;
template class TypedObjectPlug<Tavrix::ObjectVector>;
template class TypedObjectPlug<Tavrix::CompoundObject>;
template class TypedObjectPlug<Tavrix::CompoundData>;
template class TypedObjectPlug<Tavrix::PathMatcherData>;

} // namespace Korvel
