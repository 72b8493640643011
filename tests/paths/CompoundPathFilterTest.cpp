/*
 * Checks a filter that holds other filters: how it runs them, when it signals a change, and which
 * edits to its member list it refuses. The tests build compounds from RemoveNamesFilter, run them
 * over named paths and read the member list back. A FilterChangeCounter on a compound counts its
 * signals, so the expected numbers are running totals that depend on the order of the lines. Slot
 * counts on the members show whether the compound is still connected to them.
 */
#include "paths/PathTestUtils.h"

#include "support/ExpectThrow.h"

#include "Korvel/paths/CompoundPathFilter.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace Korvel;
using namespace PathTest;
using namespace Tavrix;

namespace
{

// Starts from an empty list, so the result holds the direct members in order and nothing nested
// deeper.
std::vector<PathFilterPtr> membersOf( const CompoundPathFilter *compound )
{
	std::vector<PathFilterPtr> members;
	compound->getFilters( members );
	return members;
}

std::vector<std::string> filtered( const PathFilter *filter, const std::vector<std::string> &names )
{
	std::vector<PathPtr> paths = items( names );
	filter->filter( paths );
	return lastNames( paths );
}

} // namespace

TEST( CompoundPathFilterTest, MembersApplyInOrderAndEachHonoursItsFlag )
{
	CompoundPathFilterPtr compound = new CompoundPathFilter;
	PathFilterPtr removeA = new RemoveNamesFilter( { "a" } );
	PathFilterPtr removeB = new RemoveNamesFilter( { "b" } );
	compound->addFilter( removeA );
	compound->addFilter( removeB );
	EXPECT_EQ( membersOf( compound.get() ), ( std::vector<PathFilterPtr>{ removeA, removeB } ) );
	// removeA takes both a's and leaves b and c; removeB then leaves c.
	EXPECT_EQ( filtered( compound.get(), { "a", "b", "c", "a" } ), ( std::vector<std::string>{ "c" } ) );

	FilterChangeCounter counter( compound.get() );
	removeA->setEnabled( false );
	EXPECT_EQ( counter.count(), 1 );
	EXPECT_EQ( filtered( compound.get(), { "a", "b", "c" } ), ( std::vector<std::string>{ "a", "c" } ) );

	// A disabled compound removes nothing and passes on nothing, while
	// enabling and disabling it are changes of its own.
	compound->setEnabled( false );
	EXPECT_EQ( counter.count(), 2 );
	EXPECT_EQ( filtered( compound.get(), { "a", "b", "c" } ), ( std::vector<std::string>{ "a", "b", "c" } ) );
	// A member's change and three list edits pass without a signal, so the count stays at 2, yet
	// they take effect and leave removeB as the one member.
	removeA->setEnabled( true );
	compound->removeFilter( removeB.get() );
	compound->addFilter( removeB );
	compound->setFilters( { removeB } );
	EXPECT_EQ( counter.count(), 2 );
	compound->setEnabled( true );
	EXPECT_EQ( counter.count(), 3 );

	// A removed member is no longer followed.
	compound->removeFilter( removeB.get() );
	EXPECT_EQ( counter.count(), 4 );
	// No slots left means the compound has dropped its connection and not just its reference, so
	// the change below cannot reach it.
	EXPECT_EQ( removeB->changedSignal().num_slots(), 0u );
	removeB->setEnabled( false );
	EXPECT_EQ( counter.count(), 4 );

	// Nor are the members of a compound that has gone.
	compound->addFilter( removeA );
	// Gives up the reference held here, which destroys the compound; its connection must go with
	// it, since removeA lives on.
	compound = nullptr;
	EXPECT_EQ( removeA->changedSignal().num_slots(), 0u );
}

TEST( CompoundPathFilterTest, SetFiltersEmitsOnceAndOnlyForAChange )
{
	CompoundPathFilterPtr compound = new CompoundPathFilter;
	PathFilterPtr a = new RemoveNamesFilter( { "a" } );
	PathFilterPtr b = new RemoveNamesFilter( { "b" } );
	compound->setFilters( { a, b } );
	FilterChangeCounter counter( compound.get() );

	// The same filters in the same order are no change, but a new order is one, because members
	// run in order.
	compound->setFilters( { a, b } );
	EXPECT_EQ( counter.count(), 0 );
	compound->setFilters( { b, a } );
	EXPECT_EQ( counter.count(), 1 );
	EXPECT_EQ( membersOf( compound.get() ), ( std::vector<PathFilterPtr>{ b, a } ) );
	// Still one connection after being set twice; a second would make one change of this filter
	// count double.
	EXPECT_EQ( a->changedSignal().num_slots(), 1u );

	compound->setFilters( {} );
	EXPECT_EQ( counter.count(), 2 );
	EXPECT_TRUE( membersOf( compound.get() ).empty() );
	EXPECT_EQ( a->changedSignal().num_slots(), 0u );
}

TEST( CompoundPathFilterTest, RefusedEditsChangeNothing )
{
	CompoundPathFilterPtr outer = new CompoundPathFilter;
	CompoundPathFilterPtr inner = new CompoundPathFilter;
	CompoundPathFilterPtr innermost = new CompoundPathFilter;
	PathFilterPtr a = new RemoveNamesFilter( { "a" } );
	PathFilterPtr b = new RemoveNamesFilter( { "b" } );
	outer->addFilter( a );
	outer->addFilter( inner );
	inner->addFilter( innermost );

	struct Case
	{
		const char *description;
		std::function<void ()> edit;
		std::string error;
	};
	// The nest is outer{ a, inner{ innermost } }. In the set cases the valid b comes first, so an
	// edit that applied entries while still checking them would leave b behind and fail the member
	// checks below.
	const Case cases[] = {
		{ "add twice", [&] { outer->addFilter( a ); }, "Filter already added" },
		{ "remove a stranger", [&] { outer->removeFilter( b.get() ); }, "Filter not found" },
		{ "set a repeat", [&] { outer->setFilters( { b, a, b } ); }, "Filter already added" },
		{ "add to itself", [&] { outer->addFilter( outer ); }, "Filter cannot contain itself" },
		{ "add to a member", [&] { inner->addFilter( outer ); }, "Filter cannot contain itself" },
		{ "add to a member's member", [&] { innermost->addFilter( outer ); }, "Filter cannot contain itself" },
		{ "set with itself", [&] { outer->setFilters( { b, outer } ); }, "Filter cannot contain itself" },
		{ "set into a member", [&] { innermost->setFilters( { b, inner } ); }, "Filter cannot contain itself" },
		{ "add nothing", [&] { outer->addFilter( nullptr ); }, "Filter is null" },
		{ "set nothing", [&] { outer->setFilters( { b, nullptr } ); }, "Filter is null" },
	};
	for( const auto &c : cases )
	{
		SCOPED_TRACE( c.description );
		// New counters for each case, so the total of 0 speaks for that edit alone.
		FilterChangeCounter outerCounter( outer.get() );
		FilterChangeCounter innerCounter( inner.get() );
		FilterChangeCounter innermostCounter( innermost.get() );
		EXPECT_THROWS_WITH_TEXT( Exception, c.edit, c.error );
		EXPECT_EQ( membersOf( outer.get() ), ( std::vector<PathFilterPtr>{ a, inner } ) );
		EXPECT_EQ( membersOf( inner.get() ), ( std::vector<PathFilterPtr>{ innermost } ) );
		EXPECT_TRUE( membersOf( innermost.get() ).empty() );
		EXPECT_EQ( outerCounter.count() + innerCounter.count() + innermostCounter.count(), 0 );
	}

	// Sharing a filter between compounds is no cycle.
	inner->addFilter( a );
	innermost->addFilter( a );
	// The filter is now reached by three routes, and running it again over a list it has already
	// emptied of "a" changes nothing.
	EXPECT_EQ( filtered( outer.get(), { "a", "b" } ), ( std::vector<std::string>{ "b" } ) );
}

TEST( CompoundPathFilterTest, DeepNestsAreCheckedWithoutRecursion )
{
	// Each compound holds the next, 100,000 deep. They are disabled while
	// the nest is built from the top down, so that no addition is passed up
	// a chain of compounds above it. Adding the top one to the bottom one
	// must then be refused without walking the nest recursively.
	std::vector<CompoundPathFilterPtr> nest( 100000 );
	for( size_t i = 0; i < nest.size(); ++i )
	{
		nest[i] = new CompoundPathFilter;
		nest[i]->setEnabled( false );
		if( i )
		{
			nest[i - 1]->addFilter( nest[i] );
		}
	}
	// The front reaches the back through 99,999 links, so this addition would close a loop.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { nest.back()->addFilter( nest.front() ); }, "Filter cannot contain itself" );
	EXPECT_TRUE( membersOf( nest.back().get() ).empty() );

	// Taken apart from the top, so that no destructor has a long chain to
	// release.
	for( auto &compound : nest )
	{
		// The vector still holds the next compound when its parent lets go of it, so nothing is
		// destroyed inside this loop, and no compound has members left when the vector goes.
		compound->setFilters( {} );
	}
}

TEST( CompoundPathFilterTest, RunTimeTyping )
{
	CompoundPathFilterPtr compound = new CompoundPathFilter;
	EXPECT_STREQ( compound->typeName(), "Korvel::CompoundPathFilter" );
	EXPECT_TRUE( compound->isInstanceOf( PathFilterTypeId ) );
	EXPECT_EQ( RunTimeTyped::baseTypeId( CompoundPathFilterTypeId ), PathFilterTypeId );
}
