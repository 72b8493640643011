/*
 * Checks what ComputeNode supplies by itself: its run-time type, the hash it appends for an
 * output, its default cache policies and the error for a hash that appends nothing. BaseHashNode
 * forwards to the base hash, and its compute sets a constant and counts its calls, so the count
 * tells whether a read ran the compute or was served from the cache. The EngineTest fixture
 * empties the process-wide caches before each test, and the exact counts rely on that.
 */
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/ProcessException.h"

#include "gtest/gtest.h"

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

namespace
{

/// The base hash of every output, with a compute that counts.
class BaseHashNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( BaseHashNode, TestSupport::BaseHashNodeTypeId, "ComputeTest::BaseHashNode", ComputeNode )

	public :

		BaseHashNode()
			:	ComputeNode( "BaseHashNode" )
		{
			// Both integer outputs, "out" and "compound.child", get the value 1 from the same
			// compute. The nested one gives the hash test a plug with a parent plug below the
			// node.
			addChild( new IntPlug( "out", Plug::Out ) );
			ValuePlugPtr compound = new ValuePlug( "compound", Plug::Out );
			compound->addChild( new IntPlug( "child", Plug::Out ) );
			addChild( compound );
		}

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			++computeCount;
			static_cast<IntPlug *>( output )->setValue( 1 );
		}

		// Mutable because compute() is const. It is a plain int, so reads that may compute must
		// stay on one thread.
		mutable int computeCount = 0;

};

const Tavrix::TypeDescription<BaseHashNode> g_baseHashNodeTypeDescription;

} // namespace

using ComputeNodeTest = EngineTest;

TEST_F( ComputeNodeTest, RunTimeTyping )
{
	AddNodePtr node = new AddNode;
	EXPECT_TRUE( node->isInstanceOf( ComputeNodeTypeId ) );
	EXPECT_TRUE( node->isInstanceOf( "Korvel::DependencyNode" ) );
	EXPECT_EQ( RunTimeTyped::baseTypeId( ComputeNodeTypeId ), DependencyNodeTypeId );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( ComputeNodeTypeId ), "Korvel::ComputeNode" );
	EXPECT_EQ( node->enabledPlug(), nullptr );
}

TEST_F( ComputeNodeTest, BaseHashAppendsTheTypeIdAndThePlugNames )
{
	boost::intrusive_ptr<BaseHashNode> node = new BaseHashNode;
	const ValuePlug *out = node->getChild<ValuePlug>( "out" );
	const ValuePlug *child = node->descendant<ValuePlug>( "compound.child" );

	MurmurHash h;
	node->hash( out, Context::current(), h );
	MurmurHash expected;
	expected.append( static_cast<int>( node->typeId() ) );
	expected.append( std::string( "out" ) );
	EXPECT_EQ( h, expected );

	// append() accumulates, so both hashes start afresh here. The names run from the plug up to
	// the node, which is left out: "child", then "compound".
	h = MurmurHash();
	node->hash( child, Context::current(), h );
	expected = MurmurHash();
	expected.append( static_cast<int>( node->typeId() ) );
	expected.append( std::string( "child" ) );
	expected.append( std::string( "compound" ) );
	EXPECT_EQ( h, expected );

	// Other node types hash differently.
	AddNodePtr add = new AddNode;
	MurmurHash addHash;
	// The qualified call bypasses AddNode::hash(), which would also append "a" and "b". Both calls
	// below take the same plug, so the names agree and the type id alone makes the difference.
	static_cast<const ComputeNode *>( add.get() )->ComputeNode::hash( add->sumPlug(), Context::current(), addHash );
	MurmurHash sameNames;
	static_cast<const ComputeNode *>( node.get() )->ComputeNode::hash( add->sumPlug(), Context::current(), sameNames );
	EXPECT_NE( addHash, sameNames );
}

TEST_F( ComputeNodeTest, DefaultCachePolicies )
{
	boost::intrusive_ptr<BaseHashNode> node = new BaseHashNode;
	ValuePlug *out = node->getChild<ValuePlug>( "out" );
	EXPECT_EQ( node->hashCachePolicy( out ), ValuePlug::CachePolicy::Standard );
	EXPECT_EQ( node->computeCachePolicy( out ), ValuePlug::CachePolicy::Legacy );
	out->setFlags( Plug::Cacheable, false );
	EXPECT_EQ( node->computeCachePolicy( out ), ValuePlug::CachePolicy::Uncached );
}

TEST_F( ComputeNodeTest, OutputsThatAreNotCacheableAreComputedOnEveryRead )
{
	boost::intrusive_ptr<BaseHashNode> node = new BaseHashNode;
	IntPlug *out = node->getChild<IntPlug>( "out" );
	EXPECT_EQ( out->getValue(), 1 );
	EXPECT_EQ( out->getValue(), 1 );
	EXPECT_EQ( node->computeCount, 1 );

	out->setFlags( Plug::Cacheable, false );
	EXPECT_EQ( out->getValue(), 1 );
	EXPECT_EQ( out->getValue(), 1 );
	// One compute filled the cache earlier; the two uncached reads add one each, 1 + 2 = 3.
	EXPECT_EQ( node->computeCount, 3 );
}

TEST_F( ComputeNodeTest, HashThatAppendsNothingIsAnError )
{
	FunctionNodePtr node = new FunctionNode( "node" );
	// A set hashFunction replaces the base hash entirely, so this empty one leaves the hash as it
	// was passed in.
	node->hashFunction = [] ( const ValuePlug *, const Context *, MurmurHash & ) {};
	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] { node->outPlug()->hash(); },
		"node.out : ComputeNode::hash() not implemented.",
		[&]( const ProcessException &e ) {
			EXPECT_EQ( e.processType(), hashProcessType() );
		}
	);
}
