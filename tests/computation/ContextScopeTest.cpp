/*
 * Checks how scopes make a context current on a thread, how editable scopes vary a borrowed copy
 * of one, and how variables turn into text in substitutions. The scope tests compare addresses as
 * well as values, because a borrowed value must be the lender's own object and must outlive its
 * use. Each scope puts back the context that was current before it, so nested scopes have to end
 * in reverse order. The substitution tests change one context step by step and read it through
 * `substitute` or directly through its provider.
 */
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"

#include "Tavrix/Exception.h"
#include "Tavrix/DateTimeData.h"
#include "Tavrix/SplineData.h"
#include "Tavrix/TransformationMatrixData.h"

#include "gtest/gtest.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>

using namespace Tavrix;
using namespace Korvel;

TEST( ContextScopeTest, Scope )
{
	const Context *outside = Context::current();
	ASSERT_NE( outside, nullptr );
	EXPECT_EQ( outside->getFrame(), 1.0f );
	EXPECT_EQ( outside->getFramesPerSecond(), 24.0f );

	{
		// A null context leaves the current one in place, here at the outermost level and further
		// down inside two other scopes.
		Context::Scope nullScope( nullptr );
		EXPECT_EQ( Context::current(), outside );
	}

	ContextPtr a = new Context;
	ContextPtr b = new Context;
	{
		Context::Scope scopeA( a.get() );
		EXPECT_EQ( Context::current(), a.get() );
		{
			Context::Scope scopeB( b.get() );
			EXPECT_EQ( Context::current(), b.get() );
			Context::Scope nullScope( nullptr );
			EXPECT_EQ( Context::current(), b.get() );
		}
		EXPECT_EQ( Context::current(), a.get() );
	}
	EXPECT_EQ( Context::current(), outside );
}

TEST( ContextScopeTest, EditableScopeVariesACopy )
{
	ContextPtr base = new Context;
	base->set( "x", 1 );
	base->set( "y", 2 );
	const MurmurHash baseHash = base->hash();
	// Makes `base` current first, so that the last check can tell restoring the previous context
	// from falling back to the default one.
	Context::Scope baseScope( base.get() );

	{
		Context::EditableScope scope( base.get() );
		EXPECT_EQ( Context::current(), scope.context() );
		EXPECT_NE( scope.context(), base.get() );
		// Nothing changed yet: the copy has the same variables and hash, and
		// borrows the values.
		EXPECT_EQ( scope.context()->hash(), baseHash );
		EXPECT_EQ( &scope.context()->get<int>( "x" ), &base->get<int>( "x" ) );

		const int ten = 10;
		scope.set( "x", &ten );
		scope.remove( "y" );
		const std::string text = "t";
		scope.set( "s", &text );
		// Equal addresses prove that the scope points at the caller's variable; equal values alone
		// would also pass for a copy.
		EXPECT_EQ( &Context::current()->get<int>( "x" ), &ten );
		EXPECT_EQ( Context::current()->find<int>( "y" ), nullptr );
		EXPECT_EQ( Context::current()->get<std::string>( "s" ), "t" );
		EXPECT_NE( scope.context()->hash(), baseHash );

		// The copied context is untouched.
		EXPECT_EQ( base->get<int>( "x" ), 1 );
		EXPECT_EQ( base->get<int>( "y" ), 2 );
		EXPECT_EQ( base->hash(), baseHash );
	}
	EXPECT_EQ( Context::current(), base.get() );
}

TEST( ContextScopeTest, Frames )
{
	ContextPtr base = new Context;
	base->setFrame( 5 );
	Context::EditableScope scope( base.get() );

	// Setting the value it already has keeps the hash.
	scope.setFrame( 5 );
	EXPECT_EQ( scope.context()->hash(), base->hash() );

	// Two changes in a row must give the hash of a context that went straight to 7: the hash
	// depends on the values held now, not on the way there.
	scope.setFrame( 6 );
	scope.setFrame( 7 );
	EXPECT_EQ( scope.context()->getFrame(), 7.0f );
	ContextPtr expected = new Context;
	expected->setFrame( 7 );
	EXPECT_EQ( scope.context()->hash(), expected->hash() );
	EXPECT_EQ( *scope.context(), *expected );

	const float fps = 10;
	// The overload that takes a pointer borrows `fps`, while the one that takes a value keeps the
	// number in storage other than `fps`, as the two address checks show.
	scope.setFramesPerSecond( &fps );
	EXPECT_EQ( &scope.context()->get<float>( "framesPerSecond" ), &fps );
	// The frame is the time multiplied by the current rate, so 2 seconds at 10 frames per second
	// give frame 20.
	scope.setTime( 2 );
	EXPECT_EQ( scope.context()->getFrame(), 20.0f );
	scope.setFramesPerSecond( 30.0f );
	EXPECT_NE( &scope.context()->get<float>( "framesPerSecond" ), &fps );
	EXPECT_EQ( scope.context()->getFramesPerSecond(), 30.0f );

	EXPECT_EQ( base->getFrame(), 5.0f );
	EXPECT_EQ( base->getFramesPerSecond(), 24.0f );

	// `setTime` needs the rate to work out a frame, so without that variable it throws instead of
	// assuming a default.
	scope.remove( "framesPerSecond" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope.setTime( 1 ); }, "Context has no variable named \"framesPerSecond\"" );
}

TEST( ContextScopeTest, BorrowedValuesKeepTheirHash )
{
	// The hash is taken when the value is set: a lender that changes its
	// value afterwards breaks the contract, and the hash shows the old value.
	ContextPtr base = new Context;
	Context::EditableScope scope( base.get() );
	int value = 1;
	scope.set( "x", &value );
	const MurmurHash hash = scope.context()->hash();
	value = 2;
	EXPECT_EQ( scope.context()->hash(), hash );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { scope.context()->variableHash( "missing" ); }, "Context has no variable named \"missing\"" );
	// The stored hash is still that of 1, while the value built here is hashed as 2, so they
	// differ.
	EXPECT_NE( scope.context()->variableHash( "x" ), Context::Value( "x", &value ).hash() );
}

TEST( ContextScopeTest, SetAllocatedAndRemoveMatching )
{
	ContextPtr base = new Context;
	base->set( "a:1", 1 );
	base->set( "a:2", 2 );
	ContextPtr kept;
	{
		Context::EditableScope scope( base.get() );
		// The caller's pointer is a temporary that is gone after this statement, so the reads
		// below depend on the scope's context keeping the value alive by itself.
		scope.setAllocated( "v", V2iDataPtr( new V2iData( Imath::V2i( 1, 2 ) ) ).get() );
		scope.removeMatching( "a:*" );
		EXPECT_EQ( scope.context()->get<Imath::V2i>( "v" ), Imath::V2i( 1, 2 ) );
		EXPECT_EQ( scope.context()->find<int>( "a:1" ), nullptr );
		EXPECT_THROWS_WITH_TEXT(
			Exception,
			[&] { scope.setAllocated( "c", Box2dVectorDataPtr( new Box2dVectorData ).get() ); },
			"Context does not support type Box2dVectorData"
		);
		// Someone may keep the scope's context beyond the scope, provided
		// what it borrows lives on too.
		kept = const_cast<Context *>( scope.context() );
	}
	// Read after the scope has ended. `v` needs no lender, and what the context still borrows,
	// such as its frame, belongs to `base`, which is alive here.
	EXPECT_EQ( kept->get<Imath::V2i>( "v" ), Imath::V2i( 1, 2 ) );
	EXPECT_EQ( base->get<int>( "a:1" ), 1 );
}

TEST( ContextScopeTest, ManyValueTypes )
{
	// A sample of the types that scopes borrow without the registry's help,
	// through both routes that exist for splines.
	ContextPtr base = new Context;
	Context::EditableScope scope( base.get() );

	const Splineff spline;
	const SplinefColor3f colorSpline;
	const Imath::M44d matrix;
	const Imath::Quatf quat;
	const half h( 1.5f );
	const std::vector<Imath::Box3f> boxes( 2 );
	// The largest 64-bit value would not survive being narrowed to 32 bits or passed through a
	// double, so an exact match rules out both.
	const std::int64_t big = std::numeric_limits<std::int64_t>::max();
	const boost::posix_time::ptime time;

	scope.set( "spline", &spline );
	// This one is wrapped in a `Value` by hand and goes through `internalSet`; the name is given
	// twice because the value's hash depends on it.
	scope.internalSet( "colorSpline", Context::Value( "colorSpline", &colorSpline ) );
	scope.set( "matrix", &matrix );
	scope.set( "quat", &quat );
	scope.set( "half", &h );
	scope.set( "boxes", &boxes );
	scope.set( "big", &big );
	scope.set( "time", &time );

	const Context *c = scope.context();
	// `get` takes either the data class, as here, or the plain value type, as for `colorSpline`.
	// Both lead to the same borrowed object.
	EXPECT_EQ( &c->get<SplineffData>( "spline" ), &spline );
	EXPECT_EQ( &c->get<SplinefColor3f>( "colorSpline" ), &colorSpline );
	EXPECT_EQ( &c->get<M44dData>( "matrix" ), &matrix );
	EXPECT_EQ( &c->get<Imath::Quatf>( "quat" ), &quat );
	EXPECT_EQ( c->get<half>( "half" ), h );
	EXPECT_EQ( c->get<Box3fVectorData>( "boxes" ).size(), 2u );
	EXPECT_EQ( c->get<Int64Data>( "big" ), big );
	EXPECT_EQ( &c->get<DateTimeData>( "time" ), &time );
	for( const char *name : { "spline", "colorSpline", "matrix", "quat", "half", "boxes", "big", "time" } )
	{
		EXPECT_NE( c->variableHash( name ), MurmurHash() ) << name;
	}
}

namespace
{

// Borrows the value of a fresh `DataType` into the scope under the type's
// name, and checks that it reads back as that very value.
template<typename DataType>
void borrowValue( Context::EditableScope &scope, std::vector<ConstDataPtr> &lenders )
{
	boost::intrusive_ptr<DataType> data = new DataType;
	// The scope holds only a pointer into the data, so the caller's list keeps the data alive
	// after this function returns.
	lenders.push_back( data );
	// Type names differ, so each type gets a variable of its own. Two types under one name would
	// overwrite each other and upset the count of names that the test checks.
	const InternedString name( DataType::staticTypeName() );
	scope.set( name, &data->readable() );
	EXPECT_EQ( &scope.context()->get<DataType>( name ), &data->readable() ) << name;
	EXPECT_EQ( scope.context()->find<typename DataType::ValueType>( name ), &data->readable() ) << name;
	EXPECT_NE( scope.context()->variableHash( name ), MurmurHash() ) << name;
}

// The comma fold calls `borrowValue` once for each type, from left to right. The size of the pack
// is returned so that the test notices when a type is added or dropped.
template<typename... DataTypes>
size_t borrowValues( Context::EditableScope &scope, std::vector<ConstDataPtr> &lenders )
{
	( borrowValue<DataTypes>( scope, lenders ), ... );
	return sizeof...( DataTypes );
}

} // namespace

TEST( ContextScopeTest, EveryValueTypeOfTypedData )
{
	// The 70 value types of the typed data classes that nodes set into
	// scopes, each borrowed without a copy.
	ContextPtr base = new Context;
	// Declared before the scope, and so destroyed after it, because the scope's context points
	// into this data.
	std::vector<ConstDataPtr> lenders;
	Context::EditableScope scope( base.get() );
	const size_t count = borrowValues<
		FloatVectorData, DoubleVectorData, IntVectorData, UIntVectorData, CharVectorData, UCharVectorData,
		V2fVectorData, V2dVectorData, V3fVectorData, V3dVectorData, Box3fVectorData, Box3dVectorData,
		M33fVectorData, M33dVectorData, M44fVectorData, M44dVectorData, QuatfVectorData, QuatdVectorData,
		StringVectorData, FloatData, DoubleData, IntData, UIntData, CharData, UCharData, StringData,
		V2fData, V3fData, V2dData, V3dData, Box2fData, Box3fData, Box2dData, Box3dData, M44fData, M44dData,
		QuatfData, QuatdData, Color3fData, Color4fData, Color3fVectorData, Color4fVectorData, M33fData,
		M33dData, BoolData, Box2iData, HalfVectorData, V2iData, V3iData, TransformationMatrixfData,
		TransformationMatrixdData, BoolVectorData, V2iVectorData, V3iVectorData, HalfData, ShortData,
		UShortData, ShortVectorData, UShortVectorData, Int64Data, UInt64Data, Int64VectorData,
		UInt64VectorData, SplineffData, SplineddData, SplinefColor3fData, SplinefColor4fData, DateTimeData,
		InternedStringVectorData, InternedStringData
	>( scope, lenders );
	EXPECT_EQ( count, 70u );

	std::vector<InternedString> names;
	scope.context()->names( names );
	// The 70 borrowed variables and the `frame` and `framesPerSecond` that a new context starts
	// with make 72.
	EXPECT_EQ( names.size(), 72u );
}

TEST( ContextScopeTest, EditableScopeFromAThreadState )
{
	ContextPtr base = new Context;
	base->set( "x", 1 );
	ThreadState state;
	{
		Context::Scope scope( base.get() );
		// The state is taken while `base` is current and used once it no longer is, so the
		// editable scope below must find its context in the state and not in what the thread has
		// current.
		state = ThreadState::current();
	}
	EXPECT_NE( Context::current(), base.get() );

	Context::EditableScope scope( state );
	EXPECT_EQ( Context::current(), scope.context() );
	EXPECT_EQ( scope.context()->get<int>( "x" ), 1 );
}

TEST( ContextScopeTest, SubstitutionTexts )
{
	ContextPtr c = new Context;
	const InternedString name( "n" );
	std::string text;

	// `recurse` is the provider's answer to whether the text may hold further substitutions: true
	// for strings and interned strings, false for numbers and paths.
	struct Case { std::function<void ()> set; const char *expected; bool recurse; };
	const std::vector<InternedString> emptyPath;
	const std::vector<InternedString> path = { "a", "b" };
	// Floats are written with up to nine significant digits, which is enough to tell any two
	// apart: 0.1f gives 0.100000001, and 123456789 gives 123456792, the nearest value a float can
	// hold. An empty path is the root, "/". Types with no text form, such as bool and V2i, give an
	// empty text and no error.
	const Case cases[] = {
		{ [&] { c->set( name, 1.5f ); }, "1.5", false },
		{ [&] { c->set( name, 1.0f ); }, "1", false },
		{ [&] { c->set( name, 0.1f ); }, "0.100000001", false },
		{ [&] { c->set( name, 123456789.0f ); }, "123456792", false },
		{ [&] { c->set( name, 1e20f ); }, "1.00000002e+20", false },
		{ [&] { c->set( name, -std::numeric_limits<float>::infinity() ); }, "-inf", false },
		{ [&] { c->set( name, std::numeric_limits<float>::infinity() ); }, "inf", false },
		{ [&] { c->set( name, std::numeric_limits<float>::quiet_NaN() ); }, "nan", false },
		{ [&] { c->set( name, -std::numeric_limits<float>::quiet_NaN() ); }, "-nan", false },
		{ [&] { c->set( name, -3 ); }, "-3", false },
		{ [&] { c->set( name, 1234567 ); }, "1234567", false },
		{ [&] { c->set( name, std::string( "s" ) ); }, "s", true },
		{ [&] { c->set( name, InternedStringDataPtr( new InternedStringData( "i" ) ).get() ); }, "i", true },
		{ [&] { c->set( name, InternedStringVectorDataPtr( new InternedStringVectorData( emptyPath ) ).get() ); }, "/", false },
		{ [&] { c->set( name, InternedStringVectorDataPtr( new InternedStringVectorData( path ) ).get() ); }, "/a/b", false },
		{ [&] { c->set( name, true ); }, "", false },
		{ [&] { c->set( name, V2iDataPtr( new V2iData( Imath::V2i( 1 ) ) ).get() ); }, "", false },
	};
	for( const Case &testCase : cases )
	{
		testCase.set();
		const Context::SubstitutionProvider provider( c.get() );
		// Starts again at false for each case, so that a true from an earlier one cannot carry
		// over.
		bool recurse = false;
		EXPECT_EQ( provider.variable( "n", recurse ), testCase.expected );
		EXPECT_EQ( recurse, testCase.recurse ) << testCase.expected;
	}
}

TEST( ContextScopeTest, NumbersIgnoreTheLocale )
{
	// A locale that groups digits and writes a decimal comma, as some hosts
	// install process-wide.
	struct Grouping : std::numpunct<char>
	{
		char do_decimal_point() const override { return ','; }
		char do_thousands_sep() const override { return '.'; }
		// Groups of three digits: a stream that follows this locale writes 1001001 as 1.001.001.
		std::string do_grouping() const override { return "\3"; }
	};
	// The locale owns the facet and deletes it with the last locale that uses it. A locale built
	// from a custom facet has no name, so making it global leaves the C library's locale alone,
	// which is why that one is set separately below.
	const std::locale previous = std::locale::global( std::locale( std::locale::classic(), new Grouping ) );
	const char *cLocale = std::setlocale( LC_NUMERIC, nullptr );
	// Copied into a string because later calls of `setlocale` may overwrite the text that the
	// pointer refers to.
	const std::string previousCLocale = cLocale ? cLocale : "C";
	// Stops at the first name the host has installed. If it has none, the C locale stays as it was
	// and the test still covers the C++ one.
	for( const char *name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" } )
	{
		if( std::setlocale( LC_NUMERIC, name ) )
		{
			break;
		}
	}

	ContextPtr c = new Context;
	c->set( "i", 1001001 );
	c->set( "f", 1.5f );
	c->setFrame( 1001 );
	const std::string result = c->substitute( "${i} ${f} ####", StringAlgo::AllSubstitutions );

	// Both locales are restored before the check, so that a failure message and the tests that
	// follow are not written with the changed ones.
	std::setlocale( LC_NUMERIC, previousCLocale.c_str() );
	std::locale::global( previous );
	EXPECT_EQ( result, "1001001 1.5 1001" );
}

TEST( ContextScopeTest, Substitute )
{
	ContextPtr c = new Context;
	c->setFrame( 12 );
	c->set( "name", std::string( "shot" ) );
	c->set( "nested", std::string( "${name}_v$version" ) );
	c->set( "version", 3 );
	c->set( "self", std::string( "<${self}>" ) );

	struct Case { const char *text; unsigned mask; const char *expected; };
	// The four marks pad frame 12 to 0012. `$nested` first becomes `${name}_v$version` and from
	// that shot_v3. A kind of substitution that the mask leaves out stays in the text as written,
	// whereas a variable that is not found becomes empty.
	const Case cases[] = {
		{ "${name}.####.exr", StringAlgo::AllSubstitutions, "shot.0012.exr" },
		{ "$nested", StringAlgo::AllSubstitutions, "shot_v3" },
		{ "${name}.####", StringAlgo::FrameSubstitutions, "${name}.0012" },
		{ "${name}.####", StringAlgo::NoSubstitutions, "${name}.####" },
		{ "${notThere}", StringAlgo::AllSubstitutions, "" },
	};
	for( const Case &testCase : cases )
	{
		EXPECT_EQ( c->substitute( testCase.text, testCase.mask ), testCase.expected ) << testCase.text;
	}

	// A variable that refers to itself stops at the depth bound.
	std::string expected = "${self}";
	// The loop runs once more than the bound, since depth 0 is expanded too, and the innermost
	// reference stays as text. With a bound of 2 the result would be <<<${self}>>>.
	for( int i = 0; i <= StringAlgo::kMaxRecursionDepth; ++i )
	{
		expected = "<" + expected + ">";
	}
	EXPECT_EQ( c->substitute( "${self}", StringAlgo::AllSubstitutions ), expected );

	// One that refers to itself many times over would grow exponentially
	// within that depth: the bound on the result's size stops it.
	c->set( "m", std::string( "$m$m$m$m$m$m$m$m" ) );
	// Each level replaces one reference with eight, so three levels already make 512. The size has
	// to be checked while the text grows, since the depth bound alone would let it become huge.
	EXPECT_THROWS_WITH_TEXT(
		Exception,
		[&] { c->substitute( "$m", StringAlgo::AllSubstitutions ); },
		"Substitution result longer than " + std::to_string( StringAlgo::kMaxSubstitutionSize ) + " bytes: does a variable refer to itself?"
	);
}

TEST( ContextScopeTest, EnvironmentFallback )
{
	// The environment is read as the library loads: PATH was there then,
	// a variable set now is not seen.
	const char *path = std::getenv( "PATH" );
	// Ends the test on a host without PATH, because comparing a string with the null pointer
	// further down would be undefined.
	ASSERT_NE( path, nullptr );
	setenv( "KORVEL_CONTEXT_TEST_LATE", "late", 1 );

	ContextPtr c = new Context;
	EXPECT_EQ( c->substitute( "${PATH}", StringAlgo::AllSubstitutions ), path );
	EXPECT_EQ( c->substitute( "${KORVEL_CONTEXT_TEST_LATE}", StringAlgo::AllSubstitutions ), "" );

	// The context wins over the environment.
	c->set( "PATH", std::string( "mine" ) );
	EXPECT_EQ( c->substitute( "${PATH}", StringAlgo::AllSubstitutions ), "mine" );

	const Context::SubstitutionProvider provider( c.get() );
	bool recurse = false;
	c->remove( "PATH" );
	// The provider was made while the context still had its own PATH, so this also shows that it
	// looks variables up when asked and keeps no earlier value.
	EXPECT_EQ( provider.variable( "PATH", recurse ), path );
	// Text from the environment is not expanded again, unlike a string held by the context.
	EXPECT_FALSE( recurse );
}

TEST( ContextScopeTest, SubstitutionFrame )
{
	struct Case { float frame; int expected; };
	// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Frames beyond the range of
	// int are clamped to its ends and NaN becomes 0, since converting such floats directly would
	// be undefined.
	const Case cases[] = {
		{ 2.5f, 3 }, { -2.5f, -3 }, { 2.4f, 2 }, { -2.4f, -2 }, { 0.5f, 1 }, { 0, 0 },
		{ 1e20f, std::numeric_limits<int>::max() },
		{ -1e20f, std::numeric_limits<int>::min() },
		{ std::numeric_limits<float>::quiet_NaN(), 0 },
	};
	ContextPtr c = new Context;
	const Context::SubstitutionProvider provider( c.get() );
	for( const Case &testCase : cases )
	{
		c->setFrame( testCase.frame );
		EXPECT_EQ( provider.frame(), testCase.expected ) << testCase.frame;
	}

	// An int is not converted to a frame: the variable has to hold a float, and one of another
	// type is reported differently from a missing one.
	c->set( "frame", 1 );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { provider.frame(); }, "Context variable is not of type \"FloatData\"" );
	c->remove( "frame" );
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { provider.frame(); }, "Context has no variable named \"frame\"" );
}
