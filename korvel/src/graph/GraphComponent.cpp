#include "Korvel/graph/GraphComponent.h"

#include "InstanceMetadataCleanup.h"
#include "Teardown.h"

#include "Korvel/graph/Action.h"
#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/SimpleAction.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/graph/private/EnactEdit.h"
#include "Korvel/graph/private/ReportExceptions.h"
#include "Korvel/graph/private/SaveAndRestore.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

KORVEL_DEFINE_RUNTIMETYPED( GraphComponent );

namespace
{

bool isLetter( char c )
{
	return ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' );
}

bool isDigit( char c )
{
	return c >= '0' && c <= '9';
}

void validateName( const InternedString &name )
{
	const std::string &s = name.string();
	bool valid = !s.empty() && ( isLetter( s[0] ) || s[0] == '_' );
	for( size_t i = 1; valid && i < s.size(); ++i )
	{
		valid = isLetter( s[i] ) || isDigit( s[i] ) || s[i] == '_';
	}
	if( !valid )
	{
		throw Exception( boost::str( boost::format( "Invalid name \"%s\"" ) % s ) );
	}
}

// Name suffixes are decimal numbers of any length. They are kept as their
// digits without leading zeros ("0" for zero) rather than parsed into an
// integer, so that a suffix too long for any integer type still orders and
// increments correctly and can never yield a name that a sibling has.

std::string normalisedNumber( std::string_view digits )
{
	const size_t first = digits.find_first_not_of( '0' );
	return first == std::string_view::npos ? std::string( "0" ) : std::string( digits.substr( first ) );
}

bool numberLess( const std::string &a, const std::string &b )
{
	return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string incremented( std::string number )
{
	for( size_t i = number.size(); i-- > 0; )
	{
		if( number[i] != '9' )
		{
			++number[i];
			return number;
		}
		number[i] = '0';
	}
	return "1" + number;
}

bool allDigits( std::string_view s )
{
	return std::all_of( s.begin(), s.end(), isDigit );
}

struct NumberLess
{
	bool operator()( const std::string &a, const std::string &b ) const
	{
		return numberLess( a, b );
	}
};

/// The name without its trailing digits.
std::string_view stemOf( const InternedString &name )
{
	const std::string_view text( name.string() );
	size_t stemSize = text.size();
	while( stemSize && isDigit( text[stemSize - 1] ) )
	{
		--stemSize;
	}
	return text.substr( 0, stemSize );
}

/// The number of a name's trailing digits, "0" when it has none: what a
/// sibling of that stem counts as when a name is made unique.
std::string suffixOf( const InternedString &name, std::string_view stem )
{
	return normalisedNumber( std::string_view( name.string() ).substr( stem.size() ) );
}

} // namespace

/// The names of a component's children: how many children have each name
/// and which of them comes first, and for each stem the numbers its names
/// end in.
class GraphComponent::ChildNames
{

	public :

		explicit ChildNames( const ChildContainer &children )
			:	m_children( children )
		{
			for( const auto &child : children )
			{
				add( child.get() );
			}
		}

		/// Counts the name of `child`, which is in place among the children.
		void add( GraphComponent *child )
		{
			const InternedString &name = child->getName();
			Entry &entry = m_entries[name.handle()];
			if( !entry.count++ || child->index() < entry.first->index() )
			{
				entry.first = child;
			}
			const std::string_view stem = stemOf( name );
			m_suffixes[std::string( stem )].insert( suffixOf( name, stem ) );
		}

		/// Forgets `child` by `name`, the name it had when it was counted,
		/// whether or not it is still among the children.
		void remove( const GraphComponent *child, const InternedString &name )
		{
			auto entry = m_entries.find( name.handle() );
			if( entry == m_entries.end() )
			{
				return;
			}
			if( !--entry->second.count )
			{
				m_entries.erase( entry );
			}
			else if( entry->second.first == child )
			{
				// Names are made unique as soon as a child is added, so the
				// search is for the brief while two children share one.
				entry->second.first = nullptr;
				for( const auto &c : m_children )
				{
					if( c.get() != child && c->getName() == name )
					{
						entry->second.first = c.get();
						break;
					}
				}
			}

			const std::string_view stem = stemOf( name );
			auto suffixes = m_suffixes.find( std::string( stem ) );
			suffixes->second.erase( suffixes->second.find( suffixOf( name, stem ) ) );
			if( suffixes->second.empty() )
			{
				m_suffixes.erase( suffixes );
			}
		}

		size_t count( const InternedString &name ) const
		{
			auto it = m_entries.find( name.handle() );
			return it != m_entries.end() ? it->second.count : 0;
		}

		/// The first child called `name`, if any.
		GraphComponent *first( const InternedString &name ) const
		{
			auto it = m_entries.find( name.handle() );
			return it != m_entries.end() ? it->second.first : nullptr;
		}

		/// The largest suffix among the names of `stem`, leaving out one
		/// name, `except` (the name of the child being renamed). Empty when
		/// there is none.
		std::string largestSuffix( std::string_view stem, const InternedString &except ) const
		{
			auto suffixes = m_suffixes.find( std::string( stem ) );
			if( suffixes == m_suffixes.end() )
			{
				return std::string();
			}
			std::string skip;
			bool skipped = true;
			if( stemOf( except ) == stem )
			{
				skip = suffixOf( except, stem );
				skipped = false;
			}
			for( auto it = suffixes->second.rbegin(); it != suffixes->second.rend(); ++it )
			{
				if( !skipped && *it == skip )
				{
					skipped = true;
					continue;
				}
				return *it;
			}
			return std::string();
		}

		/// The number of children from which an index is kept: below it,
		/// scanning the siblings is cheaper.
		static constexpr size_t g_threshold = 16;

	private :

		struct Entry
		{
			size_t count = 0;
			GraphComponent *first = nullptr;
		};

		const ChildContainer &m_children;
		std::unordered_map<const std::string *, Entry> m_entries;
		std::unordered_map<std::string, std::multiset<std::string, NumberLess>> m_suffixes;

};

namespace
{

/// `name` made unique among siblings whose largest number for the name's
/// stem is `largestSiblingSuffix` (empty when no sibling has that stem): the
/// stem (the name without its trailing digits) followed by the name's own
/// number (1 when it has none), raised past that sibling's.
InternedString uniqueName( const InternedString &name, const std::string &largestSiblingSuffix )
{
	const std::string_view stem = stemOf( name );
	std::string number = stem.size() == name.size() ? std::string( "1" ) : suffixOf( name, stem );
	if( !largestSiblingSuffix.empty() )
	{
		std::string candidate = incremented( largestSiblingSuffix );
		if( numberLess( number, candidate ) )
		{
			number = std::move( candidate );
		}
	}
	return InternedString( std::string( stem ) + number );
}

/// The largest number that a sibling of `component` whose name has `stem`
/// ends in, found by scanning the siblings.
std::string largestSiblingSuffix( const GraphComponent *component, std::string_view stem )
{
	std::string largest;
	for( const auto &sibling : component->parent()->children() )
	{
		if( sibling.get() == component )
		{
			continue;
		}
		const std::string_view siblingName( sibling->getName().string() );
		if( siblingName.substr( 0, stem.size() ) != stem )
		{
			continue;
		}
		const std::string_view rest = siblingName.substr( stem.size() );
		if( allDigits( rest ) )
		{
			std::string suffix = normalisedNumber( rest );
			if( largest.empty() || numberLess( largest, suffix ) )
			{
				largest = std::move( suffix );
			}
		}
	}
	return largest;
}

/// The components whose release is put off by destructors nested too deep:
/// destroying a component destroys its children from within its destructor,
/// so a tree nested deeply would otherwise recurse once per level. The
/// outermost destructor of the thread releases them in turn.
struct DestructionQueue
{
	static constexpr unsigned g_maxDepth = 64;
	unsigned depth = 0;
	std::vector<GraphComponentPtr> pending;
};

DestructionQueue &destructionQueue()
{
	thread_local DestructionQueue g_queue;
	return g_queue;
}

/// A recorded reordering is replayed by index, so it can only be undone or
/// redone while the component has as many children as it had then. Edits of
/// components outside any script (the nodes inside a removed node keep
/// their outside connections, and with them their counterparts) are not
/// recorded, so that need not hold.
void throwIfChildrenChanged( const GraphComponent *component, const std::vector<size_t> &oldIndices )
{
	if( oldIndices.size() != component->children().size() )
	{
		throw Exception( boost::str(
			boost::format( "GraphComponent::reorderChildren : the children of \"%s\" changed since they were reordered." ) % component->fullName()
		) );
	}
}

} // namespace

/// A component's `parentChanging` may open a dirty propagation scope that its
/// `parentChanged` closes (plugs do). When an exception leaves the change in
/// between, the guard closes whatever scope was left open, so that the
/// thread's dirty propagation carries on.
class GraphComponent::ParentChangeGuard
{

	public :

		ParentChangeGuard()
			:	m_depth( Plug::dirtyPropagationScopeDepth() )
		{
		}

		~ParentChangeGuard()
		{
			while( Plug::dirtyPropagationScopeDepth() > m_depth )
			{
				Plug::popDirtyPropagationScope();
			}
		}

	private :

		const size_t m_depth;

};

GraphComponent::GraphComponent( const std::string &name )
	:	m_name( name ), m_parent( nullptr ), m_script( nullptr ), m_slot( 0 )
{
	validateName( m_name );
}

GraphComponent::~GraphComponent()
{
	// Nodes and plugs have left the metadata registry in their own
	// destructors already; this is for every other component (an
	// application root, a script container), whose instance values the
	// registry keys by address just the same: left behind, a walk of the
	// registry's instance values would meet a dead component.
	Detail::forgetInstanceMetadata( this );

	const Detail::TeardownScope teardownScope;

	{
		DirtyPropagationScope dirtyPropagationScope;
		for( size_t i = 0; i < m_children.size(); ++i )
		{
			GraphComponent *child = m_children[i].get();
			// The dying parent is never passed to the hooks: it is only
			// partly alive by now.
			child->m_parent = nullptr;
			child->setScript( nullptr );
			Detail::reportExceptions(
				"GraphComponent::~GraphComponent",
				[child] {
					ParentChangeGuard guard;
					child->parentChanging( nullptr );
					child->parentChanged( nullptr );
					if( child->m_signals )
					{
						child->m_signals->parentChangedSignal( child, nullptr );
					}
				}
			);
		}
		m_childNames.reset();

		DestructionQueue &queue = destructionQueue();
		const Detail::SaveAndRestore<unsigned> depth( queue.depth, queue.depth + 1 );
		if( queue.depth > DestructionQueue::g_maxDepth )
		{
			// The children are detached already; only their release waits.
			queue.pending.insert( queue.pending.end(), std::make_move_iterator( m_children.begin() ), std::make_move_iterator( m_children.end() ) );
			m_children.clear();
		}
		else
		{
			m_children.clear();
		}
		if( queue.depth == 1 )
		{
			while( !queue.pending.empty() )
			{
				const GraphComponentPtr child = std::move( queue.pending.back() );
				queue.pending.pop_back();
			}
			if( queue.pending.capacity() > 1024 )
			{
				std::vector<GraphComponentPtr>().swap( queue.pending );
			}
		}
	}
	m_signals.reset();
}

const InternedString &GraphComponent::setName( const InternedString &name )
{
	validateName( name );

	InternedString newName = name;
	if( m_parent )
	{
		if( const ChildNames *index = m_parent->m_childNames.get() )
		{
			if( index->count( name ) > ( name == m_name ? 1 : 0 ) )
			{
				newName = uniqueName( name, index->largestSuffix( stemOf( name ), m_name ) );
			}
		}
		else
		{
			for( const auto &sibling : m_parent->m_children )
			{
				if( sibling->m_name == name && sibling.get() != this )
				{
					newName = uniqueName( name, largestSiblingSuffix( this, stemOf( name ) ) );
					break;
				}
			}
		}
	}

	if( newName == m_name )
	{
		return m_name;
	}

	const InternedString oldName = m_name;
	Detail::enactEdit(
		this,
		[this, newName] { setNameInternal( newName ); },
		[this, oldName] { setNameInternal( oldName ); },
		true
	);
	return m_name;
}

void GraphComponent::setNameInternal( const InternedString &name )
{
	const InternedString oldName = m_name;
	m_name = name;
	if( m_parent && m_parent->m_childNames )
	{
		m_parent->m_childNames->remove( this, oldName );
		m_parent->m_childNames->add( this );
	}
	if( m_signals )
	{
		m_signals->nameChangedSignal( this );
	}
}

std::string GraphComponent::fullName() const
{
	return relativeName( nullptr );
}

std::string GraphComponent::relativeName( const GraphComponent *ancestor ) const
{
	std::string result = m_name.string();
	const GraphComponent *c = m_parent;
	while( c != ancestor )
	{
		if( !c )
		{
			throw Exception( boost::str( boost::format( "Object \"%s\" is not an ancestor of \"%s\"." ) % ancestor->getName() % m_name ) );
		}
		result = c->m_name.string() + "." + result;
		c = c->m_parent;
	}
	return result;
}

std::string GraphComponent::unprefixedTypeName( const char *typeName )
{
	const std::string_view text( typeName );
	const size_t colon = text.rfind( ':' );
	return std::string( colon == std::string_view::npos ? text : text.substr( colon + 1 ) );
}

bool GraphComponent::acceptsChild( const GraphComponent * ) const
{
	return true;
}

bool GraphComponent::acceptsParent( const GraphComponent * ) const
{
	return true;
}

void GraphComponent::throwIfChildRejected( const GraphComponent *potentialChild ) const
{
	if( potentialChild == this )
	{
		throw Exception( boost::str( boost::format( "Child \"%s\" cannot be parented to itself." ) % potentialChild->getName() ) );
	}
	if( potentialChild->isAncestorOf( this ) )
	{
		throw Exception( boost::str(
			boost::format( "Child \"%s\" cannot be parented to parent \"%s\" as it is an ancestor of \"%s\"." ) %
				potentialChild->getName() % m_name % m_name
		) );
	}
	if( !acceptsChild( potentialChild ) )
	{
		throw Exception( boost::str(
			boost::format( "Parent \"%s\" ( of type %s ) rejects child \"%s\" ( of type %s )." ) %
				m_name % typeName() % potentialChild->getName() % potentialChild->typeName()
		) );
	}
	if( !potentialChild->acceptsParent( this ) )
	{
		throw Exception( boost::str( boost::format( "Child \"%s\" rejects parent \"%s\"." ) % potentialChild->getName() % m_name ) );
	}
}

void GraphComponent::addChild( GraphComponentPtr child )
{
	Detail::throwIfNull( child, "GraphComponent::addChild", "child" );
	if( child->m_parent == this )
	{
		return;
	}

	throwIfChildRejected( child.get() );

	const size_t index = m_children.size();
	const auto doFn = [this, child, index] { addChildInternal( child, index ); };
	// The undo is made only for an edit that is enacted: it may take a
	// counted reference to the old parent, which a direct edit must not.
	Detail::enactEdit(
		this, doFn,
		[this, &child, &doFn] {
			Action::Function undoFn;
			if( GraphComponent *oldParent = child->m_parent )
			{
				const size_t oldIndex = child->index();
				if( oldParent->isInstanceOf( ScriptNodeTypeId ) )
				{
					// A script's undo queue may keep this action: a counted
					// reference would keep the script alive for ever.
					undoFn = [oldParent, child, oldIndex] { oldParent->addChildInternal( child, oldIndex ); };
				}
				else
				{
					undoFn = [oldParent = GraphComponentPtr( oldParent ), child, oldIndex] { oldParent->addChildInternal( child, oldIndex ); };
				}
			}
			else
			{
				undoFn = [this, child] { removeChildInternal( child, true ); };
			}
			return ActionPtr( new SimpleAction( this, doFn, undoFn, true ) );
		}
	);
}

// Every change of parent takes the same steps in the same order, which plugs
// and observers rely on: `parentChanging( newParent )`; the child leaves any
// old parent (whose `childRemovedSignal` fires, without the hooks); it goes
// in at its index and is renamed if its name clashes (an edit of its own);
// the new parent's `childAddedSignal`; `parentChanged( oldParent )`; the
// child's `parentChangedSignal`. A removal takes the same steps without the
// addition. Plugs open a dirty propagation scope in `parentChanging` and
// close it in `parentChanged`, fixing up their connections in between, so
// the guard closes it should a hook or a slot throw between the two. See
// docs/architecture.md, section 4.
void GraphComponent::addChildInternal( GraphComponentPtr child, size_t index )
{
	ParentChangeGuard guard;

	child->parentChanging( this );

	GraphComponent *oldParent = child->m_parent;
	try
	{
		if( oldParent )
		{
			oldParent->removeChildInternal( child, false );
		}

		index = std::min( index, m_children.size() );
		const size_t gap = m_children.gap();
		m_children.insert( m_children.begin() + index, child );
		renumberChildren( gap, index, /* inserted = */ true );
	}
	catch( ... )
	{
		// A slot of the old parent's, or the insertion, failed after the
		// child left its old parent and before it came in here: it has no
		// parent, and so no script node, which must not go on recording
		// its edits (nor outlive it).
		if( !child->m_parent )
		{
			child->setScript( nullptr );
		}
		throw;
	}
	child->m_parent = this;
	child->setScript( scriptOfChildren() );
	if( m_childNames )
	{
		m_childNames->add( child.get() );
	}
	else if( m_children.size() >= ChildNames::g_threshold )
	{
		m_childNames = std::make_unique<ChildNames>( m_children );
	}

	// Uniquing the name among the new siblings is an edit of its own, done
	// (and recorded) before the addition that caused it.
	const InternedString name = child->m_name;
	child->setName( name );

	if( m_signals )
	{
		m_signals->childAddedSignal( this, child.get() );
	}

	child->parentChanged( oldParent );

	if( child->m_signals )
	{
		child->m_signals->parentChangedSignal( child.get(), oldParent );
	}
}

void GraphComponent::setChild( const InternedString &name, GraphComponentPtr child )
{
	Detail::throwIfNull( child, "GraphComponent::setChild", "child" );
	GraphComponent *existing = getChildInternal( name );
	if( existing == child.get() )
	{
		return;
	}

	throwIfChildRejected( child.get() );

	if( existing )
	{
		removeChild( existing );
	}

	// Named while still under any old parent, so that a clash there is
	// resolved among the old siblings; `addChild` uniques it again.
	child->setName( name );
	addChild( child );
}

void GraphComponent::removeChild( GraphComponentPtr child )
{
	Detail::throwIfNull( child, "GraphComponent::removeChild", "child" );
	if( child->m_parent != this )
	{
		throw Exception( "Object is not a child." );
	}

	const size_t index = child->index();
	Detail::enactEdit(
		this,
		[this, child] { removeChildInternal( child, true ); },
		[this, child, index] { addChildInternal( child, index ); },
		true
	);
}

void GraphComponent::removeChildInternal( GraphComponentPtr child, bool emitParentChanged )
{
	ParentChangeGuard guard;

	if( emitParentChanged )
	{
		child->parentChanging( nullptr );
	}

	if( child->m_parent != this )
	{
		throw Exception( boost::str(
			boost::format( "GraphComponent::removeChildInternal : \"%s\" is not a child of \"%s\"." ) % child->fullName() % fullName()
		) );
	}

	const size_t index = child->index();
	const size_t gap = m_children.gap();
	m_children.erase( m_children.begin() + index );
	renumberChildren( gap, index, /* inserted = */ false );
	child->m_parent = nullptr;
	if( emitParentChanged )
	{
		// A child that moves keeps its script node until it is in place, so
		// that moving within a script does not walk the child's subtree.
		child->setScript( nullptr );
	}
	if( m_childNames )
	{
		m_childNames->remove( child.get(), child->m_name );
	}

	if( m_signals )
	{
		m_signals->childRemovedSignal( this, child.get() );
	}

	if( emitParentChanged )
	{
		child->parentChanged( this );
		if( child->m_signals )
		{
			child->m_signals->parentChangedSignal( child.get(), this );
		}
	}
}

void GraphComponent::clearChildren()
{
	for( size_t i = m_children.size(); i-- > 0; )
	{
		// A removal can take other children with it (plugs remove their
		// counterparts), so the index is checked at each step.
		if( i < m_children.size() )
		{
			removeChild( m_children[i] );
		}
	}
}

void GraphComponent::reorderChildren( const ChildContainer &newOrder )
{
	if( newOrder.size() != m_children.size() )
	{
		throw InvalidArgumentException( boost::str(
			boost::format( "Wrong number of children specified (%1% but should be %2%)" ) % newOrder.size() % m_children.size()
		) );
	}

	std::unordered_map<const GraphComponent *, size_t> currentIndices;
	currentIndices.reserve( m_children.size() );
	for( size_t i = 0; i < m_children.size(); ++i )
	{
		currentIndices.emplace( m_children[i].get(), i );
	}

	auto oldIndices = std::make_shared<std::vector<size_t>>();
	oldIndices->reserve( newOrder.size() );
	for( const auto &child : newOrder )
	{
		if( child->m_parent != this )
		{
			throw InvalidArgumentException( boost::str(
				boost::format( "\"%1%\" is not a child of \"%2%\"" ) % child->fullName() % fullName()
			) );
		}
		auto it = currentIndices.find( child.get() );
		if( it == currentIndices.end() )
		{
			throw InvalidArgumentException( boost::str(
				boost::format( "Child \"%1%\" is in more than one position" ) % child->getName()
			) );
		}
		oldIndices->push_back( it->second );
		currentIndices.erase( it );
	}

	Detail::enactEdit(
		this,
		[this, oldIndices] {
			throwIfChildrenChanged( this, *oldIndices );
			ChildContainer reordered;
			reordered.reserve( oldIndices->size() );
			for( size_t oldIndex : *oldIndices )
			{
				reordered.push_back( m_children[oldIndex] );
			}
			m_children.swap( reordered );
			childrenWereReordered();
			childrenReordered( *oldIndices );
			if( m_signals )
			{
				m_signals->childrenReorderedSignal( this, *oldIndices );
			}
		},
		[this, oldIndices] {
			throwIfChildrenChanged( this, *oldIndices );
			ChildContainer restored( m_children.size() );
			std::vector<size_t> inverse( m_children.size() );
			for( size_t i = 0; i < m_children.size(); ++i )
			{
				restored[(*oldIndices)[i]] = m_children[i];
				inverse[(*oldIndices)[i]] = i;
			}
			m_children.swap( restored );
			childrenWereReordered();
			childrenReordered( inverse );
			if( m_signals )
			{
				m_signals->childrenReorderedSignal( this, inverse );
			}
		},
		true
	);
}

GraphComponent *GraphComponent::getChildInternal( const InternedString &name ) const
{
	if( m_childNames )
	{
		return m_childNames->first( name );
	}
	for( const auto &child : m_children )
	{
		if( child->m_name == name )
		{
			return child.get();
		}
	}
	return nullptr;
}

GraphComponent *GraphComponent::descendantInternal( const std::string &relativePath ) const
{
	if( relativePath.empty() )
	{
		return nullptr;
	}

	const GraphComponent *result = this;
	size_t start = 0;
	while( start <= relativePath.size() )
	{
		size_t end = relativePath.find( '.', start );
		if( end == std::string::npos )
		{
			end = relativePath.size();
		}
		if( end > start )
		{
			result = result->getChildInternal( InternedString( relativePath.data() + start, end - start ) );
			if( !result )
			{
				return nullptr;
			}
		}
		start = end + 1;
	}
	return const_cast<GraphComponent *>( result );
}

GraphComponent *GraphComponent::ancestor( Tavrix::TypeId type )
{
	if( type == ScriptNodeTypeId )
	{
		return m_script;
	}
	for( GraphComponent *a = m_parent; a; a = a->m_parent )
	{
		if( a->isInstanceOf( type ) )
		{
			return a;
		}
	}
	return nullptr;
}

const GraphComponent *GraphComponent::ancestor( Tavrix::TypeId type ) const
{
	return const_cast<GraphComponent *>( this )->ancestor( type );
}

GraphComponent *GraphComponent::commonAncestor( const GraphComponent *other, Tavrix::TypeId type )
{
	Detail::throwIfNull( other, "GraphComponent::commonAncestor", "other" );
	std::unordered_set<const GraphComponent *> ancestors;
	for( GraphComponent *a = m_parent; a; a = a->m_parent )
	{
		if( a->isInstanceOf( type ) )
		{
			ancestors.insert( a );
		}
	}
	for( GraphComponent *a = other->m_parent; a; a = a->m_parent )
	{
		if( a->isInstanceOf( type ) && ancestors.count( a ) )
		{
			return a;
		}
	}
	return nullptr;
}

const GraphComponent *GraphComponent::commonAncestor( const GraphComponent *other, Tavrix::TypeId type ) const
{
	return const_cast<GraphComponent *>( this )->commonAncestor( other, type );
}

bool GraphComponent::isAncestorOf( const GraphComponent *other ) const
{
	if( !other || m_children.empty() )
	{
		return false;
	}

	// The first few steps up answer most questions.
	const GraphComponent *up = other->m_parent;
	for( int i = 0; up && i < 8; ++i, up = up->m_parent )
	{
		if( up == this )
		{
			return true;
		}
	}

	// Beyond them, either of two walks answers: on up from `other` to the
	// root, or down through this component's descendants. They take a step
	// each in turn, so that the answer costs no more than twice the shorter
	// walk: a new node holding a few plugs is added deep in a tree without a
	// walk up to the root, and a large subtree near the root without a walk
	// through it.
	struct Level
	{
		const GraphComponent *parent;
		size_t next;
	};
	std::vector<Level> down = { { this, 0 } };
	for( ; up; up = up->m_parent )
	{
		if( up == this )
		{
			return true;
		}
		while( !down.empty() && down.back().next == down.back().parent->m_children.size() )
		{
			down.pop_back();
		}
		if( down.empty() )
		{
			return false;
		}
		const GraphComponent *descendant = down.back().parent->m_children[down.back().next++].get();
		if( descendant == other )
		{
			return true;
		}
		if( !descendant->m_children.empty() )
		{
			down.push_back( { descendant, 0 } );
		}
	}
	return false;
}

void GraphComponent::renumberChildren( size_t oldGap, size_t index, bool inserted )
{
	// Which children moved follows from the change of the gap: the gap
	// takes or gives one slot when the children before `index` move, stays
	// when those after it move, and changes otherwise when the storage is
	// laid anew.
	const size_t gap = m_children.gap();
	size_t first = 0;
	size_t last = m_children.size();
	if( inserted ? gap + 1 == oldGap : gap == oldGap + 1 )
	{
		last = inserted ? index + 1 : index;
	}
	else if( gap == oldGap )
	{
		first = index;
	}
	for( size_t i = first; i < last; ++i )
	{
		m_children[i]->m_slot = gap + i;
	}
}

void GraphComponent::childrenWereReordered()
{
	for( size_t i = 0; i < m_children.size(); ++i )
	{
		m_children[i]->m_slot = m_children.gap() + i;
	}
	// Which of two children of one name comes first may have changed.
	if( m_childNames )
	{
		m_childNames = std::make_unique<ChildNames>( m_children );
	}
}

GraphComponent *GraphComponent::scriptOfChildren() const
{
	return isInstanceOf( ScriptNodeTypeId ) ? const_cast<GraphComponent *>( this ) : m_script;
}

void GraphComponent::setScript( GraphComponent *script )
{
	// A component whose script node is already the right one has the right
	// one below it too. The walk keeps its own stack: subtrees may be
	// nested as deeply as any tree.
	std::vector<std::pair<GraphComponent *, GraphComponent *>> pending = { { this, script } };
	while( !pending.empty() )
	{
		const auto [component, componentScript] = pending.back();
		pending.pop_back();
		if( component->m_script == componentScript )
		{
			continue;
		}
		component->m_script = componentScript;
		GraphComponent *childScript = component->scriptOfChildren();
		for( const auto &child : component->m_children )
		{
			pending.emplace_back( child.get(), childScript );
		}
	}
}

void GraphComponent::setScriptOfDescendants( bool isTheirScript )
{
	GraphComponent *script = isTheirScript ? this : m_script;
	for( const auto &child : m_children )
	{
		child->setScript( script );
	}
}

void GraphComponent::storeIndexOfNextChild( size_t &index ) const
{
	// Nodes may be built on several threads at once, all storing into the
	// same per-class static, which the plug accessors then read plainly. So
	// it is written once only, under a lock, by whichever constructor comes
	// first, and every later constructor acquires that write: the plain
	// reads that follow on any thread never meet a store.
	size_t stored = __atomic_load_n( &index, __ATOMIC_ACQUIRE );
	if( !stored && !m_children.empty() )
	{
		static std::mutex g_mutex;
		std::lock_guard<std::mutex> lock( g_mutex );
		stored = __atomic_load_n( &index, __ATOMIC_RELAXED );
		if( !stored )
		{
			__atomic_store_n( &index, m_children.size(), __ATOMIC_RELEASE );
			return;
		}
	}
	if( stored && stored != m_children.size() )
	{
		throw Exception( "Inconsistent child offset" );
	}
}

void GraphComponent::parentChanging( GraphComponent * )
{
}

void GraphComponent::parentChanged( GraphComponent * )
{
}

void GraphComponent::childrenReordered( const std::vector<size_t> & )
{
}

GraphComponent::Signals *GraphComponent::signals()
{
	if( !m_signals )
	{
		m_signals = std::make_unique<Signals>();
	}
	return m_signals.get();
}

GraphComponent::ComponentSignal &GraphComponent::nameChangedSignal()
{
	return signals()->nameChangedSignal;
}

GraphComponent::ComponentPairSignal &GraphComponent::childAddedSignal()
{
	return signals()->childAddedSignal;
}

GraphComponent::ComponentPairSignal &GraphComponent::childRemovedSignal()
{
	return signals()->childRemovedSignal;
}

GraphComponent::ComponentPairSignal &GraphComponent::parentChangedSignal()
{
	return signals()->parentChangedSignal;
}

GraphComponent::ChildOrderSignal &GraphComponent::childrenReorderedSignal()
{
	return signals()->childrenReorderedSignal;
}
