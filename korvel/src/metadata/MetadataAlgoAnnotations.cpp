/*
 * Stores annotations as ordinary metadata, so that registration, undo and change signals come from
 * the metadata registry. An annotation on a node is up to two values, keyed "annotation:NAME:text"
 * and "annotation:NAME:color"; a template uses "NAME:text", "NAME:color" and "NAME:user" on one
 * shared string target. The text key is what makes an entry exist: adding to a node demands it,
 * reading gives an empty result without it, and both listings find names by it. Templates can lend
 * a node's annotation their colour, but not their text.
 */
#include "Korvel/metadata/MetadataAlgo.h"

#include "Korvel/graph/Node.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/Exception.h"

#include <string_view>

using namespace Korvel;
using namespace Tavrix;

// Annotations on nodes and their templates.

namespace
{

constexpr std::string_view g_annotationPrefix = "annotation:";
constexpr std::string_view g_textSuffix = ":text";

const InternedString &annotationsTarget()
{
	// Interned on first use: templates are registered by static
	// initialisers of other sources.
	static const InternedString g_target( "annotations" );
	return g_target;
}

/// "annotation:NAME:" followed by `suffix`.
InternedString annotationKey( const std::string &name, const char *suffix )
{
	std::string key( g_annotationPrefix );
	key += name;
	key += ':';
	key += suffix;
	return key;
}

/// NAME + `suffix`, a key of a template.
InternedString templateKey( const std::string &name, const char *suffix )
{
	// The suffix brings its own colon here, unlike in annotationKey: "note" and ":color" give
	// "note:color".
	return name + suffix;
}

bool startsWith( std::string_view s, std::string_view prefix )
{
	return s.size() >= prefix.size() && s.compare( 0, prefix.size(), prefix ) == 0;
}

bool endsWith( std::string_view s, std::string_view suffix )
{
	// The size test must come first: with a suffix longer than the string the subtraction would
	// wrap round, and compare would throw for a position past the end.
	return s.size() >= suffix.size() && s.compare( s.size() - suffix.size(), suffix.size(), suffix ) == 0;
}

template<typename T>
bool equalValues( const boost::intrusive_ptr<const T> &a, const boost::intrusive_ptr<const T> &b )
{
	// Two nulls are equal and a null differs from any value; otherwise contents are compared, so
	// separate objects holding the same data are equal.
	if( !a || !b )
	{
		return !a && !b;
	}
	return a->isEqualTo( b.get() );
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Annotation
//////////////////////////////////////////////////////////////////////////

const std::string MetadataAlgo::Annotation::g_defaultText;
const Imath::Color3f MetadataAlgo::Annotation::g_defaultColor( 0.05f );

MetadataAlgo::Annotation::Annotation( const std::string &text )
	:	textValue( new StringData( text ) )
{
}

MetadataAlgo::Annotation::Annotation( const std::string &text, const Imath::Color3f &color )
	:	textValue( new StringData( text ) ), colorValue( new Color3fData( color ) )
{
}

MetadataAlgo::Annotation::Annotation( const ConstStringDataPtr &text, const ConstColor3fDataPtr &color )
	:	textValue( text ), colorValue( color )
{
}

// Compares what is stored, not what the accessors return: an annotation without a colour differs
// from one given 0.05 explicitly, though color() is the same for both.
bool MetadataAlgo::Annotation::operator == ( const Annotation &rhs ) const
{
	return equalValues( textValue, rhs.textValue ) && equalValues( colorValue, rhs.colorValue );
}

// The reference points into the held data or at the static default, so it must not outlive the
// data.
const std::string &MetadataAlgo::Annotation::text() const
{
	return textValue ? textValue->readable() : g_defaultText;
}

const Imath::Color3f &MetadataAlgo::Annotation::color() const
{
	return colorValue ? colorValue->readable() : g_defaultColor;
}

//////////////////////////////////////////////////////////////////////////
// Annotations
//////////////////////////////////////////////////////////////////////////

void MetadataAlgo::addAnnotation( Node *node, const std::string &name, const Annotation &annotation, bool persistent )
{
	// Checked before anything is registered, so a failure leaves the node as it was.
	if( !annotation.textValue )
	{
		throw Exception( "Annotation must have text" );
	}

	Metadata::registerValue( node, annotationKey( name, "text" ), annotation.textValue, persistent );
	if( annotation.colorValue )
	{
		Metadata::registerValue( node, annotationKey( name, "color" ), annotation.colorValue, persistent );
	}
	else
	{
		// A colour left from an earlier annotation of this name must go.
		Metadata::deregisterValue( node, annotationKey( name, "color" ) );
	}
}

MetadataAlgo::Annotation MetadataAlgo::getAnnotation( const Node *node, const std::string &name, bool fallBackToTemplate )
{
	ConstStringDataPtr text = Metadata::value<StringData>( node, annotationKey( name, "text" ) );
	// A colour registered without a text does not make an annotation.
	if( !text )
	{
		return Annotation();
	}

	ConstColor3fDataPtr color = Metadata::value<Color3fData>( node, annotationKey( name, "color" ) );
	// Only a missing colour is looked up in the template: for "note" that is "note:color" on the
	// shared target. If that is missing too, the colour stays null and color() gives the default.
	if( !color && fallBackToTemplate )
	{
		color = Metadata::value<Color3fData>( annotationsTarget(), templateKey( name, ":color" ) );
	}
	return Annotation( text, color );
}

void MetadataAlgo::removeAnnotation( Node *node, const std::string &name )
{
	// Exactly this annotation's keys: removing every key that begins with
	// "annotation:NAME:" would take annotations named "NAME:..." as well.
	Metadata::deregisterValue( node, annotationKey( name, "text" ) );
	Metadata::deregisterValue( node, annotationKey( name, "color" ) );
}

// Appends to `names` without clearing it.
void MetadataAlgo::annotations( const Node *node, std::vector<std::string> &names )
{
	std::vector<InternedString> keys;
	Metadata::registeredValues( node, keys );
	for( const auto &key : keys )
	{
		const std::string &k = key.string();
		// Prefix and suffix may not share a colon. "annotation:text" passes both string tests, but
		// has 15 characters where 11 + 5 = 16 are needed; without the size test the length
		// computed below would wrap round and yield the name "text".
		if( k.size() >= g_annotationPrefix.size() + g_textSuffix.size() && startsWith( k, g_annotationPrefix ) && endsWith( k, g_textSuffix ) )
		{
			// For "annotation:note:text", 20 characters, this takes 20 - 11 - 5 = 4 characters
			// from position 11: "note". Colons inside a name survive, as only the two ends are
			// cut.
			names.push_back( k.substr( g_annotationPrefix.size(), k.size() - g_annotationPrefix.size() - g_textSuffix.size() ) );
		}
	}
}

//////////////////////////////////////////////////////////////////////////
// Templates
//////////////////////////////////////////////////////////////////////////

void MetadataAlgo::addAnnotationTemplate( const std::string &name, const Annotation &annotation, bool user )
{
	// A null member removes its key, so that adding a template again under the same name leaves no
	// text or colour from the earlier one.
	if( annotation.textValue )
	{
		Metadata::registerValue( annotationsTarget(), templateKey( name, ":text" ), annotation.textValue );
	}
	else
	{
		Metadata::deregisterValue( annotationsTarget(), templateKey( name, ":text" ) );
	}

	if( annotation.colorValue )
	{
		Metadata::registerValue( annotationsTarget(), templateKey( name, ":color" ), annotation.colorValue );
	}
	else
	{
		Metadata::deregisterValue( annotationsTarget(), templateKey( name, ":color" ) );
	}

	Metadata::registerValue( annotationsTarget(), templateKey( name, ":user" ), new BoolData( user ) );
}

MetadataAlgo::Annotation MetadataAlgo::getAnnotationTemplate( const std::string &name )
{
	return Annotation(
		Metadata::value<StringData>( annotationsTarget(), templateKey( name, ":text" ) ),
		Metadata::value<Color3fData>( annotationsTarget(), templateKey( name, ":color" ) )
	);
}

void MetadataAlgo::removeAnnotationTemplate( const std::string &name )
{
	Metadata::deregisterValue( annotationsTarget(), templateKey( name, ":text" ) );
	Metadata::deregisterValue( annotationsTarget(), templateKey( name, ":color" ) );
}

void MetadataAlgo::annotationTemplates( std::vector<std::string> &names, bool onlyUserTemplates )
{
	std::vector<InternedString> keys;
	Metadata::registeredValues( annotationsTarget(), keys );
	for( const auto &key : keys )
	{
		const std::string &k = key.string();
		if( !endsWith( k, g_textSuffix ) )
		{
			continue;
		}
		std::string name = k.substr( 0, k.size() - g_textSuffix.size() );
		if( onlyUserTemplates )
		{
			ConstBoolDataPtr user = Metadata::value<BoolData>( annotationsTarget(), templateKey( name, ":user" ) );
			// A template without the flag counts as not being the user's.
			if( !user || !user->readable() )
			{
				continue;
			}
		}
		names.push_back( std::move( name ) );
	}
}

// Goes by the prefix alone, so text and colour keys both count, whatever the name. A template key
// such as "note:color" does not.
bool MetadataAlgo::annotationsAffectedByChange( const InternedString &key )
{
	return startsWith( key.string(), g_annotationPrefix );
}
