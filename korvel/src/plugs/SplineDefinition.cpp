#include "Korvel/plugs/SplineDefinition.h"

#include <iterator>
#include <vector>

using namespace Korvel;

namespace
{

// Per-channel access to a point's value, so that the monotone cubic treats
// every channel of a colour on its own.
template<typename Y>
struct Channels
{
	static constexpr int count = Y::dimensions();
	static float &get( Y &y, int i ) { return y[i]; }
	static float get( const Y &y, int i ) { return y[i]; }
};

template<>
struct Channels<float>
{
	static constexpr int count = 1;
	static float &get( float &y, int ) { return y; }
	static float get( const float &y, int ) { return y; }
};

// The float nearest to one third and the float nearest to two thirds. The
// control points are placed by multiplying with these rather than dividing
// by 3, so that the points come out the same bit for bit on every platform.
const float g_oneThird = 0.333333343f;
const float g_twoThirds = 0.666666687f;

template<typename X, typename Y>
void monotoneCubicPoints( const std::multimap<X, Y> &in, std::multimap<X, Y> &out )
{
	const std::vector<std::pair<X, Y>> p( in.begin(), in.end() );
	const size_t n = p.size();

	std::vector<Y> tangents( n, p[0].second );
	for( int c = 0; c < Channels<Y>::count; ++c )
	{
		Channels<Y>::get( tangents[0], c ) = 0.0f;
		Channels<Y>::get( tangents[n - 1], c ) = 0.0f;
	}

	for( size_t k = 1; k + 1 < n; ++k )
	{
		const X hl = p[k].first - p[k - 1].first;
		const X hr = p[k + 1].first - p[k].first;
		for( int c = 0; c < Channels<Y>::count; ++c )
		{
			const float yl = Channels<Y>::get( p[k - 1].second, c );
			const float y = Channels<Y>::get( p[k].second, c );
			const float yr = Channels<Y>::get( p[k + 1].second, c );
			const float dl = ( y - yl ) / hl;
			const float dr = ( yr - y ) / hr;
			float &m = Channels<Y>::get( tangents[k], c );
			// A slope change of sign, a flat side or a NaN gives a flat
			// tangent, which is what keeps the curve from overshooting.
			if( dr * dl > 0.0f )
			{
				m = 3.0f * ( hl + hr ) / ( ( 2.0f * hl + hr ) / dr + ( hl + 2.0f * hr ) / dl );
			}
			else
			{
				m = 0.0f;
			}
		}
	}

	out.clear();
	for( size_t i = 0; i + 1 < n; ++i )
	{
		const X x = p[i].first;
		const X h = p[i + 1].first - x;
		Y first = p[i].second;
		Y second = p[i + 1].second;
		for( int c = 0; c < Channels<Y>::count; ++c )
		{
			Channels<Y>::get( first, c ) = ( g_oneThird * Channels<Y>::get( tangents[i], c ) ) * h + Channels<Y>::get( p[i].second, c );
			Channels<Y>::get( second, c ) = Channels<Y>::get( p[i + 1].second, c ) - ( g_oneThird * Channels<Y>::get( tangents[i + 1], c ) ) * h;
		}
		// x never decreases along the generated points, so appending places
		// each where a plain insertion would (after any equal x) without a
		// search.
		out.insert( out.end(), p[i] );
		out.insert( out.end(), { g_oneThird * h + x, first } );
		out.insert( out.end(), { g_twoThirds * h + x, second } );
	}
	out.insert( out.end(), p[n - 1] );
}

template<typename Point>
bool pointsEqual( const Point &a, const Point &b )
{
	if( !( a.first == b.first ) )
	{
		return false;
	}
	for( int c = 0; c < Channels<typename Point::second_type>::count; ++c )
	{
		if( !( Channels<typename Point::second_type>::get( a.second, c ) == Channels<typename Point::second_type>::get( b.second, c ) ) )
		{
			return false;
		}
	}
	return true;
}

} // namespace

template<typename T>
SplineDefinition<T>::SplineDefinition()
	:	interpolation( SplineDefinitionInterpolation::CatmullRom )
{
}

template<typename T>
SplineDefinition<T>::SplineDefinition( const PointContainer &points, SplineDefinitionInterpolation interpolation )
	:	points( points ), interpolation( interpolation )
{
}

template<typename T>
bool SplineDefinition<T>::operator == ( const SplineDefinition &other ) const
{
	if( interpolation != other.interpolation || points.size() != other.points.size() )
	{
		return false;
	}
	for( auto a = points.begin(), b = other.points.begin(); a != points.end(); ++a, ++b )
	{
		if( !pointsEqual( *a, *b ) )
		{
			return false;
		}
	}
	return true;
}

template<typename T>
bool SplineDefinition<T>::operator != ( const SplineDefinition &other ) const
{
	return !( *this == other );
}

template<typename T>
int SplineDefinition<T>::endPointMultiplicity() const
{
	switch( interpolation )
	{
		case SplineDefinitionInterpolation::CatmullRom :
			return 2;
		case SplineDefinitionInterpolation::BSpline :
			return 3;
		default :
			return 1;
	}
}

template<typename T>
T SplineDefinition<T>::spline() const
{
	using Basis = typename T::Basis;

	T result( Basis::catmullRom(), points );
	switch( interpolation )
	{
		case SplineDefinitionInterpolation::Linear :
			result.basis = Basis::linear();
			break;
		case SplineDefinitionInterpolation::CatmullRom :
			result.basis = Basis::catmullRom();
			break;
		case SplineDefinitionInterpolation::BSpline :
			result.basis = Basis::bSpline();
			break;
		case SplineDefinitionInterpolation::MonotoneCubic :
			result.basis = Basis::bezier();
			if( points.size() >= 2 )
			{
				monotoneCubicPoints( points, result.points );
			}
			break;
		default :
			break;
	}

	const int multiplicity = endPointMultiplicity();
	if( multiplicity && !result.points.empty() )
	{
		for( int i = 1; i < multiplicity; ++i )
		{
			// Copied before inserting: a plain insertion goes after every
			// point of equal x, so the first point stays first.
			const Point first = *result.points.begin();
			result.points.insert( first );
			const Point last = *std::prev( result.points.end() );
			result.points.insert( last );
		}
	}

	return result;
}

template<typename T>
bool SplineDefinition<T>::trimEndPoints()
{
	const size_t multiplicity = endPointMultiplicity();
	if( points.size() < 2 * multiplicity )
	{
		return false;
	}
	if( multiplicity <= 1 )
	{
		return true;
	}

	auto it = points.begin();
	const Point &first = *it++;
	for( size_t i = 1; i < multiplicity; ++i, ++it )
	{
		if( !pointsEqual( *it, first ) )
		{
			return false;
		}
	}

	auto rit = points.rbegin();
	const Point &last = *rit++;
	for( size_t i = 1; i < multiplicity; ++i, ++rit )
	{
		if( !pointsEqual( *rit, last ) )
		{
			return false;
		}
	}

	for( size_t i = 1; i < multiplicity; ++i )
	{
		points.erase( std::prev( points.end() ) );
	}
	for( size_t i = 1; i < multiplicity; ++i )
	{
		points.erase( points.begin() );
	}
	return true;
}

namespace Korvel
{

template class SplineDefinition<Tavrix::Splineff>;
template class SplineDefinition<Tavrix::SplinefColor3f>;
template class SplineDefinition<Tavrix::SplinefColor4f>;

} // namespace Korvel
