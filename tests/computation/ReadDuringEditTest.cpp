#include "computation/ComputeTestUtils.h"

#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/NumericPlug.h"

#include "boost/signals2/connection.hpp"

#include "gtest/gtest.h"

#include <memory>
#include <vector>

using namespace Korvel;
using namespace ComputeTest;

namespace
{

// first.sum = first.a + first.b, second.sum = first.sum + second.b: a value
// read in the middle of an edit must not outlive a later change of the
// same edit, at the plug changed or downstream of it.
struct ReadDuringEditTest : public ::testing::Test
{

	ReadDuringEditTest()
	{
		script->addChild( first );
		script->addChild( second );
		first->bPlug()->setValue( 10 );
		second->aPlug()->setInput( first->sumPlug() );
		second->bPlug()->setValue( 100 );
	}

	ScriptNodePtr script = new ScriptNode;
	boost::intrusive_ptr<AddNode> first = new AddNode( "first" );
	boost::intrusive_ptr<AddNode> second = new AddNode( "second" );

};

} // namespace

TEST_F( ReadDuringEditTest, LaterChangesOfOneBatchAreSeen )
{
	enum class Scope { Dirty, Undo, DisabledUndo };
	const Scope scopes[] = { Scope::Dirty, Scope::Undo, Scope::DisabledUndo };
	for( Scope kind : scopes )
	{
		SCOPED_TRACE( int( kind ) );
		first->aPlug()->setValue( 0 );
		{
			std::unique_ptr<DirtyPropagationScope> dirtyScope;
			std::unique_ptr<UndoScope> undoScope;
			if( kind == Scope::Dirty )
			{
				dirtyScope = std::make_unique<DirtyPropagationScope>();
			}
			else
			{
				undoScope = std::make_unique<UndoScope>( script, kind == Scope::Undo ? UndoScope::Enabled : UndoScope::Disabled );
			}

			for( int a : { 1, 2, 3 } )
			{
				first->aPlug()->setValue( a );
				EXPECT_EQ( first->sumPlug()->getValue(), a + 10 );
				EXPECT_EQ( second->sumPlug()->getValue(), a + 110 );
			}
			// Changed again without a read in between, then read.
			first->aPlug()->setValue( 4 );
			first->bPlug()->setValue( 20 );
			EXPECT_EQ( second->sumPlug()->getValue(), 124 );
		}
		EXPECT_EQ( first->sumPlug()->getValue(), 24 );
		EXPECT_EQ( second->sumPlug()->getValue(), 124 );
		first->bPlug()->setValue( 10 );
	}
}

TEST_F( ReadDuringEditTest, PlugsDirtiedAgainAreSignalledOnce )
{
	std::vector<const Plug *> dirtied;
	boost::signals2::scoped_connection connection = second->plugDirtiedSignal().connect(
		[&dirtied] ( Plug *plug ) { dirtied.push_back( plug ); }
	);
	{
		DirtyPropagationScope scope;
		first->aPlug()->setValue( 1 );
		EXPECT_EQ( second->sumPlug()->getValue(), 111 );
		first->aPlug()->setValue( 2 );
		EXPECT_EQ( second->sumPlug()->getValue(), 112 );
		EXPECT_TRUE( dirtied.empty() );
	}
	EXPECT_EQ( dirtied, ( std::vector<const Plug *>{ second->aPlug(), second->sumPlug() } ) );
}

TEST_F( ReadDuringEditTest, ValuesSetBySlotsOfTheDirtiedSignalAreSeen )
{
	EXPECT_EQ( second->sumPlug()->getValue(), 110 );

	// The slot's change is not signalled, being made while a batch is, but
	// what it changes downstream must not be served from before it.
	boost::signals2::scoped_connection connection = second->plugDirtiedSignal().connect(
		[this] ( Plug *plug ) {
			if( plug == second->bPlug() )
			{
				first->aPlug()->setValue( 5 );
			}
		}
	);
	second->bPlug()->setValue( 200 );
	EXPECT_EQ( first->sumPlug()->getValue(), 15 );
	EXPECT_EQ( second->sumPlug()->getValue(), 215 );
}
