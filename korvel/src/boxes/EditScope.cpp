/*
 * Keeps a chain of processor nodes between a box input node and a box output node, which setup()
 * creates and links. The chain is not stored: processors() finds it by walking the connections
 * upstream from the output, and knows its nodes by their metadata. acquireProcessorInternal() uses
 * that walk to reuse a processor, or else makes one through the process-wide registry and links it
 * in at the output end. It throws unless setup() has come first.
 */
#include "Korvel/boxes/EditScope.h"

#include "Korvel/boxes/BoxIn.h"
#include "Korvel/boxes/BoxOut.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/StringPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "Imath/ImathColor.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( EditScope );

namespace
{

const InternedString g_inName( "in" );
const InternedString g_outName( "out" );
const InternedString g_processorTypeKey( "editScope:processorType" );
const InternedString g_iconKey( "icon" );
const InternedString g_colorKey( "nodeGadget:color" );

// `names` holds each key of `creators` once, in order of first registration, which the unordered
// map cannot give.
struct Registry
{
	std::unordered_map<std::string, EditScope::ProcessorCreator> creators;
	std::vector<std::string> names;
};

Registry &registry()
{
	static Registry g_registry;
	return g_registry;
}

bool isSetUp( const EditScope *scope )
{
	return scope->getChild<Plug>( g_inName ) && scope->getChild<Plug>( g_outName );
}

/// The processor type of `node`, or null for a node that is no processor.
ConstStringDataPtr processorType( const Node *node )
{
	return Metadata::value<StringData>( node, g_processorTypeKey );
}

} // namespace

EditScope::EditScope( const std::string &name )
	:	Box( name )
{
}

EditScope::~EditScope()
{
}

void EditScope::setup( const Plug *plug )
{
	Detail::throwIfNull( plug, "EditScope::setup", "plug" );
	// Either plug alone is enough to refuse, since it would hold a name that the new box plugs
	// need.
	if( getChild<Plug>( g_inName ) || getChild<Plug>( g_outName ) )
	{
		throw Exception( "EditScope has been set up already." );
	}

	// Each node joins the box and gets its name before its own setup(), which promotes a plug only
	// inside a box, and under the name held at that moment.
	BoxInPtr boxIn = new BoxIn( defaultName<BoxIn>() );
	addChild( boxIn );
	boxIn->namePlug()->setValue( g_inName.string() );
	boxIn->setup( plug );

	BoxOutPtr boxOut = new BoxOut( defaultName<BoxOut>() );
	addChild( boxOut );
	boxOut->namePlug()->setValue( g_outName.string() );
	boxOut->setup( plug );

	boxOut->inPlugInternal()->setInput( boxIn->outPlugInternal() );
	// BoxIO reacts to this connection by driving the node's "enabled" from the scope's, which it
	// adds if there is none.
	boxOut->passThroughPlugInternal()->setInput( boxIn->outPlugInternal() );
}

BoxOut *EditScope::boxOut()
{
	const Plug *out = getChild<Plug>( g_outName );
	Plug *input = out ? out->getInput() : nullptr;
	return input ? input->parent<BoxOut>() : nullptr;
}

// Lists the nearest to the output first: BoxIn > A > B > BoxOut gives B, A. Nodes without a
// processor type are passed over.
std::vector<DependencyNode *> EditScope::processors()
{
	std::vector<DependencyNode *> result;
	const Plug *in = getChild<Plug>( g_inName );
	if( !in || !getChild<Plug>( g_outName ) )
	{
		return result;
	}

	const BoxOut *b = boxOut();
	if( !b )
	{
		throw Exception( "BoxOut node not found" );
	}

	// Connections may form a cycle, which would otherwise be followed for
	// ever: a chain that comes back on itself never reaches the input.
	std::unordered_set<const Plug *> visited;
	for( const Plug *p = b->inPlugInternal(); p && visited.insert( p ).second; )
	{
		if( p == in )
		{
			return result;
		}

		DependencyNode *node = runTimeCast<DependencyNode>( const_cast<Node *>( p->node() ) );
		if( node && processorType( node ) )
		{
			result.push_back( node );
		}

		// A box input node is no DependencyNode, so its "out" is followed by plain connections to
		// "__in" and then to the scope's "in", where the walk ends.
		if( p->direction() == Plug::In || !node )
		{
			p = p->getInput();
		}
		else
		{
			const Plug *corresponding = node->correspondingInput( p );
			if( !corresponding )
			{
				throw Exception( "Node '" + node->getName().string() + "' has no corresponding input" );
			}
			p = corresponding->getInput();
		}
	}

	throw Exception( "Output not linked to input" );
}

DependencyNode *EditScope::acquireProcessorInternal( const std::string &type, bool createIfNecessary )
{
	if( !isSetUp( this ) )
	{
		throw Exception( "EditScope has not been set up yet" );
	}

	for( DependencyNode *node : processors() )
	{
		if( processorType( node )->readable() == type )
		{
			return node;
		}
	}

	if( !createIfNecessary )
	{
		return nullptr;
	}

	const Registry &r = registry();
	auto it = r.creators.find( type );
	if( it == r.creators.end() )
	{
		throw Exception( "Processor type " + type + " not registered" );
	}

	DependencyNodePtr node = it->second();
	if( !node )
	{
		throw Exception( "Processor creator for " + type + " made no node" );
	}
	// The checks come before addChild(), so a node that fails them leaves the scope as it was.
	Plug *nodeIn = node->getChild<Plug>( g_inName );
	Plug *nodeOut = node->getChild<Plug>( g_outName );
	if( !nodeIn || !nodeOut )
	{
		throw Exception( "Processor does not have plugs named \"in\" and \"out\"" );
	}
	// processors() crosses a node by this same correspondence.
	if( node->correspondingInput( nodeOut ) != nodeIn )
	{
		throw Exception( "Processor does not have pass through between \"in\" and \"out\"" );
	}

	// Without this entry processors() would miss the node, and the next call would make a second
	// one.
	Metadata::registerValue( node.get(), g_processorTypeKey, new StringData( type ), /* persistent = */ true );
	Metadata::registerValue( node.get(), g_iconKey, new StringData( "editScopeProcessorNode.png" ), /* persistent = */ true );
	Metadata::registerValue( node.get(), g_colorKey, new Color3fData( Imath::Color3f( 0.1876f, 0.3908f, 0.6f ) ), /* persistent = */ true );

	addChild( node );

	Plug *chainEnd = boxOut()->inPlugInternal();
	// Read before chainEnd is redirected, or the node would feed itself. BoxIn > A > BoxOut
	// becomes BoxIn > A > node > BoxOut.
	nodeIn->setInput( chainEnd->getInput() );
	chainEnd->setInput( nodeOut );

	return node.get();
}

void EditScope::registerProcessor( const std::string &type, ProcessorCreator creator )
{
	Registry &r = registry();
	// True only for a new type: registering one again replaces its creator and keeps its place in
	// `names`.
	if( r.creators.insert_or_assign( type, std::move( creator ) ).second )
	{
		r.names.push_back( type );
	}
}

void EditScope::deregisterProcessor( const std::string &type )
{
	Registry &r = registry();
	if( r.creators.erase( type ) )
	{
		r.names.erase( std::find( r.names.begin(), r.names.end(), type ) );
	}
}

// Returns the live list, so later registrations change it and may invalidate its iterators.
const std::vector<std::string> &EditScope::registeredProcessors()
{
	return registry().names;
}
