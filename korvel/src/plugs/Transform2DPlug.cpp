/*
 * Combines translate, rotate, scale and pivot child plugs into a single 3x3 matrix. The
 * constructor adds the four children in a fixed order, and the other methods find them by offset
 * from a shared start index. The named accessors return what getChild gives, while part throws
 * when a child is missing; matrix and createCounterpart go through part.
 */
#include "Korvel/plugs/Transform2DPlug.h"

#include "RequiredChild.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Transform2DPlug );

namespace
{

// Indexed by the same 0 to 3 as the children, so the order must match both the constructor and the
// part calls.
const char *const g_partNames[] = { "translate", "rotate", "scale", "pivot" };

// The float nearest to pi / 180: angles convert in single precision.
constexpr float g_degreesToRadians = 0.017453292f;

} // namespace

size_t Transform2DPlug::g_firstPlugIndex = 0;

Transform2DPlug::Transform2DPlug( const std::string &name, Direction direction, const Imath::V2f &defaultTranslate, float defaultRotate, const Imath::V2f &defaultScale, const Imath::V2f &defaultPivot, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	// NumericPlug treats these bounds as no limit, so the rotate plug reports neither a minimum
	// nor a maximum.
	const float lowest = std::numeric_limits<float>::lowest();
	const float highest = std::numeric_limits<float>::max();
	addChild( new V2fPlug( g_partNames[0], direction, defaultTranslate, Imath::V2f( lowest ), Imath::V2f( highest ), flags, GeometricData::None ) );
	addChild( new FloatPlug( g_partNames[1], direction, defaultRotate, lowest, highest, flags ) );
	addChild( new V2fPlug( g_partNames[2], direction, defaultScale, Imath::V2f( lowest ), Imath::V2f( highest ), flags, GeometricData::None ) );
	addChild( new V2fPlug( g_partNames[3], direction, defaultPivot, Imath::V2f( lowest ), Imath::V2f( highest ), flags, GeometricData::None ) );
}

Transform2DPlug::~Transform2DPlug()
{
}

bool Transform2DPlug::acceptsChild( const GraphComponent * ) const
{
	// Open while the constructor adds its children and closed once there are four; the argument
	// plays no part.
	return children().size() != 4;
}

PlugPtr Transform2DPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	// Built from the children's defaults, so current values are not carried over.
	return new Transform2DPlug(
		name, direction,
		part<V2fPlug>( 0 )->defaultValue(), part<FloatPlug>( 1 )->defaultValue(),
		part<V2fPlug>( 2 )->defaultValue(), part<V2fPlug>( 3 )->defaultValue(),
		getFlags()
	);
}

V2fPlug *Transform2DPlug::translatePlug()
{
	return getChild<V2fPlug>( g_firstPlugIndex );
}

const V2fPlug *Transform2DPlug::translatePlug() const
{
	return getChild<V2fPlug>( g_firstPlugIndex );
}

FloatPlug *Transform2DPlug::rotatePlug()
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

const FloatPlug *Transform2DPlug::rotatePlug() const
{
	return getChild<FloatPlug>( g_firstPlugIndex + 1 );
}

V2fPlug *Transform2DPlug::scalePlug()
{
	return getChild<V2fPlug>( g_firstPlugIndex + 2 );
}

const V2fPlug *Transform2DPlug::scalePlug() const
{
	return getChild<V2fPlug>( g_firstPlugIndex + 2 );
}

V2fPlug *Transform2DPlug::pivotPlug()
{
	return getChild<V2fPlug>( g_firstPlugIndex + 3 );
}

const V2fPlug *Transform2DPlug::pivotPlug() const
{
	return getChild<V2fPlug>( g_firstPlugIndex + 3 );
}

template<typename T>
const T *Transform2DPlug::part( size_t index ) const
{
	return Detail::requiredChild<T>( this, g_firstPlugIndex + index, "child", g_partNames[index] );
}

Imath::M33f Transform2DPlug::matrix() const
{
	// All four are fetched before any value is read, so a missing part throws first.
	const V2fPlug *translate = part<V2fPlug>( 0 );
	const FloatPlug *rotate = part<FloatPlug>( 1 );
	const V2fPlug *scale = part<V2fPlug>( 2 );
	const V2fPlug *pivot = part<V2fPlug>( 3 );

	const Imath::V2f p = pivot->getValue();
	const Imath::V2f t = translate->getValue();
	const float a = rotate->getValue();
	const Imath::V2f s = scale->getValue();

	// Imath treats points as row vectors, so the leftmost matrix of the product acts first. With
	// pivot (1, 0), scale (2, 2), rotation 90 and translation (5, 0), the point (2, 0) goes to (1,
	// 0), (2, 0), (0, 2), (1, 2) and ends at (6, 2), give or take rounding.
	Imath::M33f pivotInverseMatrix;
	pivotInverseMatrix.setTranslation( -p );
	Imath::M33f scaleMatrix;
	scaleMatrix.setScale( s );
	Imath::M33f rotateMatrix;
	rotateMatrix.setRotation( a * g_degreesToRadians );
	Imath::M33f pivotMatrix;
	pivotMatrix.setTranslation( p );
	Imath::M33f translateMatrix;
	translateMatrix.setTranslation( t );

	// Multiplied from the left in this order, which fixes the rounding.
	return pivotInverseMatrix * scaleMatrix * rotateMatrix * pivotMatrix * translateMatrix;
}
