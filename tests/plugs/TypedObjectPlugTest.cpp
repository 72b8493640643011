/*
 * Exercises plugs whose values are reference-counted objects: their type ids, the copying of
 * defaults and sharing of set values, undo, conversion between plug types, and evaluation through
 * a node. Many checks compare pointers as well as contents, because only the identity of an object
 * tells sharing from copying. The tests share no state beyond the helpers in the unnamed
 * namespace, which build fresh data on each call or, in the case of `RangeNode`, supply a computed
 * vector for the last test. Tables of cases hold smart pointers where the table is the owner, and
 * raw pointers where locals declared above it are.
 */
#include "PlugTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/PassThroughComputeNode.h"
#include "support/TestTypeIds.h"

#include "Korvel/graph/ScriptNode.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"

#include "gtest/gtest.h"

#include <numeric>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;
using PlugTest::expectValuePlugTyping;

namespace
{

// Each call makes a new object, so two calls with the same numbers give objects that are equal in
// content but differ by pointer. The sharing tests rely on that difference.
IntVectorDataPtr ints( std::vector<int> values )
{
	return new IntVectorData( std::move( values ) );
}

using RangePassThrough = TestSupport::PassThroughComputeNode<IntPlug, IntVectorDataPlug>;

/// "out" is the vector 0, 1, ... "n" - 1.
class RangeNode : public RangePassThrough
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( RangeNode, TestSupport::RangeNodeTypeId, "PlugsTest::RangeNode", RangePassThrough )

	public :

		// The output needs a real, if empty, vector as its default, because these plugs throw on a
		// null one, as `NullValuesAreRejected` checks.
		RangeNode()
			:	PassThroughComputeNode( "RangeNode", new IntPlug( "n" ), new IntVectorDataPlug( "out", Plug::Out, ints( {} ) ) )
		{
		}

		IntPlug *nPlug() { return inPlug(); }
		const IntPlug *nPlug() const { return inPlug(); }

		// Handles the "out" plug itself and leaves other outputs to the base class.
		void compute( ValuePlug *output, const Context *context ) const override
		{
			if( output == outPlug() )
			{
				// A negative "n" is clamped to 0 and gives an empty vector; converted straight to
				// a size it would become a huge number. With "n" = 3 the vector starts as 0, 0, 0
				// and `iota` turns it into 0, 1, 2.
				std::vector<int> values( std::max( nPlug()->getValue(), 0 ) );
				std::iota( values.begin(), values.end(), 0 );
				// The static cast relies on the comparison with `outPlug()` above, which leaves
				// just one plug that `output` can be.
				static_cast<IntVectorDataPlug *>( output )->setValue( ints( std::move( values ) ) );
				return;
			}
			PassThroughComputeNode::compute( output, context );
		}

};

TAVRIX_DECLARE_PTR( RangeNode )

const Tavrix::TypeDescription<RangeNode> g_rangeNodeTypeDescription;

// A fresh compound with two members of different types, so that tests can look members up by name
// and compare them one by one.
CompoundDataPtr twoMembers()
{
	CompoundDataPtr data = new CompoundData;
	data->writable()["i"] = new IntData( 1 );
	data->writable()["s"] = new StringData( "two" );
	return data;
}

} // namespace

// Checks the id and name of each plug type, then tries each type against the id of each other one,
// to show that none of them counts as an instance of another.
TEST( TypedObjectPlugTest, RunTimeTyping )
{
	struct Case
	{
		PlugPtr plug;
		TypeId typeId;
		const char *typeName;
	};
	const Case cases[] = {
		{ new ObjectPlug( "p", Plug::In, new IntData ), 110011, "Korvel::ObjectPlug" },
		{ new BoolVectorDataPlug( "p", Plug::In, new BoolVectorData ), 110031, "Korvel::BoolVectorDataPlug" },
		{ new IntVectorDataPlug( "p", Plug::In, new IntVectorData ), 110025, "Korvel::IntVectorDataPlug" },
		{ new FloatVectorDataPlug( "p", Plug::In, new FloatVectorData ), 110026, "Korvel::FloatVectorDataPlug" },
		{ new StringVectorDataPlug( "p", Plug::In, new StringVectorData ), 110027, "Korvel::StringVectorDataPlug" },
		{ new InternedStringVectorDataPlug( "p", Plug::In, new InternedStringVectorData ), 110054, "Korvel::InternedStringVectorDataPlug" },
		{ new V2iVectorDataPlug( "p", Plug::In, new V2iVectorData ), 110084, "Korvel::V2iVectorDataPlug" },
		{ new V3fVectorDataPlug( "p", Plug::In, new V3fVectorData ), 110028, "Korvel::V3fVectorDataPlug" },
		{ new Color3fVectorDataPlug( "p", Plug::In, new Color3fVectorData ), 110062, "Korvel::Color3fVectorDataPlug" },
		{ new M44fVectorDataPlug( "p", Plug::In, new M44fVectorData ), 110083, "Korvel::M44fVectorDataPlug" },
		{ new M33fVectorDataPlug( "p", Plug::In, new M33fVectorData ), 110095, "Korvel::M33fVectorDataPlug" },
		{ new ObjectVectorPlug( "p", Plug::In, new ObjectVector ), 110035, "Korvel::ObjectVectorPlug" },
		{ new CompoundObjectPlug( "p", Plug::In, new CompoundObject ), 110047, "Korvel::CompoundObjectPlug" },
		{ new AtomicCompoundDataPlug( "p", Plug::In, new CompoundData ), 110052, "Korvel::AtomicCompoundDataPlug" },
		{ new PathMatcherDataPlug( "p", Plug::In, new PathMatcherData ), 110072, "Korvel::PathMatcherDataPlug" },
	};
	for( const Case &c : cases )
	{
		expectValuePlugTyping( c.plug.get(), c.typeId, c.typeName );
		for( const Case &other : cases )
		{
			// Both references point into the same array, so equal addresses mean that the two
			// loops are at the same case. Of the 15 * 15 = 225 pairs, just the 15 on the diagonal
			// may be instances.
			EXPECT_EQ( c.plug->isInstanceOf( other.typeId ), &c == &other ) << c.typeName << " " << other.typeName;
		}
	}
}

// The plug keeps its own copy of the default, so a caller that goes on editing the object it
// passed in can't change the plug.
TEST( TypedObjectPlugTest, DefaultIsCopied )
{
	IntVectorDataPtr defaultValue = ints( { 1, 2 } );
	IntVectorDataPlugPtr plug = new IntVectorDataPlug( "p", Plug::In, defaultValue );
	EXPECT_NE( plug->defaultValue(), defaultValue.get() );
	EXPECT_TRUE( plug->defaultValue()->isEqualTo( defaultValue.get() ) );
	// While no value has been set, reading the plug gives the stored default object itself, not a
	// further copy.
	EXPECT_EQ( plug->getValue().get(), plug->defaultValue() );

	// The caller's vector becomes 1, 2, 3, while the plug must keep 1, 2 and still count as set to
	// its default.
	defaultValue->writable().push_back( 3 );
	EXPECT_EQ( plug->defaultValue()->readable(), std::vector<int>( { 1, 2 } ) );
	EXPECT_TRUE( plug->isSetToDefault() );

	// Any object will do as the default of an `ObjectPlug`, and it is copied
	// with its own type.
	ObjectPlugPtr objectPlug = new ObjectPlug( "o", Plug::In, twoMembers() );
	EXPECT_EQ( objectPlug->defaultValue()->typeId(), CompoundDataTypeId );
}

// Null is refused by the constructor and by `setValue`, so readers of these plugs can dereference
// the value without a check.
TEST( TypedObjectPlugTest, NullValuesAreRejected )
{
	EXPECT_THROW( new IntVectorDataPlug( "p", Plug::In, nullptr ), InvalidArgumentException );
	EXPECT_THROW( new ObjectPlug( "p", Plug::In, nullptr ), InvalidArgumentException );

	IntVectorDataPlugPtr plug = new IntVectorDataPlug( "p", Plug::In, ints( { 1 } ) );
	IntVectorDataPtr value = ints( { 2 } );
	plug->setValue( value );
	EXPECT_THROW( plug->setValue( nullptr ), InvalidArgumentException );
	// A pointer comparison: the refused call must leave the very object that was set before it.
	EXPECT_EQ( plug->getValue(), value );
}

// A set value is stored by pointer, and undo and redo put the original objects back. The plug sits
// below a script so that edits made inside an `UndoScope` become steps that the script can undo.
TEST( TypedObjectPlugTest, SetValueSharesTheObjectUndoably )
{
	ScriptNodePtr script = new ScriptNode;
	NodePtr node = new Node;
	script->addChild( node );
	node->addChild( new IntVectorDataPlug( "p", Plug::In, ints( { 1 } ) ) );
	// The node owns the plug now, so the raw pointer is valid for as long as `node` keeps its
	// child.
	IntVectorDataPlug *plug = node->getChild<IntVectorDataPlug>( "p" );
	// Kept so that the test can check, after the undo, that this same object has come back and not
	// just an equal one.
	const IntVectorData *defaultValue = plug->defaultValue();

	IntVectorDataPtr value = ints( { 2, 3 } );
	{
		// The inner braces close the scope before the checks, so the edit is a finished step by
		// then.
		UndoScope scope( script );
		plug->setValue( value );
	}
	EXPECT_EQ( plug->getValue(), value );
	EXPECT_TRUE( script->undoAvailable() );

	// An equal object, though a different one, records nothing and leaves
	// the first object in place.
	{
		UndoScope scope( script );
		plug->setValue( ints( { 2, 3 } ) );
	}
	EXPECT_EQ( plug->getValue(), value );
	script->undo();
	// A single undo leaves nothing more to undo, which proves that the second scope added no step
	// of its own.
	EXPECT_FALSE( script->undoAvailable() );
	EXPECT_EQ( plug->getValue().get(), defaultValue );

	// Redo puts back the very object that was set.
	script->redo();
	EXPECT_EQ( plug->getValue(), value );
}

// `setFrom` between plugs of one type passes the pointer on. Compound object plugs are tried
// separately because they also accept another source type, for which a new object is built.
TEST( TypedObjectPlugTest, SetFromSharesTheObject )
{
	IntVectorDataPlugPtr source = new IntVectorDataPlug( "s", Plug::In, ints( {} ) );
	// The contents must differ from the empty default of the receiving plug. An equal object does
	// not replace the one already held, as the undo test shows, and the pointers would then
	// differ.
	source->setValue( ints( { 4, 5 } ) );
	IntVectorDataPlugPtr plug = new IntVectorDataPlug( "p", Plug::In, ints( {} ) );
	plug->setFrom( source.get() );
	EXPECT_EQ( plug->getValue(), source->getValue() );

	CompoundObjectPlugPtr compound = new CompoundObjectPlug( "c", Plug::In, new CompoundObject );
	CompoundObjectPtr object = new CompoundObject;
	// One member makes the object unlike the empty default of `compound`, for the same reason as
	// above.
	object->members()["x"] = new IntData( 1 );
	CompoundObjectPlugPtr compoundSource = new CompoundObjectPlug( "d", Plug::In, new CompoundObject );
	compoundSource->setValue( object );
	compound->setFrom( compoundSource.get() );
	EXPECT_EQ( compound->getValue(), object );
}

// A compound data plug can feed a compound object plug. The outer container changes type, but its
// members are the same data objects as in the source, whether the value arrives by `setFrom` or by
// a connection.
TEST( TypedObjectPlugTest, CompoundObjectFromCompoundData )
{
	AtomicCompoundDataPlugPtr source = new AtomicCompoundDataPlug( "s", Plug::In, new CompoundData );
	CompoundObjectPlugPtr plug = new CompoundObjectPlug( "p", Plug::In, new CompoundObject );
	// Starts with a member so that copying from an empty source has something to remove. A
	// conversion that merged members would leave "old" behind.
	CompoundObjectPtr nonEmpty = new CompoundObject;
	nonEmpty->members()["old"] = new IntData( 0 );
	plug->setValue( nonEmpty );

	plug->setFrom( source.get() );
	EXPECT_TRUE( plug->getValue()->members().empty() );

	source->setValue( twoMembers() );
	plug->setFrom( source.get() );
	ConstCompoundObjectPtr object = plug->getValue();
	// The reference points into the object held by `source`, not into the temporary pointer, so
	// `source` must not be given another value while `data` is in use.
	const CompoundDataMap &data = source->getValue()->readable();
	// Equal sizes, together with a match for each source key below, rule out extra members.
	ASSERT_EQ( object->members().size(), 2u );
	for( const auto &member : data )
	{
		auto it = object->members().find( member.first );
		// An assertion, not an expectation, because the next check dereferences the iterator.
		ASSERT_NE( it, object->members().end() ) << member.first.string();
		// Compares addresses, since the members must be shared and not copied.
		EXPECT_EQ( it->second.get(), member.second.get() ) << member.first.string();
	}

	// The same conversion serves a connection, evaluated by the compute
	// process.
	CompoundObjectPlugPtr connected = new CompoundObjectPlug( "c", Plug::In, new CompoundObject );
	connected->setInput( source );
	ConstCompoundObjectPtr computed = connected->getValue();
	// The whole is compared by content, as the conversion may build its own container, but the
	// member below is compared by pointer.
	EXPECT_TRUE( computed->isEqualTo( object.get() ) );
	EXPECT_EQ( computed->member<IntData>( "i" ), data.at( "i" ).get() );
}

// Inputs are matched by the type of the plug, not by what it could hold: an `ObjectPlug` refuses a
// vector plug even though any object can be its value. The one conversion in the table runs from
// compound data to compound object, and not the other way round.
TEST( TypedObjectPlugTest, AcceptsInput )
{
	// These locals keep the sources alive, since the table stores raw pointers to them.
	ObjectPlugPtr object = new ObjectPlug( "o", Plug::Out, new IntData );
	IntVectorDataPlugPtr intVector = new IntVectorDataPlug( "i", Plug::Out, ints( {} ) );
	FloatVectorDataPlugPtr floatVector = new FloatVectorDataPlug( "f", Plug::Out, new FloatVectorData );
	CompoundObjectPlugPtr compoundObject = new CompoundObjectPlug( "c", Plug::Out, new CompoundObject );
	AtomicCompoundDataPlugPtr compoundData = new AtomicCompoundDataPlug( "d", Plug::Out, new CompoundData );
	IntPlugPtr intPlug = new IntPlug( "n", Plug::Out );

	struct Case
	{
		ValuePlugPtr plug;
		const Plug *input;
		bool accepted;
	};
	const Case cases[] = {
		{ new ObjectPlug( "p", Plug::In, new IntData ), nullptr, true },
		{ new ObjectPlug( "p", Plug::In, new IntData ), object.get(), true },
		{ new ObjectPlug( "p", Plug::In, new IntData ), intVector.get(), false },
		{ new ObjectPlug( "p", Plug::In, new IntData ), compoundObject.get(), false },
		{ new ObjectPlug( "p", Plug::In, new IntData ), compoundData.get(), false },
		{ new ObjectPlug( "p", Plug::In, new IntData ), intPlug.get(), false },
		{ new IntVectorDataPlug( "p", Plug::In, ints( {} ) ), intVector.get(), true },
		{ new IntVectorDataPlug( "p", Plug::In, ints( {} ) ), floatVector.get(), false },
		{ new IntVectorDataPlug( "p", Plug::In, ints( {} ) ), intPlug.get(), false },
		{ new CompoundObjectPlug( "p", Plug::In, new CompoundObject ), compoundObject.get(), true },
		{ new CompoundObjectPlug( "p", Plug::In, new CompoundObject ), compoundData.get(), true },
		{ new CompoundObjectPlug( "p", Plug::In, new CompoundObject ), object.get(), false },
		{ new AtomicCompoundDataPlug( "p", Plug::In, new CompoundData ), compoundData.get(), true },
		{ new AtomicCompoundDataPlug( "p", Plug::In, new CompoundData ), compoundObject.get(), false },
	};
	for( const Case &c : cases )
	{
		EXPECT_EQ( c.plug->acceptsInput( c.input ), c.accepted )
			<< c.plug->typeName() << " from " << ( c.input ? c.input->typeName() : "null" );
	}

	// What `ValuePlug::acceptsInput` refuses is refused too.
	CompoundObjectPlugPtr closed = new CompoundObjectPlug( "p", Plug::In, new CompoundObject, Plug::Default & ~Plug::AcceptsInputs );
	// The table above accepts both of these sources for the same plug type, so the refusal comes
	// from the cleared flag alone.
	EXPECT_FALSE( closed->acceptsInput( compoundData.get() ) );
	EXPECT_FALSE( closed->acceptsInput( compoundObject.get() ) );
}

// A source that can't be converted, or a null one, makes `setFrom` throw and leaves the plug as it
// was. Some plugs can therefore appear in several cases without being reset.
TEST( TypedObjectPlugTest, UnsupportedSources )
{
	IntVectorDataPlugPtr intVector = new IntVectorDataPlug( "i", Plug::In, ints( { 1 } ) );
	FloatVectorDataPlugPtr floatVector = new FloatVectorDataPlug( "f", Plug::In, new FloatVectorData );
	ObjectPlugPtr object = new ObjectPlug( "o", Plug::In, new IntData );
	CompoundObjectPlugPtr compoundObject = new CompoundObjectPlug( "c", Plug::In, new CompoundObject );
	AtomicCompoundDataPlugPtr compoundData = new AtomicCompoundDataPlug( "d", Plug::In, new CompoundData );
	IntPlugPtr intPlug = new IntPlug;

	struct Case
	{
		ValuePlug *plug;
		const ValuePlug *source;
	};
	const Case cases[] = {
		{ floatVector.get(), intVector.get() },
		{ floatVector.get(), nullptr },
		{ object.get(), intVector.get() },
		{ intVector.get(), intPlug.get() },
		{ compoundObject.get(), object.get() },
		{ compoundObject.get(), nullptr },
		{ compoundData.get(), compoundObject.get() },
	};
	for( const Case &c : cases )
	{
		// The hash stands for the value here, as it can be read through the base class whatever
		// the type of the object.
		const MurmurHash before = c.plug->hash();
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { c.plug->setFrom( c.source ); }, "Unsupported plug type" ) << c.plug->typeName();
		EXPECT_EQ( c.plug->hash(), before );
	}
}

// A counterpart takes its name and direction from the arguments and its flags and default from the
// original, but not the input connection.
TEST( TypedObjectPlugTest, CreateCounterpart )
{
	StringVectorDataPtr defaultValue = new StringVectorData( { "a", "b" } );
	StringVectorDataPlugPtr plug = new StringVectorDataPlug( "p", Plug::In, defaultValue, Plug::Default | Plug::Dynamic );
	// The value "c" differs from the default "a", "b", so the comparison of defaults would fail if
	// the counterpart took the current value as its default.
	plug->setValue( new StringVectorData( { "c" } ) );
	plug->setInput( new StringVectorDataPlug( "s", Plug::Out, defaultValue ) );

	PlugPtr counterpart = plug->createCounterpart( "n", Plug::Out );
	StringVectorDataPlug *n = runTimeCast<StringVectorDataPlug>( counterpart.get() );
	ASSERT_TRUE( n );
	EXPECT_EQ( n->getName(), "n" );
	EXPECT_EQ( n->direction(), Plug::Out );
	EXPECT_EQ( n->getFlags(), plug->getFlags() );
	EXPECT_FALSE( n->getInput() );
	// The default is copied once more for the counterpart. The equal hashes below show that a hash
	// depends on the contents and not on the address.
	EXPECT_NE( n->defaultValue(), plug->defaultValue() );
	EXPECT_TRUE( n->defaultValue()->isEqualTo( plug->defaultValue() ) );
	EXPECT_EQ( n->defaultHash(), plug->defaultHash() );
}

// Follows a vector from `RangeNode::compute` through a connection, then takes the connection away.
TEST( TypedObjectPlugTest, ComputedValues )
{
	RangeNodePtr node = new RangeNode;
	// A range starts at 0, so a value of 9 can't be mistaken for a computed one.
	IntVectorDataPlugPtr plug = new IntVectorDataPlug( "p", Plug::In, ints( { 9 } ) );
	plug->setInput( node->outPlug() );

	// "n" has not been set yet and gives an empty range, not the plug's own 9.
	EXPECT_TRUE( plug->getValue()->readable().empty() );
	// The earlier empty result must not be reused once "n" has changed.
	node->nPlug()->setValue( 3 );
	EXPECT_EQ( plug->getValue()->readable(), std::vector<int>( { 0, 1, 2 } ) );
	EXPECT_EQ( plug->hash(), node->outPlug()->hash() );
	// Read again, the value comes from the compute cache, uncopied.
	EXPECT_EQ( plug->getValue(), node->outPlug()->getValue() );

	// Without its input the plug falls back to its own value, which the computed ones never
	// overwrote.
	plug->setInput( nullptr );
	EXPECT_EQ( plug->getValue()->readable(), std::vector<int>( { 9 } ) );
}
