/*
 * Checks a context as a set of named, typed values: reading, setting, removing, comparing, hashing
 * and copying them, and the signal that reports changes. The context keeps its hash up to date as
 * it changes, so many tests compare it with a sum worked out afresh from the variables. A recorder
 * connected to the signal shows which calls counted as changes. Address comparisons tell owned,
 * shared and borrowed values apart, which decides what may be destroyed first. The error tests
 * also check that a refused call leaves the context as it was.
 */
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

// The context's own `names` appends to the list it is given, so this starts from an empty one each
// time.
std::vector<InternedString> names( const Context &context )
{
	std::vector<InternedString> result;
	context.names( result );
	return result;
}

// The hash recomputed from scratch as the sum of the variables' hashes, to
// check the one that the context keeps up to date as it changes.
MurmurHash summedHash( const Context &context )
{
	// Unsigned sums wrap around on overflow and don't depend on the order of the terms, so the
	// order in which the names are listed cannot change the result.
	std::uint64_t h1 = 0, h2 = 0;
	for( const InternedString &name : names( context ) )
	{
		h1 += context.variableHash( name ).h1();
		h2 += context.variableHash( name ).h2();
	}
	return MurmurHash( h1, h2 );
}

// A new context already holds these two variables. Without them its hash is that of a default
// `MurmurHash`, which tests can compare against.
ContextPtr emptyContext()
{
	ContextPtr c = new Context;
	c->remove( "frame" );
	c->remove( "framesPerSecond" );
	return c;
}

// Records the names that a context's changed signal is emitted with.
struct ChangeRecorder
{
	// The slot keeps the addresses of this recorder and of the context, so the recorder must not
	// be moved or copied while connected. It does not keep the context alive.
	explicit ChangeRecorder( Context *context )
	{
		connection = context->changedSignal().connect(
			[this, context] ( const Context *c, const InternedString &name ) {
				EXPECT_EQ( c, context );
				changes.push_back( name );
			}
		);
	}

	// Declared before the connection so that it is destroyed after it: the slot is disconnected
	// while the list it writes to still exists.
	std::vector<InternedString> changes;
	boost::signals2::scoped_connection connection;
};

} // namespace

TEST( ContextTest, DefaultContext )
{
	const ContextPtr c = new Context;
	const std::vector<InternedString> expectedNames = { "frame", "framesPerSecond" };
	std::vector<InternedString> actual = names( *c );
	// The context lists names in the order of their handles, which need not be alphabetical, so
	// they are sorted by text before the comparison.
	std::sort( actual.begin(), actual.end(), [] ( const InternedString &a, const InternedString &b ) { return a.string() < b.string(); } );
	EXPECT_EQ( actual, expectedNames );
	EXPECT_EQ( c->getFrame(), 1.0f );
	EXPECT_EQ( c->getFramesPerSecond(), 24.0f );
	// The time is the frame divided by the rate. The same division of floats gives the same
	// result, so an exact comparison works.
	EXPECT_EQ( c->getTime(), 1.0f / 24.0f );
	EXPECT_EQ( c->canceller(), nullptr );
	EXPECT_EQ( c->hash(), summedHash( *c ) );
	EXPECT_EQ( *c, Context() );
}

TEST( ContextTest, GetAndFindInBothSpellings )
{
	ContextPtr c = new Context;
	c->set( "i", 10 );
	c->set( "s", std::string( "text" ) );
	c->set( "b", true );

	EXPECT_EQ( c->get<int>( "i" ), 10 );
	// The data class and its value type are two spellings of one request, and both return a
	// reference to the same stored object.
	EXPECT_EQ( &c->get<IntData>( "i" ), &c->get<int>( "i" ) );
	EXPECT_EQ( c->find<IntData>( "i" ), &c->get<int>( "i" ) );
	EXPECT_EQ( c->get<std::string>( "s" ), "text" );
	EXPECT_EQ( c->get<BoolData>( "b" ), true );
	// `find` returns null for a missing name only. A variable of another type is an error and
	// throws, as the cases below show.
	EXPECT_EQ( c->find<float>( "missing" ), nullptr );
	EXPECT_EQ( c->find<InternedStringVectorData>( "missing" ), nullptr );

	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->get<int>( "missing" ); }, "Context has no variable named \"missing\"" );
	// The message names the wanted type by its data class even when the caller asked for plain
	// float.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->get<float>( "i" ); }, "Context variable is not of type \"FloatData\"" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->get<FloatData>( "i" ); }, "Context variable is not of type \"FloatData\"" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->find<InternedStringVectorData>( "s" ); }, "Context variable is not of type \"InternedStringVectorData\"" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->find<std::string>( "i" ); }, "Context variable is not of type \"StringData\"" );

	// Nothing stops a caller from giving `frame` another type, so the error comes when the frame
	// is read, not here.
	c->set( "frame", 3 );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->getFrame(); }, "Context variable is not of type \"FloatData\"" );
	c->remove( "framesPerSecond" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->getFramesPerSecond(); }, "Context has no variable named \"framesPerSecond\"" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->getAsData( "missing" ); }, "Context has no variable named \"missing\"" );
}

TEST( ContextTest, HashIsOrderIndependent )
{
	ContextPtr a = new Context;
	a->set( "x", 1 );
	a->set( "y", std::string( "why" ) );
	a->setFrame( 10 );

	ContextPtr b = new Context;
	b->setFrame( 10 );
	b->set( "y", std::string( "why" ) );
	b->set( "x", 1 );

	EXPECT_EQ( *a, *b );
	EXPECT_EQ( a->hash(), b->hash() );

	// The same value under another name.
	ContextPtr renamed = new Context;
	renamed->setFrame( 10 );
	renamed->set( "y", std::string( "why" ) );
	renamed->set( "z", 1 );
	EXPECT_NE( *a, *renamed );
	EXPECT_NE( a->hash(), renamed->hash() );

	// The kept hash follows every kind of change.
	a->set( "x", 2 );
	EXPECT_NE( a->hash(), b->hash() );
	EXPECT_EQ( a->hash(), summedHash( *a ) );
	// Going to 2 and back to 1 must restore the earlier hash exactly. For that, each change has to
	// take the old value's hash out of the sum as it adds the new one.
	a->set( "x", 1 );
	EXPECT_EQ( a->hash(), b->hash() );
	a->remove( "y" );
	EXPECT_EQ( a->hash(), summedHash( *a ) );
	a->set( "y", std::string( "why" ) );
	EXPECT_EQ( a->hash(), b->hash() );
	a->removeMatching( "*" );
	// With every variable gone, nothing may be left over in the sum.
	EXPECT_EQ( a->hash(), MurmurHash() );
}

TEST( ContextTest, UIVariablesAreNotHashed )
{
	ContextPtr c = emptyContext();
	EXPECT_EQ( c->hash(), MurmurHash() );

	c->set( "ui:a", 1 );
	c->set( "ui:b", std::string( "b" ) );
	// Adding or changing a variable whose name starts with `ui:` leaves the hash of an empty
	// context as it is.
	EXPECT_EQ( c->hash(), MurmurHash() );
	c->set( "ui:a", 2 );
	EXPECT_EQ( c->hash(), MurmurHash() );

	// Equality still sees them.
	ContextPtr other = emptyContext();
	other->set( "ui:b", std::string( "b" ) );
	// `other` lacks `ui:a`, yet both have the same hash, so equal hashes do not imply equal
	// contexts.
	EXPECT_NE( *c, *other );

	// The colon is part of the prefix: a variable named just `ui` is hashed like any other.
	c->set( "ui", 1 );
	EXPECT_NE( c->hash(), MurmurHash() );
}

TEST( ContextTest, ChangedSignal )
{
	ContextPtr c = new Context;
	c->set( "x", 1 );
	ChangeRecorder recorder( c.get() );

	const MurmurHash hash = c->hash();
	// None of these calls changes anything: 1 is already the value of `x` and of the frame, no
	// variable is named `missing`, and an empty list of patterns matches nothing. The last one
	// passes a separate data object, so values are compared and not addresses.
	c->set( "x", 1 );
	c->setFrame( 1 );
	c->remove( "missing" );
	c->removeMatching( "" );
	c->set( "x", IntDataPtr( new IntData( 1 ) ).get() );
	EXPECT_TRUE( recorder.changes.empty() );
	EXPECT_EQ( c->hash(), hash );

	c->set( "x", 2 );
	c->set( "y", std::string( "new" ) );
	c->remove( "y" );
	c->setFrame( 2 );
	// `y` appears twice, once for being added and once for being removed.
	const std::vector<InternedString> expected = { "x", "y", "y", "frame" };
	EXPECT_EQ( recorder.changes, expected );
	EXPECT_EQ( c->get<int>( "x" ), 2 );
	EXPECT_EQ( c->hash(), summedHash( *c ) );

	// Records set through `internalSet` are compared too.
	recorder.changes.clear();
	const int two = 2;
	c->internalSet( "x", Context::Value( "x", &two ) );
	EXPECT_TRUE( recorder.changes.empty() );
	// The new value equals the stored 2, so the call is dropped and the variable keeps its old
	// storage, even though a pointer was offered. The 3 below differs, and from then on the
	// context refers to the caller's variable.
	EXPECT_NE( &c->get<int>( "x" ), &two );
	const int three = 3;
	c->internalSet( "x", Context::Value( "x", &three ) );
	EXPECT_EQ( recorder.changes, std::vector<InternedString>( { "x" } ) );
	EXPECT_EQ( &c->get<int>( "x" ), &three );
}

TEST( ContextTest, ChangedSlotsSeeTheNewValue )
{
	ContextPtr c = new Context;
	std::vector<int> seen;
	c->changedSignal().connect(
		[&seen] ( const Context *context, const InternedString &name ) {
			// The signal is also emitted when a variable is removed, and then there is no value to
			// read.
			if( const int *value = context->find<int>( name ) )
			{
				seen.push_back( *value );
			}
		}
	);
	c->set( "x", 5 );
	c->set( "x", 6 );
	EXPECT_EQ( seen, std::vector<int>( { 5, 6 } ) );
}

TEST( ContextTest, ThrowingSlotLeavesTheContextSound )
{
	// The new value is in place and owned before the slots run, so a slot
	// that throws cannot leave a variable pointing at freed data.
	ContextPtr c = new Context;
	c->changedSignal().connect( [] ( const Context *, const InternedString & ) { throw Exception( "slot" ); } );
	// The exception reaches the caller although the change was made, so a throw from `set` does
	// not mean that the old value is still there.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->set( "s", std::string( "kept" ) ); }, "slot" );
	EXPECT_EQ( c->get<std::string>( "s" ), "kept" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->set( "s", std::string( "replaced" ) ); }, "slot" );
	EXPECT_EQ( c->get<std::string>( "s" ), "replaced" );
	// The copy refers to the same data but has no slots of its own, so it can be read without
	// another throw.
	ContextPtr copy = new Context( *c );
	EXPECT_EQ( copy->get<std::string>( "s" ), "replaced" );
	EXPECT_EQ( c->hash(), summedHash( *c ) );
}

TEST( ContextTest, RemoveMatching )
{
	struct Case { const char *patterns; std::vector<const char *> kept; };
	// Spaces separate patterns, and extra ones around them remove nothing more. `?` stands for
	// exactly one character, so it removes `a` and `b` but not `ab`. `[!a]*` removes names whose
	// first character is not `a`, here `b`, `frame` and `framesPerSecond`.
	const Case cases[] = {
		{ "frame*", { "a", "ab", "b" } },
		{ "a b", { "ab", "frame", "framesPerSecond" } },
		{ "  a   ", { "ab", "b", "frame", "framesPerSecond" } },
		{ "*", {} },
		{ "", { "a", "ab", "b", "frame", "framesPerSecond" } },
		{ "?", { "ab", "frame", "framesPerSecond" } },
		{ "[!a]*", { "a", "ab" } },
	};
	for( const Case &c : cases )
	{
		ContextPtr context = new Context;
		context->set( "a", 1 );
		context->set( "ab", 2 );
		context->set( "b", 3 );
		ChangeRecorder recorder( context.get() );
		const size_t before = names( *context ).size();

		context->removeMatching( c.patterns );

		std::vector<std::string> kept;
		for( const InternedString &name : names( *context ) )
		{
			kept.push_back( name.string() );
		}
		std::sort( kept.begin(), kept.end() );
		EXPECT_EQ( kept, std::vector<std::string>( c.kept.begin(), c.kept.end() ) ) << c.patterns;
		// One signal for each removed variable: `frame*` leaves 3 of 5, so 2 changes are recorded.
		EXPECT_EQ( recorder.changes.size(), before - kept.size() ) << c.patterns;
		for( const InternedString &removed : recorder.changes )
		{
			EXPECT_EQ( std::count( kept.begin(), kept.end(), removed.string() ), 0 );
		}
		EXPECT_EQ( context->hash(), summedHash( *context ) );
	}
}

TEST( ContextTest, NamePatterns )
{
	struct Case { const char *pattern; const char *name; bool matches; };
	// A bracket stands for one character, so `[!x]` does not match an empty name. A hyphen at
	// either end of a bracket means itself, a backslash makes the next character literal, and a
	// bracket that is not closed matches nothing, not even its own text. In the last case the
	// leading space acts as an empty pattern, which matches the empty name.
	const Case cases[] = {
		{ "a*", "a", true },
		{ "a*b", "ab", true },
		{ "a*b", "axxb", true },
		{ "a**", "a", false },
		{ "[!x]", "y", true },
		{ "[!x]", "", false },
		{ "a[!x]", "a", false },
		{ "[a-c]", "b", true },
		{ "[a-c]", "d", false },
		{ "[-a]", "-", true },
		{ "[a-]", "-", true },
		{ "\\*", "*", true },
		{ "\\*", "a", false },
		{ "[ab", "a", false },
		{ "[ab", "[ab", false },
		{ " a", "", true },
	};
	for( const Case &c : cases )
	{
		ContextPtr context = emptyContext();
		context->set( c.name, 1 );
		context->removeMatching( c.pattern );
		// The context holds a single variable, so it is empty afterwards exactly when the pattern
		// matched.
		EXPECT_EQ( names( *context ).empty(), c.matches ) << "\"" << c.pattern << "\" against \"" << c.name << "\"";
	}
}

TEST( ContextTest, SlotsMayChangeTheContextWhileMatchesAreRemoved )
{
	ContextPtr c = emptyContext();
	for( const char *name : { "a1", "a2", "a3", "b" } )
	{
		c->set( name, 1 );
	}
	std::vector<InternedString> removed;
	c->changedSignal().connect(
		[&removed] ( const Context *context, const InternedString &name ) {
			removed.push_back( name );
			// Changes the context from inside its own signal, which calls this slot again for `b`.
			// That ends after one round, because setting 2 a second time changes nothing and emits
			// nothing.
			const_cast<Context *>( context )->set( "b", 2 );
		}
	);
	c->removeMatching( "a*" );
	// Three removals and the single change of `b` from 1 to 2. The removals must carry on
	// correctly although the slot changed the context in between.
	EXPECT_EQ( removed.size(), 4u );
	EXPECT_EQ( names( *c ), std::vector<InternedString>( { "b" } ) );
	EXPECT_EQ( c->get<int>( "b" ), 2 );
}

TEST( ContextTest, Copies )
{
	ContextPtr source = new Context;
	source->set( "owned", std::string( "mine" ) );
	const std::string borrowed = "yours";
	source->internalSet( "borrowed", Context::Value( "borrowed", &borrowed ) );
	ChangeRecorder recorder( source.get() );

	// A copy of this kind points at the source's values, both owned and borrowed, so the source
	// and its lenders must outlive its use.
	ContextPtr nonOwning = new Context( *source, Context::NonOwning );
	EXPECT_EQ( &nonOwning->get<std::string>( "owned" ), &source->get<std::string>( "owned" ) );
	EXPECT_EQ( &nonOwning->get<std::string>( "borrowed" ), &borrowed );

	// An owning copy shares the data that its source owns and copies the rest.
	ContextPtr owning = new Context( *source );
	EXPECT_EQ( &owning->get<std::string>( "owned" ), &source->get<std::string>( "owned" ) );
	EXPECT_NE( &owning->get<std::string>( "borrowed" ), &borrowed );
	EXPECT_EQ( owning->get<std::string>( "borrowed" ), "yours" );

	for( const ContextPtr &copy : { nonOwning, owning } )
	{
		EXPECT_EQ( *copy, *source );
		EXPECT_EQ( copy->hash(), source->hash() );
	}

	// Copies don't take the source's signal or slots.
	owning->set( "owned", std::string( "changed" ) );
	nonOwning->set( "owned", std::string( "changed" ) );
	EXPECT_TRUE( recorder.changes.empty() );
	// The data was shared with both copies, so this shows that setting a variable replaces what
	// that one context refers to and never writes into the shared value.
	EXPECT_EQ( source->get<std::string>( "owned" ), "mine" );
}

TEST( ContextTest, OwningCopyOfABorrowingCopyOutlivesBoth )
{
	ContextPtr owning;
	{
		ContextPtr source = new Context;
		source->set( "s", std::string( "value" ) );
		std::string borrowed = "lent";
		source->internalSet( "lent", Context::Value( "lent", &borrowed ) );
		// This copy owns nothing, not even the string that its source owns, so the owning copy
		// made from it must secure both values by itself.
		ContextPtr nonOwning = new Context( *source, Context::NonOwning );
		owning = new Context( *nonOwning );
		// Destroyed in the opposite order to how they depend on each other.
		source.reset();
		nonOwning.reset();
		// Shows that the owning copy took its own string: if it still pointed here, the check
		// below would read the new text.
		borrowed = "overwritten";
	}
	EXPECT_EQ( owning->get<std::string>( "s" ), "value" );
	EXPECT_EQ( owning->get<std::string>( "lent" ), "lent" );
	EXPECT_EQ( owning->hash(), summedHash( *owning ) );
}

TEST( ContextTest, Cancellers )
{
	Canceller canceller;
	ContextPtr plain = new Context;
	ContextPtr cancellable = new Context( *plain, canceller );
	EXPECT_EQ( cancellable->canceller(), &canceller );
	// The canceller takes no part in the comparison of contexts.
	EXPECT_EQ( *cancellable, *plain );

	for( Context::CopyMode mode : { Context::Owning, Context::NonOwning } )
	{
		EXPECT_EQ( ContextPtr( new Context( *cancellable, mode ) )->canceller(), &canceller );
	}
	EXPECT_EQ( ContextPtr( new Context( *cancellable ) )->canceller(), &canceller );
	EXPECT_EQ( ContextPtr( new Context( *cancellable, false ) )->canceller(), &canceller );
	// The flag asks for the canceller to be left out; with false, or with no flag, the copy keeps
	// it.
	EXPECT_EQ( ContextPtr( new Context( *cancellable, true ) )->canceller(), nullptr );

	Canceller other;
	// A canceller can be added only when the source has none. Replacing it silently would leave
	// work that its holder could no longer cancel.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { ContextPtr c = new Context( *cancellable, other ); }, "Can't replace an existing Canceller" );
}

TEST( ContextTest, NamesAppend )
{
	ContextPtr c = new Context;
	c->set( "zz", 1 );
	c->set( "aa", 1 );
	std::vector<InternedString> result = { "existing" };
	c->names( result );
	// The one entry already there, the two variables of a new context, and `zz` and `aa` make 5.
	ASSERT_EQ( result.size(), 5u );
	EXPECT_EQ( result[0], InternedString( "existing" ) );
	// Only the appended part is sorted, and by handle. The earlier entry keeps its place at the
	// front, whatever its handle is.
	EXPECT_TRUE( std::is_sorted(
		result.begin() + 1, result.end(),
		[] ( const InternedString &a, const InternedString &b ) { return a.handle() < b.handle(); }
	) );
}

TEST( ContextTest, TimeWithZeroFramesPerSecond )
{
	ContextPtr c = new Context;
	c->setFramesPerSecond( 0 );
	// Frame 1 divided by a rate of 0 is infinite, and 0 divided by 0 further down is NaN. Neither
	// throws, so callers that divide the time further have to expect both.
	EXPECT_TRUE( std::isinf( c->getTime() ) );
	c->setFrame( 0 );
	EXPECT_TRUE( std::isnan( c->getTime() ) );

	c->setFramesPerSecond( 25 );
	c->setTime( 2 );
	EXPECT_EQ( c->getFrame(), 50.0f );
}

TEST( ContextTest, SetData )
{
	ContextPtr c = new Context;
	V3fDataPtr data = new V3fData( Imath::V3f( 1, 2, 3 ) );
	c->set( "v", data.get() );
	// Changing the caller's object after it was set must not reach the context, whose hash would
	// otherwise no longer fit its value.
	data->writable() = Imath::V3f( 0 );
	EXPECT_EQ( c->get<Imath::V3f>( "v" ), Imath::V3f( 1, 2, 3 ) );

	DataPtr asData = c->getAsData( "v" );
	ASSERT_EQ( asData->typeId(), V3fData::staticTypeId() );
	EXPECT_EQ( static_cast<V3fData *>( asData.get() )->readable(), Imath::V3f( 1, 2, 3 ) );
	// The returned data has storage of its own, so a caller that writes to it does not alter the
	// context.
	EXPECT_NE( &static_cast<V3fData *>( asData.get() )->readable(), &c->get<Imath::V3f>( "v" ) );

	const DataPtr fallback = new IntData( 1 );
	// With a fallback a missing name is no error: the same object comes back, or null if that was
	// given.
	EXPECT_EQ( c->getAsData( "missing", fallback ), fallback );
	EXPECT_EQ( c->getAsData( "missing", nullptr ), nullptr );

	// Unsupported data changes nothing.
	ChangeRecorder recorder( c.get() );
	const MurmurHash hash = c->hash();
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->set( "c", CompoundDataPtr( new CompoundData ).get() ); }, "Context does not support type CompoundData" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->set( "v", Box2dVectorDataPtr( new Box2dVectorData ).get() ); }, "Context does not support type Box2dVectorData" );
	// The cast gives the null pointer the type that the overload for data takes. The message names
	// the variable, as there is no type to report.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->set( "v", static_cast<const Data *>( nullptr ) ); }, "Context variable \"v\" cannot be set to null" );
	// `c` was a new name and `v` an existing one, so these checks cover both a variable that must
	// not appear and one that must not be replaced.
	EXPECT_EQ( c->find<int>( "c" ), nullptr );
	EXPECT_EQ( c->get<Imath::V3f>( "v" ), Imath::V3f( 1, 2, 3 ) );
	EXPECT_EQ( c->hash(), hash );
	EXPECT_TRUE( recorder.changes.empty() );
}

TEST( ContextTest, UnsupportedTypes )
{
	// Borrowed records of unregistered types hash, read, compare by pointer
	// and remove like any other, but cannot be copied or converted.
	ContextPtr c = new Context;
	using Boxes = std::vector<Imath::Box2d>;
	const Boxes d( 1, Imath::Box2d( Imath::V2d( 0 ), Imath::V2d( 2.5 ) ) );
	c->internalSet( "d", Context::Value( "d", &d ) );
	EXPECT_EQ( c->get<Boxes>( "d" ), d );
	EXPECT_EQ( &c->get<Box2dVectorData>( "d" ), &d );
	EXPECT_EQ( c->hash(), summedHash( *c ) );
	// The copy holds the same pointer, and equal pointers settle the comparison without support
	// for the type.
	EXPECT_EQ( *c, *ContextPtr( new Context( *c, Context::NonOwning ) ) );

	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->getAsData( "d" ); }, "Context does not support type Box2dVectorData" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { ContextPtr copy = new Context( *c ); }, "Context does not support type Box2dVectorData" );

	ContextPtr other = new Context;
	const Boxes sameD = d;
	other->internalSet( "d", Context::Value( "d", &sameD ) );
	// Equal contents at another address: the pointers no longer settle it, and comparing the
	// contents needs support that this type lacks, so it throws instead of answering false.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { (void)( *c == *other ); }, "Context does not support type Box2dVectorData" );

	// Asks for the signal without connecting a slot, so that the two sets below run on a context
	// that has one.
	c->changedSignal();
	c->internalSet( "d", Context::Value( "d", &d ) );
	// The same address was accepted above, but a different one calls for comparing values, which
	// throws. The old pointer must still be in place afterwards.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { c->internalSet( "d", Context::Value( "d", &sameD ) ); }, "Context does not support type Box2dVectorData" );
	EXPECT_EQ( &c->get<Boxes>( "d" ), &d );

	c->remove( "d" );
	EXPECT_EQ( c->find<Boxes>( "d" ), nullptr );
	// Removal takes the variable's hash out of the sum without needing to copy or compare the
	// value.
	EXPECT_EQ( c->hash(), summedHash( *c ) );
}
