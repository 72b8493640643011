#pragma once

#include "Korvel/graph/Plug.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

namespace Korvel
{

namespace Detail
{

/// For the pass-through nodes that are set up only once: throws when the
/// node has its "in" or its "out" plug already (asking about "in" first),
/// naming the node's class and the plug.
inline void throwIfSetUp( const char *className, const Plug *inPlug, const Plug *outPlug )
{
	if( inPlug || outPlug )
	{
		throw Tavrix::Exception( boost::str( boost::format( "%s already has an \"%s\" plug." ) % className % ( inPlug ? "in" : "out" ) ) );
	}
}

/// For the pass-through nodes whose "in" and "out" are plain counterparts of
/// a prototype: unless `node` has a child named "in" or "out" already (see
/// `throwIfSetUp`), adds "in", an input counterpart of `prototype` made
/// serialisable, and then "out", an output counterpart, each given the
/// colours of `prototype` where it has none of its own.
inline void addInAndOutPlugs( GraphComponent *node, const char *className, const Plug *prototype )
{
	static const Tavrix::InternedString g_inName( "in" );
	static const Tavrix::InternedString g_outName( "out" );
	throwIfSetUp( className, node->getChild<Plug>( g_inName ), node->getChild<Plug>( g_outName ) );

	PlugPtr in = prototype->createCounterpart( g_inName, Plug::In );
	MetadataAlgo::copyColors( prototype, in.get(), /* overwrite = */ false );
	in->setFlags( Plug::Serialisable, true );
	node->addChild( in );

	PlugPtr out = prototype->createCounterpart( g_outName, Plug::Out );
	MetadataAlgo::copyColors( prototype, out.get(), /* overwrite = */ false );
	node->addChild( out );
}

} // namespace Detail

} // namespace Korvel
