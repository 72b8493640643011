/*
 * Checks annotations, named pairs of a text and an optional colour that MetadataAlgo stores as
 * separate metadata entries, and the templates that can lend them a colour. Tests write through
 * MetadataAlgo, then read back through it or list the raw keys with instanceKeys() to see what was
 * really left behind. Some register entries directly in Metadata to get states that
 * addAnnotation() would not produce. Node annotations stay with the nodes made in each test,
 * whereas templates sit under the shared target "annotations", so their test first clears the
 * names it uses.
 */
#include "MetadataTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/metadata/Metadata.h"
#include "Korvel/metadata/MetadataAlgo.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

using namespace Korvel;
using namespace MetadataTest;
using namespace Tavrix;
using Annotation = MetadataAlgo::Annotation;

namespace
{

const Imath::Color3f g_red( 1, 0, 0 );
const Imath::Color3f g_green( 0, 1, 0 );

// The callers compare order too: the text key of an annotation is expected before its colour key.
std::vector<std::string> instanceKeys( const Node *node )
{
	std::vector<InternedString> keys;
	Metadata::registeredValues( node, keys, true );
	return std::vector<std::string>( keys.begin(), keys.end() );
}

} // namespace

TEST( AnnotationsTest, Annotation )
{
	// An annotation without text is false, yet text() and color() still answer with the defaults,
	// so callers need no null check before reading.
	EXPECT_FALSE( Annotation() );
	EXPECT_EQ( Annotation().text(), "" );
	EXPECT_EQ( Annotation().color(), Imath::Color3f( 0.05f ) );
	EXPECT_EQ( Annotation::g_defaultText, "" );
	EXPECT_EQ( Annotation::g_defaultColor, Imath::Color3f( 0.05f ) );

	const Annotation a( "text", g_red );
	EXPECT_TRUE( a );
	EXPECT_EQ( a.text(), "text" );
	EXPECT_EQ( a.color(), g_red );

	// Equality goes by value, so annotations built separately from equal text and colour match. A
	// missing value is not the same as an empty one: Annotation() differs from Annotation( "" ),
	// though text() gives "" for both.
	EXPECT_EQ( a, Annotation( "text", g_red ) );
	EXPECT_NE( a, Annotation( "text" ) );
	EXPECT_NE( a, Annotation( "text", g_green ) );
	EXPECT_NE( a, Annotation( "other", g_red ) );
	EXPECT_EQ( Annotation( "text" ), Annotation( "text" ) );
	EXPECT_EQ( Annotation(), Annotation() );
	EXPECT_NE( Annotation(), Annotation( "" ) );

	// The values are shared, not copied.
	const Annotation copy = a;
	EXPECT_EQ( copy.textValue, a.textValue );
	EXPECT_EQ( copy.colorValue, a.colorValue );
	const Annotation shared( a.textValue, nullptr );
	EXPECT_EQ( shared.textValue, a.textValue );
	EXPECT_FALSE( shared.colorValue );
}

TEST( AnnotationsTest, AddGetAndRemove )
{
	// The script is needed for the undo step further down, which records changes to nodes parented
	// to it.
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node( "node" );
	script->addChild( node );

	const Annotation note( "note", g_red );
	MetadataAlgo::addAnnotation( node.get(), "review", note );
	EXPECT_EQ( instanceKeys( node.get() ), ( std::vector<std::string>{ "annotation:review:text", "annotation:review:color" } ) );
	const Annotation read = MetadataAlgo::getAnnotation( node.get(), "review" );
	EXPECT_EQ( read, note );
	// A comparison of pointers: reading hands back the very object that was added, not an equal
	// copy.
	EXPECT_EQ( read.textValue, note.textValue );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( node.get(), "other" ) );

	// Replacing it without a colour removes the colour.
	MetadataAlgo::addAnnotation( node.get(), "review", Annotation( "plain" ) );
	// The list shows that the old colour key is gone. Had it stayed, "plain" would read back in
	// red.
	EXPECT_EQ( instanceKeys( node.get() ), ( std::vector<std::string>{ "annotation:review:text" } ) );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "review" ), Annotation( "plain" ) );

	// Undoable, as any instance value.
	{
		// The braces close the scope before undo() runs, so the addition is a finished step that
		// one undo takes back.
		UndoScope scope( script );
		MetadataAlgo::addAnnotation( node.get(), "todo", Annotation( "later", g_green ) );
	}
	EXPECT_TRUE( MetadataAlgo::getAnnotation( node.get(), "todo" ) );
	script->undo();
	EXPECT_FALSE( MetadataAlgo::getAnnotation( node.get(), "todo" ) );

	// Removing "a" leaves "a:b" alone.
	MetadataAlgo::addAnnotation( node.get(), "a", Annotation( "a", g_red ) );
	// Names may contain colons. "annotation:a:b:text" also starts with "annotation:a:", so
	// removing by that prefix would take both annotations; the exact keys of "a" have to be
	// removed instead.
	MetadataAlgo::addAnnotation( node.get(), "a:b", Annotation( "a:b", g_green ) );
	MetadataAlgo::removeAnnotation( node.get(), "a" );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( node.get(), "a" ) );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "a:b" ), Annotation( "a:b", g_green ) );
	MetadataAlgo::removeAnnotation( node.get(), "a:b" );
	MetadataAlgo::removeAnnotation( node.get(), "review" );
	// An empty list proves that each removal took the colour key along with the text key.
	EXPECT_EQ( instanceKeys( node.get() ), std::vector<std::string>() );
}

TEST( AnnotationsTest, AnnotationsNeedText )
{
	NodePtr node = new Node;
	MetadataAlgo::addAnnotation( node.get(), "kept", Annotation( "kept", g_red ) );
	// The check has to come before any write. The rejected annotation brings a green colour, so if
	// that were registered first, "kept" would no longer read back as red.
	EXPECT_THROWS_WITH_TEXT( Tavrix::Exception, [&] { MetadataAlgo::addAnnotation( node.get(), "kept", Annotation( nullptr, new Color3fData( g_green ) ) ); }, "Annotation must have text" );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "kept" ), Annotation( "kept", g_red ) );
}

TEST( AnnotationsTest, ValuesOfOtherTypesReadAsAbsent )
{
	NodePtr node = new Node;
	// Text decides whether an annotation exists, so an integer in its place makes the whole
	// annotation absent. A colour of the wrong type costs only the colour.
	Metadata::registerValue( node.get(), "annotation:odd:text", new IntData( 1 ) );
	Metadata::registerValue( node.get(), "annotation:oddColor:text", stringData( "text" ) );
	Metadata::registerValue( node.get(), "annotation:oddColor:color", stringData( "red" ) );
	EXPECT_FALSE( MetadataAlgo::getAnnotation( node.get(), "odd" ) );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "oddColor" ), Annotation( "text" ) );
}

TEST( AnnotationsTest, Listing )
{
	NodePtr node = new Node;
	MetadataAlgo::addAnnotation( node.get(), "x", Annotation( "x", g_red ) );
	MetadataAlgo::addAnnotation( node.get(), "y", Annotation( "y" ) );
	// The name is what lies between the leading "annotation:" and the trailing ":text", inner
	// colons included.
	MetadataAlgo::addAnnotation( node.get(), "with:colon", Annotation( "c" ) );
	// This key has both the prefix and the suffix, but they share its one colon: 11 and 5
	// characters would need 16, and the key has 15.
	Metadata::registerValue( node.get(), "annotation:text", stringData( "too short to name one" ) );
	Metadata::registerValue( node.get(), "notAnAnnotation:text", stringData( "" ) );

	// Names are appended to what the vector holds, hence the surviving "kept". "x" is listed once
	// although it has two keys.
	std::vector<std::string> names = { "kept" };
	MetadataAlgo::annotations( node.get(), names );
	EXPECT_EQ( names, ( std::vector<std::string>{ "kept", "x", "y", "with:colon" } ) );
}

TEST( AnnotationsTest, Templates )
{
	// Templates are process wide: start from none, whatever ran before.
	for( const char *name : { "annotationsTest:user", "annotationsTest:system", "annotationsTest:colourless" } )
	{
		// The ":user" entry needs clearing too, since removing a template leaves it in place.
		for( const char *suffix : { ":text", ":color", ":user" } )
		{
			Metadata::deregisterValue( "annotations", std::string( name ) + suffix );
		}
	}

	MetadataAlgo::addAnnotationTemplate( "annotationsTest:user", Annotation( "user text", g_red ), true );
	MetadataAlgo::addAnnotationTemplate( "annotationsTest:system", Annotation( "system text", g_green ), false );
	// Without the last argument a template counts as one for users, as the second listing below
	// shows.
	MetadataAlgo::addAnnotationTemplate( "annotationsTest:colourless", Annotation( "colourless" ) );

	EXPECT_EQ( MetadataAlgo::getAnnotationTemplate( "annotationsTest:user" ), Annotation( "user text", g_red ) );
	EXPECT_EQ( MetadataAlgo::getAnnotationTemplate( "annotationsTest:colourless" ), Annotation( "colourless" ) );
	EXPECT_FALSE( MetadataAlgo::getAnnotationTemplate( "annotationsTest:none" ) );

	auto templates = []( bool onlyUser ) {
		std::vector<std::string> names;
		MetadataAlgo::annotationTemplates( names, onlyUser );
		std::vector<std::string> result;
		for( const auto &n : names )
		{
			// Other templates in the process are filtered out by the 16 characters of the prefix;
			// a shorter name simply compares unequal.
			if( n.compare( 0, 16, "annotationsTest:" ) == 0 )
			{
				result.push_back( n );
			}
		}
		return result;
	};
	EXPECT_EQ( templates( false ), ( std::vector<std::string>{ "annotationsTest:user", "annotationsTest:system", "annotationsTest:colourless" } ) );
	EXPECT_EQ( templates( true ), ( std::vector<std::string>{ "annotationsTest:user", "annotationsTest:colourless" } ) );

	// Nodes fall back to a template's colour only when asked to, and never
	// to its text.
	NodePtr node = new Node;
	MetadataAlgo::addAnnotation( node.get(), "annotationsTest:user", Annotation( "mine" ) );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "annotationsTest:user", false ), Annotation( "mine" ) );
	// The text comes from the node and the red from the template.
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "annotationsTest:user", true ), Annotation( "mine", g_red ) );
	// The template has text, but the node has no annotation of this name, so the result stays
	// empty.
	EXPECT_FALSE( MetadataAlgo::getAnnotation( node.get(), "annotationsTest:system", true ) );
	MetadataAlgo::addAnnotation( node.get(), "annotationsTest:colourless", Annotation( "mine" ) );
	EXPECT_EQ( MetadataAlgo::getAnnotation( node.get(), "annotationsTest:colourless", true ), Annotation( "mine" ) );

	// Removing a template keeps whether users may add it.
	MetadataAlgo::removeAnnotationTemplate( "annotationsTest:user" );
	EXPECT_EQ( templates( false ), ( std::vector<std::string>{ "annotationsTest:system", "annotationsTest:colourless" } ) );
	EXPECT_FALSE( MetadataAlgo::getAnnotationTemplate( "annotationsTest:user" ) );
	// The flag has its own key, the template name followed by ":user". A template is listed by its
	// text, so this leftover entry does not bring it back.
	ConstBoolDataPtr user = Metadata::value<BoolData>( "annotations", "annotationsTest:user:user" );
	ASSERT_TRUE( user );
	EXPECT_TRUE( user->readable() );

	// Adding again overwrites; a template without colour drops the old one.
	MetadataAlgo::addAnnotationTemplate( "annotationsTest:system", Annotation( "new text" ), true );
	EXPECT_EQ( MetadataAlgo::getAnnotationTemplate( "annotationsTest:system" ), Annotation( "new text" ) );
	EXPECT_EQ( templates( true ), ( std::vector<std::string>{ "annotationsTest:system", "annotationsTest:colourless" } ) );
	// Unlike addAnnotation() on a node, this accepts an annotation without text; the template then
	// drops out of the listing.
	MetadataAlgo::addAnnotationTemplate( "annotationsTest:system", Annotation(), false );
	EXPECT_EQ( templates( false ), ( std::vector<std::string>{ "annotationsTest:colourless" } ) );
}
