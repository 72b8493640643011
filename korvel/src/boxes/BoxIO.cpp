#include "Korvel/boxes/BoxIO.h"

#include "PromotionDetail.h"

#include "Korvel/boxes/Box.h"
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/nodes/Switch.h"
#include "Korvel/nodes/private/NoduleSection.h"
#include "Korvel/plugs/ArrayPlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "boost/bind/bind.hpp"

using namespace Korvel;
using namespace Tavrix;
using namespace boost::placeholders;

KORVEL_DEFINE_RUNTIMETYPED( BoxIO );

namespace
{

const InternedString g_inName( "in" );
const InternedString g_inPromotableName( "__in" );
const InternedString g_outName( "out" );
const InternedString g_outPromotableName( "__out" );
const InternedString g_passThroughName( "passThrough" );
const InternedString g_enabledName( "enabled" );
const InternedString g_switchName( "__switch" );

/// Gives `inner` the nodule section of `plug` (or of the nearest plug above
/// it that has one), on the opposite side when the two face different ways.
void mirrorNoduleSection( const Plug *plug, Plug *inner )
{
	if( ConstStringDataPtr section = Korvel::Detail::noduleSection( plug ) )
	{
		const std::string &s = section->readable();
		Metadata::registerValue(
			inner, Korvel::Detail::noduleSectionKey(),
			new StringData( plug->direction() != inner->direction() ? Korvel::Detail::oppositeNoduleSection( s ) : s ),
			/* persistent = */ true
		);
	}
}

} // namespace

size_t BoxIO::g_firstPlugIndex = 0;

BoxIO::BoxIO( Plug::Direction direction, const std::string &name )
	:	Node( name ), m_direction( direction )
{
	storeIndexOfNextChild( g_firstPlugIndex );
	// The name is the user's to set, never to drive.
	addChild(
		new StringPlug(
			"name", Plug::In, direction == Plug::In ? "in" : "out",
			Plug::Serialisable | Plug::Cacheable, StringAlgo::AllSubstitutions
		)
	);

	plugSetSignal().connect( boost::bind( &BoxIO::plugSet, this, _1 ) );
	plugInputChangedSignal().connect( boost::bind( &BoxIO::plugInputChanged, this, _1 ) );
}

BoxIO::~BoxIO()
{
}

StringPlug *BoxIO::namePlug()
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const StringPlug *BoxIO::namePlug() const
{
	return getChild<StringPlug>( g_firstPlugIndex );
}

const InternedString &BoxIO::inPlugName() const
{
	return m_direction == Plug::In ? g_inPromotableName : g_inName;
}

const InternedString &BoxIO::outPlugName() const
{
	return m_direction == Plug::Out ? g_outPromotableName : g_outName;
}

Plug *BoxIO::inPlugInternal()
{
	return getChild<Plug>( inPlugName() );
}

const Plug *BoxIO::inPlugInternal() const
{
	return getChild<Plug>( inPlugName() );
}

Plug *BoxIO::outPlugInternal()
{
	return getChild<Plug>( outPlugName() );
}

const Plug *BoxIO::outPlugInternal() const
{
	return getChild<Plug>( outPlugName() );
}

Plug *BoxIO::passThroughPlugInternal()
{
	return getChild<Plug>( g_passThroughName );
}

const Plug *BoxIO::passThroughPlugInternal() const
{
	return getChild<Plug>( g_passThroughName );
}

BoolPlug *BoxIO::enabledPlugInternal()
{
	return getChild<BoolPlug>( g_enabledName );
}

const BoolPlug *BoxIO::enabledPlugInternal() const
{
	return getChild<BoolPlug>( g_enabledName );
}

Switch *BoxIO::switchInternal()
{
	return getChild<Switch>( g_switchName );
}

const Switch *BoxIO::switchInternal() const
{
	return getChild<Switch>( g_switchName );
}

void BoxIO::setup( const Plug *plug )
{
	Detail::throwIfNull( plug, "BoxIO::setup", "plug" );
	if( inPlugInternal() )
	{
		throw Exception( "Plugs already set up" );
	}

	addChild( plug->createCounterpart( inPlugName(), Plug::In ) );
	addChild( plug->createCounterpart( outPlugName(), Plug::Out ) );
	Plug *in = inPlugInternal();
	Plug *out = outPlugInternal();
	in->setFlags( Plug::Serialisable, true );
	out->setFlags( Plug::Serialisable, true );
	Korvel::Detail::setDynamic( in );
	Korvel::Detail::setDynamic( out );

	Plug *promotable = m_direction == Plug::In ? in : out;
	Plug *inner = m_direction == Plug::In ? out : in;
	MetadataAlgo::copy( plug, promotable, /* persistent = */ true );
	mirrorNoduleSection( plug, inner );

	if( m_direction == Plug::Out )
	{
		setupPassThrough();
	}
	else
	{
		out->setInput( in );
	}

	// Script text being executed makes the box plug and its connection
	// itself.
	const ScriptNode *script = scriptNode();
	if( !script || !script->isExecuting() )
	{
		setupPromotedPlug();
	}
}

void BoxIO::setupPassThrough()
{
	addChild( inPlugInternal()->createCounterpart( g_passThroughName, Plug::In ) );
	addChild( new BoolPlug( g_enabledName, Plug::In, true, Plug::Default ) );

	SwitchPtr switchNode = new Switch( g_switchName );
	addChild( switchNode );
	switchNode->setup( inPlugInternal() );
	switchNode->enabledPlug()->setInput( enabledPlugInternal() );

	// The array grows its second element once the first is connected.
	ArrayPlug *elements = switchNode->inPlugs();
	elements->getChild<Plug>( 0 )->setInput( passThroughPlugInternal() );
	elements->getChild<Plug>( 1 )->setInput( inPlugInternal() );
	switchNode->indexPlug()->setValue( 1 );

	outPlugInternal()->setInput( switchNode->outPlug() );
}

void BoxIO::setupBoxEnabledPlug()
{
	Box *box = parent<Box>();
	BoolPlug *enabled = enabledPlugInternal();
	if( m_direction != Plug::Out || !box || !enabled )
	{
		return;
	}

	BoolPlug *boxEnabled = box->enabledPlug();
	if( !boxEnabled )
	{
		BoolPlugPtr made = new BoolPlug( g_enabledName, Plug::In, true, Plug::Default | Plug::Dynamic );
		box->addChild( made );
		boxEnabled = made.get();
	}
	enabled->setInput( boxEnabled );
}

void BoxIO::setupPromotedPlug()
{
	Plug *promotable = m_direction == Plug::In ? inPlugInternal() : outPlugInternal();
	if( !promotable || !parent<Box>() )
	{
		return;
	}

	const Plug *promoted = PlugAlgo::promoteWithName( promotable, namePlug()->getValue(), nullptr, "layout:*" );
	// The box keeps the names of its plugs unique.
	namePlug()->setValue( promoted->getName().string() );
}

void BoxIO::plugSet( Plug *plug )
{
	if( plug != namePlug() )
	{
		return;
	}
	if( Plug *promoted = promotedPlug<Plug>() )
	{
		const InternedString given = promoted->setName( namePlug()->getValue() );
		namePlug()->setValue( given.string() );
	}
}

void BoxIO::plugInputChanged( Plug *plug )
{
	if( ( m_direction == Plug::In && plug == inPlugInternal() ) || ( m_direction == Plug::Out && plug == promotedPlug<Plug>() ) )
	{
		// The observers stay on the old plug while there is no new one, so
		// that the removal of a promoted plug is still heard after it was
		// disconnected.
		if( Plug *promoted = promotedPlug<Plug>() )
		{
			m_promotedPlugNameChangedConnection = promoted->nameChangedSignal().connect( boost::bind( &BoxIO::promotedPlugNameChanged, this, _1 ) );
			m_promotedPlugParentChangedConnection = promoted->parentChangedSignal().connect( boost::bind( &BoxIO::promotedPlugParentChanged, this, _1, _2 ) );
		}
	}

	// A box output node whose "in" feeds "__out" directly predates the
	// pass-through, which it gets now.
	if( m_direction == Plug::Out && plug == outPlugInternal() && plug->getInput() && plug->getInput() == inPlugInternal() && !passThroughPlugInternal() )
	{
		setupPassThrough();
	}

	if( plug == passThroughPlugInternal() && plug->getInput() )
	{
		setupBoxEnabledPlug();
	}
}

void BoxIO::promotedPlugNameChanged( GraphComponent *component )
{
	if( component == promotedPlug<Plug>() )
	{
		namePlug()->setValue( component->getName().string() );
	}
}

void BoxIO::promotedPlugParentChanged( GraphComponent *component, GraphComponent *oldParent )
{
	// The undo queue removes and restores this node itself. A plug orphaned
	// by the destruction of its box (no old parent is given then) leaves
	// this node to die with the box.
	if( const ScriptNode *script = scriptNode() )
	{
		if( script->currentActionStage() == Action::Undo || script->currentActionStage() == Action::Redo )
		{
			return;
		}
	}
	if( component->parent() || !oldParent )
	{
		return;
	}

	if( GraphComponent *p = parent() )
	{
		// The parent may hold the last reference to this node, whose slot
		// is still running.
		BoxIOPtr self( this );
		p->removeChild( self );
	}
}

void BoxIO::parentChanging( GraphComponent *newParent )
{
	if( Box *box = parent<Box>() )
	{
		if( !MetadataAlgo::getChildNodesAreReadOnly( box ) )
		{
			// Disconnected first, so that the removal of the box plug does
			// not bring this node back here to remove itself.
			m_promotedPlugNameChangedConnection.disconnect();
			m_promotedPlugParentChangedConnection.disconnect();
			for( Plug *plug : { inPlugInternal(), outPlugInternal() } )
			{
				if( plug && PlugAlgo::isPromoted( plug ) )
				{
					PlugAlgo::unpromote( plug );
				}
			}
		}
	}
	Node::parentChanging( newParent );
}

void BoxIO::parentChanged( GraphComponent *oldParent )
{
	Node::parentChanged( oldParent );

	m_boxPlugInputChangedConnection.disconnect();
	if( Box *box = parent<Box>() )
	{
		m_boxPlugInputChangedConnection = box->plugInputChangedSignal().connect( boost::bind( &BoxIO::plugInputChanged, this, _1 ) );
	}
}
