// A program of its own built on an installed Korvel: one node class, a
// small graph, one read.

#include "Korvel/Korvel.h"

#include <iostream>

using namespace Korvel;

namespace
{

/// "out" is "in" squared. A node class declares a run-time type id of its
/// own (ids from 500000 up are free for clients), so that its hashes, which
/// begin with the type id, never meet those of another class.
class SquareNode : public ComputeNode
{

	public :

		explicit SquareNode( const std::string &name = "Square" )
			:	ComputeNode( name )
		{
			addChild( new FloatPlug( "in" ) );
			addChild( new FloatPlug( "out", Plug::Out ) );
		}

		// Declares typeId(), typeName() and isInstanceOf(), and ends in a
		// private section.
		TAVRIX_DECLARE_RUNTIMETYPED( SquareNode, 500001, "Consumer::SquareNode", ComputeNode )

	public :

		FloatPlug *inPlug() { return getChild<FloatPlug>( "in" ); }
		const FloatPlug *inPlug() const { return getChild<FloatPlug>( "in" ); }
		FloatPlug *outPlug() { return getChild<FloatPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == inPlug() )
			{
				outputs.push_back( getChild<Plug>( "out" ) );
			}
		}

		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			inPlug()->hash( h );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			const float in = inPlug()->getValue();
			static_cast<FloatPlug *>( output )->setValue( in * in );
		}

};

const Tavrix::TypeDescription<SquareNode> g_squareNodeTypeDescription;

} // namespace

int main()
{
	ScriptNodePtr script = new ScriptNode;
	boost::intrusive_ptr<SquareNode> square = new SquareNode;
	script->addChild( square );
	square->inPlug()->setValue( 3 );

	Context::Scope scope( script->context() );
	std::cout << "Korvel " << versionString() << ": 3 squared is " << square->outPlug()->getValue() << "\n";
	return square->outPlug()->getValue() == 9.0f ? 0 : 1;
}
