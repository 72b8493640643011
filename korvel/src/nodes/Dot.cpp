#include "Korvel/nodes/Dot.h"

#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/nodes/private/NoduleSection.h"

#include "Tavrix/SimpleTypedData.h"

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Dot );

namespace
{

const InternedString g_inName( "in" );
const InternedString g_outName( "out" );

} // namespace

size_t Dot::g_firstPlugIndex = 0;

Dot::Dot( const std::string &name )
	:	DependencyNode( name )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	addChild( new IntPlug( "labelType", Plug::In, 0, 0, 3 ) );
	addChild( new StringPlug( "label", Plug::In, "", Plug::Default, StringAlgo::AllSubstitutions ) );
}

Dot::~Dot()
{
}

IntPlug *Dot::labelTypePlug()
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

const IntPlug *Dot::labelTypePlug() const
{
	return getChild<IntPlug>( g_firstPlugIndex );
}

StringPlug *Dot::labelPlug()
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

const StringPlug *Dot::labelPlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex + 1 );
}

void Dot::setup( const Plug *plug )
{
	// A dot made for a plug that is fed by another carries what that input
	// carries, which may be a plug type of its own.
	const Plug *prototype = plug->getInput() ? plug->getInput() : plug;

	PlugPtr in = prototype->createCounterpart( g_inName, Plug::In );
	PlugPtr out = prototype->createCounterpart( g_outName, Plug::Out );

	// The colours are those the user sees on the plug itself.
	MetadataAlgo::copyColors( plug, in.get(), /* overwrite = */ false );
	MetadataAlgo::copyColors( plug, out.get(), /* overwrite = */ false );

	in->setFlags( Plug::Serialisable, true );
	out->setFlags( Plug::Serialisable, true );

	if( ConstStringDataPtr section = Korvel::Detail::noduleSection( prototype ) )
	{
		// The connection enters on the side the prototype's own connection
		// comes from and leaves on the opposite one.
		ConstStringDataPtr opposite = new StringData( Korvel::Detail::oppositeNoduleSection( section->readable() ) );
		const bool prototypeIsInput = prototype->direction() == Plug::In;
		Metadata::registerValue( in.get(), Korvel::Detail::noduleSectionKey(), prototypeIsInput ? section : opposite, /* persistent = */ true );
		Metadata::registerValue( out.get(), Korvel::Detail::noduleSectionKey(), prototypeIsInput ? opposite : section, /* persistent = */ true );
	}

	setChild( g_inName, in );
	setChild( g_outName, out );
	out->setInput( in );
}

Plug *Dot::correspondingInput( const Plug *output )
{
	if( output == getChild<Plug>( g_outName ) )
	{
		return getChild<Plug>( g_inName );
	}
	return DependencyNode::correspondingInput( output );
}

const Plug *Dot::correspondingInput( const Plug *output ) const
{
	return const_cast<Dot *>( this )->correspondingInput( output );
}

void Dot::affects( const Plug *input, AffectedPlugsContainer &outputs ) const
{
	DependencyNode::affects( input, outputs );
}
