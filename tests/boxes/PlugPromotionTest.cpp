/*
 * Runs plug promotion, the making of a plug on an outer node that stands for one on an inner node,
 * against two copies of the same inner node: one in a node that answers to the box type id and one
 * in a plain node. The fixture builds the graph, then the tests promote and unpromote plugs and
 * compare child names, connections, flags and metadata with what was there before. Tables of cases
 * look plugs up by path, and an empty path stands for a null plug. Set-up work is done outside any
 * undo scope, so it leaves nothing to undo.
 */
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/TypeIds.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace Korvel;
using namespace GraphTest;
using namespace Tavrix;

namespace
{

/// Answers to the box type id, as a box does, without being one: promotion
/// asks no more of an external node than that.
class BoxLike : public Node
{

	public :

		explicit BoxLike( const std::string &name )
			:	Node( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( BoxLike, BoxTypeId, "PlugPromotionTest::BoxLike", Korvel::Node )

};

// The default is 0 and the range is that of int itself, so no value a test sets is clamped.
IntPlugPtr intPlug( const std::string &name, Plug::Direction direction = Plug::In, unsigned flags = Plug::Default )
{
	return new IntPlug( name, direction, 0, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max(), flags );
}

// The flags given here go to the container alone, and the children keep their own. That is how a
// container that is not serialisable can hold a child that is, and the other way round.
PlugPtr compound( const std::string &name, Plug::Direction direction, std::vector<PlugPtr> children, unsigned flags = Plug::Default )
{
	PlugPtr result = new Plug( name, direction, flags );
	for( const auto &child : children )
	{
		result->addChild( child );
	}
	return result;
}

/// A node "inner" inside `external`, with plugs for every rule of promotion.
Node *addInner( Node *external )
{
	// The smart pointer keeps the node alive until the external node has taken it as a child. The
	// raw pointer returned at the end stays valid only while that parent holds it.
	NodePtr inner = new Node( "inner" );
	inner->addChild( intPlug( "i" ) );
	inner->addChild( compound( "c", Plug::In, { intPlug( "a" ), intPlug( "b" ) } ) );
	inner->addChild( intPlug( "o", Plug::Out ) );
	// An output that is not serialisable, with a typed compound inside.
	inner->addChild( compound( "oc", Plug::Out, { new V3fPlug( "v", Plug::Out ) }, Plug::Default & ~Plug::Serialisable ) );
	// Fails two rules; the first decides.
	inner->addChild( intPlug( "nonSerialisable", Plug::In, Plug::Cacheable ) );
	// Serialisable but closed to inputs, so it passes the serialisability rule and is stopped by
	// the next one.
	inner->addChild( intPlug( "noInputs", Plug::In, Plug::Default & ~Plug::AcceptsInputs ) );
	inner->addChild( intPlug( "driven" ) );
	inner->addChild( compound( "childDriven", Plug::In, { intPlug( "x" ) } ) );
	// The container is serialisable and only its child is not. Promotion accepts it, because that
	// rule looks at the plug promoted and not at what is inside, while an input on a child does
	// count.
	inner->addChild( compound( "childNotSerialisable", Plug::In, { intPlug( "x", Plug::In, Plug::Default & ~Plug::Serialisable ) } ) );
	// Together with the next line this gives "o" two outputs, both inside the node. They make
	// "driven" and "childDriven" refuse promotion without counting as promotions themselves.
	inner->getChild<Plug>( "driven" )->setInput( inner->getChild<Plug>( "o" ) );
	inner->descendant<Plug>( "childDriven.x" )->setInput( inner->getChild<Plug>( "o" ) );
	external->addChild( inner );
	return inner.get();
}

/// The instance values of a component whose keys mention "promo", as
/// "key=value" (with "+" for persistent ones), then those of its
/// descendants after their relative paths.
std::vector<std::string> promoValues( const GraphComponent *component )
{
	// Own keys come first, in the order the registry lists them, followed by the children in child
	// order. The callers compare whole vectors, so this order is part of what they check.
	std::vector<std::string> result;
	std::vector<InternedString> keys, persistentKeys;
	Metadata::registeredValues( component, keys, /* instanceOnly = */ true );
	Metadata::registeredValues( component, persistentKeys, /* instanceOnly = */ true, /* persistentOnly = */ true );
	for( const auto &key : keys )
	{
		// The text may stand anywhere in the key, so "layout:promo" is listed too, and so would be
		// a "promo:optIn:promotable" that was copied by mistake.
		if( key.string().find( "promo" ) == std::string::npos )
		{
			continue;
		}
		// The lookup asks for string data, and a null result prints as "?" instead of dropping the
		// key, so an unexpected key still makes a comparison fail.
		auto value = Metadata::value<StringData>( component, key, true );
		const bool persistent = std::find( persistentKeys.begin(), persistentKeys.end(), key ) != persistentKeys.end();
		result.push_back( key.string() + "=" + ( value ? value->readable() : "?" ) + ( persistent ? "+" : "" ) );
	}
	for( const auto &child : component->children() )
	{
		// Each level of the recursion puts its child's name in front. A key on "v.x" comes back
		// from "x" as "promo:key=leaf", from "v" as "x.promo:key=leaf" and from the top as
		// "v.x.promo:key=leaf".
		for( const auto &line : promoValues( child.get() ) )
		{
			result.push_back( child->getName().string() + "." + line );
		}
	}
	return result;
}

using Lines = std::vector<std::string>;

/// A script holding a box-like node and a plain node, each with an "inner"
/// node inside, and a plug "top" on the script itself, which has no
/// external node.
class PlugPromotionTest : public testing::Test
{

	protected :

		PlugPromotionTest()
			:	script( new ScriptNode( "script" ) ), box( new BoxLike( "box" ) ), plain( new Node( "plain" ) )
		{
			// The nodes must be in the script, since paths are resolved from it and the expected
			// messages carry full names such as "script.box.inner.i".
			script->addChild( box );
			script->addChild( plain );
			script->addChild( intPlug( "top" ) );
			inner = addInner( box.get() );
			plainInner = addInner( plain.get() );
			// Takes children of either direction, as the "user" plug does.
			plain->addChild( new Plug( "holder", Plug::In, Plug::Default & ~Plug::AcceptsInputs ) );
		}

		// Paths are relative to the script. The empty path gives null, which the case tables use
		// both for a null plug and for a parent that is left to the default.
		Plug *plug( const std::string &path ) { return path.empty() ? nullptr : script->descendant<Plug>( path ); }

		ScriptNodePtr script;
		NodePtr box;
		NodePtr plain;
		// Not owning: the box and the plain node hold these two as children.
		Node *inner;
		Node *plainInner;

};

TEST_F( PlugPromotionTest, InputsDriveTheirPlugFromOutsideWithTheirValue )
{
	// The values are set before promotion, because afterwards the inner plugs take theirs from the
	// external ones.
	inner->getChild<IntPlug>( "i" )->setValue( 5 );
	inner->descendant<IntPlug>( "c.a" )->setValue( 3 );

	Plug *i = PlugAlgo::promote( inner->getChild<Plug>( "i" ) );
	Plug *c = PlugAlgo::promote( inner->getChild<Plug>( "c" ) );
	// The "user" plug comes first because the node has it before anything is added, and promoted
	// plugs go to the end in the order of the calls.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "i", "c" } ) );
	EXPECT_EQ( inner->getChild<Plug>( "i" )->getInput(), i );
	// Promoting a compound connects its children pairwise, so "c.b" is driven by the external "b"
	// and not just "c" by "c".
	EXPECT_EQ( inner->descendant<Plug>( "c.b" )->getInput(), c->getChild( "b" ) );
	EXPECT_EQ( static_cast<IntPlug *>( i )->getValue(), 5 );
	EXPECT_EQ( c->descendant<IntPlug>( "a" )->getValue(), 3 );
	EXPECT_TRUE( PlugAlgo::isPromoted( inner->getChild<Plug>( "i" ) ) );
	EXPECT_TRUE( PlugAlgo::isPromoted( inner->descendant<Plug>( "c.a" ) ) );

	// A child is named by its path; a given name is kept.
	PlugAlgo::promote( plainInner->descendant<Plug>( "c.a" ) );
	// The second child is promoted on its own too, which leaves two separate plugs on the plain
	// node: "c_a" from the path and "renamed" as given.
	PlugAlgo::promoteWithName( plainInner->descendant<Plug>( "c.b" ), "renamed" );
	EXPECT_EQ( childNames( plain.get() ), Lines( { "user", "inner", "holder", "c_a", "renamed" } ) );
	EXPECT_EQ( plainInner->descendant<Plug>( "c.b" )->getInput(), plain->getChild( "renamed" ) );
}

TEST_F( PlugPromotionTest, OutputsAreDrivenFromInside )
{
	Plug *o = inner->getChild<Plug>( "o" );
	Plug *external = PlugAlgo::promote( o );
	EXPECT_EQ( external->getName(), "o" );
	EXPECT_EQ( external->direction(), Plug::Out );
	// The connection runs the other way from that of an input: the external plug has the inner one
	// as its input, so the inner plug gains an output and keeps its own input free.
	EXPECT_EQ( external->getInput(), o );
	EXPECT_TRUE( PlugAlgo::isPromoted( o ) );
}

TEST_F( PlugPromotionTest, MetadataIsFilteredByPatternsAndOptOuts )
{
	Plug *c = inner->getChild<Plug>( "c" );
	// Each pair is a key and its value. A key can be held back by the exclusion patterns or by a
	// companion key ending in ":promotable" whose value is false. The companion counts only as
	// bool data: "promo:odd" has the string "false" there and is copied all the same.
	const std::vector<std::pair<std::string, ConstDataPtr>> registrations = {
		{ "promo:plain", new StringData( "copied" ) },
		{ "layout:promo", new StringData( "excluded" ) },
		{ "promo:skipped", new StringData( "excluded" ) },
		{ "promo:optOut", new StringData( "optedOut" ) },
		{ "promo:optOut:promotable", new BoolData( false ) },
		{ "promo:optIn", new StringData( "copied" ) },
		{ "promo:optIn:promotable", new BoolData( true ) },
		{ "promo:odd", new StringData( "copied" ) },
		{ "promo:odd:promotable", new StringData( "false" ) },
	};
	for( const auto &r : registrations )
	{
		Metadata::registerValue( c, r.first, r.second );
	}
	// Each child answers for itself.
	Metadata::registerValue( c->getChild( "a" ), "promo:child", new StringData( "copied" ) );
	// The same key is copied from "a" and held back on "b", so the opt-out is looked up on the
	// plug that has the key and not on the compound being promoted.
	Metadata::registerValue( c->getChild( "b" ), "promo:child", new StringData( "optedOut" ) );
	Metadata::registerValue( c->getChild( "b" ), "promo:child:promotable", new BoolData( false ) );

	// A null parent leaves the choice to promotion. The last argument is a list of exclusion
	// patterns separated by spaces: "layout:*" takes out "layout:promo" and "promo:sk*" takes out
	// "promo:skipped".
	Plug *external = PlugAlgo::promote( c, nullptr, "layout:* promo:sk*" );
	// The companion keys contain "promo" as well, so their absence here shows that they are not
	// carried over.
	EXPECT_EQ( promoValues( external ), Lines( { "promo:plain=copied+", "promo:optIn=copied+", "promo:odd=copied+", "a.promo:child=copied+" } ) );
}

TEST_F( PlugPromotionTest, BoxesAndUserPlugsGetDynamicPlugsAndPersistentMetadata )
{
	struct Case
	{
		const char *external;
		const char *parent;
		// Decides two things at once: whether the external plug gains the Dynamic flag and whether
		// its copied metadata is persistent.
		bool dynamic;
	};
	const Case cases[] = {
		{ "box", "", true },
		{ "plain", "plain.user", true },
		{ "plain", "", false },
		{ "plain", "plain.holder", false },
	};

	// The plain node's "oc" is promoted three times, so each pass has to undo its promotion at the
	// end. Without that, the next one would be refused as already promoted.
	for( const auto &c : cases )
	{
		SCOPED_TRACE( std::string( c.external ) + " " + c.parent );
		Plug *oc = plug( std::string( c.external ) + ".inner.oc" );
		Metadata::registerValue( oc, "promo:key", new StringData( "top" ) );
		Metadata::registerValue( oc->descendant( "v.x" ), "promo:key", new StringData( "leaf" ) );

		Plug *external = PlugAlgo::promote( oc, plug( c.parent ) );
		// An empty path means that no parent was given, and the external node itself is then
		// expected.
		EXPECT_EQ( external->parent(), c.parent[0] ? plug( c.parent ) : script->getChild( c.external ) );
		// "oc" lacks the Serialisable flag, but the full default set is expected here, so a
		// dynamic external plug gets it back.
		if( c.dynamic )
		{
			// Plain containers are dynamic throughout; a typed plug's own
			// children are not.
			EXPECT_EQ( external->getFlags(), Plug::Default | Plug::Dynamic );
			EXPECT_TRUE( external->getChild<Plug>( "v" )->getFlags( Plug::Dynamic ) );
			EXPECT_FALSE( external->descendant<Plug>( "v.x" )->getFlags( Plug::Dynamic ) );
			EXPECT_EQ( promoValues( external ), Lines( { "promo:key=top+", "v.x.promo:key=leaf+" } ) );
		}
		else
		{
			// Without the dynamic treatment the flags are carried over as they are, so the
			// external plug is not serialisable either, and its metadata is not persistent.
			EXPECT_EQ( external->getFlags(), oc->getFlags() );
			EXPECT_FALSE( external->getChild<Plug>( "v" )->getFlags( Plug::Dynamic ) );
			EXPECT_EQ( promoValues( external ), Lines( { "promo:key=top", "v.x.promo:key=leaf" } ) );
		}
		PlugAlgo::unpromote( oc );
	}
}

TEST_F( PlugPromotionTest, RefusalsNameTheFirstRuleBrokenAndChangeNothing )
{
	// These two give the table its "already promoted" rows. "i" is refused for itself, and "c"
	// because its child "a" is promoted, which is why that message names "c.a".
	PlugAlgo::promote( inner->getChild<Plug>( "i" ) );
	PlugAlgo::promote( inner->descendant<Plug>( "c.a" ) );

	struct Case
	{
		const char *plug;
		const char *parent;
		// Empty for a plug that can be promoted.
		const char *message;
	};
	// The refused rows leave the graph as it was, so their order is free. The rows with an empty
	// message do promote and change the box for the rows that follow.
	const Case cases[] = {
		{ "", "", "Cannot promote null plug" },
		{ "box.inner.i", "", "Cannot promote plug \"script.box.inner.i\" as it is already promoted." },
		{ "box.inner.c", "", "Cannot promote plug \"script.box.inner.c.a\" as it is already promoted." },
		{ "box.inner.nonSerialisable", "", "Cannot promote plug \"script.box.inner.nonSerialisable\" as it is not serialisable." },
		{ "box.inner.noInputs", "", "Cannot promote plug \"script.box.inner.noInputs\" as it does not accept inputs." },
		{ "box.inner.driven", "", "Cannot promote plug \"script.box.inner.driven\" as it already has an input." },
		{ "box.inner.childDriven", "", "Cannot promote plug \"script.box.inner.childDriven.x\" as it already has an input." },
		{ "top", "", "Cannot promote plug \"script.top\" as there is no external node." },
		{ "box.inner.o", "box.inner.oc", "Cannot promote plug \"script.box.inner.o\" because parent \"script.box.inner.oc\" is not a descendant of \"script.box\"." },
		{ "box.inner.o", "plain.user", "Cannot promote plug \"script.box.inner.o\" because parent \"script.plain.user\" is not a descendant of \"script.box\"." },
		{ "box.inner.childNotSerialisable", "", "" },
		{ "box.inner.oc", "", "" },
		{ "box.inner.o", "box.user", "" },
	};

	for( const auto &c : cases )
	{
		SCOPED_TRACE( std::string( c.plug ) + " " + c.parent );
		Plug *p = plug( c.plug );
		Plug *parent = plug( c.parent );
		// The query has to agree with the call below: true exactly when the row has no message.
		EXPECT_EQ( PlugAlgo::canPromote( p, parent ), !c.message[0] );
		// Taken anew in each pass, since the two promotions above and the accepted rows add
		// children to the box or to its "user" plug.
		const Lines boxChildren = childNames( box.get() );
		const Plug *input = p ? p->getInput() : nullptr;

		// Declared outside the lambdas so that the result can be checked after either branch. It
		// stays null when promotion throws.
		Plug *external = nullptr;
		if( c.message[0] )
		{
			EXPECT_THROWS_WITH_TEXT( Exception, [&] { external = PlugAlgo::promote( p, parent ); }, c.message );
		}
		else
		{
			EXPECT_NO_THROW( external = PlugAlgo::promote( p, parent ) );
		}
		if( c.message[0] )
		{
			EXPECT_EQ( childNames( box.get() ), boxChildren );
			EXPECT_EQ( p ? p->getInput() : nullptr, input );
		}
		else
		{
			EXPECT_TRUE( PlugAlgo::isPromoted( p ) );
			// The cast gives both branches of the conditional a common type, as a plug pointer and
			// a node pointer have none of their own.
			EXPECT_EQ( external->parent(), parent ? static_cast<GraphComponent *>( parent ) : box.get() );
		}
	}
}

TEST_F( PlugPromotionTest, UnpromoteRemovesTheExternalPlugOnceNothingOfItIsConnected )
{
	PlugAlgo::promote( inner->getChild<Plug>( "i" ) );
	PlugAlgo::promote( inner->getChild<Plug>( "o" ) );
	// This pointer is good only while the external compound exists. Its last use is before the
	// second child is unpromoted.
	Plug *c = PlugAlgo::promote( inner->getChild<Plug>( "c" ) );
	PlugAlgo::promote( inner->getChild<Plug>( "childNotSerialisable" ), box->userPlug() );
	PlugAlgo::promote( inner->getChild<Plug>( "oc" ), box->userPlug() );

	PlugAlgo::unpromote( inner->getChild<Plug>( "i" ) );
	PlugAlgo::unpromote( inner->getChild<Plug>( "o" ) );
	EXPECT_EQ( inner->getChild<Plug>( "i" )->getInput(), nullptr );
	EXPECT_FALSE( PlugAlgo::isPromoted( inner->getChild<Plug>( "o" ) ) );
	// Each of these plugs was the only thing its promotion made, so both are gone, while "c" is
	// untouched.
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "c" } ) );

	// While "b" is connected, the compound stays.
	PlugAlgo::unpromote( inner->descendant<Plug>( "c.a" ) );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner", "c" } ) );
	EXPECT_EQ( inner->descendant<Plug>( "c.a" )->getInput(), nullptr );
	EXPECT_EQ( inner->descendant<Plug>( "c.b" )->getInput(), c->getChild( "b" ) );
	EXPECT_FALSE( PlugAlgo::isPromoted( inner->descendant<Plug>( "c.a" ) ) );
	// With "b" cut off, nothing in the external compound is connected any more, and it goes as a
	// whole, including the "a" that was unpromoted before.
	PlugAlgo::unpromote( inner->descendant<Plug>( "c.b" ) );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );

	// Below the "user" plug the walk stops at it, and takes the compound
	// that was promoted with its child.
	PlugAlgo::unpromote( inner->descendant<Plug>( "childNotSerialisable.x" ) );
	PlugAlgo::unpromote( inner->getChild<Plug>( "oc" ) );
	// The "user" plug is left empty but stays in place, as the next check shows.
	EXPECT_EQ( childNames( box->userPlug() ), Lines() );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );
}

TEST_F( PlugPromotionTest, UnpromoteRefusesPlugsThatAreNotPromoted )
{
	struct Case
	{
		const char *plug;
		const char *message;
	};
	const Case cases[] = {
		{ "", "Cannot unpromote null plug" },
		{ "box.inner.o", "Cannot unpromote plug \"script.box.inner.o\" as it has not been promoted." },
		{ "box.inner.driven", "Cannot unpromote plug \"script.box.inner.driven\" as it has not been promoted." },
		{ "top", "Cannot unpromote plug \"script.top\" as it has not been promoted." },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.plug );
		Plug *p = plug( c.plug );
		const Plug *input = p ? p->getInput() : nullptr;
		// The query takes null and answers false, where the call below throws. "driven" has an
		// input, but from a plug in its own node, so it does not count as promoted.
		EXPECT_FALSE( PlugAlgo::isPromoted( p ) );
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { PlugAlgo::unpromote( p ); }, c.message );
		EXPECT_EQ( p ? p->getInput() : nullptr, input );
	}
	// The two connections made in the set-up, to "driven" and to "childDriven.x", have survived
	// the refused calls.
	EXPECT_EQ( inner->getChild<Plug>( "o" )->outputs().size(), 2u );
}

TEST_F( PlugPromotionTest, PromotionIsOneUndoStep )
{
	Plug *c = inner->getChild<Plug>( "c" );
	// Registered outside an undo scope, so it is not a step of its own. The assertion below makes
	// sure that the history starts empty.
	Metadata::registerValue( c->getChild( "a" ), "promo:key", new StringData( "a" ) );
	const Lines innerValues = promoValues( inner );
	ASSERT_FALSE( script->undoAvailable() );

	{
		// The step is complete when the scope ends, so the inner block has to close before
		// anything is undone.
		UndoScope scope( script );
		PlugAlgo::promote( c );
	}
	const Lines promoted = promoValues( box->getChild( "c" ) );
	EXPECT_EQ( promoted, Lines( { "a.promo:key=a+" } ) );

	script->undo();
	// One undo has emptied the history, so the new plug, its connections and its metadata were all
	// recorded as a single step.
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( childNames( box.get() ), Lines( { "user", "inner" } ) );
	EXPECT_EQ( c->getInput(), nullptr );
	EXPECT_EQ( c->getChild<Plug>( "a" )->getInput(), nullptr );
	EXPECT_EQ( promoValues( inner ), innerValues );

	script->redo();
	EXPECT_TRUE( PlugAlgo::isPromoted( c ) );
	// The external plug is looked up by name again, and the copied metadata must have come back
	// with it.
	EXPECT_EQ( promoValues( box->getChild( "c" ) ), promoted );

	{
		UndoScope scope( script );
		PlugAlgo::unpromote( c );
	}
	script->undo();
	EXPECT_TRUE( PlugAlgo::isPromoted( c ) );
	// The connection of the compound itself is restored, not just those of its children.
	EXPECT_EQ( c->getInput(), box->getChild( "c" ) );
}

} // namespace
