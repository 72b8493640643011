#include "Korvel/graph/Plug.h"

#include "Korvel/graph/DirtyPropagationScope.h"
#include "Korvel/graph/DownstreamIterator.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/private/HashedSinceDirtied.h"
#include "Korvel/graph/private/ReportExceptions.h"
#include "Korvel/graph/private/SaveAndRestore.h"

#include "Tavrix/MessageHandler.h"

#include "boost/format.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

std::atomic<bool> Korvel::Detail::g_hashedSinceDirtied( false );

namespace
{

/// Rises each time a plug is dirtied after something was hashed; a plug in a
/// batch that was last dirtied in an older generation is dirtied again.
/// Shared by all threads, so that a hash made anywhere counts for every
/// thread's batch.
std::atomic<std::uint64_t> g_dirtyGeneration( 0 );

/// Storage past this many entries is freed once its batch is signalled
/// rather than kept for the next, so that one huge batch does not hold its
/// memory for the life of the thread.
constexpr size_t g_keptEntries = 1 << 16;

template<typename T>
void clearBounded( std::vector<T> &v )
{
	if( v.capacity() > g_keptEntries )
	{
		std::vector<T>().swap( v );
	}
	else
	{
		v.clear();
	}
}

/// The vertex of each plug of a batch: a flat table, open addressed and at
/// most half full, so that finding a plug costs one probe or two and adding
/// one allocates nothing once the table has grown. Emptying it costs nothing
/// either, whatever its size: a slot counts only if it was filled in the
/// current generation, and emptying starts a new one.
class VertexTable
{

	public :

		using Index = std::uint32_t;

		struct Slot
		{
			const Plug *plug;
			Index vertex;
			std::uint32_t generation;
		};

		/// The plug's slot, or the free slot where it belongs, which `fill`
		/// then claims. Makes room first, so that the slot can be filled
		/// without growing the table.
		Slot &find( const Plug *plug )
		{
			if( 2 * ( m_size + 1 ) > m_slots.size() )
			{
				grow();
			}
			const size_t mask = m_slots.size() - 1;
			for( size_t i = hash( plug ) & mask; ; i = ( i + 1 ) & mask )
			{
				Slot &slot = m_slots[i];
				if( slot.generation != m_generation || slot.plug == plug )
				{
					return slot;
				}
			}
		}

		bool filled( const Slot &slot ) const
		{
			return slot.generation == m_generation;
		}

		void fill( Slot &slot, const Plug *plug, Index vertex )
		{
			slot.plug = plug;
			slot.vertex = vertex;
			slot.generation = m_generation;
			++m_size;
		}

		void clear()
		{
			m_size = 0;
			if( m_slots.size() > 2 * g_keptEntries )
			{
				std::vector<Slot>().swap( m_slots );
			}
			else if( ++m_generation == 0 )
			{
				// Every slot would seem filled by the first generation again.
				std::fill( m_slots.begin(), m_slots.end(), Slot{ nullptr, 0, 0 } );
				m_generation = 1;
			}
		}

	private :

		static size_t hash( const Plug *plug )
		{
			// Plugs close together in memory are often dirtied together, so
			// the plugs of one 4KB page of addresses share one block of 256
			// slots (4KB of table) rather than a cache line each; the block
			// comes from Fibonacci hashing of the page, so that addresses a
			// power of two apart do not pile up in one block.
			const std::uintptr_t a = reinterpret_cast<std::uintptr_t>( plug );
			return ( ( ( a >> 12 ) * std::uint64_t( 0x9E3779B97F4A7C15 ) ) >> 24 ) ^ ( ( a >> 4 ) & 0xFF );
		}

		void grow()
		{
			std::vector<Slot> slots( std::max<size_t>( 64, 2 * m_slots.size() ), Slot{ nullptr, 0, 0 } );
			slots.swap( m_slots );
			const std::uint32_t generation = m_generation;
			m_generation = 1;
			m_size = 0;
			for( const Slot &slot : slots )
			{
				if( slot.generation == generation )
				{
					fill( find( slot.plug ), slot.plug, slot.vertex );
				}
			}
		}

		std::vector<Slot> m_slots;
		size_t m_size = 0;
		std::uint32_t m_generation = 1;

};

} // namespace

/// One thread's batch of dirtied plugs. Each plug is a vertex, numbered in the
/// order it was dirtied; edges run from a parent plug to its dirtied child and
/// from a downstream plug to the plug it was reached from. When the thread's
/// outermost scope closes, a depth-first search signals each plug as it
/// finishes, so children come before parents and upstream before downstream.
///
/// Everything a batch needs is kept for the next batch of the thread, up to
/// a bound, so that a warm batch allocates nothing.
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

		using VertexIndex = VertexTable::Index;

		/// Ends a vertex's list of edges.
		static constexpr VertexIndex g_noEdge = ~VertexIndex( 0 );

		struct Vertex
		{
			/// Keeps the plug alive until the batch is signalled.
			PlugPtr plug;
			VertexIndex firstEdge;
			VertexIndex lastEdge;
			/// The `g_dirtyGeneration` the plug was last dirtied in.
			std::uint64_t generation;
		};

		/// The edges of all vertices share one array, each vertex's linked
		/// in the order they were added, which is the order the search takes
		/// them.
		struct Edge
		{
			VertexIndex target;
			VertexIndex next;
		};

		enum Colour : std::uint8_t { White, Grey, Black };

		struct Frame
		{
			VertexIndex vertex;
			VertexIndex nextEdge;
		};

		std::pair<VertexIndex, bool> insertVertex( Plug *plug );
		void dirtyUnsignalled( Plug *plugToDirty );
		bool markUnsignalled( Plug *plug );
		void releaseUnsignalled();
		void addEdge( VertexIndex from, VertexIndex to );
		void search();
		void signal( Plug *plug );
		void clear();

		std::vector<Vertex> m_graph;
		std::vector<Edge> m_edges;
		std::uint64_t m_generation = 0;
		/// The generation the batch began in: while it lasts, no plug of the
		/// batch needs dirtying again, and none is looked at to find out.
		std::uint64_t m_firstGeneration = 0;
		VertexTable m_vertices;

		std::vector<Colour> m_colours;
		std::vector<Frame> m_stack;

		/// The plugs dirtied by the slots of an emission, each with the
		/// generation it was last dirtied in, held until the emission ends
		/// so that no other plug can take the address of one meanwhile.
		std::vector<PlugPtr> m_unsignalled;
		std::unordered_map<const Plug *, std::uint64_t> m_unsignalledGenerations;

};

void Plug::DirtyPlugs::insert( Plug *plugToDirty )
{
	// A plug that is being built or destroyed has no observers to tell, and
	// holding a reference to it would delete it when released.
	if( !plugToDirty->refCount() )
	{
		return;
	}

	// Something was hashed since a plug was last dirtied: counts this batch
	// raised may key values read in between, so plugs dirtied from now on
	// raise theirs again (see `Detail::g_hashedSinceDirtied`).
	if( Detail::g_hashedSinceDirtied.load( std::memory_order_relaxed ) )
	{
		Detail::g_hashedSinceDirtied.store( false, std::memory_order_relaxed );
		g_dirtyGeneration.fetch_add( 1, std::memory_order_relaxed );
	}
	m_generation = g_dirtyGeneration.load( std::memory_order_relaxed );

	// Plugs dirtied by the slots of an emission are not signalled: their
	// observers are hearing about the batch that caused it. Their values
	// have changed all the same, so their counts are raised.
	if( emitting )
	{
		dirtyUnsignalled( plugToDirty );
		return;
	}
	if( m_graph.empty() )
	{
		m_firstGeneration = m_generation;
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
			addEdge( vertex, upstream );
		}
		if( !isNew )
		{
			// Reached before in this generation, and so was everything
			// below it.
			it.prune();
		}
		++it;
	}
}

std::pair<Plug::DirtyPlugs::VertexIndex, bool> Plug::DirtyPlugs::insertVertex( Plug *plug )
{
	VertexTable::Slot &slot = m_vertices.find( plug );
	if( m_vertices.filled( slot ) )
	{
		const VertexIndex vertex = slot.vertex;
		if( m_generation == m_firstGeneration || m_graph[vertex].generation == m_generation )
		{
			return { vertex, false };
		}
		// In the batch already, but hashed since: dirtied again, with its
		// ancestors, and walked again. It keeps its place and its edges, so
		// it is still signalled once.
		m_graph[vertex].generation = m_generation;
		plug->dirty();
		Plug *parent = plug->parent<Plug>();
		if( parent && parent->refCount() )
		{
			insertVertex( parent );
		}
		return { vertex, true };
	}

	// The vertex is added before the table names it, so that running out of
	// memory leaves the two agreeing.
	const VertexIndex vertex = static_cast<VertexIndex>( m_graph.size() );
	m_graph.push_back( Vertex{ plug, g_noEdge, g_noEdge, m_generation } );
	m_vertices.fill( slot, plug, vertex );
	plug->dirty();

	// Dirtying a child dirties every ancestor plug, child first. A parent
	// that is being built or destroyed is left out.
	Plug *parent = plug->parent<Plug>();
	if( parent && parent->refCount() )
	{
		const VertexIndex parentVertex = insertVertex( parent ).first;
		addEdge( parentVertex, vertex );
	}

	return { vertex, true };
}

void Plug::DirtyPlugs::dirtyUnsignalled( Plug *plugToDirty )
{
	if( !markUnsignalled( plugToDirty ) )
	{
		return;
	}
	for( DownstreamIterator it( plugToDirty ); !it.done(); )
	{
		if( !markUnsignalled( const_cast<Plug *>( *it ) ) )
		{
			it.prune();
		}
		++it;
	}
}

/// Dirties a plug and its ancestors unless they were dirtied in this
/// emission's current generation already: false when the plug was.
bool Plug::DirtyPlugs::markUnsignalled( Plug *plug )
{
	const auto [entry, isNew] = m_unsignalledGenerations.try_emplace( plug, m_generation );
	if( !isNew )
	{
		if( entry->second == m_generation )
		{
			return false;
		}
		entry->second = m_generation;
	}
	else
	{
		m_unsignalled.push_back( plug );
	}
	plug->dirty();
	Plug *parent = plug->parent<Plug>();
	if( parent && parent->refCount() )
	{
		markUnsignalled( parent );
	}
	return true;
}

void Plug::DirtyPlugs::releaseUnsignalled()
{
	// Releasing a plug may destroy it, which dirties its outputs, which are
	// held here too: each leaves the table as it is released, so that its
	// address can be taken again.
	for( size_t i = 0; i < m_unsignalled.size(); ++i )
	{
		PlugPtr plug;
		plug.swap( m_unsignalled[i] );
		m_unsignalledGenerations.erase( plug.get() );
	}
	m_unsignalled.clear();
	m_unsignalledGenerations.clear();
}

void Plug::DirtyPlugs::addEdge( VertexIndex from, VertexIndex to )
{
	const VertexIndex edge = static_cast<VertexIndex>( m_edges.size() );
	// Filled in place: an edge built aside and copied in is read back
	// whole before its halves have been written, which stalls.
	Edge &added = m_edges.emplace_back();
	added.target = to;
	added.next = g_noEdge;
	Vertex &vertex = m_graph[from];
	if( vertex.lastEdge == g_noEdge )
	{
		vertex.firstEdge = edge;
	}
	else
	{
		m_edges[vertex.lastEdge].next = edge;
	}
	vertex.lastEdge = edge;
}

void Plug::DirtyPlugs::emit()
{
	if( m_graph.empty() )
	{
		return;
	}

	// Until the batch is emptied too: releasing its plugs may dirty others.
	Detail::SaveAndRestore emittingScope( emitting, true );

	Detail::reportExceptions( "Plug dirty propagation", [this] { search(); } );

	clear();
}

void Plug::DirtyPlugs::search()
{
	m_colours.assign( m_graph.size(), White );
	m_stack.clear();
	for( VertexIndex root = 0; root < m_graph.size(); ++root )
	{
		if( m_colours[root] != White )
		{
			continue;
		}
		m_colours[root] = Grey;
		m_stack.push_back( { root, m_graph[root].firstEdge } );
		while( !m_stack.empty() )
		{
			Frame &frame = m_stack.back();
			const Vertex &vertex = m_graph[frame.vertex];
			if( frame.nextEdge != g_noEdge )
			{
				const Edge &edge = m_edges[frame.nextEdge];
				frame.nextEdge = edge.next;
				const VertexIndex target = edge.target;
				if( m_colours[target] == White )
				{
					m_colours[target] = Grey;
					m_stack.push_back( { target, m_graph[target].firstEdge } );
				}
				else if( m_colours[target] == Grey )
				{
					msg(
						MessageHandler::Error, "Plug dirty propagation",
						boost::format( "Cycle detected between %1% and %2%" ) % m_graph[target].plug->fullName() % vertex.plug->fullName()
					);
				}
			}
			else
			{
				m_colours[frame.vertex] = Black;
				Plug *plug = vertex.plug.get();
				m_stack.pop_back();
				signal( plug );
			}
		}
	}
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
	m_vertices.clear();
	clearBounded( m_edges );
	clearBounded( m_colours );
	clearBounded( m_stack );

	// Released in the order dirtied, as they always were. Nothing can have
	// been added meanwhile, so the storage goes back whole.
	clearBounded( graph );
	m_graph.swap( graph );

	releaseUnsignalled();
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
