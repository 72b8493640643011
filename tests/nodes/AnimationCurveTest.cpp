#include "nodes/AnimationTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/graph/UndoScope.h"
#include "Korvel/nodes/Animation.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Korvel;
using namespace Tavrix;
using namespace AnimationTest;

namespace
{

std::optional<float> timeOf( const Key *key )
{
	return key ? std::optional<float>( key->getTime() ) : std::nullopt;
}

std::vector<float> keyTimes( const CurvePlug *curve )
{
	std::vector<float> result;
	for( const Key &key : *curve )
	{
		result.push_back( key.getTime() );
	}
	return result;
}

/// Edits a key that belongs to no curve, which is simply changed.
void editFreely( Key *key, const KeySpec &spec )
{
	ASSERT_EQ( key->parent(), nullptr );
	key->setTime( spec.time );
	key->setValue( spec.value );
	key->setType( spec.type );
	EXPECT_EQ( *key, Key( spec.time, spec.value, spec.type ) );
}

CurvePlugPtr curveWith( const std::vector<KeySpec> &specs )
{
	CurvePlugPtr curve = new CurvePlug( "curve" );
	for( const KeySpec &spec : specs )
	{
		curve->addKey( new Key( spec.time, spec.value, spec.type ) );
	}
	return curve;
}

/// Counts the actions a script records.
struct RecordedActions
{
	explicit RecordedActions( ScriptNode *script )
		:	connection( script->actionSignal().connect( [this]( ScriptNode *, const Action *, Action::Stage stage ) {
				count += stage == Action::Do;
			} ) )
	{
	}

	size_t count = 0;
	boost::signals2::scoped_connection connection;
};

// Expected values are worked out by hand from the curve's rules: a key's
// value at its time, the first key's before it, the last key's after it,
// the earlier key's value inside a Step span, and inside a Linear span from
// left to right f = ( t - tl ) / ( tr - tl ), value = vl * ( 1 - f ) + f * vr,
// all in single precision.
TEST( AnimationCurveTest, Evaluate )
{
	struct Case
	{
		const char *name;
		std::vector<KeySpec> keys;
		float time;
		float expected;
	};

	const std::vector<KeySpec> stepThenLinear = { { 0, 0, Step }, { 1, 10, Linear } };
	const std::vector<KeySpec> linearThenStep = { { 0, 0, Linear }, { 1, 10, Step } };
	const std::vector<KeySpec> three = { { 2, 10, Step }, { 6, 30, Linear }, { 8, -2, Step } };

	const Case cases[] = {
		{ "empty, before", {}, -1, 0 },
		{ "empty, at zero", {}, 0, 0 },
		{ "empty, late", {}, 1e9f, 0 },
		{ "one key, before", { { 1, 5, Linear } }, 0, 5 },
		{ "one key, at", { { 1, 5, Linear } }, 1, 5 },
		{ "one key, after", { { 1, 5, Step } }, 2, 5 },
		// f = ( 0.5 - 0 ) / ( 1 - 0 ) = 0.5; 0 * 0.5 + 0.5 * 10 = 5.
		{ "linear span, middle", stepThenLinear, 0.5f, 5 },
		{ "linear span, at its end", stepThenLinear, 1, 10 },
		{ "after the last key", stepThenLinear, 2, 10 },
		{ "before the first key", stepThenLinear, -1, 0 },
		// The span ending at a Step key keeps the earlier value up to it.
		{ "step span, just before its end", linearThenStep, 0.999f, 0 },
		{ "step span, at its end", linearThenStep, 1, 10 },
		{ "first of three, before", three, 1, 10 },
		// f = ( 3 - 2 ) / ( 6 - 2 ) = 0.25; 10 * 0.75 + 0.25 * 30 = 7.5 + 7.5 = 15.
		{ "linear span, a quarter in", three, 3, 15 },
		// f = ( 5.5 - 2 ) / 4 = 0.875; 10 * 0.125 + 0.875 * 30 = 1.25 + 26.25 = 27.5.
		{ "linear span, seven eighths in", three, 5.5f, 27.5f },
		{ "step span after a linear one", three, 7, 30 },
		{ "last of three, at", three, 8, -2 },
		{ "last of three, after", three, 9, -2 },
		// In single precision: f = 1 / 3 rounds to 11184811 * 2^-25;
		// 1 - f = 22369621 * 2^-25 needs 25 bits and rounds (to even) to
		// 11184810 * 2^-24; 1 * ( 1 - f ) = 11184810 * 2^-24 and
		// f * 2 = 11184811 * 2^-24; their sum 22369621 * 2^-24 lies in [1, 2),
		// where a float has steps of 2^-23, and rounds (to even) to
		// 11184810 * 2^-23. In double precision the result would round to
		// 11184811 * 2^-23 instead.
		{ "rounded in single precision", { { 0, 1, Step }, { 3, 2, Linear } }, 1, 11184810.0f / 8388608.0f },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		CurvePlugPtr curve = curveWith( c.keys );
		EXPECT_EQ( curve->evaluate( c.time ), c.expected );
	}
}

// Reads and edits where times meet exactly: at keys, between two equally
// near keys, outside the keys, and two keys brought to one time.
TEST( AnimationCurveTest, TimesThatMeet )
{
	struct Case
	{
		const char *name;
		std::function<void ( CurvePlug * )> edit;
		float time;
		float value;
		std::optional<float> at;
		std::optional<float> closest;
		std::optional<float> previous;
		std::optional<float> next;
		std::vector<float> times;
	};

	const std::vector<float> all = { 0, 2, 4 };
	const auto none = std::nullopt;
	auto addKey = []( float time, float value, Animation::Type type ) {
		return [=]( CurvePlug *curve ) { curve->addKey( new Key( time, value, type ) ); };
	};
	auto moveKey = []( float from, float to ) {
		return [=]( CurvePlug *curve ) { curve->getKey( from )->setTime( to ); };
	};

	// Keys ( 0, 0, Step ), ( 2, 20, Linear ), ( 4, 40, Linear ).
	const Case cases[] = {
		{ "before the first key", {}, -1, 0, none, 0.0f, none, 0.0f, all },
		{ "at the first key", {}, 0, 0, 0.0f, 0.0f, none, 2.0f, all },
		// f = 0.5 / 2 = 0.25; 0 * 0.75 + 0.25 * 20 = 5. |0.5 - 0| < |0.5 - 2|.
		{ "nearer the earlier key", {}, 0.5f, 5, none, 0.0f, 0.0f, 2.0f, all },
		// f = 1 / 2 = 0.5; 0 * 0.5 + 0.5 * 20 = 10. Equally near: the later key.
		{ "halfway between two keys", {}, 1, 10, none, 2.0f, 0.0f, 2.0f, all },
		{ "at a middle key", {}, 2, 20, 2.0f, 2.0f, 0.0f, 4.0f, all },
		// f = 1.5 / 2 = 0.75; 20 * 0.25 + 0.75 * 40 = 5 + 30 = 35.
		{ "nearer the later key", {}, 3.5f, 35, none, 4.0f, 2.0f, 4.0f, all },
		{ "at the last key", {}, 4, 40, 4.0f, 4.0f, 2.0f, none, all },
		{ "after the last key", {}, 5, 40, none, 4.0f, 4.0f, none, all },
		{ "a key added at a key's time replaces it", addKey( 2, 25, Step ), 2, 25, 2.0f, 2.0f, 0.0f, 4.0f, all },
		// ( 0, 0, Step ), ( 2, 25, Step ), ( 4, 40, Linear ): the Step span
		// keeps 0 up to 2. f = 1 / 2; 25 * 0.5 + 0.5 * 40 = 32.5 after it.
		{ "the replacing key's type governs its span", addKey( 2, 25, Step ), 1, 0, none, 2.0f, 0.0f, 2.0f, all },
		{ "after the replaced key", addKey( 2, 25, Step ), 3, 32.5f, none, 4.0f, 2.0f, 4.0f, all },
		// ( 0, 0, Step ), ( 2, 40, Linear ): f = 0.5; 0 * 0.5 + 0.5 * 40 = 20.
		{ "a key moved onto another's time replaces it", moveKey( 4, 2 ), 1, 20, none, 2.0f, 0.0f, 2.0f, { 0, 2 } },
		{ "the moved key is the last one", moveKey( 4, 2 ), 3, 40, none, 2.0f, 2.0f, none, { 0, 2 } },
		// ( 0, 0, Step ), ( 2, 20, Linear ), ( 3, 40, Linear ): f = 0.5;
		// 20 * 0.5 + 0.5 * 40 = 30.
		{ "a key moved between two others", moveKey( 4, 3 ), 2.5f, 30, none, 3.0f, 2.0f, 3.0f, { 0, 2, 3 } },
	};

	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		CurvePlugPtr curve = curveWith( { { 0, 0, Step }, { 2, 20, Linear }, { 4, 40, Linear } } );
		if( c.edit )
		{
			c.edit( curve.get() );
		}
		EXPECT_EQ( curve->evaluate( c.time ), c.value );
		EXPECT_EQ( curve->hasKey( c.time ), c.at.has_value() );
		EXPECT_EQ( timeOf( curve->getKey( c.time ) ), c.at );
		EXPECT_EQ( timeOf( curve->closestKey( c.time ) ), c.closest );
		EXPECT_EQ( timeOf( curve->previousKey( c.time ) ), c.previous );
		EXPECT_EQ( timeOf( curve->nextKey( c.time ) ), c.next );
		EXPECT_EQ( keyTimes( curve.get() ), c.times );
	}
}

TEST( AnimationCurveTest, ClosestKeyWithinADistance )
{
	struct Case
	{
		float time;
		float maxDistance;
		std::optional<float> expected;
	};

	const Case cases[] = {
		{ 1, 0.5f, std::nullopt },
		// A key exactly the distance away counts; of two, the later one.
		{ 1, 1, 2.0f },
		{ 1, 5, 2.0f },
		{ -1, 0.5f, std::nullopt },
		{ -1, 1, 0.0f },
		{ 2, 0, 2.0f },
		{ 2.5f, 0.5f, 2.0f },
	};

	CurvePlugPtr curve = curveWith( { { 0, 0, Linear }, { 2, 1, Linear } } );
	for( const Case &c : cases )
	{
		SCOPED_TRACE( std::to_string( c.time ) + " within " + std::to_string( c.maxDistance ) );
		EXPECT_EQ( timeOf( curve->closestKey( c.time, c.maxDistance ) ), c.expected );
	}

	CurvePlugPtr empty = new CurvePlug;
	EXPECT_EQ( empty->closestKey( 0 ), nullptr );
	EXPECT_EQ( empty->closestKey( 0, 10 ), nullptr );
	EXPECT_EQ( empty->previousKey( 0 ), nullptr );
	EXPECT_EQ( empty->nextKey( 0 ), nullptr );
	EXPECT_TRUE( empty->begin() == empty->end() );
}

TEST( AnimationCurveTest, KeyFields )
{
	KeyPtr key = new Key( 1, 2, Step );
	EXPECT_EQ( key->getTime(), 1 );
	EXPECT_EQ( key->getValue(), 2 );
	EXPECT_EQ( key->getType(), Step );
	EXPECT_EQ( key->parent(), nullptr );

	editFreely( key.get(), { 3, 4, Linear } );

	struct Case
	{
		const char *name;
		Key other;
		bool equal;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Case cases[] = {
		{ "same", { 3, 4, Linear }, true },
		{ "time", { 3.5f, 4, Linear }, false },
		{ "value", { 3, 4.5f, Linear }, false },
		{ "type", { 3, 4, Step }, false },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		EXPECT_EQ( *key == c.other, c.equal );
		EXPECT_EQ( *key != c.other, !c.equal );
	}

	// A NaN value is allowed, and never equal, not even to itself.
	const Key nanValue( 3, nan, Linear );
	EXPECT_FALSE( nanValue == nanValue );
	EXPECT_TRUE( nanValue != nanValue );
}

// A NaN time has no place in a curve's order: it is refused everywhere, so
// that no curve ever meets one.
TEST( AnimationCurveTest, NaNTimesAreRefused )
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { Key( nan, 0, Linear ); }, "Key time must not be NaN" );

	KeyPtr free = new Key( 1, 0, Linear );
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { free->setTime( nan ); }, "Key time must not be NaN" );
	EXPECT_EQ( free->getTime(), 1 );

	AnimatedPlug a;
	KeyPtr key = a.addKey( { 1, 10, Linear } );
	a.addKey( { 2, 20, Linear } );
	RecordedActions actions( a.script.get() );
	{
		UndoScope scope( a.script );
		EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { key->setTime( nan ); }, "Key time must not be NaN" );
	}
	EXPECT_EQ( actions.count, 0u );
	EXPECT_EQ( key->getTime(), 1 );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 1, 2 } ) );

	// Reading at a NaN time finds no key, and leaves the curve as it was.
	EXPECT_FALSE( a.curve->hasKey( nan ) );
	EXPECT_EQ( a.curve->getKey( nan ), nullptr );
	EXPECT_EQ( a.curve->previousKey( nan ), nullptr );
	EXPECT_EQ( a.curve->nextKey( nan ), nullptr );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 1, 2 } ) );

	// A NaN value is an ordinary value.
	{
		UndoScope scope( a.script );
		key->setValue( nan );
	}
	EXPECT_TRUE( std::isnan( a.curve->evaluate( 1 ) ) );
	a.script->undo();
	EXPECT_EQ( a.curve->evaluate( 1 ), 10 );
}

TEST( AnimationCurveTest, AddAndRemoveAreUndoable )
{
	AnimatedPlug a;
	KeyPtr k1 = new Key( 1, 10, Linear );
	KeyPtr k2 = new Key( 2, 20, Linear );
	{
		UndoScope scope( a.script );
		a.curve->addKey( k1 );
		a.curve->addKey( k2 );
	}
	EXPECT_EQ( k1->parent(), a.curve );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 1, 2 } ) );

	{
		UndoScope scope( a.script );
		a.curve->removeKey( k1 );
	}
	EXPECT_EQ( k1->parent(), nullptr );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2 } ) );

	a.script->undo();
	EXPECT_EQ( k1->parent(), a.curve );
	EXPECT_EQ( a.curve->getKey( 1 ), k1.get() );
	a.script->undo();
	EXPECT_EQ( k1->parent(), nullptr );
	EXPECT_EQ( k2->parent(), nullptr );
	EXPECT_TRUE( a.curve->begin() == a.curve->end() );
	a.script->redo();
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 1, 2 } ) );
	a.script->redo();
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2 } ) );
}

TEST( AnimationCurveTest, EditsThatChangeNothingRecordNothing )
{
	AnimatedPlug a;
	KeyPtr key = a.addKey( { 1, 10, Linear } );
	RecordedActions actions( a.script.get() );
	{
		UndoScope scope( a.script );
		a.curve->addKey( key );
		key->setTime( 1 );
		key->setValue( 10 );
		key->setType( Linear );
	}
	EXPECT_EQ( actions.count, 0u );
	EXPECT_FALSE( a.script->undoAvailable() );
}

TEST( AnimationCurveTest, RemovingAKeyOfAnotherCurve )
{
	AnimatedPlug a;
	CurvePlugPtr other = curveWith( { { 1, 10, Linear } } );
	KeyPtr elsewhere = other->getKey( 1 );
	KeyPtr free = new Key( 1, 10, Linear );
	a.addKey( { 1, 5, Step } );

	for( const KeyPtr &key : { elsewhere, free } )
	{
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { a.curve->removeKey( key ); }, "Key is not a child" );
	}
	EXPECT_EQ( elsewhere->parent(), other );
	EXPECT_EQ( free->parent(), nullptr );
	EXPECT_EQ( a.curve->getKey( 1 )->getValue(), 5 );
}

// Adding a key at the time of another replaces it; adding a key held by
// another curve takes it from there. Each removal is an action of its own,
// and one undo puts everything back.
TEST( AnimationCurveTest, AddingReplacesAndMoves )
{
	AnimatedPlug a;
	KeyPtr old = a.addKey( { 1, 10, Linear } );
	CurvePlugPtr other = curveWith( { { 1, 99, Step } } );
	a.node->addChild( other );
	KeyPtr moved = other->getKey( 1 );

	RecordedActions actions( a.script.get() );
	{
		UndoScope scope( a.script );
		a.curve->addKey( moved );
	}
	EXPECT_EQ( actions.count, 3u );
	EXPECT_EQ( a.curve->getKey( 1 ), moved.get() );
	EXPECT_EQ( moved->parent(), a.curve );
	EXPECT_EQ( old->parent(), nullptr );
	EXPECT_TRUE( other->begin() == other->end() );
	EXPECT_EQ( a.curve->evaluate( 1 ), 99 );

	a.script->undo();
	EXPECT_EQ( a.curve->getKey( 1 ), old.get() );
	EXPECT_EQ( old->parent(), a.curve );
	EXPECT_EQ( other->getKey( 1 ), moved.get() );
	EXPECT_EQ( moved->parent(), other );
	EXPECT_EQ( a.curve->evaluate( 1 ), 10 );

	a.script->redo();
	EXPECT_EQ( a.curve->getKey( 1 ), moved.get() );
	EXPECT_EQ( old->parent(), nullptr );
	EXPECT_TRUE( other->begin() == other->end() );
}

TEST( AnimationCurveTest, SetTimeMovesAndReplaces )
{
	AnimatedPlug a;
	KeyPtr k0 = a.addKey( { 0, 0, Step } );
	KeyPtr k2 = a.addKey( { 2, 20, Linear } );
	KeyPtr k4 = a.addKey( { 4, 40, Linear } );

	RecordedActions actions( a.script.get() );
	{
		UndoScope scope( a.script );
		k0->setTime( 3 );
	}
	EXPECT_EQ( actions.count, 1u );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2, 3, 4 } ) );
	EXPECT_EQ( a.curve->getKey( 3 ), k0.get() );

	{
		UndoScope scope( a.script );
		k4->setTime( 2 );
	}
	EXPECT_EQ( actions.count, 3u );
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2, 3 } ) );
	EXPECT_EQ( a.curve->getKey( 2 ), k4.get() );
	EXPECT_EQ( k2->parent(), nullptr );

	a.script->undo();
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2, 3, 4 } ) );
	EXPECT_EQ( a.curve->getKey( 2 ), k2.get() );
	EXPECT_EQ( a.curve->getKey( 4 ), k4.get() );
	EXPECT_EQ( k2->parent(), a.curve );
	EXPECT_EQ( k4->getTime(), 4 );

	a.script->undo();
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 0, 2, 4 } ) );
	EXPECT_EQ( a.curve->getKey( 0 ), k0.get() );

	a.script->redo();
	a.script->redo();
	EXPECT_EQ( keyTimes( a.curve ), ( std::vector<float>{ 2, 3 } ) );
	EXPECT_EQ( a.curve->getKey( 2 ), k4.get() );
	EXPECT_EQ( a.curve->getKey( 3 ), k0.get() );
}

TEST( AnimationCurveTest, SetValueAndTypeAreUndoable )
{
	AnimatedPlug a;
	a.addKey( { 0, 0, Step } );
	KeyPtr key = a.addKey( { 2, 20, Linear } );
	{
		UndoScope scope( a.script );
		key->setValue( 40 );
	}
	// f = 1 / 2 = 0.5; 0 * 0.5 + 0.5 * 40 = 20.
	EXPECT_EQ( a.curve->evaluate( 1 ), 20 );
	{
		UndoScope scope( a.script );
		key->setType( Step );
	}
	EXPECT_EQ( a.curve->evaluate( 1 ), 0 );

	a.script->undo();
	EXPECT_EQ( key->getType(), Linear );
	EXPECT_EQ( a.curve->evaluate( 1 ), 20 );
	a.script->undo();
	EXPECT_EQ( key->getValue(), 20 );
	EXPECT_EQ( a.curve->evaluate( 1 ), 10 );
	a.script->redo();
	a.script->redo();
	EXPECT_EQ( *key, Key( 2, 40, Step ) );
}

// Each edit, its undo and its redo dirty the curve's output, and through it
// the animated plug: once per undo step, also for the edits that remove a
// key first.
TEST( AnimationCurveTest, EditsDirtyTheOutput )
{
	AnimatedPlug a;
	KeyPtr k1 = a.addKey( { 1, 10, Linear } );
	KeyPtr k2 = a.addKey( { 2, 20, Linear } );

	GraphTest::EventLog log;
	boost::signals2::scoped_connection c1 = a.animation()->plugDirtiedSignal().connect( log.plugSlot( "", a.script.get() ) );
	boost::signals2::scoped_connection c2 = a.node->plugDirtiedSignal().connect( log.plugSlot( "", a.script.get() ) );
	const std::vector<std::string> once = {
		"Animation.curves.curve0.out", "Animation.curves.curve0", "Animation.curves", "node.f"
	};
	struct Case
	{
		const char *name;
		std::function<void ()> edit;
	};
	const Case cases[] = {
		{ "add", [&] { a.curve->addKey( new Key( 3, 30, Linear ) ); } },
		{ "remove", [&] { a.curve->removeKey( a.curve->getKey( 3 ) ); } },
		{ "value", [&] { k1->setValue( 11 ); } },
		{ "type", [&] { k1->setType( Step ); } },
		{ "time", [&] { k1->setTime( 1.5f ); } },
		{ "time onto a sibling", [&] { k1->setTime( 2 ); } },
		{ "add replacing", [&] { a.curve->addKey( new Key( 2, 5, Step ) ); } },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		{
			UndoScope scope( a.script );
			c.edit();
		}
		EXPECT_EQ( log.take(), once );
		a.script->undo();
		EXPECT_EQ( log.take(), once );
		a.script->redo();
		EXPECT_EQ( log.take(), once );
	}

	// Nothing changes, nothing is dirtied.
	a.curve->addKey( a.curve->getKey( 2 ) );
	a.curve->getKey( 2 )->setValue( a.curve->getKey( 2 )->getValue() );
	k2->setValue( 1000 );
	EXPECT_EQ( k2->parent(), nullptr );
	EXPECT_EQ( log.take(), std::vector<std::string>() );
}

// A key kept by its user after its curve has gone belongs to no curve, and
// is then as free to change as a new key.
TEST( AnimationCurveTest, KeyOutlivesItsCurve )
{
	KeyPtr key = new Key( 1, 10, Linear );
	{
		CurvePlugPtr curve = new CurvePlug;
		curve->addKey( key );
		EXPECT_EQ( key->parent(), curve );
	}
	EXPECT_EQ( key->parent(), nullptr );

	editFreely( key.get(), { 2, 20, Step } );

	CurvePlugPtr another = new CurvePlug;
	another->addKey( key );
	EXPECT_EQ( key->parent(), another );
	EXPECT_EQ( another->evaluate( 0 ), 20 );
}

TEST( AnimationCurveTest, IterationIsInTimeOrder )
{
	CurvePlugPtr curve = curveWith( { { 3, 0, Step }, { -1, 0, Step }, { 2, 0, Step }, { 0.5f, 0, Step } } );
	EXPECT_EQ( keyTimes( curve.get() ), ( std::vector<float>{ -1, 0.5f, 2, 3 } ) );

	// Through a non-const curve, the keys can be edited.
	for( Key &key : *curve )
	{
		key.setValue( key.getTime() * 2 );
	}
	EXPECT_EQ( curve->evaluate( 2 ), 4 );
}

// A production-sized curve: keys added in any order, read, moved, undone
// and redone, and destroyed, in time that grows no faster than the number
// of keys times its logarithm, and without recursion over the keys.
TEST( AnimationCurveTest, HundredThousandKeys )
{
	const int n = 100000;
	std::vector<int> order( n );
	for( int i = 0; i < n; ++i )
	{
		order[i] = i;
	}
	std::shuffle( order.begin(), order.end(), std::mt19937( 7 ) );

	AnimatedPlug a;
	{
		UndoScope scope( a.script );
		for( int i : order )
		{
			a.addKey( { float( i ), float( 2 * i ), Linear } );
		}
	}
	EXPECT_EQ( std::distance( a.curve->begin(), a.curve->end() ), n );
	const std::vector<float> times = keyTimes( a.curve );
	EXPECT_TRUE( std::is_sorted( times.begin(), times.end() ) );

	// At key i: 2i. Halfway to key i + 1: f = 0.5, 2i * 0.5 + 0.5 * 2( i + 1 ) = 2i + 1.
	for( int i = 0; i < n - 1; ++i )
	{
		ASSERT_EQ( a.curve->evaluate( float( i ) ), float( 2 * i ) ) << i;
		ASSERT_EQ( a.curve->evaluate( i + 0.5f ), float( 2 * i + 1 ) ) << i;
		ASSERT_EQ( a.curve->closestKey( i + 0.25f )->getTime(), float( i ) ) << i;
	}

	// Every key moved a quarter on, from the last one back.
	{
		UndoScope scope( a.script );
		for( int i = n - 1; i >= 0; --i )
		{
			a.curve->getKey( float( i ) )->setTime( i + 0.25f );
		}
	}
	EXPECT_EQ( a.curve->getKey( 0.25f )->getValue(), 0 );
	EXPECT_EQ( a.curve->previousKey( n - 1 + 0.25f )->getTime(), n - 2 + 0.25f );

	a.script->undo();
	EXPECT_EQ( keyTimes( a.curve ), times );
	a.script->undo();
	EXPECT_TRUE( a.curve->begin() == a.curve->end() );
	a.script->redo();
	EXPECT_EQ( keyTimes( a.curve ), times );

	// Keys added in increasing time, outside any script, go straight to the
	// end.
	CurvePlugPtr appended = new CurvePlug;
	for( int i = 0; i < n; ++i )
	{
		appended->addKey( new Key( float( i ), float( i ), Step ) );
	}
	// Between the last two keys, a Step span keeps the earlier value.
	EXPECT_EQ( appended->evaluate( n - 1.5f ), n - 2 );
	appended = nullptr;
}

} // namespace
