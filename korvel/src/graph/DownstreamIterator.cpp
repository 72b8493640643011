#include "Korvel/graph/DownstreamIterator.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/private/ArgumentCheck.h"
#include "Korvel/graph/private/ReportExceptions.h"

#include "Tavrix/MessageHandler.h"

#include <algorithm>
#include <utility>

using namespace Korvel;

namespace
{

/// Storage past this many entries is freed with its iterator rather than
/// kept for the next, so that one huge walk does not hold its memory for
/// the life of the thread.
constexpr size_t g_keptEntries = 1 << 16;

/// Set once the thread's spare storage has been destroyed, so that plugs
/// destroyed later in the thread's exit walk without it.
thread_local bool g_spareStorageGone = false;

/// True, with an error report, for a plug that has children.
bool isNonLeaf( const Plug *plug )
{
	if( plug->children().empty() )
	{
		return false;
	}
	const Node *node = plug->node();
	Tavrix::msg(
		Tavrix::MessageHandler::Error,
		( node ? node->fullName() : plug->fullName() ) + "::affects()",
		"Non-leaf plug " + plug->relativeName( node ) + " returned by affects()"
	);
	return true;
}

/// Appends the plugs that the plug's dependency node says depend on it,
/// leaving out and reporting any that have children.
void addDependentPlugs( const Plug *plug, DependencyNode::AffectedPlugsContainer &plugs )
{
	if( !plug->children().empty() )
	{
		return;
	}
	const Node *plugNode = plug->node();
	// A node that is being built or destroyed is not asked.
	if( !plugNode || !plugNode->isInstanceOf( DependencyNodeTypeId ) || !plugNode->refCount() )
	{
		return;
	}
	const DependencyNode *node = static_cast<const DependencyNode *>( plugNode );

	const size_t first = plugs.size();
	Detail::reportExceptions(
		[node] { return node->fullName() + "::affects()"; },
		[node, plug, &plugs] { node->affects( plug, plugs ); },
		"Unknown exception"
	);

	plugs.erase( std::remove_if( plugs.begin() + first, plugs.end(), isNonLeaf ), plugs.end() );
}

} // namespace

DownstreamIterator::DownstreamIterator( const Plug *root )
	:	m_root( root ), m_pruned( false )
{
	Detail::throwIfNull( root, "DownstreamIterator", "root" );
	if( Storage *spare = spareStorage() )
	{
		std::swap( m_storage, *spare );
	}
	// The root's level stands even when empty: it is where the walk ends.
	if( !pushLevel( root ) )
	{
		m_storage.levels.push_back( { 0, 0 } );
	}
}

DownstreamIterator::~DownstreamIterator()
{
	Storage *spare = spareStorage();
	if(
		!spare ||
		m_storage.plugs.capacity() > g_keptEntries ||
		m_storage.levels.capacity() > g_keptEntries ||
		m_storage.level.capacity() > g_keptEntries ||
		// An iterator nested in this one's walk may have left storage as
		// big already.
		m_storage.plugs.capacity() <= spare->plugs.capacity()
	)
	{
		return;
	}
	m_storage.plugs.clear();
	m_storage.levels.clear();
	m_storage.level.clear();
	std::swap( m_storage, *spare );
}

bool DownstreamIterator::pushLevel( const Plug *plug )
{
	// Gathered apart and only then appended: `affects()` is handed the
	// plug's outputs and nothing else, as it always was.
	DependencyNode::AffectedPlugsContainer &level = m_storage.level;
	level.assign( plug->outputs().begin(), plug->outputs().end() );
	addDependentPlugs( plug, level );
	// An output without children that takes a whole ancestor plug as its
	// input depends on everything below that ancestor.
	for( const Plug *ancestor = plug->parent<Plug>(); ancestor; ancestor = ancestor->parent<Plug>() )
	{
		for( const Plug *output : ancestor->outputs() )
		{
			if( output->children().empty() )
			{
				level.push_back( output );
			}
		}
	}

	if( level.empty() )
	{
		return false;
	}

	DependencyNode::AffectedPlugsContainer &plugs = m_storage.plugs;
	const std::uint32_t begin = static_cast<std::uint32_t>( plugs.size() );
	plugs.insert( plugs.end(), level.begin(), level.end() );
	try
	{
		m_storage.levels.push_back( { begin, begin } );
	}
	catch( ... )
	{
		// Otherwise the new plugs would pass for more of the level above.
		plugs.resize( begin );
		throw;
	}
	return true;
}

void DownstreamIterator::increment()
{
	std::vector<Level> &levels = m_storage.levels;
	const Plug *plug = current( levels.back() );
	bool descend = !m_pruned;
	m_pruned = false;
	if( descend && plug->getFlags( Plug::AllowsCycles ) )
	{
		// Don't go round a cycle that the plug allows a second time.
		if( plug == m_root )
		{
			descend = false;
		}
		for( size_t i = 0; descend && i + 1 < levels.size(); ++i )
		{
			descend = current( levels[i] ) != plug;
		}
	}

	if( descend && pushLevel( plug ) )
	{
		return;
	}

	DependencyNode::AffectedPlugsContainer &plugs = m_storage.plugs;
	++levels.back().position;
	while( levels.size() > 1 && levels.back().position == plugs.size() )
	{
		plugs.resize( levels.back().begin );
		levels.pop_back();
		++levels.back().position;
	}
}

DownstreamIterator::Storage *DownstreamIterator::spareStorage()
{
	struct Spare
	{
		~Spare()
		{
			g_spareStorageGone = true;
		}
		Storage storage;
	};

	if( g_spareStorageGone )
	{
		return nullptr;
	}
	thread_local Spare g_spare;
	return &g_spare.storage;
}
