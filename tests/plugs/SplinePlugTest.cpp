/*
 * Checks the plugs that store a spline definition as children: an interpolation plug first, then
 * one plug per point holding x and y. Values written with setValue() are spread over those
 * children, and getValue() gathers them again in x order, so child order and value order can
 * differ. Typed tests cover the behaviour shared by the scalar and colour plugs, and the plain
 * tests use mainly the scalar one. Undo tests run inside a script, since edits are recorded per
 * UndoScope there. The last tests feed points from a computing node, alone and from many threads.
 */
#include "PlugTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/graph/Node.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/SplinePlug.h"

#include "computation/ComputeTestUtils.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <atomic>
#include <limits>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace PlugTest;

namespace
{

// The pairs have a const first member to match the container's element type. Points may be listed
// in any order and may share an x.
SplineDefinitionff curve( std::initializer_list<std::pair<const float, float>> points, SplineDefinitionInterpolation interpolation = SplineDefinitionInterpolation::CatmullRom )
{
	return SplineDefinitionff( SplineDefinitionff::PointContainer( points ), interpolation );
}

// Used as the default in most of the scalar tests. Its interpolation is Catmull-Rom, stored as 1.
const SplineDefinitionff g_diagonal = curve( { { 0.0f, 0.0f }, { 1.0f, 1.0f } } );

/// The (x, y) of each point plug, in child order.
std::vector<std::pair<float, float>> pointValues( const SplineffPlug *plug )
{
	std::vector<std::pair<float, float>> result;
	for( unsigned i = 0; i < plug->numPoints(); ++i )
	{
		result.emplace_back( plug->pointXPlug( i )->getValue(), plug->pointYPlug( i )->getValue() );
	}
	return result;
}

using Points = std::vector<std::pair<float, float>>;

} // namespace

// Behaviour shared by the three instances.
template<typename PlugType>
class SplinePlugInstanceTest : public ::testing::Test
{

	protected :

		using Definition = typename PlugType::ValueType;
		using Y = typename Definition::YType;

		// Takes scalar y values so that one test body can serve all three plug types, and widens
		// them with makeY().
		static Definition definition( std::initializer_list<std::pair<float, float>> points, SplineDefinitionInterpolation interpolation )
		{
			Definition result;
			result.interpolation = interpolation;
			for( const auto &point : points )
			{
				result.points.insert( typename Definition::Point( point.first, makeY( point.second ) ) );
			}
			return result;
		}

		// Channels that differ from one another, so that a mix-up shows.
		static Y makeY( float value )
		{
			// The branch must be chosen at compile time, because a float has neither dimensions()
			// nor an index operator and the other branch would not compile for it.
			if constexpr( std::is_same_v<Y, float> )
			{
				return value;
			}
			else
			{
				Y result;
				for( unsigned i = 0; i < Y::dimensions(); ++i )
				{
					// A value of 2 gives channels 2, 2.5, 3 and so on.
					result[i] = value + i * 0.5f;
				}
				return result;
			}
		}

};

using SplinePlugTypes = ::testing::Types<SplineffPlug, SplinefColor3fPlug, SplinefColor4fPlug>;

// Supplies googletest with a readable suffix for each instance in place of a bare index.
struct SplinePlugTypeNames
{
	template<typename T>
	static std::string GetName( int )
	{
		// The type name is a C string, so adding a length moves the pointer past "Korvel::". The
		// colons must go, as they are no valid part of a test name.
		return T::staticTypeName() + std::string( "Korvel::" ).size();
	}
};

TYPED_TEST_SUITE( SplinePlugInstanceTest, SplinePlugTypes, SplinePlugTypeNames );

TYPED_TEST( SplinePlugInstanceTest, ConstructionHoldsTheDefault )
{
	using PlugType = TypeParam;
	// The points are listed backwards on purpose. The container sorts them, so p0 is x 0, y 1 and
	// p1 is x 1, y 2, which is why the loop below expects i and i + 1.
	const auto defaultValue = TestFixture::definition( { { 1.0f, 2.0f }, { 0.0f, 1.0f } }, SplineDefinitionInterpolation::BSpline );
	boost::intrusive_ptr<PlugType> plug = new PlugType( "s", Plug::In, defaultValue, Plug::Default );

	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0", "p1" } ) );
	const IntPlug *interpolation = plug->interpolationPlug();
	ASSERT_TRUE( interpolation );
	// The interpolation plug takes the spline plug's own flags, while the point plugs are Dynamic
	// even though that flag was not asked for.
	EXPECT_EQ( interpolation->getFlags(), unsigned( Plug::Default ) );
	EXPECT_EQ( interpolation->minValue(), 0 );
	EXPECT_EQ( interpolation->maxValue(), 3 );
	EXPECT_EQ( interpolation->getValue(), 2 );
	EXPECT_EQ( interpolation->defaultValue(), 2 );

	// Points in x order, and each child's default is its value.
	ASSERT_EQ( plug->numPoints(), 2u );
	for( unsigned i = 0; i < 2; ++i )
	{
		SCOPED_TRACE( i );
		const ValuePlug *point = plug->pointPlug( i );
		EXPECT_EQ( point->typeId(), ValuePlugTypeId );
		EXPECT_EQ( point->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
		EXPECT_EQ( childNames( point ), ( std::vector<std::string> { "x", "y" } ) );

		const FloatPlug *x = plug->pointXPlug( i );
		EXPECT_EQ( x->getValue(), float( i ) );
		EXPECT_EQ( x->defaultValue(), float( i ) );
		EXPECT_FALSE( x->hasMinValue() );
		EXPECT_FALSE( x->hasMaxValue() );
		EXPECT_EQ( x->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );

		const auto *y = plug->pointYPlug( i );
		EXPECT_EQ( y->getValue(), TestFixture::makeY( i + 1.0f ) );
		// Construction makes the given numbers the defaults of the point's children, so each
		// starts out at its own default.
		EXPECT_EQ( y->defaultValue(), y->getValue() );
		EXPECT_FALSE( y->hasMinValue() );
		EXPECT_FALSE( y->hasMaxValue() );
		EXPECT_EQ( y->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
	}

	EXPECT_TRUE( plug->getValue() == defaultValue );
	EXPECT_TRUE( plug->defaultValue() == defaultValue );
	EXPECT_TRUE( plug->isSetToDefault() );
}

TYPED_TEST( SplinePlugInstanceTest, SetValueIsOneUndoStep )
{
	using PlugType = TypeParam;
	ScriptFixture f;
	const auto two = TestFixture::definition( { { 0.0f, 0.0f }, { 1.0f, 1.0f } }, SplineDefinitionInterpolation::CatmullRom );
	const auto three = TestFixture::definition( { { 0.0f, 3.0f }, { 0.5f, 2.0f }, { 2.0f, 1.0f } }, SplineDefinitionInterpolation::Linear );
	PlugType *plug = f.add( boost::intrusive_ptr<PlugType>( new PlugType( "s", Plug::In, two, Plug::Default ) ) );

	{
		// The edit is recorded as one step when the scope closes, so the block has to end before
		// undo() is called.
		UndoScope scope( f.script );
		// This changes the interpolation, sets two existing points and adds a third. All of it has
		// to land in the same step.
		plug->setValue( three );
	}
	EXPECT_TRUE( plug->getValue() == three );
	EXPECT_EQ( childNames( plug ), ( std::vector<std::string> { "interpolation", "p0", "p1", "p2" } ) );
	EXPECT_FALSE( plug->isSetToDefault() );

	f.script->undo();
	EXPECT_TRUE( plug->getValue() == two );
	EXPECT_EQ( childNames( plug ), ( std::vector<std::string> { "interpolation", "p0", "p1" } ) );
	EXPECT_TRUE( plug->isSetToDefault() );
	// Nothing is left after one undo, which shows that the edit did not break into several steps.
	EXPECT_FALSE( f.script->undoAvailable() );

	f.script->redo();
	EXPECT_TRUE( plug->getValue() == three );

	// The values already held record nothing.
	{
		UndoScope scope( f.script );
		plug->setValue( three );
	}
	// Had the repeated setValue() been recorded, this undo would take back that empty step and
	// leave three points in place.
	f.script->undo();
	EXPECT_TRUE( plug->getValue() == two );
}

TYPED_TEST( SplinePlugInstanceTest, CreateCounterpart )
{
	using PlugType = TypeParam;
	const auto two = TestFixture::definition( { { 0.0f, 0.0f }, { 1.0f, 1.0f } }, SplineDefinitionInterpolation::Linear );
	const unsigned flags = Plug::Default | Plug::Dynamic;
	// Dynamic is included so that the flags comparison below covers more than the plain default.
	boost::intrusive_ptr<PlugType> plug = new PlugType( "s", Plug::In, two, flags );
	// The plug now has three points while its default still has two, and the next lines move
	// values away from the defaults. The counterpart must follow the structure but not those
	// values.
	plug->addPoint();
	plug->pointXPlug( 0 )->setValue( 5.0f );
	plug->interpolationPlug()->setValue( 3 );

	for( Plug::Direction direction : { Plug::In, Plug::Out } )
	{
		SCOPED_TRACE( direction );
		PlugPtr counterpart = plug->createCounterpart( "c", direction );
		ASSERT_EQ( counterpart->typeId(), PlugType::staticTypeId() );
		auto *c = static_cast<PlugType *>( counterpart.get() );
		EXPECT_EQ( c->getName(), "c" );
		EXPECT_EQ( c->direction(), direction );
		EXPECT_EQ( c->getFlags(), flags );
		// The stored default is carried over unchanged, even though the counterpart is given three
		// point plugs.
		EXPECT_TRUE( c->defaultValue() == two );
		EXPECT_EQ( childNames( c ), ( std::vector<std::string> { "interpolation", "p0", "p1", "p2" } ) );
		// The point plugs' defaults, not their values.
		EXPECT_EQ( c->pointXPlug( 0 )->getValue(), 0.0f );
		EXPECT_EQ( c->pointXPlug( 1 )->getValue(), 1.0f );
		EXPECT_EQ( c->pointXPlug( 2 )->getValue(), 0.0f );
		EXPECT_EQ( c->pointYPlug( 1 )->getValue(), plug->pointYPlug( 1 )->defaultValue() );
		// The edited plug holds 3, but its default was linear, which is 0.
		EXPECT_EQ( c->interpolationPlug()->getValue(), 0 );
		EXPECT_EQ( c->pointPlug( 2 )->direction(), direction );
		EXPECT_EQ( c->pointYPlug( 2 )->direction(), direction );
	}
}

TYPED_TEST( SplinePlugInstanceTest, DefaultHashFollowsOnlyTheDefault )
{
	using PlugType = TypeParam;
	const auto a = TestFixture::definition( { { 0.0f, 0.0f }, { 1.0f, 1.0f } }, SplineDefinitionInterpolation::Linear );
	const auto b = TestFixture::definition( { { 0.0f, 0.5f }, { 1.0f, 1.0f } }, SplineDefinitionInterpolation::Linear );

	boost::intrusive_ptr<PlugType> plug1 = new PlugType( "s", Plug::In, a, Plug::Default );
	boost::intrusive_ptr<PlugType> plug2 = new PlugType( "s", Plug::In, a, Plug::Default );
	boost::intrusive_ptr<PlugType> plug3 = new PlugType( "s", Plug::In, b, Plug::Default );
	// This plug ends up with other values and one more point than plug1, yet the two share the
	// same default.
	plug2->setValue( b );
	plug2->addPoint();

	EXPECT_EQ( plug1->defaultHash(), plug2->defaultHash() );
	EXPECT_NE( plug1->defaultHash(), plug3->defaultHash() );
	// The value hash follows the values instead.
	EXPECT_NE( plug1->hash(), plug2->hash() );
}

TEST( SplinePlugTest, RunTimeTyping )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
		TypeId yTypeId;
	};
	// Each plug needs at least one point, because the loop looks up y as the second child of the
	// first point, which is itself the second child of the spline plug.
	const Case cases[] = {
		{ new SplineffPlug( "s", Plug::In, g_diagonal ), 110019, "Korvel::SplineffPlug", FloatPlugTypeId },
		{ new SplinefColor3fPlug( "s", Plug::In, SplineDefinitionfColor3f( { { 0.0f, Imath::Color3f( 0.0f ) } }, SplineDefinitionInterpolation::Linear ) ), 110020, "Korvel::SplinefColor3fPlug", Color3fPlugTypeId },
		{ new SplinefColor4fPlug( "s", Plug::In, SplineDefinitionfColor4f( { { 0.0f, Imath::Color4f( 0.0f ) } }, SplineDefinitionInterpolation::Linear ) ), 110055, "Korvel::SplinefColor4fPlug", Color4fPlugTypeId },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.typeName );
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		EXPECT_EQ( c.plug->children()[1]->children()[1]->typeId(), c.yTypeId );
	}
	EXPECT_FALSE( SplineffPlugPtr( new SplineffPlug )->isInstanceOf( SplinefColor3fPlugTypeId ) );
	EXPECT_TRUE( SplinefColor3fPlug::inheritsFrom( ValuePlugTypeId ) );
	EXPECT_TRUE( SplinefColor3fPlug::inheritsFrom( "Korvel::GraphComponent" ) );
	// inheritsFrom() asks about base types only, so a type does not inherit from itself.
	EXPECT_FALSE( SplinefColor3fPlug::inheritsFrom( SplinefColor3fPlugTypeId ) );
	EXPECT_STREQ( SplinefColor4fPlug::baseTypeName(), "Korvel::ValuePlug" );
	// Without a name argument the plug is named after its type, without the namespace.
	EXPECT_EQ( SplineffPlugPtr( new SplineffPlug )->getName(), "SplineffPlug" );
}

TEST( SplinePlugTest, ColourPointChildren )
{
	// An empty default leaves the y type as the only guide for addPoint(), which has to create a
	// colour plug set to zero.
	SplinefColor3fPlugPtr plug = new SplinefColor3fPlug( "s", Plug::In, SplineDefinitionfColor3f(), Plug::Default );
	plug->addPoint();
	const Color3fPlug *y = plug->pointYPlug( 0 );
	EXPECT_EQ( y->getValue(), Imath::Color3f( 0.0f ) );
	EXPECT_EQ( y->interpretation(), GeometricData::None );
	for( const auto &channel : y->children() )
	{
		// The y plug itself is Dynamic, but its channels are not.
		EXPECT_EQ( static_cast<const Plug *>( channel.get() )->getFlags(), unsigned( Plug::Default ) );
	}
}

TEST( SplinePlugTest, SetValueReusesPointPlugsByPosition )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );

	// The value arrives sorted by x, so p0 gets 0.5, p1 gets 1 and the new p2 gets 2.
	plug->setValue( curve( { { 2.0f, 4.0f }, { 0.5f, 1.0f }, { 1.0f, 3.0f } } ) );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0", "p1", "p2" } ) );
	EXPECT_EQ( pointValues( plug.get() ), ( Points { { 0.5f, 1.0f }, { 1.0f, 3.0f }, { 2.0f, 4.0f } } ) );

	const ValuePlug *p0 = plug->pointPlug( 0 );
	plug->setValue( curve( { { 7.0f, 8.0f } } ) );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0" } ) );
	// The same object is kept and only its numbers change, so pointers to a reused point plug
	// remain valid.
	EXPECT_EQ( plug->pointPlug( 0 ), p0 );
	EXPECT_EQ( pointValues( plug.get() ), ( Points { { 7.0f, 8.0f } } ) );

	// The surplus goes from the lowest surplus index upward, whatever the
	// names.
	plug->setValue( curve( { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 2.0f, 0.0f } } ) );
	// Removing p1 and adding a point leaves p0, p2, p3, so from here on the number in a name no
	// longer matches the index.
	plug->removePoint( 1 );
	plug->addPoint();
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0", "p2", "p3" } ) );
	// Two points keep indices 0 and 1, which are p0 and p2. The plug at index 2 is the one that
	// goes, although it is called p3.
	plug->setValue( curve( { { 0.0f, 0.0f }, { 1.0f, 1.0f } } ) );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0", "p2" } ) );

	plug->setValue( SplineDefinitionff() );
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation" } ) );
	EXPECT_TRUE( plug->getValue() == SplineDefinitionff() );
}

TEST( SplinePlugTest, InterpolationIsClamped )
{
	struct Case
	{
		int stored;
		SplineDefinitionInterpolation read;
	};
	// Numbers beyond the range 0 to 3 come back as the nearest end: 7 reads as 3, monotone cubic,
	// and -1 as 0, linear.
	const Case cases[] = {
		{ 7, SplineDefinitionInterpolation::MonotoneCubic },
		{ -1, SplineDefinitionInterpolation::Linear },
		{ 2, SplineDefinitionInterpolation::BSpline },
	};
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.stored );
		plug->setValue( SplineDefinitionff( g_diagonal.points, SplineDefinitionInterpolation( c.stored ) ) );
		EXPECT_EQ( plug->getValue().interpolation, c.read );
	}
}

TEST( SplinePlugTest, GetValueOrdersPointsByX )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	// Only the x values are swapped. The children then hold (1, 0) and (0, 1), which sort to (0,
	// 1) and (1, 0).
	plug->pointXPlug( 0 )->setValue( 1.0f );
	plug->pointXPlug( 1 )->setValue( 0.0f );
	EXPECT_TRUE( plug->getValue() == curve( { { 0.0f, 1.0f }, { 1.0f, 0.0f } } ) );

	// Writing the value back leaves the curve unchanged but rewrites the children in x order, so
	// p0 now holds x 0.
	plug->setValue( plug->getValue() );
	EXPECT_EQ( pointValues( plug.get() ), ( Points { { 0.0f, 1.0f }, { 1.0f, 0.0f } } ) );

	// Points of equal x keep their child order.
	plug->setValue( curve( { { 0.0f, 5.0f }, { 0.0f, 6.0f } } ) );
	// The first y becomes larger than the second, so the result would change order if ties in x
	// were broken by y.
	plug->pointYPlug( 0 )->setValue( 9.0f );
	const SplineDefinitionff value = plug->getValue();
	ASSERT_EQ( value.points.size(), 2u );
	EXPECT_EQ( value.points.begin()->second, 9.0f );
	EXPECT_EQ( std::next( value.points.begin() )->second, 6.0f );
}

TEST( SplinePlugTest, PointManagement )
{
	ScriptFixture f;
	SplineffPlug *plug = f.add( SplineffPlugPtr( new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default ) ) );

	{
		UndoScope scope( f.script );
		// The return value is the index of the new point, here the third.
		EXPECT_EQ( plug->addPoint(), 2u );
	}
	EXPECT_EQ( plug->numPoints(), 3u );
	EXPECT_EQ( pointValues( plug ), ( Points { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } } ) );

	{
		UndoScope scope( f.script );
		// The remaining points move down one index but keep their names.
		plug->removePoint( 0 );
	}
	EXPECT_EQ( childNames( plug ), ( std::vector<std::string> { "interpolation", "p1", "p2" } ) );

	{
		UndoScope scope( f.script );
		plug->clearPoints();
	}
	EXPECT_EQ( childNames( plug ), ( std::vector<std::string> { "interpolation" } ) );
	EXPECT_TRUE( plug->getValue() == SplineDefinitionff() );

	// The first undo brings back the cleared points and the second brings back p0 at its old place
	// in front. The step that added p2 stays, so three points remain.
	f.script->undo();
	f.script->undo();
	EXPECT_EQ( childNames( plug ), ( std::vector<std::string> { "interpolation", "p0", "p1", "p2" } ) );
	EXPECT_EQ( pointValues( plug ), ( Points { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } } ) );
}

TEST( SplinePlugTest, AccessorErrors )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	// Goes through the const overloads, which have to report the same errors.
	const SplineffPlug *constPlug = plug.get();
	const std::string outOfRange = "Point index out of range.";
	const std::string xRemoved = "Child Plug for x point position has been removed.";
	const std::string yRemoved = "Child Plug for y point position has been removed.";

	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->pointPlug( 2 ); }, outOfRange );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->pointPlug( 100 ); }, outOfRange );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->pointXPlug( 2 ); }, outOfRange );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->pointYPlug( 2 ); }, outOfRange );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->removePoint( 2 ); }, outOfRange );
	EXPECT_EQ( plug->numPoints(), 2u );

	// The point plug stays and still counts as a point, so index 0 is valid and the error has to
	// name the missing x.
	plug->pointPlug( 0 )->removeChild( plug->pointXPlug( 0 ) );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->pointXPlug( 0 ); }, xRemoved );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->getValue(); }, xRemoved );
	// Comparing with the default needs the values, so a damaged point raises an error here instead
	// of giving false.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->isSetToDefault(); }, xRemoved );
	// With x gone, y is the first child of its point and is still found, unlike the children of a
	// rule plug, which are looked up by index.
	EXPECT_NE( plug->pointYPlug( 0 ), nullptr );

	// getValue reads y first.
	plug->pointPlug( 0 )->removeChild( plug->pointYPlug( 0 ) );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->pointYPlug( 0 ); }, yRemoved );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { constPlug->getValue(); }, yRemoved );

	// A malformed point plug that would be reused makes setValue throw before
	// anything changes.
	plug->pointXPlug( 1 )->setValue( 4.0f );
	// Point 0 has lost both children, and setValue() reports x first, whereas getValue() reports
	// y. The checks below show that the point count, the interpolation and the other point kept
	// their state.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->setValue( curve( { { 0.5f, 0.5f }, { 2.0f, 2.0f }, { 3.0f, 3.0f } }, SplineDefinitionInterpolation::Linear ) ); }, xRemoved );
	EXPECT_EQ( plug->numPoints(), 2u );
	EXPECT_EQ( plug->interpolationPlug()->getValue(), 1 );
	EXPECT_EQ( plug->pointXPlug( 1 )->getValue(), 4.0f );

	// Removed or surplus malformed points need no x or y.
	plug->setValue( curve( {} ) );
	EXPECT_EQ( plug->numPoints(), 0u );
	// The malformed plug has been dropped by now, so both points are built anew with an x and a y.
	plug->setValue( g_diagonal );
	EXPECT_TRUE( plug->getValue() == g_diagonal );
}

TEST( SplinePlugTest, MissingInterpolationPlug )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	// The two point plugs move down to indices 0 and 1, so the first of them now sits where the
	// interpolation is expected.
	plug->removeChild( plug->interpolationPlug() );
	EXPECT_EQ( plug->interpolationPlug(), nullptr );
	const std::string removed = "Child Plug for interpolation has been removed from \"s\".";
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->getValue(); }, removed );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->setValue( curve( { { 3.0f, 3.0f } } ) ); }, removed );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->setToDefault(); }, removed );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->resetDefault(); }, removed );
	// The one-point setValue() above would have dropped a point had it begun its work before
	// checking for the interpolation plug.
	EXPECT_EQ( plug->children().size(), 2u );
	// The default is stored apart from the children, so it can be read even when they are
	// incomplete.
	EXPECT_TRUE( plug->defaultValue() == g_diagonal );

	// Without any child left there are no points, and nothing to clear.
	plug->clearPoints();
	// Points are counted from the second child on. The remaining child is p0, which fills the
	// first slot and is therefore not cleared.
	EXPECT_EQ( plug->children().size(), 1u );
	plug->removeChild( plug->children()[0] );
	// With no children at all the count has to be 0, not one less than an unsigned zero.
	EXPECT_EQ( plug->numPoints(), 0u );
	plug->clearPoints();
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { plug->pointPlug( 0 ); }, "Point index out of range." );
}

TEST( SplinePlugTest, AcceptsChild )
{
	auto point = [] ( std::initializer_list<PlugPtr> children ) {
		ValuePlugPtr result = new ValuePlug( "p" );
		for( const auto &child : children )
		{
			result->addChild( child );
		}
		return result;
	};
	// Makes a new plug on each call, since a plug has one parent and each candidate point needs
	// its own x.
	auto x = [] { return PlugPtr( new FloatPlug( "x" ) ); };

	struct Case
	{
		const char *description;
		// The base pointer type allows null and plugs that hold no value to be tried alongside
		// proper points.
		GraphComponentPtr child;
		bool ff;
		bool color3f;
	};
	// A candidate must be a value plug that is either childless or has exactly a float x and a y
	// of the spline's own type. Childless plugs of other value types, such as a lone FloatPlug,
	// pass as well. The last two columns differ just where the type of y decides.
	const Case cases[] = {
		{ "null", nullptr, false, false },
		{ "not a value plug", new Plug( "p" ), false, false },
		{ "childless value plug", new ValuePlug( "p" ), true, true },
		{ "childless float plug", new FloatPlug( "p" ), true, true },
		{ "one child", point( { x() } ), false, false },
		{ "float x and y", point( { x(), new FloatPlug( "y" ) } ), true, false },
		{ "int y", point( { x(), new IntPlug( "y" ) } ), false, false },
		{ "colour y", point( { x(), new Color3fPlug( "y" ) } ), false, true },
		{ "colour4 y", point( { x(), new Color4fPlug( "y" ) } ), false, false },
		{ "int x", point( { new IntPlug( "x" ), new FloatPlug( "y" ) } ), false, false },
		{ "misnamed", point( { x(), new FloatPlug( "z" ) } ), false, false },
		{ "three children", point( { x(), new FloatPlug( "y" ), new FloatPlug( "z" ) } ), false, false },
	};

	SplineffPlugPtr ff = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	SplinefColor3fPlugPtr color3f = new SplinefColor3fPlug( "s", Plug::In, SplineDefinitionfColor3f(), Plug::Default );
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.description );
		EXPECT_EQ( ff->acceptsChild( c.child.get() ), c.ff );
		EXPECT_EQ( color3f->acceptsChild( c.child.get() ), c.color3f );
	}

	// Neither direction nor flags are asked.
	EXPECT_TRUE( ff->acceptsChild( point( { x(), new FloatPlug( "y" ) } )->createCounterpart( "p", Plug::Out ).get() ) );

	// An accepted childless plug counts as a point without an x.
	ff->addChild( new FloatPlug( "p" ) );
	// Being accepted is enough to be counted, so code that walks the points must expect the
	// accessors to throw for one like this.
	EXPECT_EQ( ff->numPoints(), 3u );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { ff->pointXPlug( 2 ); }, "Child Plug for x point position has been removed." );
}

TEST( SplinePlugTest, OutputPlugs )
{
	// An output spline plug is built holding its default, though its values
	// can otherwise only come from a compute.
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::Out, g_diagonal, Plug::Default );
	EXPECT_EQ( plug->numPoints(), 2u );
	EXPECT_EQ( plug->pointPlug( 1 )->direction(), Plug::Out );
	EXPECT_EQ( plug->pointXPlug( 1 )->direction(), Plug::Out );
	EXPECT_EQ( plug->interpolationPlug()->direction(), Plug::Out );
	EXPECT_EQ( plug->pointXPlug( 1 )->defaultValue(), 1.0f );
	// No input is connected and nothing computes these plugs, so reading them gives their
	// defaults.
	EXPECT_TRUE( plug->getValue() == g_diagonal );

	SplineffPlugPtr input = new SplineffPlug( "in", Plug::In, g_diagonal, Plug::Default );
	// The counterpart of an input plug gets its point plugs as well, although its direction is
	// changed.
	PlugPtr counterpart = input->createCounterpart( "out", Plug::Out );
	EXPECT_EQ( childNames( counterpart.get() ), ( std::vector<std::string> { "interpolation", "p0", "p1" } ) );
}

TEST( SplinePlugTest, ClearPointsLeavesTheInterpolation )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	plug->clearPoints();
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation" } ) );
	// The interpolation stays Catmull-Rom, which is also what an empty definition starts with, so
	// the two compare equal.
	EXPECT_TRUE( plug->getValue() == SplineDefinitionff() );
	EXPECT_FALSE( plug->isSetToDefault() );

	plug->setToDefault();
	// Resetting has to create the missing point plugs again, not merely reset the children that
	// are present.
	EXPECT_EQ( pointValues( plug.get() ), ( Points { { 0.0f, 0.0f }, { 1.0f, 1.0f } } ) );
	EXPECT_TRUE( plug->isSetToDefault() );
}

TEST( SplinePlugTest, SetToDefaultMakesTheDefaultEveryChildsDefault )
{
	SplineffPlugPtr plug = new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default );
	// Assigning values leaves the children's defaults alone: p2 holds x 2 while its default is 0.
	// A reset of each child on its own would therefore not restore the curve.
	plug->setValue( curve( { { 0.0f, 2.0f }, { 1.0f, 3.0f }, { 2.0f, 4.0f } }, SplineDefinitionInterpolation::Linear ) );
	// The added point's children default to 0, and p0's to its first values.
	EXPECT_EQ( plug->pointXPlug( 2 )->defaultValue(), 0.0f );

	plug->setToDefault();
	EXPECT_EQ( childNames( plug.get() ), ( std::vector<std::string> { "interpolation", "p0", "p1" } ) );
	EXPECT_TRUE( plug->isSetToDefault() );
	for( unsigned i = 0; i < 2; ++i )
	{
		// The reset also realigns the defaults of the children with the curve's default, here 0
		// and 1 for both x and y.
		EXPECT_EQ( plug->pointXPlug( i )->defaultValue(), float( i ) );
		EXPECT_EQ( plug->pointYPlug( i )->defaultValue(), float( i ) );
	}
	EXPECT_EQ( plug->interpolationPlug()->defaultValue(), 1 );
}

TEST( SplinePlugTest, ResetDefaultIsUndoable )
{
	ScriptFixture f;
	SplineffPlug *plug = f.add( SplineffPlugPtr( new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default ) ) );
	// Kept so that the undo below can show that the hash goes back together with the default.
	const MurmurHash oldHash = plug->defaultHash();

	const SplineDefinitionff edited = curve( { { 0.0f, 0.0f }, { 1.0f, 0.5f } } );
	{
		UndoScope scope( f.script );
		// One edited number inside one point is enough to make the whole spline differ from its
		// default.
		plug->pointYPlug( 1 )->setValue( 0.5f );
	}
	EXPECT_FALSE( plug->isSetToDefault() );

	{
		UndoScope scope( f.script );
		// The current curve becomes the default in two places, the spline plug's stored definition
		// and the defaults of its children. Undo and redo have to move both together.
		plug->resetDefault();
	}
	EXPECT_TRUE( plug->isSetToDefault() );
	EXPECT_TRUE( plug->defaultValue() == edited );
	EXPECT_EQ( plug->pointYPlug( 1 )->defaultValue(), 0.5f );
	EXPECT_NE( plug->defaultHash(), oldHash );

	f.script->undo();
	EXPECT_TRUE( plug->defaultValue() == g_diagonal );
	EXPECT_EQ( plug->pointYPlug( 1 )->defaultValue(), 1.0f );
	// The edit to 0.5 was an earlier step, so undoing resetDefault() leaves the value and restores
	// only the default, which makes the plug differ from it again.
	EXPECT_EQ( plug->pointYPlug( 1 )->getValue(), 0.5f );
	EXPECT_EQ( plug->defaultHash(), oldHash );
	EXPECT_FALSE( plug->isSetToDefault() );

	f.script->redo();
	EXPECT_TRUE( plug->defaultValue() == edited );
	EXPECT_TRUE( plug->isSetToDefault() );
}

TEST( SplinePlugTest, DefaultHashIncludesTheType )
{
	// The three defaults are all empty with the same interpolation, so only the plug type is left
	// to tell the hashes apart.
	SplineffPlugPtr ff = new SplineffPlug( "s", Plug::In, SplineDefinitionff(), Plug::Default );
	SplinefColor3fPlugPtr color3f = new SplinefColor3fPlug( "s", Plug::In, SplineDefinitionfColor3f(), Plug::Default );
	SplinefColor4fPlugPtr color4f = new SplinefColor4fPlug( "s", Plug::In, SplineDefinitionfColor4f(), Plug::Default );
	EXPECT_NE( ff->defaultHash(), color3f->defaultHash() );
	EXPECT_NE( color3f->defaultHash(), color4f->defaultHash() );

	SplineffPlugPtr linear = new SplineffPlug( "s", Plug::In, SplineDefinitionff( {}, SplineDefinitionInterpolation::Linear ), Plug::Default );
	// Both defaults have no points, so the interpolation alone has to change the hash.
	EXPECT_NE( ff->defaultHash(), linear->defaultHash() );
}

TEST( SplinePlugTest, HashFollowsChildOrder )
{
	SplineffPlugPtr a = new SplineffPlug( "a", Plug::In, g_diagonal, Plug::Default );
	SplineffPlugPtr b = new SplineffPlug( "b", Plug::In, g_diagonal, Plug::Default );
	// The four assignments give b the same two points in the opposite child order.
	b->pointXPlug( 0 )->setValue( 1.0f );
	b->pointYPlug( 0 )->setValue( 1.0f );
	b->pointXPlug( 1 )->setValue( 0.0f );
	b->pointYPlug( 1 )->setValue( 0.0f );

	EXPECT_TRUE( a->getValue() == b->getValue() );
	// The hash goes through the children in order, while the value sorts them by x. Equal curves
	// can therefore have different hashes, so a differing hash does not prove a differing value.
	EXPECT_NE( a->hash(), b->hash() );
	// Being at the default is judged by the sorted curve, not child by child, so swapped points
	// still count.
	EXPECT_TRUE( b->isSetToDefault() );
}

/// A diagonal spline plug "s" in a script, beside an `AddNode` to feed it
/// computed values.
class SplinePlugWithAddNode : public ComputeTest::EngineTest
{

	protected :

		// The base class has to be set up first. The spline plug and the adding node then go into
		// the same script, which keeps the plug alive behind the plain pointer.
		void SetUp() override
		{
			EngineTest::SetUp();
			plug = f.add( SplineffPlugPtr( new SplineffPlug( "s", Plug::In, g_diagonal, Plug::Default ) ) );
			add = new ComputeTest::AddNode;
			f.script->addChild( add );
		}

		ScriptFixture f;
		SplineffPlug *plug = nullptr;
		ComputeTest::AddNodePtr add;

};

using SplinePlugComputeTest = SplinePlugWithAddNode;

TEST_F( SplinePlugComputeTest, ComputedNumbersAreNeverDefaults )
{
	// The sum is 0, as is the x it feeds, but it is computed.
	plug->pointXPlug( 0 )->setInput( add->sumPlug() );
	// A connection to a computed plug settles the answer, so it is false even though the sum
	// equals the default of 0.
	EXPECT_FALSE( plug->isSetToDefault() );
	// The check looks at where the connection comes from and must not trigger a compute.
	EXPECT_EQ( add->computeCount, 0 );

	// The end of a chain of connections counts.
	NodePtr other = new Node( "other" );
	f.script->addChild( other );
	FloatPlugPtr relay = new FloatPlug( "relay" );
	other->addChild( relay );
	relay->setInput( add->sumPlug() );
	// The path is now sum to relay to x. The direct input is an ordinary plug on another node, so
	// the search has to go on to the source at its end.
	plug->pointXPlug( 0 )->setInput( relay );
	EXPECT_FALSE( plug->isSetToDefault() );
	EXPECT_EQ( add->computeCount, 0 );

	// An input plug holding the default keeps the curve a default one.
	relay->setInput( nullptr );
	// The relay is now an unconnected input plug holding 0, the same as the default x, so its
	// value is compared and the curve counts as default.
	EXPECT_TRUE( plug->isSetToDefault() );
	relay->setValue( 0.5f );
	EXPECT_FALSE( plug->isSetToDefault() );

	// Computed values reach getValue.
	add->aPlug()->setValue( 3 );
	plug->pointYPlug( 1 )->setInput( add->sumPlug() );
	// The last point in x order is the one at x 1, and its y is the sum 3 + 0.
	EXPECT_EQ( plug->getValue().points.rbegin()->second, 3.0f );
}

using SplinePlugConcurrency = SplinePlugWithAddNode;

TEST_F( SplinePlugConcurrency, ReadsFromManyThreads )
{
	add->aPlug()->setValue( 2 );
	// The upper y now comes from a compute that yields 2, which makes isSetToDefault() false for
	// the whole test.
	plug->pointYPlug( 1 )->setInput( add->sumPlug() );

	const SplineDefinitionff expected = curve( { { 0.0f, 0.0f }, { 1.0f, 2.0f } } );
	// Both hashes are taken before the caches are cleared, so the threads have fixed values to
	// compare with.
	const MurmurHash hash = plug->hash();
	const MurmurHash defaultHash = plug->defaultHash();
	// With both caches empty the threads meet at the first hash and the first compute, where they
	// can collide.
	ValuePlug::clearCache();
	ValuePlug::clearHashCache();

	// Plain threads, so that every access is visible to the race checker.
	std::atomic<int> failures( 0 );
	std::vector<std::thread> threads;
	for( int t = 0; t < 8; ++t )
	{
		threads.emplace_back( [&] {
			// Each thread repeats its reads at least 25 times per unit of the test scale, so the
			// workload can be adjusted from outside.
			for( size_t i = 0, e = 25 * TestSupport::testScale(); i < e; ++i )
			{
				if(
					!( plug->getValue() == expected ) || plug->isSetToDefault() ||
					plug->hash() != hash || plug->defaultHash() != defaultHash
				)
				{
					// Mismatches are counted in an atomic and checked once after the join, which
					// keeps assertions out of the worker threads.
					++failures;
				}
			}
		} );
	}
	for( auto &thread : threads )
	{
		// All threads must be done before the counters are read, and before the locals they
		// captured by reference go out of scope.
		thread.join();
	}
	EXPECT_EQ( failures, 0 );
	// Eight threads ask for the same sum, but one of them computes it and the others use that
	// result.
	EXPECT_EQ( add->computeCount, 1 );
}
