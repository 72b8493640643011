/*
 * Tests PlugAlgo::replacePlug(), which puts a plug in the place of its namesake under a parent and
 * carries over values, inputs and outputs. A test builds a small graph with the fixture's helpers,
 * takes a listing of its connections, replaces a plug and compares a new listing with the old.
 * Listings go by full name, so an old plug and its replacement look alike in them, and separate
 * pointer checks tell the two apart. Graphs are built before any UndoScope is opened; tests of
 * undo and of failure then wrap just the replacement in one, and look at what undoAvailable()
 * reports afterwards.
 */
#include "plugs/PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

namespace
{

/// A script "s" to build small graphs in, outside any undo scope, so that
/// the only undo steps are those a test makes.
class PlugAlgoReplacePlugTest : public ::testing::Test
{

	protected :

		PlugAlgoReplacePlugTest()
			:	script( new ScriptNode( "s" ) )
		{
		}

		// The raw pointer returned is kept alive by the script alone, so it must not be used after
		// the node is removed, unless something else holds it.
		Node *node( const std::string &name )
		{
			NodePtr result = new Node( name );
			script->addChild( result );
			return result.get();
		}

		// T is deduced from the smart pointer, which does not work from a bare `new`; callers
		// therefore wrap the plug in its own pointer type, and get that type back. The parent
		// keeps the plug alive, so a test that goes on using a plug after its replacement must
		// hold it itself.
		template<typename T>
		T *plug( Node *parent, const boost::intrusive_ptr<T> &child )
		{
			parent->addChild( child );
			return child.get();
		}

		/// The plug "n.c" holding `child`, whose input is the output "src.out".
		Plug *connectedChildOfPlug( const PlugPtr &compound, const PlugPtr &child )
		{
			IntPlug *out = plug( node( "src" ), IntPlugPtr( new IntPlug( "out", Plug::Out ) ) );
			Plug *c = plug( node( "n" ), compound );
			c->addChild( child );
			child->setInput( out );
			return c;
		}

		/// Every connection in the script, one line for each plug that has
		/// an input ("in <- source") and, when `withOutputs` is set, one for
		/// each that has outputs ("source -> in in", in connection order);
		/// sorted, so that the order of the plugs among their siblings does
		/// not count.
		std::vector<std::string> connections( bool withOutputs = true ) const
		{
			std::vector<std::string> result;
			for( const auto &child : script->children() )
			{
				// The script may have children that are not nodes; they have no plugs to list.
				const Node *n = runTimeCast<const Node>( child.get() );
				if( !n )
				{
					continue;
				}
				// Goes down into compound plugs too, so a connection between single components
				// gets a line of its own beside that of the whole plug.
				for( RecursivePlugIterator it( n ); !it.done(); ++it )
				{
					if( const Plug *input = it->getInput() )
					{
						result.push_back( it->fullName() + " <- " + input->fullName() );
					}
					// Sorting below moves whole lines only. The outputs within a line keep their
					// order, so two listings differ when just that order has changed.
					if( withOutputs && !it->outputs().empty() )
					{
						std::string line = it->fullName() + " ->";
						for( const Plug *output : it->outputs() )
						{
							line += " " + output->fullName();
						}
						result.push_back( line );
					}
				}
			}
			std::sort( result.begin(), result.end() );
			return result;
		}

		/// The connections as undoing leaves them. Undoing the removal of a
		/// plug's outputs reconnects them last first, so a plug with several
		/// outputs gets them back in reverse order: a matter of the undo of
		/// connections, not of the replacement.
		std::vector<std::string> connectionsAfterUndo() const
		{
			return connections( false );
		}

		ScriptNodePtr script;

};

/// A node whose plugs refuse inputs of one plug type.
class RefusingNode : public Node
{

	public :

		RefusingNode( const std::string &name, TypeId refusedType )
			:	Node( name ), m_refusedType( refusedType )
		{
		}

		// Narrows the base class's rule and never widens it. The type check includes derived
		// types, so refusing a base type refuses all that inherit from it.
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override
		{
			return Node::acceptsInput( plug, inputPlug ) && !inputPlug->isInstanceOf( m_refusedType );
		}

	private :

		const TypeId m_refusedType;

};

} // namespace

// With no plug of the same name there is nothing to replace, and replacePlug() amounts to adding
// the child. The expected names start with "user", a plug that the node has from the start.
TEST_F( PlugAlgoReplacePlugTest, PlugWithoutNamesakeIsAdded )
{
	struct Case
	{
		const char *name;
		std::function<void ( Node * )> sibling;
		std::vector<std::string> childNames;
	};
	const Case cases[] = {
		{ "no sibling", []( Node * ) {}, { "user", "p" } },
		{ "sibling of another name", []( Node *n ) { n->addChild( new IntPlug( "q" ) ); }, { "user", "q", "p" } },
		// Not a plug, so not replaced: the new plug is renamed instead.
		{ "node of that name", []( Node *n ) { n->addChild( new Node( "p" ) ); }, { "user", "p", "p1" } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		Node *n = node( "n" );
		c.sibling( n );
		IntPlugPtr p = new IntPlug( "p" );
		PlugAlgo::replacePlug( n, p );
		EXPECT_EQ( p->parent(), n );
		EXPECT_EQ( childNames( n ), c.childNames );
		// Frees the name "n" for the node of the next case.
		script->removeChild( n );
	}
}

// Covers both ways in which a component is carried over: the first by its input, the other two by
// their values.
TEST_F( PlugAlgoReplacePlugTest, LeavesKeepInputsAndValues )
{
	Node *src = node( "src" );
	FloatPlug *f = plug( src, FloatPlugPtr( new FloatPlug( "f", Plug::Out ) ) );
	Node *n = node( "n" );
	// Held, as nothing else keeps a replaced plug outside undo scopes.
	V3fPlugPtr old = plug( n, V3fPlugPtr( new V3fPlug( "p" ) ) );
	plug( n, IntPlugPtr( new IntPlug( "after" ) ) );
	old->getChild( 0 )->setInput( f );
	old->getChild( 1 )->setValue( 2.5f );
	old->getChild( 2 )->setValue( 3.0f );

	// The default of 7 differs from the values set on the old plug, so finding 2.5 and 3 below
	// shows that they were copied.
	V3fPlugPtr p = new V3fPlug( "p", Plug::In, Imath::V3f( 7 ) );
	PlugAlgo::replacePlug( n, p );

	EXPECT_EQ( n->getChild( "p" ), p.get() );
	EXPECT_EQ( old->parent(), nullptr );
	// Taking the old plug's place does not mean taking its position.
	EXPECT_EQ( childNames( n ), std::vector<std::string>( { "user", "after", "p" } ) );
	EXPECT_EQ( p->getChild( 0 )->getInput(), f );
	EXPECT_EQ( p->getChild( 1 )->getValue(), 2.5f );
	EXPECT_EQ( p->getChild( 2 )->getValue(), 3.0f );
	// The old plug must let go of its connections: a leftover would keep it among the outputs of
	// "f", where the next check expects the new component alone.
	EXPECT_EQ( old->getChild( 0 )->getInput(), nullptr );
	EXPECT_TRUE( f->outputs() == Plug::OutputContainer( { p->getChild( 0 ) } ) );
}

// The old plug is connected as a whole, and the new one must end up with the same listing, with
// the lines for the compound and for its components alike.
TEST_F( PlugAlgoReplacePlugTest, InputOfWholePlugIsRemadeChildByChild )
{
	Node *src = node( "src" );
	V3fPlug *v = plug( src, V3fPlugPtr( new V3fPlug( "v", Plug::Out ) ) );
	Node *n = node( "n" );
	V3fPlugPtr old = plug( n, V3fPlugPtr( new V3fPlug( "p" ) ) );
	old->setInput( v );
	const std::vector<std::string> before = connections();

	PlugAlgo::replacePlug( n, new V3fPlug( "p" ) );

	EXPECT_EQ( connections(), before );
	// Needed because the listings compare names: they would also be equal if nothing had been
	// replaced.
	EXPECT_NE( n->getChild( "p" ), old.get() );
}

// The order of a plug's outputs must survive the replacement, as well as the connections
// themselves.
TEST_F( PlugAlgoReplacePlugTest, OutputsAreReconnectedInConnectionOrder )
{
	Node *src = node( "src" );
	IntPlugPtr out = plug( src, IntPlugPtr( new IntPlug( "out", Plug::Out ) ) );
	V3fPlugPtr v = plug( src, V3fPlugPtr( new V3fPlug( "v", Plug::Out ) ) );
	Node *d = node( "d" );
	std::vector<IntPlug *> ins;
	for( const char *name : { "a", "b", "c" } )
	{
		ins.push_back( plug( d, IntPlugPtr( new IntPlug( name ) ) ) );
	}
	// Connects "b", then "a", then "c", so the outputs read "s.d.b s.d.a s.d.c". This is neither
	// the order of the siblings nor that of the names, so restoring in either of those would be
	// noticed.
	for( size_t i : { 1, 0, 2 } )
	{
		ins[i]->setInput( out );
	}
	// An output of the whole compound, and one of a child alone.
	plug( d, V3fPlugPtr( new V3fPlug( "whole" ) ) )->setInput( v );
	plug( d, FloatPlugPtr( new FloatPlug( "x" ) ) )->setInput( v->getChild( 0 ) );
	const std::vector<std::string> before = connections();
	// Makes sure that the listing holds real connections before it is compared, as two empty ones
	// would be equal too.
	EXPECT_EQ( before[0], "s.d.a <- s.src.out" );

	PlugAlgo::replacePlug( src, new IntPlug( "out", Plug::Out ) );
	PlugAlgo::replacePlug( src, new V3fPlug( "v", Plug::Out ) );

	EXPECT_EQ( connections(), before );
	EXPECT_NE( src->getChild( "out" ), out.get() );
	EXPECT_NE( src->getChild( "v" ), v.get() );
	// The test's own pointer still holds the old plug, which must have been left without outputs.
	EXPECT_TRUE( out->outputs().empty() );
}

// The parent may be a plug as well as a node. The replaced child has both an input and an output,
// so the listing covers each side of it.
TEST_F( PlugAlgoReplacePlugTest, ChildrenOfAPlugAreReplacedToo )
{
	IntPlugPtr old = new IntPlug( "i" );
	Plug *parent = connectedChildOfPlug( new ValuePlug( "c" ), old );
	Node *d = node( "d" );
	plug( d, IntPlugPtr( new IntPlug( "in" ) ) )->setInput( old );
	const std::vector<std::string> before = connections();

	IntPlugPtr p = new IntPlug( "i" );
	PlugAlgo::replacePlug( parent, p );

	EXPECT_EQ( p->parent(), parent );
	EXPECT_EQ( old->parent(), nullptr );
	EXPECT_EQ( connections(), before );
}

// Children are paired by name and not by position. The new "a" is second where the old one was
// first, and still gets 3; "b" has no partner and stays at its default of 4, where pairing by
// position would have given it 3. The value 9 of the old "c" has nowhere to go.
TEST_F( PlugAlgoReplacePlugTest, ChildWithoutPartnerKeepsItsDefault )
{
	Node *n = node( "n" );
	ValuePlugPtr old = new ValuePlug( "p" );
	old->addChild( new IntPlug( "a" ) );
	old->addChild( new IntPlug( "c" ) );
	n->addChild( old );
	old->getChild<IntPlug>( "a" )->setValue( 3 );
	old->getChild<IntPlug>( "c" )->setValue( 9 );

	ValuePlugPtr p = new ValuePlug( "p" );
	p->addChild( new IntPlug( "b", Plug::In, 4 ) );
	p->addChild( new IntPlug( "a" ) );
	PlugAlgo::replacePlug( n, p );

	EXPECT_EQ( p->getChild<IntPlug>( "a" )->getValue(), 3 );
	EXPECT_EQ( p->getChild<IntPlug>( "b" )->getValue(), 4 );
	// The new plug keeps its own set of children: the old "c" is not brought along.
	EXPECT_EQ( childNames( p.get() ), std::vector<std::string>( { "b", "a" } ) );
}

// Two replacements made in one scope must be undone and redone as one step, with the original plug
// objects back in place and not copies of them.
TEST_F( PlugAlgoReplacePlugTest, OneUndoStepUndoesTheReplacement )
{
	Node *src = node( "src" );
	V3fPlug *v = plug( src, V3fPlugPtr( new V3fPlug( "v", Plug::Out ) ) );
	FloatPlug *f = plug( src, FloatPlugPtr( new FloatPlug( "f", Plug::Out ) ) );
	Node *n = node( "n" );
	V3fPlugPtr old = new V3fPlug( "p" );
	n->addChild( old );
	plug( n, IntPlugPtr( new IntPlug( "after" ) ) );
	old->getChild( 0 )->setInput( f );
	old->getChild( 1 )->setValue( 2 );
	Node *d = node( "d" );
	plug( d, V3fPlugPtr( new V3fPlug( "whole" ) ) )->setInput( old );
	// This component has a value of its own as well as an output, so undo and redo have to bring
	// back both.
	plug( d, FloatPlugPtr( new FloatPlug( "y" ) ) )->setInput( old->getChild( 1 ) );
	// Something to replace whole, so that the step holds two replacements.
	plug( d, V3fPlugPtr( new V3fPlug( "unused" ) ) )->setInput( v );
	const std::vector<std::string> before = connections();
	const std::vector<std::string> beforeUndo = connectionsAfterUndo();
	// An assertion that stops the test, as the single undo() below proves something only if
	// building the graph left no step behind.
	ASSERT_FALSE( script->undoAvailable() );

	V3fPlugPtr p = new V3fPlug( "p" );
	{
		UndoScope scope( script );
		PlugAlgo::replacePlug( n, p );
		PlugAlgo::replacePlug( src, new V3fPlug( "v", Plug::Out ) );
	}
	const std::vector<std::string> after = connections();
	EXPECT_EQ( after, before );

	script->undo();
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( src->getChild( "v" ), v );
	EXPECT_EQ( n->getChild( "p" ), old.get() );
	EXPECT_EQ( p->parent(), nullptr );
	// Undo puts the old plug back at its former position, before "after", although the replacement
	// had been added at the end.
	EXPECT_EQ( childNames( n ), std::vector<std::string>( { "user", "p", "after" } ) );
	// Compares inputs only, since undo may change the order of outputs.
	EXPECT_EQ( connectionsAfterUndo(), beforeUndo );
	EXPECT_EQ( old->getChild( 1 )->getValue(), 2.0f );

	script->redo();
	EXPECT_EQ( n->getChild( "p" ), p.get() );
	EXPECT_EQ( old->parent(), nullptr );
	// Redo repeats the connections in their original order, so here the full listing can be
	// compared, outputs included.
	EXPECT_EQ( connections(), after );
	EXPECT_EQ( p->getChild( 0 )->getInput(), f );
	EXPECT_EQ( p->getChild( 1 )->getValue(), 2.0f );
}

// A connection that cannot be remade does not stop the replacement. The others are tried as well,
// and one exception at the end names all that failed, the input first and then the outputs in
// connection order.
TEST_F( PlugAlgoReplacePlugTest, RefusedConnectionsAreReportedTogetherAfterTheRest )
{
	// The new plug refuses the old one's input, one output refuses the new
	// plug, and the output between them takes it.
	Node *src = node( "src" );
	StringPlug *s = plug( src, StringPlugPtr( new StringPlug( "s", Plug::Out ) ) );
	Node *n = node( "n" );
	StringPlugPtr old = new StringPlug( "p" );
	n->addChild( old );
	old->setInput( s );
	Node *d = node( "d" );
	StringPlug *text = plug( d, StringPlugPtr( new StringPlug( "text" ) ) );
	text->setInput( old );
	// A plain ValuePlug takes the old string plug and the new int plug alike. Connected between
	// two outputs that will refuse, it shows that the work goes on after a failure.
	ValuePlug *any = plug( d, ValuePlugPtr( new ValuePlug( "any" ) ) );
	any->setInput( old );
	// Refuses int plugs only, so the old string plug can be connected below while its replacement
	// cannot.
	RefusingNode *r = new RefusingNode( "r", IntPlugTypeId );
	script->addChild( r );
	ValuePlug *picky = plug( r, ValuePlugPtr( new ValuePlug( "picky" ) ) );
	picky->setInput( old );
	// The old plug has three outputs, whose order undo does not keep, so the listing leaves out
	// the output lines.
	const std::vector<std::string> before = connectionsAfterUndo();

	IntPlugPtr p = new IntPlug( "p" );
	{
		UndoScope scope( script );
		// The exception is caught inside the scope, which then closes normally. What was done
		// before the throw is recorded as a step that can be undone.
		EXPECT_THROWS_WITH_TEXT(
			Tavrix::Exception, [&] { PlugAlgo::replacePlug( n, p ); },
			"Plug \"s.n.p\" was replaced, but some of its connections could not be restored: "
			"\"s.src.s\" to \"s.n.p\" (Plug \"s.n.p\" rejects input \"s.src.s\".); "
			"\"s.n.p\" to \"s.d.text\" (Plug \"s.d.text\" rejects input \"s.n.p\".); "
			"\"s.n.p\" to \"s.r.picky\" (Plug \"s.r.picky\" rejects input \"s.n.p\".)"
		);
	}
	// One surviving connection, listed from both its ends.
	const std::vector<std::string> partial = { "s.d.any <- s.n.p", "s.n.p -> s.d.any" };
	EXPECT_EQ( n->getChild( "p" ), p.get() );
	EXPECT_EQ( connections(), partial );

	// A single step must bring back all that the replacement took away, including the connections
	// it could not remake.
	script->undo();
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( n->getChild( "p" ), old.get() );
	EXPECT_EQ( connectionsAfterUndo(), before );

	script->redo();
	EXPECT_EQ( n->getChild( "p" ), p.get() );
	EXPECT_EQ( connections(), partial );
}

// Here the old plug has no input, so its value has to be carried over, and an int value has no way
// into a string plug. Unlike a refused connection, this makes the whole replacement fail: the old
// plug stays, with its value and its output.
TEST_F( PlugAlgoReplacePlugTest, RefusedValueLeavesTheGraphAsItWas )
{
	Node *n = node( "n" );
	IntPlugPtr old = new IntPlug( "p" );
	n->addChild( old );
	old->setValue( 5 );
	Node *d = node( "d" );
	plug( d, IntPlugPtr( new IntPlug( "in" ) ) )->setInput( old );
	const std::vector<std::string> before = connections();

	StringPlugPtr p = new StringPlug( "p" );
	{
		UndoScope scope( script );
		EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { PlugAlgo::replacePlug( n, p ); }, "Unsupported plug type" );
	}
	EXPECT_EQ( n->getChild( "p" ), old.get() );
	EXPECT_EQ( p->parent(), nullptr );
	EXPECT_EQ( connections(), before );
	EXPECT_EQ( old->getValue(), 5 );
	EXPECT_FALSE( script->undoAvailable() );
}

// Arguments that can never work must fail without breaking the connection of the existing "x", and
// without leaving an undo step.
TEST_F( PlugAlgoReplacePlugTest, BadArgumentsLeaveTheGraphAsItWas )
{
	PlugPtr x = new Plug( "x" );
	Plug *c = connectedChildOfPlug( new Plug( "c" ), x );
	const std::vector<std::string> before = connections();

	struct Case
	{
		const char *name;
		GraphComponent *parent;
		PlugPtr plug;
		std::string text;
	};
	// An output plug is refused by "c", which is an input. In the last case the plug to insert is
	// the parent itself, which would make a cycle.
	const Case cases[] = {
		{ "null parent", nullptr, new Plug( "x" ), "Cannot replace a plug without a parent" },
		{ "null plug", c, nullptr, "Cannot replace a plug with a null plug" },
		{
			"child refused", c, new Plug( "x", Plug::Out ),
			"Parent \"c\" ( of type Korvel::Plug ) rejects child \"x\" ( of type Korvel::Plug )."
		},
		{ "own parent", c, c, "Child \"c\" cannot be parented to itself." },
	};
	for( const Case &k : cases )
	{
		SCOPED_TRACE( k.name );
		{
			// Closed before the checks below, as a step would become available only when the scope
			// ends.
			UndoScope scope( script );
			EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { PlugAlgo::replacePlug( k.parent, k.plug ); }, k.text );
		}
		EXPECT_EQ( c->getChild( "x" ), x.get() );
		EXPECT_EQ( connections(), before );
		EXPECT_FALSE( script->undoAvailable() );
	}
	// The loop asks just for Tavrix::Exception, so the narrower type expected for null arguments
	// is checked here.
	EXPECT_THROW( PlugAlgo::replacePlug( nullptr, x ), InvalidArgumentException );
	EXPECT_THROW( PlugAlgo::replacePlug( c, nullptr ), InvalidArgumentException );
}

// The namesake found under the parent is the new plug itself. Removing it and adding it again
// would drop its input or leave an undo step, so nothing at all may happen.
TEST_F( PlugAlgoReplacePlugTest, ReplacingAPlugWithItselfChangesNothing )
{
	Node *src = node( "src" );
	IntPlug *out = plug( src, IntPlugPtr( new IntPlug( "out", Plug::Out ) ) );
	Node *n = node( "n" );
	IntPlug *p = plug( n, IntPlugPtr( new IntPlug( "p" ) ) );
	p->setInput( out );
	const std::vector<std::string> before = connections();
	{
		UndoScope scope( script );
		PlugAlgo::replacePlug( n, p );
	}
	EXPECT_EQ( p->parent(), n );
	EXPECT_EQ( connections(), before );
	EXPECT_FALSE( script->undoAvailable() );
}

// Observers must not see the graph half way through a replacement. The slot notes which input "in"
// has at the moment it is reported dirty.
TEST_F( PlugAlgoReplacePlugTest, DirtinessIsAnnouncedOnceReconnected )
{
	Node *src = node( "src" );
	plug( src, IntPlugPtr( new IntPlug( "out", Plug::Out ) ) );
	Node *d = node( "d" );
	IntPlug *in = plug( d, IntPlugPtr( new IntPlug( "in" ) ) );
	in->setInput( src->getChild<Plug>( "out" ) );

	IntPlugPtr p = new IntPlug( "out", Plug::Out );
	std::vector<const Plug *> inputsSeen;
	// Connected after the graph is built, so that only signals from the replacement are recorded.
	// The signal serves all plugs of the node, hence the test for "in".
	d->plugDirtiedSignal().connect( [&]( Plug *dirtied ) {
		if( dirtied == in )
		{
			inputsSeen.push_back( in->getInput() );
		}
	} );
	PlugAlgo::replacePlug( src, p );
	// Exactly one entry, the new plug. A signal sent while the old plug was being disconnected
	// would have added an entry with a null or outdated input.
	EXPECT_EQ( inputsSeen, std::vector<const Plug *>( { p.get() } ) );
}
