#include "Korvel/plugs/SplinePlug.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/private/EnactEdit.h"

#include "Tavrix/Exception.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( SplineffPlug );
KORVEL_DEFINE_RUNTIMETYPED( SplinefColor3fPlug );
KORVEL_DEFINE_RUNTIMETYPED( SplinefColor4fPlug );

namespace
{

// The numbers of a curve are meant to be connected, promoted and shown one by
// one, so every plug below a point plug is dynamic.
constexpr unsigned g_pointFlags = Plug::Default | Plug::Dynamic;

const char *const g_xRemoved = "Child Plug for x point position has been removed.";
const char *const g_yRemoved = "Child Plug for y point position has been removed.";

template<typename YPlug, typename Y>
PlugPtr newYPlug( Plug::Direction direction, const Y &y )
{
	if constexpr( std::is_same_v<YPlug, FloatPlug> )
	{
		return new FloatPlug( "y", direction, y, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), g_pointFlags );
	}
	else
	{
		using Component = typename YPlug::ComponentType;
		return new YPlug(
			"y", direction, y,
			Y( std::numeric_limits<Component>::lowest() ), Y( std::numeric_limits<Component>::max() ),
			g_pointFlags, GeometricData::None
		);
	}
}

/// The child `name` of a point plug, which throws `removedError` when a
/// slot has taken it (or the point) away.
template<typename P>
const P *pointChild( const ValuePlug *point, const char *name, const char *removedError )
{
	const P *result = point ? point->getChild<P>( name ) : nullptr;
	if( !result )
	{
		throw Exception( removedError );
	}
	return result;
}

bool fromComputedOutput( const Plug *plug )
{
	const Plug *source = plug;
	while( const Plug *input = source->getInput() )
	{
		source = input;
	}
	if( source->direction() != Plug::Out )
	{
		return false;
	}
	const Node *node = source->node();
	return node && node->isInstanceOf( ComputeNodeTypeId );
}

} // namespace

template<typename T>
size_t SplinePlug<T>::g_firstPlugIndex = 0;

template<typename T>
SplinePlug<T>::SplinePlug( const std::string &name, Direction direction, const T &defaultValue, unsigned flags )
	:	ValuePlug( name, direction, flags ), m_defaultValue( defaultValue )
{
	storeIndexOfNextChild( g_firstPlugIndex );

	// The children are built holding the default definition's numbers as
	// their own defaults, rather than set to them afterwards: an output plug
	// takes values only from its compute, so setting them would fail there.
	const int interpolation = std::clamp( static_cast<int>( defaultValue.interpolation ), 0, 3 );
	addChild( new IntPlug( "interpolation", direction, interpolation, 0, 3, Default ) );
	for( const auto &point : defaultValue.points )
	{
		addChild( newPointPlug( point.first, point.second ) );
	}
}

template<typename T>
SplinePlug<T>::~SplinePlug()
{
}

template<typename T>
bool SplinePlug<T>::acceptsChild( const GraphComponent *potentialChild ) const
{
	if( children().empty() )
	{
		// The "interpolation" plug, while the plug is being built.
		return true;
	}
	if( !potentialChild || !potentialChild->isInstanceOf( ValuePlugTypeId ) )
	{
		return false;
	}
	const ChildContainer &pointChildren = potentialChild->children();
	if( pointChildren.empty() )
	{
		// A point plug that is to receive its x and y afterwards.
		return true;
	}
	return
		pointChildren.size() == 2 &&
		potentialChild->getChild<XPlugType>( "x" ) &&
		potentialChild->getChild<YPlugType>( "y" )
	;
}

template<typename T>
PlugPtr SplinePlug<T>::createCounterpart( const std::string &name, Direction direction ) const
{
	boost::intrusive_ptr<SplinePlug> result = new SplinePlug( name, direction, m_defaultValue, getFlags() );
	result->clearPoints();
	for( unsigned i = 0, e = numPoints(); i < e; ++i )
	{
		if( const ValuePlug *point = pointPlug( i ) )
		{
			result->addChild( point->createCounterpart( point->getName(), direction ) );
		}
	}
	return result;
}

template<typename T>
const T &SplinePlug<T>::defaultValue() const
{
	return m_defaultValue;
}

template<typename T>
void SplinePlug<T>::setValue( const T &value )
{
	IntPlug *interpolation = const_cast<IntPlug *>( requiredInterpolationPlug() );

	// The point plugs that will be reused are checked before anything is
	// changed, so that a malformed one leaves the curve as it was.
	const unsigned existing = numPoints();
	const unsigned reused = std::min<size_t>( existing, value.points.size() );
	for( unsigned i = 0; i < reused; ++i )
	{
		pointXPlug( i );
		pointYPlug( i );
	}

	interpolation->setValue( static_cast<int>( value.interpolation ) );

	unsigned i = 0;
	for( const auto &point : value.points )
	{
		if( i >= existing )
		{
			addPoint();
		}
		pointXPlug( i )->setValue( point.first );
		pointYPlug( i )->setValue( point.second );
		++i;
	}

	// The surplus goes from the lowest surplus index upward.
	while( numPoints() > i )
	{
		GraphComponentPtr surplus = children()[g_firstPlugIndex + 1 + i];
		removeChild( surplus );
	}
}

template<typename T>
T SplinePlug<T>::getValue() const
{
	T result;
	result.interpolation = static_cast<SplineDefinitionInterpolation>( requiredInterpolationPlug()->getValue() );
	for( unsigned i = 0, e = numPoints(); i < e; ++i )
	{
		// y before x, so that a point plug without either reports its y.
		const typename T::YType y = pointYPlug( i )->getValue();
		const float x = pointXPlug( i )->getValue();
		result.points.insert( typename T::Point( x, y ) );
	}
	return result;
}

template<typename T>
IntPlug *SplinePlug<T>::interpolationPlug()
{
	return getChild<IntPlug>( "interpolation" );
}

template<typename T>
const IntPlug *SplinePlug<T>::interpolationPlug() const
{
	return getChild<IntPlug>( "interpolation" );
}

template<typename T>
const IntPlug *SplinePlug<T>::requiredInterpolationPlug() const
{
	if( const IntPlug *result = interpolationPlug() )
	{
		return result;
	}
	throw Exception( "Child Plug for interpolation has been removed from \"" + this->fullName() + "\"." );
}

template<typename T>
unsigned SplinePlug<T>::numPoints() const
{
	// Every child after the interpolation plug is a point; a plug whose
	// children have all been removed has none.
	const size_t size = children().size();
	return size > g_firstPlugIndex + 1 ? static_cast<unsigned>( size - g_firstPlugIndex - 1 ) : 0;
}

template<typename T>
unsigned SplinePlug<T>::addPoint()
{
	const unsigned index = numPoints();
	// The point is complete before it is added, so that it is never seen
	// without its x and y.
	addChild( newPointPlug( 0.0f, typename T::YType( 0 ) ) );
	return index;
}

template<typename T>
void SplinePlug<T>::removePoint( unsigned index )
{
	pointPlug( index );
	GraphComponentPtr point = children()[g_firstPlugIndex + 1 + index];
	removeChild( point );
}

template<typename T>
void SplinePlug<T>::clearPoints()
{
	while( numPoints() )
	{
		GraphComponentPtr point = children().back();
		removeChild( point );
	}
}

template<typename T>
ValuePlug *SplinePlug<T>::pointPlug( unsigned index )
{
	return const_cast<ValuePlug *>( static_cast<const SplinePlug *>( this )->pointPlug( index ) );
}

template<typename T>
const ValuePlug *SplinePlug<T>::pointPlug( unsigned index ) const
{
	if( index >= numPoints() )
	{
		throw Exception( "Point index out of range." );
	}
	return getChild<ValuePlug>( g_firstPlugIndex + 1 + index );
}

template<typename T>
typename SplinePlug<T>::XPlugType *SplinePlug<T>::pointXPlug( unsigned index )
{
	return const_cast<XPlugType *>( static_cast<const SplinePlug *>( this )->pointXPlug( index ) );
}

template<typename T>
const typename SplinePlug<T>::XPlugType *SplinePlug<T>::pointXPlug( unsigned index ) const
{
	return pointChild<XPlugType>( pointPlug( index ), "x", g_xRemoved );
}

template<typename T>
typename SplinePlug<T>::YPlugType *SplinePlug<T>::pointYPlug( unsigned index )
{
	return const_cast<YPlugType *>( static_cast<const SplinePlug *>( this )->pointYPlug( index ) );
}

template<typename T>
const typename SplinePlug<T>::YPlugType *SplinePlug<T>::pointYPlug( unsigned index ) const
{
	return pointChild<YPlugType>( pointPlug( index ), "y", g_yRemoved );
}

template<typename T>
void SplinePlug<T>::setToDefault()
{
	setValue( m_defaultValue );
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( ValuePlugTypeId ) )
		{
			static_cast<ValuePlug *>( child.get() )->resetDefault();
		}
	}
}

template<typename T>
bool SplinePlug<T>::isSetToDefault() const
{
	// A computed number is never a default, and finding that out must not
	// compute it.
	for( RecursivePlugIterator it( this ); !it.done(); ++it )
	{
		if( it->children().empty() && fromComputedOutput( it.get() ) )
		{
			return false;
		}
	}
	return getValue() == m_defaultValue;
}

template<typename T>
void SplinePlug<T>::resetDefault()
{
	// Read first, so that a malformed plug throws before any default has
	// changed. Resetting the children's defaults leaves their values alone.
	const T newDefault = getValue();
	const T oldDefault = m_defaultValue;

	ValuePlug::resetDefault();

	Detail::enactEdit(
		this,
		[this, newDefault] { m_defaultValue = newDefault; },
		[this, oldDefault] { m_defaultValue = oldDefault; },
		true
	);
}

template<typename T>
MurmurHash SplinePlug<T>::defaultHash() const
{
	MurmurHash result;
	result.append( static_cast<uint32_t>( typeId() ) );
	result.append( static_cast<int32_t>( m_defaultValue.interpolation ) );
	for( const auto &point : m_defaultValue.points )
	{
		result.append( point.first );
		result.append( point.second );
	}
	return result;
}

template<typename T>
ValuePlugPtr SplinePlug<T>::newPointPlug( typename T::XType x, const typename T::YType &y ) const
{
	// Named "p0" and so made unique among its siblings by its numeric suffix.
	ValuePlugPtr result = new ValuePlug( "p0", direction(), g_pointFlags );
	result->addChild( new XPlugType( "x", direction(), x, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), g_pointFlags ) );
	result->addChild( newYPlug<YPlugType>( direction(), y ) );
	return result;
}

namespace Korvel
{

template class SplinePlug<SplineDefinitionff>;
template class SplinePlug<SplineDefinitionfColor3f>;
template class SplinePlug<SplineDefinitionfColor4f>;

} // namespace Korvel
