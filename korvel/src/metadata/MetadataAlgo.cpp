/*
 * Stores read-only flags and bookmarks as boolean metadata on components, and tells which of them
 * a metadata change can affect. Read-only state is worked out on demand by walking from a
 * component to the root, so a flag on an ancestor reaches everything below it without being copied
 * down. Numeric bookmarks are kept to one holder per number and one number per node by removing
 * old entries before adding a new one. The tests of change take either a source component,
 * compared by identity or ancestry, or none, in which case types and plug paths decide.
 */
#include "Korvel/metadata/MetadataAlgo.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/metadata/Metadata.h"

#include "Tavrix/Exception.h"
#include "Tavrix/StringAlgo.h"

#include <string_view>

using namespace Korvel;
using namespace Tavrix;

// Read-only state, bookmarks and the tests of which changes affect them.

namespace
{

// Interned on first use rather than by a static initialiser, so that code
// running at load time in other sources finds them ready.

const InternedString &readOnlyName()
{
	static const InternedString g_name( "readOnly" );
	return g_name;
}

const InternedString &childNodesAreReadOnlyName()
{
	static const InternedString g_name( "childNodesAreReadOnly" );
	return g_name;
}

const InternedString &bookmarkedName()
{
	static const InternedString g_name( "bookmarked" );
	return g_name;
}

constexpr std::string_view g_numericBookmarkBaseName = "numericBookmark";

const InternedString &numericBookmarkName( int bookmark )
{
	// Built once, on the first call, with the name for bookmark 1 at index 0 and that for bookmark
	// 9 at index 8.
	static const std::vector<InternedString> g_names = [] {
		std::vector<InternedString> names;
		for( int i = 1; i <= 9; ++i )
		{
			names.emplace_back( std::string( g_numericBookmarkBaseName ) + std::to_string( i ) );
		}
		return names;
	}();

	// Must come before the indexing below, which has no check of its own.
	if( bookmark < 1 || bookmark > 9 )
	{
		throw Exception( "Values for numeric bookmarks need to be in {1, ..., 9}." );
	}
	return g_names[bookmark - 1];
}

// A missing value reads as false, the same as a registered false.
bool boolValue( const GraphComponent *graphComponent, const InternedString &key )
{
	ConstBoolDataPtr value = Metadata::value<BoolData>( graphComponent, key );
	return value && value->readable();
}

bool isNode( const GraphComponent *graphComponent )
{
	return graphComponent->isInstanceOf( NodeTypeId );
}

// The walk shared by `readOnly` and `readOnlyReason`: the component and
// then everything above it, each judged by its own metadata. The
// "childNodesAreReadOnly" of the first node met is its children's business,
// not its own.
const GraphComponent *readOnlyWalk( const GraphComponent *graphComponent, bool outermost )
{
	const GraphComponent *reason = nullptr;
	bool metNode = false;
	for( const GraphComponent *c = graphComponent; c; c = c->parent() )
	{
		bool counts = MetadataAlgo::getReadOnly( c );
		if( isNode( c ) )
		{
			// For a plug on node N inside box B, N is the first node met, so its flag is skipped,
			// while the flag on B counts. Asked about B itself, the walk skips B's flag in the
			// same way.
			counts = counts || ( metNode && MetadataAlgo::getChildNodesAreReadOnly( static_cast<const Node *>( c ) ) );
			metNode = true;
		}
		if( counts )
		{
			reason = c;
			// Without `outermost` the nearest cause is enough and the walk stops. With it, each
			// later cause replaces the earlier one, so the one closest to the root is returned.
			if( !outermost )
			{
				break;
			}
		}
	}
	return reason;
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Read-only state
//////////////////////////////////////////////////////////////////////////

void MetadataAlgo::setReadOnly( GraphComponent *graphComponent, bool readOnly, bool persistent )
{
	Metadata::registerValue( graphComponent, readOnlyName(), new BoolData( readOnly ), persistent );
}

bool MetadataAlgo::getReadOnly( const GraphComponent *graphComponent )
{
	return boolValue( graphComponent, readOnlyName() );
}

void MetadataAlgo::setChildNodesAreReadOnly( Node *node, bool readOnly, bool persistent )
{
	Metadata::registerValue( node, childNodesAreReadOnlyName(), new BoolData( readOnly ), persistent );
}

bool MetadataAlgo::getChildNodesAreReadOnly( const Node *node )
{
	return boolValue( node, childNodesAreReadOnlyName() );
}

bool MetadataAlgo::readOnly( const GraphComponent *graphComponent )
{
	// The pointer converts to bool: any cause found means read-only.
	return readOnlyWalk( graphComponent, false );
}

const GraphComponent *MetadataAlgo::readOnlyReason( const GraphComponent *graphComponent )
{
	return readOnlyWalk( graphComponent, true );
}

//////////////////////////////////////////////////////////////////////////
// Bookmarks
//////////////////////////////////////////////////////////////////////////

void MetadataAlgo::setBookmarked( Node *node, bool bookmarked, bool persistent )
{
	// Clearing removes the entry instead of storing false, so `persistent` matters only when
	// setting.
	if( bookmarked )
	{
		Metadata::registerValue( node, bookmarkedName(), new BoolData( true ), persistent );
	}
	else
	{
		Metadata::deregisterValue( node, bookmarkedName() );
	}
}

bool MetadataAlgo::getBookmarked( const Node *node )
{
	return boolValue( node, bookmarkedName() );
}

void MetadataAlgo::bookmarks( const Node *node, std::vector<NodePtr> &bookmarks )
{
	// The caller's vector is replaced, not extended, and only direct children are looked at.
	bookmarks.clear();
	for( const auto &child : node->children() )
	{
		if( isNode( child.get() ) && getBookmarked( static_cast<const Node *>( child.get() ) ) )
		{
			bookmarks.push_back( static_cast<Node *>( child.get() ) );
		}
	}
}

void MetadataAlgo::setNumericBookmark( ScriptNode *script, int bookmark, Node *node )
{
	// Script text that is being loaded or pasted must not take bookmarks
	// from the nodes that hold them, nor give them to nodes inside locked
	// boxes.
	if( node && script->isExecuting() )
	{
		// Starts at the parent, so the node's own flag does not stop it from taking a bookmark; a
		// flag on any enclosing node does.
		for( const GraphComponent *a = node->parent(); a; a = a->parent() )
		{
			if( isNode( a ) && MetadataAlgo::getChildNodesAreReadOnly( static_cast<const Node *>( a ) ) )
			{
				return;
			}
		}
	}

	const InternedString &key = numericBookmarkName( bookmark );
	// The holders come as a separate vector, so deregistering inside the loop does not disturb the
	// iteration.
	for( Node *holder : Metadata::nodesWithMetadata( script, key, /* instanceOnly = */ true ) )
	{
		// While the script executes, the first holder found ends the call with nothing changed, so
		// an existing bookmark stays where it is.
		if( script->isExecuting() )
		{
			return;
		}
		Metadata::deregisterValue( holder, key );
	}

	// A null node means the bookmark is only to be cleared, which the loop above has done.
	if( !node )
	{
		return;
	}

	// A node carries one number at a time. If it holds 2 and is given 5, the entry for 2 goes
	// before the one for 5 is added; a result of 0 means there was none.
	if( const int previous = numericBookmark( node ) )
	{
		Metadata::deregisterValue( node, numericBookmarkName( previous ) );
	}
	Metadata::registerValue( node, key, new BoolData( true ), /* persistent = */ true );
}

Node *MetadataAlgo::getNumericBookmark( ScriptNode *script, int bookmark )
{
	const std::vector<Node *> holders = Metadata::nodesWithMetadata( script, numericBookmarkName( bookmark ), /* instanceOnly = */ true );
	// With no holder the answer is null; an out-of-range number throws while the name is being
	// fetched.
	return holders.empty() ? nullptr : holders.front();
}

// Returns the lowest number found, or 0 for none, which cannot clash with a real bookmark.
int MetadataAlgo::numericBookmark( const Node *node )
{
	for( int bookmark = 1; bookmark <= 9; ++bookmark )
	{
		// Held by presence: the system only ever registers true.
		if( Metadata::value<BoolData>( node, numericBookmarkName( bookmark ) ) )
		{
			return bookmark;
		}
	}
	return 0;
}

//////////////////////////////////////////////////////////////////////////
// Affected by change
//////////////////////////////////////////////////////////////////////////

namespace
{

bool isStrictAncestor( const GraphComponent *ancestor, const GraphComponent *graphComponent )
{
	return ancestor && ancestor->isAncestorOf( graphComponent );
}

// Whether, walking up from `plug`, an instance of `typeId` is met at which
// the names from below it down to the plug match the pattern path.
bool pathAffected( const Plug *plug, TypeId typeId, const StringAlgo::MatchPatternPath &patternPath )
{
	std::vector<InternedString> path = { plug->getName() };
	for( const GraphComponent *a = plug->parent(); a; a = a->parent() )
	{
		// At this point `path` holds the names below `a`, not that of `a` itself. For a plug x
		// inside p on node n, it is x when p is tested and p.x when n is tested.
		if( a->isInstanceOf( typeId ) && StringAlgo::match( path, patternPath ) )
		{
			return true;
		}
		path.insert( path.begin(), a->getName() );
	}
	return false;
}

} // namespace

bool MetadataAlgo::readOnlyAffectedByChange( const InternedString &key )
{
	return key == readOnlyName() || key == childNodesAreReadOnlyName();
}

bool MetadataAlgo::readOnlyAffectedByChange( const GraphComponent *graphComponent, const GraphComponent *sourceComponent, const InternedString &key )
{
	if( key == readOnlyName() )
	{
		// The flag counts for the component that carries it and for everything below, so the
		// source may be the component itself.
		return sourceComponent == graphComponent || isStrictAncestor( sourceComponent, graphComponent );
	}
	if( key == childNodesAreReadOnlyName() )
	{
		// Equality is left out because this flag speaks for what lies below its node, not for the
		// node.
		return isStrictAncestor( sourceComponent, graphComponent );
	}
	return false;
}

bool MetadataAlgo::bookmarkedAffectedByChange( const InternedString &key )
{
	return key == bookmarkedName();
}

bool MetadataAlgo::numericBookmarkAffectedByChange( const InternedString &key )
{
	const std::string &s = key.string();
	// The length test comes first, so that back() is never called on an empty string and is the
	// only character after the base name. "numericBookmark3" passes, while "numericBookmark0"
	// fails on its digit and "numericBookmark10" on its length.
	return
		s.size() == g_numericBookmarkBaseName.size() + 1 &&
		s.compare( 0, g_numericBookmarkBaseName.size(), g_numericBookmarkBaseName ) == 0 &&
		s.back() >= '1' && s.back() <= '9'
	;
}

bool MetadataAlgo::affectedByChange( const Node *node, TypeId typeId, const Node *sourceNode )
{
	// A given source node settles the matter by identity, and `typeId` is then ignored. The
	// overloads below follow the same pattern.
	if( sourceNode )
	{
		return sourceNode == node;
	}
	return node->isInstanceOf( typeId );
}

bool MetadataAlgo::childAffectedByChange( const GraphComponent *parent, TypeId typeId, const Node *sourceNode )
{
	if( sourceNode )
	{
		return sourceNode->parent() == parent;
	}
	for( const auto &child : parent->children() )
	{
		// One matching child is enough. Children that are not nodes are skipped even if they are
		// of the given type.
		if( isNode( child.get() ) && child->isInstanceOf( typeId ) )
		{
			return true;
		}
	}
	return false;
}

bool MetadataAlgo::ancestorAffectedByChange( const GraphComponent *graphComponent, TypeId typeId, const Node *sourceNode )
{
	if( sourceNode )
	{
		return sourceNode->isAncestorOf( graphComponent );
	}
	for( const GraphComponent *a = graphComponent->parent(); a; a = a->parent() )
	{
		if( isNode( a ) && a->isInstanceOf( typeId ) )
		{
			return true;
		}
	}
	return false;
}

bool MetadataAlgo::readOnlyAffectedByChange( const GraphComponent *graphComponent, TypeId typeId, const InternedString &key, const Node *sourceNode )
{
	if( key == readOnlyName() )
	{
		// isNode guards the cast, so a component that is not a node can be affected only through
		// its ancestors.
		return
			( isNode( graphComponent ) && affectedByChange( static_cast<const Node *>( graphComponent ), typeId, sourceNode ) ) ||
			ancestorAffectedByChange( graphComponent, typeId, sourceNode )
		;
	}
	if( key == childNodesAreReadOnlyName() )
	{
		return ancestorAffectedByChange( graphComponent, typeId, sourceNode );
	}
	return false;
}

bool MetadataAlgo::affectedByChange( const Plug *plug, TypeId typeId, const std::string &plugPath, const Plug *sourcePlug )
{
	if( sourcePlug )
	{
		return sourcePlug == plug;
	}
	// With no path the registration is against the plug's own type; with one, `typeId` names the
	// type of an ancestor that the path starts below.
	if( plugPath.empty() )
	{
		return plug->isInstanceOf( typeId );
	}
	return pathAffected( plug, typeId, StringAlgo::matchPatternPath( plugPath, '.' ) );
}

bool MetadataAlgo::childAffectedByChange( const GraphComponent *parent, TypeId typeId, const std::string &plugPath, const Plug *sourcePlug )
{
	if( sourcePlug )
	{
		return sourcePlug->parent() == parent;
	}

	if( plugPath.empty() )
	{
		for( const auto &child : parent->children() )
		{
			if( child->isInstanceOf( typeId ) )
			{
				return true;
			}
		}
		return false;
	}

	// The parent's path must match the pattern without its last element,
	// which a child then matches.
	StringAlgo::MatchPatternPath patternPath = StringAlgo::matchPatternPath( plugPath, '.' );
	// pop_back on an empty vector is undefined, so an empty pattern is left as it is.
	if( !patternPath.empty() )
	{
		patternPath.pop_back();
	}
	// Starts empty because the parent itself is the first candidate, and a child is then directly
	// below it. For the pattern p.x the shortened pattern is p: with parent p on node n, the empty
	// path fails at p, and the path p matches at n if n has the type.
	std::vector<InternedString> path;
	for( const GraphComponent *a = parent; a; a = a->parent() )
	{
		if( a->isInstanceOf( typeId ) && StringAlgo::match( path, patternPath ) )
		{
			return true;
		}
		path.insert( path.begin(), a->getName() );
	}
	return false;
}

bool MetadataAlgo::ancestorAffectedByChange( const Plug *plug, TypeId typeId, const std::string &plugPath, const Plug *sourcePlug )
{
	if( sourcePlug )
	{
		return sourcePlug->isAncestorOf( plug );
	}

	const StringAlgo::MatchPatternPath patternPath = StringAlgo::matchPatternPath( plugPath, '.' );
	// Climbs through parent plugs only and ends at the first parent that is not a plug, such as
	// the node.
	for( const Plug *a = plug->parent<Plug>(); a; a = a->parent<Plug>() )
	{
		// The pattern is split once before the loop and reused for each ancestor, with an empty
		// path again meaning a test of the ancestor's own type.
		if( plugPath.empty() ? a->isInstanceOf( typeId ) : pathAffected( a, typeId, patternPath ) )
		{
			return true;
		}
	}
	return false;
}

bool MetadataAlgo::readOnlyAffectedByChange( const GraphComponent *graphComponent, TypeId typeId, const std::string &plugPath, const InternedString &key, const Plug *sourcePlug )
{
	// Only the read-only key can matter here, since the other flag is set on nodes. The null and
	// type tests make the cast below valid.
	if( key != readOnlyName() || !graphComponent || !graphComponent->isInstanceOf( PlugTypeId ) )
	{
		return false;
	}
	const Plug *plug = static_cast<const Plug *>( graphComponent );
	return affectedByChange( plug, typeId, plugPath, sourcePlug ) || ancestorAffectedByChange( plug, typeId, plugPath, sourcePlug );
}
