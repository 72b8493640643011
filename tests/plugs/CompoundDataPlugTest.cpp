/*
 * Checks the plug that describes compound data as a list of NameValuePlug members, each with a
 * name child, a value child and sometimes an "enabled" switch. Data goes in through addMembers(),
 * which makes a member per entry, and comes out through fillCompoundData(), fillCompoundObject()
 * or memberDataAndName(), which read the members' current values. The hash has to follow whatever
 * those calls read, because computed results depend on it. A small compute node at the end runs
 * the conversion inside a real computation, with a connected value and a name that refers to a
 * context variable.
 */
#include "PlugTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/PassThroughComputeNode.h"
#include "support/TestTypeIds.h"

#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <map>
#include <set>
#include <string>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using namespace PlugTest;

namespace
{

// Builds a member whose entry name is the given name but whose plug name is "member" whatever is
// passed. Siblings therefore clash and are renumbered when added to one parent. The value sits at
// child index 1, which the tests use to reach it; withSwitch adds an enabled plug, initially on.
NameValuePlugPtr intMember( const std::string &name, int value, bool withSwitch = false )
{
	IntDataPtr data = new IntData( value );
	if( withSwitch )
	{
		return new NameValuePlug( name, data.get(), true, "member", Plug::In, Plug::Default | Plug::Dynamic );
	}
	return new NameValuePlug( name, data.get(), "member", Plug::In, Plug::Default | Plug::Dynamic );
}

/// The plug name of each member, by the text its name plug holds.
std::map<std::string, std::string> memberNames( const CompoundDataPlug *plug )
{
	std::map<std::string, std::string> result;
	for( const GraphComponentPtr &child : plug->children() )
	{
		// The cast is unchecked, so the helper needs a plug whose children are NameValuePlugs.
		const NameValuePlug *member = static_cast<const NameValuePlug *>( child.get() );
		// Members that share a name text collapse into one entry, the last one visited winning.
		result[member->namePlug()->getValue()] = member->getName();
	}
	return result;
}

// Reads an entry as an int. A missing entry is recorded as a failure and read as 0, so the calling
// test carries on; an entry of another data type must not be asked for, because the cast is
// unchecked.
int intEntry( const CompoundDataMap &map, const std::string &name )
{
	auto it = map.find( name );
	if( it == map.end() )
	{
		ADD_FAILURE() << "no entry " << name;
		return 0;
	}
	return static_cast<const IntData *>( it->second.get() )->readable();
}

using CompoundDataPassThrough = TestSupport::PassThroughComputeNode<CompoundDataPlug, AtomicCompoundDataPlug>;

/// "out" is the compound data that the members of "in" make.
class CompoundDataNode : public CompoundDataPassThrough
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( CompoundDataNode, TestSupport::CompoundDataNodeTypeId, "PlugsTest::CompoundDataNode", CompoundDataPassThrough )

	public :

		// The output starts from an empty CompoundData, which is its default value.
		CompoundDataNode()
			:	PassThroughComputeNode( "CompoundDataNode", new CompoundDataPlug( "in" ), new AtomicCompoundDataPlug( "out", Plug::Out, new CompoundData ) )
		{
		}

		// Handles the output plug itself and leaves other outputs to the base class. The context
		// is not handed to the conversion: the members are read in whichever context is current
		// during the compute.
		void compute( ValuePlug *output, const Context *context ) const override
		{
			if( output == outPlug() )
			{
				// A new object for each compute, so filling it cannot alter a result handed out
				// earlier.
				CompoundDataPtr result = new CompoundData;
				inPlug()->fillCompoundData( result->writable() );
				static_cast<AtomicCompoundDataPlug *>( output )->setValue( result );
				return;
			}
			PassThroughComputeNode::compute( output, context );
		}

};

TAVRIX_DECLARE_PTR( CompoundDataNode )

const Tavrix::TypeDescription<CompoundDataNode> g_compoundDataNodeTypeDescription;

} // namespace

TEST( CompoundDataPlugTest, AcceptsOnlyMembers )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	// A member is accepted before it has children, since it may be filled in later. Being a
	// NameValuePlug is not enough, though: the one with direction Out is refused by this input
	// plug.
	expectAcceptsChildren( plug.get(), {
		{ new NameValuePlug( "childless" ), true },
		{ intMember( "a", 1 ), true },
		{ new ValuePlug, false },
		{ new StringPlug, false },
		{ new CompoundDataPlug, false },
		{ new NameValuePlug( "output", Plug::Out ), false },
	} );
}

TEST( CompoundDataPlugTest, AddMembers )
{
	CompoundDataPtr data = new CompoundData;
	data->writable()["a b"] = new IntData( 1 );
	data->writable()["c-d"] = new StringData( "two" );

	CompoundDataPlugPtr named = new CompoundDataPlug;
	// With the flag set, plug names are derived from the entry names, and characters that a plug
	// name cannot hold become underscores. Without it, as further down, members are numbered from
	// "member1".
	named->addMembers( data.get(), true );
	EXPECT_EQ( memberNames( named.get() ), ( std::map<std::string, std::string>( { { "a b", "a_b" }, { "c-d", "c_d" } } ) ) );

	CompoundDataPlugPtr unnamed = new CompoundDataPlug;
	unnamed->addMembers( data.get() );
	// Compared as sets, so the test does not depend on the order in which the map hands over its
	// entries.
	EXPECT_EQ( ( std::set<std::string>( { unnamed->getChild( 0 )->getName(), unnamed->getChild( 1 )->getName() } ) ), ( std::set<std::string>( { "member1", "member2" } ) ) );

	for( const GraphComponentPtr &child : unnamed->children() )
	{
		const NameValuePlug *member = static_cast<const NameValuePlug *>( child.get() );
		EXPECT_EQ( member->direction(), Plug::In );
		EXPECT_EQ( member->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
		EXPECT_EQ( member->enabledPlug(), nullptr );
		// The entry's data becomes the default of the value plug rather than a value set on top of
		// it, so a new member counts as unedited.
		EXPECT_TRUE( member->isSetToDefault() );
		const std::string name = member->namePlug()->getValue();
		// The expected data is looked up by the member's own name text, since index 0 may hold
		// either entry.
		EXPECT_TRUE( member->getChild<ValuePlug>( 1 )->defaultObjectValue()->isEqualTo( data->readable().at( name ).get() ) ) << name;
	}

	// Filling gives back what was added.
	CompoundDataPtr filled = new CompoundData;
	unnamed->fillCompoundData( filled->writable() );
	EXPECT_TRUE( filled->isEqualTo( data.get() ) );
}

TEST( CompoundDataPlugTest, MemberNamesAreValidComponentNames )
{
	struct Case
	{
		std::string entryName;
		std::string plugName;
	};
	// Unsuitable bytes are replaced one for one and not merged, so "a.b:c" gives two underscores.
	// A leading digit is kept behind an added underscore, and an empty name falls back to the
	// numbered form used for unnamed members.
	const Case cases[] = {
		{ "plain", "plain" },
		{ "a.b:c", "a_b_c" },
		// Each byte of a multi-byte character, which is negative as a char.
		{ "caf\xc3\xa9", "caf__" },
		{ "\xff", "_" },
		{ "3d", "_3d" },
		{ "_x", "_x" },
		{ "", "member1" },
	};
	for( const Case &c : cases )
	{
		CompoundDataPtr data = new CompoundData;
		data->writable()[c.entryName] = new IntData( 1 );
		CompoundDataPlugPtr plug = new CompoundDataPlug;
		plug->addMembers( data.get(), true );
		ASSERT_EQ( plug->children().size(), 1u ) << c.entryName;
		EXPECT_EQ( plug->getChild( 0 )->getName(), c.plugName ) << c.entryName;
		// Only the plug name is adapted; the name plug keeps the entry name byte for byte, so the
		// data can be rebuilt exactly.
		EXPECT_EQ( plug->getChild<NameValuePlug>( 0 )->namePlug()->getValue(), c.entryName );
	}

	// Names that clash once made valid get numeric suffixes.
	CompoundDataPtr data = new CompoundData;
	data->writable()["a b"] = new IntData( 1 );
	data->writable()["a-b"] = new IntData( 2 );
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	plug->addMembers( data.get(), true );
	// Both "a b" and "a-b" become "a_b", and the second one added gets the suffix. Which entry
	// that is depends on map order, hence the set.
	EXPECT_EQ( ( std::set<std::string>( { plug->getChild( 0 )->getName(), plug->getChild( 1 )->getName() } ) ), ( std::set<std::string>( { "a_b", "a_b1" } ) ) );
}

TEST( CompoundDataPlugTest, AddMembersStopsAtUnsupportedData )
{
	CompoundDataPtr data = new CompoundData;
	data->writable()["a"] = new IntData( 1 );
	data->writable()["b"] = new M33fData;
	data->writable()["c"] = new IntData( 3 );
	// Counts the entries that come before "b" in the map's own order, which is not assumed to be
	// alphabetical. If it is a, b, c, the count is 1.
	size_t unsupportedIndex = 0;
	for( const auto &entry : data->readable() )
	{
		if( entry.first == "b" )
		{
			break;
		}
		++unsupportedIndex;
	}

	CompoundDataPlugPtr plug = new CompoundDataPlug;
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { plug->addMembers( data.get() ); },
		"Data for \"value\" has unsupported value data type \"M33fData\""
	);
	// Members made before the failing entry stay in place, and no half-made member is left for the
	// entry that failed.
	EXPECT_EQ( plug->children().size(), unsupportedIndex );
}

TEST( CompoundDataPlugTest, FillCompoundData )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	plug->addChild( intMember( "x", 1 ) );
	plug->addChild( intMember( "x", 2 ) );
	plug->addChild( intMember( "", 3 ) );
	plug->addChild( intMember( "off", 4, true ) );
	// Index 3 is "off", the fourth member added.
	plug->getChild<NameValuePlug>( 3 )->enabledPlug()->setValue( false );
	plug->addChild( intMember( "on", 5, true ) );

	CompoundDataMap map;
	// An entry that shares a member's name is overwritten, while "y", which no member mentions,
	// has to survive: filling adds to the map and does not clear it first.
	map["x"] = new IntData( 10 );
	map["y"] = new IntData( 20 );
	plug->fillCompoundData( map );
	// The three are "x", "y" and "on". The empty name and the disabled member add nothing, and the
	// two "x" members share one entry, where the later value 2 replaces 1.
	EXPECT_EQ( map.size(), 3u );
	EXPECT_EQ( intEntry( map, "x" ), 2 );
	EXPECT_EQ( intEntry( map, "y" ), 20 );
	EXPECT_EQ( intEntry( map, "on" ), 5 );

	CompoundObject::ObjectMap objects;
	plug->fillCompoundObject( objects );
	// Starting from an empty map leaves just "x" and "on", since "y" came from the other map.
	EXPECT_EQ( objects.size(), 2u );
	EXPECT_EQ( static_cast<const IntData *>( objects.at( "x" ).get() )->readable(), 2 );

	// The data is new each time, not the plugs' own values.
	EXPECT_NE( objects.at( "on" ).get(), plug->getChild<NameValuePlug>( 4 )->getChild<IntPlug>( 1 )->defaultObjectValue() );
}

TEST( CompoundDataPlugTest, MemberDataAndName )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	NameValuePlugPtr member = intMember( "n", 7, true );
	plug->addChild( member );

	std::string name = "untouched";
	DataPtr data = plug->memberDataAndName( member.get(), name );
	ASSERT_TRUE( data );
	EXPECT_EQ( name, "n" );
	EXPECT_TRUE( data->isEqualTo( IntDataPtr( new IntData( 7 ) ).get() ) );

	member->enabledPlug()->setValue( false );
	// The name is reset to a marker so the next check can show that a disabled member returns null
	// without writing to it.
	name = "untouched";
	EXPECT_FALSE( plug->memberDataAndName( member.get(), name ) );
	EXPECT_EQ( name, "untouched" );

	// Members still being put together count for nothing.
	NameValuePlugPtr partial = new NameValuePlug( "partial" );
	EXPECT_FALSE( plug->memberDataAndName( partial.get(), name ) );
	// The member now has a name but still no value child at index 1, so it is incomplete and gives
	// null as before.
	partial->addChild( new StringPlug( "name", Plug::In, "p" ) );
	EXPECT_FALSE( plug->memberDataAndName( partial.get(), name ) );
	EXPECT_EQ( name, "untouched" );
}

TEST( CompoundDataPlugTest, ValuesThatAreNotValuePlugs )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	plug->addChild( intMember( "first", 1 ) );
	NameValuePlugPtr odd = new NameValuePlug( "odd", Plug::In, Plug::Default | Plug::Dynamic );
	odd->addChild( new StringPlug( "name", Plug::In, "odd" ) );
	// A plain Plug is let in as the value child, so the wrong type comes to light when the value
	// is read, as an exception rather than as a skipped member.
	odd->addChild( new Plug( "value" ) );
	plug->addChild( odd );
	plug->addChild( intMember( "last", 3 ) );

	std::string name;
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->memberDataAndName( odd.get(), name ); }, "Not a ValuePlug" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->hash(); }, "Not a ValuePlug" );

	CompoundDataMap map;
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->fillCompoundData( map ); }, "Not a ValuePlug" );
	// Members are written to the map as they are visited. "first" was stored before the throw and
	// stays; "last" comes after the odd member and is not reached.
	EXPECT_EQ( map.size(), 1u );
	EXPECT_EQ( intEntry( map, "first" ), 1 );

	// Unsupported value plugs are reported by the conversion, as they are.
	CompoundDataPlugPtr objects = new CompoundDataPlug;
	objects->addChild( new NameValuePlug( "o", new ObjectPlug( "anything", Plug::In, new IntData ), "member" ) );
	// The error names the value plug and its type, not the entry "o".
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { objects->fillCompoundData( map ); },
		"Plug \"value\" has unsupported type \"Korvel::ObjectPlug\""
	);
}

TEST( CompoundDataPlugTest, Hash )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug;
	// With no members nothing is appended, so the hash equals a default-constructed one.
	EXPECT_EQ( plug->hash(), MurmurHash() );

	// Childless and half-built members contribute nothing.
	plug->addChild( new NameValuePlug( "childless" ) );
	NameValuePlugPtr nameOnly = new NameValuePlug( "nameOnly" );
	nameOnly->addChild( new StringPlug( "name", Plug::In, "n" ) );
	plug->addChild( nameOnly );
	EXPECT_EQ( plug->hash(), MurmurHash() );

	plug->addChild( intMember( "a", 1 ) );
	const MurmurHash oneMember = plug->hash();
	EXPECT_NE( oneMember, MurmurHash() );

	expectHashAppendsAsOneValue( plug.get() );

	NameValuePlugPtr second = intMember( "b", 2, true );
	plug->addChild( second );
	const MurmurHash twoMembers = plug->hash();
	EXPECT_NE( twoMembers, oneMember );
	second->enabledPlug()->setValue( false );
	// Equal to the hash from before the second member existed: a disabled member leaves no trace,
	// not even of its switch.
	EXPECT_EQ( plug->hash(), oneMember );
	second->enabledPlug()->setValue( true );
	EXPECT_EQ( plug->hash(), twoMembers );

	// Names and values count; the members' own plug names do not.
	second->setName( "renamed" );
	EXPECT_EQ( plug->hash(), twoMembers );
	second->namePlug()->setValue( "c" );
	EXPECT_NE( plug->hash(), twoMembers );
	// The name goes back to "b" first, so that the value alone accounts for the difference checked
	// next.
	second->namePlug()->setValue( "b" );
	second->getChild<IntPlug>( 1 )->setValue( 3 );
	EXPECT_NE( plug->hash(), twoMembers );
	// Back to the state that twoMembers was taken from. Otherwise the check below would pass on
	// the changed value alone, whatever the empty-named member did.
	second->getChild<IntPlug>( 1 )->setValue( 2 );

	// A member with an empty name is skipped when filling, but hashed.
	plug->addChild( intMember( "", 4 ) );
	EXPECT_NE( plug->hash(), twoMembers );
	CompoundDataMap map;
	plug->fillCompoundData( map );
	// The two entries are "a" and "b". The childless, half-built and empty-named members are
	// passed over.
	EXPECT_EQ( map.size(), 2u );
}

TEST( CompoundDataPlugTest, CreateCounterpart )
{
	CompoundDataPlugPtr plug = new CompoundDataPlug( "data", Plug::In, Plug::Default | Plug::Dynamic );
	plug->addChild( intMember( "a", 1 ) );
	plug->addChild( intMember( "b", 2, true ) );
	// Changes the value of the name plug but not its default, which is what the counterpart is
	// expected to start from.
	plug->getChild<NameValuePlug>( 0 )->namePlug()->setValue( "changed" );

	PlugPtr counterpart = plug->createCounterpart( "copy", Plug::Out );
	const CompoundDataPlug *copy = runTimeCast<CompoundDataPlug>( counterpart.get() );
	ASSERT_TRUE( copy );
	EXPECT_EQ( copy->getName(), "copy" );
	EXPECT_EQ( copy->direction(), Plug::Out );
	EXPECT_EQ( copy->getFlags(), plug->getFlags() );
	ASSERT_EQ( copy->children().size(), 2u );
	// Both members were created as "member"; adding the second to the source plug renamed it
	// "member1", and the copy keeps both plug names.
	EXPECT_EQ( copy->getChild( 0 )->getName(), "member" );
	EXPECT_EQ( copy->getChild( 1 )->getName(), "member1" );
	EXPECT_EQ( copy->getChild<NameValuePlug>( 0 )->namePlug()->getValue(), "a" );
	// The requested direction is passed down through the member to its value plug at index 1.
	EXPECT_EQ( copy->getChild<NameValuePlug>( 0 )->getChild<Plug>( 1 )->direction(), Plug::Out );
	EXPECT_NE( copy->getChild<NameValuePlug>( 1 )->enabledPlug(), nullptr );
}

// Adds nothing to EngineTest; it gives the compute tests a suite of their own.
class CompoundDataPlugComputeTest : public EngineTest
{
};

TEST_F( CompoundDataPlugComputeTest, MembersAreReadInTheCurrentContext )
{
	CompoundDataNodePtr node = new CompoundDataNode;
	// The reference stays as text in the name plug and is replaced when the name is read during
	// the compute: with prefix "the" the entry is called "theSum".
	node->inPlug()->addChild( intMember( "${prefix}Sum", 0 ) );
	node->inPlug()->addChild( intMember( "plain", 1 ) );
	AddNodePtr add = new AddNode;
	add->aPlug()->setValue( 2 );
	add->bPlug()->setValue( 3 );
	// The member's stored 0 is overridden by the connected sum, 2 + 3 = 5.
	node->inPlug()->getChild<NameValuePlug>( 0 )->getChild<IntPlug>( 1 )->setInput( add->sumPlug() );

	// A copy, so that setting the variable does not touch the context that was current before. The
	// scope below makes the copy current until the test ends.
	ContextPtr context = new Context( *Context::current() );
	context->set( "prefix", std::string( "the" ) );
	Context::Scope scope( context.get() );

	ConstCompoundDataPtr out = node->outPlug()->getValue();
	EXPECT_EQ( intEntry( out->readable(), "theSum" ), 5 );
	EXPECT_EQ( intEntry( out->readable(), "plain" ), 1 );

	// An upstream edit changes the hash, and so the result.
	add->bPlug()->setValue( 4 );
	out = node->outPlug()->getValue();
	EXPECT_EQ( intEntry( out->readable(), "theSum" ), 6 );

	// So does a variable that a name refers to.
	context->set( "prefix", std::string( "a" ) );
	out = node->outPlug()->getValue();
	// Still two entries: "aSum" has taken the place of "theSum" instead of joining it, because the
	// compute starts from an empty object.
	EXPECT_EQ( out->readable().size(), 2u );
	EXPECT_EQ( intEntry( out->readable(), "aSum" ), 6 );
}
