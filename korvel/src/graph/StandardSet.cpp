#include "Korvel/graph/StandardSet.h"

#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/private/ArgumentCheck.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"
#include "boost/multi_index/ordered_index.hpp"
#include "boost/multi_index/random_access_index.hpp"
#include "boost/multi_index_container.hpp"

#include <functional>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

GraphComponent *graphComponent( RunTimeTyped *member )
{
	return dynamic_cast<GraphComponent *>( member );
}

} // namespace

struct StandardSet::Members
{

	/// Keys a member by its address, so that lookups take a plain pointer.
	struct Address
	{
		using result_type = const RunTimeTyped *;
		result_type operator()( const RunTimeTypedPtr &member ) const { return member.get(); }
	};

	using Container = boost::multi_index::multi_index_container<
		RunTimeTypedPtr,
		boost::multi_index::indexed_by<
			boost::multi_index::ordered_unique<Address, std::less<const RunTimeTyped *>>,
			boost::multi_index::random_access<>
		>
	>;

	Container container;

	Container::nth_index<0>::type &byAddress() { return container.get<0>(); }
	Container::nth_index<1>::type &byOrder() { return container.get<1>(); }

};

StandardSet::StandardSet( bool removeOrphans )
	:	m_members( new Members ), m_removeOrphans( removeOrphans )
{
}

StandardSet::~StandardSet()
{
	// The tracking that ends our connections to the members' signals only
	// acts once the whole set is gone, and orphaning can happen before
	// that: releasing a member, or a slot of our own signals, may destroy a
	// member's parent. So the connections are ended here, while the set is
	// whole.
	if( m_removeOrphans )
	{
		for( const auto &member : m_members->byAddress() )
		{
			if( GraphComponent *component = graphComponent( member.get() ) )
			{
				disconnectParentChanged( component );
			}
		}
	}

	// Releasing a member may run arbitrary code, which must meet an empty
	// set rather than a container half way through being torn down.
	Members::Container members;
	members.swap( m_members->container );
}

std::size_t StandardSet::size() const
{
	return m_members->container.size();
}

RunTimeTyped *StandardSet::member( std::size_t index )
{
	return m_members->byOrder()[index].get();
}

const RunTimeTyped *StandardSet::member( std::size_t index ) const
{
	return m_members->byOrder()[index].get();
}

bool StandardSet::contains( const RunTimeTyped *object ) const
{
	const auto &byAddress = m_members->byAddress();
	return byAddress.find( object ) != byAddress.end();
}

bool StandardSet::add( RunTimeTypedPtr member )
{
	Detail::throwIfNull( member, "StandardSet::add", "member" );
	if( !m_memberAcceptanceSignal( this, member.get() ) )
	{
		throw Exception( "Member is not eligible for inclusion in StandardSet." );
	}

	if( !m_members->byOrder().push_back( member ).second )
	{
		return false;
	}

	if( m_removeOrphans )
	{
		if( GraphComponent *component = graphComponent( member.get() ) )
		{
			connectParentChanged( component );
		}
	}

	memberAddedSignal()( this, member.get() );
	return true;
}

std::size_t StandardSet::add( const Set *other )
{
	Detail::throwIfNull( other, "StandardSet::add", "other" );
	std::size_t result = 0;
	const std::size_t size = other->size();
	// Slots of our signals may change `other` as we go; a member that is
	// gone by the time we reach its index is not read.
	for( std::size_t i = 0; i < size && i < other->size(); ++i )
	{
		if( add( const_cast<RunTimeTyped *>( other->member( i ) ) ) )
		{
			++result;
		}
	}
	return result;
}

bool StandardSet::remove( RunTimeTyped *member )
{
	auto &byAddress = m_members->byAddress();
	auto it = byAddress.find( member );
	if( it == byAddress.end() )
	{
		return false;
	}

	if( m_removeOrphans )
	{
		if( GraphComponent *component = graphComponent( member ) )
		{
			disconnectParentChanged( component );
		}
	}

	// Kept alive until the observers have been told.
	RunTimeTypedPtr removed = *it;
	byAddress.erase( it );
	memberRemovedSignal()( this, removed.get() );
	return true;
}

std::size_t StandardSet::remove( const Set *other )
{
	// Taken first, so that removing the members of this very set (which
	// shrinks as we go) removes them all.
	std::vector<RunTimeTypedPtr> toRemove;
	toRemove.reserve( other->size() );
	for( std::size_t i = 0, e = other->size(); i < e; ++i )
	{
		toRemove.push_back( const_cast<RunTimeTyped *>( other->member( i ) ) );
	}

	std::size_t result = 0;
	for( const auto &member : toRemove )
	{
		if( remove( member.get() ) )
		{
			++result;
		}
	}
	return result;
}

void StandardSet::clear()
{
	while( !m_members->container.empty() )
	{
		remove( m_members->byAddress().begin()->get() );
	}
}

void StandardSet::setRemoveOrphans( bool removeOrphans )
{
	if( removeOrphans == m_removeOrphans )
	{
		return;
	}

	m_removeOrphans = removeOrphans;
	for( const auto &member : m_members->byAddress() )
	{
		if( GraphComponent *component = graphComponent( member.get() ) )
		{
			if( removeOrphans )
			{
				connectParentChanged( component );
			}
			else
			{
				disconnectParentChanged( component );
			}
		}
	}
}

bool StandardSet::getRemoveOrphans() const
{
	return m_removeOrphans;
}

void StandardSet::parentChanged( GraphComponent *member )
{
	if( !member->parent() )
	{
		remove( member );
	}
}

namespace
{

// One form of the binding for connecting and disconnecting alike: a
// disconnection finds the slots whose bound function compares equal.
auto parentChangedBinding( StandardSet *set )
{
	return boost::bind( &StandardSet::parentChanged, set, boost::placeholders::_1 );
}

} // namespace

void StandardSet::connectParentChanged( GraphComponent *member )
{
	// Bound to this set, which is trackable, so the connection ends with it.
	member->parentChangedSignal().connect( parentChangedBinding( this ) );
}

void StandardSet::disconnectParentChanged( GraphComponent *member )
{
	member->parentChangedSignal().disconnect( parentChangedBinding( this ) );
}
