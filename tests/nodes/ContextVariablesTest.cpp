/*
 * Checks the three concrete context processors: one that sets variables, one that deletes them by
 * pattern and one that remaps the frame. Most tests look at the context the node makes through
 * `inPlugContext`, and many also read "out" with a node connected to "in", which proves that the
 * input is evaluated in that context. `ContextVariables` works in two stages, first combining its
 * members and extra variables into a computed table and then applying that table to the context,
 * so errors and dirtiness are checked for each stage separately. The remaining tests cover every
 * storable data type, very long chains, and disabled nodes.
 */
#include "nodes/ContextProcessorTestUtils.h"
#include "nodes/SwitchTestUtils.h"
#include "support/EvaluatingThreads.h"
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"

#include "Korvel/computation/ProcessException.h"
#include "Korvel/nodes/ContextVariables.h"
#include "Korvel/nodes/DeleteContextVariables.h"
#include "Korvel/nodes/Random.h"
#include "Korvel/nodes/TimeWarp.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Korvel;
using namespace ContextProcessorTest;
using ComputeTest::EngineTest;
using GraphTest::childNames;

namespace
{

using Names = std::vector<std::string>;

/// Each processor with an `IntPlug` "in" and "out".
template<typename T>
boost::intrusive_ptr<T> setUp()
{
	// T can be any processor with a default constructor. The prototype is released on return,
	// which is fine because `setup` makes its own plugs from it.
	boost::intrusive_ptr<T> node = new T;
	IntPlugPtr prototype = new IntPlug( "prototype" );
	node->setup( prototype.get() );
	return node;
}

/// Adds a member `name` = `value` to "variables".
NameValuePlug *addMember( ContextVariables *node, const std::string &name, int value, bool enabled = true )
{
	// The name of the variable is a value held inside the member, while "member" is only the
	// plug's name. That is why two members can set the same variable.
	NameValuePlugPtr member = new NameValuePlug( name, new IntPlug( "value", Plug::In, value ), enabled, "member" );
	node->variablesPlug()->addChild( member );
	// The returned pointer owns nothing. The member stays alive through its parent, so the pointer
	// is good for as long as the node keeps the member.
	return member.get();
}

/// The names in a context, sorted.
Names names( const Context *context )
{
	std::vector<Tavrix::InternedString> interned;
	context->names( interned );
	Names result( interned.begin(), interned.end() );
	// Sorted as strings, so that expected lists can be written alphabetically whatever order the
	// context gives.
	std::sort( result.begin(), result.end() );
	return result;
}

class ContextVariablesTest : public EngineTest
{
};

TEST_F( ContextVariablesTest, RunTimeTypingAndPlugs )
{
	struct Case
	{
		ContextProcessorPtr node;
		Tavrix::TypeId typeId;
		const char *typeName;
		Names children;
	};
	// None of these nodes has been set up, so "in" and "out" are absent from the lists.
	const Case cases[] = {
		{ new ContextVariables, ContextVariablesTypeId, "Korvel::ContextVariables", { "user", "enabled", "variables", "extraVariables", "__combinedVariables" } },
		{ new DeleteContextVariables, DeleteContextVariablesTypeId, "Korvel::DeleteContextVariables", { "user", "enabled", "variables" } },
		{ new TimeWarp, TimeWarpTypeId, "Korvel::TimeWarp", { "user", "enabled", "speed", "offset" } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		EXPECT_EQ( c.node->typeId(), c.typeId );
		EXPECT_STREQ( c.node->typeName(), c.typeName );
		EXPECT_TRUE( c.node->isInstanceOf( c.typeName ) );
		for( Tavrix::TypeId id : std::vector<Tavrix::TypeId>{ c.typeId, ContextProcessorTypeId, ComputeNodeTypeId, NodeTypeId } )
		{
			EXPECT_TRUE( c.node->isInstanceOf( id ) ) << id;
		}
		EXPECT_EQ( childNames( c.node.get() ), c.children );
		// Starts at 1 to pass over "user", which is the first child in each list above.
		for( size_t i = 1; i < c.node->children().size(); ++i )
		{
			const auto &child = c.node->children()[i];
			// The flags hold for the output "__combinedVariables" too, unlike the "out" made by
			// `setup`, which is not serialisable.
			EXPECT_EQ( static_cast<const Plug *>( child.get() )->getFlags(), unsigned( Plug::Default ) ) << child->getName().string();
		}
	}

	ContextVariablesPtr variables = new ContextVariables;
	EXPECT_EQ( variables->combinedVariablesPlug()->direction(), Plug::Out );
	EXPECT_TRUE( variables->extraVariablesPlug()->defaultValue()->readable().empty() );
	DeleteContextVariablesPtr deletion = new DeleteContextVariables;
	EXPECT_EQ( deletion->variablesPlug()->defaultValue(), "" );
	EXPECT_EQ( deletion->variablesPlug()->substitutions(), unsigned( Tavrix::StringAlgo::AllSubstitutions ) );
	TimeWarpPtr warp = new TimeWarp;
	EXPECT_EQ( warp->speedPlug()->defaultValue(), 1.0f );
	EXPECT_EQ( warp->offsetPlug()->defaultValue(), 0.0f );
	// The full float range is allowed, so a negative speed can run time backwards.
	EXPECT_EQ( warp->speedPlug()->minValue(), std::numeric_limits<float>::lowest() );
	EXPECT_EQ( warp->offsetPlug()->maxValue(), std::numeric_limits<float>::max() );
}

TEST_F( ContextVariablesTest, VariablesAndExtraVariablesCombine )
{
	ContextVariablesPtr node = setUp<ContextVariables>();
	addMember( node.get(), "a", 2 );
	addMember( node.get(), "b", 3 );
	// A second member for the same variable: the first one wins, so "b" ends up as 3 and not 4.
	addMember( node.get(), "b", 4 );
	// A disabled member and one with an empty name both add nothing, so neither shows up in the
	// names below.
	addMember( node.get(), "off", 5, /* enabled = */ false );
	addMember( node.get(), "", 6 );
	Tavrix::CompoundDataPtr extra = new Tavrix::CompoundData;
	// Extra variables win over members: "a" becomes 1 although a member sets it to 2.
	extra->writable()["a"] = new Tavrix::IntData( 1 );
	extra->writable()["s"] = new Tavrix::StringData( "text" );
	node->extraVariablesPlug()->setValue( extra );

	ConstContextPtr context = node->inPlugContext();
	// The two frame variables come from the default context, which the node adds to rather than
	// replaces.
	EXPECT_EQ( names( context.get() ), ( Names{ "a", "b", "frame", "framesPerSecond", "s" } ) );
	EXPECT_EQ( context->get<int>( "a" ), 1 );
	EXPECT_EQ( context->get<int>( "b" ), 3 );
	EXPECT_EQ( context->get<std::string>( "s" ), "text" );

	// Read through "out", in a context of the caller's.
	ComputeTest::FunctionNodePtr reader = variableReader( "b" );
	node->inPlug()->setInput( reader->outPlug() );
	Context caller;
	// The node's value replaces the caller's: "out" reads 3 + 0 = 3, not 100. The variable "c",
	// which the node does not set, passes through.
	caller.set( "b", 100 );
	caller.set( "c", 7 );
	Context::Scope scope( &caller );
	EXPECT_EQ( static_cast<IntPlug *>( node->outPlug() )->getValue(), 3 );
	EXPECT_EQ( node->inPlugContext()->get<int>( "c" ), 7 );

	// The combined table is itself a computed value.
	EXPECT_EQ( node->combinedVariablesPlug()->getValue()->readable().size(), 3u );
}

// Every typed data class whose values the node puts into a context can be
// read back as data: by an owning copy, by an error report's copy, and by a
// random node's context entry, in its hash and its compute alike.
TEST_F( ContextVariablesTest, EveryVariableTypeReadsBack )
{
	const Tavrix::TypeId typeIds[] = {
		3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 32, 33, 34,
		35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 48, 49, 56, 57, 60, 64, 65, 66, 131, 155, 156, 160, 184, 185,
		188, 202, 203, 204, 205, 216, 217, 218, 219, 232, 233, 234, 235, 269, 372, 373
	};
	// Guards the list against an entry lost or added by mistake, which the loop below would not
	// notice.
	ASSERT_EQ( std::size( typeIds ), 70u );

	ContextVariablesPtr node = new ContextVariables;
	FloatPlugPtr prototype = new FloatPlug( "prototype" );
	node->setup( prototype.get() );
	RandomPtr random = new Random;
	node->inPlug()->setInput( random->outFloatPlug() );

	Tavrix::CompoundDataPtr extra = new Tavrix::CompoundData;
	for( Tavrix::TypeId typeId : typeIds )
	{
		// Makes a default value of the class with this id. The cast gives null for an object that
		// is not data, which the next check catches.
		Tavrix::DataPtr data = Tavrix::runTimeCast<Tavrix::Data>( Tavrix::Object::create( typeId ) );
		ASSERT_TRUE( data ) << typeId;
		const std::string name = std::string( "v" ) + data->typeName();
		extra->writable()[name] = data;

		// The plug gets a fresh table each round, because `extra` is still written to in later
		// rounds and a value already handed to a plug must not change. The table grows, so each
		// type is tested along with all those before it.
		node->extraVariablesPlug()->setValue( new Tavrix::CompoundData( extra->readable() ) );
		SCOPED_TRACE( name );
		ConstContextPtr context = node->inPlugContext();
		ASSERT_TRUE( context->getAsData( name ) );
		EXPECT_TRUE( context->getAsData( name )->isEqualTo( data.get() ) );

		// The random node upstream now looks up the variable just added, so evaluating "out" has
		// to turn that variable back into data.
		random->contextEntryPlug()->setValue( name );
		FloatPlug *out = static_cast<FloatPlug *>( node->outPlug() );
		EXPECT_NO_THROW( out->hash() );
		EXPECT_NO_THROW( out->getValue() );
	}

	// An error raised where all of them are set is reported as it is.
	ComputeTest::FunctionNodePtr failing = new ComputeTest::FunctionNode( "failing" );
	// Only the compute is replaced, so the error comes up while the value is computed, inside the
	// processed context.
	failing->computeFunction = [] ( ValuePlug *, const Context * ) { throw Tavrix::Exception( "Broken" ); };
	IntPlugPtr intPrototype = new IntPlug( "prototype" );
	ContextVariablesPtr failingNode = new ContextVariables( "failingNode" );
	failingNode->setup( intPrototype.get() );
	failingNode->extraVariablesPlug()->setValue( extra );
	failingNode->inPlug()->setInput( failing->outPlug() );
	// Caught by hand because the test needs the context that the exception carries, not just its
	// text.
	try
	{
		static_cast<IntPlug *>( failingNode->outPlug() )->getValue();
		ADD_FAILURE() << "no exception";
	}
	catch( const ProcessException &e )
	{
		EXPECT_STREQ( e.what(), "failing.out : Broken" );
		for( const auto &entry : extra->readable() )
		{
			// By now the evaluation has ended, and with it the storage that kept the variables
			// alive. The values can still be compared because the exception holds copies of its
			// own.
			EXPECT_TRUE( e.context()->getAsData( entry.first )->isEqualTo( entry.second.get() ) ) << entry.first.string();
		}
	}
}

// Data that no context variable can hold fails the hash and the compute of
// "out" alike, with one message; the combined table still computes.
TEST_F( ContextVariablesTest, DataOfUnknownTypeFails )
{
	ContextVariablesPtr node = setUp<ContextVariables>();
	Tavrix::CompoundDataPtr extra = new Tavrix::CompoundData;
	// A table is valid as an entry in another table, but it is not a type that a context variable
	// can have.
	extra->writable()["c"] = new Tavrix::CompoundData;
	node->extraVariablesPlug()->setValue( extra );

	// The space at the end is part of the message.
	const std::string message = "Data has unknown type '31' / 'CompoundData' ";
	IntPlug *out = static_cast<IntPlug *>( node->outPlug() );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { out->hash(); }, "ContextVariables.out : Invalid Argument : " + message );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { out->getValue(); }, "ContextVariables.out : Invalid Argument : " + message );
	// Called directly, the node has no process running to wrap the error, so the original
	// exception type arrives without the plug name and the "Invalid Argument" prefix.
	EXPECT_THROWS_WITH_TEXT( Tavrix::InvalidArgumentException, [&] { node->inPlugContext(); }, message );
	try
	{
		node->inPlugContext();
	}
	catch( const Tavrix::Exception &e )
	{
		EXPECT_STREQ( e.type(), "Invalid Argument" );
	}
	// Combining only gathers the data. The type matters later, when the table is applied to a
	// context.
	EXPECT_EQ( node->combinedVariablesPlug()->getValue()->readable().size(), 1u );
}

TEST_F( ContextVariablesTest, DeleteContextVariablesRemovesMatches )
{
	DeleteContextVariablesPtr node = setUp<DeleteContextVariables>();
	Context context;
	// The names are near misses of each other: "a:*" must take "a:1" and "a:two" but leave "ab",
	// and "b" must take only the whole name, leaving "bc".
	for( const char *name : { "a:1", "a:two", "ab", "b", "bc" } )
	{
		context.set( name, 1 );
	}
	Context::Scope scope( &context );
	// With no patterns given yet, every variable is kept.
	EXPECT_EQ( names( node->inPlugContext().get() ), ( Names{ "a:1", "a:two", "ab", "b", "bc", "frame", "framesPerSecond" } ) );
	node->variablesPlug()->setValue( "a:* b" );
	EXPECT_EQ( names( node->inPlugContext().get() ), ( Names{ "ab", "bc", "frame", "framesPerSecond" } ) );
}

TEST_F( ContextVariablesTest, TimeWarpMapsTheFrame )
{
	TimeWarpPtr node = setUp<TimeWarp>();
	SwitchTest::FrameNodePtr frame = new SwitchTest::FrameNode;
	node->inPlug()->setInput( frame->outPlug() );
	IntPlug *out = static_cast<IntPlug *>( node->outPlug() );

	struct Case
	{
		float speed;
		float offset;
		float frame;
		float expected;
	};
	// The frame becomes frame * speed + offset: 5 * 2 + 10 = 20, and 2 * -1 + 0.5 = -1.5. With a
	// speed of 0 the result is the offset whatever the frame, as the rows for frames 5 and 100
	// show.
	const Case cases[] = {
		{ 1, 0, 5, 5 },
		{ 2, 10, 5, 20 },
		{ 0, 3, 5, 3 },
		{ 0, 3, 100, 3 },
		{ -1, 0.5f, 2, -1.5f },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( testing::Message() << c.speed << " " << c.offset << " " << c.frame );
		node->speedPlug()->setValue( c.speed );
		node->offsetPlug()->setValue( c.offset );
		Context context;
		context.setFrame( c.frame );
		Context::Scope scope( &context );
		EXPECT_EQ( node->inPlugContext()->getFrame(), c.expected );
		// The output is an int and the cast drops the fraction towards zero, so a frame of -1.5 is
		// expected as -1.
		EXPECT_EQ( out->getValue(), static_cast<int>( c.expected ) );
	}

	Context noFrame;
	// A new context already has a frame, so it has to be removed to reach the error. The message
	// names the warp itself, as the warp reads the frame before its input is evaluated.
	noFrame.remove( "frame" );
	Context::Scope scope( &noFrame );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { out->getValue(); }, "TimeWarp.out : Context has no variable named \"frame\"" );
}

// Each processor's evaluation nests inside that of the one downstream, so a
// long chain nests far deeper than a thread's stack.
TEST_F( ContextVariablesTest, LongChainsOfProcessorsOnAnyThread )
{
	const int length = static_cast<int>( TestSupport::productionSize( 100000 ) );
	SwitchTest::FrameNodePtr frame = new SwitchTest::FrameNode;
	std::vector<TimeWarpPtr> chain;
	chain.reserve( length );
	for( int i = 0; i < length; ++i )
	{
		chain.push_back( setUp<TimeWarp>() );
		chain.back()->offsetPlug()->setValue( 1 );
		// The first link reads the frame node and each later one the link before it. As each warp
		// adds 1, the frame that arrives at the top is the caller's plus the length of the chain.
		chain.back()->inPlug()->setInput( i ? chain[i - 1]->outPlug() : frame->outPlug() );
	}

	int round = 0;
	for( const TestSupport::EvaluatingThread &thread : TestSupport::evaluatingThreads() )
	{
		SCOPED_TRACE( thread.name );
		// A frame of its own for each thread, so that each reads cold.
		Context context;
		// Without a new frame the second thread would find the first one's results in the cache
		// and never nest deeply. In the first round the frame is 1, so the expected value is
		// `length` + 1.
		context.setFrame( static_cast<float>( ++round ) );
		int value = 0;
		thread.run( [&] {
			// Opened inside the function because the current context belongs to a thread: a scope
			// opened outside would not apply on the thread that evaluates.
			Context::Scope scope( &context );
			value = static_cast<IntPlug *>( chain.back()->outPlug() )->getValue();
		} );
		EXPECT_EQ( value, length + round );
	}

	// Destroyed from the downstream end, so that no destruction dirties a
	// long chain below it.
	while( !chain.empty() )
	{
		chain.pop_back();
	}
}

TEST_F( ContextVariablesTest, DisabledProcessorsLeaveTheContext )
{
	ContextVariablesPtr variables = setUp<ContextVariables>();
	addMember( variables.get(), "a", 1 );
	DeleteContextVariablesPtr deletion = setUp<DeleteContextVariables>();
	// Matches every name, so the frame variables go as well as "b".
	deletion->variablesPlug()->setValue( "*" );
	TimeWarpPtr warp = setUp<TimeWarp>();
	warp->offsetPlug()->setValue( 10 );

	Context context;
	context.set( "b", 2 );
	Context::Scope scope( &context );
	for( ContextProcessor *node : { static_cast<ContextProcessor *>( variables.get() ), static_cast<ContextProcessor *>( deletion.get() ), static_cast<ContextProcessor *>( warp.get() ) } )
	{
		SCOPED_TRACE( node->typeName() );
		// Each node must first make a visible change, or the equality after disabling it would
		// prove nothing.
		EXPECT_NE( *node->inPlugContext(), context );
		node->enabledPlug()->setValue( false );
		EXPECT_EQ( *node->inPlugContext(), context );
		// Equal hashes mean that a disabled node shares the cache entries of its input.
		EXPECT_EQ( static_cast<IntPlug *>( node->outPlug() )->hash(), static_cast<IntPlug *>( node->inPlug() )->hash() );
	}
}

TEST_F( ContextVariablesTest, Affects )
{
	ContextVariablesPtr variables = new ContextVariables;
	TimeWarpPtr warp = new TimeWarp;
	DeleteContextVariablesPtr deletion = new DeleteContextVariables;
	Color3fPlugPtr prototype = new Color3fPlug( "prototype" );
	for( ContextProcessor *node : { static_cast<ContextProcessor *>( variables.get() ), static_cast<ContextProcessor *>( warp.get() ), static_cast<ContextProcessor *>( deletion.get() ) } )
	{
		// Needed before `leaves` is called, since it takes the three components of an "out" that
		// only exists after `setup`.
		node->setup( prototype.get() );
	}
	const NameValuePlug *member = addMember( variables.get(), "a", 1 );

	auto leaves = [] ( const ContextProcessor *node ) {
		const Plug *out = node->outPlug();
		return std::vector<const Plug *>{ out->getChild<Plug>( 0 ), out->getChild<Plug>( 1 ), out->getChild<Plug>( 2 ) };
	};
	struct Case
	{
		const char *name;
		const ContextProcessor *node;
		const Plug *input;
		std::vector<const Plug *> expected;
	};
	// For the variables node, dirtiness travels in two steps. A member's value or name, or the
	// extra variables, reach only the combined table, and the table in turn reaches the leaves of
	// "out". The other two nodes have no table between, so their controls reach the leaves
	// directly.
	const Case cases[] = {
		{ "speed", warp.get(), warp->speedPlug(), leaves( warp.get() ) },
		{ "offset", warp.get(), warp->offsetPlug(), leaves( warp.get() ) },
		{ "patterns", deletion.get(), deletion->variablesPlug(), leaves( deletion.get() ) },
		{ "member value", variables.get(), member->getChild<Plug>( "value" ), { variables->combinedVariablesPlug() } },
		{ "member name", variables.get(), member->namePlug(), { variables->combinedVariablesPlug() } },
		{ "extra", variables.get(), variables->extraVariablesPlug(), { variables->combinedVariablesPlug() } },
		{ "combined", variables.get(), variables->combinedVariablesPlug(), leaves( variables.get() ) },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		DependencyNode::AffectedPlugsContainer affected;
		c.node->affects( c.input, affected );
		EXPECT_EQ( std::vector<const Plug *>( affected.begin(), affected.end() ), c.expected );
	}
}

} // namespace
