/*
 * Supplies the nodes, event logs and scoped helpers that the graph tests share. One node class
 * reports affected plugs by fixed rules, the other through a function that a test assigns.
 * `EventLog` turns plug signals into strings that a test takes and compares as one sequence, so a
 * log must outlive the connections made with its slots. The message capture and the environment
 * helper act from construction to destruction, so a test declares them ahead of the code they are
 * to cover.
 */
#pragma once

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"

#include "support/TemporaryDirectory.h"

#include "Tavrix/CapturingMessageHandler.h"

#include "boost/filesystem/operations.hpp"

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace GraphTest
{

/// A dependency node whose "in" plug affects its "out" plug, and whose
/// compound plugs "inC" (children "a" and "b") affect "outC" child by child.
class PassThroughNode : public Korvel::DependencyNode
{

	public :

		// The order of the addChild() calls fixes the layout the accessors rely on: in, out, inC
		// and outC at offsets 0 to 3 from the stored index. The index has to be stored first,
		// while the next child is still "in".
		explicit PassThroughNode( const std::string &name = "PassThroughNode" )
			:	DependencyNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Korvel::Plug( "in", Korvel::Plug::In ) );
			addChild( new Korvel::Plug( "out", Korvel::Plug::Out ) );
			Korvel::PlugPtr inC = new Korvel::Plug( "inC", Korvel::Plug::In );
			inC->addChild( new Korvel::Plug( "a", Korvel::Plug::In ) );
			inC->addChild( new Korvel::Plug( "b", Korvel::Plug::In ) );
			addChild( inC );
			Korvel::PlugPtr outC = new Korvel::Plug( "outC", Korvel::Plug::Out );
			outC->addChild( new Korvel::Plug( "a", Korvel::Plug::Out ) );
			outC->addChild( new Korvel::Plug( "b", Korvel::Plug::Out ) );
			addChild( outC );
		}

		// The accessors go by position, so renaming a plug does no harm, but removing or
		// reordering children would make them return another plug or null.
		Korvel::Plug *inPlug() { return getChild<Korvel::Plug>( g_firstPlugIndex ); }
		const Korvel::Plug *inPlug() const { return getChild<Korvel::Plug>( g_firstPlugIndex ); }
		Korvel::Plug *outPlug() { return getChild<Korvel::Plug>( g_firstPlugIndex + 1 ); }
		const Korvel::Plug *outPlug() const { return getChild<Korvel::Plug>( g_firstPlugIndex + 1 ); }
		Korvel::Plug *inCPlug() { return getChild<Korvel::Plug>( g_firstPlugIndex + 2 ); }
		const Korvel::Plug *inCPlug() const { return getChild<Korvel::Plug>( g_firstPlugIndex + 2 ); }
		Korvel::Plug *outCPlug() { return getChild<Korvel::Plug>( g_firstPlugIndex + 3 ); }
		const Korvel::Plug *outCPlug() const { return getChild<Korvel::Plug>( g_firstPlugIndex + 3 ); }

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			// The base goes first because it throws for a plug that has children, so passing inC
			// itself leaves `outputs` as it was.
			DependencyNode::affects( input, outputs );
			if( input == inPlug() )
			{
				outputs.push_back( outPlug() );
			}
			else if( input->parent() == inCPlug() )
			{
				// Children are matched by name, so inC.a yields outC.a, and a child of inC without
				// a namesake in outC yields nothing.
				if( const Korvel::Plug *output = outCPlug()->getChild<Korvel::Plug>( input->getName() ) )
				{
					outputs.push_back( output );
				}
			}
		}

		// Only "out" has a corresponding input; outC and its children give null, although inC
		// affects them.
		Korvel::Plug *correspondingInput( const Korvel::Plug *output ) override
		{
			return output == outPlug() ? inPlug() : nullptr;
		}

	private :

		// Shared by all instances, so each must have the same number of children when its
		// constructor stores the index.
		static size_t g_firstPlugIndex;

};

inline size_t PassThroughNode::g_firstPlugIndex = 0;

/// A dependency node whose `affects` the test provides.
class ScriptedNode : public Korvel::DependencyNode
{

	public :

		using AffectsFunction = std::function<void ( const ScriptedNode *, const Korvel::Plug *, AffectedPlugsContainer & )>;

		explicit ScriptedNode( const std::string &name = "ScriptedNode" )
			:	DependencyNode( name )
		{
		}

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			DependencyNode::affects( input, outputs );
			// An empty std::function throws when called, so a node without one relies on the base
			// class alone.
			if( affectsFunction )
			{
				affectsFunction( this, input, outputs );
			}
		}

		AffectsFunction affectsFunction;

};

/// Records a log of events as texts, for asserting orders as whole
/// sequences.
struct EventLog
{
	std::vector<std::string> events;

	void add( const std::string &event ) { events.push_back( event ); }

	/// A slot for a node's plug signals, logging `prefix` and the plug's
	/// name relative to `root`.
	std::function<void ( Korvel::Plug * )> plugSlot( const std::string &prefix, const Korvel::GraphComponent *root = nullptr )
	{
		// Holds the log by pointer, so the log must neither move nor die while the slot is
		// connected.
		return [this, prefix, root]( Korvel::Plug *plug ) {
			add( prefix + plug->relativeName( root ) );
		};
	}

	std::vector<std::string> take()
	{
		// Swapping empties the log, so the next take() returns only what happened since this one.
		std::vector<std::string> result;
		result.swap( events );
		return result;
	}
};

/// Captures the messages sent on this thread while it lives.
struct CapturedMessages
{
	CapturedMessages()
		:	handler( new Tavrix::CapturingMessageHandler ), scope( handler )
	{
	}

	std::vector<Tavrix::CapturingMessageHandler::Message> messages() const { return handler->messages(); }

	// Declared before `scope`, which is built from it; destruction runs in reverse, so the scope
	// ends while the handler is still held.
	Tavrix::CapturingMessageHandlerPtr handler;
	Tavrix::MessageHandler::Scope scope;
};

inline Tavrix::CapturingMessageHandler::Message errorMessage( const std::string &context, const std::string &message )
{
	return { Tavrix::MessageHandler::Error, context, message };
}

inline Tavrix::CapturingMessageHandler::Message warningMessage( const std::string &context, const std::string &message )
{
	return { Tavrix::MessageHandler::Warning, context, message };
}

/// The names of a component's children, in order.
inline std::vector<std::string> childNames( const Korvel::GraphComponent *component )
{
	std::vector<std::string> result;
	for( const auto &child : component->children() )
	{
		result.push_back( child->getName() );
	}
	return result;
}

using TestSupport::TemporaryDirectory;

/// Sets an environment variable (or unsets it, for no value) for the
/// object's lifetime.
struct EnvironmentScope
{
	EnvironmentScope( const std::string &name, const std::optional<std::string> &value )
		:	name( name )
	{
		if( const char *old = std::getenv( name.c_str() ) )
		{
			// Copied at once, because a later setenv() may invalidate the string from getenv(). If
			// the variable was unset, `oldValue` stays empty and the destructor unsets it again.
			oldValue = old;
		}
		set( value );
	}

	~EnvironmentScope()
	{
		set( oldValue );
	}

	void set( const std::optional<std::string> &value )
	{
		if( value )
		{
			::setenv( name.c_str(), value->c_str(), 1 );
		}
		else
		{
			::unsetenv( name.c_str() );
		}
	}

	std::string name;
	std::optional<std::string> oldValue;
};

} // namespace GraphTest

namespace Tavrix
{

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// message type.
inline void PrintTo( const CapturingMessageHandler::Message &m, std::ostream *os )
{
	*os << MessageHandler::levelAsString( m.level ) << " : " << m.context << " : " << m.message;
}

} // namespace Tavrix
