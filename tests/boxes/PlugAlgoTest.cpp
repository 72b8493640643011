/*
 * Tests the two conversions of PlugAlgo: createPlugFromData(), which makes a plug with the data as
 * its default, and extractDataFromPlug(), which makes data from the value of a plug. Types handled
 * in both directions are sent there and back, and separate tests cover those that can only be
 * extracted and those that are refused. Tables of cases drive the broad checks, while properties
 * particular to a type, such as limits and interpretation, are checked one plug at a time.
 * Extraction from a connected plug runs on a fixture of its own, since the value has to be
 * computed.
 */
#include "computation/ComputeTestUtils.h"
#include "plugs/PlugTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/boxes/PlugAlgo.h"
#include "Korvel/plugs/BoxPlug.h"
#include "Korvel/plugs/CompoundDataPlug.h"
#include "Korvel/plugs/CompoundNumericPlug.h"
#include "Korvel/plugs/NameValuePlug.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/ShufflePlug.h"
#include "Korvel/plugs/ShufflesPlug.h"
#include "Korvel/plugs/SplinePlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/Transform2DPlug.h"
#include "Korvel/plugs/TransformPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <limits>
#include <string>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using namespace PlugTest;

namespace
{

/// An int plug with a type of its own, which the conversions know nothing of.
class DerivedIntPlug : public IntPlug
{

	public :

		// The fixed name is part of the message expected in UnsupportedPlugs.
		DerivedIntPlug()
			:	IntPlug( "derived" )
		{
		}

		// Gives the class a type id of its own while declaring IntPlug as its base. It tells a
		// conversion that goes by the exact type from one that would accept anything derived from
		// IntPlug.
		TAVRIX_DECLARE_RUNTIMETYPED( DerivedIntPlug, FirstClientTypeId + 9001, "PlugAlgoTest::DerivedIntPlug", IntPlug )

};

// Returns the base pointer so that data of different vector types can stand in one table. T is
// deduced from the value, and the interpretation has to be given each time.
template<typename T>
DataPtr geometric( const T &value, GeometricData::Interpretation interpretation )
{
	return new GeometricTypedData<T>( value, interpretation );
}

} // namespace

// For each type, creates a plug from the data, extracts data from the plug and compares the two.
// The type of plug is checked as well, since a wrong choice could still give equal data back.
TEST( PlugAlgoTest, DataRoundTrips )
{
	struct Case
	{
		DataPtr data;
		TypeId plugType;
	};
	// Vectors appear with several interpretations, which must not change the type of plug chosen.
	// The string contains substitution characters, and must come back as it was written.
	const Case cases[] = {
		{ new FloatData( 1.5f ), FloatPlugTypeId },
		{ new IntData( 5 ), IntPlugTypeId },
		{ new StringData( "${a}.####" ), StringPlugTypeId },
		{ new BoolData( true ), BoolPlugTypeId },
		{ geometric( Imath::V2f( 1, 2 ), GeometricData::UV ), V2fPlugTypeId },
		{ geometric( Imath::V3f( 1, 2, 3 ), GeometricData::Point ), V3fPlugTypeId },
		{ geometric( Imath::V3f( 1, 2, 3 ), GeometricData::None ), V3fPlugTypeId },
		{ geometric( Imath::V2i( -1, 2 ), GeometricData::Vector ), V2iPlugTypeId },
		{ geometric( Imath::V3i( 1, -2, 3 ), GeometricData::Normal ), V3iPlugTypeId },
		{ new Color3fData( Imath::Color3f( 0.1f, 0.2f, 0.3f ) ), Color3fPlugTypeId },
		{ new Color4fData( Imath::Color4f( 0.1f, 0.2f, 0.3f, 0.4f ) ), Color4fPlugTypeId },
		{ new Box2iData( Imath::Box2i( Imath::V2i( -1 ), Imath::V2i( 2 ) ) ), Box2iPlugTypeId },
		{ new Box3iData( Imath::Box3i( Imath::V3i( -1 ), Imath::V3i( 2 ) ) ), Box3iPlugTypeId },
		{ new Box2fData( Imath::Box2f( Imath::V2f( -1.5f ), Imath::V2f( 2.5f ) ) ), Box2fPlugTypeId },
		{ new Box3fData( Imath::Box3f( Imath::V3f( -1.5f ), Imath::V3f( 2.5f ) ) ), Box3fPlugTypeId },
		// An empty box stays as it is.
		{ new Box3fData( Imath::Box3f() ), Box3fPlugTypeId },
		{ new M44fData( Imath::M44f().translate( Imath::V3f( 1, 2, 3 ) ) ), M44fPlugTypeId },
		{ new FloatVectorData( { 1.0f, 2.0f } ), FloatVectorDataPlugTypeId },
		{ new IntVectorData( { 1, 2, 3 } ), IntVectorDataPlugTypeId },
		{ new StringVectorData( { "a", "b" } ), StringVectorDataPlugTypeId },
		{ new InternedStringVectorData( { "a", "b" } ), InternedStringVectorDataPlugTypeId },
		{ new BoolVectorData( { true, false } ), BoolVectorDataPlugTypeId },
		{ new Color3fVectorData( { Imath::Color3f( 1 ) } ), Color3fVectorDataPlugTypeId },
		{ new V3fVectorData( { Imath::V3f( 1 ) }, GeometricData::Normal ), V3fVectorDataPlugTypeId },
		{ new V2iVectorData( { Imath::V2i( 1 ) } ), V2iVectorDataPlugTypeId },
		{ new M44fVectorData( { Imath::M44f() } ), M44fVectorDataPlugTypeId },
		{ new M33fVectorData( { Imath::M33f() } ), M33fVectorDataPlugTypeId },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.data->typeName() );
		// Dynamic is added to the default flags so that a conversion which ignored its flags
		// argument would be noticed.
		ValuePlugPtr plug = PlugAlgo::createPlugFromData( "p", Plug::In, Plug::Default | Plug::Dynamic, c.data.get() );
		ASSERT_TRUE( plug );
		EXPECT_EQ( plug->typeId(), c.plugType );
		EXPECT_EQ( plug->getName(), "p" );
		EXPECT_EQ( plug->direction(), Plug::In );
		EXPECT_EQ( plug->getFlags(), unsigned( Plug::Default | Plug::Dynamic ) );
		EXPECT_EQ( plug->parent(), nullptr );
		// The data becomes the plug's default and not a value set on top of it, so a new plug
		// counts as unchanged.
		EXPECT_TRUE( plug->isSetToDefault() );

		DataPtr back = PlugAlgo::extractDataFromPlug( plug.get() );
		ASSERT_TRUE( back );
		EXPECT_EQ( back->typeId(), c.data->typeId() );
		EXPECT_TRUE( back->isEqualTo( c.data.get() ) );
		// Compares the pointers: equal contents must come in a separate object, so that changing
		// the result cannot affect the source.
		EXPECT_NE( back, c.data );
		// The check applies to plugs that have an object as their default; for the others the call
		// gives null.
		if( plug->defaultObjectValue() )
		{
			// The plug holds data of its own, and gives out data of its own.
			EXPECT_NE( plug->defaultObjectValue(), c.data.get() );
			EXPECT_NE( plug->defaultObjectValue(), back.get() );
		}

		// The default is the data, whatever the direction.
		ValuePlugPtr output = PlugAlgo::createPlugFromData( "o", Plug::Out, Plug::Default, c.data.get() );
		EXPECT_EQ( output->direction(), Plug::Out );
		EXPECT_EQ( output->typeId(), c.plugType );
		// The two plugs differ in name, direction and flags, so equal hashes show that both took
		// the same default from the data.
		EXPECT_EQ( output->defaultHash(), plug->defaultHash() );
	}
}

// Data says nothing of a range, so the plugs made from it must accept the full range of their
// type. What the data does say, such as its interpretation, must reach the plug.
TEST( PlugAlgoTest, CreatedPlugsHaveNoLimits )
{
	FloatDataPtr floatData = new FloatData( 1.0f );
	// The cast gives null if another type of plug was made, and the assertion after it stops the
	// test before the pointer is followed. The same pattern is used for each plug below.
	FloatPlugPtr floatPlug = runTimeCast<FloatPlug>( PlugAlgo::createPlugFromData( "f", Plug::In, Plug::Default, floatData.get() ) );
	ASSERT_TRUE( floatPlug );
	// The lowest float is the negated maximum, as numeric_limits<float>::min() is the smallest
	// positive normal number.
	EXPECT_EQ( floatPlug->minValue(), -std::numeric_limits<float>::max() );
	EXPECT_EQ( floatPlug->maxValue(), std::numeric_limits<float>::max() );
	// A limit at the very end of the type's range counts as no limit.
	EXPECT_FALSE( floatPlug->hasMinValue() || floatPlug->hasMaxValue() );

	IntDataPtr intData = new IntData( 5 );
	IntPlugPtr intPlug = runTimeCast<IntPlug>( PlugAlgo::createPlugFromData( "i", Plug::In, Plug::Default, intData.get() ) );
	ASSERT_TRUE( intPlug );
	EXPECT_EQ( intPlug->defaultValue(), 5 );
	EXPECT_EQ( intPlug->minValue(), std::numeric_limits<int>::min() );
	EXPECT_EQ( intPlug->maxValue(), std::numeric_limits<int>::max() );
	// Sets the lowest int to show that the value is really stored without being clamped, beyond
	// what the limits report.
	intPlug->setValue( std::numeric_limits<int>::min() );
	EXPECT_EQ( intPlug->getValue(), std::numeric_limits<int>::min() );

	DataPtr v2i = geometric( Imath::V2i( 1 ), GeometricData::None );
	V2iPlugPtr v2iPlug = runTimeCast<V2iPlug>( PlugAlgo::createPlugFromData( "v", Plug::In, Plug::Default, v2i.get() ) );
	ASSERT_TRUE( v2iPlug );
	EXPECT_FALSE( v2iPlug->hasMinValue() || v2iPlug->hasMaxValue() );
	// Each component has the lowest int as its minimum.
	EXPECT_EQ( v2iPlug->minValue(), Imath::V2i( std::numeric_limits<int>::min() ) );

	Color4fDataPtr color = new Color4fData( Imath::Color4f( 2 ) );
	Color4fPlugPtr colorPlug = runTimeCast<Color4fPlug>( PlugAlgo::createPlugFromData( "c", Plug::In, Plug::Default, color.get() ) );
	ASSERT_TRUE( colorPlug );
	EXPECT_FALSE( colorPlug->hasMinValue() || colorPlug->hasMaxValue() );
	// Colours have no geometric meaning, so the plug reports None; the point below keeps the
	// interpretation of its data.
	EXPECT_EQ( colorPlug->interpretation(), GeometricData::None );

	DataPtr point = geometric( Imath::V3f( 1 ), GeometricData::Point );
	V3fPlugPtr v3fPlug = runTimeCast<V3fPlug>( PlugAlgo::createPlugFromData( "p", Plug::In, Plug::Default, point.get() ) );
	ASSERT_TRUE( v3fPlug );
	EXPECT_EQ( v3fPlug->interpretation(), GeometricData::Point );

	Box2fDataPtr box = new Box2fData( Imath::Box2f( Imath::V2f( 0 ), Imath::V2f( 1 ) ) );
	Box2fPlugPtr boxPlug = runTimeCast<Box2fPlug>( PlugAlgo::createPlugFromData( "b", Plug::In, Plug::Default, box.get() ) );
	ASSERT_TRUE( boxPlug );
	EXPECT_FALSE( boxPlug->hasMinValue() || boxPlug->hasMaxValue() );

	StringDataPtr text = new StringData( "t" );
	StringPlugPtr stringPlug = runTimeCast<StringPlug>( PlugAlgo::createPlugFromData( "s", Plug::In, Plug::Default, text.get() ) );
	ASSERT_TRUE( stringPlug );
	EXPECT_EQ( stringPlug->substitutions(), unsigned( StringAlgo::AllSubstitutions ) );
}

// Data without a matching plug is refused with a message that gives the name asked for and the
// type of the data, so that a caller converting many members can tell which one failed.
TEST( PlugAlgoTest, UnsupportedData )
{
	// Several of these are close to supported types: Color4fVectorData is refused where
	// Color3fVectorData is accepted, and a single M33fData where a vector of them is accepted.
	// Support for one type therefore implies nothing about its relatives.
	const DataPtr cases[] = {
		new M33fData,
		new DoubleData( 1.0 ),
		new CompoundData,
		new SplineffData,
		new V2dData,
		new InternedStringData,
		new Color4fVectorData,
		new V2fVectorData,
		new Int64Data,
	};
	for( const DataPtr &data : cases )
	{
		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] { PlugAlgo::createPlugFromData( "member", Plug::In, Plug::Default, data.get() ); },
			std::string( "Data for \"member\" has unsupported value data type \"" ) + data->typeName() + "\""
		);
	}
	// Null data has no type to report, so it is an invalid argument and not an unsupported type.
	EXPECT_THROW( PlugAlgo::createPlugFromData( "member", Plug::In, Plug::Default, nullptr ), InvalidArgumentException );
}

// These plugs give data from which createPlugFromData() would not make the same plug again.
// M33fData and SplineffData are refused there, and the M44fData taken from a transform would make
// a plain matrix plug.
TEST( PlugAlgoTest, ExtractOnly )
{
	// Nine different elements, so that a swapped row or column would show.
	const Imath::M33f matrix( 1, 2, 3, 4, 5, 6, 7, 8, 9 );
	M33fPlugPtr plug = new M33fPlug( "m", Plug::In, matrix );
	DataPtr data = PlugAlgo::extractDataFromPlug( plug.get() );
	ASSERT_TRUE( runTimeCast<M33fData>( data.get() ) );
	EXPECT_EQ( static_cast<M33fData *>( data.get() )->readable(), matrix );

	TransformPlugPtr transform = new TransformPlug( "t" );
	transform->translatePlug()->setValue( Imath::V3f( 1, 2, 3 ) );
	transform->rotatePlug()->setValue( Imath::V3f( 0, 90, 0 ) );
	transform->scalePlug()->setValue( Imath::V3f( 2 ) );
	DataPtr transformData = PlugAlgo::extractDataFromPlug( transform.get() );
	ASSERT_TRUE( runTimeCast<M44fData>( transformData.get() ) );
	EXPECT_EQ( static_cast<M44fData *>( transformData.get() )->readable(), transform->matrix() );
	// Guards the comparison above: had the transform stayed at identity, a conversion that ignored
	// the plug's children could pass it.
	EXPECT_NE( transform->matrix(), Imath::M44f() );

	// Splines give the evaluable curve of their definition, end points
	// repeated as the basis needs.
	const SplineDefinitionff floatDefinition( { { 0.0f, 0.0f }, { 0.5f, 0.25f }, { 1.0f, 1.0f } }, SplineDefinitionInterpolation::CatmullRom );
	SplineffPlugPtr floatSpline = new SplineffPlug( "s", Plug::In, floatDefinition );
	DataPtr floatData = PlugAlgo::extractDataFromPlug( floatSpline.get() );
	ASSERT_TRUE( runTimeCast<SplineffData>( floatData.get() ) );
	EXPECT_TRUE( static_cast<SplineffData *>( floatData.get() )->readable() == floatDefinition.spline() );
	// Three control points, with the first and the last each repeated once, make 5.
	EXPECT_EQ( static_cast<SplineffData *>( floatData.get() )->readable().points.size(), 5u );

	const SplineDefinitionfColor3f colorDefinition(
		{ { 0.0f, Imath::Color3f( 0 ) }, { 0.3f, Imath::Color3f( 0.2f, 0.5f, 0.1f ) }, { 1.0f, Imath::Color3f( 1 ) } },
		SplineDefinitionInterpolation::MonotoneCubic
	);
	// The current value, not the default.
	SplinefColor3fPlugPtr colorSpline = new SplinefColor3fPlug( "c", Plug::In );
	// Set after construction, so the definition is the plug's value and not its default.
	// Extraction must give this one.
	colorSpline->setValue( colorDefinition );
	DataPtr colorData = PlugAlgo::extractDataFromPlug( colorSpline.get() );
	ASSERT_TRUE( runTimeCast<SplinefColor3fData>( colorData.get() ) );
	EXPECT_TRUE( static_cast<SplinefColor3fData *>( colorData.get() )->readable() == colorDefinition.spline() );
}

// Extraction must refuse these plugs by name and type. They include compound plugs without a
// single data equivalent, and a plug derived from a supported type.
TEST( PlugAlgoTest, UnsupportedPlugs )
{
	IntDataPtr one = new IntData( 1 );
	// The last entry is an IntPlug by inheritance but is still refused, as support goes by the
	// exact type.
	const PlugPtr cases[] = {
		new ObjectPlug( "object", Plug::In, one ),
		new CompoundObjectPlug( "compoundObject", Plug::In, new CompoundObject ),
		new AtomicCompoundDataPlug( "atomicCompoundData", Plug::In, new CompoundData ),
		new PathMatcherDataPlug( "pathMatcher", Plug::In, new PathMatcherData ),
		new ObjectVectorPlug( "objectVector", Plug::In, new ObjectVector ),
		new AtomicBox2fPlug( "atomicBox2f" ),
		new AtomicBox3fPlug( "atomicBox3f" ),
		new AtomicBox2iPlug( "atomicBox2i" ),
		new Transform2DPlug( "transform2D" ),
		new SplinefColor4fPlug( "splineColor4f" ),
		new NameValuePlug( "a", one.get(), "nameValue" ),
		new CompoundDataPlug( "compoundData" ),
		new ShufflePlug( "shuffle" ),
		new ShufflesPlug( "shuffles" ),
		new ValuePlug( "value" ),
		new DerivedIntPlug,
	};
	for( const PlugPtr &plug : cases )
	{
		// The table holds PlugPtr and the cast is not checked at run time, so an entry added to it
		// must derive from ValuePlug.
		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] { PlugAlgo::extractDataFromPlug( static_cast<const ValuePlug *>( plug.get() ) ); },
			std::string( "Plug \"" ) + plug->getName().string() + "\" has unsupported type \"" + plug->typeName() + "\""
		);
	}

	// The short name, not the full one.
	ValuePlugPtr parent = new ValuePlug( "parent" );
	// Given a parent so that the short name and the full name differ; a plug without one could not
	// tell them apart.
	parent->addChild( new ValuePlug( "child" ) );
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { PlugAlgo::extractDataFromPlug( parent->getChild<ValuePlug>( 0 ) ); },
		"Plug \"child\" has unsupported type \"Korvel::ValuePlug\""
	);
}

// Kept apart from the plain tests above because its test reads the output of a computing node, for
// which it relies on the EngineTest fixture.
class PlugAlgoComputeTest : public EngineTest
{
};

// Extraction goes through the plug's current value, whether that comes from an input or was set,
// and does not fall back on the default.
TEST_F( PlugAlgoComputeTest, ExtractReadsTheValueInTheCurrentContext )
{
	AddNodePtr add = new AddNode;
	add->aPlug()->setValue( 2 );
	add->bPlug()->setValue( 3 );
	IntPlugPtr driven = new IntPlug( "driven" );
	// The plug has no value of its own set, so the 5 expected below can come only from the sum of
	// 2 and 3 computed upstream.
	driven->setInput( add->sumPlug() );
	DataPtr data = PlugAlgo::extractDataFromPlug( driven.get() );
	EXPECT_EQ( static_cast<IntData *>( data.get() )->readable(), 5 );

	// A vector plug whose value was set gives a copy of that value.
	IntVectorDataPtr values = new IntVectorData( { 1 } );
	IntVectorDataPlugPtr vectorPlug = new IntVectorDataPlug( "v", Plug::In, values );
	IntVectorDataPtr set = new IntVectorData( { 4, 5 } );
	vectorPlug->setValue( set );
	DataPtr copy = PlugAlgo::extractDataFromPlug( vectorPlug.get() );
	// The caller owns what it gets: a separate object, equal to the value that was set.
	EXPECT_NE( copy, set );
	EXPECT_TRUE( copy->isEqualTo( set.get() ) );
	// Appending to the copy must leave the plug at { 4, 5 }. Shared storage would show up here as
	// a third element.
	static_cast<IntVectorData *>( copy.get() )->writable().push_back( 6 );
	EXPECT_EQ( vectorPlug->getValue()->readable(), std::vector<int>( { 4, 5 } ) );

	// A vector plug's interpretation comes from the plug.
	V3fPlugPtr normal = new V3fPlug( "n", Plug::In, Imath::V3f( 0, 1, 0 ), Imath::V3f( -1 ), Imath::V3f( 1 ), Plug::Default, GeometricData::Normal );
	DataPtr normalData = PlugAlgo::extractDataFromPlug( normal.get() );
	ASSERT_TRUE( runTimeCast<V3fData>( normalData.get() ) );
	// The value is a bare vector without an interpretation, so Normal must have been taken from
	// the plug when the data was made.
	EXPECT_EQ( static_cast<V3fData *>( normalData.get() )->getInterpretation(), GeometricData::Normal );
	EXPECT_EQ( static_cast<V3fData *>( normalData.get() )->readable(), Imath::V3f( 0, 1, 0 ) );
}
