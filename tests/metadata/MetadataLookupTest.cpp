/*
 * Checks which registration a metadata lookup finds when several could apply, and how registered
 * keys and the components that have a value are listed. A table of cases covers precedence between
 * instance values, plug paths and types; the other tests take up pattern order, value functions,
 * sharing, typed access, string targets and the listings. Most results are compared as text, where
 * "null" stands for no value as well as for a registered null. Static registrations mostly stay in
 * place after a test, so each test keeps to keys or targets that the others do not use.
 */
#include "MetadataTestUtils.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/StringAlgo.h"

#include "gtest/gtest.h"

#include <algorithm>

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

namespace
{

/// outer (OtherNode)
///   node (DerivedTestNode)
///     in (TestPlug)
///       x
///         deep
///       y
///     out
struct Graph
{
	// DerivedTestNode brings "in", "x", "y" and "out" with it; only "deep" has to be added, and
	// x() can be used for that as soon as `node` is set.
	Graph()
		:	outer( new OtherNode( "outer" ) ), node( new DerivedTestNode( "node" ) )
	{
		outer->addChild( node );
		x()->addChild( new Plug( "deep" ) );
	}

	Plug *in() { return node->inPlug(); }
	Plug *x() { return in()->getChild<Plug>( "x" ); }
	Plug *deep() { return x()->getChild<Plug>( "deep" ); }

	/// The component at a dotted path below `outer` ("" for outer itself).
	GraphComponent *component( const std::string &path )
	{
		// Paths start below `outer`, so the inner node's plug is "node.in.x" here but "in.x" in a
		// registration against the node's type.
		return path.empty() ? outer.get() : outer->descendant<GraphComponent>( path );
	}

	OtherNodePtr outer;
	DerivedTestNodePtr node;
};

/// One registration of a precedence case.
struct Registration
{
	enum Kind
	{
		Instance,
		Type,
		PlugPath
	};

	// Decides which fields are read: an Instance ignores `typeId`, a Type ignores `path`, and a
	// PlugPath uses both.
	Kind kind;
	/// The type of a Type or PlugPath registration.
	TypeId typeId;
	/// The plug path of a PlugPath registration, or the path below "outer"
	/// of the component of an Instance registration.
	const char *path;
	/// The value's text; null registers a null value.
	const char *value;
};

struct PrecedenceCase
{
	const char *name;
	// Made in this order, which matters to the cases about a pattern registered before or after an
	// exact path.
	std::vector<Registration> registrations;
	/// The path below "outer" of the component looked up.
	const char *lookup;
	/// The expected text, "null" for none.
	const char *expected;
};

} // namespace

// The cases together fix the order of a lookup: the instance value first, then plug paths from the
// nearest ancestor outwards, then the component's own type and its bases. For one ancestor,
// derived types come before base types, and within one type the exact path comes before patterns.
// The first registration found ends the search even if its value is null, which is how a null
// hides what lies behind it.
TEST( MetadataLookupTest, Precedence )
{
	using R = Registration;
	// Each registration reads kind, type, path, value. For "node.in.x", the path is "x" from "in",
	// "in.x" from "node" and "node.in.x" from "outer", so TestPlug's "x" is one step away and
	// beats Node's "in.x" at two. Type rank counts before exactness: DerivedTestNode's pattern
	// "in.*" beats the exact "in.x" of Node, as both apply at the same ancestor. Against
	// OtherNode, "in.x" matches nothing, because the path from "outer" begins with "node".
	const PrecedenceCase cases[] = {
		{ "a base type's value applies to derived types", { { R::Type, NodeTypeId, "", "node" } }, "node", "node" },
		{ "the most derived type wins", { { R::Type, NodeTypeId, "", "base" }, { R::Type, DerivedTestNodeTypeId, "", "derived" }, { R::Type, TestNodeTypeId, "", "middle" } }, "node", "derived" },
		{ "a null from a type hides its bases", { { R::Type, NodeTypeId, "", "base" }, { R::Type, TestNodeTypeId, "", nullptr } }, "node", "null" },
		{ "the instance value wins", { { R::Type, DerivedTestNodeTypeId, "", "type" }, { R::Instance, 0, "node", "instance" } }, "node", "instance" },
		{ "a null instance value hides the type's", { { R::Type, DerivedTestNodeTypeId, "", "type" }, { R::Instance, 0, "node", nullptr } }, "node", "null" },
		{ "unrelated types do not apply", { { R::Type, OtherNodeTypeId, "", "other" } }, "node", "null" },
		{ "a registration on GraphComponent applies to all", { { R::Type, GraphComponentTypeId, "", "any" } }, "node.in.x", "any" },
		{ "a plug's own type", { { R::Type, TestPlugTypeId, "", "testPlug" } }, "node.in", "testPlug" },
		{ "the exact path beats a pattern", { { R::PlugPath, NodeTypeId, "in.*", "pattern" }, { R::PlugPath, NodeTypeId, "in.x", "exact" } }, "node.in.x", "exact" },
		{ "the exact path beats a pattern registered later", { { R::PlugPath, NodeTypeId, "in.x", "exact" }, { R::PlugPath, NodeTypeId, "in.*", "pattern" } }, "node.in.x", "exact" },
		{ "a null exact path hides a pattern", { { R::PlugPath, NodeTypeId, "in.x", nullptr }, { R::PlugPath, NodeTypeId, "in.*", "pattern" } }, "node.in.x", "null" },
		{ "the nearer ancestor beats an exact path", { { R::PlugPath, NodeTypeId, "in.x", "exact" }, { R::PlugPath, TestPlugTypeId, "x", "nearer" } }, "node.in.x", "nearer" },
		{ "for one ancestor the derived type wins", { { R::PlugPath, NodeTypeId, "in.x", "base" }, { R::PlugPath, DerivedTestNodeTypeId, "in.*", "derived" } }, "node.in.x", "derived" },
		{ "the walk goes above the node", { { R::PlugPath, OtherNodeTypeId, "node.in.x", "far" } }, "node.in.x", "far" },
		{ "the nearer node beats the farther", { { R::PlugPath, OtherNodeTypeId, "node.in.x", "far" }, { R::PlugPath, NodeTypeId, "in.x", "near" } }, "node.in.x", "near" },
		{ "paths are relative to the ancestor", { { R::PlugPath, OtherNodeTypeId, "in.x", "wrong" } }, "node.in.x", "null" },
		{ "a plug path beats the plug's own type", { { R::Type, PlugTypeId, "", "type" }, { R::PlugPath, NodeTypeId, "in.x", "path" } }, "node.in.x", "path" },
		{ "the instance beats a plug path", { { R::PlugPath, NodeTypeId, "in.x", "path" }, { R::Instance, 0, "node.in.x", "instance" } }, "node.in.x", "instance" },
		{ "... matches any depth", { { R::PlugPath, NodeTypeId, "in...", "any" } }, "node.in.x.deep", "any" },
		{ "... matches no element", { { R::PlugPath, NodeTypeId, "in...", "any" } }, "node.in", "any" },
		{ "a pattern of a plug type below a nested plug", { { R::PlugPath, TestPlugTypeId, "x.d*", "deep" } }, "node.in.x.deep", "deep" },
		{ "a pattern that does not match", { { R::PlugPath, NodeTypeId, "in.y", "y" }, { R::PlugPath, NodeTypeId, "out*", "out" } }, "node.in.x", "null" },
		{ "plug paths do not apply to the node itself", { { R::PlugPath, OtherNodeTypeId, "node", "path" } }, "node", "null" },
		{ "a path applies to its own plug only", { { R::PlugPath, NodeTypeId, "in.x", "path" } }, "node.in.y", "null" },
	};

	for( size_t i = 0; i < std::size( cases ); ++i )
	{
		const PrecedenceCase &c = cases[i];
		SCOPED_TRACE( c.name );
		// Registrations are process wide: each case has a key of its own.
		const InternedString key( "precedence:" + std::to_string( i ) );
		// Built anew for each case, so that no instance value carries over to the next.
		Graph graph;
		for( const Registration &r : c.registrations )
		{
			// A null text becomes a null value that is still registered below, which differs from
			// registering nothing.
			const ConstDataPtr value = r.value ? stringData( r.value ) : nullptr;
			switch( r.kind )
			{
				case Registration::Instance :
					Metadata::registerValue( graph.component( r.path ), key, value );
					break;
				case Registration::Type :
					Metadata::registerValue( r.typeId, key, value );
					break;
				case Registration::PlugPath :
					Metadata::registerValue( r.typeId, r.path, key, value );
					break;
			}
		}

		EXPECT_EQ( text( Metadata::valueInternal( graph.component( c.lookup ), key ) ), c.expected );
		// A new graph sees the static registrations, not the instance values.
		Graph other;
		const bool anyInstance = std::any_of( c.registrations.begin(), c.registrations.end(), []( const Registration &r ) { return r.kind == Registration::Instance; } );
		// Cases with an instance registration are left out, since the second graph would show what
		// lies behind it: "the instance value wins" would give "type" there instead of "instance".
		if( !anyInstance )
		{
			EXPECT_EQ( text( Metadata::valueInternal( other.component( c.lookup ), key ) ), c.expected );
		}
	}
}

TEST( MetadataLookupTest, PatternsOfOneTypeInTableOrder )
{
	// Among patterns of one type the first in the table's order wins, and
	// that orders by interned-string handle, not by text.
	const InternedString key( "patternOrder" );
	// Both patterns match "in.x" and belong to the same type, so neither ancestor nor type
	// distance can decide between them.
	Metadata::registerValue( OtherNodeTypeId, "in.*", key, stringData( "in.*" ) );
	Metadata::registerValue( OtherNodeTypeId, "*.x", key, stringData( "*.x" ) );

	OtherNodePtr node = new OtherNode;
	node->addChild( new Plug( "in" ) );
	node->getChild<Plug>( "in" )->addChild( new Plug( "x" ) );

	const auto inStar = StringAlgo::matchPatternPath( "in.*", '.' );
	const auto starX = StringAlgo::matchPatternPath( "*.x", '.' );
	// The winner can differ with the order in which strings were interned, so the expected text is
	// worked out with the same comparison instead of being written down.
	const std::string expected = inStar < starX ? "in.*" : "*.x";
	EXPECT_EQ( text( Metadata::valueInternal( node->descendant<Plug>( "in.x" ), key ) ), expected );
}

TEST( MetadataLookupTest, ExactPathBeatsPatternsThatComeFirst )
{
	// Table order follows interned-string handles, which the test cannot
	// choose. Find a leaf name and a pattern matching it that precedes it in
	// the table, so that the exact path can only win by being looked up
	// first: try many pairs, interning them in both orders.
	std::string pattern;
	std::string leaf;
	// Stops at the first usable pair; `pattern` stays empty until one is found.
	for( int k = 0; k < 64 && pattern.empty(); ++k )
	{
		const std::string l = "exactFirst" + std::to_string( k );
		// The star also matches nothing, so for k = 0 the pattern "in.exactFirst0*" matches the
		// leaf "exactFirst0" itself.
		const std::string p = "in." + l + "*";
		StringAlgo::MatchPatternPath patternPath;
		StringAlgo::MatchPatternPath exactPath;
		// Odd rounds create the pattern first, even rounds the exact path. If handles follow the
		// order of interning, in either direction, one of the two kinds of round puts the pattern
		// first.
		if( k % 2 )
		{
			patternPath = StringAlgo::matchPatternPath( p, '.' );
			exactPath = StringAlgo::matchPatternPath( "in." + l, '.' );
		}
		else
		{
			exactPath = StringAlgo::matchPatternPath( "in." + l, '.' );
			patternPath = StringAlgo::matchPatternPath( p, '.' );
		}
		// A pair in the other order is of no use: the exact path would then win by its place in
		// the table alone.
		if( patternPath < exactPath )
		{
			pattern = p;
			leaf = l;
		}
	}
	// Stops the test here, because without such a pair the final check would prove nothing.
	ASSERT_FALSE( pattern.empty() );

	const InternedString key( "exactFirst" );
	Metadata::registerValue( OtherNodeTypeId, pattern, key, stringData( "pattern" ) );
	Metadata::registerValue( OtherNodeTypeId, "in." + leaf, key, stringData( "exact" ) );
	OtherNodePtr node = new OtherNode;
	node->addChild( new Plug( "in" ) );
	node->getChild<Plug>( "in" )->addChild( new Plug( leaf ) );
	EXPECT_EQ( text( Metadata::valueInternal( node->descendant<Plug>( "in." + leaf ), key ) ), "exact" );
}

TEST( MetadataLookupTest, ValueFunctionsRunAtEveryLookup )
{
	const InternedString key( "functions" );
	int calls = 0;
	const GraphComponent *seen = nullptr;
	Metadata::registerValue(
		TestNodeTypeId, key,
		[&]( const GraphComponent *c ) -> ConstDataPtr {
			++calls;
			seen = c;
			return stringData( c->getName() );
		}
	);
	// For a plug path the function receives the plug that is looked up, not the ancestor whose
	// type the path was registered against.
	Metadata::registerValue(
		TestNodeTypeId, "in.x", key,
		[&]( const Plug *p ) -> ConstDataPtr {
			++calls;
			seen = p;
			return stringData( p->relativeName( p->node() ) );
		}
	);

	TestNodePtr node = new TestNode( "n" );
	EXPECT_EQ( text( Metadata::valueInternal( node.get(), key ) ), "n" );
	EXPECT_EQ( seen, node.get() );
	EXPECT_EQ( text( Metadata::valueInternal( node->descendant<Plug>( "in.x" ), key ) ), "in.x" );
	EXPECT_EQ( seen, node->descendant<Plug>( "in.x" ) );
	// The same lookup as the first one, repeated to show that its result was not cached: three
	// lookups make three calls, and registering makes none.
	EXPECT_EQ( text( Metadata::valueInternal( node.get(), key ) ), "n" );
	EXPECT_EQ( calls, 3 );
}

TEST( MetadataLookupTest, ConstantsAreShared )
{
	const InternedString key( "shared" );
	const ConstDataPtr value = stringData( "v" );
	Metadata::registerValue( "sharedTarget", key, value );
	Metadata::registerValue( TestNodeTypeId, key, value );
	Metadata::registerValue( TestNodeTypeId, "out", key, value );
	TestNodePtr node = new TestNode;
	Metadata::registerValue( node->inPlug(), key, value );

	// These compare pointers, so a copy with an equal string would fail. The same object must come
	// back from a string target, a type, a plug path and an instance.
	EXPECT_EQ( Metadata::valueInternal( "sharedTarget", key ), value );
	EXPECT_EQ( Metadata::valueInternal( node.get(), key ), value );
	EXPECT_EQ( Metadata::valueInternal( node->outPlug(), key ), value );
	EXPECT_EQ( Metadata::valueInternal( node->inPlug(), key ), value );
}

TEST( MetadataLookupTest, InstanceOnly )
{
	const InternedString key( "instanceOnly" );
	Metadata::registerValue( TestNodeTypeId, key, stringData( "type" ) );
	Metadata::registerValue( TestNodeTypeId, "in.x", key, stringData( "path" ) );
	TestNodePtr node = new TestNode;
	Plug *x = node->descendant<Plug>( "in.x" );

	// With the last argument true, the type and path values are passed over, although they would
	// apply to these components.
	EXPECT_EQ( text( Metadata::valueInternal( node.get(), key, true ) ), "null" );
	EXPECT_EQ( text( Metadata::valueInternal( x, key, true ) ), "null" );
	EXPECT_EQ( text( Metadata::valueInternal( x, key, false ) ), "path" );

	Metadata::registerValue( x, key, stringData( "instance" ) );
	EXPECT_EQ( text( Metadata::valueInternal( x, key, true ) ), "instance" );
}

TEST( MetadataLookupTest, TypedValues )
{
	TestNodePtr node = new TestNode;
	Metadata::registerValue( node.get(), "typed", new BoolData( true ) );
	Metadata::registerValue( "typedTarget", "colour", new Color3fData( Imath::Color3f( 1, 0, 0 ) ) );

	// Asking for the wrong data type gives null, just like a missing value, while asking for the
	// base class Data accepts whatever is stored.
	EXPECT_FALSE( Metadata::value<StringData>( node.get(), "typed" ) );
	// An assertion, not an expectation, because the next line dereferences the result.
	ASSERT_TRUE( Metadata::value<BoolData>( node.get(), "typed" ) );
	EXPECT_TRUE( Metadata::value<BoolData>( node.get(), "typed" )->readable() );
	EXPECT_TRUE( Metadata::value<Data>( node.get(), "typed" ) );
	EXPECT_FALSE( Metadata::value<Data>( node.get(), "absent" ) );

	EXPECT_EQ( Metadata::value<Color3fData>( "typedTarget", "colour" )->readable(), Imath::Color3f( 1, 0, 0 ) );
	EXPECT_FALSE( Metadata::value<StringData>( "typedTarget", "colour" ) );
	EXPECT_FALSE( Metadata::value<Data>( "neverRegistered", "colour" ) );
}

TEST( MetadataLookupTest, StringTargets )
{
	Metadata::registerValue( "targetA", "key", stringData( "a" ) );
	Metadata::registerValue( "targetB", "key", stringData( "b" ) );
	EXPECT_EQ( text( Metadata::valueInternal( "targetA", "key" ) ), "a" );
	EXPECT_EQ( text( Metadata::valueInternal( "targetB", "key" ) ), "b" );
	EXPECT_EQ( text( Metadata::valueInternal( "targetA", "other" ) ), "null" );
	EXPECT_EQ( text( Metadata::valueInternal( "targetC", "key" ) ), "null" );

	// Registering again under the same target and key replaces the constant with the function; the
	// two do not exist side by side.
	Metadata::registerValue( "targetA", "key", []() -> ConstDataPtr { return stringData( "function" ); } );
	EXPECT_EQ( text( Metadata::valueInternal( "targetA", "key" ) ), "function" );

	Metadata::deregisterValue( "targetA", "key" );
	EXPECT_EQ( text( Metadata::valueInternal( "targetA", "key" ) ), "null" );
	EXPECT_EQ( text( Metadata::valueInternal( "targetB", "key" ) ), "b" );
}

namespace
{

// Keeps the keys that start with `prefix`, in their order. The filter lets a test compare exact
// lists although components also report keys that others registered against their types. The
// default prefix keeps all keys.
std::vector<std::string> names( const std::vector<InternedString> &keys, const std::string &prefix = "" )
{
	std::vector<std::string> result;
	for( const auto &key : keys )
	{
		if( key.string().compare( 0, prefix.size(), prefix ) == 0 )
		{
			result.push_back( key.string() );
		}
	}
	return result;
}

} // namespace

TEST( MetadataLookupTest, RegisteredValuesOfStringTargets )
{
	Metadata::registerValue( "listTarget", "a", stringData( "1" ) );
	Metadata::registerValue( "listTarget", "b", stringData( "2" ) );
	Metadata::registerValue( "listTarget", "c", stringData( "3" ) );
	// Registering again keeps the place; removing and registering puts last.
	Metadata::registerValue( "listTarget", "a", stringData( "4" ) );
	// The order goes from a, b, c to a, c here, and to a, c, b with the next line.
	Metadata::deregisterValue( "listTarget", "b" );
	Metadata::registerValue( "listTarget", "b", stringData( "5" ) );

	// Starts with an entry of its own to show that registeredValues appends and does not clear the
	// vector.
	std::vector<InternedString> keys = { "kept" };
	Metadata::registeredValues( "listTarget", keys );
	EXPECT_EQ( names( keys ), ( std::vector<std::string>{ "kept", "a", "c", "b" } ) );
	EXPECT_EQ( text( Metadata::valueInternal( "listTarget", "a" ) ), "4" );

	Metadata::registeredValues( "neverRegisteredTarget", keys );
	EXPECT_EQ( keys.size(), 4u );
}

TEST( MetadataLookupTest, RegisteredValuesOfComponents )
{
	Graph graph;
	Plug *x = graph.x();

	// Type keys, base-most type first.
	Metadata::registerValue( GraphComponentTypeId, "list:gc", stringData( "" ) );
	Metadata::registerValue( PlugTypeId, "list:plug", stringData( "" ) );
	// Plug-path keys: the farthest ancestor first, base types before
	// derived ones, each entry's keys in registration order.
	Metadata::registerValue( TestPlugTypeId, "x", "list:nearest", stringData( "" ) );
	Metadata::registerValue( DerivedTestNodeTypeId, "in.x", "list:derived", stringData( "" ) );
	Metadata::registerValue( NodeTypeId, "in.x", "list:node1", stringData( "" ) );
	Metadata::registerValue( NodeTypeId, "in.x", "list:node2", stringData( "" ) );
	Metadata::registerValue( OtherNodeTypeId, "node.in.x", "list:farthest", stringData( "" ) );
	Metadata::registerValue( NodeTypeId, "in.y", "list:unmatched", stringData( "" ) );
	// Instance keys last, persistent or not; a key registered in two ways is
	// listed twice.
	Metadata::registerValue( x, "list:instance1", stringData( "" ), true );
	Metadata::registerValue( x, "list:instance2", stringData( "" ), false );
	// Already registered for the Plug type above, so this is the key that shows up twice.
	Metadata::registerValue( x, "list:plug", stringData( "" ), true );

	std::vector<InternedString> keys;
	Metadata::registeredValues( x, keys );
	EXPECT_EQ(
		names( keys, "list:" ),
		( std::vector<std::string>{
			"list:gc", "list:plug",
			"list:farthest", "list:node1", "list:node2", "list:derived", "list:nearest",
			"list:instance1", "list:instance2", "list:plug"
		} )
	);

	keys.clear();
	// Persistent-only filters just the instance keys: "list:instance2" goes, while the keys from
	// types and plug paths all stay.
	Metadata::registeredValues( x, keys, false, true );
	EXPECT_EQ(
		names( keys, "list:" ),
		( std::vector<std::string>{
			"list:gc", "list:plug",
			"list:farthest", "list:node1", "list:node2", "list:derived", "list:nearest",
			"list:instance1", "list:plug"
		} )
	);

	keys = { "kept" };
	Metadata::registeredValues( x, keys, true, false );
	// No prefix is needed here, since instance-only leaves out whatever is registered against the
	// types.
	EXPECT_EQ( names( keys ), ( std::vector<std::string>{ "kept", "list:instance1", "list:instance2", "list:plug" } ) );

	keys.clear();
	// The node sees "list:gc" through its type, but no value was registered on this node itself.
	Metadata::registeredValues( graph.node.get(), keys, true );
	EXPECT_TRUE( keys.empty() );
}

TEST( MetadataLookupTest, ComponentsWithMetadata )
{
	const InternedString key( "withMetadata" );
	ScriptNodePtr script = new ScriptNode;
	NodePtr box = new OtherNode( "box" );
	NodePtr a = new TestNode( "a" );
	NodePtr b = new TestNode( "b" );
	NodePtr c = new TestNode( "c" );
	script->addChild( box );
	box->addChild( a );
	script->addChild( b );
	script->addChild( c );

	// The root has a value of its own, so its absence from the results shows that it is skipped
	// and not merely empty.
	Metadata::registerValue( script.get(), key, stringData( "root" ) );
	Metadata::registerValue( box.get(), key, stringData( "box" ) );
	Metadata::registerValue( a.get(), key, stringData( "a" ) );
	// A registered null counts for the instance-only search, so "c" appears there, but not in the
	// search by value.
	Metadata::registerValue( c.get(), key, nullptr );
	Metadata::registerValue( a->userPlug(), key, stringData( "aUser" ) );
	Metadata::registerValue( box->userPlug(), key, stringData( "boxUser" ) );
	// Gives a value to "in.y" of the three TestNodes without any instance registration. "box" is
	// an OtherNode and gets none.
	Metadata::registerValue( TestNodeTypeId, "in.y", key, stringData( "y" ) );

	auto nodeNames = []( const std::vector<Node *> &nodes ) {
		std::vector<std::string> result;
		for( Node *n : nodes )
		{
			result.push_back( n->getName() );
		}
		return result;
	};
	auto plugNames = []( const std::vector<Plug *> &plugs, const GraphComponent *root ) {
		std::vector<std::string> result;
		for( Plug *p : plugs )
		{
			result.push_back( p->relativeName( root ) );
		}
		return result;
	};

	// Depth first, the root left out, null values not counted.
	EXPECT_EQ( nodeNames( Metadata::nodesWithMetadata( script.get(), key ) ), ( std::vector<std::string>{ "box", "a" } ) );
	// Follows the tree: "box" with its user plug, then "a" inside it, then "b" and "c". The names
	// are relative to the script, which tells the three "in.y" plugs apart.
	EXPECT_EQ(
		plugNames( Metadata::plugsWithMetadata( script.get(), key ), script.get() ),
		( std::vector<std::string>{ "box.user", "box.a.user", "box.a.in.y", "b.in.y", "c.in.y" } )
	);

	// Instance values only, null included, in no particular order.
	auto sorted = []( std::vector<std::string> v ) {
		std::sort( v.begin(), v.end() );
		return v;
	};
	EXPECT_EQ( sorted( nodeNames( Metadata::nodesWithMetadata( script.get(), key, true ) ) ), ( std::vector<std::string>{ "a", "box", "c" } ) );
	// Starting from "box" leaves out "box" itself, and "c" lies outside it, so only "a" remains.
	EXPECT_EQ( sorted( nodeNames( Metadata::nodesWithMetadata( box.get(), key, true ) ) ), ( std::vector<std::string>{ "a" } ) );
	// The "in.y" plugs are gone, because their value comes from a plug path and not from the plugs
	// themselves.
	EXPECT_EQ( sorted( plugNames( Metadata::plugsWithMetadata( script.get(), key, true ), script.get() ) ), ( std::vector<std::string>{ "box.a.user", "box.user" } ) );
}
