#include "Tavrix/PathMatcher.h"

#include "Tavrix/MurmurHash.h"
#include "Tavrix/StringAlgo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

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
				destroy( const_cast<PathMatcherNode *>( node ) );
			}
		}

		/// Deletes a node that nothing holds any more, and with it every
		/// node below that only it held, one at a time rather than each
		/// from its parent's destructor: a tree as deep as a long path
		/// would otherwise recurse once per element.
		static void destroy( PathMatcherNode *node )
		{
			std::vector<PathMatcherNode *> dying = { node };
			while( !dying.empty() )
			{
				PathMatcherNode *n = dying.back();
				dying.pop_back();
				const auto release = [&dying] ( boost::intrusive_ptr<PathMatcherNode> &child ) {
					PathMatcherNode *c = child.detach();
					if( c && c->m_refCount.fetch_sub( 1, std::memory_order_acq_rel ) == 1 )
					{
						dying.push_back( c );
					}
				};
				for( ChildMap *map : { &n->exact, &n->wildcards } )
				{
					for( auto &c : *map )
					{
						release( c.second );
					}
				}
				release( n->ellipsis );
				delete n;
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

/// Removes `path` (which the tree holds) below `slot`, returning true when
/// the node left in the slot is empty. The nodes along the path are made
/// unique on the way down, then emptied ones are erased on the way up.
bool removeWalk( NodePtr &slot, const Path &path )
{
	std::vector<Node *> nodes = { makeUnique( slot ) };
	nodes.reserve( path.size() + 1 );
	for( const auto &element : path )
	{
		nodes.push_back( makeUnique( childSlot( nodes.back(), element ) ) );
	}
	nodes.back()->terminator = false;
	for( size_t i = path.size(); i > 0 && nodes[i]->isEmpty(); --i )
	{
		eraseChild( nodes[i - 1], path[i - 1] );
	}
	return nodes.front()->isEmpty();
}

/// Calls `visit` for every node below and including `root`, in no
/// particular order, with a stack of its own.
template<typename Visit>
void visitNodes( const Node *root, Visit &&visit )
{
	std::vector<const Node *> stack = { root };
	while( !stack.empty() )
	{
		const Node *node = stack.back();
		stack.pop_back();
		visit( node );
		for( const Node::ChildMap *map : { &node->exact, &node->wildcards } )
		{
			for( const auto &c : *map )
			{
				stack.push_back( c.second.get() );
			}
		}
		if( node->ellipsis )
		{
			stack.push_back( node->ellipsis.get() );
		}
	}
}

size_t countPaths( const Node *root )
{
	size_t result = 0;
	visitNodes( root, [&result] ( const Node *node ) { result += node->terminator ? 1 : 0; } );
	return result;
}

/// Adds the paths below `source` to those below `destination`, sharing
/// whole subtrees that the destination lacks. Returns the number of paths
/// added. The pairs of slots still to merge are kept on a stack of its own,
/// so that trees as deep as a long path cannot exhaust the thread's: the
/// slots are those of map entries and nodes that stay put while it runs,
/// since only nodes of the destination that nothing else holds change.
size_t merge( NodePtr &destination, const NodePtr &source )
{
	size_t added = 0;
	std::vector<std::pair<NodePtr *, const NodePtr *>> stack = { { &destination, &source } };
	while( !stack.empty() )
	{
		const auto [to, from] = stack.back();
		stack.pop_back();
		if( !*from || *to == *from )
		{
			continue;
		}
		if( !*to )
		{
			*to = *from;
			added += countPaths( from->get() );
			continue;
		}

		Node *node = makeUnique( *to );
		const Node *other = from->get();
		if( other->terminator && !node->terminator )
		{
			node->terminator = true;
			++added;
		}
		for( const auto &maps : { std::make_pair( &node->exact, &other->exact ), std::make_pair( &node->wildcards, &other->wildcards ) } )
		{
			for( const auto &c : *maps.second )
			{
				stack.emplace_back( &( *maps.first )[c.first], &c.second );
			}
		}
		stack.emplace_back( &node->ellipsis, &other->ellipsis );
	}
	return added;
}

/// Matches `path` from the root, walking the states (node, index of the
/// next path element) with a stack of its own. A node below a plain or
/// glob element is reached from its parent alone, so only the states of
/// "..." nodes could be reached more than once: each such node remembers
/// the lowest index it was entered at, and everything from there on has
/// been walked already. That bounds the walk by the nodes times the
/// elements, however many "..." the paths hold.
unsigned matchWalk( const Node *root, const Path &path )
{
	unsigned result = PathMatcher::NoMatch;
	std::vector<std::pair<const Node *, size_t>> stack = { { root, 0 } };
	std::unordered_map<const Node *, size_t> lowestEllipsisEntry;
	while( !stack.empty() && result != PathMatcher::EveryMatch )
	{
		const auto [node, i] = stack.back();
		stack.pop_back();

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
				stack.emplace_back( it->second.get(), i + 1 );
			}
			for( const auto &c : node->wildcards )
			{
				if( StringAlgo::matchSingle( path[i].string(), c.first.string() ) )
				{
					stack.emplace_back( c.second.get(), i + 1 );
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
			const auto entry = lowestEllipsisEntry.try_emplace( e, path.size() + 1 ).first;
			for( size_t j = i; j < entry->second; ++j )
			{
				stack.emplace_back( e, j );
			}
			entry->second = std::min( entry->second, i );
		}
	}
	return result;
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

/// Calls `enter( node, text )` for every node below `root` in depth-first
/// order, children alphabetically (`text` is the element the node is
/// under, null for the root), and `leave()` once all of a node's children
/// are done, keeping a stack of its own so that deep trees cannot exhaust
/// the thread's. `enter` is given the node's sorted children to look at.
template<typename Enter, typename Leave>
void sortedWalk( const Node *root, Enter &&enter, Leave &&leave )
{
	struct Frame
	{
		SortedChildren children;
		size_t next;
	};
	std::vector<Frame> stack;
	stack.push_back( { sortedChildren( root ), 0 } );
	enter( root, nullptr, stack.back().children );
	while( !stack.empty() )
	{
		Frame &frame = stack.back();
		if( frame.next == frame.children.size() )
		{
			stack.pop_back();
			leave();
			continue;
		}
		const auto [text, node] = frame.children[frame.next++];
		stack.push_back( { sortedChildren( node ), 0 } );
		enter( node, text, stack.back().children );
	}
}

void pathsWalk( const Node *root, std::vector<std::string> &paths )
{
	std::string prefix;
	std::vector<size_t> prefixSizes;
	sortedWalk(
		root,
		[&] ( const Node *node, const std::string *text, const SortedChildren & ) {
			prefixSizes.push_back( prefix.size() );
			if( text )
			{
				prefix += '/';
				prefix += *text;
			}
			if( node->terminator )
			{
				paths.push_back( prefix.empty() ? std::string( "/" ) : prefix );
			}
		},
		[&] {
			prefix.resize( prefixSizes.back() );
			prefixSizes.pop_back();
		}
	);
}

/// Whether two trees hold the same paths, compared node by node with a
/// stack of its own.
bool equal( const Node *a, const Node *b )
{
	std::vector<std::pair<const Node *, const Node *>> stack = { { a, b } };
	while( !stack.empty() )
	{
		const auto [x, y] = stack.back();
		stack.pop_back();
		if( x == y )
		{
			continue;
		}
		if( !x || !y || x->terminator != y->terminator )
		{
			return false;
		}
		for( const auto &maps : { std::make_pair( &x->exact, &y->exact ), std::make_pair( &x->wildcards, &y->wildcards ) } )
		{
			if( maps.first->size() != maps.second->size() )
			{
				return false;
			}
			// Both maps are ordered by handle, so equal maps pair up in order.
			for( auto ix = maps.first->begin(), iy = maps.second->begin(); ix != maps.first->end(); ++ix, ++iy )
			{
				if( ix->first != iy->first )
				{
					return false;
				}
				stack.emplace_back( ix->second.get(), iy->second.get() );
			}
		}
		stack.emplace_back( x->ellipsis.get(), y->ellipsis.get() );
	}
	return true;
}

void hashWalk( MurmurHash &h, const Node *root )
{
	// Each node as its terminator flag and child count, then each child as
	// its text and its own node: an encoding that no other tree shares.
	sortedWalk(
		root,
		[&h] ( const Node *node, const std::string *text, const SortedChildren &children ) {
			if( text )
			{
				h.append( *text );
			}
			h.append( node->terminator );
			h.append( static_cast<std::uint64_t>( children.size() ) );
		},
		[] {}
	);
}

size_t nodeMemory( const Node *root )
{
	// An estimate of a map node's bookkeeping: colour and three links.
	constexpr size_t mapEntryOverhead = 32;
	size_t result = 0;
	visitNodes(
		root,
		[&result] ( const Node *node ) {
			result += sizeof( Node ) + ( node->exact.size() + node->wildcards.size() ) * ( mapEntryOverhead + sizeof( Node::ChildMap::value_type ) );
		}
	);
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
	if( removeWalk( m_root, path ) )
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
	return m_root ? matchWalk( m_root.get(), path ) : unsigned( NoMatch );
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
		pathsWalk( m_root.get(), paths );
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
