#pragma once

#include "Tavrix/InternedString.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/TypeIds.h"

#include "boost/intrusive_ptr.hpp"

#include <functional>
#include <string>
#include <vector>

namespace Korvel
{

class GraphComponent;
class Node;
class Plug;
class ScriptNode;

/// The fixed meanings that the library, its user interface and its
/// bindings agree on for a few metadata keys: read-only state, bookmarks,
/// annotations and plug colours, and the copying of metadata from one
/// component to another.
///
/// Everything lives in the metadata registry. Reads use its full lookup, so
/// values registered against a component's type or plug path count as well
/// as its own; writes are instance values, undoable and announced as any
/// other. Nothing here keeps state of its own. The functions are for the
/// thread that edits the graph.
namespace MetadataAlgo
{

/// @name Read-only state
/// "readOnly" (`Tavrix::BoolData`) on any component forbids editing it and,
/// on a node, everything inside it; "childNodesAreReadOnly" on a node makes
/// the nodes below it read-only, but not the node itself or its own plugs.
/// Values of another type read as false.
////////////////////////////////////////////////////////////////////////////
//@{
/// Registers the flag, false included: an explicit false hides a true
/// registered against the component's type.
void setReadOnly( GraphComponent *graphComponent, bool readOnly, bool persistent = true );
bool getReadOnly( const GraphComponent *graphComponent );
void setChildNodesAreReadOnly( Node *node, bool readOnly, bool persistent = true );
bool getChildNodesAreReadOnly( const Node *node );

/// Whether the component may not be edited, by its own "readOnly" or by
/// that of a component above it, or by the "childNodesAreReadOnly" of a
/// node above the first node at or above it.
bool readOnly( const GraphComponent *graphComponent );
/// The outermost component whose metadata makes `graphComponent`
/// read-only, or null when it is not.
const GraphComponent *readOnlyReason( const GraphComponent *graphComponent );
//@}

/// @name Bookmarks
/// "bookmarked" marks a node; "numericBookmark1" to "numericBookmark9" give
/// a node one of the nine numeric bookmarks of its script, which
/// `setNumericBookmark` keeps held by one node each.
////////////////////////////////////////////////////////////////////////////
//@{
/// Registers true, or removes the node's own value for false.
void setBookmarked( Node *node, bool bookmarked, bool persistent = true );
bool getBookmarked( const Node *node );
/// Replaces the contents of `bookmarks` with the bookmarked direct child
/// nodes of `node`, in child order.
void bookmarks( const Node *node, std::vector<boost::intrusive_ptr<Node>> &bookmarks );

/// Gives numeric bookmark `bookmark` to `node`, taking it from any other
/// node of the script and taking any other numeric bookmark from `node`;
/// a null node clears the bookmark. While the script executes script text,
/// a bookmark already held is left with its holder, and a node inside a
/// node whose child nodes are read-only is left alone. Throws
/// `Tavrix::Exception` for a bookmark outside 1 to 9, changing nothing.
void setNumericBookmark( ScriptNode *script, int bookmark, Node *node );
/// A node below the script that holds the bookmark as an instance value,
/// or null. Throws as `setNumericBookmark` does.
Node *getNumericBookmark( ScriptNode *script, int bookmark );
/// The lowest numeric bookmark the node holds, 0 for none.
int numericBookmark( const Node *node );
//@}

/// @name Affected by change
/// Cheap tests, for observers of the registry's signals, of whether a
/// change can alter the state of the component passed first. They take
/// what the signals deliver (the change's key; the node type id and the
/// node, null for registrations against types; the type id, plug-path
/// pattern and plug of plug changes) and read no metadata.
////////////////////////////////////////////////////////////////////////////
//@{
bool readOnlyAffectedByChange( const Tavrix::InternedString &key );
/// For "readOnly": `sourceComponent` is the component or a strict ancestor
/// of it; for "childNodesAreReadOnly": a strict ancestor.
bool readOnlyAffectedByChange( const GraphComponent *graphComponent, const GraphComponent *sourceComponent, const Tavrix::InternedString &key );
bool bookmarkedAffectedByChange( const Tavrix::InternedString &key );
/// True for exactly "numericBookmark" followed by one digit from 1 to 9.
bool numericBookmarkAffectedByChange( const Tavrix::InternedString &key );

/// Node changes: whether they concern the node, a direct child node of
/// `parent`, or a node above `graphComponent`.
bool affectedByChange( const Node *node, Tavrix::TypeId typeId, const Node *sourceNode );
bool childAffectedByChange( const GraphComponent *parent, Tavrix::TypeId typeId, const Node *sourceNode );
bool ancestorAffectedByChange( const GraphComponent *graphComponent, Tavrix::TypeId typeId, const Node *sourceNode );
bool readOnlyAffectedByChange( const GraphComponent *graphComponent, Tavrix::TypeId typeId, const Tavrix::InternedString &key, const Node *sourceNode );

/// Plug changes: whether they concern the plug, a direct child of
/// `parent`, or a plug above `plug`. A registration's plug path is matched
/// as the registry's lookup matches it.
bool affectedByChange( const Plug *plug, Tavrix::TypeId typeId, const std::string &plugPath, const Plug *sourcePlug );
bool childAffectedByChange( const GraphComponent *parent, Tavrix::TypeId typeId, const std::string &plugPath, const Plug *sourcePlug );
bool ancestorAffectedByChange( const Plug *plug, Tavrix::TypeId typeId, const std::string &plugPath, const Plug *sourcePlug );
bool readOnlyAffectedByChange( const GraphComponent *graphComponent, Tavrix::TypeId typeId, const std::string &plugPath, const Tavrix::InternedString &key, const Plug *sourcePlug );
//@}

/// @name Annotations
/// A named note with an optional colour on a node, stored under
/// "annotation:NAME:text" and "annotation:NAME:color". Templates give each
/// kind of annotation a default colour and say whether users may add it;
/// they are stored on the string target "annotations" under "NAME:text",
/// "NAME:color" and "NAME:user".
////////////////////////////////////////////////////////////////////////////
//@{
/// The text and optional colour of an annotation, shared with the registry
/// rather than copied. An annotation without text is empty, and stands for
/// the absence of one.
struct Annotation
{

	/// An empty annotation.
	Annotation() = default;
	explicit Annotation( const std::string &text );
	Annotation( const std::string &text, const Imath::Color3f &color );
	/// Shares the two values; either may be null.
	Annotation( const Tavrix::ConstStringDataPtr &text, const Tavrix::ConstColor3fDataPtr &color );

	/// Equal when the texts are both null or equal by value, and the colours
	/// likewise.
	bool operator == ( const Annotation &rhs ) const;
	bool operator != ( const Annotation &rhs ) const { return !( *this == rhs ); }

	/// True when the annotation has text.
	explicit operator bool () const { return static_cast<bool>( textValue ); }

	/// The text, or `g_defaultText` when there is none.
	const std::string &text() const;
	/// The colour, or `g_defaultColor` when the annotation has none.
	const Imath::Color3f &color() const;

	Tavrix::ConstStringDataPtr textValue;
	Tavrix::ConstColor3fDataPtr colorValue;

	/// Defaults for clients that show annotations: an empty text and a
	/// dark grey.
	static const std::string g_defaultText;
	static const Imath::Color3f g_defaultColor;

};

/// Stores the annotation on the node, removing a colour left from an
/// earlier annotation of the same name when it has none. Throws
/// `Tavrix::Exception` for an annotation without text, changing nothing.
void addAnnotation( Node *node, const std::string &name, const Annotation &annotation, bool persistent = true );
/// The node's annotation of that name, empty when there is none. Without a
/// colour of its own, with `fallBackToTemplate` it takes the colour of the
/// template of the same name; the text is never the template's.
Annotation getAnnotation( const Node *node, const std::string &name, bool fallBackToTemplate = false );
/// Removes the node's own values of the annotation: its text and colour.
/// Annotations whose names merely begin with `name` are left alone.
void removeAnnotation( Node *node, const std::string &name );
/// Appends the names of the node's annotations.
void annotations( const Node *node, std::vector<std::string> &names );

/// Registers a template; a missing text or colour removes the template's
/// one.
void addAnnotationTemplate( const std::string &name, const Annotation &annotation, bool user = true );
/// The template as an annotation, empty when there is none.
Annotation getAnnotationTemplate( const std::string &name );
/// Removes the template's text and colour; whether users may add it is
/// kept.
void removeAnnotationTemplate( const std::string &name );
/// Appends the names of the templates, with `onlyUserTemplates` only of
/// those that users may add.
void annotationTemplates( std::vector<std::string> &names, bool onlyUserTemplates = false );

/// True for the keys of annotations on nodes.
bool annotationsAffectedByChange( const Tavrix::InternedString &key );
//@}

/// @name Copying
/// Gives a component that stands for another (a promoted plug, a box's
/// input, a dot's plugs) the metadata of its source: every value that
/// `from` sees, registered on it, against its type or against a plug path,
/// becomes an instance value of `to`, and so on for the children of both
/// that have the same names.
////////////////////////////////////////////////////////////////////////////
//@{
/// Copies every key. A key whose lookup on `from` gives no value is
/// registered on `to` as null.
void copy( const GraphComponent *from, GraphComponent *to, bool persistent = true );
/// Copies the keys that `registeredValues` lists with `persistentOnly`,
/// leaving out those that match one of the space-separated glob patterns
/// of `exclude`.
void copy( const GraphComponent *from, GraphComponent *to, const std::string &exclude, bool persistentOnly = false, bool persistent = true );
/// Keeps a pattern text from passing for the bool of the first form.
inline void copy( const GraphComponent *from, GraphComponent *to, const char *exclude, bool persistentOnly = false, bool persistent = true )
{
	copy( from, to, std::string( exclude ), persistentOnly, persistent );
}

/// Copies the keys for which `predicate( from, to, key )` is true, asking
/// at every level with the pair of components at hand.
template<typename Predicate>
void copyIf( const GraphComponent *from, GraphComponent *to, Predicate &&predicate, bool persistent = true );

/// Copies the plug colours, "connectionGadget:color" and "nodule:color",
/// as persistent instance values. Without `overwrite`, a colour that `to`
/// already shows is kept; a colour that `from` lacks is left alone.
void copyColors( const Plug *from, Plug *to, bool overwrite );
//@}

namespace Detail
{

using CopyPredicate = std::function<bool ( const GraphComponent *, const GraphComponent *, const Tavrix::InternedString & )>;
void copyIf( const GraphComponent *from, GraphComponent *to, const CopyPredicate &predicate, bool persistent );

} // namespace Detail

template<typename Predicate>
void copyIf( const GraphComponent *from, GraphComponent *to, Predicate &&predicate, bool persistent )
{
	Detail::copyIf( from, to, std::ref( predicate ), persistent );
}

} // namespace MetadataAlgo

} // namespace Korvel
