/*
 * Stress test for the undo system: a seeded random editor changes a script's graph in undo scopes,
 * then the test undoes everything and redoes everything. The graph is flattened to text before and
 * after the recorded edits, and those two texts are what undo and redo must reproduce. Structural
 * invariants are checked at each of the three stops. Choices come from one generator per seed, so
 * the seed printed on failure identifies the run to repeat.
 */
#include "GraphTestUtils.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/RecursiveChildIterator.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace Korvel;
using namespace GraphTest;

namespace
{

/// The whole state of a script's graph as text: every component with its
/// type, name, direction, flags and input, in child order.
void describe( const GraphComponent *component, const GraphComponent *root, int depth, std::ostream &o )
{
	o << std::string( depth * 2, ' ' ) << component->typeName() << " " << component->getName();
	if( const Plug *plug = dynamic_cast<const Plug *>( component ) )
	{
		// An input may lie outside the script: nodes removed from it keep the
		// connections of their child nodes, and plugs those of their children.
		o << " " << plug->direction() << " " << plug->getFlags() << " <- " << ( plug->getInput() ? plug->getInput()->fullName() : "-" );
	}
	o << "\n";
	for( const auto &child : component->children() )
	{
		describe( child.get(), root, depth + 1, o );
	}
}

std::string describe( const ScriptNode *script )
{
	std::ostringstream o;
	describe( script, script, 0, o );
	return o.str();
}

/// Checks what every edit must keep: parents and children agree, sibling
/// names are unique, and inputs and outputs mirror each other.
void checkInvariants( const ScriptNode *script )
{
	for( RecursiveChildIterator it( script, script->children().begin() ); !it.done(); ++it )
	{
		const GraphComponent *component = (*it).get();
		// Round trip through the parent: the slot that `index()` names must hold this very
		// component, so a stale index after a removal or reorder fails here.
		ASSERT_EQ( component->parent()->children()[component->index()].get(), component );
		for( const auto &sibling : component->parent()->children() )
		{
			ASSERT_TRUE( sibling.get() == component || sibling->getName() != component->getName() ) << component->fullName();
		}
		if( const Plug *plug = dynamic_cast<const Plug *>( component ) )
		{
			if( const Plug *input = plug->getInput() )
			{
				// A count of exactly one catches both a missing back reference and a duplicated
				// one; the loop below checks the opposite direction.
				ASSERT_EQ( std::count( input->outputs().begin(), input->outputs().end(), plug ), 1 ) << plug->fullName();
			}
			for( const Plug *output : plug->outputs() )
			{
				ASSERT_EQ( output->getInput(), plug ) << plug->fullName();
			}
		}
	}
}

/// Makes random edits of one script.
class RandomEditor
{

	public :

		// The script is held by raw pointer, so it has to outlive the editor. Equal seeds give
		// equal sequences of choices.
		RandomEditor( ScriptNode *script, unsigned seed )
			:	m_script( script ), m_random( seed )
		{
		}

		void edit()
		{
			// One of nine equally likely choices; `connect` owns two of them, so it comes up twice
			// as often as any other edit. Some edits do nothing, for instance when there is no
			// candidate.
			switch( choose( 9 ) )
			{
				case 0 : addNode(); break;
				case 1 : addPlug(); break;
				case 2 : remove(); break;
				case 3 : rename(); break;
				case 4 : reorder(); break;
				case 5 :
				case 6 : connect(); break;
				case 7 : disconnect(); break;
				case 8 : toggleFlag(); break;
			}
		}

		// Returns a value from 0 to `n - 1`. `n` must be at least 1, since 0 would wrap around to
		// the largest `size_t`; `pick` checks for an empty list before it calls this.
		size_t choose( size_t n )
		{
			return std::uniform_int_distribution<size_t>( 0, n - 1 )( m_random );
		}

	private :

		// Collects the matching descendants into a list first, so that the edit that follows
		// doesn't disturb a running iterator. The script itself is not included. The raw pointers
		// are meant for one edit only.
		template<typename T>
		std::vector<T *> all()
		{
			std::vector<T *> result;
			for( RecursiveChildIterator it( m_script, m_script->children().begin() ); !it.done(); ++it )
			{
				if( T *t = dynamic_cast<T *>( (*it).get() ) )
				{
					result.push_back( t );
				}
			}
			return result;
		}

		template<typename T>
		T *pick( const std::vector<T *> &candidates )
		{
			return candidates.empty() ? nullptr : candidates[choose( candidates.size() )];
		}

		/// The components that may be removed, renamed or reordered without
		/// breaking the fixed plugs that `PassThroughNode` relies on.
		std::vector<GraphComponent *> editable()
		{
			std::vector<GraphComponent *> result;
			for( GraphComponent *c : all<GraphComponent>() )
			{
				const Plug *plug = dynamic_cast<const Plug *>( c );
				if( !plug || plug->getFlags( Plug::Dynamic ) )
				{
					result.push_back( c );
				}
			}
			return result;
		}

		// The pool is small so that names clash often, and some end in digits, which puts the
		// making of unique sibling names under pressure.
		std::string randomName()
		{
			static const char *names[] = { "a", "b", "a1", "b2", "node", "node3", "x" };
			return names[choose( std::size( names ) )];
		}

		void addNode()
		{
			std::vector<Node *> parents = all<Node>();
			// `all` leaves the script out, so it is added here; this also means that the list is
			// not empty and `parent` is not null.
			parents.push_back( m_script );
			Node *parent = pick( parents );
			NodePtr node = choose( 2 ) ? NodePtr( new PassThroughNode( randomName() ) ) : NodePtr( new Node( randomName() ) );
			parent->addChild( node );
		}

		void addPlug()
		{
			std::vector<GraphComponent *> parents;
			for( GraphComponent *c : all<GraphComponent>() )
			{
				// Fixed plugs get no children here, because only nodes and dynamic plugs qualify
				// as parents.
				if( dynamic_cast<Node *>( c ) || ( dynamic_cast<Plug *>( c ) && static_cast<Plug *>( c )->getFlags( Plug::Dynamic ) ) )
				{
					parents.push_back( c );
				}
			}
			GraphComponent *parent = pick( parents );
			if( !parent )
			{
				return;
			}
			Plug::Direction direction = choose( 2 ) ? Plug::In : Plug::Out;
			if( const Plug *parentPlug = dynamic_cast<const Plug *>( parent ) )
			{
				// A plug nested in another takes its parent's direction, and so do the children
				// made below.
				direction = parentPlug->direction();
			}
			PlugPtr plug = new Plug( randomName(), direction, Plug::Default | Plug::Dynamic );
			// Adds none, one or two children before the plug joins the graph, so whole plug trees
			// are added in one edit.
			for( size_t i = 0, n = choose( 3 ); i < n; ++i )
			{
				plug->addChild( new Plug( randomName(), direction, Plug::Default | Plug::Dynamic ) );
			}
			parent->addChild( plug );
		}

		void remove()
		{
			GraphComponent *c = pick( editable() );
			// Half of the picks are dropped, which lets the graph grow over a run instead of being
			// emptied by removals of large branches.
			if( c && choose( 2 ) && !nestedNodesConnectOutside( c ) )
			{
				c->parent()->removeChild( c );
			}
		}

		/// The nodes inside a removed node keep their connections to the
		/// outside, and edits that those connections then cause outside the
		/// script cannot be recorded by it. Such removals are left out.
		bool nestedNodesConnectOutside( const GraphComponent *c )
		{
			// Looks at inputs and outputs of nested nodes alike; a single connection that leaves
			// the branch below `c` is enough to reject the removal.
			for( RecursiveNodeIterator nodeIt( c ); !nodeIt.done(); ++nodeIt )
			{
				for( RecursivePlugIterator it( nodeIt.get() ); !it.done(); ++it )
				{
					const Plug *input = it->getInput();
					if( input && !c->isAncestorOf( input ) )
					{
						return true;
					}
					for( const Plug *output : it->outputs() )
					{
						if( !c->isAncestorOf( output ) )
						{
							return true;
						}
					}
				}
			}
			return false;
		}

		void rename()
		{
			if( GraphComponent *c = pick( editable() ) )
			{
				c->setName( randomName() );
			}
		}

		void reorder()
		{
			std::vector<GraphComponent *> parents;
			for( GraphComponent *c : all<GraphComponent>() )
			{
				if( dynamic_cast<Plug *>( c ) && c->children().size() > 1 )
				{
					parents.push_back( c );
				}
			}
			if( m_script->children().size() > 1 )
			{
				parents.push_back( m_script );
			}
			if( GraphComponent *parent = pick( parents ) )
			{
				// A copy is shuffled, so `reorderChildren` receives a permutation of exactly the
				// present children.
				GraphComponent::ChildContainer order = parent->children();
				std::shuffle( order.begin(), order.end(), m_random );
				parent->reorderChildren( order );
			}
		}

		void connect()
		{
			std::vector<Plug *> plugs = all<Plug>();
			Plug *plug = pick( plugs );
			if( !plug )
			{
				return;
			}
			// Many pairs are refused, so up to ten candidates are tried before the edit is given
			// up. `setInput` is reached only after `acceptsInput` agreed.
			for( int attempt = 0; attempt < 10; ++attempt )
			{
				Plug *input = pick( plugs );
				if( plug->acceptsInput( input ) )
				{
					plug->setInput( input );
					return;
				}
			}
		}

		void disconnect()
		{
			if( Plug *plug = pick( all<Plug>() ) )
			{
				plug->setInput( nullptr );
			}
		}

		void toggleFlag()
		{
			if( Plug *plug = pick( all<Plug>() ) )
			{
				const unsigned flag = choose( 2 ) ? Plug::AcceptsInputs : Plug::AllowsCycles;
				plug->setFlags( flag, !plug->getFlags( flag ) );
			}
		}

		ScriptNode *m_script;
		std::mt19937 m_random;

};

} // namespace

TEST( RandomEditTest, UndoAndRedoRestoreEveryState )
{
	// KORVEL_RANDOM_EDIT_SEEDS runs more seeds.
	const char *seedsVariable = std::getenv( "KORVEL_RANDOM_EDIT_SEEDS" );
	// `atoi` gives 0 for text that is no number, which `max` turns into one seed; "20" runs seeds
	// 1 to 20.
	const unsigned seeds = seedsVariable ? std::max( 1, std::atoi( seedsVariable ) ) : 5;
	for( unsigned seed = 1; seed <= seeds; ++seed )
	{
		// Cycles, mismatched outputs and outputs of `affects` that grew
		// children (counterparts of children added upstream) are reported
		// along the way.
		CapturedMessages captured;
		ScriptNodePtr script = new ScriptNode( "script" );
		RandomEditor editor( script.get(), seed );
		// These edits are made outside an undo scope, so undo cannot go behind them and `start` is
		// the state it must stop at.
		for( int i = 0; i < 10; ++i )
		{
			editor.edit();
		}
		const std::string start = describe( script.get() );

		size_t steps = 0;
		// The inner loop does the counting, and a step of up to four edits is finished once begun,
		// so 300 to 303 edits are made.
		for( int edits = 0; edits < 300; )
		{
			// About one scope in four is part of the "drag" group, so neighbouring ones can merge
			// into one undo step.
			const std::string group = editor.choose( 4 ) ? "" : "drag";
			UndoScope scope( script, UndoScope::Enabled, group );
			for( size_t i = 0, n = 1 + editor.choose( 4 ); i < n; ++i, ++edits )
			{
				editor.edit();
			}
			++steps;
		}
		checkInvariants( script.get() );
		const std::string end = describe( script.get() );
		// Guards against an empty test: if the edits had changed nothing, the comparisons after
		// undo and redo would prove nothing.
		EXPECT_NE( end, start );

		while( script->undoAvailable() )
		{
			script->undo();
		}
		checkInvariants( script.get() );
		EXPECT_EQ( describe( script.get() ), start ) << "seed " << seed;

		while( script->redoAvailable() )
		{
			script->redo();
		}
		checkInvariants( script.get() );
		EXPECT_EQ( describe( script.get() ), end ) << "seed " << seed;

		for( const auto &m : captured.messages() )
		{
			// Matches at position 0, so the text must start the message; anything else reported
			// during the run is a failure.
			const bool expected =
				m.message.find( "Cycle detected" ) == 0 ||
				m.message.find( "Not reordering output" ) == 0 ||
				m.message.find( "Non-leaf plug" ) == 0
			;
			EXPECT_TRUE( expected ) << m.context << " : " << m.message;
		}
	}
}
