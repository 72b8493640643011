/*
 * Builds a compound plug from four V3f children and turns their values into one 4 × 4 matrix. The
 * constructor records the index of the first child and then adds the parts in a fixed order; the
 * accessors, `createCounterpart` and `matrix` find them by offset from that index. The index is
 * static, so instances share it and rely on each one adding its parts at the same position.
 */
#include "Korvel/plugs/TransformPlug.h"

#include "RequiredChild.h"

#include <limits>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( TransformPlug );

namespace
{

// Listed in child order: the constructor and `part` both index this array, so a name's position is
// also its offset from `g_firstPlugIndex`.
const char *const g_partNames[] = { "translate", "rotate", "scale", "pivot" };

// The float nearest to pi / 180: angles convert in single precision.
constexpr float g_degreesToRadians = 0.017453292f;

} // namespace

size_t TransformPlug::g_firstPlugIndex = 0;

TransformPlug::TransformPlug( const std::string &name, Direction direction, const Imath::V3f &defaultTranslate, const Imath::V3f &defaultRotate, const Imath::V3f &defaultScale, const Imath::V3f &defaultPivot, unsigned flags )
	:	ValuePlug( name, direction, flags )
{
	// Has to come before the first `addChild`, since it records where the translate part is about
	// to land.
	storeIndexOfNextChild( g_firstPlugIndex );
	// `lowest()` rather than `min()`, which for a float is the smallest positive normal value and
	// would shut out zero and negatives.
	const Imath::V3f lowest( std::numeric_limits<float>::lowest() );
	const Imath::V3f highest( std::numeric_limits<float>::max() );
	addChild( new V3fPlug( g_partNames[0], direction, defaultTranslate, lowest, highest, flags, GeometricData::None ) );
	addChild( new V3fPlug( g_partNames[1], direction, defaultRotate, lowest, highest, flags, GeometricData::None ) );
	addChild( new V3fPlug( g_partNames[2], direction, defaultScale, lowest, highest, flags, GeometricData::None ) );
	addChild( new V3fPlug( g_partNames[3], direction, defaultPivot, lowest, highest, flags, GeometricData::None ) );
}

TransformPlug::~TransformPlug()
{
}

bool TransformPlug::acceptsChild( const GraphComponent * ) const
{
	return children().size() != 4;
}

PlugPtr TransformPlug::createCounterpart( const std::string &name, Direction direction ) const
{
	// Defaults are carried over, current values are not.
	return new TransformPlug(
		name, direction,
		part( 0 )->defaultValue(), part( 1 )->defaultValue(), part( 2 )->defaultValue(), part( 3 )->defaultValue(),
		getFlags()
	);
}

V3fPlug *TransformPlug::translatePlug()
{
	return getChild<V3fPlug>( g_firstPlugIndex );
}

const V3fPlug *TransformPlug::translatePlug() const
{
	return getChild<V3fPlug>( g_firstPlugIndex );
}

V3fPlug *TransformPlug::rotatePlug()
{
	return getChild<V3fPlug>( g_firstPlugIndex + 1 );
}

const V3fPlug *TransformPlug::rotatePlug() const
{
	return getChild<V3fPlug>( g_firstPlugIndex + 1 );
}

V3fPlug *TransformPlug::scalePlug()
{
	return getChild<V3fPlug>( g_firstPlugIndex + 2 );
}

const V3fPlug *TransformPlug::scalePlug() const
{
	return getChild<V3fPlug>( g_firstPlugIndex + 2 );
}

V3fPlug *TransformPlug::pivotPlug()
{
	return getChild<V3fPlug>( g_firstPlugIndex + 3 );
}

const V3fPlug *TransformPlug::pivotPlug() const
{
	return getChild<V3fPlug>( g_firstPlugIndex + 3 );
}

const V3fPlug *TransformPlug::part( size_t index ) const
{
	return Detail::requiredChild<V3fPlug>( this, g_firstPlugIndex + index, "child", g_partNames[index] );
}

Imath::M44f TransformPlug::matrix() const
{
	const V3fPlug *translate = part( 0 );
	const V3fPlug *rotate = part( 1 );
	const V3fPlug *scale = part( 2 );
	const V3fPlug *pivot = part( 3 );

	const Imath::V3f p = pivot->getValue();
	const Imath::V3f t = translate->getValue();
	const Imath::V3f r = rotate->getValue();
	const Imath::V3f s = scale->getValue();

	// Each step multiplies the matrix so far from the left, so the last one
	// applied is the first a point meets.
	Imath::M44f result;
	// With pivot (1, 0, 0), scale 2 and no rotation or translation, the point (2, 0, 0) goes to
	// (1, 0, 0), then (2, 0, 0), then (3, 0, 0), while the pivot itself stays put.
	result.translate( p + t );
	result.rotate( r * g_degreesToRadians );
	result.scale( s );
	result.translate( -p );
	return result;
}
