/*
 * Checks which row of a spreadsheet a selector picks, by building small tables, setting the
 * selector and reading the row index in a chosen context. Index 0 stands for the default row, so
 * the names handed to the helper start at index 1. A selector of "${scene:path}" is matched as a
 * path, the other selectors here as text after substitution. Later tests count hashes and computes
 * through a monitor, to pin down that the table of names is built once and shared between
 * contexts, while the index is computed for each of them.
 */
#include "computation/ComputeTestUtils.h"
#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/nodes/Spreadsheet.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Exception.h"
#include "Tavrix/SimpleTypedData.h"
#include "Tavrix/StringAlgo.h"
#include "Tavrix/VectorTypedData.h"

#include "gtest/gtest.h"

#include <optional>
#include <string>
#include <vector>

using namespace Korvel;
using ComputeTest::EngineTest;
using ComputeTest::MonitorScope;

namespace
{

using Names = std::vector<std::string>;
using RowPlug = Spreadsheet::RowPlug;

const Tavrix::InternedString g_scenePath( "scene:path" );

/// A spreadsheet with a row for each name, disabled where `enabled` says
/// false.
SpreadsheetPtr sheet( const Names &names, const std::vector<bool> &enabled = {} )
{
	SpreadsheetPtr s = new Spreadsheet( "sheet" );
	for( size_t i = 0; i < names.size(); ++i )
	{
		RowPlug *row = s->rowsPlug()->addRow();
		row->namePlug()->setValue( names[i] );
		// `enabled` may be shorter than `names`: rows past its end keep the state that addRow()
		// gave them, so most tests can leave it out.
		if( i < enabled.size() )
		{
			row->enabledPlug()->setValue( enabled[i] );
		}
	}
	return s;
}

/// A context whose "scene:path" is the path given as text.
Context sceneContext( const std::string &path )
{
	Context context;
	const Tavrix::StringAlgo::MatchPatternPath elements = Tavrix::StringAlgo::matchPatternPath( path, '/' );
	Tavrix::InternedStringVectorDataPtr data = new Tavrix::InternedStringVectorData( elements );
	context.set( g_scenePath, data.get() );
	return context;
}

// Reads the index with `context` current. The scope ends on return, so the caller's own context is
// back in force afterwards.
int rowIndex( const Spreadsheet *s, const Context &context )
{
	Context::Scope scope( &context );
	return s->rowIndexPlug()->getValue();
}

// Returns a copy of the list, because the pointer that holds the data lives just as long as the
// return statement.
Names activeRowNames( const Spreadsheet *s )
{
	return s->activeRowNamesPlug()->getValue()->readable();
}

class SpreadsheetRowSelectionTest : public EngineTest
{
};

TEST_F( SpreadsheetRowSelectionTest, TheLowestMatchingRowIsActive )
{
	struct Case { Names rows; std::vector<bool> enabled; std::string selector; int expected; };
	// Rows 1 and 3 both match "a" in the first case and the lower index, 1, is expected. For "b1"
	// the pattern in row 2 is the first match, and "c" matches nothing and falls back to 0.
	const Case cases[] = {
		{ { "a", "b*", "a" }, {}, "a", 1 },
		{ { "a", "b*", "a" }, {}, "b1", 2 },
		{ { "a", "b*", "a" }, {}, "c", 0 },
		// A pattern above an exact name wins, and the other way round.
		{ { "x*", "xy" }, {}, "xy", 1 },
		{ { "xy", "x*" }, {}, "xy", 1 },
		{ { "xy", "x*" }, {}, "xz", 2 },
		// Disabled rows and empty names never match.
		{ { "a", "a" }, { false, true }, "a", 2 },
		{ { "", "*" }, {}, "", 2 },
		{ { "" }, {}, "", 0 },
		// A space makes alternatives of a name.
		{ { "a b" }, {}, "b", 1 },
		{ { "a b" }, {}, "a b", 0 },
		// Texts are never paths.
		{ { "/a/..." }, {}, "/a/b", 0 },
		{ { "/a/..." }, {}, "/a/...", 1 },
		{ { "/a/b" }, {}, "/a/b", 1 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.selector + " in " + ::testing::PrintToString( c.rows ) );
		// A new node for each case keeps the rows and enabled flags of one case from leaking into
		// the next.
		SpreadsheetPtr s = sheet( c.rows, c.enabled );
		s->selectorPlug()->setValue( c.selector );
		EXPECT_EQ( rowIndex( s.get(), Context() ), c.expected );
	}
}

TEST_F( SpreadsheetRowSelectionTest, TheScenePathIsMatchedAsAPath )
{
	struct Case { Names rows; std::string path; int expected; };
	const Case cases[] = {
		{ { "/a/b", "/a/*", "/a/..." }, "/a/b", 1 },
		{ { "/a/*", "/a/b", "/a/..." }, "/a/b", 1 },
		{ { "/a/...", "/a/*", "/a/b" }, "/a/b", 1 },
		{ { "/x", "/a/..." }, "/a/b/c", 2 },
		{ { "/x", "/a/*" }, "/a/b/c", 0 },
		{ { "a/b" }, "/a/b", 1 },
		{ { "a b" }, "/a b", 1 },
		{ { "a b" }, "/a", 0 },
		{ { "/" }, "/", 1 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.path + " in " + ::testing::PrintToString( c.rows ) );
		SpreadsheetPtr s = sheet( c.rows );
		s->selectorPlug()->setValue( "${scene:path}" );
		EXPECT_EQ( rowIndex( s.get(), sceneContext( c.path ) ), c.expected );
	}

	// Without a scene path, the selector is the empty text.
	SpreadsheetPtr s = sheet( { "", "/a" } );
	// Row 1 has an empty name and so does the selector's text, yet the result is the default row:
	// an empty name is not a match for empty text.
	s->selectorPlug()->setValue( "${scene:path}" );
	EXPECT_EQ( rowIndex( s.get(), Context() ), 0 );

	Context wrongType;
	// An int stands where a vector of interned strings is needed. The error has to name the plug
	// that was being computed as well as the expected type.
	wrongType.set( g_scenePath, 1 );
	const std::string message = std::string( "Context variable is not of type \"" ) + Tavrix::InternedStringVectorData::staticTypeName() + "\"";
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { rowIndex( s.get(), wrongType ); }, "sheet.__rowIndex : " + message );
	// The helper is not used for this read, so the context is made current by hand. Reading the
	// list of names fails on the bad variable too, under its own plug's name.
	Context::Scope scope( &wrongType );
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { s->activeRowNamesPlug()->getValue(); }, "sheet.activeRowNames : " + message );
}

TEST_F( SpreadsheetRowSelectionTest, ADisabledNodeChoosesTheDefaultRow )
{
	SpreadsheetPtr s = sheet( { "a", "*" } );
	s->selectorPlug()->setValue( "a" );
	// Both rows match "a", so a 0 can come from nothing but the disabled node. Enabling it again
	// must bring back row 1, which shows that the earlier result does not stick.
	s->enabledPlug()->setValue( false );
	EXPECT_EQ( rowIndex( s.get(), Context() ), 0 );
	s->enabledPlug()->setValue( true );
	EXPECT_EQ( rowIndex( s.get(), Context() ), 1 );
}

TEST_F( SpreadsheetRowSelectionTest, ActiveRowNamesListTheEnabledNamedRows )
{
	SpreadsheetPtr s = sheet( { "a", "b*", "", "off", "a" }, { true, true, true, false, true } );
	// The empty name and the disabled "off" are dropped. Patterns stay as written, duplicates are
	// kept, and the order is that of the rows.
	EXPECT_EQ( activeRowNames( s.get() ), ( Names{ "a", "b*", "a" } ) );
	// Child 4 is "off", since child 0 is the default row.
	s->rowsPlug()->getChild<RowPlug>( 4 )->enabledPlug()->setValue( true );
	EXPECT_EQ( activeRowNames( s.get() ), ( Names{ "a", "b*", "off", "a" } ) );

	// The list is the table's own, and does not depend on the selector.
	const Tavrix::MurmurHash before = s->activeRowNamesPlug()->hash();
	// Hashes are compared rather than values: an equal hash is what lets the cached list be reused
	// when the selector changes.
	s->selectorPlug()->setValue( "b" );
	EXPECT_EQ( s->activeRowNamesPlug()->hash(), before );
	s->selectorPlug()->setValue( "a" );
	EXPECT_EQ( s->activeRowNamesPlug()->hash(), before );
}

// The selector's variables are taken out of the context in which the table
// is read, so that one table serves every value they take, and each value
// computes its row index once.
TEST_F( SpreadsheetRowSelectionTest, OneTableServesEveryContext )
{
	SpreadsheetPtr s = sheet( { "shot1", "shot2", "shot*" } );
	IntPlugPtr a = new IntPlug( "a" );
	s->rowsPlug()->addColumn( a.get() );
	s->selectorPlug()->setValue( "${shot}" );

	const Tavrix::InternedString shot( "shot" );
	const size_t numContexts = 200;
	// The monitor has to be in place before the first read, or the one build of the table would go
	// uncounted.
	MonitorScope monitorScope;
	std::optional<Tavrix::MurmurHash> firstIndexHash;
	for( size_t i = 0; i < numContexts; ++i )
	{
		Context context;
		context.set( shot, "shot" + std::to_string( i ) );
		Context::Scope scope( &context );
		// "shot1" and "shot2" hit their exact rows first. The rest, such as "shot0" and "shot10",
		// reach row 3 through "shot*".
		const int expected = i == 1 ? 1 : ( i == 2 ? 2 : 3 );
		ASSERT_EQ( s->rowIndexPlug()->getValue(), expected ) << i;
		s->outPlug()->getChild<IntPlug>( "a" )->getValue();
		s->activeRowNamesPlug()->getValue();
		// The hash for "shot0" is kept, and the later ones are compared with that one, not with
		// each other.
		if( firstIndexHash )
		{
			EXPECT_NE( s->rowIndexPlug()->hash(), *firstIndexHash );
		}
		else
		{
			firstIndexHash = s->rowIndexPlug()->hash();
		}
	}
	EXPECT_EQ( monitorScope.monitor->hashCount( s->rowsMapPlug() ), 1u );
	EXPECT_EQ( monitorScope.monitor->computeCount( s->rowsMapPlug() ), 1u );
	// The index depends on the selector's value, so 200 different values take 200 computes,
	// against a single one for the table and for the list of names.
	EXPECT_EQ( monitorScope.monitor->computeCount( s->rowIndexPlug() ), numContexts );
	EXPECT_EQ( monitorScope.monitor->computeCount( s->activeRowNamesPlug() ), 1u );
	// The outputs share the values cached under their cells' hashes: at
	// most one compute per row.
	EXPECT_LE( monitorScope.monitor->computeCount( s->outPlug()->getChild<IntPlug>( "a" ) ), 3u );

	// The scene path is read as a path, and the table without it.
	ValuePlug::clearCache();
	// Both caches are emptied, since a table or hash left from the first half could be reused and
	// the counts of 1 below would not be reached.
	ValuePlug::clearHashCache();
	s->selectorPlug()->setValue( "${scene:path}" );
	// The first monitor is still in scope. A second one starts from zero and so counts the path
	// reads alone.
	MonitorScope pathMonitorScope;
	for( size_t i = 0; i < numContexts; ++i )
	{
		const Context context = sceneContext( "/shot" + std::to_string( i ) );
		// The row names have no leading slash, yet "shot1" matches the path "/shot1" and "shot*"
		// takes the others.
		ASSERT_EQ( rowIndex( s.get(), context ), i == 1 ? 1 : ( i == 2 ? 2 : 3 ) ) << i;
	}
	EXPECT_EQ( pathMonitorScope.monitor->hashCount( s->rowsMapPlug() ), 1u );
	EXPECT_EQ( pathMonitorScope.monitor->computeCount( s->rowsMapPlug() ), 1u );
	EXPECT_EQ( pathMonitorScope.monitor->computeCount( s->rowIndexPlug() ), numContexts );
}

TEST_F( SpreadsheetRowSelectionTest, TheSelectorIsSubstitutedInTheContext )
{
	SpreadsheetPtr s = sheet( { "x-7", "y-#" } );
	Context context;
	context.set( Tavrix::InternedString( "v" ), std::string( "x" ) );
	context.setFrame( 7 );

	struct Case { std::string selector; int expected; };
	// With v as "x" and frame 7, "${v}-#" becomes "x-7", and a missing variable becomes nothing.
	// The name "y-#" becomes "y-7" in the same way, so "y-7" finds row 2. The escaped "y-\#" keeps
	// its "#" and therefore no longer equals that name.
	const Case cases[] = {
		{ "${v}-#", 1 },
		{ "$v-7", 1 },
		{ "${missing}x-7", 1 },
		// The names are substituted too.
		{ "y-7", 2 },
		{ "y-\\#", 0 },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.selector );
		s->selectorPlug()->setValue( c.selector );
		EXPECT_EQ( rowIndex( s.get(), context ), c.expected );
	}

	// Different values hash apart.
	s->selectorPlug()->setValue( "${v}" );
	Tavrix::MurmurHash x;
	{
		// The inner block ends this scope before the context is changed below. Neither "x" nor "y"
		// matches a row, so both indices are 0 and the hashes must differ all the same.
		Context::Scope scope( &context );
		x = s->rowIndexPlug()->hash();
	}
	context.set( Tavrix::InternedString( "v" ), std::string( "y" ) );
	Context::Scope scope( &context );
	EXPECT_NE( s->rowIndexPlug()->hash(), x );
}

TEST_F( SpreadsheetRowSelectionTest, TablesHaveValueSemanticsOfTheirOwn )
{
	SpreadsheetPtr s1 = sheet( { "a", "b*" } );
	SpreadsheetPtr s2 = sheet( { "a", "c*" } );
	SpreadsheetPtr s3 = sheet( { "a", "b*" } );
	Tavrix::ConstObjectPtr t1 = s1->rowsMapPlug()->getValue();
	Tavrix::ConstObjectPtr t2 = s2->rowsMapPlug()->getValue();
	Tavrix::ConstObjectPtr t3 = s3->rowsMapPlug()->getValue();

	// Kept as plain data, by id and name.
	EXPECT_EQ( t1->typeId(), Tavrix::Data::staticTypeId() );
	EXPECT_STREQ( t1->typeName(), "Data" );

	EXPECT_FALSE( t1->isEqualTo( t2.get() ) );
	EXPECT_TRUE( t1->isEqualTo( t3.get() ) );
	// An empty Data object has the same type id, so equality has to look at the contents and not
	// just at the type.
	EXPECT_FALSE( t1->isEqualTo( Tavrix::DataPtr( new Tavrix::Data ).get() ) );
	EXPECT_NE( t1->hash(), t2->hash() );
	EXPECT_EQ( t1->hash(), t3->hash() );

	Tavrix::ObjectPtr copy = t1->copy();
	// Equality is tried from both sides, as each object runs its own comparison.
	EXPECT_TRUE( copy->isEqualTo( t1.get() ) );
	EXPECT_TRUE( t1->isEqualTo( copy.get() ) );
	EXPECT_FALSE( copy->isEqualTo( t2.get() ) );
	EXPECT_EQ( copy->hash(), t1->hash() );

	// Its memory grows with the rows.
	SpreadsheetPtr large = sheet( Names( 100, "name" ) );
	// All 100 rows share one name, so the growth asked for, more than one size_t per row, must
	// come from the rows and not from distinct names.
	EXPECT_GT( large->rowsMapPlug()->getValue()->memoryUsage(), t1->memoryUsage() + 100 * sizeof( size_t ) );
}

// 100,000 rows with KORVEL_TEST_SCALE=5: the table is built in time linear
// in the rows, and each selection costs one lookup.
TEST_F( SpreadsheetRowSelectionTest, ManyRows )
{
	const size_t numRows = 20000 * TestSupport::testScale();
	SpreadsheetPtr s = new Spreadsheet( "sheet" );
	s->rowsPlug()->addRows( numRows );
	for( size_t i = 1; i <= numRows; ++i )
	{
		s->rowsPlug()->getChild<RowPlug>( i )->namePlug()->setValue( "/row" + std::to_string( i ) );
	}
	// The last row gives up its "/row" name for a path pattern, which is why the loop below stops
	// short of numRows.
	s->rowsPlug()->getChild<RowPlug>( numRows )->namePlug()->setValue( "/last/..." );

	s->selectorPlug()->setValue( "${name}" );
	const Tavrix::InternedString name( "name" );
	// At scale 1 the step is 200, giving 100 lookups at rows 1, 201 and so on up to 19801.
	for( size_t i = 1; i < numRows; i += numRows / 100 )
	{
		Context context;
		context.set( name, "/row" + std::to_string( i ) );
		ASSERT_EQ( rowIndex( s.get(), context ), int( i ) );
	}
	s->selectorPlug()->setValue( "${scene:path}" );
	EXPECT_EQ( rowIndex( s.get(), sceneContext( "/row3" ) ), 3 );
	// Matching the pattern in the very last row shows that the path lookup also reaches the end of
	// a long table.
	EXPECT_EQ( rowIndex( s.get(), sceneContext( "/last/a/b" ) ), int( numRows ) );
	EXPECT_EQ( activeRowNames( s.get() ).size(), numRows );
}

} // namespace
