#pragma once

#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include <string>
#include <vector>

namespace SwitchTest
{

/// "out" = the frame, as an int, plus "offset": a computed value that
/// changes from frame to frame, to drive a switch's index or to be switched.
/// Shared with the benchmarks.
class FrameNode : public Korvel::ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FrameNode, TestSupport::SwitchFrameNodeTypeId, "SwitchTest::FrameNode", Korvel::ComputeNode )

	public :

		explicit FrameNode( const std::string &name = "FrameNode" )
			:	ComputeNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Korvel::IntPlug( "offset" ) );
			addChild( new Korvel::IntPlug( "out", Korvel::Plug::Out ) );
		}

		Korvel::IntPlug *offsetPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		const Korvel::IntPlug *offsetPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		Korvel::IntPlug *outPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }
		const Korvel::IntPlug *outPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == offsetPlug() )
			{
				outputs.push_back( outPlug() );
			}
		}

		void hash( const Korvel::ValuePlug *output, const Korvel::Context *context, Tavrix::MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			offsetPlug()->hash( h );
			h.append( context->getFrame() );
		}

		void compute( Korvel::ValuePlug *output, const Korvel::Context *context ) const override
		{
			if( output == outPlug() )
			{
				static_cast<Korvel::IntPlug *>( output )->setValue( static_cast<int>( context->getFrame() ) + offsetPlug()->getValue() );
				return;
			}
			ComputeNode::compute( output, context );
		}

	private :

		static size_t g_firstPlugIndex;

};

inline const Tavrix::TypeDescription<FrameNode> g_frameNodeTypeDescription;

inline size_t FrameNode::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( FrameNode )

/// A switch of `IntPlug`s whose index is the frame and whose input `i` is
/// the frame plus 1000 times `i` + 1, so that "out" holds the frame plus
/// 1000 times (the frame modulo the number of inputs, + 1). Shared with the
/// benchmarks.
struct FrameSwitch
{

	explicit FrameSwitch( int inputCount )
		:	node( new Korvel::Switch ), index( new FrameNode )
	{
		Korvel::IntPlugPtr prototype = new Korvel::IntPlug( "prototype" );
		node->setup( prototype.get() );
		for( int i = 0; i < inputCount; ++i )
		{
			inputs.push_back( new FrameNode );
			inputs.back()->offsetPlug()->setValue( 1000 * ( i + 1 ) );
			node->inPlugs()->getChild<Korvel::Plug>( i )->setInput( inputs.back()->outPlug() );
		}
		node->indexPlug()->setInput( index->outPlug() );
	}

	const Korvel::IntPlug *out() const { return static_cast<const Korvel::IntPlug *>( node->outPlug() ); }
	/// The value that "out" passes at `frame`.
	int expected( int frame ) const { return frame + 1000 * ( frame % static_cast<int>( inputs.size() ) + 1 ); }

	Korvel::SwitchPtr node;
	std::vector<FrameNodePtr> inputs;
	FrameNodePtr index;

};

} // namespace SwitchTest
