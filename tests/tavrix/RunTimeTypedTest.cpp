/*
 * Tests run-time type information that comes from two sources: the class hierarchy, through code
 * the declaring macro adds, and a global registry of ids, names and base ids. The small hierarchy
 * includes one class that is declared but never registered, and one whose registered base differs
 * from its C++ base, so the tests can tell which source gave an answer. Further tests cover casts,
 * reference counts, registering an id again, and registration from several threads. The registry
 * is shared by the whole program, so each test that registers types uses ids of its own.
 */
#include "Tavrix/RunTimeTyped.h"

#include "support/TestScale.h"

#include "gtest/gtest.h"

#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;

namespace
{

// A small hierarchy of our own, from an id range no library uses:
// RunTimeTyped <- Animal <- Bird <- Penguin, and Fish beside Bird.

enum TestTypeIds : TypeId
{
	// The ids that follow count up from here, so `RegistryOnlyTypeId` is 190006.
	AnimalTypeId = 190001,
	BirdTypeId,
	PenguinTypeId,
	FishTypeId,
	UnregisteredTypeId,
	RegistryOnlyTypeId,
	// The threaded test takes ids from here upwards, and the tests that register again take the
	// five just below.
	ConcurrentTypeIds = 191000
};

// The macro receives the class, its id, its registered name and its direct base. The base given
// there should agree with the C++ base, since the tests expect class and registry to give the same
// ancestry.
class Animal : public RunTimeTyped
{
	TAVRIX_DECLARE_RUNTIMETYPED( Animal, AnimalTypeId, "Test::Animal", RunTimeTyped )
};

class Bird : public Animal
{
	TAVRIX_DECLARE_RUNTIMETYPED( Bird, BirdTypeId, "Test::Bird", Animal )
};

class Penguin : public Bird
{
	TAVRIX_DECLARE_RUNTIMETYPED( Penguin, PenguinTypeId, "Test::Penguin", Bird )
};

class Fish : public Animal
{
	TAVRIX_DECLARE_RUNTIMETYPED( Fish, FishTypeId, "Test::Fish", Animal )
};

/// Declared with the macro but never registered: its answers must come
/// from the class alone.
class Unregistered : public Penguin
{
	TAVRIX_DECLARE_RUNTIMETYPED( Unregistered, UnregisteredTypeId, "Test::Unregistered", Penguin )
};

/// Derives from RunTimeTyped in C++ but is registered as a Bird: only the
/// registry knows its ancestry, so `isInstanceOf` must walk it.
class RegistryOnly : public RunTimeTyped
{
	public :
		// Only the two virtual functions are overridden by hand, so nothing in the class mentions
		// `Bird`.
		TypeId typeId() const override { return RegistryOnlyTypeId; }
		const char *typeName() const override { return "Test::RegistryOnly"; }
};

TAVRIX_DEFINE_RUNTIMETYPED( Animal )
TAVRIX_DEFINE_RUNTIMETYPED( Bird )
TAVRIX_DEFINE_RUNTIMETYPED( Penguin )
TAVRIX_DEFINE_RUNTIMETYPED( Fish )

const bool g_registryOnlyRegistered = ( RunTimeTyped::registerType( RegistryOnlyTypeId, "Test::RegistryOnly", BirdTypeId ), true );

} // namespace

TEST( RunTimeTypedTest, RegistryAnswers )
{
	// The initializer registers the type and then yields true through the comma operator.
	EXPECT_TRUE( g_registryOnlyRegistered );

	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( PenguinTypeId ), "Test::Penguin" );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( RunTimeTypedTypeId ), "RunTimeTyped" );
	// An unknown id gives an empty string and not a null pointer, so the result can be compared
	// without a check.
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( UnregisteredTypeId ), "" );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( InvalidTypeId ), "" );

	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::Penguin" ), PenguinTypeId );
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "RunTimeTyped" ), RunTimeTypedTypeId );
	// Lookup by name sees registered types only, even though the class itself knows this name.
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::Unregistered" ), InvalidTypeId );
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "" ), InvalidTypeId );

	EXPECT_EQ( RunTimeTyped::baseTypeId( PenguinTypeId ), BirdTypeId );
	EXPECT_EQ( RunTimeTyped::baseTypeId( AnimalTypeId ), RunTimeTypedTypeId );
	// The root has no base, which looks the same as asking about an unregistered id.
	EXPECT_EQ( RunTimeTyped::baseTypeId( RunTimeTypedTypeId ), InvalidTypeId );
	EXPECT_EQ( RunTimeTyped::baseTypeId( UnregisteredTypeId ), InvalidTypeId );
	EXPECT_EQ( RunTimeTyped::baseTypeId( RegistryOnlyTypeId ), BirdTypeId );
}

TEST( RunTimeTypedTest, InheritsFrom )
{
	struct Case
	{
		TypeId type;
		TypeId base;
		bool expected;
	};
	// These answers come from the registry. That is why `UnregisteredTypeId` doesn't inherit from
	// `PenguinTypeId` here, though the C++ class does derive from `Penguin`.
	const Case cases[] = {
		{ PenguinTypeId, BirdTypeId, true },
		{ PenguinTypeId, AnimalTypeId, true },
		{ PenguinTypeId, RunTimeTypedTypeId, true },
		{ RegistryOnlyTypeId, AnimalTypeId, true },
		// Strict descent: a type does not inherit from itself.
		{ PenguinTypeId, PenguinTypeId, false },
		{ BirdTypeId, PenguinTypeId, false },
		{ FishTypeId, BirdTypeId, false },
		{ PenguinTypeId, InvalidTypeId, false },
		{ UnregisteredTypeId, PenguinTypeId, false },
		{ RunTimeTypedTypeId, RunTimeTypedTypeId, false },
	};
	for( const Case &c : cases )
	{
		EXPECT_EQ( RunTimeTyped::inheritsFrom( c.type, c.base ), c.expected ) << c.type << " from " << c.base;
		// Asks the same by name. An id with no registration turns into "", and such a row must
		// answer false.
		EXPECT_EQ(
			RunTimeTyped::inheritsFrom( RunTimeTyped::typeNameFromTypeId( c.type ), RunTimeTyped::typeNameFromTypeId( c.base ) ),
			c.expected && c.type != UnregisteredTypeId
		) << c.type << " from " << c.base;
	}

	// The static forms of a class, answered by the class hierarchy.
	EXPECT_TRUE( Penguin::inheritsFrom( BirdTypeId ) );
	EXPECT_TRUE( Penguin::inheritsFrom( AnimalTypeId ) );
	EXPECT_TRUE( Penguin::inheritsFrom( RunTimeTypedTypeId ) );
	EXPECT_FALSE( Penguin::inheritsFrom( PenguinTypeId ) );
	EXPECT_FALSE( Penguin::inheritsFrom( FishTypeId ) );
	EXPECT_TRUE( Penguin::inheritsFrom( "Test::Animal" ) );
	EXPECT_TRUE( Penguin::inheritsFrom( "RunTimeTyped" ) );
	EXPECT_FALSE( Penguin::inheritsFrom( "Test::Penguin" ) );
	EXPECT_FALSE( Bird::inheritsFrom( "Test::Fish" ) );
}

TEST( RunTimeTypedTest, StaticAndVirtualNames )
{
	EXPECT_EQ( Penguin::staticTypeId(), PenguinTypeId );
	EXPECT_STREQ( Penguin::staticTypeName(), "Test::Penguin" );
	// Without an argument this asks the class for its own base, while the overload that takes an
	// id looks in the registry.
	EXPECT_EQ( Penguin::baseTypeId(), BirdTypeId );
	EXPECT_STREQ( Penguin::baseTypeName(), "Test::Bird" );
	EXPECT_EQ( RunTimeTyped::staticTypeId(), RunTimeTypedTypeId );
	EXPECT_EQ( RunTimeTyped::baseTypeId(), InvalidTypeId );

	// Held through the base type, so the names below have to come from the virtual functions.
	const RunTimeTypedPtr penguin = new Penguin;
	EXPECT_EQ( penguin->typeId(), PenguinTypeId );
	EXPECT_STREQ( penguin->typeName(), "Test::Penguin" );
}

TEST( RunTimeTypedTest, IsInstanceOf )
{
	struct Case
	{
		TypeId type;
		const char *name;
		bool penguin;
		bool fish;
		bool unregistered;
		bool registryOnly;
	};
	// The four flags are the answers expected from the four objects below. Unlike `inheritsFrom`,
	// an object also counts as an instance of its own type. The "Test::RegistryOnly" object is a
	// bird and an animal here purely through its registered base.
	const Case cases[] = {
		{ RunTimeTypedTypeId, "RunTimeTyped", true, true, true, true },
		{ AnimalTypeId, "Test::Animal", true, true, true, true },
		{ BirdTypeId, "Test::Bird", true, false, true, true },
		{ PenguinTypeId, "Test::Penguin", true, false, true, false },
		{ FishTypeId, "Test::Fish", false, true, false, false },
		{ UnregisteredTypeId, "Test::Unregistered", false, false, true, false },
		{ RegistryOnlyTypeId, "Test::RegistryOnly", false, false, false, true },
		{ InvalidTypeId, "Test::NoSuchType", false, false, false, false },
	};

	const RunTimeTypedPtr penguin = new Penguin;
	const RunTimeTypedPtr fish = new Fish;
	// Its own id and its bases' are answered by the macro, registry or not.
	const RunTimeTypedPtr unregistered = new Unregistered;
	// Its bases are known through the registry alone.
	const RunTimeTypedPtr registryOnly = new RegistryOnly;

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		// Id and name must lead to the same answer, so each object is asked both ways.
		EXPECT_EQ( penguin->isInstanceOf( c.type ), c.penguin );
		EXPECT_EQ( penguin->isInstanceOf( c.name ), c.penguin );
		EXPECT_EQ( fish->isInstanceOf( c.type ), c.fish );
		EXPECT_EQ( fish->isInstanceOf( c.name ), c.fish );
		EXPECT_EQ( unregistered->isInstanceOf( c.type ), c.unregistered );
		EXPECT_EQ( unregistered->isInstanceOf( c.name ), c.unregistered );
		EXPECT_EQ( registryOnly->isInstanceOf( c.type ), c.registryOnly );
		EXPECT_EQ( registryOnly->isInstanceOf( c.name ), c.registryOnly );
	}
}

TEST( RunTimeTypedTest, RunTimeCast )
{
	const RunTimeTypedPtr penguin = new Penguin;
	EXPECT_EQ( runTimeCast<Bird>( penguin.get() ), penguin.get() );
	EXPECT_EQ( runTimeCast<Fish>( penguin.get() ), nullptr );
	// A null pointer passes through as null. The cast to `RunTimeTyped *` gives the template a
	// pointer type to work with.
	EXPECT_EQ( runTimeCast<Bird>( static_cast<RunTimeTyped *>( nullptr ) ), nullptr );

	const boost::intrusive_ptr<Bird> bird = runTimeCast<Bird>( penguin );
	EXPECT_EQ( bird.get(), penguin.get() );
	// The result of the cast is a second owner of the same object.
	EXPECT_EQ( penguin->refCount(), 2 );
	// A failed cast gives an empty pointer and must leave the count where it was.
	EXPECT_FALSE( runTimeCast<Fish>( penguin ) );
	EXPECT_EQ( penguin->refCount(), 2 );

	const boost::intrusive_ptr<const Animal> constAnimal = runTimeCast<const Animal>( ConstRunTimeTypedPtr( penguin ) );
	EXPECT_EQ( constAnimal.get(), penguin.get() );
}

TEST( RunTimeTypedTest, ReregisteringReplacesTheEntry )
{
	// This is 190999, just below the range of the threaded test, so the two can't collide.
	const TypeId id = ConcurrentTypeIds - 1;
	RunTimeTyped::registerType( id, "Test::Before", AnimalTypeId );
	RunTimeTyped::registerType( id, "Test::After", BirdTypeId );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( id ), "Test::After" );
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::After" ), id );
	// The old name has to stop leading to the id once the entry is replaced.
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::Before" ), InvalidTypeId );
	EXPECT_EQ( RunTimeTyped::baseTypeId( id ), BirdTypeId );
}

TEST( RunTimeTypedTest, ReregisteringKeepsNamesHandedOut )
{
	// Names too long to sit inside a string object, so that a freed text
	// would be reported by AddressSanitizer.
	const TypeId id = ConcurrentTypeIds - 4;
	RunTimeTyped::registerType( id, "Test::FirstNameOfTheReregisteredType", AnimalTypeId );
	// This pointer is read again after the id has a new name, so the registry must keep the old
	// text alive.
	const char *first = RunTimeTyped::typeNameFromTypeId( id );
	RunTimeTyped::registerType( id, "Test::SecondNameOfTheReregisteredType", AnimalTypeId );
	EXPECT_STREQ( first, "Test::FirstNameOfTheReregisteredType" );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( id ), "Test::SecondNameOfTheReregisteredType" );

	// A name that another type has taken since stays with that type when
	// the first one registers again.
	const TypeId other = ConcurrentTypeIds - 5;
	// The second name now leads to `other`. When `id` moves on to a third name, it may drop only
	// names that still lead to itself.
	RunTimeTyped::registerType( other, "Test::SecondNameOfTheReregisteredType", BirdTypeId );
	RunTimeTyped::registerType( id, "Test::ThirdNameOfTheReregisteredType", AnimalTypeId );
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::SecondNameOfTheReregisteredType" ), other );
	EXPECT_EQ( RunTimeTyped::typeIdFromTypeName( "Test::ThirdNameOfTheReregisteredType" ), id );
}

TEST( RunTimeTypedTest, RegistrationLoopEnds )
{
	// A type registered as its own ancestor must not hang the walk.
	const TypeId a = ConcurrentTypeIds - 2;
	const TypeId b = ConcurrentTypeIds - 3;
	// `b` isn't registered yet at this point, so a base may be named before it has an entry of its
	// own.
	RunTimeTyped::registerType( a, "Test::LoopA", b );
	RunTimeTyped::registerType( b, "Test::LoopB", a );
	EXPECT_TRUE( RunTimeTyped::inheritsFrom( a, b ) );
	// Following the bases gives b, a, b and so on without ever meeting `AnimalTypeId`, so the walk
	// has to notice the loop to return at all.
	EXPECT_FALSE( RunTimeTyped::inheritsFrom( a, AnimalTypeId ) );
}

TEST( RunTimeTypedTest, RefCounting )
{
	Penguin *raw = new Penguin;
	// A new object starts at zero, and the first smart pointer to take it becomes its first owner.
	EXPECT_EQ( raw->refCount(), 0 );
	{
		const RunTimeTypedPtr p = raw;
		EXPECT_EQ( raw->refCount(), 1 );
		{
			const RunTimeTypedPtr q = p;
			EXPECT_EQ( raw->refCount(), 2 );
		}
		// The inner pointer gave up its share at the end of its block. `raw` holds no share, so it
		// must not be used once `p` is gone too.
		EXPECT_EQ( raw->refCount(), 1 );
	}
	// The last release deleted it; AddressSanitizer would report a leak
	// otherwise.
}

TEST( RunTimeTypedConcurrency, RegisterAndQueryFromManyThreads )
{
	const size_t numThreads = 8;
	const size_t typesPerThread = 50 * TestSupport::testScale();
	std::vector<std::thread> threads;
	std::vector<int> failures( numThreads, 0 );
	for( size_t t = 0; t < numThreads; ++t )
	{
		threads.emplace_back(
			[t, typesPerThread, &failures] {
				for( size_t i = 0; i < typesPerThread; ++i )
				{
					// Gives each thread a block of ids of its own. With 50 types per thread,
					// thread 2 at i = 3 gets 191000 + 103 = 191103.
					const TypeId id = ConcurrentTypeIds + TypeId( t * typesPerThread + i );
					const std::string name = "Test::Concurrent" + std::to_string( id );
					RunTimeTyped::registerType( id, name.c_str(), BirdTypeId );
					// A wrong answer adds 1 and a right one 0. Each thread counts in its own slot,
					// and the totals are checked after joining.
					failures[t] += RunTimeTyped::typeIdFromTypeName( name.c_str() ) != id;
					failures[t] += name != RunTimeTyped::typeNameFromTypeId( id );
					// Needs two steps through the registry, from the new type to `Bird` and on to
					// `Animal`, while other threads are adding entries.
					failures[t] += !RunTimeTyped::inheritsFrom( id, AnimalTypeId );
					failures[t] += !Penguin().isInstanceOf( "Test::Animal" );
				}
			}
		);
	}
	for( std::thread &t : threads )
	{
		// Has to come before the counts are read, and before the vector goes away, since
		// destroying a joinable thread ends the program.
		t.join();
	}
	for( size_t t = 0; t < numThreads; ++t )
	{
		EXPECT_EQ( failures[t], 0 ) << "thread " << t;
	}
}
