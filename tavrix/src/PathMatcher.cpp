#include "Tavrix/PathMatcher.h"

#include "Tavrix/MurmurHash.h"
#include "Tavrix/StringAlgo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>

using namespace Tavrix;

namespace Tavrix
{

namespace Detail
{

/// One element of the tree: whether a path of the set ends here, and the
/// children by kind of element. Nodes are shared between copies of a
/// matcher and copied before a change whenever another matcher holds them
/// too; a node is never empty (no path ends in or below it) except for a
/// moment while a path is removed.
class PathMatcherNode
{

	public :

		using ChildMap = std::map<InternedString, boost::intrusive_ptr<PathMatcherNode>>;

		PathMatcherNode() : terminator( false ), m_refCount( 0 ) {}
		// Copies the contents only: the copy starts unreferenced.
		PathMatcherNode( const PathMatcherNode &other )
			: terminator( other.terminator ), exact( other.exact ), wildcards( other.wildcards ),
				ellipsis( other.ellipsis ), m_refCount( 0 )
		{
		}
		PathMatcherNode &operator = ( const PathMatcherNode & ) = delete;

		bool hasChildren() const
		{
			return !exact.empty() || !wildcards.empty() || ellipsis;
		}

		bool isEmpty() const
		{
			return !terminator && !hasChildren();
		}

		/// True when someone besides the caller's one reference holds the
		/// node. The acquire pairs with the release of other holders, so
		/// that their reads are done before the caller changes the node.
		bool isShared() const
		{
			return m_refCount.load( std::memory_order_acquire ) > 1;
		}

		bool terminator;
		/// Plain names, found by handle.
		ChildMap exact;
		/// Glob patterns, each tried in turn.
		ChildMap wildcards;
		/// The child under "...".
		boost::intrusive_ptr<PathMatcherNode> ellipsis;

		friend void intrusive_ptr_add_ref( const PathMatcherNode *node )
		{
			node->m_refCount.fetch_add( 1, std::memory_order_relaxed );
		}

		friend void intrusive_ptr_release( const PathMatcherNode *node )
		{
			if( node->m_refCount.fetch_sub( 1, std::memory_order_acq_rel ) == 1 )
			{
				delete node;
			}
		}

	private :

		mutable std::atomic<size_t> m_refCount;

};

} // namespace Detail

} // namespace Tavrix

namespace
{

using Node = Detail::PathMatcherNode;
using NodePtr = boost::intrusive_ptr<Node>;
using Path = std::vector<InternedString>;

const InternedString &ellipsis()
{
	static const InternedString g_ellipsis( "..." );
	return g_ellipsis;
}

enum class ElementKind
{
	Exact,
	Wildcard,
	Ellipsis
};

ElementKind elementKind( const InternedString &element )
{
	if( element == ellipsis() )
	{
		return ElementKind::Ellipsis;
	}
	if( element.string().find_first_of( "*?[\\" ) != std::string::npos )
	{
		return ElementKind::Wildcard;
	}
	return ElementKind::Exact;
}

/// The child stored under `element` as the text it is (wildcards are not
/// expanded), or null.
const Node *child( const Node *node, const InternedString &element )
{
	const Node::ChildMap *map = nullptr;
	switch( elementKind( element ) )
	{
		case ElementKind::Ellipsis :
			return node->ellipsis.get();
		case ElementKind::Wildcard :
			map = &node->wildcards;
			break;
		case ElementKind::Exact :
			map = &node->exact;
			break;
	}
	auto it = map->find( element );
	return it == map->end() ? nullptr : it->second.get();
}

/// The slot for the child under `element`, made (null) when missing.
NodePtr &childSlot( Node *node, const InternedString &element )
{
	switch( elementKind( element ) )
	{
		case ElementKind::Ellipsis :
			return node->ellipsis;
		case ElementKind::Wildcard :
			return node->wildcards[element];
		case ElementKind::Exact :
			break;
	}
	return node->exact[element];
}

void eraseChild( Node *node, const InternedString &element )
{
	switch( elementKind( element ) )
	{
		case ElementKind::Ellipsis :
			node->ellipsis.reset();
			break;
		case ElementKind::Wildcard :
			node->wildcards.erase( element );
			break;
		case ElementKind::Exact :
			node->exact.erase( element );
			break;
	}
}

/// Makes the node in `slot` one that only this slot holds, creating it when
/// the slot is empty, and returns it for changing.
Node *makeUnique( NodePtr &slot )
{
	if( !slot )
	{
		slot = new Node;
	}
	else if( slot->isShared() )
	{
		slot = new Node( *slot );
	}
	return slot.get();
}

bool contains( const Node *node, const Path &path )
{
	for( const auto &element : path )
	{
		if( !node )
		{
			return false;
		}
		node = child( node, element );
	}
	return node && node->terminator;
}

/// Removes `path` (which the tree holds) below `slot` from index `i` on,
/// returning true when the node left in the slot is empty.
bool removeWalk( NodePtr &slot, const Path &path, size_t i )
{
	Node *node = makeUnique( slot );
	if( i == path.size() )
	{
		node->terminator = false;
	}
	else if( removeWalk( childSlot( node, path[i] ), path, i + 1 ) )
	{
		eraseChild( node, path[i] );
	}
	return node->isEmpty();
}

size_t countPaths( const Node *node )
{
	size_t result = node->terminator ? 1 : 0;
	for( const auto &c : node->exact )
	{
		result += countPaths( c.second.get() );
	}
	for( const auto &c : node->wildcards )
	{
		result += countPaths( c.second.get() );
	}
	if( node->ellipsis )
	{
		result += countPaths( node->ellipsis.get() );
	}
	return result;
}

size_t merge( NodePtr &destination, const NodePtr &source );

size_t mergeMap( Node::ChildMap &destination, const Node::ChildMap &source )
{
	size_t added = 0;
	for( const auto &c : source )
	{
		added += merge( destination[c.first], c.second );
	}
	return added;
}

/// Adds the paths below `source` to those below `destination`, sharing
/// whole subtrees that the destination lacks. Returns the number of paths
/// added.
size_t merge( NodePtr &destination, const NodePtr &source )
{
	if( !source || destination == source )
	{
		return 0;
	}
	if( !destination )
	{
		destination = source;
		return countPaths( source.get() );
	}

	Node *node = makeUnique( destination );
	size_t added = 0;
	if( source->terminator && !node->terminator )
	{
		node->terminator = true;
		++added;
	}
	added += mergeMap( node->exact, source->exact );
	added += mergeMap( node->wildcards, source->wildcards );
	added += merge( node->ellipsis, source->ellipsis );
	return added;
}

void matchWalk( const Node *node, const Path &path, size_t i, unsigned &result )
{
	if( result == PathMatcher::EveryMatch )
	{
		return;
	}

	if( i == path.size() )
	{
		if( node->terminator )
		{
			result |= PathMatcher::ExactMatch;
		}
		if( node->hasChildren() )
		{
			result |= PathMatcher::DescendantMatch;
		}
	}
	else
	{
		if( node->terminator )
		{
			result |= PathMatcher::AncestorMatch;
		}
		auto it = node->exact.find( path[i] );
		if( it != node->exact.end() )
		{
			matchWalk( it->second.get(), path, i + 1, result );
		}
		for( const auto &c : node->wildcards )
		{
			if( result == PathMatcher::EveryMatch )
			{
				return;
			}
			if( StringAlgo::matchSingle( path[i].string(), c.first.string() ) )
			{
				matchWalk( c.second.get(), path, i + 1, result );
			}
		}
	}

	if( const Node *e = node->ellipsis.get() )
	{
		// A path ending in "..." also matches everything below this path.
		if( e->terminator )
		{
			result |= PathMatcher::DescendantMatch;
		}
		for( size_t j = i; j <= path.size() && result != PathMatcher::EveryMatch; ++j )
		{
			matchWalk( e, path, j, result );
		}
	}
}

using SortedChildren = std::vector<std::pair<const std::string *, const Node *>>;

/// The children of a node in the alphabetical order of their text: the
/// canonical order for listing and hashing, which the handle order of the
/// maps is not.
SortedChildren sortedChildren( const Node *node )
{
	SortedChildren result;
	result.reserve( node->exact.size() + node->wildcards.size() + 1 );
	for( const auto &c : node->exact )
	{
		result.emplace_back( &c.first.string(), c.second.get() );
	}
	for( const auto &c : node->wildcards )
	{
		result.emplace_back( &c.first.string(), c.second.get() );
	}
	if( node->ellipsis )
	{
		result.emplace_back( &ellipsis().string(), node->ellipsis.get() );
	}
	std::sort(
		result.begin(), result.end(),
		[]( const auto &a, const auto &b ) { return *a.first < *b.first; }
	);
	return result;
}

void pathsWalk( const Node *node, std::string &prefix, std::vector<std::string> &paths )
{
	if( node->terminator )
	{
		paths.push_back( prefix.empty() ? std::string( "/" ) : prefix );
	}
	const size_t prefixSize = prefix.size();
	for( const auto &c : sortedChildren( node ) )
	{
		prefix += '/';
		prefix += *c.first;
		pathsWalk( c.second, prefix, paths );
		prefix.resize( prefixSize );
	}
}

bool equalMaps( const Node::ChildMap &a, const Node::ChildMap &b );

bool equal( const Node *a, const Node *b )
{
	if( a == b )
	{
		return true;
	}
	if( !a || !b )
	{
		return false;
	}
	return a->terminator == b->terminator &&
		equalMaps( a->exact, b->exact ) &&
		equalMaps( a->wildcards, b->wildcards ) &&
		equal( a->ellipsis.get(), b->ellipsis.get() );
}

bool equalMaps( const Node::ChildMap &a, const Node::ChildMap &b )
{
	if( a.size() != b.size() )
	{
		return false;
	}
	// Both maps are ordered by handle, so equal maps pair up in order.
	for( auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib )
	{
		if( ia->first != ib->first || !equal( ia->second.get(), ib->second.get() ) )
		{
			return false;
		}
	}
	return true;
}

void hashWalk( MurmurHash &h, const Node *node )
{
	// Each node as its terminator flag and child count, then each child as
	// its text and its own node: an encoding that no other tree shares.
	const SortedChildren children = sortedChildren( node );
	h.append( node->terminator );
	h.append( static_cast<std::uint64_t>( children.size() ) );
	for( const auto &c : children )
	{
		h.append( *c.first );
		hashWalk( h, c.second );
	}
}

size_t nodeMemory( const Node *node )
{
	// An estimate of a map node's bookkeeping: colour and three links.
	constexpr size_t mapEntryOverhead = 32;
	size_t result = sizeof( Node );
	for( const Node::ChildMap *map : { &node->exact, &node->wildcards } )
	{
		for( const auto &c : *map )
		{
			result += mapEntryOverhead + sizeof( Node::ChildMap::value_type ) + nodeMemory( c.second.get() );
		}
	}
	if( node->ellipsis )
	{
		result += nodeMemory( node->ellipsis.get() );
	}
	return result;
}

} // namespace

PathMatcher::PathMatcher()
	: m_size( 0 )
{
}

PathMatcher::PathMatcher( const std::vector<std::string> &paths )
	: m_size( 0 )
{
	for( const auto &path : paths )
	{
		addPath( path );
	}
}

PathMatcher::PathMatcher( const PathMatcher &other ) = default;

PathMatcher::PathMatcher( PathMatcher &&other ) noexcept
	: m_root( std::move( other.m_root ) ), m_size( other.m_size )
{
	other.m_size = 0;
}

PathMatcher &PathMatcher::operator = ( const PathMatcher &other ) = default;

PathMatcher &PathMatcher::operator = ( PathMatcher &&other ) noexcept
{
	m_root = std::move( other.m_root );
	m_size = other.m_size;
	other.m_root.reset();
	other.m_size = 0;
	return *this;
}

PathMatcher::~PathMatcher() = default;

bool PathMatcher::addPath( const std::vector<InternedString> &path )
{
	// Looking first leaves shared nodes shared when nothing changes.
	if( contains( m_root.get(), path ) )
	{
		return false;
	}
	Node *node = makeUnique( m_root );
	for( const auto &element : path )
	{
		node = makeUnique( childSlot( node, element ) );
	}
	node->terminator = true;
	++m_size;
	return true;
}

bool PathMatcher::addPath( const std::string &path )
{
	return addPath( StringAlgo::matchPatternPath( path, '/' ) );
}

bool PathMatcher::removePath( const std::vector<InternedString> &path )
{
	if( !contains( m_root.get(), path ) )
	{
		return false;
	}
	if( removeWalk( m_root, path, 0 ) )
	{
		m_root.reset();
	}
	--m_size;
	return true;
}

bool PathMatcher::removePath( const std::string &path )
{
	return removePath( StringAlgo::matchPatternPath( path, '/' ) );
}

bool PathMatcher::addPaths( const PathMatcher &paths )
{
	const size_t added = merge( m_root, paths.m_root );
	m_size += added;
	return added != 0;
}

unsigned PathMatcher::match( const std::vector<InternedString> &path ) const
{
	unsigned result = NoMatch;
	if( m_root )
	{
		matchWalk( m_root.get(), path, 0, result );
	}
	return result;
}

unsigned PathMatcher::match( const std::string &path ) const
{
	return match( StringAlgo::matchPatternPath( path, '/' ) );
}

bool PathMatcher::isEmpty() const
{
	return !m_root;
}

size_t PathMatcher::size() const
{
	return m_size;
}

void PathMatcher::paths( std::vector<std::string> &paths ) const
{
	if( m_root )
	{
		std::string prefix;
		pathsWalk( m_root.get(), prefix, paths );
	}
}

void PathMatcher::clear()
{
	m_root.reset();
	m_size = 0;
}

bool PathMatcher::operator == ( const PathMatcher &other ) const
{
	return m_size == other.m_size && equal( m_root.get(), other.m_root.get() );
}

void Tavrix::murmurHashAppend( MurmurHash &h, const PathMatcher &matcher )
{
	h.append( static_cast<std::uint64_t>( matcher.m_size ) );
	if( matcher.m_root )
	{
		hashWalk( h, matcher.m_root.get() );
	}
}

size_t Tavrix::memoryUsage( const PathMatcher &matcher )
{
	size_t result = sizeof( PathMatcher );
	if( matcher.m_root )
	{
		result += nodeMemory( matcher.m_root.get() );
	}
	return result;
}
