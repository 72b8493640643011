#pragma once

#include "graph/GraphTestUtils.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/Exception.h"

#include <string>
#include <utility>

namespace PlugTest
{

using GraphTest::childNames;

/// The text of the library exception that `f` throws, or "" when it throws
/// none. Any other exception escapes and fails the test, so an error raised
/// as the wrong kind of exception does not pass on its text alone.
template<typename F>
std::string exceptionText( F &&f )
{
	return GraphTest::exceptionText<Tavrix::Exception>( std::forward<F>( f ) );
}

/// A script with one node, so that edits are undoable.
struct ScriptFixture
{
	ScriptFixture()
		:	script( new Korvel::ScriptNode ), node( new Korvel::Node )
	{
		script->addChild( node );
	}

	template<typename T>
	T *add( const boost::intrusive_ptr<T> &plug )
	{
		node->addChild( plug );
		return plug.get();
	}

	Korvel::ScriptNodePtr script;
	Korvel::NodePtr node;
};

} // namespace PlugTest
