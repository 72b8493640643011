/*
 * Evaluates a node that applies a body repeatedly by feeding "next" back into "previous". Reading
 * "out" asks for "next" at the last iteration; the body there asks for "previous", which reads
 * "next" one iteration earlier, and so on down to iteration 0, which reads "in". The index of the
 * iteration travels in a context variable, so each iteration has its own context and its own cache
 * entries. Most tests build an IntLoop, change its controls or the current context, and then
 * compare values, compute counts or error text.
 */
#include "nodes/ContextProcessorTestUtils.h"
#include "nodes/ScopedIntPlug.h"
#include "support/ExpectThrow.h"
#include "support/EvaluatingThreads.h"
#include "support/TestScale.h"

#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"

#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/Loop.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>
#include <vector>

using namespace Korvel;
using namespace ContextProcessorTest;
using ComputeTest::EngineTest;
using ComputeTest::FunctionNode;
using ComputeTest::FunctionNodePtr;
using ComputeTest::MonitorScope;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;

const Tavrix::InternedString g_indexName( "loop:index" );

/// A loop of `IntPlug`s around `body`, whose "in" and "out" the loop's
/// "previous" and "next" are connected to.
struct IntLoop
{

	explicit IntLoop( FunctionNodePtr body = ComputeTest::incrementNode() )
		:	loop( new Loop ), body( body )
	{
		IntPlugPtr prototype = new IntPlug( "prototype" );
		// setup() makes the "previous" and "next" plugs, so it has to run before the connections
		// below. The prototype serves as a model and need not outlive the constructor.
		loop->setup( prototype.get() );
		body->inPlug()->setInput( loop->previousPlug() );
		// This closes the cycle from "previous" through the body and back to "next".
		// Plug::AllowsCycles on "previous" is what permits it.
		loop->nextPlug()->setInput( body->outPlug() );
	}

	// The casts here and below are unchecked; they hold because the prototype given to setup() is
	// an IntPlug.
	IntPlug *in() { return static_cast<IntPlug *>( loop->inPlug() ); }
	IntPlug *out() { return static_cast<IntPlug *>( loop->outPlug() ); }
	IntPlug *previous() { return static_cast<IntPlug *>( loop->previousPlug() ); }

	LoopPtr loop;
	FunctionNodePtr body;

};

class LoopTest : public EngineTest
{
};

TEST_F( LoopTest, RunTimeTyping )
{
	LoopPtr loop = new Loop;
	EXPECT_EQ( loop->typeId(), LoopTypeId );
	EXPECT_STREQ( loop->typeName(), "Korvel::Loop" );
	for( Tavrix::TypeId id : { LoopTypeId, ComputeNodeTypeId, DependencyNodeTypeId, NodeTypeId, GraphComponentTypeId } )
	{
		EXPECT_TRUE( loop->isInstanceOf( id ) ) << id;
	}
	EXPECT_TRUE( loop->isInstanceOf( "Korvel::Loop" ) );
}

TEST_F( LoopTest, SetupMakesThePlugs )
{
	LoopPtr loop = new Loop;
	EXPECT_EQ( childNames( loop.get() ), ( Names{ "user" } ) );
	// The controls are made together with the value plugs, so until setup() the accessor returns
	// null and callers have to allow for that.
	EXPECT_EQ( loop->enabledPlug(), nullptr );

	// The prototype lacks Plug::Serialisable so that the cases below can show the flag being added
	// to the inputs "in" and "next" instead of merely copied.
	Color3fPlugPtr prototype = new Color3fPlug( "prototype", Plug::In, Imath::Color3f( 0.5f ), Imath::Color3f( 0 ), Imath::Color3f( 1 ), Plug::Default & ~Plug::Serialisable );
	const Tavrix::ConstDataPtr red = new Tavrix::Color3fData( Imath::Color3f( 1, 0, 0 ) );
	Metadata::registerValue( prototype.get(), "nodule:color", red );
	loop->setup( prototype.get() );

	EXPECT_EQ( childNames( loop.get() ), ( Names{ "user", "in", "out", "next", "previous", "iterations", "indexVariable", "enabled" } ) );
	struct Case
	{
		const ValuePlug *plug;
		Plug::Direction direction;
		unsigned flags;
	};
	// The outputs stay without the flag, and "previous" alone also accepts cycles, since the body
	// leads from it back to "next".
	const unsigned notSerialisable = Plug::Default & ~Plug::Serialisable;
	const Case cases[] = {
		{ loop->inPlug(), Plug::In, Plug::Default },
		{ loop->outPlug(), Plug::Out, notSerialisable },
		{ loop->nextPlug(), Plug::In, Plug::Default },
		{ loop->previousPlug(), Plug::Out, notSerialisable | Plug::AllowsCycles },
	};
	for( const Case &c : cases )
	{
		ASSERT_TRUE( c.plug && c.plug->isInstanceOf( Color3fPlugTypeId ) );
		SCOPED_TRACE( c.plug->getName().string() );
		EXPECT_EQ( c.plug->direction(), c.direction );
		EXPECT_EQ( c.plug->getFlags(), c.flags );
		EXPECT_EQ( static_cast<const Color3fPlug *>( c.plug )->defaultValue(), Imath::Color3f( 0.5f ) );
		EXPECT_EQ( Metadata::value<Tavrix::Data>( c.plug, "nodule:color" ), red );
	}
	for( const auto &child : loop->previousPlug()->children() )
	{
		// The components need the flag in their own right, as a body may be connected to them one
		// by one.
		EXPECT_TRUE( static_cast<const Plug *>( child.get() )->getFlags( Plug::AllowsCycles ) ) << child->getName().string();
	}

	EXPECT_EQ( loop->iterationsPlug()->defaultValue(), 10 );
	EXPECT_EQ( loop->iterationsPlug()->minValue(), 0 );
	EXPECT_EQ( loop->iterationsPlug()->maxValue(), std::numeric_limits<int>::max() );
	EXPECT_EQ( loop->indexVariablePlug()->defaultValue(), "loop:index" );
	EXPECT_EQ( loop->indexVariablePlug()->substitutions(), unsigned( Tavrix::StringAlgo::AllSubstitutions ) );
	EXPECT_TRUE( loop->enabledPlug()->defaultValue() );
	for( const Plug *plug : { static_cast<const Plug *>( loop->iterationsPlug() ), static_cast<const Plug *>( loop->indexVariablePlug() ), static_cast<const Plug *>( loop->enabledPlug() ) } )
	{
		EXPECT_EQ( plug->getFlags(), unsigned( Plug::Default ) ) << plug->getName().string();
	}

	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { loop->setup( prototype.get() ); }, "Loop already has an \"in\" plug." );
	LoopPtr outOnly = new Loop;
	// An "out" alone does not set up the loop, but it is enough to make setup() refuse. The names
	// checked after the throw show that the refusal comes before any plug is added.
	outOnly->addChild( new IntPlug( "out", Plug::Out ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { outOnly->setup( prototype.get() ); }, "Loop already has an \"out\" plug." );
	EXPECT_EQ( childNames( outOnly.get() ), ( Names{ "user", "out" } ) );

	// Plugs added by hand, in any order, set the loop up too.
	outOnly->addChild( new IntPlug( "in" ) );
	// Adding "in" completes the pair, and the loop then adds its remaining plugs itself. The
	// hand-made "out" keeps its place ahead of "in".
	EXPECT_EQ( childNames( outOnly.get() ), ( Names{ "user", "out", "in", "next", "previous", "iterations", "indexVariable", "enabled" } ) );
	EXPECT_EQ( outOnly->inPlug()->getName(), "in" );
	EXPECT_EQ( outOnly->outPlug()->getName(), "out" );
	EXPECT_EQ( outOnly->nextPlug()->direction(), Plug::In );
}

TEST_F( LoopTest, IterationsApplyTheBody )
{
	IntLoop l;
	l.in()->setValue( 5 );
	struct Case
	{
		int iterations;
		bool enabled;
		int expected;
	};
	// The body adds 1, so an enabled loop gives 5 plus the number of iterations, for example 15
	// after 10. With no iterations, or when disabled, the 5 from "in" passes unchanged.
	const Case cases[] = {
		{ 10, true, 15 },
		{ 1, true, 6 },
		{ 0, true, 5 },
		{ 10, false, 5 },
		{ 0, false, 5 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( testing::Message() << c.iterations << ( c.enabled ? " enabled" : " disabled" ) );
		l.loop->iterationsPlug()->setValue( c.iterations );
		l.loop->enabledPlug()->setValue( c.enabled );
		EXPECT_EQ( l.out()->getValue(), c.expected );
	}
}

// Each iteration is hashed and computed once and cached under its own
// context; a second read computes nothing.
TEST_F( LoopTest, IterationsAreCachedSeparately )
{
	IntLoop l;
	MonitorScope monitor;
	// "in" is 0 and "iterations" keeps its default of 10, so ten increments give 10.
	EXPECT_EQ( l.out()->getValue(), 10 );
	EXPECT_EQ( monitor.monitor->computeCount( l.body->outPlug() ), 10u );
	EXPECT_EQ( monitor.monitor->hashCount( l.body->outPlug() ), 10u );
	EXPECT_EQ( monitor.monitor->computeCount( l.previous() ), 10u );

	// A fresh monitor counts from here on, so the computes of the first read do not enter its
	// total.
	MonitorScope warm;
	EXPECT_EQ( l.out()->getValue(), 10 );
	EXPECT_EQ( warm.monitor->computeCount(), 0u );
}

TEST_F( LoopTest, PreviousIsNextOfTheIterationBefore )
{
	IntLoop l;
	l.in()->setValue( 5 );
	struct Case
	{
		const char *name;
		// A null pointer stands for a context without an index, which has to be told apart from an
		// index of 0.
		const int *index;
		bool enabled;
		int expected;
	};
	const int zero = 0;
	const int three = 3;
	// At index n "previous" holds what n increments made of the 5 from "in", so index 3 gives 8.
	// Index 0, a missing index and a disabled loop each give the 5 itself.
	const Case cases[] = {
		{ "outside the loop", nullptr, true, 5 },
		{ "iteration 0", &zero, true, 5 },
		{ "iteration 3", &three, true, 8 },
		{ "disabled, outside", nullptr, false, 5 },
		{ "disabled, iteration 3", &three, false, 5 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		l.loop->enabledPlug()->setValue( c.enabled );
		// A new scope for each case keeps the index set by one case out of the next.
		Context::EditableScope scope( Context::current() );
		if( c.index )
		{
			scope.set( g_indexName, c.index );
		}
		EXPECT_EQ( l.previous()->getValue(), c.expected );
	}

	Context context;
	// The name is right but the type is wrong. Hashing reads the index just as computing does, so
	// both have to report the error instead of treating the variable as missing.
	context.set( g_indexName, std::string( "text" ) );
	Context::Scope scope( &context );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { l.previous()->getValue(); }, "Loop.previous : Context variable is not of type \"IntData\"" );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { l.previous()->hash(); }, "Loop.previous : Context variable is not of type \"IntData\"" );
}

// The body sees the index of each iteration; what lies upstream of "in" sees
// no index, whatever the context around the loop holds.
TEST_F( LoopTest, TheBodySeesTheIndexVariable )
{
	// Running with the default name and with another one shows that the loop uses the plug's value
	// and not a fixed name.
	for( const char *variable : { "loop:index", "i" } )
	{
		SCOPED_TRACE( variable );
		IntLoop l( variableReader( Tavrix::InternedString( variable ) ) );
		l.loop->indexVariablePlug()->setValue( variable );
		l.loop->iterationsPlug()->setValue( 4 );
		FunctionNodePtr upstream = variableReader( Tavrix::InternedString( variable ) );
		// The 1000 separates the two ways of reading this node: with the variable at 100 it gives
		// 1100, and without the variable it gives -1.
		upstream->inPlug()->setValue( 1000 );
		l.in()->setInput( upstream->outPlug() );

		Context context;
		// The outer value must not reach the loop: the body sees the index in its place, and "in"
		// is read with the variable removed.
		context.set( variable, 100 );
		Context::Scope scope( &context );
		// -1 from upstream, then 0 + 1 + 2 + 3.
		EXPECT_EQ( l.out()->getValue(), 5 );
		EXPECT_EQ( l.in()->getValue(), 1100 );
	}
}

// The index variable and "iterations" are read without the variables
// registered for the type of "in".
TEST_F( LoopTest, ControlsAreReadWithoutTheVariablesOfTheLoopedType )
{
	for( bool scoped : { false, true } )
	{
		SCOPED_TRACE( scoped ? "scoped type" : "IntPlug" );
		LoopPtr loop = new Loop;
		// The two prototypes differ only in plug type, so a difference in the result comes from
		// the variables registered for that type.
		IntPlugPtr prototype = scoped ? new NodesTest::ScopedIntPlug( "prototype" ) : new IntPlug( "prototype" );
		loop->setup( prototype.get() );
		FunctionNodePtr body = ComputeTest::incrementNode();
		body->inPlug()->setInput( loop->previousPlug() );
		loop->nextPlug()->setInput( body->outPlug() );
		FunctionNodePtr iterations = variableReader( NodesTest::g_scopedVariableName );
		loop->iterationsPlug()->setInput( iterations->outPlug() );

		Context context;
		// When the reader sees the 3, "iterations" is 3 and the body takes 0 to 3. When the
		// variable is hidden, the reader's -1 is raised to the minimum of 0 iterations, and "out"
		// equals "in", which is 0.
		context.set( NodesTest::g_scopedVariableName, 3 );
		Context::Scope scope( &context );
		// Without the variable the reader gives -1: no iterations.
		EXPECT_EQ( static_cast<IntPlug *>( loop->outPlug() )->getValue(), scoped ? 0 : 3 );
	}
}

TEST_F( LoopTest, CorrespondingInputAndAffects )
{
	LoopPtr loop = new Loop;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	loop->setup( prototype.get() );
	const ValuePlug *out = loop->outPlug();
	const ValuePlug *previous = loop->previousPlug();
	EXPECT_EQ( loop->correspondingInput( out ), loop->inPlug() );
	// The mapping covers the whole "out" plug; a component of it has no counterpart of its own.
	EXPECT_EQ( loop->correspondingInput( out->getChild<Plug>( "r" ) ), nullptr );
	EXPECT_EQ( loop->correspondingInput( previous ), nullptr );

	auto leaves = [] ( const Plug *plug ) {
		return std::vector<const Plug *>{ plug->getChild<Plug>( 0 ), plug->getChild<Plug>( 1 ), plug->getChild<Plug>( 2 ) };
	};
	std::vector<const Plug *> both = leaves( out );
	for( const Plug *p : leaves( previous ) )
	{
		both.push_back( p );
	}
	struct Case
	{
		const char *name;
		const Plug *input;
		std::vector<const Plug *> expected;
	};
	// A component of "next" or "in" affects the same component of "out" and "previous".
	// "iterations" reaches "out" alone, because "previous" depends on the index and not on how
	// many iterations follow. The lists are compared in order, with "out" ahead of "previous". A
	// plug that is no child of the loop affects nothing.
	const Case cases[] = {
		{ "next.g", loop->nextPlug()->getChild<Plug>( "g" ), { out->getChild<Plug>( "g" ), previous->getChild<Plug>( "g" ) } },
		{ "in.b", loop->inPlug()->getChild<Plug>( "b" ), { out->getChild<Plug>( "b" ), previous->getChild<Plug>( "b" ) } },
		{ "iterations", loop->iterationsPlug(), leaves( out ) },
		{ "indexVariable", loop->indexVariablePlug(), both },
		{ "enabled", loop->enabledPlug(), both },
		{ "prototype", prototype->getChild<Plug>( "r" ), {} },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		DependencyNode::AffectedPlugsContainer affected;
		loop->affects( c.input, affected );
		EXPECT_EQ( std::vector<const Plug *>( affected.begin(), affected.end() ), c.expected );
	}
}

// Until it has both "in" and "out" the loop passes nothing, and answers as
// any compute node that does not know the output.
TEST_F( LoopTest, ReadBeforeSetup )
{
	LoopPtr loop = new Loop;
	IntPlugPtr out = new IntPlug( "out", Plug::Out );
	loop->addChild( out );
	// The accessor gives null although a child named "out" exists, because the loop counts as set
	// up only when "in" is there too.
	EXPECT_EQ( loop->outPlug(), nullptr );
	EXPECT_EQ( loop->correspondingInput( out.get() ), nullptr );
	EXPECT_NO_THROW( out->hash() );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { out->getValue(); }, "Loop.out : Compute did not set plug value." );
	DependencyNode::AffectedPlugsContainer affected;
	loop->affects( out.get(), affected );
	EXPECT_TRUE( affected.empty() );
}

// Each iteration nests inside the evaluation of the next one, far deeper
// than a thread's stack; the cost stays in proportion to the iterations.
TEST_F( LoopTest, ManyIterationsOnAnyThread )
{
	const int iterations = static_cast<int>( TestSupport::productionSize( 100000 ) );
	// Beyond the size of the hash caches, the hashes of the first iterations
	// are evicted before their computes need them and are taken again, so a
	// loop many times that size costs more than linear time: scaled-up runs
	// give the caches room enough.
	struct HashCacheLimit
	{
		// The limit is shared by the whole process. It is saved before it is raised, and the
		// destructor restores it even if an exception leaves the test early.
		const size_t saved = ValuePlug::getHashCacheSizeLimit();
		~HashCacheLimit() { ValuePlug::setHashCacheSizeLimit( saved ); }
	} limit;
	if( TestSupport::testScale() > 1 )
	{
		// Four entries for each iteration match the upper bound on hashes checked at the end of
		// the test.
		ValuePlug::setHashCacheSizeLimit( 4 * size_t( iterations ) );
	}

	IntLoop l;
	l.loop->iterationsPlug()->setValue( iterations );
	int round = 0;
	for( const TestSupport::EvaluatingThread &thread : TestSupport::evaluatingThreads() )
	{
		SCOPED_TRACE( thread.name );
		// A value of its own for each thread, so that each reads cold.
		l.in()->setValue( ++round );
		int value = 0;
		// Each thread gets its own monitor, so the counts do not add up from one round to the
		// next.
		ComputeTest::CountingMonitorPtr monitor = new ComputeTest::CountingMonitor;
		thread.run( [&] {
			// The scope is opened inside the function so that it is current on the thread that
			// evaluates, not just on the one running the test.
			Monitor::Scope scope( monitor, true );
			value = l.out()->getValue();
		} );
		// Each iteration adds 1 to the round number in "in": with 100000 iterations, the second
		// thread reads 100002.
		EXPECT_EQ( value, iterations + round );
		// The compute count has to be exact, whereas the hashes need only stay within a fixed
		// multiple of the iterations, which rules out quadratic growth.
		EXPECT_EQ( monitor->computeCount( l.body->outPlug() ), size_t( iterations ) );
		EXPECT_LE( monitor->hashCount(), 4 * size_t( iterations ) );
	}
}

} // namespace
