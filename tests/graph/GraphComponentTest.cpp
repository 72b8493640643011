/*
 * Checks a tree of named, reference-counted components by building small trees and comparing
 * names, parents, child order, signals and errors with written-out values. Naming comes first,
 * then parenting, paths and ancestor look-ups, then the hooks and signals that run as parents
 * change or are destroyed. Two tests make thousands of random edits and compare the tree with a
 * plain model after each step, so that shortcuts for large parents must give the same results as
 * the simple rules. Signal tests connect slots that write to a log, and compare the log as a
 * whole, so the order of emission counts as well as the content.
 */
#include "GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <random>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// Builds a root with children of the given names.
GraphComponentPtr rootWithChildren( const std::vector<std::string> &names )
{
	// Duplicate names are allowed in the list, but the children don't keep them: addChild() makes
	// each name unique among those already there, so later children may get a numbered name.
	GraphComponentPtr root = new GraphComponent( "root" );
	for( const auto &name : names )
	{
		root->addChild( new GraphComponent( name ) );
	}
	return root;
}

} // namespace

TEST( GraphComponentTest, TypeRegistration )
{
	// The id is written as a literal, so that this fails if the type is renumbered; the enumerator
	// would simply follow the change.
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( 110000 ), "Korvel::GraphComponent" );
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( 110000 ), Tavrix::RunTimeTyped::staticTypeId() );
	GraphComponentPtr c = new GraphComponent;
	// A component built without a name takes its type name with the namespace removed.
	EXPECT_EQ( c->getName(), "GraphComponent" );
	EXPECT_TRUE( c->isInstanceOf( 110000 ) );
	EXPECT_TRUE( c->isInstanceOf( "Korvel::GraphComponent" ) );
	EXPECT_TRUE( c->isInstanceOf( Tavrix::RunTimeTyped::staticTypeId() ) );
	EXPECT_FALSE( c->isInstanceOf( NodeTypeId ) );
	EXPECT_EQ( GraphComponent::unprefixedTypeName( "Korvel::Node" ), "Node" );
	EXPECT_EQ( GraphComponent::unprefixedTypeName( "Node" ), "Node" );
	// Everything up to the last "::" goes, not just the first qualifier.
	EXPECT_EQ( GraphComponent::unprefixedTypeName( "Korvel::ScriptNode::CompoundAction" ), "CompoundAction" );
}

TEST( GraphComponentTest, NameValidation )
{
	// A name is made of ASCII letters, digits and underscores and can't start with a digit. That
	// rules out the dot, which separates names in paths, and also empty names, spaces and bytes
	// beyond ASCII.
	for( const char *name : { "", "1abc", "a.b", "a b", "a-b", "caf\xc3\xa9", " a" } )
	{
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { GraphComponentPtr c = new GraphComponent( name ); }, std::string( "Invalid name \"" ) + name + "\"" ) << name;
	}
	for( const char *name : { "_x9", "A", "_", "a_B_9" } )
	{
		EXPECT_NO_THROW( GraphComponentPtr c = new GraphComponent( name ) ) << name;
	}

	GraphComponentPtr c = new GraphComponent( "c" );
	// A rejected rename throws before anything changes, so the old name is still in place.
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { c->setName( "no way" ); }, "Invalid name \"no way\"" );
	EXPECT_EQ( c->getName(), "c" );
}

TEST( GraphComponentTest, UniqueNames )
{
	struct Case
	{
		std::vector<std::string> siblings;
		std::string asked;
		std::string expected;
	};
	// The new number is one more than the largest used with the same stem, and gaps aren't filled:
	// "node" beside "node3" gives "node4", not "node1". Trailing digits of the asked name are not
	// part of the stem, so asking for "a1" beside "a7" gives "a8". "node5x" doesn't count, as its
	// ending isn't all digits. Leading zeros are lost in the increment: "node007" gives "node8".
	const Case cases[] = {
		{ { "node", "node3" }, "node", "node4" },
		{ { "node" }, "node", "node1" },
		{ { "node2" }, "node2", "node3" },
		{ { "node", "node5x" }, "node", "node1" },
		{ { "a", "a1", "a7" }, "a", "a8" },
		{ { "a", "a1", "a7" }, "a1", "a8" },
		{ { "node007" }, "node007", "node8" },
		{ { "node0" }, "node0", "node1" },
		{ { "x", "x9" }, "x", "x10" },
		{ { "n99", "n" }, "n", "n100" },
		{ { "free" }, "other", "other" },
		// Suffixes too long for any integer still order and increment.
		{ { "a", "a99999999999999999999" }, "a", "a100000000000000000000" },
		{ { "a99999999999999999999" }, "a99999999999999999999", "a100000000000000000000" },
		{ { "a18446744073709551616", "a" }, "a", "a18446744073709551617" },
	};

	for( const auto &c : cases )
	{
		// With few siblings, and with enough for the name index to be used.
		for( size_t fillers : { 0, 40 } )
		{
			std::vector<std::string> siblings = c.siblings;
			// The fillers become "filler", "filler1" and so on. No case asks for that stem, so
			// they make the parent larger without changing the expected name.
			siblings.insert( siblings.end(), fillers, "filler" );
			GraphComponentPtr root = rootWithChildren( siblings );
			// The child joins under a neutral name first, so that the clash is met by setName()
			// and not by addChild().
			GraphComponentPtr renamed = new GraphComponent( "renamed" );
			root->addChild( renamed );
			// setName() returns the name really given, which can differ from the one asked for.
			EXPECT_EQ( renamed->setName( c.asked ).string(), c.expected ) << c.asked;
			EXPECT_EQ( renamed->getName().string(), c.expected );
		}
	}

	// Renaming to the current name does nothing.
	GraphComponentPtr root = rootWithChildren( { "a", "b" } );
	// The component's own name must not count as a clash, or this would turn "a" into "a1".
	GraphComponent *a = root->children()[0].get();
	EXPECT_EQ( a->setName( "a" ), "a" );
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "a", "b" } ) );
}

namespace
{

/// The name uniquing rule, written plainly: the stem, then the asked number
/// raised past every sibling of the same stem.
std::string expectedUniqueName( const GraphComponent *parent, const GraphComponent *child, const std::string &name )
{
	// A null child excludes no sibling, which suits a component that has not been added yet. For a
	// rename the child itself is passed, so its present name is ignored.
	bool clash = false;
	for( const auto &sibling : parent->children() )
	{
		clash = clash || ( sibling.get() != child && sibling->getName() == name );
	}
	if( !clash )
	{
		return name;
	}
	// Splits off the trailing digits: "a02" becomes stem "a" and number 2, while "node" keeps its
	// full length and has no number.
	size_t stemSize = name.size();
	while( stemSize && isdigit( name[stemSize - 1] ) )
	{
		--stemSize;
	}
	const std::string stem = name.substr( 0, stemSize );
	// Without digits the count starts at 1. With them it starts at the asked number itself, and
	// the clashing sibling then raises it: for "b10" beside "b10", n starts at 10 and ends at 11.
	long n = stemSize == name.size() ? 1 : std::stol( name.substr( stemSize ) );
	for( const auto &sibling : parent->children() )
	{
		const std::string &s = sibling->getName();
		if( sibling.get() == child || s.compare( 0, stem.size(), stem ) || s.size() < stem.size() )
		{
			continue;
		}
		const std::string rest = s.substr( stem.size() );
		if( rest.find_first_not_of( "0123456789" ) == std::string::npos )
		{
			// A sibling that is just the stem counts as 0 and so asks for at least 1. The numbers
			// in the random test start at 10 or less and rise by at most one per step, so
			// std::stol is wide enough.
			n = std::max( n, ( rest.empty() ? 0 : std::stol( rest ) ) + 1 );
		}
	}
	return stem + std::to_string( n );
}

} // namespace

TEST( GraphComponentTest, UniqueNamesAmongManySiblings )
{
	// Adds, renames and removes children at random, checking every name
	// given against the rule, while the parent grows past the size from
	// which it keeps an index of its children's names.
	GraphComponentPtr root = new GraphComponent( "root" );
	// The fixed seed repeats the same edits from run to run, so a failure can be reproduced.
	std::mt19937 random( 7 );
	const char *names[] = { "a", "a1", "a02", "b", "b9", "b10", "c3", "node", "node1" };
	auto pick = [&]( size_t n ) { return std::uniform_int_distribution<size_t>( 0, n - 1 )( random ); };
	for( int i = 0; i < 3000; ++i )
	{
		const std::string name = names[pick( std::size( names ) )];
		// Below 10 children there are only additions and renames. From 10 to 39, operations 0 and
		// 3 both add, so the parent tends to grow. At exactly 40, operation 3 removes instead, and
		// above 40 additions and removals are equally likely. The size therefore keeps crossing
		// the region around 40.
		const size_t operation = pick( root->children().size() < 10 ? 2 : ( root->children().size() > 40 ? 3 : 4 ) );
		if( operation == 0 || ( operation == 3 && root->children().size() < 40 ) )
		{
			GraphComponentPtr child = new GraphComponent( name );
			// The expected name has to be worked out before the edit, while the siblings are still
			// those that addChild() will see.
			const std::string expected = expectedUniqueName( root.get(), nullptr, name );
			root->addChild( child );
			ASSERT_EQ( child->getName().string(), expected );
		}
		else if( operation == 1 )
		{
			GraphComponent *child = root->children()[pick( root->children().size() )].get();
			const std::string expected = expectedUniqueName( root.get(), child, name );
			ASSERT_EQ( child->setName( name ).string(), expected );
		}
		else
		{
			root->removeChild( root->children()[pick( root->children().size() )] );
		}
		// Looks up the last child by its name, which after an addition is the one just added. This
		// catches a name look-up that did not follow the latest edit.
		ASSERT_EQ( root->getChild( root->children().empty() ? "none" : root->children().back()->getName() ), root->children().empty() ? nullptr : root->children().back().get() );
	}
}

TEST( GraphComponentTest, AddingUniquesNames )
{
	GraphComponentPtr root = rootWithChildren( { "x", "x", "x" } );
	// The second "x" clashes with a bare stem, which counts as 0, and gets 1; the third finds "x1"
	// and gets 2.
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "x", "x1", "x2" } ) );
}

TEST( GraphComponentTest, AddAndRemove )
{
	GraphComponentPtr root = new GraphComponent( "root" );
	GraphComponentPtr child = new GraphComponent( "child" );
	root->addChild( child );
	EXPECT_EQ( child->parent(), root.get() );
	EXPECT_EQ( root->getChild( "child" ), child.get() );
	EXPECT_EQ( root->getChild( 0 ), child.get() );
	// An index past the end gives null and doesn't throw.
	EXPECT_EQ( root->getChild( 1 ), nullptr );
	// The child exists but is no Node, so the typed look-up gives null as if it weren't there.
	EXPECT_EQ( root->getChild<Node>( "child" ), nullptr );
	EXPECT_EQ( child->index(), 0u );

	// Adding it again does nothing.
	root->addChild( child );
	EXPECT_EQ( root->children().size(), 1u );

	GraphComponentPtr stranger = new GraphComponent( "stranger" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root->removeChild( stranger ); }, "Object is not a child." );

	// The local pointer keeps the child alive after the parent lets go of it, so its cleared
	// parent can be read.
	root->removeChild( child );
	EXPECT_EQ( child->parent(), nullptr );
	EXPECT_TRUE( root->children().empty() );
}

TEST( GraphComponentTest, ParentingChecks )
{
	GraphComponentPtr root = new GraphComponent( "root" );
	GraphComponentPtr child = new GraphComponent( "child" );
	root->addChild( child );
	NodePtr node = new Node( "node" );
	PlugPtr plug = new Plug( "plug" );
	GraphComponentPtr plain = new GraphComponent( "plain" );

	struct Case
	{
		GraphComponent *parent;
		GraphComponent *child;
		std::string error;
	};
	// The first two cases would close a loop in the tree. In the others one side refuses the
	// other, and the message tells which: a node as parent rejects a plain component, while a node
	// or plug as child rejects a plain parent.
	const Case cases[] = {
		{ root.get(), root.get(), "Child \"root\" cannot be parented to itself." },
		{ child.get(), root.get(), "Child \"root\" cannot be parented to parent \"child\" as it is an ancestor of \"child\"." },
		{ node.get(), plain.get(), "Parent \"node\" ( of type Korvel::Node ) rejects child \"plain\" ( of type Korvel::GraphComponent )." },
		{ plain.get(), node.get(), "Child \"node\" rejects parent \"plain\"." },
		{ plain.get(), plug.get(), "Child \"plug\" rejects parent \"plain\"." },
	};
	for( const auto &c : cases )
	{
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { c.parent->addChild( c.child ); }, c.error );
		// setChild() makes the same checks, and makes them before renaming: the second case still
		// expects the name "root" although the first has already tried to set root as "x".
		EXPECT_THROWS_WITH_TEXT( std::exception, [&] { c.parent->setChild( "x", c.child ); }, c.error );
	}
	EXPECT_EQ( root->parent(), nullptr );
	EXPECT_EQ( plain->children().size(), 0u );
}

TEST( GraphComponentTest, MoveBetweenParents )
{
	EventLog log;
	GraphComponentPtr a = rootWithChildren( { "c", "d" } );
	GraphComponentPtr b = rootWithChildren( { "c" } );
	GraphComponentPtr c = a->children()[0];

	// The comparison is logged as 1 or 0, so the log also shows whether the slot was passed the
	// expected parent.
	a->childRemovedSignal().connect( [&]( GraphComponent *p, GraphComponent *ch ) { log.add( "removed " + ch->getName().string() + " from a " + std::to_string( p == a.get() ) ); } );
	b->childAddedSignal().connect( [&]( GraphComponent *p, GraphComponent *ch ) { log.add( "added " + ch->getName().string() + " to b " + std::to_string( p == b.get() ) ); } );
	c->parentChangedSignal().connect( [&]( GraphComponent *ch, GraphComponent *old ) { log.add( "parent of " + ch->getName().string() + " was a " + std::to_string( old == a.get() ) ); } );
	c->nameChangedSignal().connect( [&]( GraphComponent *ch ) { log.add( "renamed " + ch->getName().string() ); } );

	b->addChild( c );
	// The child leaves under its old name and is renamed to suit its new siblings before it is
	// announced there, so a childAdded slot already sees "c1". The parentChanged signal comes last
	// and carries the old parent.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "removed c from a 1", "renamed c1", "added c1 to b 1", "parent of c1 was a 1" } ) );
	EXPECT_EQ( childNames( a.get() ), ( std::vector<std::string>{ "d" } ) );
	EXPECT_EQ( childNames( b.get() ), ( std::vector<std::string>{ "c", "c1" } ) );
	EXPECT_EQ( c->parent(), b.get() );
}

TEST( GraphComponentTest, SetChild )
{
	GraphComponentPtr root = rootWithChildren( { "a", "b" } );
	GraphComponentPtr oldB = root->children()[1];
	GraphComponentPtr newB = new GraphComponent( "other" );
	// The present "b" gives way to the new child, which can then take the plain name instead of
	// becoming "b1".
	root->setChild( "b", newB );
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "a", "b" } ) );
	EXPECT_EQ( root->getChild( "b" ), newB.get() );
	EXPECT_EQ( oldB->parent(), nullptr );

	// Setting the same child again does nothing.
	root->setChild( "b", newB );
	EXPECT_EQ( root->children().size(), 2u );

	// A new name is given while the child is still under its old parent.
	GraphComponentPtr other = rootWithChildren( { "c", "d" } );
	GraphComponentPtr d = other->children()[1];
	// "c" is free in root, but the old parent still has a child of that name, so the rename there
	// yields "c1". Nothing in root clashes with "c1", and the child keeps it after the move.
	root->setChild( "c", d );
	EXPECT_EQ( d->getName(), "c1" );
	EXPECT_EQ( d->parent(), root.get() );
}

TEST( GraphComponentTest, ClearChildren )
{
	EventLog log;
	GraphComponentPtr root = rootWithChildren( { "a", "b", "c" } );
	root->childRemovedSignal().connect( [&]( GraphComponent *, GraphComponent *c ) { log.add( c->getName() ); } );
	root->clearChildren();
	EXPECT_TRUE( root->children().empty() );
	// Children are removed from the last to the first, and each still has its name when the signal
	// is emitted.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "c", "b", "a" } ) );
}

TEST( GraphComponentTest, ReorderChildren )
{
	GraphComponentPtr root = rootWithChildren( { "a", "b", "c" } );
	GraphComponentPtr a = root->children()[0], b = root->children()[1], c = root->children()[2];

	std::vector<std::vector<size_t>> signalled;
	root->childrenReorderedSignal().connect( [&]( GraphComponent *, const std::vector<size_t> &indices ) { signalled.push_back( indices ); } );

	root->reorderChildren( { c, a, b } );
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "c", "a", "b" } ) );
	root->reorderChildren( { c, a, b } );
	// Each entry is the old position of the child now in that place: going from a, b, c to c, a, b
	// gives 2, 0, 1. Passing the order already in place still emits, with 0, 1, 2.
	EXPECT_EQ( signalled, ( std::vector<std::vector<size_t>>{ { 2, 0, 1 }, { 0, 1, 2 } } ) );

	GraphComponentPtr stranger = new GraphComponent( "stranger" );
	struct Case
	{
		GraphComponent::ChildContainer order;
		std::string error;
	};
	// The last case has the right count and only real children, so neither of the other two checks
	// would find the repeated "a".
	const Case cases[] = {
		{ { a, b }, "Wrong number of children specified (2 but should be 3)" },
		{ { a, b, stranger }, "\"stranger\" is not a child of \"root\"" },
		{ { a, b, a }, "Child \"a\" is in more than one position" },
	};
	for( const auto &cs : cases )
	{
		EXPECT_THROWS_WITH_TEXT( Tavrix::InvalidArgumentException, [&] { root->reorderChildren( cs.order ); }, cs.error );
	}
	// All checks come before the change: a refused order leaves the children as they were and
	// emits nothing.
	EXPECT_EQ( childNames( root.get() ), ( std::vector<std::string>{ "c", "a", "b" } ) );
	EXPECT_EQ( signalled.size(), 2u );
}

TEST( GraphComponentTest, Paths )
{
	GraphComponentPtr r = new GraphComponent( "r" );
	GraphComponentPtr c = new GraphComponent( "c" );
	GraphComponentPtr g = new GraphComponent( "g" );
	r->addChild( c );
	c->addChild( g );

	EXPECT_EQ( r->fullName(), "r" );
	EXPECT_EQ( g->fullName(), "r.c.g" );
	// The given ancestor's own name is left out, whereas null stands for the whole path from the
	// top.
	EXPECT_EQ( g->relativeName( r.get() ), "c.g" );
	EXPECT_EQ( g->relativeName( c.get() ), "g" );
	EXPECT_EQ( g->relativeName( nullptr ), "r.c.g" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { g->relativeName( g.get() ); }, "Object \"g\" is not an ancestor of \"g\"." );
	GraphComponentPtr stranger = new GraphComponent( "stranger" );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { g->relativeName( stranger.get() ); }, "Object \"stranger\" is not an ancestor of \"g\"." );

	// Empty parts between dots are skipped, so "c..g" and ".c.g." both lead to g. A path of dots
	// alone takes no step and returns the starting component, but an empty path gives null.
	EXPECT_EQ( r->descendant( "c.g" ), g.get() );
	EXPECT_EQ( r->descendant( "c..g" ), g.get() );
	EXPECT_EQ( r->descendant( ".c.g." ), g.get() );
	EXPECT_EQ( r->descendant( "..." ), r.get() );
	EXPECT_EQ( r->descendant( "" ), nullptr );
	EXPECT_EQ( r->descendant( "c.x" ), nullptr );
	EXPECT_EQ( r->descendant<Plug>( "c.g" ), nullptr );

	EXPECT_TRUE( r->isAncestorOf( g.get() ) );
	EXPECT_FALSE( g->isAncestorOf( r.get() ) );
	// Ancestry is strict: a component is not its own ancestor.
	EXPECT_FALSE( r->isAncestorOf( r.get() ) );
	EXPECT_FALSE( r->isAncestorOf( nullptr ) );
}

TEST( GraphComponentTest, Ancestors )
{
	NodePtr outer = new Node( "outer" );
	NodePtr inner = new Node( "inner" );
	outer->addChild( inner );
	PlugPtr p = new Plug( "p" );
	PlugPtr q = new Plug( "q" );
	inner->addChild( p );
	p->addChild( q );

	// The tree is outer, inner, p, q from the top down. The search starts above the component, so
	// inner, itself a Node, finds outer.
	EXPECT_EQ( q->ancestor( NodeTypeId ), inner.get() );
	EXPECT_EQ( q->ancestor<Node>(), inner.get() );
	EXPECT_EQ( inner->ancestor( NodeTypeId ), outer.get() );
	EXPECT_EQ( outer->ancestor( NodeTypeId ), nullptr );
	EXPECT_EQ( q->ancestor( ScriptNodeTypeId ), nullptr );

	// Neither component is a candidate itself.
	EXPECT_EQ( q->commonAncestor( inner->userPlug(), NodeTypeId ), inner.get() );
	// inner is an ancestor of q, but as one of the two arguments it is passed over and outer is
	// found. In the next check outer is an argument with nothing above it, which gives null.
	EXPECT_EQ( inner->commonAncestor( q.get(), NodeTypeId ), outer.get() );
	EXPECT_EQ( q->commonAncestor( outer.get(), NodeTypeId ), nullptr );
	EXPECT_EQ( q->commonAncestor( p.get(), GraphComponentTypeId ), inner.get() );
}

namespace
{

/// The script node as its definition gives it: the nearest strict ancestor
/// that is one, found by walking up.
const GraphComponent *scriptAbove( const GraphComponent *component )
{
	// Starting at the parent keeps the component itself out, so a script node with no parent gives
	// null.
	for( const GraphComponent *a = component->parent(); a; a = a->parent() )
	{
		if( a->isInstanceOf( ScriptNodeTypeId ) )
		{
			return a;
		}
	}
	return nullptr;
}

} // namespace

TEST( GraphComponentTest, ScriptNodeFollowsEveryChangeOfParent )
{
	ScriptNodePtr first = new ScriptNode( "first" );
	ScriptNodePtr second = new ScriptNode( "second" );
	NodePtr outer = new Node( "outer" );
	NodePtr inner = new Node( "inner" );
	PlugPtr plug = new Plug( "p" );
	inner->addChild( plug );
	outer->addChild( inner );

	// Each component of the moved subtree, by the walk and by the look-up.
	const std::vector<const GraphComponent *> moved = { outer.get(), inner.get(), plug.get(), inner->userPlug() };
	// Compares the typed look-up, the look-up by id and the plain walk with one expected script,
	// for the whole subtree. Moving the top component has to change the answer for those below it
	// too.
	auto check = [&] ( const GraphComponent *expected ) {
		for( const GraphComponent *c : moved )
		{
			SCOPED_TRACE( c->getName().string() );
			EXPECT_EQ( c->ancestor<ScriptNode>(), expected );
			EXPECT_EQ( c->ancestor( ScriptNodeTypeId ), expected );
			EXPECT_EQ( scriptAbove( c ), expected );
		}
	};

	check( nullptr );
	first->addChild( outer );
	check( first.get() );
	// A direct move from one script to the other, with no removal in between.
	second->addChild( outer );
	check( second.get() );
	{
		// The braces end the scope before undo() is called, so that the removal is a finished step
		// on the second script's history.
		UndoScope scope( second );
		second->removeChild( outer );
	}
	check( nullptr );
	second->undo();
	check( second.get() );
	first->addChild( outer );
	check( first.get() );

	// The plugs that a node's constructor adds come before the node is a
	// script node; they outlive it once it is gone.
	GraphComponentPtr fileName = first->getChild( "fileName" );
	EXPECT_EQ( first->userPlug()->ancestor<ScriptNode>(), first.get() );
	EXPECT_EQ( fileName->ancestor<ScriptNode>(), first.get() );
	// Destroys the script while outer, held by its own pointer, is still its child. None of the
	// survivors may go on naming the script that is gone.
	first.reset();
	EXPECT_EQ( fileName->ancestor<ScriptNode>(), nullptr );
	check( nullptr );
}

/// A move whose old parent's slot fails leaves the child with no parent: it
/// is then in no script either, and must not go on recording its edits in
/// the one it left (which may be gone by then).
TEST( GraphComponentTest, ChildThatAFailedMoveLeavesWithoutParentIsInNoScript )
{
	ScriptNodePtr script = new ScriptNode( "script" );
	NodePtr from = new Node( "from" );
	NodePtr child = new Node( "child" );
	script->addChild( from );
	from->addChild( child );
	NodePtr to = new Node( "to" );
	// The slot runs when the child has left its old parent but hasn't reached the new one, so the
	// exception stops the move halfway.
	from->childRemovedSignal().connect( []( GraphComponent *, GraphComponent * ) { throw Tavrix::Exception( "no" ); } );

	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { to->addChild( child ); }, "no" );
	ASSERT_EQ( child->parent(), nullptr );
	// The casts give both pointers one type, which the braced list needs for its elements to be
	// deduced.
	for( const GraphComponent *c : { static_cast<const GraphComponent *>( child.get() ), static_cast<const GraphComponent *>( child->userPlug() ) } )
	{
		SCOPED_TRACE( c->getName().string() );
		EXPECT_EQ( c->ancestor<ScriptNode>(), nullptr );
		EXPECT_EQ( c->ancestor( ScriptNodeTypeId ), nullptr );
	}
}

/// Additions, removals anywhere (and their undoing, which puts children back
/// where they were), renames and reorders of the children of one node, many
/// enough for the index of their names and for the gap at the front of
/// their container: the children, their indices and the look-up of each
/// name agree with a plain list of the same edits at every step.
TEST( GraphComponentTest, ManyChildrenAgreeWithAListOfTheSameEdits )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "n" );
	script->addChild( node );
	// Holds plain pointers in child order. Children now in the node are owned by it, and removed
	// ones by the undoable list.
	std::vector<GraphComponent *> expected;
	// The node's constructor has already added children, and these have to come first in the
	// model.
	for( const auto &child : node->children() )
	{
		expected.push_back( child.get() );
	}
	// The removals to undo, each by the index it put its child back at.
	std::vector<std::pair<GraphComponentPtr, size_t>> undoable;
	std::mt19937 random( 7 );
	auto choose = [&random] ( size_t n ) { return std::uniform_int_distribution<size_t>( 0, n - 1 )( random ); };

	for( int step = 0; step < 4000; ++step )
	{
		// Phases that grow the node to a few hundred children and shrink
		// it to a few, so that gaps open and close.
		const bool growing = ( step / 500 ) % 2 == 0;
		const size_t action = choose( 10 );
		// While growing, 4 actions in 10 add and 3 remove; while shrinking, 1 adds and 6 remove.
		// With fewer than two children an addition is forced, because the other branches need a
		// child at index 1 or beyond.
		if( action < ( growing ? 4u : 1u ) || expected.size() < 2 )
		{
			PlugPtr plug = new Plug( "p" );
			node->addChild( plug );
			expected.push_back( plug.get() );
		}
		else if( action < 7 )
		{
			// Index 0 is never picked. One time in three the removal is at index 1, near the
			// front, and otherwise anywhere from 1 to the end.
			const size_t index = choose( 3 ) ? choose( expected.size() - 1 ) + 1 : 1;
			// Must come before the removal: the stored pointer keeps the child alive until it is
			// put back.
			undoable.emplace_back( expected[index], index );
			UndoScope scope( script );
			node->removeChild( expected[index] );
			expected.erase( expected.begin() + index );
		}
		else if( action < 8 && !undoable.empty() )
		{
			// Only removals are made inside an UndoScope, so undo() takes back the latest of them
			// even if additions, renames or reorders have been made since.
			script->undo();
			const auto &[child, index] = undoable.back();
			// Later removals have already been undone by this point, so the list is at least as
			// long as just after this one, and the index fits. The names child and index refer
			// into the last entry, which therefore can't be popped until after the insertion.
			expected.insert( expected.begin() + std::min( index, expected.size() ), child.get() );
			undoable.pop_back();
		}
		else if( action < 9 )
		{
			GraphComponent *renamed = expected[choose( expected.size() - 1 ) + 1];
			// The asked name usually belongs to another child and forces a new number; if the same
			// child is picked twice, nothing changes. The order stays the same either way, so the
			// model needs no update.
			renamed->setName( expected[choose( expected.size() - 1 ) + 1]->getName() );
		}
		else
		{
			GraphComponent::ChildContainer order = node->children();
			// The first child stays in place and the rest are shuffled. The order is a copy, so
			// the node's own container is untouched until reorderChildren().
			std::shuffle( order.begin() + 1, order.end(), random );
			node->reorderChildren( order );
			expected.clear();
			for( const auto &child : order )
			{
				expected.push_back( child.get() );
			}
		}

		ASSERT_EQ( node->children().size(), expected.size() ) << "step " << step;
		for( size_t i = 0; i < expected.size(); ++i )
		{
			ASSERT_EQ( node->children()[i].get(), expected[i] ) << "step " << step;
			ASSERT_EQ( expected[i]->index(), i ) << "step " << step;
		}
		// One random name is looked up per step, while positions and indices are compared for all
		// children.
		const GraphComponent *sought = expected[choose( expected.size() )];
		ASSERT_EQ( node->getChild( sought->getName() ), sought ) << "step " << step;
	}
}

namespace
{

/// Adds children in its constructor the way nodes do.
class Offsets : public GraphComponent
{
	public :
		explicit Offsets( size_t before )
			:	GraphComponent( "offsets" )
		{
			for( size_t i = 0; i < before; ++i )
			{
				addChild( new GraphComponent( "before" ) );
			}
			// Called after the additions, so the index stored is the number of children so far: 2
			// for Offsets( 2 ).
			storeIndexOfNextChild( g_index );
		}
		// Shared by all instances, which must agree on it. While it is 0, the next instance stores
		// its own index; once set, a different index is an error.
		static size_t g_index;
};

size_t Offsets::g_index = 0;

} // namespace

TEST( GraphComponentTest, StoreIndexOfNextChild )
{
	GraphComponentPtr first = new Offsets( 2 );
	EXPECT_EQ( Offsets::g_index, 2u );
	GraphComponentPtr second = new Offsets( 2 );
	// The stored index is 2, but this instance would put its next child at 1.
	EXPECT_THROWS_WITH_TEXT( std::exception, [] { GraphComponentPtr c = new Offsets( 1 ); }, "Inconsistent child offset" );
	Offsets::g_index = 0;
	GraphComponentPtr third = new Offsets( 1 );
	EXPECT_EQ( Offsets::g_index, 1u );
	// Cleared again so that a repeated run of the test starts from the same state.
	Offsets::g_index = 0;
}

namespace
{

/// Logs its parenting hooks.
class HookLogger : public GraphComponent
{
	public :
		HookLogger( const std::string &name, EventLog &log )
			:	GraphComponent( name ), m_log( log )
		{
		}
	protected :
		void parentChanging( GraphComponent *newParent ) override
		{
			// Runs before the move, so parent() still gives the old parent while newParent gives
			// the one to come.
			m_log.add( getName().string() + " changing to " + ( newParent ? newParent->getName().string() : "null" ) + ", parent " + ( parent() ? parent()->getName().string() : "null" ) );
		}
		void parentChanged( GraphComponent *oldParent ) override
		{
			m_log.add( getName().string() + " changed from " + ( oldParent ? oldParent->getName().string() : "null" ) );
		}
	private :
		// A reference, so the log has to outlive the component. The test declares its log first,
		// and it is therefore destroyed last.
		EventLog &m_log;
};

/// Renames itself in its constructor, as a subclass might.
class SelfNaming : public GraphComponent
{
	public :
		SelfNaming()
		{
			// No pointer holds the object yet while its constructor runs. If either call took a
			// temporary reference and dropped it to zero, the object would be deleted before it
			// was finished.
			setName( "named" );
			reorderChildren( {} );
		}
};

} // namespace

TEST( GraphComponentTest, Hooks )
{
	EventLog log;
	GraphComponentPtr a = new GraphComponent( "a" );
	GraphComponentPtr b = new GraphComponent( "b" );
	GraphComponentPtr h = new HookLogger( "h", log );
	a->addChild( h );
	b->addChild( h );
	b->removeChild( h );
	// Each edit gives one pair of hooks. The move from a to b is a single change, with no step
	// through null.
	EXPECT_EQ( log.take(), ( std::vector<std::string>{
		"h changing to a, parent null", "h changed from null",
		"h changing to b, parent a", "h changed from a",
		"h changing to null, parent b", "h changed from b",
	} ) );

	// Destroying a parent orphans its children: their parent pointer is
	// already cleared when the hooks run, no child-removed signal is
	// emitted, and the parent-changed signal passes null.
	a->addChild( h );
	a->childRemovedSignal().connect( [&]( GraphComponent *, GraphComponent * ) { log.add( "removed" ); } );
	h->parentChangedSignal().connect( [&]( GraphComponent *, GraphComponent *old ) { log.add( std::string( "parent changed from " ) + ( old ? "parent" : "null" ) ); } );
	// Throws away the entries made by adding h to a, so that only those of the destruction remain.
	log.take();
	a.reset();
	EXPECT_EQ( log.take(), ( std::vector<std::string>{ "h changing to null, parent null", "h changed from null", "parent changed from null" } ) );
	EXPECT_EQ( h->parent(), nullptr );
}

TEST( GraphComponentTest, EditsInsideConstructorsKeepTheComponent )
{
	GraphComponentPtr c = new SelfNaming;
	EXPECT_EQ( c->getName(), "named" );
	// The count is exactly that of the pointer c, so the edits in the constructor left no
	// reference behind.
	EXPECT_EQ( c->refCount(), 1 );
}

TEST( GraphComponentTest, SlotErrorDuringDestructionIsReported )
{
	CapturedMessages captured;
	GraphComponentPtr parent = new GraphComponent( "parent" );
	GraphComponentPtr a = new GraphComponent( "a" );
	GraphComponentPtr b = new GraphComponent( "b" );
	parent->addChild( a );
	parent->addChild( b );
	bool bNotified = false;
	a->parentChangedSignal().connect( []( GraphComponent *, GraphComponent * ) { throw Tavrix::Exception( "slot failed" ); } );
	b->parentChangedSignal().connect( [&]( GraphComponent *, GraphComponent * ) { bNotified = true; } );
	// An exception that left the destructor would end the program, so the slot's error has to be
	// caught inside it. It becomes a message, and the other child is still told that its parent is
	// gone.
	EXPECT_NO_THROW( parent.reset() );
	EXPECT_TRUE( bNotified );
	EXPECT_EQ( captured.messages(), ( std::vector<Tavrix::CapturingMessageHandler::Message>{ errorMessage( "GraphComponent::~GraphComponent", "slot failed" ) } ) );
}

TEST( GraphComponentTest, SlotErrorsReachTheEditor )
{
	GraphComponentPtr root = new GraphComponent( "root" );
	GraphComponentPtr child = new GraphComponent( "child" );
	bool parentChangedEmitted = false;
	root->childAddedSignal().connect( []( GraphComponent *, GraphComponent * ) { throw Tavrix::Exception( "no" ); } );
	child->parentChangedSignal().connect( [&]( GraphComponent *, GraphComponent * ) { parentChangedEmitted = true; } );
	EXPECT_THROWS_WITH_TEXT( std::exception, [&] { root->addChild( child ); }, "no" );
	// The steps after the failing emission are not made.
	EXPECT_FALSE( parentChangedEmitted );
	// The error reaches the caller but the addition isn't rolled back: code that catches an
	// exception from addChild() can find the child already in its new parent.
	EXPECT_EQ( child->parent(), root.get() );
}
