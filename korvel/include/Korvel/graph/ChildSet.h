#pragma once

#include "Korvel/graph/Set.h"

namespace Korvel
{

class GraphComponent;
TAVRIX_DECLARE_PTR( GraphComponent )

/// A live view of the children of one graph component: its members are the
/// children, in child order, and children added or removed afterwards are
/// announced as members added or removed. A reorder of the children changes
/// the members' indices and announces nothing. Keeps the parent alive for as
/// long as the set lives.
class ChildSet : public Set
{

	public :

		/// Throws `Tavrix::Exception` for a null parent.
		explicit ChildSet( GraphComponentPtr parent );
		~ChildSet() override;

		KORVEL_DECLARE_RUNTIMETYPED( ChildSet, Set )

	public :

		std::size_t size() const override;
		/// The parent's child at `index`.
		Tavrix::RunTimeTyped *member( std::size_t index ) override;
		const Tavrix::RunTimeTyped *member( std::size_t index ) const override;
		/// True for a graph component whose parent is this set's parent.
		bool contains( const Tavrix::RunTimeTyped *object ) const override;

		/// Connected to the parent's child signals.
		void childAdded( GraphComponent *parent, GraphComponent *child );
		void childRemoved( GraphComponent *parent, GraphComponent *child );

	private :

		GraphComponentPtr m_parent;

};

TAVRIX_DECLARE_PTR( ChildSet )

} // namespace Korvel
