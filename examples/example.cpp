// Builds a small graph, connects its plugs, edits it inside undo scopes, and
// undoes and redoes the edits, printing what the graph announces on the way.

#include "Korvel/Korvel.h"

#include <iostream>
#include <map>

using namespace Korvel;

namespace
{

/// A node whose "in" plug affects its "out" plug, which is all dirty
/// propagation needs to know to follow an edit through the node.
class Relay : public DependencyNode
{

	public :

		explicit Relay( const std::string &name = "Relay" )
			:	DependencyNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Plug( "in", Plug::In ) );
			addChild( new Plug( "out", Plug::Out ) );
		}

		Plug *inPlug() { return getChild<Plug>( g_firstPlugIndex ); }
		const Plug *inPlug() const { return getChild<Plug>( g_firstPlugIndex ); }
		Plug *outPlug() { return getChild<Plug>( g_firstPlugIndex + 1 ); }
		const Plug *outPlug() const { return getChild<Plug>( g_firstPlugIndex + 1 ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			DependencyNode::affects( input, outputs );
			if( input == inPlug() )
			{
				outputs.push_back( outPlug() );
			}
		}

	private :

		static size_t g_firstPlugIndex;

};

size_t Relay::g_firstPlugIndex = 0;

using RelayPtr = boost::intrusive_ptr<Relay>;

const char *stageName( Action::Stage stage )
{
	static const std::map<Action::Stage, const char *> names = {
		{ Action::Do, "recorded" }, { Action::Undo, "undone" }, { Action::Redo, "redone" }
	};
	auto it = names.find( stage );
	return it != names.end() ? it->second : "?";
}

/// Prints the input changes and dirtied plugs that a node announces.
void observe( Node *node )
{
	node->plugInputChangedSignal().connect( []( Plug *plug ) {
		std::cout << "    input of " << plug->fullName() << " is now "
			<< ( plug->getInput() ? plug->getInput()->fullName() : std::string( "nothing" ) ) << "\n";
	} );
	node->plugDirtiedSignal().connect( []( Plug *plug ) {
		std::cout << "    dirtied " << plug->fullName() << "\n";
	} );
}

void printChildren( const GraphComponent *component )
{
	std::cout << "  " << component->getName() << " holds:";
	for( const auto &child : component->children() )
	{
		std::cout << " " << child->getName();
	}
	std::cout << "\n";
}

} // namespace

int main()
{
	ScriptNodePtr script = new ScriptNode( "script" );
	size_t actions = 0;
	script->actionSignal().connect( [&actions]( ScriptNode *, const Action *, Action::Stage stage ) {
		++actions;
		if( stage != Action::Do )
		{
			std::cout << "    action " << stageName( stage ) << "\n";
		}
	} );
	script->undoAddedSignal().connect( [&actions]( ScriptNode * ) {
		std::cout << "  undo step added (" << actions << " actions)\n";
		actions = 0;
	} );

	std::cout << "Adding three nodes that all ask for the name \"Relay\":\n";
	std::vector<RelayPtr> relays;
	{
		UndoScope scope( script );
		for( int i = 0; i < 3; ++i )
		{
			relays.push_back( new Relay );
			script->addChild( relays.back() );
			observe( relays.back().get() );
		}
	}
	printChildren( script.get() );

	std::cout << "\nConnecting them into a chain:\n";
	{
		UndoScope scope( script );
		relays[1]->inPlug()->setInput( relays[0]->outPlug() );
		relays[2]->inPlug()->setInput( relays[1]->outPlug() );
	}

	std::cout << "\nRenaming the middle node and disconnecting the last:\n";
	{
		UndoScope scope( script );
		relays[1]->setName( "middle" );
		relays[2]->inPlug()->setInput( nullptr );
	}
	printChildren( script.get() );

	std::cout << "\nUndo:\n";
	script->undo();
	printChildren( script.get() );

	std::cout << "\nRedo:\n";
	script->redo();
	printChildren( script.get() );

	std::cout << "\nUndoing everything:\n";
	while( script->undoAvailable() )
	{
		script->undo();
	}
	printChildren( script.get() );
	std::cout << "  redo available: " << ( script->redoAvailable() ? "yes" : "no" ) << "\n";
	return 0;
}
