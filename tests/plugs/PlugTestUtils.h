#pragma once

#include "graph/GraphTestUtils.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/TypeIds.h"

#include "Tavrix/Exception.h"
#include "Tavrix/RunTimeTyped.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

namespace PlugTest
{

using GraphTest::childNames;

/// Checks the run-time typing that every value plug type shares: its id and
/// name both ways round, its bases, and that it derives from `ValuePlug`
/// directly.
inline void expectValuePlugTyping( const Korvel::Plug *plug, Tavrix::TypeId typeId, const char *typeName )
{
	SCOPED_TRACE( typeName );
	EXPECT_EQ( plug->typeId(), typeId );
	EXPECT_STREQ( plug->typeName(), typeName );
	EXPECT_TRUE( plug->isInstanceOf( typeId ) );
	EXPECT_TRUE( plug->isInstanceOf( typeName ) );
	for( Tavrix::TypeId base : { Korvel::ValuePlugTypeId, Korvel::PlugTypeId, Korvel::GraphComponentTypeId } )
	{
		EXPECT_TRUE( plug->isInstanceOf( base ) ) << base;
	}
	for( const char *base : { "Korvel::ValuePlug", "Korvel::Plug", "Korvel::GraphComponent" } )
	{
		EXPECT_TRUE( plug->isInstanceOf( base ) ) << base;
	}
	EXPECT_EQ( Tavrix::RunTimeTyped::baseTypeId( typeId ), Korvel::ValuePlugTypeId );
	EXPECT_STREQ( Tavrix::RunTimeTyped::typeNameFromTypeId( typeId ), typeName );
}

/// A would-be child, and whether the parent under test accepts it.
struct ChildCase
{
	Korvel::PlugPtr child;
	bool accepted;
};

/// Checks `parent->acceptsChild()` for each case.
inline void expectAcceptsChildren( const Korvel::GraphComponent *parent, const std::vector<ChildCase> &cases )
{
	for( const ChildCase &c : cases )
	{
		EXPECT_EQ( parent->acceptsChild( c.child.get() ), c.accepted ) << c.child->getName() << " " << c.child->typeName();
	}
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
