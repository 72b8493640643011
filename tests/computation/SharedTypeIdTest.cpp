#include "computation/ComputeTestUtils.h"
#include "computation/TaskTestUtils.h"
#include "support/TestScale.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/CapturingMessageHandler.h"

#include "gtest/gtest.h"

#include "tbb/parallel_for.h"

#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

// Named rather than anonymous, so that the warnings name the classes as a
// user's would be named.
namespace SharedIdNodes
{

/// "out" = "in" + `addend()`, hashed as the base class hashes, from "in" and
/// the frame: a subclass that changes the addend and not the type id hashes
/// exactly as another such subclass, and is given its cached values.
class AddingNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( AddingNode, TestSupport::AddingNodeTypeId, "SharedIdNodes::AddingNode", ComputeNode )

	public :

		AddingNode()
			:	ComputeNode( "AddingNode" )
		{
			addChild( new IntPlug( "in" ) );
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *inPlug() { return getChild<IntPlug>( "in" ); }
		const IntPlug *inPlug() const { return getChild<IntPlug>( "in" ); }
		IntPlug *outPlug() { return getChild<IntPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == inPlug() )
			{
				outputs.push_back( getChild<Plug>( "out" ) );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			inPlug()->hash( h );
			h.append( context->getFrame() );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			static_cast<IntPlug *>( output )->setValue( inPlug()->getValue() + addend() );
		}

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return ValuePlug::CachePolicy::Standard;
		}

	protected :

		virtual int addend() const { return 0; }

};

const TypeDescription<AddingNode> g_addingNodeTypeDescription;

// Without ids of their own.

class AddsOne : public AddingNode
{
	protected :
		int addend() const override { return 1; }
};

class AddsTwo : public AddingNode
{
	protected :
		int addend() const override { return 2; }
};

class AddsThree : public AddingNode
{
	protected :
		int addend() const override { return 3; }
};

// With ids of their own.

class AddsOneWithId : public AddingNode
{
	public :
		TAVRIX_DECLARE_RUNTIMETYPED( AddsOneWithId, TestSupport::AddsOneWithIdTypeId, "SharedIdNodes::AddsOneWithId", AddingNode )
	protected :
		int addend() const override { return 1; }
};

const TypeDescription<AddsOneWithId> g_addsOneWithIdTypeDescription;

class AddsTwoWithId : public AddingNode
{
	public :
		TAVRIX_DECLARE_RUNTIMETYPED( AddsTwoWithId, TestSupport::AddsTwoWithIdTypeId, "SharedIdNodes::AddsTwoWithId", AddingNode )
	protected :
		int addend() const override { return 2; }
};

const TypeDescription<AddsTwoWithId> g_addsTwoWithIdTypeDescription;

// For the reads on many threads: a class with an id of its own, of which a
// subclass without one is read after it.

class ParallelAddingNode : public AddingNode
{
	public :
		TAVRIX_DECLARE_RUNTIMETYPED( ParallelAddingNode, TestSupport::ParallelAddingNodeTypeId, "SharedIdNodes::ParallelAddingNode", AddingNode )
};

const TypeDescription<ParallelAddingNode> g_parallelAddingNodeTypeDescription;

class ParallelAddsOne : public ParallelAddingNode
{
	protected :
		int addend() const override { return 1; }
};

} // namespace SharedIdNodes

using namespace SharedIdNodes;

namespace
{

CapturingMessageHandler::Message sharedIdWarning( const std::string &firstClass, const std::string &secondClass, TypeId typeId )
{
	return {
		MessageHandler::Warning, "ComputeNode",
		"Node classes \"" + firstClass + "\" and \"" + secondClass + "\" share type id " + std::to_string( typeId ) +
			", so their hashes can collide and one can be given the other's cached values. Give each node class a type id of its own."
	};
}

/// Reads "out" of each node at frames 0 to `frames` - 1, twice, emptying
/// the caches between the passes, so that each class hashes many times.
void readRepeatedly( const std::vector<AddingNode *> &nodes, int frames )
{
	for( int pass = 0; pass < 2; ++pass )
	{
		ValuePlug::clearCache();
		ValuePlug::clearHashCache();
		for( int frame = 0; frame < frames; ++frame )
		{
			Context context( *Context::current() );
			context.setFrame( static_cast<float>( frame ) );
			Context::Scope scope( &context );
			for( AddingNode *node : nodes )
			{
				node->outPlug()->getValue();
			}
		}
	}
}

struct CapturedMessages
{
	CapturedMessages()
		:	handler( new CapturingMessageHandler ), scope( handler )
	{
	}

	CapturingMessageHandlerPtr handler;
	MessageHandler::Scope scope;
};

using Warnings = std::vector<CapturingMessageHandler::Message>;

} // namespace

using SharedTypeIdTest = ComputeTest::EngineTest;

TEST_F( SharedTypeIdTest, EachFurtherClassUnderAnIdIsReportedOnceWithTheFirst )
{
	CapturedMessages captured;
	boost::intrusive_ptr<AddsOne> one = new AddsOne;
	boost::intrusive_ptr<AddsTwo> two = new AddsTwo;
	boost::intrusive_ptr<AddsThree> three = new AddsThree;

	readRepeatedly( { one.get() }, 10 );
	EXPECT_EQ( captured.handler->messages(), Warnings() );

	readRepeatedly( { one.get(), two.get() }, 10 );
	const Warnings second = { sharedIdWarning( "SharedIdNodes::AddsOne", "SharedIdNodes::AddsTwo", TestSupport::AddingNodeTypeId ) };
	EXPECT_EQ( captured.handler->messages(), second );

	readRepeatedly( { one.get(), two.get(), three.get() }, 10 );
	Warnings third = second;
	third.push_back( sharedIdWarning( "SharedIdNodes::AddsOne", "SharedIdNodes::AddsThree", TestSupport::AddingNodeTypeId ) );
	EXPECT_EQ( captured.handler->messages(), third );

	// New nodes of the classes already reported.
	boost::intrusive_ptr<AddsTwo> otherTwo = new AddsTwo;
	readRepeatedly( { otherTwo.get(), three.get() }, 10 );
	EXPECT_EQ( captured.handler->messages(), third );
}

TEST_F( SharedTypeIdTest, ClassesWithIdsOfTheirOwnAreNotReported )
{
	CapturedMessages captured;
	boost::intrusive_ptr<AddsOneWithId> one = new AddsOneWithId;
	boost::intrusive_ptr<AddsTwoWithId> two = new AddsTwoWithId;

	readRepeatedly( { one.get(), two.get() }, 10 );
	// And their ids keep their hashes, so their values, apart.
	EXPECT_EQ( one->outPlug()->getValue(), 1 );
	EXPECT_EQ( two->outPlug()->getValue(), 2 );
	EXPECT_EQ( captured.handler->messages(), Warnings() );
}

using SharedTypeIdConcurrency = ComputeTest::EngineTest;

TEST_F( SharedTypeIdConcurrency, AClassFirstHashingOnManyThreadsIsReportedOnce )
{
	// Messages go to the handler of the thread that sends them: the default
	// one, for the pool's workers.
	TaskTest::DefaultMessages captured;
	boost::intrusive_ptr<ParallelAddingNode> base = new ParallelAddingNode;
	base->outPlug()->getValue();

	std::vector<boost::intrusive_ptr<ParallelAddsOne>> nodes;
	for( int i = 0; i < 8; ++i )
	{
		nodes.push_back( new ParallelAddsOne );
	}
	const int reads = static_cast<int>( 2000 * TestSupport::testScale() );
	const ContextPtr baseContext = new Context( *Context::current() );
	tbb::parallel_for(
		0, reads,
		[&] ( int i ) {
			Context context( *baseContext );
			context.setFrame( static_cast<float>( i / 8 ) );
			Context::Scope scope( &context );
			nodes[i % nodes.size()]->outPlug()->getValue();
		}
	);

	const Warnings expected = { sharedIdWarning( "SharedIdNodes::ParallelAddingNode", "SharedIdNodes::ParallelAddsOne", TestSupport::ParallelAddingNodeTypeId ) };
	EXPECT_EQ( captured.handler->messages(), expected );
}
