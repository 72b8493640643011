#include "Korvel/boxes/BoxIO.h"

#include "PromotionDetail.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include <vector>

using namespace Korvel;
using namespace Tavrix;

//////////////////////////////////////////////////////////////////////////
// Box input and output insertion
//////////////////////////////////////////////////////////////////////////

namespace
{

const InternedString g_noduleTypeKey( "nodule:type" );
const std::string g_standardNodule( "KorvelUI::StandardNodule" );

/// Whether the user interface draws `plug` as a connection point. A
/// top-level plug has one unless its nodule type is empty; a child plug
/// only when every plug above it names a nodule type of its own, other
/// than the standard nodule (which has no nodules for children).
bool hasNodule( const Plug *plug )
{
	for( const Plug *p = plug; p; p = p->parent<Plug>() )
	{
		ConstStringDataPtr noduleType = Metadata::value<StringData>( p, g_noduleTypeKey );
		if( p == plug )
		{
			if( noduleType && noduleType->readable().empty() )
			{
				return false;
			}
		}
		else if( !noduleType || noduleType->readable().empty() || noduleType->readable() == g_standardNodule )
		{
			return false;
		}
	}
	return true;
}

/// A plug that a box input or output node could sit on: one with a nodule,
/// of a node that is not itself a box input or output node (or of none).
bool connectsThroughNodule( const Plug *plug )
{
	const Node *node = plug->node();
	return hasNodule( plug ) && !( node && node->isInstanceOf( BoxIOTypeId ) );
}

/// Whether `plug` can take the inner plug of a new box input node as its
/// input without losing an input of its own, or, for an output, whether it
/// is not promoted yet. Otherwise direct promotion gives the reason.
bool reroutable( const Plug *plug )
{
	if( PlugAlgo::isPromoted( plug ) )
	{
		return false;
	}
	if( plug->direction() != Plug::In )
	{
		return true;
	}
	if( !plug->getFlags( Plug::AcceptsInputs ) || plug->getInput() )
	{
		return false;
	}
	for( RecursiveInputPlugIterator it( plug ); !it.done(); ++it )
	{
		if( !it->getFlags( Plug::AcceptsInputs ) || it->getInput() )
		{
			return false;
		}
	}
	return true;
}

} // namespace

Plug *BoxIO::promote( Plug *plug )
{
	Node *node = plug ? plug->node() : nullptr;
	Box *box = node ? node->parent<Box>() : nullptr;
	if( !box || !hasNodule( plug ) || !reroutable( plug ) )
	{
		return PlugAlgo::promote( plug, nullptr, "layout:*" );
	}

	BoxIOPtr boxIO;
	if( plug->direction() == Plug::In )
	{
		boxIO = new BoxIn( defaultName<BoxIn>() );
	}
	else
	{
		boxIO = new BoxOut( defaultName<BoxOut>() );
	}
	box->addChild( boxIO );
	boxIO->namePlug()->setValue( Korvel::Detail::promotedName( plug ) );
	boxIO->setup( plug );

	Plug *promoted = boxIO->promotedPlug<Plug>();
	if( plug->direction() == Plug::In && promoted )
	{
		Korvel::Detail::setFrom( promoted, plug );
	}

	Plug *inner = boxIO->direction() == Plug::In ? boxIO->outPlugInternal() : boxIO->inPlugInternal();
	if( plug->direction() == inner->direction() )
	{
		throw Exception( "Ambiguous connection" );
	}
	if( plug->direction() == Plug::In )
	{
		plug->setInput( inner );
	}
	else
	{
		inner->setInput( plug );
	}

	// An array's elements have nodules of their own only with the standard
	// nodule.
	if( plug->isInstanceOf( ArrayPlugTypeId ) )
	{
		Metadata::registerValue( plug, g_noduleTypeKey, new StringData( g_standardNodule ), /* persistent = */ true );
		Metadata::registerValue( inner, g_noduleTypeKey, new StringData( g_standardNodule ), /* persistent = */ true );
	}

	return promoted;
}

bool BoxIO::canInsert( const Box *box )
{
	Detail::throwIfNull( box, "BoxIO::canInsert", "box" );
	for( PlugIterator it( box ); !it.done(); ++it )
	{
		const Plug *plug = it.get();
		if( plug->direction() == Plug::In )
		{
			for( const Plug *output : plug->outputs() )
			{
				if( connectsThroughNodule( output ) )
				{
					return true;
				}
			}
		}
		else if( const Plug *input = plug->getInput() )
		{
			if( connectsThroughNodule( input ) )
			{
				return true;
			}
		}
	}
	return false;
}

void BoxIO::insert( Box *box )
{
	Detail::throwIfNull( box, "BoxIO::insert", "box" );
	// Copied first: nodes are added while the plugs are visited.
	const ChildContainer children = box->children();
	for( const auto &child : children )
	{
		Plug *plug = runTimeCast<Plug>( child.get() );
		if( !plug )
		{
			continue;
		}

		if( plug->direction() == Plug::In )
		{
			std::vector<PlugPtr> outputs;
			for( Plug *output : plug->outputs() )
			{
				if( connectsThroughNodule( output ) )
				{
					outputs.push_back( output );
				}
			}
			if( outputs.empty() )
			{
				continue;
			}
			// Set up before it is in the box, so that it promotes nothing: the
			// box plug is there already.
			BoxInPtr boxIn = new BoxIn( defaultName<BoxIn>() );
			boxIn->namePlug()->setValue( plug->getName().string() );
			boxIn->setup( plug );
			box->addChild( boxIn );
			boxIn->inPlugInternal()->setInput( plug );
			for( const auto &output : outputs )
			{
				output->setInput( boxIn->outPlugInternal() );
			}
		}
		else if( PlugPtr input = plug->getInput() )
		{
			if( !connectsThroughNodule( input.get() ) )
			{
				continue;
			}
			BoxOutPtr boxOut = new BoxOut( defaultName<BoxOut>() );
			boxOut->namePlug()->setValue( plug->getName().string() );
			boxOut->setup( plug );
			box->addChild( boxOut );
			boxOut->inPlugInternal()->setInput( input );
			plug->setInput( boxOut->outPlugInternal() );
		}
	}
}
