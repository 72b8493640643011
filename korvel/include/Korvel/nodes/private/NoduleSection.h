#pragma once

#include "Korvel/graph/Plug.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/SimpleTypedData.h"

#include <string>

namespace Korvel
{

namespace Detail
{

/// The metadata key that says on which side of its node a plug's nodule sits.
inline const Tavrix::InternedString &noduleSectionKey()
{
	static const Tavrix::InternedString g_noduleSectionKey( "noduleLayout:section" );
	return g_noduleSectionKey;
}

/// The side of a node that a plug's nodule sits on, as the user interface
/// reads it: the "noduleLayout:section" of `plug` or, failing that, of the
/// nearest plug above it that has one. Null when none has.
inline Tavrix::ConstStringDataPtr noduleSection( const Plug *plug )
{
	for( ; plug; plug = plug->parent<Plug>() )
	{
		if( Tavrix::ConstStringDataPtr section = Metadata::value<Tavrix::StringData>( plug, noduleSectionKey() ) )
		{
			return section;
		}
	}
	return nullptr;
}

/// The side across the node from `section`: "bottom" for "top" and for any
/// text that names no side. A connection that enters a pass-through on one
/// side leaves it on this one.
inline std::string oppositeNoduleSection( const std::string &section )
{
	if( section == "left" )
	{
		return "right";
	}
	if( section == "right" )
	{
		return "left";
	}
	if( section == "bottom" )
	{
		return "top";
	}
	return "bottom";
}

} // namespace Detail

} // namespace Korvel
