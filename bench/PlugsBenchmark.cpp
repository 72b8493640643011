// Benchmarks of the typed plugs built from other plugs, each beside the cost
// of the pieces it is made of:
//
// - a `V3fPlug` read and hashed (three float children) against one
//   `FloatPlug` read;
// - a `TransformPlug`'s matrix (four vector reads and the composition);
// - a `SplineffPlug` of 16 points read as a definition and converted into an
//   evaluable spline;
// - a `CompoundDataPlug` of 16 members filled into a map and hashed;
// - an `ArrayPlug` growing to 64 elements as each new last element is
//   connected, and trimmed back as they are disconnected, in one undo scope.

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/SplinePlug.h"
#include "Korvel/plugs/TransformPlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/SimpleTypedData.h"

#include "benchmark/benchmark.h"

#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

void BM_FloatPlugGetValue( benchmark::State &state )
{
	FloatPlugPtr plug = new FloatPlug( "f", Plug::In, 1.0f );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue() );
	}
}
BENCHMARK( BM_FloatPlugGetValue );

void BM_V3fPlugGetValue( benchmark::State &state )
{
	V3fPlugPtr plug = new V3fPlug( "v", Plug::In, Imath::V3f( 1, 2, 3 ) );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue() );
	}
}
BENCHMARK( BM_V3fPlugGetValue );

void BM_V3fPlugHash( benchmark::State &state )
{
	V3fPlugPtr plug = new V3fPlug( "v", Plug::In, Imath::V3f( 1, 2, 3 ) );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->hash() );
	}
}
BENCHMARK( BM_V3fPlugHash );

void BM_TransformPlugMatrix( benchmark::State &state )
{
	TransformPlugPtr plug = new TransformPlug( "t" );
	plug->translatePlug()->setValue( Imath::V3f( 1, 2, 3 ) );
	plug->rotatePlug()->setValue( Imath::V3f( 10, 20, 30 ) );
	plug->pivotPlug()->setValue( Imath::V3f( 0.5f ) );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->matrix() );
	}
}
BENCHMARK( BM_TransformPlugMatrix );

SplineDefinitionff sixteenPoints()
{
	SplineDefinitionff definition;
	definition.interpolation = SplineDefinitionInterpolation::MonotoneCubic;
	for( int i = 0; i < 16; ++i )
	{
		definition.points.insert( { float( i ), float( i * i ) } );
	}
	return definition;
}

void BM_SplineffPlugGetValue( benchmark::State &state )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, sixteenPoints() );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue() );
	}
}
BENCHMARK( BM_SplineffPlugGetValue );

void BM_SplineffPlugGetSpline( benchmark::State &state )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, sixteenPoints() );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->getValue().spline() );
	}
}
BENCHMARK( BM_SplineffPlugGetSpline );

CompoundDataPlugPtr sixteenMembers()
{
	CompoundDataPtr members = new CompoundData;
	for( int i = 0; i < 16; ++i )
	{
		members->writable()[InternedString( "member" + std::to_string( i ) )] = new FloatData( float( i ) );
	}
	CompoundDataPlugPtr plug = new CompoundDataPlug( "c" );
	plug->addMembers( members.get() );
	return plug;
}

void BM_CompoundDataPlugFill( benchmark::State &state )
{
	CompoundDataPlugPtr plug = sixteenMembers();
	for( auto _ : state )
	{
		CompoundDataMap map;
		plug->fillCompoundData( map );
		benchmark::DoNotOptimize( map );
	}
}
BENCHMARK( BM_CompoundDataPlugFill );

void BM_CompoundDataPlugHash( benchmark::State &state )
{
	CompoundDataPlugPtr plug = sixteenMembers();
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( plug->hash() );
	}
}
BENCHMARK( BM_CompoundDataPlugHash );

void BM_ArrayPlugGrowAndTrim( benchmark::State &state )
{
	const int numInputs = 64;
	ScriptNodePtr script = new ScriptNode;
	NodePtr source = new Node( "source" );
	NodePtr target = new Node( "target" );
	script->addChild( source );
	script->addChild( target );
	std::vector<Plug *> outputs;
	for( int i = 0; i < numInputs; ++i )
	{
		IntPlugPtr output = new IntPlug( "out" + std::to_string( i ), Plug::Out );
		source->addChild( output );
		outputs.push_back( output.get() );
	}
	ArrayPlugPtr array = new ArrayPlug( "in", Plug::In, new IntPlug( "in" ) );
	target->addChild( array );

	for( auto _ : state )
	{
		UndoScope scope( script );
		for( int i = 0; i < numInputs; ++i )
		{
			array->getChild<Plug>( i )->setInput( outputs[i] );
		}
		for( int i = numInputs - 1; i >= 0; --i )
		{
			array->getChild<Plug>( i )->setInput( nullptr );
		}
	}
	state.counters["elements"] = double( array->children().size() );
}
BENCHMARK( BM_ArrayPlugGrowAndTrim )->Unit( benchmark::kMicrosecond );

} // namespace
