/*
 * Checks the iterators that walk a component's children, either the direct ones or the whole tree
 * below, with predicates choosing what is yielded and, in a recursive walk, what is entered. The
 * fixture builds one small tree, and walk() turns an iterator into the list of names it visits, so
 * that tests can compare contents and order together. Further tests cover pruning, copying, walks
 * with nothing to yield and a tree of many levels.
 */
#include "GraphTestUtils.h"

#include "Korvel/graph/FilteredChildIterator.h"
#include "Korvel/graph/FilteredRecursiveChildIterator.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/RecursiveChildIterator.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// A node with plugs a (children x, y, and x's child deep) and b (Out), and
/// a child node holding plug c.
struct ChildIteratorTest : public ::testing::Test
{
	// A Node makes a "user" plug for itself, so "user" and "child.user" turn up in the expected
	// lists without being added here.
	ChildIteratorTest()
		:	node( new Node( "node" ) )
	{
		PlugPtr a = new Plug( "a" );
		PlugPtr x = new Plug( "x" );
		x->addChild( new Plug( "deep" ) );
		a->addChild( x );
		a->addChild( new Plug( "y" ) );
		node->addChild( a );
		node->addChild( new Plug( "b", Plug::Out ) );
		NodePtr child = new Node( "child" );
		child->addChild( new Plug( "c", Plug::Out ) );
		node->addChild( child );
	}

	// Takes the iterator by value, so a caller's own would not be advanced. Names are relative to
	// the fixture's node wherever the walk began, which gives "a.x" even for a walk started at
	// plug a.
	template<typename Iterator>
	std::vector<std::string> walk( Iterator it )
	{
		std::vector<std::string> result;
		for( ; !it.done(); ++it )
		{
			result.push_back( it->relativeName( node.get() ) );
		}
		return result;
	}

	NodePtr node;
};

} // namespace

TEST_F( ChildIteratorTest, RecursiveWalk )
{
	// The walk goes depth first with a parent before its children: down through a.x to a.x.deep,
	// back up to a.y, then across to b. The component it starts from is not yielded.
	EXPECT_EQ( walk( RecursiveChildIterator( node.get(), node->children().begin() ) ), ( std::vector<std::string>{
		"user", "a", "a.x", "a.x.deep", "a.y", "b", "child", "child.user", "child.c"
	} ) );
	// This walk does not enter child nodes, so child.user and child.c are missing although both
	// are plugs.
	EXPECT_EQ( walk( RecursivePlugIterator( node.get() ) ), ( std::vector<std::string>{
		"user", "a", "a.x", "a.x.deep", "a.y", "b"
	} ) );
	// Only Out plugs are yielded, but every plug is looked inside.
	EXPECT_EQ( walk( RecursiveOutputPlugIterator( node.get() ) ), ( std::vector<std::string>{ "b" } ) );
	EXPECT_EQ( walk( RecursiveInputPlugIterator( node->getChild( "a" ) ) ), ( std::vector<std::string>{ "a.x", "a.x.deep", "a.y" } ) );
	// Plugs of child nodes too, when the walk enters every component.
	EXPECT_EQ( walk( FilteredRecursiveChildIterator<TypePredicate<Plug>, TypePredicate<GraphComponent>>( node.get() ) ), ( std::vector<std::string>{
		"user", "a", "a.x", "a.x.deep", "a.y", "b", "child.user", "child.c"
	} ) );
	EXPECT_EQ( walk( RecursiveNodeIterator( node.get() ) ), ( std::vector<std::string>{ "child" } ) );
	// A walk may start part way.
	EXPECT_EQ( walk( RecursivePlugIterator( node.get(), node->children().begin() + 2 ) ), ( std::vector<std::string>{ "b" } ) );
}

TEST_F( ChildIteratorTest, DirectChildren )
{
	EXPECT_EQ( walk( PlugIterator( node.get() ) ), ( std::vector<std::string>{ "user", "a", "b" } ) );
	EXPECT_EQ( walk( NodeIterator( node.get() ) ), ( std::vector<std::string>{ "child" } ) );
	// Plug c is an Out plug as well, but it belongs to the child node, below the level this
	// iterator covers.
	EXPECT_EQ( walk( FilteredChildIterator<Plug::TypePredicate<Plug, Plug::Out>>( node.get() ) ), ( std::vector<std::string>{ "b" } ) );
}

TEST_F( ChildIteratorTest, EmptyWalks )
{
	PlugPtr leaf = new Plug( "leaf" );
	// A walk with nothing to yield is done as soon as it is constructed, so done() must be tested
	// before the first dereference.
	EXPECT_TRUE( RecursiveChildIterator( leaf.get(), leaf->children().begin() ).done() );
	EXPECT_TRUE( RecursivePlugIterator( leaf.get() ).done() );
	EXPECT_TRUE( PlugIterator( leaf.get() ).done() );
	// A walk over children that satisfy neither predicate.
	EXPECT_TRUE( RecursiveNodeIterator( node->getChild( "a" ) ).done() );
}

TEST_F( ChildIteratorTest, Prune )
{
	std::vector<std::string> visited;
	for( RecursivePlugIterator it( node.get() ); !it.done(); ++it )
	{
		visited.push_back( it->getName() );
		if( it->getName() == "x" )
		{
			// Pruning leaves out what lies below the current item but not its siblings: "deep" is
			// skipped and "y" still follows "x".
			it.prune();
		}
	}
	EXPECT_EQ( visited, ( std::vector<std::string>{ "user", "a", "x", "y", "b" } ) );

	visited.clear();
	for( RecursiveChildIterator it( node.get(), node->children().begin() ); !it.done(); ++it )
	{
		visited.push_back( it->getName() );
		// Pruning at each step reduces the recursive walk to the four direct children.
		it.prune();
	}
	EXPECT_EQ( visited, ( std::vector<std::string>{ "user", "a", "b", "child" } ) );
}

TEST_F( ChildIteratorTest, CopiesWalkOnTheirOwn )
{
	RecursiveChildIterator it( node.get(), node->children().begin() );
	// Three steps lead from user through a and x to deep, two levels below the starting range. A
	// copy taken there has to carry the position at each level, not just the current one.
	++it;
	++it;
	++it;
	EXPECT_EQ( it->getName(), "deep" );
	RecursiveChildIterator copy( it );
	EXPECT_TRUE( copy == it );
	std::vector<std::string> fromOriginal, fromCopy;
	for( ; !it.done(); ++it )
	{
		fromOriginal.push_back( it->getName() );
	}
	for( ; !copy.done(); ++copy )
	{
		fromCopy.push_back( copy->getName() );
	}
	EXPECT_EQ( fromCopy, fromOriginal );
	EXPECT_TRUE( copy == it );
	// A finished walk compares equal to one constructed at the end of the same children.
	EXPECT_TRUE( it == RecursiveChildIterator( node.get(), node->children().end() ) );
}

TEST_F( ChildIteratorTest, DeepWalk )
{
	// Deeper than the levels the iterator keeps inside itself.
	GraphComponentPtr root = new GraphComponent( "root" );
	GraphComponent *parent = root.get();
	std::vector<std::string> expected;
	for( int i = 0; i < 12; ++i )
	{
		GraphComponentPtr child = new GraphComponent( "c" + std::to_string( i ) );
		parent->addChild( child );
		parent->addChild( new GraphComponent( "s" + std::to_string( i ) ) );
		expected.push_back( "c" + std::to_string( i ) );
		// The plain pointer stays valid after the loop's own pointer goes, as the parent holds a
		// reference to the child.
		parent = child.get();
	}
	// Each sibling waits until the branch beside it is finished, so they come out deepest first:
	// after c11 come s11, s10 and so on up to s0.
	for( int i = 11; i >= 0; --i )
	{
		expected.push_back( "s" + std::to_string( i ) );
	}

	std::vector<std::string> visited;
	for( RecursiveChildIterator it( root.get(), root->children().begin() ); !it.done(); ++it )
	{
		visited.push_back( it->getName() );
	}
	EXPECT_EQ( visited, expected );
}
