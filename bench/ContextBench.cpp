#include "Korvel/computation/Context.h"

#include "benchmark/benchmark.h"

#include <string>

using namespace Tavrix;
using namespace Korvel;

namespace
{

ContextPtr contextWithVariables( int count )
{
	ContextPtr context = new Context;
	for( int i = 2; i < count; ++i )
	{
		context->set( "variable" + std::to_string( i ), i );
	}
	return context;
}

// What a node that varies the frame for its input does for every
// evaluation: an editable scope on the current context, a new frame, and the
// hash that the caches are keyed by.
void editableScopeSetFrameHash( benchmark::State &state )
{
	ContextPtr base = contextWithVariables( state.range( 0 ) );
	Context::Scope scope( base.get() );
	float frame = 0;
	for( auto _ : state )
	{
		Context::EditableScope editable( Context::current() );
		editable.setFrame( frame );
		benchmark::DoNotOptimize( Context::current()->hash() );
		frame += 1;
	}
}
BENCHMARK( editableScopeSetFrameHash )->Arg( 2 )->Arg( 10 )->Iterations( 10000000 );

// A context of 20 variables, one of which changes before each hash: the
// hash is kept up to date by the change, so reading it costs nothing more.
void hashAfterOneChange( benchmark::State &state )
{
	ContextPtr context = contextWithVariables( 20 );
	const InternedString name( "variable10" );
	const int values[2] = { 1, 2 };
	size_t i = 0;
	for( auto _ : state )
	{
		context->internalSet( name, Context::Value( name, &values[i++ & 1] ) );
		benchmark::DoNotOptimize( context->hash() );
	}
}
BENCHMARK( hashAfterOneChange );

// The same with an owning set, which makes a new data object each time.
void hashAfterOneOwningSet( benchmark::State &state )
{
	ContextPtr context = contextWithVariables( 20 );
	const InternedString name( "variable10" );
	int value = 0;
	for( auto _ : state )
	{
		context->set( name, value++ );
		benchmark::DoNotOptimize( context->hash() );
	}
}
BENCHMARK( hashAfterOneOwningSet );

void contextScope( benchmark::State &state )
{
	ContextPtr context = new Context;
	for( auto _ : state )
	{
		Context::Scope scope( context.get() );
		benchmark::DoNotOptimize( Context::current() );
	}
}
BENCHMARK( contextScope );

void threadStateScope( benchmark::State &state )
{
	for( auto _ : state )
	{
		ThreadState::Scope scope( true );
		benchmark::DoNotOptimize( &ThreadState::current() );
	}
}
BENCHMARK( threadStateScope );

void getFrame( benchmark::State &state )
{
	ContextPtr context = contextWithVariables( state.range( 0 ) );
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( context->getFrame() );
	}
}
BENCHMARK( getFrame )->Arg( 2 )->Arg( 20 );

void owningCopy( benchmark::State &state )
{
	ContextPtr context = contextWithVariables( state.range( 0 ) );
	for( auto _ : state )
	{
		ContextPtr copy = new Context( *context );
		benchmark::DoNotOptimize( copy.get() );
	}
}
BENCHMARK( owningCopy )->Arg( 2 )->Arg( 20 );

void substitute( benchmark::State &state )
{
	ContextPtr context = new Context;
	context->set( "name", std::string( "shot" ) );
	context->setFrame( 1001 );
	const std::string text = "/path/to/${name}/${name}.####.exr";
	for( auto _ : state )
	{
		benchmark::DoNotOptimize( context->substitute( text, StringAlgo::AllSubstitutions ) );
	}
}
BENCHMARK( substitute );

} // namespace
