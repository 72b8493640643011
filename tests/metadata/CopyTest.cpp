/*
 * Checks what the MetadataAlgo copy functions register on a destination plug: which keys and
 * children take part, whether the copies are persistent, and how exclusions, a predicate or the
 * overwrite flag change the result. Most tests build two plug trees, register values on the
 * source, copy, and compare the destination with the flat text lines that a recursive helper gives
 * for its instance values. Registrations against types outlive the plugs, so the tests that make
 * them remove them again before another test can see them.
 */
#include "MetadataTestUtils.h"

#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "gtest/gtest.h"

#include <algorithm>

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;

namespace
{

/// A plug type of this test's own, for registrations against the type.
class CopyPlug : public Plug
{

	public :

		explicit CopyPlug( const std::string &name = "CopyPlug" )
			:	Plug( name )
		{
		}

		TAVRIX_DECLARE_RUNTIMETYPED( CopyPlug, 194012, "MetadataTest::CopyPlug", Korvel::Plug )

};

const Tavrix::TypeDescription<CopyPlug> g_copyPlugTypeDescription;

/// A `CopyPlug` with children "a" (with child "deep") and "b".
PlugPtr makePlug( const std::string &name )
{
	// The order of the addChild calls is the order of the children, so instanceValues lists "a",
	// then "a.deep", then "b".
	PlugPtr plug = new CopyPlug( name );
	plug->addChild( new Plug( "a" ) );
	plug->getChild( "a" )->addChild( new Plug( "deep" ) );
	plug->addChild( new Plug( "b" ) );
	return plug;
}

/// The instance values of a component, as "key=text" lines (with "+" for
/// persistent values), and those of its descendants after their paths.
std::vector<std::string> instanceValues( const GraphComponent *component, const std::string &prefix = "copy:" )
{
	std::vector<std::string> result;
	std::vector<InternedString> keys;
	// The third argument limits the listing to instance values, so what a plug merely gets from
	// its type or a path is not mistaken for a copy.
	Metadata::registeredValues( component, keys, true );
	std::vector<InternedString> persistentKeys;
	Metadata::registeredValues( component, persistentKeys, true, true );
	for( const auto &key : keys )
	{
		if( key.string().compare( 0, prefix.size(), prefix ) )
		{
			continue;
		}
		const bool persistent = std::find( persistentKeys.begin(), persistentKeys.end(), key ) != persistentKeys.end();
		result.push_back( key.string() + "=" + text( Metadata::valueInternal( component, key, true ) ) + ( persistent ? "+" : "" ) );
	}
	for( const auto &child : component->children() )
	{
		// Each level puts its child's name in front, so a value on "deep" comes back as
		// "copy:deep=deep+", becomes "deep.copy:deep=deep+" in "a" and "a.deep.copy:deep=deep+" at
		// the top. A component's own lines precede those of its children.
		for( const auto &line : instanceValues( child.get(), prefix ) )
		{
			result.push_back( child->getName().string() + "." + line );
		}
	}
	return result;
}

using Lines = std::vector<std::string>;

} // namespace

TEST( CopyTest, CopiesWhatTheSourceSees )
{
	NodePtr node = new Node;
	// The source needs a node above it for the path "from.a" to apply. The destination gets none,
	// so it can have "copy:path" only from the copy.
	node->addChild( makePlug( "from" ) );
	Plug *from = node->getChild<Plug>( "from" );
	Metadata::registerValue( CopyPlug::staticTypeId(), "copy:type", stringData( "type" ) );
	Metadata::registerValue( NodeTypeId, "from.a", "copy:path", stringData( "path" ) );
	// Not persistent here, yet expected with "+" below: the persistence of a copy comes from the
	// copy call, not from the source value.
	Metadata::registerValue( from, "copy:instance", stringData( "instance" ), false );
	Metadata::registerValue( from->getChild( "a" ), "copy:a", stringData( "a" ) );
	Metadata::registerValue( from->descendant<Plug>( "a.deep" ), "copy:deep", stringData( "deep" ) );
	Metadata::registerValue( from->getChild( "b" ), "copy:b", stringData( "b" ) );

	PlugPtr to = makePlug( "to" );
	MetadataAlgo::copy( from, to.get() );
	EXPECT_EQ( instanceValues( to.get() ), ( Lines{
		"copy:type=type+", "copy:instance=instance+",
		"a.copy:path=path+", "a.copy:a=a+",
		"a.deep.copy:deep=deep+",
		"b.copy:b=b+",
	} ) );

	// The copies are instance values: they outlive the type registration.
	Metadata::deregisterValue( CopyPlug::staticTypeId(), "copy:type" );
	EXPECT_EQ( text( Metadata::valueInternal( to.get(), "copy:type" ) ), "type" );
	EXPECT_EQ( text( Metadata::valueInternal( from, "copy:type" ) ), "null" );
	// Also needed for the next copy: with both static values gone, only the four instance values
	// remain to be copied.
	Metadata::deregisterValue( NodeTypeId, "from.a", "copy:path" );

	PlugPtr notPersistent = makePlug( "notPersistent" );
	MetadataAlgo::copy( from, notPersistent.get(), false );
	EXPECT_EQ( instanceValues( notPersistent.get() ), ( Lines{ "copy:instance=instance", "a.copy:a=a", "a.deep.copy:deep=deep", "b.copy:b=b" } ) );
}

TEST( CopyTest, OnlyChildrenOfTheSameName )
{
	PlugPtr from = makePlug( "from" );
	Metadata::registerValue( from.get(), "copy:top", stringData( "top" ) );
	Metadata::registerValue( from->getChild( "a" ), "copy:a", stringData( "a" ) );
	// A plain Plug without "a" or "b": the copy creates no children, so "copy:a" has nowhere to
	// go, while the value on "other" stays.
	PlugPtr to = new Plug( "to" );
	to->addChild( new Plug( "other" ) );
	Metadata::registerValue( to->getChild( "other" ), "copy:other", stringData( "other" ) );
	MetadataAlgo::copy( from.get(), to.get() );
	EXPECT_EQ( instanceValues( to.get() ), ( Lines{ "copy:top=top+", "other.copy:other=other+" } ) );
}

TEST( CopyTest, KeysWithoutValuesAreCopiedAsNull )
{
	// A function that gives `from` nothing still hides the type's value on
	// `to`.
	Metadata::registerValue( CopyPlug::staticTypeId(), "copy:function", []( const GraphComponent *c ) -> ConstDataPtr {
		return c->getName() == "from" ? nullptr : stringData( "value" );
	} );
	PlugPtr from = makePlug( "from" );
	PlugPtr to = makePlug( "to" );
	EXPECT_EQ( text( Metadata::valueInternal( to.get(), "copy:function" ) ), "value" );
	MetadataAlgo::copy( from.get(), to.get() );
	std::vector<InternedString> keys;
	Metadata::registeredValues( to.get(), keys, true );
	// The key's presence among the instance keys shows that a null was registered. Had the copy
	// skipped it, the lookup below would still give "value" from the type.
	EXPECT_EQ( std::count( keys.begin(), keys.end(), InternedString( "copy:function" ) ), 1 );
	EXPECT_EQ( text( Metadata::valueInternal( to.get(), "copy:function" ) ), "null" );
	Metadata::deregisterValue( CopyPlug::staticTypeId(), "copy:function" );
}

TEST( CopyTest, ExcludeAndPersistentOnly )
{
	PlugPtr from = makePlug( "from" );
	for( const char *key : { "copy:layout:section", "copy:layout:index", "copy:nodule:type", "copy:nodule:color", "copy:label" } )
	{
		Metadata::registerValue( from.get(), key, stringData( "top" ) );
		Metadata::registerValue( from->descendant<Plug>( "a.deep" ), key, stringData( "deep" ) );
	}
	Metadata::registerValue( from.get(), "copy:transient", stringData( "t" ), false );

	PlugPtr to = makePlug( "to" );
	// Two patterns separated by a space remove four of the five keys at each level.
	// "copy:transient" is copied too and becomes persistent, as this call leaves both flags at
	// their defaults.
	MetadataAlgo::copy( from.get(), to.get(), "copy:layout:* copy:nodule:*" );
	EXPECT_EQ( instanceValues( to.get() ), ( Lines{ "copy:label=top+", "copy:transient=t+", "a.deep.copy:label=deep+" } ) );

	PlugPtr persistentOnly = makePlug( "persistentOnly" );
	// The flags are persistent-only, then persistent: the first leaves out "copy:transient", the
	// second makes the copies non-persistent. Three keys per level remain once the layout ones are
	// excluded.
	MetadataAlgo::copy( from.get(), persistentOnly.get(), "copy:layout:*", true, false );
	EXPECT_EQ( instanceValues( persistentOnly.get() ), ( Lines{
		"copy:nodule:type=top", "copy:nodule:color=top", "copy:label=top",
		"a.deep.copy:nodule:type=deep", "a.deep.copy:nodule:color=deep", "a.deep.copy:label=deep",
	} ) );

	PlugPtr nothingExcluded = makePlug( "nothingExcluded" );
	MetadataAlgo::copy( from.get(), nothingExcluded.get(), std::string() );
	// Five keys and "copy:transient" on the top plug plus five on "a.deep" make 11.
	EXPECT_EQ( instanceValues( nothingExcluded.get() ).size(), 11u );
}

TEST( CopyTest, CopyIf )
{
	PlugPtr from = makePlug( "from" );
	Metadata::registerValue( from.get(), "copy:yes", stringData( "1" ) );
	Metadata::registerValue( from.get(), "copy:no", stringData( "2" ) );
	Metadata::registerValue( from->getChild( "b" ), "copy:yes", stringData( "3" ) );
	Metadata::registerValue( from->getChild( "b" ), "copy:no", stringData( "4" ) );

	PlugPtr to = makePlug( "to" );
	std::vector<std::string> asked;
	auto predicate = [&]( const GraphComponent *f, const GraphComponent *t, InternedString key ) {
		// Other keys may be visible on the plugs as well. Only this test's are recorded, so that
		// the list can be compared exactly.
		if( key.string().compare( 0, 5, "copy:" ) == 0 )
		{
			asked.push_back( f->getName().string() + ">" + t->getName().string() + ":" + key.string() );
		}
		return key != "copy:no";
	};
	MetadataAlgo::copyIf( from.get(), to.get(), predicate, false );
	EXPECT_EQ( instanceValues( to.get() ), ( Lines{ "copy:yes=1", "b.copy:yes=3" } ) );
	// The predicate gets the matching pair of components with each key, the top plugs before their
	// children, and is asked about refused keys too. "a" has no "copy:" keys and so is not in the
	// list.
	EXPECT_EQ( asked, ( std::vector<std::string>{ "from>to:copy:yes", "from>to:copy:no", "b>b:copy:yes", "b>b:copy:no" } ) );
}

TEST( CopyTest, CopyColors )
{
	const InternedString connection( "connectionGadget:color" );
	const InternedString nodule( "nodule:color" );
	const ConstDataPtr red = new Color3fData( Imath::Color3f( 1, 0, 0 ) );
	const ConstDataPtr green = new Color3fData( Imath::Color3f( 0, 1, 0 ) );
	const ConstDataPtr blue = new Color3fData( Imath::Color3f( 0, 0, 1 ) );

	PlugPtr from = new Plug( "from" );
	Metadata::registerValue( from.get(), connection, red );
	Metadata::registerValue( from.get(), nodule, green );

	PlugPtr to = new Plug( "to" );
	MetadataAlgo::copyColors( from.get(), to.get(), false );
	// Shared, not copied, and persistent.
	EXPECT_EQ( Metadata::valueInternal( to.get(), connection ), red );
	EXPECT_EQ( Metadata::valueInternal( to.get(), nodule ), green );
	std::vector<InternedString> keys;
	Metadata::registeredValues( to.get(), keys, true, true );
	EXPECT_EQ( keys, ( std::vector<InternedString>{ connection, nodule } ) );

	// A colour the destination has, even through its type, is kept unless
	// overwriting.
	PlugPtr typed = new CopyPlug( "typed" );
	Metadata::registerValue( CopyPlug::staticTypeId(), nodule, blue );
	// Each colour is decided separately: the connection colour is missing and gets copied, while
	// blue from the type holds off the nodule colour.
	MetadataAlgo::copyColors( from.get(), typed.get(), false );
	EXPECT_EQ( Metadata::valueInternal( typed.get(), connection ), red );
	EXPECT_EQ( Metadata::valueInternal( typed.get(), nodule ), blue );
	MetadataAlgo::copyColors( from.get(), typed.get(), true );
	EXPECT_EQ( Metadata::valueInternal( typed.get(), nodule ), green );
	Metadata::deregisterValue( CopyPlug::staticTypeId(), nodule );

	// Colours the source lacks are left alone.
	PlugPtr plain = new Plug( "plain" );
	PlugPtr partial = new Plug( "partial" );
	Metadata::registerValue( partial.get(), nodule, blue );
	PlugPtr target = new Plug( "target" );
	// Even with overwriting on, a source without colours registers nothing, not even a null.
	MetadataAlgo::copyColors( plain.get(), target.get(), true );
	keys.clear();
	Metadata::registeredValues( target.get(), keys, true );
	EXPECT_TRUE( keys.empty() );
	MetadataAlgo::copyColors( partial.get(), target.get(), true );
	keys.clear();
	Metadata::registeredValues( target.get(), keys, true );
	EXPECT_EQ( keys, std::vector<InternedString>{ nodule } );
}
