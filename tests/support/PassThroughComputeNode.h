#pragma once

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"

#include "Tavrix/MurmurHash.h"

#include <optional>
#include <string>
#include <type_traits>

namespace TestSupport
{

/// A compute node with an input "in" (or a compound input and its
/// descendants) that affects one output "out", hashed from "in". When the
/// two plugs are of one type, "out" takes the value of "in"; a test node
/// that makes something else of it derives from this and overrides
/// `compute()`.
template<typename InPlugType, typename OutPlugType = InPlugType>
class PassThroughComputeNode : public Korvel::ComputeNode
{

	public :

		using InPlugPtr = boost::intrusive_ptr<InPlugType>;
		using OutPlugPtr = boost::intrusive_ptr<OutPlugType>;

		explicit PassThroughComputeNode( const std::string &name = "PassThroughComputeNode" )
			:	PassThroughComputeNode( name, new InPlugType( "in" ), new OutPlugType( "out", Korvel::Plug::Out ) )
		{
		}

		/// For plugs that need more than their names.
		PassThroughComputeNode( const std::string &name, InPlugPtr in, OutPlugPtr out )
			:	ComputeNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( in );
			addChild( out );
		}

		InPlugType *inPlug() { return getChild<InPlugType>( g_firstPlugIndex ); }
		const InPlugType *inPlug() const { return getChild<InPlugType>( g_firstPlugIndex ); }
		OutPlugType *outPlug() { return getChild<OutPlugType>( g_firstPlugIndex + 1 ); }
		const OutPlugType *outPlug() const { return getChild<OutPlugType>( g_firstPlugIndex + 1 ); }

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == inPlug() || inPlug()->isAncestorOf( input ) )
			{
				outputs.push_back( outPlug() );
			}
		}

		void hash( const Korvel::ValuePlug *output, const Korvel::Context *context, Tavrix::MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			inPlug()->hash( h );
		}

		void compute( Korvel::ValuePlug *output, const Korvel::Context *context ) const override
		{
			if constexpr( std::is_same_v<InPlugType, OutPlugType> )
			{
				if( output == outPlug() )
				{
					static_cast<OutPlugType *>( output )->setValue( inPlug()->getValue() );
					return;
				}
			}
			ComputeNode::compute( output, context );
		}

		Korvel::ValuePlug::CachePolicy computeCachePolicy( const Korvel::ValuePlug *output ) const override
		{
			return computePolicy ? *computePolicy : ComputeNode::computeCachePolicy( output );
		}

		/// The policy for computing "out", when the test chooses one.
		std::optional<Korvel::ValuePlug::CachePolicy> computePolicy;

	private :

		static size_t g_firstPlugIndex;

};

template<typename InPlugType, typename OutPlugType>
size_t PassThroughComputeNode<InPlugType, OutPlugType>::g_firstPlugIndex = 0;

} // namespace TestSupport
