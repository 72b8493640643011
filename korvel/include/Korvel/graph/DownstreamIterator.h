#pragma once

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/MessageHandler.h"

#include <algorithm>
#include <vector>

namespace Korvel
{

/// Walks everything downstream of a plug, depth first: the plug's outputs,
/// the plugs its dependency node says it affects, and the outputs that take
/// a whole ancestor plug as their input. The walk does not stop by itself at
/// a dependency cycle, except at plugs that allow cycles: prune at plugs
/// already seen to walk a cyclic graph.
///
/// ```
/// for( DownstreamIterator it( plug ); !it.done(); ++it )
/// {
/// 	const Plug *downstream = *it;
/// }
/// ```
class DownstreamIterator
{

	public :

		explicit DownstreamIterator( const Plug *root )
			:	m_root( root ), m_pruned( false )
		{
			m_stack.emplace_back( root );
		}

		/// The current plug.
		const Plug *operator * () const { return m_stack.back().current(); }
		const Plug *operator -> () const { return m_stack.back().current(); }

		/// The plug the current plug was reached from.
		const Plug *upstream() const
		{
			return m_stack.size() > 1 ? m_stack[m_stack.size() - 2].current() : m_root;
		}

		/// Keeps the walk out of what lies below the current plug.
		void prune() { m_pruned = true; }

		DownstreamIterator &operator ++ ()
		{
			increment();
			return *this;
		}

		bool done() const
		{
			return m_stack.size() == 1 && m_stack.back().atEnd();
		}

		/// The plugs that depend directly on one plug, and the position in them.
		struct Level
		{

			explicit Level( const Plug *plug )
				:	plugs( plug->outputs().begin(), plug->outputs().end() ), position( 0 )
			{
				addDependentPlugs( plug );
				// An output without children that takes a whole ancestor plug
				// as its input depends on everything below that ancestor.
				for( const Plug *ancestor = plug->parent<Plug>(); ancestor; ancestor = ancestor->parent<Plug>() )
				{
					for( const Plug *output : ancestor->outputs() )
					{
						if( output->children().empty() )
						{
							plugs.push_back( output );
						}
					}
				}
			}

			const Plug *current() const { return plugs[position]; }
			bool atEnd() const { return position == plugs.size(); }

			/// Appends the plugs that the plug's dependency node says depend
			/// on it, leaving out and reporting any that have children.
			void addDependentPlugs( const Plug *plug )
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
				try
				{
					node->affects( plug, plugs );
				}
				catch( const std::exception &e )
				{
					Tavrix::msg( Tavrix::MessageHandler::Error, node->fullName() + "::affects()", e.what() );
				}
				catch( ... )
				{
					Tavrix::msg( Tavrix::MessageHandler::Error, node->fullName() + "::affects()", "Unknown exception" );
				}

				plugs.erase( std::remove_if( plugs.begin() + first, plugs.end(), isNonLeaf ), plugs.end() );
			}

			/// True, with an error report, for a plug that has children.
			static bool isNonLeaf( const Plug *plug )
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

			DependencyNode::AffectedPlugsContainer plugs;
			size_t position;

		};

	private :

		void increment()
		{
			const Plug *current = m_stack.back().current();
			bool descend = !m_pruned;
			m_pruned = false;
			if( descend && current->getFlags( Plug::AllowsCycles ) )
			{
				// Don't go round a cycle that the plug allows a second time.
				if( current == m_root )
				{
					descend = false;
				}
				for( size_t i = 0; descend && i + 1 < m_stack.size(); ++i )
				{
					descend = m_stack[i].current() != current;
				}
			}

			if( descend )
			{
				Level level( current );
				if( !level.plugs.empty() )
				{
					m_stack.push_back( std::move( level ) );
					return;
				}
			}

			++m_stack.back().position;
			while( m_stack.size() > 1 && m_stack.back().atEnd() )
			{
				m_stack.pop_back();
				++m_stack.back().position;
			}
		}

		std::vector<Level> m_stack;
		const Plug *m_root;
		bool m_pruned;

};

} // namespace Korvel
