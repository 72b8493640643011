#pragma once

#include "computation/ComputeTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/MurmurHash.h"

namespace ContextProcessorTest
{

/// A node whose "out" is the int context variable `name` plus "in", or -1
/// when the context has no such variable: what a node upstream of a context
/// processor or a loop sees. Shared with the benchmarks.
inline ComputeTest::FunctionNodePtr variableReader( const Tavrix::InternedString &name )
{
	ComputeTest::FunctionNodePtr node = new ComputeTest::FunctionNode( "reader" );
	ComputeTest::FunctionNode *n = node.get();
	node->hashFunction = [n, name] ( const Korvel::ValuePlug *output, const Korvel::Context *context, Tavrix::MurmurHash &h ) {
		n->Korvel::ComputeNode::hash( output, context, h );
		n->inPlug()->hash( h );
		const int *value = context->find<int>( name );
		h.append( value ? *value : -1 );
		h.append( value != nullptr );
	};
	node->computeFunction = [n, name] ( Korvel::ValuePlug *output, const Korvel::Context *context ) {
		const int *value = context->find<int>( name );
		static_cast<Korvel::IntPlug *>( output )->setValue( value ? *value + n->inPlug()->getValue() : -1 );
	};
	return node;
}

} // namespace ContextProcessorTest
