#include "Korvel/graph/Plug.h"

#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/DownstreamIterator.h"
#include "Korvel/graph/Node.h"

#include "Tavrix/MessageHandler.h"

#include "boost/container/small_vector.hpp"
#include "boost/format.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

/// One thread's batch of dirtied plugs. Each plug is a vertex, numbered in the
/// order it was dirtied; edges run from a parent plug to its dirtied child and
/// from a downstream plug to the plug it was reached from. When the thread's
/// outermost scope closes, a depth-first search signals each plug as it
/// finishes, so children come before parents and upstream before downstream.
class Plug::DirtyPlugs
{

	public :

		static DirtyPlugs &local()
		{
			thread_local DirtyPlugs g_dirtyPlugs;
			return g_dirtyPlugs;
		}

		/// Adds the plug and everything downstream of it.
		void insert( Plug *plugToDirty );
		/// Signals every plug of the batch, then empties it.
		void emit();

		size_t scopeCount = 0;
		bool emitting = false;

	private :

		using VertexIndex = std::uint32_t;

		static constexpr size_t g_keptVertices = 1 << 16;

		struct Vertex
		{
			/// Keeps the plug alive until the batch is signalled.
			PlugPtr plug;
			boost::container::small_vector<VertexIndex, 2> edges;
		};

		std::pair<VertexIndex, bool> insertVertex( Plug *plug );
		void signal( Plug *plug );
		void clear();

		std::vector<Vertex> m_graph;
		std::unordered_map<const Plug *, VertexIndex> m_plugs;

};

void Plug::DirtyPlugs::insert( Plug *plugToDirty )
{
	// Plugs dirtied by the slots of an emission are dropped: their
	// observers are hearing about the batch that caused it.
	if( emitting )
	{
		return;
	}
	// A plug that is being built or destroyed has no observers to tell, and
	// holding a reference to it would delete it when released.
	if( !plugToDirty->refCount() )
	{
		return;
	}

	if( !insertVertex( plugToDirty ).second )
	{
		return;
	}

	for( DownstreamIterator it( plugToDirty ); !it.done(); )
	{
		Plug *downstream = const_cast<Plug *>( *it );
		const auto [vertex, isNew] = insertVertex( downstream );
		if( !downstream->getFlags( AllowsCycles ) )
		{
			const VertexIndex upstream = insertVertex( const_cast<Plug *>( it.upstream() ) ).first;
			m_graph[vertex].edges.push_back( upstream );
		}
		if( !isNew )
		{
			// Reached before, and so was everything below it.
			it.prune();
		}
		++it;
	}
}

std::pair<Plug::DirtyPlugs::VertexIndex, bool> Plug::DirtyPlugs::insertVertex( Plug *plug )
{
	const auto inserted = m_plugs.try_emplace( plug, static_cast<VertexIndex>( m_graph.size() ) );
	if( !inserted.second )
	{
		return { inserted.first->second, false };
	}

	const VertexIndex vertex = inserted.first->second;
	m_graph.push_back( Vertex{ plug, {} } );
	plug->dirty();

	// Dirtying a child dirties every ancestor plug, child first. A parent
	// that is being built or destroyed is left out.
	Plug *parent = plug->parent<Plug>();
	if( parent && parent->refCount() )
	{
		const VertexIndex parentVertex = insertVertex( parent ).first;
		m_graph[parentVertex].edges.push_back( vertex );
	}

	return { vertex, true };
}

void Plug::DirtyPlugs::emit()
{
	if( m_graph.empty() )
	{
		return;
	}

	emitting = true;

	enum Colour : std::uint8_t { White, Grey, Black };
	struct Frame
	{
		VertexIndex vertex;
		std::uint32_t nextEdge;
	};

	try
	{
		std::vector<Colour> colours( m_graph.size(), White );
		std::vector<Frame> stack;
		for( VertexIndex root = 0; root < m_graph.size(); ++root )
		{
			if( colours[root] != White )
			{
				continue;
			}
			colours[root] = Grey;
			stack.push_back( { root, 0 } );
			while( !stack.empty() )
			{
				Frame &frame = stack.back();
				const Vertex &vertex = m_graph[frame.vertex];
				if( frame.nextEdge < vertex.edges.size() )
				{
					const VertexIndex target = vertex.edges[frame.nextEdge++];
					if( colours[target] == White )
					{
						colours[target] = Grey;
						stack.push_back( { target, 0 } );
					}
					else if( colours[target] == Grey )
					{
						msg(
							MessageHandler::Error, "Plug dirty propagation",
							boost::format( "Cycle detected between %1% and %2%" ) % m_graph[target].plug->fullName() % vertex.plug->fullName()
						);
					}
				}
				else
				{
					colours[frame.vertex] = Black;
					Plug *plug = vertex.plug.get();
					stack.pop_back();
					signal( plug );
				}
			}
		}
	}
	catch( const std::exception &e )
	{
		msg( MessageHandler::Error, "Plug dirty propagation", e.what() );
	}
	catch( ... )
	{
		msg( MessageHandler::Error, "Plug dirty propagation", "Unknown error" );
	}

	clear();
	emitting = false;
}

void Plug::DirtyPlugs::signal( Plug *plug )
{
	if( Node *node = plug->node() )
	{
		node->emitPlugDirtied( plug );
	}
}

void Plug::DirtyPlugs::clear()
{
	// Releasing the plugs may destroy some, whose outputs are then dirtied:
	// the batch is emptied first, and `emitting` still drops those.
	std::vector<Vertex> graph;
	graph.swap( m_graph );

	// Clearing a hash table costs as much as it is big. A table much bigger
	// than this batch needed (grown by an earlier, larger one) is released
	// instead, so that every batch costs what it did.
	if( m_plugs.bucket_count() > 4 * std::max<size_t>( m_plugs.size(), 64 ) )
	{
		decltype( m_plugs )().swap( m_plugs );
	}
	else
	{
		m_plugs.clear();
	}

	graph.clear();
	// The vertex storage is kept for the next batch, up to a bound.
	if( graph.capacity() <= g_keptVertices )
	{
		m_graph.swap( graph );
	}
}

//////////////////////////////////////////////////////////////////////////
// Plug's dirty propagation entry points
//////////////////////////////////////////////////////////////////////////

void Plug::pushDirtyPropagationScope()
{
	++DirtyPlugs::local().scopeCount;
}

void Plug::popDirtyPropagationScope()
{
	DirtyPlugs &dirtyPlugs = DirtyPlugs::local();
	if( !dirtyPlugs.scopeCount )
	{
		return;
	}
	if( --dirtyPlugs.scopeCount == 0 && !dirtyPlugs.emitting )
	{
		dirtyPlugs.emit();
	}
}

size_t Plug::dirtyPropagationScopeDepth()
{
	return DirtyPlugs::local().scopeCount;
}

void Plug::propagateDirtiness( Plug *plugToDirty )
{
	DirtyPropagationScope scope;
	DirtyPlugs::local().insert( plugToDirty );
}

void Plug::propagateDirtinessForParentChange( Plug *plug )
{
	if( plug->children().empty() )
	{
		propagateDirtiness( plug );
		return;
	}
	for( PlugIterator it( plug ); !it.done(); ++it )
	{
		propagateDirtinessForParentChange( it.get() );
	}
}
