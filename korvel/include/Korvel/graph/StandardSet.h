#pragma once

#include "Korvel/graph/Set.h"

#include <memory>

namespace Korvel
{

class GraphComponent;

namespace Detail
{

/// Combines the answers of the member acceptance slots: a candidate is
/// accepted when no slot is connected or every slot accepts it. The slots
/// are asked in order, and the first refusal ends the question, so later
/// slots are not called.
struct MemberAcceptanceCombiner
{

	using result_type = bool;

	template<typename SlotIterator>
	bool operator()( SlotIterator first, SlotIterator last ) const
	{
		for( ; first != last; ++first )
		{
			if( !*first )
			{
				return false;
			}
		}
		return true;
	}

};

} // namespace Detail

/// A set that owns its members: each is held by reference, present at most
/// once, and kept in the order it was added. Observers can veto additions
/// through `memberAcceptanceSignal()`. A set that removes orphans drops a
/// graph component member as soon as it is left without a parent (removed
/// from its parent, or its parent destroyed); a member moved to another
/// parent stays.
class StandardSet : public Set
{

	public :

		explicit StandardSet( bool removeOrphans );
		~StandardSet() override;

		KORVEL_DECLARE_RUNTIMETYPED( StandardSet, Set )

	public :

		/// (set, candidate): true to accept the candidate.
		using AcceptanceSignal = boost::signals2::signal<bool ( const StandardSet *, const Tavrix::RunTimeTyped * ), Detail::MemberAcceptanceCombiner>;

		std::size_t size() const override;
		/// The member at `index` in the order of adding.
		Tavrix::RunTimeTyped *member( std::size_t index ) override;
		const Tavrix::RunTimeTyped *member( std::size_t index ) const override;
		/// Looks the object up by address.
		bool contains( const Tavrix::RunTimeTyped *object ) const override;

		/// Adds the member at the end and returns true, or returns false when
		/// it is present already. The acceptance signal is asked first, for a
		/// member already present too; a refusal throws `Tavrix::Exception`
		/// and changes nothing.
		bool add( Tavrix::RunTimeTypedPtr member );
		/// Adds the members of `other` in its order and returns how many were
		/// not present yet. When one is refused, those added before it stay.
		std::size_t add( const Set *other );
		/// Removes the member and returns true, or returns false when it is
		/// not present. Later members move down one index.
		bool remove( Tavrix::RunTimeTyped *member );
		/// Removes the members of `other`, in its order, and returns how many
		/// were present. `other` may be this set, which is then emptied.
		std::size_t remove( const Set *other );
		/// Removes every member, in order of address, each announced on its
		/// own.
		void clear();

		/// Turning the flag on does not remove members that are already
		/// without a parent.
		void setRemoveOrphans( bool removeOrphans );
		bool getRemoveOrphans() const;

		AcceptanceSignal &memberAcceptanceSignal() { return m_memberAcceptanceSignal; }

		/// Connected to the parent changed signal of each graph component
		/// member while orphans are removed: removes the member when it has
		/// no parent any more.
		void parentChanged( GraphComponent *member );

	private :

		void connectParentChanged( GraphComponent *member );
		void disconnectParentChanged( GraphComponent *member );

		AcceptanceSignal m_memberAcceptanceSignal;

		/// The members, indexed both by address and in order of adding.
		struct Members;
		std::unique_ptr<Members> m_members;

		bool m_removeOrphans;

};

TAVRIX_DECLARE_PTR( StandardSet )

} // namespace Korvel
