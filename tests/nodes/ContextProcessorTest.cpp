/*
 * Checks what the base context processor does for its subclasses, using a small one that sets a
 * single int variable from a plug. A reader node feeds "in" and gives that variable plus its own
 * input, or -1 where the variable is absent, so the value at "out" tells in which context the
 * input was evaluated. The tests follow a node from before setup, when "in" and "out" do not
 * exist, through hashing, computing and cache sharing, to disabling and failure. A call counter
 * and a flag on the processor record how it was evaluated, and tests that count calls reset the
 * counter first.
 */
#include "nodes/ContextProcessorTestUtils.h"
#include "nodes/ScopedIntPlug.h"
#include "support/ExpectThrow.h"

#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"

#include "Korvel/computation/ProcessException.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/nodes/ContextProcessor.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <atomic>
#include <string>
#include <vector>

using namespace Korvel;
using namespace ContextProcessorTest;
using ComputeTest::EngineTest;
using ComputeTest::MonitorScope;
using GraphTest::childNames;
using NodesTest::ScopedIntPlug;
using NodesTest::g_scopedVariableName;

namespace
{

using Names = std::vector<std::string>;

const Tavrix::InternedString g_valueName( "test:value" );

/// Sets the int variable "test:value" to the value of its plug "value",
/// lending the context an `IntData` that the storage keeps alive. Counts
/// its calls, and notes whether the registered variable of `ScopedIntPlug`
/// was there while it read "value".
class ValueProcessor : public ContextProcessor
{

	public :

		explicit ValueProcessor( const std::string &name = "ValueProcessor" )
			:	ContextProcessor( name )
		{
			// The index is taken before the child is added, so that it is the position "value" is
			// about to get: 2, after "user" and "enabled". It is shared by all instances, which
			// works because each constructor adds the same children in the same order. Since
			// `setup` appends "in" and "out" later, the index stays right.
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new IntPlug( "value" ) );
		}

		IntPlug *valuePlug() { return getChild<IntPlug>( g_firstPlugIndex ); }
		const IntPlug *valuePlug() const { return getChild<IntPlug>( g_firstPlugIndex ); }

		using ContextProcessor::oppositePlug;

		// Mutable because `processContext` is const, and atomic so that evaluations on several
		// threads could update them.
		mutable std::atomic<int> calls { 0 };
		mutable std::atomic<bool> sawScopedVariable { false };

	protected :

		bool affectsContext( const Plug *input ) const override
		{
			// Only the subclass's own plug is named here. The base class deals with "enabled"
			// itself, as the `Affects` test shows.
			return input == valuePlug();
		}

		void processContext( Context::EditableScope &context, boost::intrusive_ptr<const Tavrix::RefCounted> &storage ) const override
		{
			++calls;
			// Looks in the current context because that is where "value" is evaluated on the next
			// line. Each call overwrites the flag, so it tells about the latest call only.
			sawScopedVariable = Context::current()->find<int>( g_scopedVariableName ) != nullptr;
			Tavrix::IntDataPtr value = new Tavrix::IntData( valuePlug()->getValue() );
			context.set( g_valueName, &value->readable() );
			// The context holds a pointer into `value`. Without this handover the data would be
			// destroyed on return and the pointer would dangle while "in" is evaluated.
			storage = value;
		}

	private :

		static size_t g_firstPlugIndex;

};

size_t ValueProcessor::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( ValueProcessor )

/// A processor of `IntPlug`s whose "in" reads "test:value".
struct ReadingProcessor
{

	// With the reader's input left at 0, "out" gives `value` itself. A test that wants another
	// plug type passes its own prototype, which has to be an `IntPlug` or derived from it for the
	// casts in `in` and `out` to hold.
	explicit ReadingProcessor( int value, IntPlugPtr prototype = new IntPlug( "prototype" ) )
		:	node( new ValueProcessor ), reader( variableReader( g_valueName ) )
	{
		// Has to come before the connection below, since "in" does not exist until `setup` has
		// run.
		node->setup( prototype.get() );
		node->valuePlug()->setValue( value );
		node->inPlug()->setInput( reader->outPlug() );
	}

	IntPlug *in() { return static_cast<IntPlug *>( node->inPlug() ); }
	IntPlug *out() { return static_cast<IntPlug *>( node->outPlug() ); }

	ValueProcessorPtr node;
	ComputeTest::FunctionNodePtr reader;

};

class ContextProcessorTest : public EngineTest
{
};

TEST_F( ContextProcessorTest, RunTimeTyping )
{
	ValueProcessorPtr p = new ValueProcessor;
	// The subclass declares no type of its own, so it reports the id and name of the base class.
	EXPECT_EQ( p->typeId(), ContextProcessorTypeId );
	EXPECT_STREQ( p->typeName(), "Korvel::ContextProcessor" );
	for( Tavrix::TypeId id : { ContextProcessorTypeId, ComputeNodeTypeId, DependencyNodeTypeId, NodeTypeId, GraphComponentTypeId } )
	{
		EXPECT_TRUE( p->isInstanceOf( id ) ) << id;
	}
	EXPECT_TRUE( p->isInstanceOf( "Korvel::ContextProcessor" ) );
}

TEST_F( ContextProcessorTest, SetupMakesCounterpartsOfThePrototype )
{
	ValueProcessorPtr p = new ValueProcessor;
	EXPECT_EQ( childNames( p.get() ), ( Names{ "user", "enabled", "value" } ) );
	EXPECT_TRUE( p->enabledPlug()->defaultValue() );
	EXPECT_EQ( p->enabledPlug()->getFlags(), unsigned( Plug::Default ) );

	// A prototype that is not serialisable: only "in" is made so.
	IntPlugPtr prototype = new IntPlug( "prototype", Plug::In, 7, -3, 9, Plug::Default & ~Plug::Serialisable );
	const Tavrix::ConstDataPtr red = new Tavrix::Color3fData( Imath::Color3f( 1, 0, 0 ) );
	// Registered before `setup`, so that the new plugs can take the metadata from the prototype.
	Metadata::registerValue( prototype.get(), "nodule:color", red );
	p->setup( prototype.get() );

	EXPECT_EQ( childNames( p.get() ), ( Names{ "user", "enabled", "value", "in", "out" } ) );
	struct Case
	{
		const Plug *plug;
		Plug::Direction direction;
		unsigned flags;
	};
	const Case cases[] = {
		{ p->inPlug(), Plug::In, Plug::Default },
		{ p->outPlug(), Plug::Out, Plug::Default & ~Plug::Serialisable },
	};
	for( const Case &c : cases )
	{
		// Fatal, because the cast below is unchecked and relies on this type.
		ASSERT_TRUE( c.plug && c.plug->isInstanceOf( IntPlugTypeId ) );
		SCOPED_TRACE( c.plug->getName().string() );
		const IntPlug *plug = static_cast<const IntPlug *>( c.plug );
		EXPECT_EQ( plug->direction(), c.direction );
		EXPECT_EQ( plug->getFlags(), c.flags );
		EXPECT_EQ( plug->defaultValue(), 7 );
		EXPECT_EQ( plug->maxValue(), 9 );
		// Compares pointers, not colours: both plugs must give the very data object that was
		// registered on the prototype.
		EXPECT_EQ( Metadata::value<Tavrix::Data>( plug, "nodule:color" ), red );
	}

	// The node now has both plugs, and the message names "in", the first one looked for.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { p->setup( prototype.get() ); }, "ContextProcessor already has an \"in\" plug." );
	ValueProcessorPtr outOnly = new ValueProcessor;
	outOnly->addChild( new IntPlug( "out", Plug::Out ) );
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { outOnly->setup( prototype.get() ); }, "ContextProcessor already has an \"out\" plug." );
	// The refused `setup` must leave the node as it was. Had "in" been added before the clash over
	// "out" was found, it would show up in this list.
	EXPECT_EQ( childNames( outOnly.get() ), ( Names{ "user", "enabled", "value", "out" } ) );
}

TEST_F( ContextProcessorTest, OutputsAreTheInputsInTheProcessedContext )
{
	ReadingProcessor p( 5 );
	// Makes the expected result 5 + 100 = 105, which differs from the variable and from the input
	// alone.
	p.reader->inPlug()->setValue( 100 );

	// The input read first in the context that the node makes leaves the
	// node nothing to compute: the output's hash is the input's.
	Tavrix::MurmurHash inHash;
	{
		Context::EditableScope scope( Context::current() );
		const int value = 5;
		// The scope is given a pointer, so `value` has to live until the reads below are done.
		scope.set( g_valueName, &value );
		EXPECT_EQ( p.in()->getValue(), 105 );
		inHash = p.in()->hash();
	}
	{
		// Started after the read of "in", so it counts only what reading "out" adds. A count of
		// zero means that the value came from the cache entry which that read left behind.
		MonitorScope monitor;
		EXPECT_EQ( p.out()->getValue(), 105 );
		EXPECT_EQ( monitor.monitor->computeCount(), 0u );
	}
	EXPECT_EQ( p.out()->hash(), inHash );
	// Outside the node the variable is not set.
	EXPECT_EQ( p.in()->getValue(), -1 );

	// The processed context is what `inPlugContext` gives.
	ConstContextPtr processed = p.node->inPlugContext();
	EXPECT_EQ( processed->get<int>( g_valueName ), 5 );
	// The processed context starts from the caller's, so variables the node does not touch, such
	// as the frame, carry over.
	EXPECT_EQ( processed->getFrame(), 1.0f );
	// And it is made again for each evaluation: a hash and a compute each
	// call `processContext` once.
	p.node->calls = 0;
	// Both caches have to be emptied, or the results of the reads above could answer this one
	// without calling `processContext`.
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();
	p.out()->getValue();
	EXPECT_EQ( p.node->calls, 2 );
}

TEST_F( ContextProcessorTest, ProcessorsMakingOneContextShareTheCache )
{
	ReadingProcessor a( 3 );
	ValueProcessorPtr b = new ValueProcessor( "b" );
	IntPlugPtr prototype = new IntPlug( "prototype" );
	b->setup( prototype.get() );
	b->valuePlug()->setValue( 3 );
	// Both processors take the same upstream plug and the same value, 3, so they evaluate one plug
	// in equal contexts. Nothing of the processor itself, such as its name, may enter the hash, or
	// the second read would compute again.
	b->inPlug()->setInput( a.reader->outPlug() );

	EXPECT_EQ( a.out()->getValue(), 3 );
	MonitorScope monitor;
	EXPECT_EQ( static_cast<IntPlug *>( b->outPlug() )->getValue(), 3 );
	EXPECT_EQ( monitor.monitor->computeCount(), 0u );
	EXPECT_EQ( static_cast<IntPlug *>( b->outPlug() )->hash(), a.out()->hash() );
}

TEST_F( ContextProcessorTest, DisabledProcessorIsInvisible )
{
	ReadingProcessor p( 5 );
	p.node->enabledPlug()->setValue( false );
	// A count still at zero at the end shows that a disabled node skips `processContext`
	// altogether, rather than calling it and dropping the result.
	p.node->calls = 0;
	EXPECT_EQ( p.out()->hash(), p.in()->hash() );
	EXPECT_EQ( p.out()->getValue(), -1 );
	EXPECT_EQ( p.node->inPlugContext()->find<int>( g_valueName ), nullptr );
	EXPECT_EQ( p.node->calls, 0 );
}

// "enabled" and the plugs that `processContext` reads are evaluated without
// the variables registered for the type of "in", which the input still sees.
TEST_F( ContextProcessorTest, ControlsAreReadWithoutTheVariablesOfThePassedType )
{
	for( bool scoped : { false, true } )
	{
		SCOPED_TRACE( scoped ? "scoped type" : "IntPlug" );
		ReadingProcessor p( 0, scoped ? new ScopedIntPlug( "prototype" ) : new IntPlug( "prototype" ) );
		ComputeTest::FunctionNodePtr scopedReader = variableReader( g_scopedVariableName );
		// Replaces the connection made by the constructor: the input now reports the scoped
		// variable instead of "test:value".
		p.node->inPlug()->setInput( scopedReader->outPlug() );

		Context context;
		context.set( g_scopedVariableName, 1 );
		Context::Scope scope( &context );
		// The input gives 1 + 0 = 1 in both rounds, so hiding the variable from the controls does
		// not hide it from "in".
		EXPECT_EQ( p.out()->getValue(), 1 );
		// A plain `IntPlug` registers no variable, so `processContext` sees it in the first round.
		// With the scoped type it must be gone by then.
		EXPECT_EQ( p.node->sawScopedVariable, !scoped );
	}
}

TEST_F( ContextProcessorTest, PlugsMapBetweenInAndOut )
{
	ValueProcessorPtr p = new ValueProcessor;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	p->setup( prototype.get() );
	const Plug *in = p->inPlug();
	const Plug *out = p->outPlug();
	const Plug *inR = in->getChild<Plug>( "r" );
	const Plug *outR = out->getChild<Plug>( "r" );

	// Children are paired with the child at the same place under the other plug, in both
	// directions.
	EXPECT_EQ( p->oppositePlug( outR ), inR );
	EXPECT_EQ( p->oppositePlug( inR ), outR );
	EXPECT_EQ( p->correspondingInput( out ), in );
	EXPECT_EQ( p->correspondingInput( outR ), inR );
	// Plugs that lie under neither "in" nor "out" give null instead of an error, and so does the
	// prototype, which has no node at all.
	EXPECT_EQ( p->oppositePlug( p->enabledPlug() ), nullptr );
	EXPECT_EQ( p->oppositePlug( p->valuePlug() ), nullptr );
	EXPECT_EQ( p->oppositePlug( prototype.get() ), nullptr );

	// "in" and "out" map to each other whatever their type, but a plug that
	// is no value plug has no corresponding input, and below them only
	// value plugs are matched.
	ValueProcessorPtr plain = new ValueProcessor;
	PlugPtr plainPrototype = new Plug( "prototype" );
	plain->setup( plainPrototype.get() );
	EXPECT_EQ( plain->oppositePlug( plain->outPlug() ), plain->inPlug() );
	EXPECT_EQ( plain->correspondingInput( plain->outPlug() ), nullptr );
	PlugPtr plainOut = new Plug( "child", Plug::Out );
	plain->outPlug()->addChild( plainOut );
	plain->inPlug()->addChild( new Plug( "child", Plug::In ) );
	EXPECT_EQ( plain->oppositePlug( plainOut.get() ), nullptr );
}

TEST_F( ContextProcessorTest, Affects )
{
	ValueProcessorPtr p = new ValueProcessor;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	p->setup( prototype.get() );
	const Plug *out = p->outPlug();
	const std::vector<const Plug *> leaves = { out->getChild<Plug>( 0 ), out->getChild<Plug>( 1 ), out->getChild<Plug>( 2 ) };

	struct Case
	{
		const char *name;
		const Plug *input;
		std::vector<const Plug *> expected;
	};
	// "enabled" and "value" change the context in which every component is evaluated, so they
	// dirty all three leaves. A component of "in" reaches only its counterpart: "g" dirties "g",
	// not "r" or "b".
	const Case cases[] = {
		{ "enabled", p->enabledPlug(), leaves },
		{ "value", p->valuePlug(), leaves },
		{ "in.g", p->inPlug()->getChild<Plug>( "g" ), { out->getChild<Plug>( "g" ) } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		DependencyNode::AffectedPlugsContainer affected;
		p->affects( c.input, affected );
		// Comparing whole vectors also fixes the order, and rules out duplicates and the compound
		// parent "out" itself.
		EXPECT_EQ( std::vector<const Plug *>( affected.begin(), affected.end() ), c.expected );
	}
}

// Until "in" exists there is nothing to pass: the node answers as any
// compute node that does not know the output, and never evaluates a plug
// that is missing.
TEST_F( ContextProcessorTest, ReadBeforeSetup )
{
	ValueProcessorPtr p = new ValueProcessor;
	p->valuePlug()->setValue( 4 );
	// The processed context depends on the node's own controls only, so it can be asked for
	// without an "in".
	EXPECT_EQ( p->inPlugContext()->get<int>( g_valueName ), 4 );

	// Added by hand, because `setup` would make "in" as well. This gives the node an output with
	// no input to pass on.
	IntPlugPtr out = new IntPlug( "out", Plug::Out );
	p->addChild( out );
	EXPECT_EQ( p->correspondingInput( out.get() ), nullptr );
	// Hashing an output that the node does not know succeeds. Only the compute fails, since
	// nothing sets the value.
	EXPECT_NO_THROW( out->hash() );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { out->getValue(); }, "ValueProcessor.out : Compute did not set plug value." );
}

// An exception from `processContext` leaves the evaluation, and closes the
// scopes it opened.
TEST_F( ContextProcessorTest, FailingProcessContextLeavesNoScopeBehind )
{
	ReadingProcessor p( 0 );
	ComputeTest::FunctionNodePtr failing = new ComputeTest::FunctionNode( "failing" );
	failing->hashFunction = [] ( const ValuePlug *, const Context *, Tavrix::MurmurHash & ) {
		throw Tavrix::Exception( "No value" );
	};
	// The failure strikes when `processContext` reads "value", at which point the node has already
	// opened its scope.
	p.node->valuePlug()->setInput( failing->outPlug() );

	const Context *before = Context::current();
	// The message names the plug where the failure began, not the processor's "out".
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { p.out()->hash(); }, "failing.out : No value" );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { p.node->inPlugContext(); }, "failing.out : No value" );
	// The same pointer as before means that both failed calls have unwound every scope they made
	// current on this thread.
	EXPECT_EQ( Context::current(), before );
}

} // namespace
