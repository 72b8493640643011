/*
 * Stores a box as two child plugs, its min and max corners, and keeps no value of its own. Reads
 * and writes of the box go through `corner`, which finds a child by its position from a shared
 * first index, while `minPlug` and `maxPlug` look the child up directly. The constructor must
 * record that index before it adds the corners, min first. The template bodies live here, so the
 * explicit instantiations at the end decide which box types can be linked.
 */
#include "Korvel/plugs/BoxPlug.h"

#include "RequiredChild.h"

#include "Korvel/computation/Process.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Box2iPlug );
KORVEL_DEFINE_RUNTIMETYPED( Box3iPlug );
KORVEL_DEFINE_RUNTIMETYPED( Box2fPlug );
KORVEL_DEFINE_RUNTIMETYPED( Box3fPlug );

namespace
{

const char *const g_cornerNames[] = { "min", "max" };

} // namespace

template<typename T>
size_t BoxPlug<T>::g_firstPlugIndex = 0;

// `lowest` is needed because `min` of a floating-point type is its smallest positive normal value,
// which would shut out zero and negatives. The full range also admits an empty Imath box, whose
// min is the largest value and whose max is the lowest.
template<typename T>
BoxPlug<T>::BoxPlug( const std::string &name, Direction direction, const T &defaultValue, unsigned flags )
	:	BoxPlug(
			name, direction, defaultValue,
			PointType( std::numeric_limits<ComponentType>::lowest() ),
			PointType( std::numeric_limits<ComponentType>::max() ),
			flags
		)
{
}

template<typename T>
BoxPlug<T>::BoxPlug( const std::string &name, Direction direction, const T &defaultValue, const PointType &minValue, const PointType &maxValue, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	const unsigned childFlags = flags & ~Dynamic;
	// Both corners get the same limits, which is why the range queries below can ask corner 0
	// alone.
	addChild( new ChildType( g_cornerNames[0], direction, defaultValue.min, minValue, maxValue, childFlags, GeometricData::None ) );
	addChild( new ChildType( g_cornerNames[1], direction, defaultValue.max, minValue, maxValue, childFlags, GeometricData::None ) );
}

template<typename T>
BoxPlug<T>::~BoxPlug()
{
}

template<typename T>
bool BoxPlug<T>::acceptsChild( const GraphComponent * ) const
{
	return children().size() != 2;
}

template<typename T>
PlugPtr BoxPlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	// Carries over the default and the limits, not the current value or connections.
	return new BoxPlug( name, direction, defaultValue(), minValue(), maxValue(), getFlags() );
}

template<typename T>
typename BoxPlug<T>::ChildType *BoxPlug<T>::minPlug()
{
	return getChild<ChildType>( g_firstPlugIndex );
}

template<typename T>
const typename BoxPlug<T>::ChildType *BoxPlug<T>::minPlug() const
{
	return getChild<ChildType>( g_firstPlugIndex );
}

template<typename T>
typename BoxPlug<T>::ChildType *BoxPlug<T>::maxPlug()
{
	return getChild<ChildType>( g_firstPlugIndex + 1 );
}

template<typename T>
const typename BoxPlug<T>::ChildType *BoxPlug<T>::maxPlug() const
{
	return getChild<ChildType>( g_firstPlugIndex + 1 );
}

template<typename T>
const typename BoxPlug<T>::ChildType *BoxPlug<T>::corner( size_t index ) const
{
	return Detail::requiredChild<ChildType>( this, g_firstPlugIndex + index, "corner", g_cornerNames[index] );
}

template<typename T>
typename BoxPlug<T>::ChildType *BoxPlug<T>::corner( size_t index )
{
	// The cast to const picks the const overload; without it this would call itself without end.
	return const_cast<ChildType *>( static_cast<const BoxPlug *>( this )->corner( index ) );
}

template<typename T>
T BoxPlug<T>::defaultValue() const
{
	return T( corner( 0 )->defaultValue(), corner( 1 )->defaultValue() );
}

template<typename T>
bool BoxPlug<T>::hasMinValue() const
{
	return corner( 0 )->hasMinValue();
}

template<typename T>
bool BoxPlug<T>::hasMaxValue() const
{
	return corner( 0 )->hasMaxValue();
}

template<typename T>
typename BoxPlug<T>::PointType BoxPlug<T>::minValue() const
{
	return corner( 0 )->minValue();
}

template<typename T>
typename BoxPlug<T>::PointType BoxPlug<T>::maxValue() const
{
	return corner( 0 )->maxValue();
}

template<typename T>
void BoxPlug<T>::setValue( const T &value )
{
	// Both corners are found before either is set, so that a missing one
	// leaves the value as it was.
	ChildType *minCorner = corner( 0 );
	ChildType *maxCorner = corner( 1 );
	// Outside a computation a corner with a connected or output component
	// refuses its value. It is offered its value first, so that it throws
	// before the other corner has changed.
	if( !Process::current() && !maxCorner->settable() )
	{
		maxCorner->setValue( value.max );
	}
	// Min needs no check of its own: being set first, it refuses before max has changed.
	minCorner->setValue( value.min );
	maxCorner->setValue( value.max );
}

template<typename T>
T BoxPlug<T>::getValue() const
{
	return T( corner( 0 )->getValue(), corner( 1 )->getValue() );
}

namespace Korvel
{

template class BoxPlug<Imath::Box2i>;
template class BoxPlug<Imath::Box3i>;
template class BoxPlug<Imath::Box2f>;
template class BoxPlug<Imath::Box3f>;

} // namespace Korvel
