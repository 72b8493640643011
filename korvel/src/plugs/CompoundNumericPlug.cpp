/*
 * Treats a vector or colour as one plug whose components are separate numeric child plugs.
 * Default, limits and value are gathered from the children through `component`, and `setValue`
 * spreads a value back over them, so the only state kept here is the interpretation and the shared
 * index of the first component. Ganging connects later components to the first, so that one edit
 * drives them; `gang` makes those connections, and `isGanged` and `ungang` find them again by
 * looking for inputs whose parent is this plug.
 */
#include "Korvel/plugs/CompoundNumericPlug.h"

#include "RequiredChild.h"

#include "Korvel/computation/Process.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( V2fPlug );
KORVEL_DEFINE_RUNTIMETYPED( V3fPlug );
KORVEL_DEFINE_RUNTIMETYPED( V2iPlug );
KORVEL_DEFINE_RUNTIMETYPED( V3iPlug );
KORVEL_DEFINE_RUNTIMETYPED( Color3fPlug );
KORVEL_DEFINE_RUNTIMETYPED( Color4fPlug );

namespace
{

const char *const g_vectorChildNames[] = { "x", "y", "z", "w" };
const char *const g_color3ChildNames[] = { "r", "g", "b" };
const char *const g_color4ChildNames[] = { "r", "g", "b", "a" };

// Ganging drives at most the second and third components from the first.
constexpr size_t g_gangLimit = 3;

// The value whose component `i` is `part( i )`.
template<typename T, size_t N, typename F>
T gather( F part )
{
	T result;
	for( size_t i = 0; i < N; ++i )
	{
		result[i] = part( i );
	}
	return result;
}

// Whether `part( i )` holds for any component `i`.
template<size_t N, typename F>
bool anyComponent( F part )
{
	for( size_t i = 0; i < N; ++i )
	{
		if( part( i ) )
		{
			return true;
		}
	}
	return false;
}

} // namespace

template<typename T>
size_t CompoundNumericPlug<T>::g_firstPlugIndex = 0;

template<typename T>
const char *const *CompoundNumericPlug<T>::childNames()
{
	return g_vectorChildNames;
}

// Must come before the explicit instantiations at the end of the file, which would otherwise
// generate the general version with vector names.
template<>
const char *const *CompoundNumericPlug<Imath::Color3f>::childNames()
{
	return g_color3ChildNames;
}

template<>
const char *const *CompoundNumericPlug<Imath::Color4f>::childNames()
{
	return g_color4ChildNames;
}

template<typename T>
CompoundNumericPlug<T>::CompoundNumericPlug( const std::string &name, Direction direction, const T &defaultValue, const T &minValue, const T &maxValue, unsigned flags, Interpretation interpretation )
	:	ValuePlug( name, direction, flags ), m_interpretation( interpretation )
{
	// Taken before any component is added, so it is the position of component 0. It is static, so
	// all plugs of one T share it.
	storeIndexOfNextChild( g_firstPlugIndex );
	const char *const *names = childNames();
	for( size_t i = 0; i < numComponents; ++i )
	{
		addChild(
			new ChildType( names[i], direction, defaultValue[i], minValue[i], maxValue[i], flags & ~Dynamic )
		);
	}
}

template<typename T>
CompoundNumericPlug<T>::~CompoundNumericPlug()
{
}

template<typename T>
bool CompoundNumericPlug<T>::acceptsChild( const GraphComponent * ) const
{
	return children().size() != numComponents;
}

template<typename T>
PlugPtr CompoundNumericPlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	return new CompoundNumericPlug( name, direction, defaultValue(), minValue(), maxValue(), getFlags(), m_interpretation );
}

template<typename T>
typename CompoundNumericPlug<T>::ChildType *CompoundNumericPlug<T>::getChild( size_t index )
{
	// Hides the base `getChild` and counts from the first component. Code that needs a raw child
	// position or another type calls `GraphComponent::getChild` by its full name.
	return GraphComponent::getChild<ChildType>( g_firstPlugIndex + index );
}

template<typename T>
const typename CompoundNumericPlug<T>::ChildType *CompoundNumericPlug<T>::getChild( size_t index ) const
{
	return GraphComponent::getChild<ChildType>( g_firstPlugIndex + index );
}

template<typename T>
const typename CompoundNumericPlug<T>::ChildType *CompoundNumericPlug<T>::component( size_t index ) const
{
	return Detail::requiredChild<ChildType>( this, g_firstPlugIndex + index, "component", childNames()[index] );
}

template<typename T>
typename CompoundNumericPlug<T>::ChildType *CompoundNumericPlug<T>::component( size_t index )
{
	// Casting to const selects the overload above instead of recursing.
	return const_cast<ChildType *>( static_cast<const CompoundNumericPlug *>( this )->component( index ) );
}

template<typename T>
T CompoundNumericPlug<T>::defaultValue() const
{
	return gather<T, numComponents>( [this]( size_t i ) { return component( i )->defaultValue(); } );
}

template<typename T>
bool CompoundNumericPlug<T>::hasMinValue() const
{
	// One limited component is enough: a plug with a minimum on y alone answers true, and
	// `minValue` still reads every component.
	return anyComponent<numComponents>( [this]( size_t i ) { return component( i )->hasMinValue(); } );
}

template<typename T>
bool CompoundNumericPlug<T>::hasMaxValue() const
{
	return anyComponent<numComponents>( [this]( size_t i ) { return component( i )->hasMaxValue(); } );
}

template<typename T>
T CompoundNumericPlug<T>::minValue() const
{
	return gather<T, numComponents>( [this]( size_t i ) { return component( i )->minValue(); } );
}

template<typename T>
T CompoundNumericPlug<T>::maxValue() const
{
	return gather<T, numComponents>( [this]( size_t i ) { return component( i )->maxValue(); } );
}

template<typename T>
void CompoundNumericPlug<T>::setValue( const T &value )
{
	// Every component is found before any is set, so that a missing one
	// leaves the value as it was.
	ChildType *components[numComponents];
	for( size_t i = 0; i < numComponents; ++i )
	{
		components[i] = component( i );
	}
	// Outside a computation a component that is connected or an output
	// refuses its value. It is offered its value first, so that it throws
	// before any other component has changed.
	if( !Process::current() )
	{
		// With y connected, setting (1, 2, 3) offers 2 to y first and throws there, while x and z
		// still hold their old values.
		for( size_t i = 0; i < numComponents; ++i )
		{
			if( !components[i]->settable() )
			{
				components[i]->setValue( value[i] );
			}
		}
	}
	for( size_t i = 0; i < numComponents; ++i )
	{
		components[i]->setValue( value[i] );
	}
}

template<typename T>
T CompoundNumericPlug<T>::getValue() const
{
	return gather<T, numComponents>( [this]( size_t i ) { return component( i )->getValue(); } );
}

template<typename T>
MurmurHash CompoundNumericPlug<T>::hash() const
{
	MurmurHash result = ValuePlug::hash();
	// The interpretation changes what the same numbers mean, so it separates their hashes. `None`
	// adds nothing, leaving the base hash as it is.
	if( m_interpretation != GeometricData::None )
	{
		result.append( static_cast<int>( m_interpretation ) );
	}
	return result;
}

template<typename T>
size_t CompoundNumericPlug<T>::gangedCount() const
{
	const size_t size = children().size();
	// The count includes the first component. Four children from index 0 give min(4, 3) = 3, so
	// loops from 1 reach the second and third and leave the alpha of a colour alone. The size test
	// comes first because the unsigned subtraction would wrap when children are missing.
	return size > g_firstPlugIndex ? std::min( size - g_firstPlugIndex, g_gangLimit ) : 0;
}

template<typename T>
bool CompoundNumericPlug<T>::canGang() const
{
	const Plug *first = GraphComponent::getChild<Plug>( g_firstPlugIndex );
	// With fewer than two components the loop does not run and the answer is true, matching
	// `gang`, which then has nothing to connect.
	for( size_t i = 1, e = gangedCount(); i < e; ++i )
	{
		const Plug *child = GraphComponent::getChild<Plug>( g_firstPlugIndex + i );
		if( !first || !child || !child->acceptsInput( first ) )
		{
			return false;
		}
	}
	return true;
}

template<typename T>
void CompoundNumericPlug<T>::gang()
{
	Plug *first = GraphComponent::getChild<Plug>( g_firstPlugIndex );
	for( size_t i = 1, e = gangedCount(); i < e; ++i )
	{
		Plug *child = GraphComponent::getChild<Plug>( g_firstPlugIndex + i );
		if( !first || !child )
		{
			throw Exception( boost::str( boost::format( "Plug \"%s\" has no components to gang" ) % fullName() ) );
		}
		child->setInput( first );
	}
}

template<typename T>
bool CompoundNumericPlug<T>::isGanged() const
{
	for( size_t i = g_firstPlugIndex + 1, e = children().size(); i < e; ++i )
	{
		const Plug *child = GraphComponent::getChild<Plug>( i );
		const Plug *input = child ? child->getInput() : nullptr;
		// Any sibling counts as a source, not only the first component, and the loop runs past the
		// gang limit: an alpha driven by its own green is ganged, while a green driven by another
		// plug's red is not.
		if( input && input->parent() == this )
		{
			return true;
		}
	}
	return false;
}

template<typename T>
void CompoundNumericPlug<T>::ungang()
{
	// Uses the same test as `isGanged`, so inputs from outside this plug stay connected.
	for( size_t i = g_firstPlugIndex + 1, e = children().size(); i < e; ++i )
	{
		Plug *child = GraphComponent::getChild<Plug>( i );
		const Plug *input = child ? child->getInput() : nullptr;
		if( input && input->parent() == this )
		{
			child->setInput( nullptr );
		}
	}
}

namespace Korvel
{

template class CompoundNumericPlug<Imath::V2f>;
template class CompoundNumericPlug<Imath::V3f>;
template class CompoundNumericPlug<Imath::V2i>;
template class CompoundNumericPlug<Imath::V3i>;
template class CompoundNumericPlug<Imath::Color3f>;
template class CompoundNumericPlug<Imath::Color4f>;

} // namespace Korvel
