/*
 * Builds an EditScope holding one integer input and output, puts nodes on the chain between its
 * BoxIn and BoxOut, and checks the values and links that result. The processors are small adders,
 * so the number read at the output shows which of them the data went through. The tests use a
 * fixture that puts a scope in a script and counts the nodes made by its own creators. The
 * processor registry is shared by the whole process, so the fixture removes what a test
 * registered. A scope needs setup() before it can acquire processors or carry a value.
 */
#include "boxes/BoxTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/PassThroughComputeNode.h"
#include "support/TestTypeIds.h"

#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/boxes/EditScope.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace BoxTest;
using namespace GraphTest;
using namespace Tavrix;

namespace
{

/// "out" = "in" + an amount of its own, with "in" passing through.
class Processor;
TAVRIX_DECLARE_PTR( Processor )

class Processor : public TestSupport::PassThroughComputeNode<IntPlug>
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( Processor, TestSupport::EditScopeProcessorTypeId, "BoxesTest::Processor", TestSupport::PassThroughComputeNode<IntPlug> )

	public :

		Processor( int amount, bool passesThrough = true )
			:	PassThroughComputeNode( "Processor", intPlug( "in" ), intPlug( "out", Plug::Out ) ), m_amount( amount ), m_passesThrough( passesThrough )
		{
		}

		// The amount is part of the hash because it changes the result without being a plug.
		// Without it, two adders with equal inputs but different amounts could share one cached
		// value.
		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			PassThroughComputeNode::hash( output, context, h );
			h.append( m_amount );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			static_cast<IntPlug *>( output )->setValue( inPlug()->getValue() + m_amount );
		}

		// Null means that the output has no input to fall back on. With passesThrough false the
		// node still computes as before, and only this link is missing, which is what
		// acquireProcessorInternal() and processors() are tested against.
		Plug *correspondingInput( const Plug *output ) override
		{
			return m_passesThrough && output == outPlug() ? inPlug() : nullptr;
		}

	private :

		const int m_amount;
		const bool m_passesThrough;

};

const Tavrix::TypeDescription<Processor> g_processorTypeDescription;

class EditScopeTest : public testing::Test
{

	protected :

		EditScopeTest()
			:	script( new ScriptNode( "script" ) ), scope( new EditScope( "scope" ) )
		{
			script->addChild( scope );
		}

		// The registry outlives the fixture, and the adders' creators hold its `this`, so they
		// must go before it does. A type may be listed twice or be gone already: removing an
		// unknown type does nothing.
		~EditScopeTest() override
		{
			for( const auto &type : registered )
			{
				EditScope::deregisterProcessor( type );
			}
		}

		/// Registers a creator of processors that add `amount`, counting its
		/// calls in `created`.
		void registerAdder( const std::string &type, int amount, bool passesThrough = true )
		{
			EditScope::registerProcessor( type, [this, amount, passesThrough] { ++created; return new Processor( amount, passesThrough ); } );
			registered.push_back( type );
		}

		// Both plugs are looked up by name on each call, so use them after setup().
		IntPlug *in() { return scope->getChild<IntPlug>( "in" ); }
		IntPlug *out() { return scope->getChild<IntPlug>( "out" ); }

		ScriptNodePtr script;
		EditScopePtr scope;
		std::vector<std::string> registered;
		int created = 0;

};

TEST_F( EditScopeTest, ASetUpScopePassesItsInputThrough )
{
	EXPECT_TRUE( scope->processors().empty() );
	// The type "any" is not registered either, yet the error is about the setup: that check comes
	// before the registry lookup.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->acquireProcessorInternal( "any", true ); }, "EditScope has not been set up yet" );

	scope->setup( intPlug( "p" ).get() );
	EXPECT_EQ( childNames( scope.get() ), Lines( { "user", "BoxIn", "in", "BoxOut", "out", "enabled" } ) );
	BoxIn *boxIn = scope->getChild<BoxIn>( "BoxIn" );
	BoxOut *boxOut = scope->boxOut();
	ASSERT_TRUE( boxIn && boxOut );
	EXPECT_EQ( boxOut, scope->getChild( "BoxOut" ) );
	// With no processors, both the normal and the pass-through input of the BoxOut come straight
	// from the BoxIn. That is why the value below stays 5 whether the scope is enabled or not.
	EXPECT_EQ( boxOut->inPlugInternal()->getInput(), boxIn->outPlugInternal() );
	EXPECT_EQ( boxOut->passThroughPlugInternal()->getInput(), boxIn->outPlugInternal() );
	EXPECT_EQ( boxOut->enabledPlugInternal()->getInput(), scope->enabledPlug() );
	EXPECT_EQ( scope->enabledPlug()->getFlags(), Plug::Default | Plug::Dynamic );
	EXPECT_TRUE( scope->processors().empty() );

	in()->setValue( 5 );
	EXPECT_EQ( out()->getValue(), 5 );
	scope->enabledPlug()->setValue( false );
	EXPECT_EQ( out()->getValue(), 5 );

	// The second setup must fail before it adds anything, so the children are compared again
	// afterwards.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->setup( intPlug( "p" ).get() ); }, "EditScope has been set up already." );
	EXPECT_EQ( childNames( scope.get() ), Lines( { "user", "BoxIn", "in", "BoxOut", "out", "enabled" } ) );
}

TEST_F( EditScopeTest, ProcessorsAreFoundOrMadeAtTheOutputEnd )
{
	registerAdder( "A", 1 );
	registerAdder( "B", 10 );
	scope->setup( intPlug( "p" ).get() );
	in()->setValue( 5 );

	// With false as the second argument a missing processor gives null and adds no node, so the
	// six children that setup() left are still the whole scope. With true, an unknown type is an
	// error.
	EXPECT_EQ( scope->acquireProcessorInternal( "A", false ), nullptr );
	EXPECT_EQ( childNames( scope.get() ).size(), 6u );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->acquireProcessorInternal( "C", true ); }, "Processor type C not registered" );

	DependencyNode *a = scope->acquireProcessorInternal( "A", true );
	ASSERT_TRUE( a );
	EXPECT_EQ( a->parent(), scope.get() );
	EXPECT_EQ( Metadata::value<StringData>( a, "editScope:processorType" )->readable(), "A" );
	EXPECT_EQ( Metadata::value<StringData>( a, "icon" )->readable(), "editScopeProcessorNode.png" );
	EXPECT_EQ( Metadata::value<Color3fData>( a, "nodeGadget:color" )->readable(), Imath::Color3f( 0.1876f, 0.3908f, 0.6f ) );
	// 5 + 1: the new node is already linked between the BoxIn and the BoxOut.
	EXPECT_EQ( out()->getValue(), 6 );

	DependencyNode *b = scope->acquireProcessorInternal( "B", true );
	// Both adders are created with the name "Processor", so the second one gets a number to keep
	// sibling names unique.
	EXPECT_EQ( b->getName(), "Processor1" );
	// The list runs from the output back to the input. B was added last, at the output end, and so
	// comes first and reads from A: 5 + 1 + 10 = 16.
	EXPECT_EQ( scope->processors(), std::vector<DependencyNode *>( { b, a } ) );
	EXPECT_EQ( b->getChild<Plug>( "in" )->getInput(), a->getChild( "out" ) );
	EXPECT_EQ( out()->getValue(), 16 );

	// An existing processor is returned whatever the second argument says, and its creator is not
	// called again, so the count stays at one call for each type.
	EXPECT_EQ( scope->acquireProcessorInternal( "A", true ), a );
	EXPECT_EQ( scope->acquireProcessorInternal( "A", false ), a );
	EXPECT_EQ( created, 2 );
}

TEST_F( EditScopeTest, RefusedProcessorsLeaveTheScopeAlone )
{
	registerAdder( "noPassThrough", 1, /* passesThrough = */ false );
	EditScope::registerProcessor( "plugsOfOtherNames", [] { return new TestSupport::PassThroughComputeNode<IntPlug>( "n", intPlug( "input" ), intPlug( "out", Plug::Out ) ); } );
	registered.push_back( "plugsOfOtherNames" );
	EditScope::registerProcessor( "nothing", [] { return nullptr; } );
	registered.push_back( "nothing" );
	scope->setup( intPlug( "p" ).get() );
	// The description is taken after setup() and before the first attempt, so that a node or link
	// left behind by a refused processor shows up as a difference.
	const Lines before = graphDescription( scope.get() );

	struct Case
	{
		const char *type;
		const char *message;
	};
	const Case cases[] = {
		{ "noPassThrough", "Processor does not have pass through between \"in\" and \"out\"" },
		{ "plugsOfOtherNames", "Processor does not have plugs named \"in\" and \"out\"" },
		{ "nothing", "Processor creator for nothing made no node" },
	};
	// The three types are registered, so these failures come after the creator has been called.
	// The cases share one scope, and a leftover from one would also upset the next.
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.type );
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->acquireProcessorInternal( c.type, true ); }, c.message );
		EXPECT_EQ( graphDescription( scope.get() ), before );
	}
}

TEST_F( EditScopeTest, ABrokenChainIsReported )
{
	registerAdder( "A", 1 );
	scope->setup( intPlug( "p" ).get() );
	DependencyNode *a = scope->acquireProcessorInternal( "A", true );

	// A node that does not pass through, placed on the chain.
	ProcessorPtr blocking = new Processor( 2, /* passesThrough = */ false );
	scope->addChild( blocking );
	blocking->setName( "blocking" );
	blocking->inPlug()->setInput( a->getChild<Plug>( "out" ) );
	scope->boxOut()->inPlugInternal()->setInput( blocking->outPlug() );
	// The walk starts at the BoxOut and meets "blocking" first. It cannot step from that node's
	// output to an input, so it never reaches A or the BoxIn.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->processors(); }, "Node 'blocking' has no corresponding input" );

	scope->boxOut()->inPlugInternal()->setInput( nullptr );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->processors(); }, "Output not linked to input" );

	// Two nodes feeding each other, the chain going round them for ever.
	ProcessorPtr x = new Processor( 3 );
	ProcessorPtr y = new Processor( 4 );
	scope->addChild( x );
	scope->addChild( y );
	x->inPlug()->setInput( y->outPlug() );
	y->inPlug()->setInput( x->outPlug() );
	scope->boxOut()->inPlugInternal()->setInput( x->outPlug() );
	// The walk must notice that it is going round and stop. It reports the loop with the same
	// error as a chain that simply ends before the BoxIn.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->processors(); }, "Output not linked to input" );
	scope->boxOut()->inPlugInternal()->setInput( nullptr );

	// boxOut() finds the node through the input of "out", not by its name, so cutting that link
	// gives null although the BoxOut is still a child of the scope.
	out()->setInput( nullptr );
	EXPECT_EQ( scope->boxOut(), nullptr );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope->processors(); }, "BoxOut node not found" );
}

TEST_F( EditScopeTest, TheRegistryKeepsTheOrderOfFirstRegistration )
{
	// This must be a copy, since the registry grows below. Types registered elsewhere may already
	// be in it, so `added` skips that many entries and returns the rest, which works because new
	// types go to the end.
	const std::vector<std::string> existing = EditScope::registeredProcessors();
	auto added = [&existing] {
		const auto &all = EditScope::registeredProcessors();
		return std::vector<std::string>( all.begin() + existing.size(), all.end() );
	};
	registerAdder( "a", 1 );
	registerAdder( "b", 10 );
	registerAdder( "a", 100 );
	EXPECT_EQ( added(), std::vector<std::string>( { "a", "b" } ) );

	scope->setup( intPlug( "p" ).get() );
	scope->acquireProcessorInternal( "a", true );
	// Registering "a" again kept its place in front of "b" but replaced its creator: the input is
	// 0, so 100 comes from the second adder, where the first would give 1.
	EXPECT_EQ( out()->getValue(), 100 );

	EditScope::deregisterProcessor( "a" );
	EditScope::deregisterProcessor( "neverRegistered" );
	EXPECT_EQ( added(), std::vector<std::string>( { "b" } ) );
}

} // namespace
