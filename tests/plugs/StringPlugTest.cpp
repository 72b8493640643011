/*
 * Checks where StringPlug expands variables and frame numbers in its text. A compute that reads an
 * input gets the text expanded from the current context, while a read from outside a compute gets
 * it as written. StringNode hands its input to its output, so a test can see from outside what the
 * compute saw, and VariablesScope keeps a context with known values current for as long as it
 * lives. The other tests cover hashing, copying, accepted connections and counterparts.
 */
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/PassThroughComputeNode.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/StringAlgo.h"

#include "gtest/gtest.h"

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

/// "out" is the text that "in" gives inside the compute.
class StringNode : public TestSupport::PassThroughComputeNode<StringPlug>
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( StringNode, TestSupport::StringNodeTypeId, "PlugsTest::StringNode", TestSupport::PassThroughComputeNode<StringPlug> )

	public :

		// Both plugs get the same substitutions, so a node made with NoSubstitutions passes its
		// text through untouched.
		explicit StringNode( unsigned substitutions = StringAlgo::AllSubstitutions )
			:	PassThroughComputeNode(
					"StringNode",
					new StringPlug( "in", Plug::In, "", Plug::Default, substitutions ),
					new StringPlug( "out", Plug::Out, "", Plug::Default, substitutions )
				)
		{
			computePolicy = ValuePlug::CachePolicy::Uncached;
		}

};

TAVRIX_DECLARE_PTR( StringNode )

const Tavrix::TypeDescription<StringNode> g_stringNodeTypeDescription;

/// A context holding "a" = "x", "b" = "x" and frame 3.
struct VariablesScope
{
	// Works on a copy, so the values set here do not leak into the context that was current
	// before.
	VariablesScope()
		:	context( new Context( *Context::current() ) )
	{
		context->set( "a", std::string( "x" ) );
		context->set( "b", std::string( "x" ) );
		context->setFrame( 3 );
		scope.emplace( context.get() );
	}

	ContextPtr context;
	// Optional because the context must be filled in the constructor body before it is made
	// current. Declared after context so that it is destroyed first, ending the scope while the
	// context still exists.
	std::optional<Context::Scope> scope;
};

} // namespace

TEST( StringPlugTest, RunTimeTyping )
{
	StringPlugPtr plug = new StringPlug;
	EXPECT_EQ( plug->typeId(), 110006 );
	EXPECT_STREQ( plug->typeName(), "Korvel::StringPlug" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( StringPlugTypeId ), ValuePlugTypeId );
	EXPECT_EQ( plug->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
	EXPECT_EQ( plug->defaultValue(), "" );
}

TEST( StringPlugTest, SubstitutesInputsInsideProcesses )
{
	VariablesScope variables;
	StringNodePtr node = new StringNode;
	// "${a}" becomes "x" and the four "#" become frame 3 padded to four digits, giving "x.0003".
	node->inPlug()->setValue( "${a}.####" );
	EXPECT_EQ( node->outPlug()->getValue(), "x.0003" );
	// Outside any process the text is raw.
	EXPECT_EQ( node->inPlug()->getValue(), "${a}.####" );
	// Outputs never substitute.
	StringNodePtr downstream = new StringNode;
	// The connection makes this output take its text from the other node's input instead of from
	// its own compute.
	downstream->outPlug()->setInput( node->inPlug() );
	EXPECT_EQ( downstream->outPlug()->getValue(), "${a}.####" );

	StringNodePtr verbatim = new StringNode( StringAlgo::NoSubstitutions );
	verbatim->inPlug()->setValue( "${a}.####" );
	EXPECT_EQ( verbatim->outPlug()->getValue(), "${a}.####" );
	EXPECT_EQ( verbatim->inPlug()->hash(), StringData( "${a}.####" ).hash() );
}

TEST( StringPlugTest, SubstitutedInputsHashTheExpandedText )
{
	VariablesScope variables;
	StringNodePtr node = new StringNode;
	StringPlug *in = node->inPlug();

	in->setValue( "${a}" );
	// Called outside a compute, where getValue() would give "${a}", yet the hash is already that
	// of the expanded "x". That is why "${b}", a different text with the same expansion, hashes
	// alike.
	const MurmurHash a = in->hash();
	in->setValue( "${b}" );
	EXPECT_EQ( in->hash(), a );

	MurmurHash expected;
	expected.append( std::string( "x" ) );
	EXPECT_EQ( a, expected );
	MurmurHash charactersOnly;
	charactersOnly.appendBytes( "x", 1 );
	EXPECT_NE( a, charactersOnly );

	// Plain texts hash as their value object.
	in->setValue( "x" );
	EXPECT_EQ( in->hash(), StringData( "x" ).hash() );

	// The hash follows the context.
	in->setValue( "${a}" );
	// The scope was opened on this same context object, so the edit takes effect without a new
	// scope and "${a}" now expands to "y".
	variables.context->set( "a", std::string( "y" ) );
	EXPECT_NE( in->hash(), a );
}

TEST( StringPlugTest, SetFromTakesTheSourcesText )
{
	VariablesScope variables;
	StringNodePtr node = new StringNode;
	node->inPlug()->setValue( "${a}" );

	StringPlugPtr copy = new StringPlug;
	copy->setFrom( node->inPlug() );
	EXPECT_EQ( copy->getValue(), "${a}" );

	// Inside a process, the source's own rule expands the text.
	FunctionNodePtr reader = new FunctionNode;
	StringNodePtr target = new StringNode;
	reader->computeFunction = [&] ( ValuePlug *output, const Context * ) {
		target->inPlug()->setFrom( node->inPlug() );
		static_cast<IntPlug *>( output )->setValue( 1 );
	};
	// The value is not needed; the call is there to run computeFunction, and with it the
	// setFrom(), inside a process.
	reader->outPlug()->getValue();
	EXPECT_EQ( target->inPlug()->getValue(), "x" );

	// Null and a plug of another type fail with the same message, and the copy keeps its earlier
	// text.
	for( const ValuePlug *bad : { static_cast<const ValuePlug *>( nullptr ), static_cast<const ValuePlug *>( reader->inPlug() ) } )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { copy->setFrom( bad ); }, "Unsupported plug type" );
	}
	EXPECT_EQ( copy->getValue(), "${a}" );
}

TEST( StringPlugTest, AcceptsOnlyStrings )
{
	StringPlugPtr plug = new StringPlug;
	EXPECT_TRUE( plug->acceptsInput( nullptr ) );
	EXPECT_TRUE( plug->acceptsInput( StringPlugPtr( new StringPlug( "s", Plug::Out ) ).get() ) );
	EXPECT_FALSE( plug->acceptsInput( IntPlugPtr( new IntPlug( "i", Plug::Out ) ).get() ) );
	EXPECT_FALSE( plug->acceptsInput( BoolPlugPtr( new BoolPlug( "b", Plug::Out ) ).get() ) );
}

TEST( StringPlugTest, CreateCounterpart )
{
	StringPlugPtr plug = new StringPlug( "s", Plug::In, "", Plug::Default | Plug::Dynamic, StringAlgo::FrameSubstitutions );
	// The counterpart takes the default "" and not this value, while its direction comes from the
	// argument.
	plug->setValue( "abc" );
	PlugPtr counterpart = plug->createCounterpart( "t", Plug::Out );
	StringPlug *t = runTimeCast<StringPlug>( counterpart.get() );
	ASSERT_TRUE( t );
	EXPECT_EQ( t->getValue(), "" );
	EXPECT_EQ( t->getFlags(), plug->getFlags() );
	EXPECT_EQ( t->substitutions(), unsigned( StringAlgo::FrameSubstitutions ) );
	EXPECT_EQ( t->direction(), Plug::Out );
}
