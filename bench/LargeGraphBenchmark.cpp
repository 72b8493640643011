// Benchmarks of the sizes production scripts reach: a node holding a chain of
// connected plugs, destroyed; the head of a long chain of plugs, connected;
// components nested deeply, built and destroyed; many children of one
// parent added, removed from the front, renamed, boxed and reloaded. Each
// reports its growth with size (see Growth.h).

#include "Growth.h"

#include "support/DeclarativeScript.h"
#include "support/TemporaryDirectory.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/Reference.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"

#include "benchmark/benchmark.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Korvel;
using namespace BenchSupport;

namespace
{

/// A component holding `size` children, all called "c" before they are
/// made unique.
GraphComponentPtr parentOf( size_t size )
{
	GraphComponentPtr parent = new GraphComponent( "parent" );
	for( size_t i = 0; i < size; ++i )
	{
		parent->addChild( new GraphComponent( "c" ) );
	}
	return parent;
}

/// A node holding `size` plugs, each the input of the next.
NodePtr chainNode( size_t size )
{
	NodePtr node = new Node( "chain" );
	Plug *previous = nullptr;
	for( size_t i = 0; i < size; ++i )
	{
		PlugPtr plug = new Plug( "p" + std::to_string( i ) );
		node->addChild( plug );
		if( previous )
		{
			plug->setInput( previous );
		}
		previous = plug.get();
	}
	return node;
}

} // namespace

// Destroys a node holding a chain of 1,000 and of 20,000 connected plugs.
static void BM_DestroyPlugChain( benchmark::State &state )
{
	measureGrowth(
		state, 1000, 20000,
		[&state] ( size_t size ) {
			state.PauseTiming();
			NodePtr node = chainNode( size );
			state.ResumeTiming();
			node.reset();
		}
	);
}
BENCHMARK( BM_DestroyPlugChain )->Unit( benchmark::kMillisecond );

// Connects the head of a chain of 1,000 and of 100,000 plugs to a new input.
static void BM_ConnectChainHead( benchmark::State &state )
{
	measureGrowth(
		state, 1000, 100000,
		[] ( size_t size ) {
			std::vector<PlugPtr> plugs;
			plugs.reserve( size );
			for( size_t i = 0; i < size; ++i )
			{
				plugs.push_back( new Plug( "p" ) );
				if( i )
				{
					plugs[i]->setInput( plugs[i - 1] );
				}
			}
			PlugPtr head = new Plug( "head", Plug::Out );
			plugs.front()->setInput( head );
			// Torn down from the far end, which costs nothing per plug.
			while( !plugs.empty() )
			{
				plugs.pop_back();
			}
		}
	);
}
BENCHMARK( BM_ConnectChainHead )->Unit( benchmark::kMillisecond );

// Builds and destroys components nested 1,000 and up to 100,000 deep.
static void BM_NestComponents( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[] ( size_t size ) {
			GraphComponentPtr root = new GraphComponent( "root" );
			GraphComponent *parent = root.get();
			for( size_t i = 0; i < size; ++i )
			{
				GraphComponentPtr child = new GraphComponent( "c" );
				parent->addChild( child );
				parent = child.get();
			}
			root.reset();
		}
	);
}
BENCHMARK( BM_NestComponents )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Builds and destroys nodes nested 1,000 and up to 100,000 deep in a
// script, as one undoable edit.
static void BM_NestNodesInScript( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[] ( size_t size ) {
			ScriptNodePtr script = new ScriptNode( "script" );
			{
				UndoScope scope( script );
				GraphComponent *parent = script.get();
				for( size_t i = 0; i < size; ++i )
				{
					NodePtr child = new Node( "n" );
					parent->addChild( child );
					parent = child.get();
				}
			}
			script.reset();
		}
	);
}
BENCHMARK( BM_NestNodesInScript )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Adds 1,000 and up to 100,000 children to one parent, each named as its
// siblings are.
static void BM_AddChildren( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			GraphComponentPtr parent = parentOf( size );
			state.PauseTiming();
			parent.reset();
			state.ResumeTiming();
		}
	);
}
BENCHMARK( BM_AddChildren )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Removes the children of one parent from the front, one at a time.
static void BM_RemoveChildrenFromFront( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			state.PauseTiming();
			GraphComponentPtr parent = parentOf( size );
			state.ResumeTiming();
			while( !parent->children().empty() )
			{
				parent->removeChild( parent->children().front() );
			}
		}
	);
}
BENCHMARK( BM_RemoveChildrenFromFront )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Renames every child of one parent to a name its siblings share.
static void BM_RenameChildren( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			state.PauseTiming();
			GraphComponentPtr parent = parentOf( size );
			const GraphComponent::ChildContainer children = parent->children();
			state.ResumeTiming();
			for( const auto &child : children )
			{
				child->setName( "renamed" );
			}
			state.PauseTiming();
			parent.reset();
			state.ResumeTiming();
		}
	);
}
BENCHMARK( BM_RenameChildren )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Boxes every node of a script, as one undoable edit.
static void BM_BoxNodes( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			state.PauseTiming();
			ScriptNodePtr script = new ScriptNode( "script" );
			StandardSetPtr selection = new StandardSet( /* removeOrphans = */ false );
			for( size_t i = 0; i < size; ++i )
			{
				NodePtr node = new Node( "n" );
				script->addChild( node );
				selection->add( node );
			}
			state.ResumeTiming();
			{
				UndoScope scope( script );
				Box::create( script.get(), selection.get() );
			}
			state.PauseTiming();
			script.reset();
			state.ResumeTiming();
		}
	);
}
BENCHMARK( BM_BoxNodes )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Reloads a reference that holds as many plugs.
static void BM_ReloadReference( benchmark::State &state )
{
	const TestSupport::DeclarativeScript hooks;
	const TestSupport::TemporaryDirectory directory;
	::setenv( "KORVEL_REFERENCE_PATHS", directory.path.string().c_str(), 1 );
	measureProductionGrowth(
		state,
		[&state, &directory] ( size_t size ) {
			state.PauseTiming();
			const std::string fileName = "plugs" + std::to_string( size ) + ".krf";
			{
				std::ofstream file( ( directory.path / fileName ).string() );
				for( size_t i = 0; i < size; ++i )
				{
					file << "plug . Korvel::IntPlug p" << i << " In 15 " << i << "\n";
				}
			}
			ScriptNodePtr script = new ScriptNode( "script" );
			ReferencePtr reference = new Reference( "r" );
			script->addChild( reference );
			reference->load( fileName );
			state.ResumeTiming();
			reference->load( fileName );
			state.PauseTiming();
			script.reset();
			state.ResumeTiming();
		}
	);
	::unsetenv( "KORVEL_REFERENCE_PATHS" );
}
BENCHMARK( BM_ReloadReference )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );

// Adds rows one at a time to a spreadsheet whose rows plug feeds another's.
static void BM_AddConnectedSpreadsheetRows( benchmark::State &state )
{
	measureProductionGrowth(
		state,
		[&state] ( size_t size ) {
			state.PauseTiming();
			ScriptNodePtr script = new ScriptNode( "script" );
			SpreadsheetPtr source = new Spreadsheet( "source" );
			SpreadsheetPtr destination = new Spreadsheet( "destination" );
			script->addChild( source );
			script->addChild( destination );
			IntPlugPtr column = new IntPlug( "column" );
			source->rowsPlug()->addColumn( column.get() );
			destination->rowsPlug()->addColumn( column.get() );
			destination->rowsPlug()->setInput( source->rowsPlug() );
			state.ResumeTiming();
			for( size_t i = 0; i < size; ++i )
			{
				source->rowsPlug()->addRow();
			}
			state.PauseTiming();
			script.reset();
			state.ResumeTiming();
		}
	);
}
BENCHMARK( BM_AddConnectedSpreadsheetRows )->Arg( 10000 )->Arg( 100000 )->Unit( benchmark::kMillisecond );
