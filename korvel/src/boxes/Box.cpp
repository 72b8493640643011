#include "Korvel/boxes/Box.h"

#include "Korvel/boxes/BoxOut.h"
#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/computation/Context.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/StandardSet.h"
#include "Korvel/graph/private/ArgumentCheck.h"

#include "Tavrix/Exception.h"

#include "boost/algorithm/string/predicate.hpp"
#include "boost/format.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( Box );

namespace
{

const std::string g_excludedMetadata( "layout:*" );

/// Moves the selected nodes of one parent into a new box, re-routing the
/// connections that cross the box's boundary through promoted plugs.
class Boxing
{

	public :

		Boxing( Node *parent, Box *box, const Set *childNodes )
			:	m_parent( parent ), m_box( box ), m_toMove( new StandardSet( /* removeOrphans = */ false ) )
		{
			// A box output node's pass-through stays with the box input node
			// (and any dots) that feed it.
			std::unordered_set<const Node *> excluded;
			for( const auto &child : parent->children() )
			{
				if( const BoxOut *boxOut = runTimeCast<const BoxOut>( child.get() ) )
				{
					for( const Plug *p = boxOut->passThroughPlugInternal(); p; p = p->getInput() )
					{
						const Node *node = p->node();
						if( node && node->parent() == parent )
						{
							excluded.insert( node );
						}
					}
				}
			}

			for( const auto &child : parent->children() )
			{
				if(
					child->isInstanceOf( NodeTypeId ) && childNodes->contains( child.get() ) &&
					!child->isInstanceOf( BoxIOTypeId ) && !excluded.count( static_cast<const Node *>( child.get() ) )
				)
				{
					m_toMove->add( child );
				}
			}
		}

		void move()
		{
			for( size_t i = 0, size = m_toMove->size(); i < size; ++i )
			{
				Node *node = static_cast<Node *>( m_toMove->member( i ) );
				m_box->addChild( node );
				for( PlugIterator it( node ); !it.done(); ++it )
				{
					reroute( it.get() );
				}
			}
		}

	private :

		/// Whether `plug` belongs to a node that stays behind in the parent.
		/// A node later in the selection is still in the parent while an
		/// earlier one is moved, and its connections stay inside the box.
		bool outside( const Plug *plug ) const
		{
			const Node *node = plug->node();
			return node && node->parent() == m_parent && !m_toMove->contains( node );
		}

		/// Re-routes the connections of `plug` that cross the boundary, or
		/// failing those, of its children.
		void reroute( Plug *plug )
		{
			if( plug->direction() == Plug::In )
			{
				Plug *source = plug->getInput();
				if( source && outside( source ) )
				{
					rerouteInput( plug, source );
					return;
				}
			}
			else if( !plug->outputs().empty() )
			{
				// Copied first: each re-routed output leaves the list.
				const std::vector<PlugPtr> outputs( plug->outputs().begin(), plug->outputs().end() );
				for( const auto &output : outputs )
				{
					if( outside( output.get() ) )
					{
						output->setInput( promotedOutput( plug ) );
					}
				}
				return;
			}

			for( PlugIterator it( plug ); !it.done(); ++it )
			{
				reroute( it.get() );
			}
		}

		void rerouteInput( Plug *plug, Plug *source )
		{
			auto it = m_promotedFor.find( source );
			if( it != m_promotedFor.end() )
			{
				plug->setInput( it->second );
				return;
			}

			// Promotion wants a plug without an input. Should it be refused,
			// the plug gets its source back rather than being left cut off
			// from it.
			PlugPtr sourcePtr( source );
			plug->setInput( nullptr );
			Plug *promoted;
			try
			{
				promoted = PlugAlgo::promote( plug, nullptr, g_excludedMetadata );
			}
			catch( ... )
			{
				plug->setInput( sourcePtr );
				throw;
			}
			promoted->setInput( sourcePtr );
			m_promotedFor[source] = promoted;
		}

		Plug *promotedOutput( Plug *plug )
		{
			auto it = m_promotedFor.find( plug );
			if( it != m_promotedFor.end() )
			{
				return it->second;
			}
			Plug *promoted = PlugAlgo::promote( plug, nullptr, g_excludedMetadata );
			m_promotedFor[plug] = promoted;
			return promoted;
		}

		Node *m_parent;
		Box *m_box;
		StandardSetPtr m_toMove;
		/// For an input re-routed from outside, keyed by the outside source;
		/// for an output re-routed to outside, by the inner output itself.
		std::unordered_map<const Plug *, Plug *> m_promotedFor;

};

} // namespace

Box::Box( const std::string &name )
	:	SubGraph( name )
{
}

Box::~Box()
{
}

BoxPtr Box::create( Node *parent, const Set *childNodes )
{
	Detail::throwIfNull( parent, "Box::create", "parent" );
	Detail::throwIfNull( childNodes, "Box::create", "childNodes" );
	BoxPtr box = new Box( defaultName<Box>() );
	parent->addChild( box );
	Boxing boxing( parent, box.get(), childNodes );
	boxing.move();
	return box;
}

Plug *Box::promotePlug( Plug *plug )
{
	if( plug )
	{
		const Node *node = plug->node();
		if( !node || node->parent<Node>() != this )
		{
			throw Exception( boost::str( boost::format( "Cannot promote plug \"%s\" as its node is not a child of \"%s\"." ) % plug->fullName() % fullName() ) );
		}
	}
	// A null plug is refused by promotion itself.
	return PlugAlgo::promote( plug, nullptr, g_excludedMetadata );
}

bool Box::canPromotePlug( const Plug *plug ) const
{
	const Node *node = plug ? plug->node() : nullptr;
	if( !node || node->parent<Node>() != this )
	{
		return false;
	}
	return PlugAlgo::canPromote( plug, nullptr );
}

bool Box::plugIsPromoted( const Plug *plug ) const
{
	return PlugAlgo::isPromoted( plug );
}

void Box::unpromotePlug( Plug *plug )
{
	PlugAlgo::unpromote( plug );
}

void Box::exportForReference( const std::string &fileName ) const
{
	const ScriptNode *script = scriptNode();
	if( !script )
	{
		throw Exception( "Box::exportForReference called without ScriptNode" );
	}

	// The box's own plugs are part of what a reference loads; "user" and
	// the plugs for the box's own use are not.
	StandardSetPtr toExport = new StandardSet( /* removeOrphans = */ false );
	for( const auto &child : children() )
	{
		if( child->isInstanceOf( NodeTypeId ) )
		{
			toExport->add( child );
		}
		else if( child->isInstanceOf( PlugTypeId ) && !boost::starts_with( child->getName().string(), "__" ) && child.get() != userPlug() )
		{
			toExport->add( child );
		}
	}

	ContextPtr context = new Context;
	context->set( "valuePlugSerialiser:omitParentNodePlugValues", true );
	context->set( "serialiser:includeParentMetadata", true );
	Context::Scope scope( context.get() );
	script->serialiseToFile( fileName, this, toExport.get() );
}
