#pragma once

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"

#include <string>

namespace SwitchTest
{

/// "out" = the frame, as an int, plus "offset": a computed value that
/// changes from frame to frame, to drive a switch's index or to be switched.
/// Shared with the benchmarks.
class FrameNode : public Korvel::ComputeNode
{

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

inline size_t FrameNode::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( FrameNode )

} // namespace SwitchTest
