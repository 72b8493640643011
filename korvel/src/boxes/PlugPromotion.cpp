#include "Korvel/boxes/PlugAlgo.h"

#include "PromotionDetail.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/TypeIds.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"

#include "boost/format.hpp"

#include <algorithm>

using namespace Korvel;
using namespace Tavrix;

//////////////////////////////////////////////////////////////////////////
// Promotion
//////////////////////////////////////////////////////////////////////////

namespace
{

/// The node that encloses the plug's node, when that is a node.
const Node *externalNode( const Plug *plug )
{
	const Node *node = plug->node();
	return node ? node->parent<Node>() : nullptr;
}

Node *externalNode( Plug *plug )
{
	return const_cast<Node *>( externalNode( static_cast<const Plug *>( plug ) ) );
}

/// The first output of `plug` that belongs to `node`, or null.
Plug *outputOn( const Plug *plug, const Node *node )
{
	const Plug::OutputContainer &outputs = plug->outputs();
	auto it = std::find_if( outputs.begin(), outputs.end(), [node]( const Plug *output ) { return output->node() == node; } );
	return it != outputs.end() ? *it : nullptr;
}

/// Fails a rule of promotability: false for a question, the refusal for an
/// attempt. The components named in `message` are given by their full
/// names, worked out only when thrown.
template<typename... Components>
bool refuse( bool throwExceptions, const char *message, const Components *...components )
{
	if( throwExceptions )
	{
		boost::format text( message );
		( void( text % components->fullName() ), ... );
		throw Exception( text.str() );
	}
	return false;
}

/// `childPlug` is true for the descendants of the plug being promoted,
/// which only need to be unpromoted and, as inputs, free to take an input.
bool validatePromotability( const Plug *plug, const Plug *parent, bool throwExceptions, bool childPlug )
{
	if( !plug )
	{
		return refuse( throwExceptions, "Cannot promote null plug" );
	}

	if( PlugAlgo::isPromoted( plug ) )
	{
		return refuse( throwExceptions, "Cannot promote plug \"%s\" as it is already promoted.", plug );
	}

	if( plug->direction() == Plug::In )
	{
		if( !childPlug && !plug->getFlags( Plug::Serialisable ) )
		{
			return refuse( throwExceptions, "Cannot promote plug \"%s\" as it is not serialisable.", plug );
		}
		if( !plug->getFlags( Plug::AcceptsInputs ) )
		{
			return refuse( throwExceptions, "Cannot promote plug \"%s\" as it does not accept inputs.", plug );
		}
		if( plug->getInput() )
		{
			return refuse( throwExceptions, "Cannot promote plug \"%s\" as it already has an input.", plug );
		}
	}

	if( !childPlug )
	{
		const Node *external = externalNode( plug );
		if( !external )
		{
			return refuse( throwExceptions, "Cannot promote plug \"%s\" as there is no external node.", plug );
		}
		if( parent && parent->node() != external )
		{
			return refuse( throwExceptions, "Cannot promote plug \"%s\" because parent \"%s\" is not a descendant of \"%s\".", plug, parent, external );
		}
	}

	for( PlugIterator it( plug ); !it.done(); ++it )
	{
		if( !validatePromotability( it.get(), parent, throwExceptions, /* childPlug = */ true ) )
		{
			return false;
		}
	}

	return true;
}

const std::string &promotableSuffix()
{
	static const std::string g_suffix( ":promotable" );
	return g_suffix;
}

/// Whether `key` of `source` is copied onto the plug that promotes it. The
/// opt-outs ("k:promotable") speak for the plug they are found on, and are
/// never copied themselves.
bool promotable( const GraphComponent *source, const InternedString &key, const std::string &excludeMetadata )
{
	const std::string &k = key.string();
	if( StringAlgo::match( k, excludeMetadata ) )
	{
		return false;
	}
	const std::string &suffix = promotableSuffix();
	if( k.size() >= suffix.size() && !k.compare( k.size() - suffix.size(), suffix.size(), suffix ) )
	{
		return false;
	}
	ConstBoolDataPtr optIn = Metadata::value<BoolData>( source, InternedString( k + suffix ) );
	return !optIn || optIn->readable();
}

/// Plugs that are nothing but containers of other plugs.
bool isPlainContainer( const Plug *plug )
{
	const TypeId typeId = plug->typeId();
	return typeId == PlugTypeId || typeId == ValuePlugTypeId || typeId == ArrayPlugTypeId;
}

/// An input child that drives something, or an output child driven by
/// something.
bool inUse( const Plug *plug )
{
	return plug->direction() == Plug::In ? !plug->outputs().empty() : plug->getInput() != nullptr;
}

} // namespace

std::string Korvel::Detail::promotedName( const Plug *plug )
{
	std::string name = plug->relativeName( plug->node() );
	std::replace( name.begin(), name.end(), '.', '_' );
	return name;
}

void Korvel::Detail::setFrom( Plug *destination, const Plug *source )
{
	if( auto *valuePlug = runTimeCast<ValuePlug>( destination ) )
	{
		valuePlug->setFrom( runTimeCast<const ValuePlug>( source ) );
		return;
	}
	for( PlugIterator it( destination ); !it.done(); ++it )
	{
		if( const Plug *sourceChild = source->getChild<Plug>( it->getName() ) )
		{
			setFrom( it.get(), sourceChild );
		}
	}
}

void Korvel::Detail::setDynamic( Plug *plug )
{
	plug->setFlags( Plug::Dynamic, true );
	if( isPlainContainer( plug ) )
	{
		for( PlugIterator it( plug ); !it.done(); ++it )
		{
			setDynamic( it.get() );
		}
	}
}

bool PlugAlgo::canPromote( const Plug *plug, const Plug *parent )
{
	return validatePromotability( plug, parent, /* throwExceptions = */ false, /* childPlug = */ false );
}

Plug *PlugAlgo::promote( Plug *plug, Plug *parent, const std::string &excludeMetadata )
{
	// A plug without a node has no name to derive; `promoteWithName`
	// refuses it before the name is used.
	const std::string name = plug && plug->node() ? Korvel::Detail::promotedName( plug ) : std::string();
	return promoteWithName( plug, name, parent, excludeMetadata );
}

Plug *PlugAlgo::promoteWithName( Plug *plug, const InternedString &name, Plug *parent, const std::string &excludeMetadata )
{
	validatePromotability( plug, parent, /* throwExceptions = */ true, /* childPlug = */ false );

	PlugPtr externalPlug = plug->createCounterpart( name, plug->direction() );
	// Values and metadata go onto the plug while nothing holds it, so they
	// are part of the plug that the addition below brings in, and leave
	// with it on undo.
	if( externalPlug->direction() == Plug::In )
	{
		Korvel::Detail::setFrom( externalPlug.get(), plug );
	}

	Node *external = externalNode( plug );
	const bool dynamic = external->isInstanceOf( BoxTypeId ) || ( parent && parent == external->userPlug() );

	MetadataAlgo::copyIf(
		plug, externalPlug.get(),
		[&excludeMetadata]( const GraphComponent *source, const GraphComponent *, const InternedString &key ) {
			return promotable( source, key, excludeMetadata );
		},
		/* persistent = */ dynamic
	);

	if( dynamic )
	{
		Korvel::Detail::setDynamic( externalPlug.get() );
		externalPlug->setFlags( Plug::Serialisable, true );
	}

	if( parent )
	{
		parent->addChild( externalPlug );
	}
	else
	{
		external->addChild( externalPlug );
	}

	if( externalPlug->direction() == Plug::In )
	{
		plug->setInput( externalPlug );
	}
	else
	{
		externalPlug->setInput( plug );
	}

	return externalPlug.get();
}

void PlugAlgo::unpromote( Plug *plug )
{
	if( !isPromoted( plug ) )
	{
		if( !plug )
		{
			throw Exception( "Cannot unpromote null plug" );
		}
		throw Exception( boost::str( boost::format( "Cannot unpromote plug \"%s\" as it has not been promoted." ) % plug->fullName() ) );
	}

	Node *external = externalNode( plug );
	Plug *externalPlug;
	if( plug->direction() == Plug::In )
	{
		externalPlug = plug->getInput();
		plug->setInput( nullptr );
	}
	else
	{
		externalPlug = outputOn( plug, external );
		externalPlug->setInput( nullptr );
	}

	// The promotion of one child made the whole compound on the external
	// node; it goes only once none of its parts is connected any more.
	bool remove = true;
	const Plug *userPlug = external->userPlug();
	while( Plug *parent = externalPlug->parent<Plug>() )
	{
		if( parent == userPlug )
		{
			break;
		}
		externalPlug = parent;
		for( PlugIterator it( parent ); !it.done(); ++it )
		{
			if( inUse( it.get() ) )
			{
				remove = false;
			}
		}
	}

	if( remove )
	{
		externalPlug->parent()->removeChild( externalPlug );
	}
}

bool PlugAlgo::isPromoted( const Plug *plug )
{
	const Node *external = plug ? externalNode( plug ) : nullptr;
	if( !external )
	{
		return false;
	}
	if( plug->direction() == Plug::In )
	{
		const Plug *input = plug->getInput();
		return input && input->node() == external;
	}
	return outputOn( plug, external ) != nullptr;
}
