#pragma once

#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/MurmurHash.h"

#include <optional>
#include <string>
#include <type_traits>

namespace TestSupport
{

/// The type id and name of each `PassThroughComputeNode`: every pair of plug
/// types makes a class of its own, which needs an id of its own (see below).
template<typename InPlugType, typename OutPlugType>
struct PassThroughComputeNodeType;

/// A compute node with an input "in" (or a compound input and its
/// descendants) that affects one output "out", hashed from "in". When the
/// two plugs are of one type, "out" takes the value of "in"; a test node
/// that makes something else of it derives from this and overrides
/// `compute()`.
template<typename InPlugType, typename OutPlugType = InPlugType>
class PassThroughComputeNode : public Korvel::ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED(
			PassThroughComputeNode,
			( PassThroughComputeNodeType<InPlugType, OutPlugType>::typeId ),
			( PassThroughComputeNodeType<InPlugType, OutPlugType>::typeName ),
			Korvel::ComputeNode
		)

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

#define TESTSUPPORT_PASSTHROUGH_TYPE( IN, OUT, ID, NAME ) \
	template<> \
	struct PassThroughComputeNodeType<Korvel::IN, Korvel::OUT> \
	{ \
		static constexpr Tavrix::TypeId typeId = ID; \
		static constexpr const char *typeName = "TestSupport::PassThroughComputeNode<" NAME ">"; \
	}; \
	inline const Tavrix::TypeDescription<PassThroughComputeNode<Korvel::IN, Korvel::OUT>> g_passThrough##ID##TypeDescription;

TESTSUPPORT_PASSTHROUGH_TYPE( IntPlug, IntPlug, PassThroughComputeNodeIntTypeId, "IntPlug" )
TESTSUPPORT_PASSTHROUGH_TYPE( StringPlug, StringPlug, PassThroughComputeNodeStringTypeId, "StringPlug" )
TESTSUPPORT_PASSTHROUGH_TYPE( CompoundDataPlug, AtomicCompoundDataPlug, PassThroughComputeNodeCompoundDataTypeId, "CompoundDataPlug, AtomicCompoundDataPlug" )
TESTSUPPORT_PASSTHROUGH_TYPE( IntPlug, IntVectorDataPlug, PassThroughComputeNodeIntToIntVectorTypeId, "IntPlug, IntVectorDataPlug" )

#undef TESTSUPPORT_PASSTHROUGH_TYPE

} // namespace TestSupport
