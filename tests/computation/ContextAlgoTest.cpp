/*
 * Checks that ContextAlgo::GlobalScope makes a context without the variables registered for a
 * plug's type current, and restores the former one when it ends. The registrations are static
 * objects keyed by type id, so they are in place before a test runs. Each test builds a context
 * with "a" and "b", makes it current, then opens a GlobalScope for plugs of various types and
 * compares the current context by address, by content and by hash.
 */
#include "Korvel/computation/ContextAlgo.h"
#include "Korvel/graph/Plug.h"

#include "gtest/gtest.h"

using namespace Tavrix;
using namespace Korvel;

namespace ContextAlgoTest
{

/// Plug types of the tests' own, so that their registrations affect no
/// other test.
class BasePlug : public Plug
{
	public :
		explicit BasePlug( const std::string &name = "base" ) : Plug( name ) {}
		TAVRIX_DECLARE_RUNTIMETYPED( BasePlug, 199301, "ContextAlgoTest::BasePlug", Plug )
};

// Has no registration of its own, though its base has one: the tests use it to show that a
// registration does not extend to derived types.
class DerivedPlug : public BasePlug
{
	public :
		explicit DerivedPlug( const std::string &name = "derived" ) : BasePlug( name ) {}
		TAVRIX_DECLARE_RUNTIMETYPED( DerivedPlug, 199302, "ContextAlgoTest::DerivedPlug", BasePlug )
};

class UnregisteredPlug : public Plug
{
	public :
		explicit UnregisteredPlug( const std::string &name = "unregistered" ) : Plug( name ) {}
		TAVRIX_DECLARE_RUNTIMETYPED( UnregisteredPlug, 199303, "ContextAlgoTest::UnregisteredPlug", Plug )
};

class TwiceRegisteredPlug : public Plug
{
	public :
		explicit TwiceRegisteredPlug( const std::string &name = "twice" ) : Plug( name ) {}
		TAVRIX_DECLARE_RUNTIMETYPED( TwiceRegisteredPlug, 199304, "ContextAlgoTest::TwiceRegisteredPlug", Plug )
};

class EmptyRegisteredPlug : public Plug
{
	public :
		explicit EmptyRegisteredPlug( const std::string &name = "empty" ) : Plug( name ) {}
		TAVRIX_DECLARE_RUNTIMETYPED( EmptyRegisteredPlug, 199305, "ContextAlgoTest::EmptyRegisteredPlug", Plug )
};

const ContextAlgo::GlobalScope::Registration g_baseRegistration( BasePlug::staticTypeId(), { "a" } );
const ContextAlgo::GlobalScope::Registration g_twice1( TwiceRegisteredPlug::staticTypeId(), { "a" } );
// Repeats "a" and adds a name that the test context lacks. Registrations for one type combine, and
// neither the repeat nor the missing variable may disturb the removal.
const ContextAlgo::GlobalScope::Registration g_twice2( TwiceRegisteredPlug::staticTypeId(), { "a", "absent" } );
const ContextAlgo::GlobalScope::Registration g_empty( EmptyRegisteredPlug::staticTypeId(), {} );

} // namespace ContextAlgoTest

using namespace ContextAlgoTest;

namespace
{

ContextPtr contextWithAAndB()
{
	ContextPtr context = new Context;
	context->set( "a", 1 );
	context->set( "b", 2 );
	return context;
}

} // namespace

TEST( ContextAlgoTest, UnregisteredTypesChangeNothing )
{
	ContextPtr context = contextWithAAndB();
	Context::Scope scope( context.get() );
	// The address is kept to show that no new thread state is entered, which comparing contexts
	// alone would not reveal.
	const ThreadState *state = &ThreadState::current();
	PlugPtr plug = new UnregisteredPlug;
	PlugPtr derived = new DerivedPlug;
	for( const PlugPtr &p : { plug, derived } )
	{
		ContextAlgo::GlobalScope global( Context::current(), p.get() );
		EXPECT_EQ( Context::current(), context.get() );
		EXPECT_EQ( &ThreadState::current(), state );
	}
}

TEST( ContextAlgoTest, RegisteredVariablesAreRemoved )
{
	ContextPtr context = contextWithAAndB();
	// A separate context, reduced by hand to "b" = 2, as the expected result. Equality and hash
	// are compared with it by value, as the scope's context is another object.
	ContextPtr withoutA = contextWithAAndB();
	withoutA->remove( "a" );
	Context::Scope scope( context.get() );

	PlugPtr base = new BasePlug;
	PlugPtr twice = new TwiceRegisteredPlug;
	for( const PlugPtr &p : { base, twice } )
	{
		{
			ContextAlgo::GlobalScope global( Context::current(), p.get() );
			EXPECT_NE( Context::current(), context.get() );
			EXPECT_EQ( Context::current()->find<int>( "a" ), nullptr );
			EXPECT_EQ( Context::current()->get<int>( "b" ), 2 );
			EXPECT_EQ( *Context::current(), *withoutA );
			EXPECT_EQ( Context::current()->hash(), withoutA->hash() );
			EXPECT_NE( Context::current()->hash(), context->hash() );
		}
		// The inner block has ended the scope, so the original context is current again. It still
		// holds "a" = 1, so the removal was made on another context and not on the caller's.
		EXPECT_EQ( Context::current(), context.get() );
		EXPECT_EQ( context->get<int>( "a" ), 1 );
	}

	// An empty registration still makes a scope, removing nothing.
	PlugPtr empty = new EmptyRegisteredPlug;
	ContextAlgo::GlobalScope global( Context::current(), empty.get() );
	// A different address with equal content: the scope was entered although it had nothing to
	// remove, unlike for a type without any registration.
	EXPECT_NE( Context::current(), context.get() );
	EXPECT_EQ( *Context::current(), *context );
}
