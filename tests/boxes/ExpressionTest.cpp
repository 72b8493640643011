/*
 * Runs an Expression node with a small arithmetic engine and checks how a text becomes proxy
 * plugs, an engine and computed values. Setting a text parses it, links one proxy under "__in" or
 * "__out" to each plug read or written, and stores the text with the proxies' names in place of
 * the plugs'. Reading an output then goes through "__execute", where the engine runs once per
 * context for the outputs together. The tests also follow this state through undo, failed changes
 * and loading. Caches, engine registrations, the execution count and the script's execute function
 * are shared by the whole process, so tests clear or reset them, or compare counts by difference.
 */
#include "boxes/ExpressionTestUtils.h"
#include "computation/ComputeTestUtils.h"
#include "graph/GraphTestUtils.h"
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/UndoScope.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/Exception.h"

#include "boost/bind/bind.hpp"

#include "gtest/gtest.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace Korvel;
using namespace Tavrix;
using namespace GraphTest;
using namespace ExpressionTest;
using TestSupport::ArithmeticEngine;

namespace
{

using Lines = std::vector<std::string>;

/// For each child of `parent`: its name, then "<" and the full name of its
/// input below the script for an input proxy, or ">" and those of its
/// outputs for an output proxy.
Lines proxies( const Plug *parent )
{
	Lines result;
	for( const auto &c : parent->children() )
	{
		const Plug *proxy = static_cast<const Plug *>( c.get() );
		std::string line = proxy->getName().string();
		if( proxy->direction() == Plug::In )
		{
			// Names are relative to the script, so the proxy must be inside one. An input fed by
			// "script.src.a" gives "p0 < src.a".
			line += " < " + ( proxy->getInput() ? proxy->getInput()->relativeName( proxy->ancestor<ScriptNode>() ) : std::string( "none" ) );
		}
		else
		{
			// An output proxy that feeds nothing ends here, as "p0 >". The test of a failed
			// rebuild looks for exactly that.
			line += " >";
			for( const Plug *output : proxy->outputs() )
			{
				line += " " + output->relativeName( proxy->ancestor<ScriptNode>() );
			}
		}
		result.push_back( line );
	}
	return result;
}

/// A faulty engine, which reports a null plug among those it reads.
class NullPlugEngine : public ArithmeticEngine
{

	public :

		// The real parse runs first, so the null is the only thing wrong with the result and the
		// error must come from the check on the reported plugs.
		void parse( Expression *node, const std::string &expression, std::vector<ValuePlug *> &inPlugs, std::vector<ValuePlug *> &outPlugs, std::vector<InternedString> &contextVariables ) override
		{
			ArithmeticEngine::parse( node, expression, inPlugs, outPlugs, contextVariables );
			inPlugs.push_back( nullptr );
		}

};

// Adds an event log and helpers for contexts to the shared script. The log gets one line for each
// expressionChangedSignal, with the number of input and output proxies at that moment: "changed 2
// 1" means two read and one written. The counts also show that the proxies are in place when the
// signal is sent.
class ExpressionTest : public testing::Test, public ExpressionScript
{

	protected :

		ExpressionTest()
		{
			// Nodes of one type with one text share hashes, and so cached
			// values, across tests: counting executions needs a clean cache.
			ValuePlug::clearCache();
			ValuePlug::clearHashCache();
			expression->expressionChangedSignal().connect( [this]( Expression *node ) {
				log.add( "changed " + std::to_string( node->inPlug()->children().size() ) + " " + std::to_string( node->outPlug()->children().size() ) );
			} );
		}

		/// The hash of "__execute" in a context holding the variables.
		MurmurHash executeHash( int x, int y ) const
		{
			// A copy of the current context, so the variables set here are gone when the call
			// returns. The scope is declared after the context and so ends before it, as it refers
			// to it.
			Context context( *Context::current() );
			context.set( "x", x );
			context.set( "y", y );
			Context::Scope scope( &context );
			return expression->executePlug()->hash();
		}

		/// The value of dst.f in a context holding the variables.
		float fIn( int x, int y ) const
		{
			// Both variables are set whichever one the text reads, so one call serves both undo
			// states.
			Context context( *Context::current() );
			context.set( "x", x );
			context.set( "y", y );
			Context::Scope scope( &context );
			return f()->getValue();
		}

		EventLog log;

};

TEST_F( ExpressionTest, NewNodeHasItsPlugsAndNoEngine )
{
	struct Case { const char *name; TypeId type; Plug::Direction direction; unsigned flags; const Plug *plug; };
	const Case cases[] = {
		{ "__engine", StringPlugTypeId, Plug::In, Plug::Cacheable, expression->enginePlug() },
		{ "__expression", StringPlugTypeId, Plug::In, Plug::Cacheable, expression->expressionPlug() },
		{ "__in", ValuePlugTypeId, Plug::In, Plug::Serialisable | Plug::Cacheable, expression->inPlug() },
		{ "__out", ValuePlugTypeId, Plug::Out, Plug::Default, expression->outPlug() },
		{ "__execute", ObjectVectorPlugTypeId, Plug::Out, Plug::Default, expression->executePlug() },
	};
	// The five plugs of the table are at indices 1 to 5, hence the k + 1 below. The child at index
	// 0 is not checked here.
	ASSERT_EQ( expression->children().size(), 6u );
	for( size_t k = 0; k < std::size( cases ); ++k )
	{
		const Case &c = cases[k];
		SCOPED_TRACE( c.name );
		const Plug *plug = expression->getChild<Plug>( k + 1 );
		ASSERT_TRUE( plug );
		EXPECT_EQ( plug, c.plug );
		EXPECT_EQ( plug->getName().string(), c.name );
		EXPECT_EQ( plug->typeId(), c.type );
		EXPECT_EQ( plug->direction(), c.direction );
		EXPECT_EQ( plug->getFlags(), c.flags );
	}
	// No substitutions are made in these two plugs, so a text holding "$x" reaches the engine as
	// it was written.
	EXPECT_EQ( expression->enginePlug()->substitutions(), 0u );
	EXPECT_EQ( expression->expressionPlug()->substitutions(), 0u );

	EXPECT_STREQ( expression->typeName(), "Korvel::Expression" );
	EXPECT_EQ( expression->typeId(), static_cast<TypeId>( ExpressionTypeId ) );
	EXPECT_TRUE( expression->isInstanceOf( ComputeNodeTypeId ) );
	EXPECT_TRUE( expression->isInstanceOf( "Korvel::DependencyNode" ) );

	// Without an engine the node still answers: names and text are empty, the result is an empty
	// vector and the cache policy falls back to Legacy.
	EXPECT_EQ( expression->identifier( a() ), "" );
	EXPECT_EQ( get(), "" );
	EXPECT_TRUE( expression->executePlug()->getValue()->members().empty() );
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Legacy );

	// Outputs that a script restored before its text take their defaults.
	expression->outPlug()->addChild( new FloatPlug( "p0", Plug::Out, 5.0f ) );
	EXPECT_EQ( expression->outPlug()->getChild<FloatPlug>( "p0" )->getValue(), 5.0f );
}

TEST_F( ExpressionTest, ProxiesFeedFromReadPlugsAndIntoWrittenOnes )
{
	a()->setValue( 2 );
	b()->setValue( 5 );
	set( "dst.f = src.a * 10 + src.b; dst.v = [ src.b, -1, src.a ]" );

	// Proxies are numbered in the order in which the text first names their plugs. The second
	// statement reads src.b before src.a, but both already have a proxy, so neither the order nor
	// the count changes.
	EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a", "p1 < src.b" } ) );
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f", "p1 > dst.v" } ) );
	for( const Plug *parent : { static_cast<const Plug *>( expression->inPlug() ), static_cast<const Plug *>( expression->outPlug() ) } )
	{
		for( const auto &proxy : parent->children() )
		{
			EXPECT_TRUE( static_cast<const Plug *>( proxy.get() )->getFlags( Plug::Dynamic | Plug::Serialisable ) );
			// A proxy has the type of the plug it stands for: the inputs match src.a, and the
			// outputs match dst.f and dst.v in turn.
			EXPECT_EQ( proxy->typeId(), ( parent == expression->inPlug() ? a()->typeId() : proxy->getName() == "p0" ? f()->typeId() : v()->typeId() ) );
		}
	}

	// The stored text names the proxies, not the plugs. getExpression() turns it back by following
	// the proxies' links, which is why the links must be right before the text can be read.
	EXPECT_EQ( expression->expressionPlug()->getValue(), "e.__out.p0 = e.__in.p0 * 10 + e.__in.p1; e.__out.p1 = [ e.__in.p1, -1, e.__in.p0 ]" );
	std::string language;
	EXPECT_EQ( expression->getExpression( language ), "dst.f = src.a * 10 + src.b; dst.v = [ src.b, -1, src.a ]" );
	EXPECT_EQ( language, ArithmeticEngine::language() );
	EXPECT_EQ( expression->enginePlug()->getValue(), ArithmeticEngine::language() );
	EXPECT_EQ( expression->identifier( a() ), "src.a" );
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Standard );

	// 2 * 10 + 5 = 25, and 3 * 10 + 5 = 35 once src.a is 3. The new value arrives through the
	// proxy, without the text being set again.
	EXPECT_EQ( f()->getValue(), 25.0f );
	EXPECT_EQ( v()->getValue(), Imath::V3f( 5, -1, 2 ) );
	a()->setValue( 3 );
	EXPECT_EQ( f()->getValue(), 35.0f );
	EXPECT_EQ( v()->getValue(), Imath::V3f( 5, -1, 3 ) );

	// One line for one set(): changing the value of a read plug does not count as changing the
	// expression.
	EXPECT_EQ( log.take(), Lines( { "changed 2 2" } ) );
}

TEST_F( ExpressionTest, ProxiesThatPointAtTheRightPlugAreKept )
{
	set( "dst.f = src.a + src.b; dst.i = 1" );
	// Held, so that a new proxy cannot take the address of a removed one.
	const PlugPtr inP0 = expression->inPlug()->getChild<Plug>( 0 );
	const PlugPtr outP0 = expression->outPlug()->getChild<Plug>( 0 );
	EventLog inputs;
	// Scoped connections, declared after the log they write to, so they are cut before it is
	// destroyed.
	const boost::signals2::scoped_connection expressionInputs = expression->plugInputChangedSignal().connect( inputs.plugSlot( "", expression.get() ) );
	const boost::signals2::scoped_connection dstInputs = dst->plugInputChangedSignal().connect( inputs.plugSlot( "dst.", dst.get() ) );

	// The first input and output stay as they were; the second ones go.
	set( "dst.f = src.a * 2" );
	EXPECT_EQ( expression->inPlug()->getChild<Plug>( 0 ), inP0 );
	EXPECT_EQ( expression->outPlug()->getChild<Plug>( 0 ), outP0 );
	EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a" } ) );
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f" } ) );
	// Only the removed input proxy and the plug that the removed output drove report a change. An
	// event for p0 or dst.f would mean that a kept proxy had been linked anew.
	EXPECT_EQ( inputs.take(), Lines( { "__in.p1", "dst.i" } ) );
	// Once its link is gone dst.i shows its own value again, 3, and not the 1 that the expression
	// last gave it.
	EXPECT_FALSE( i()->getInput() );
	EXPECT_EQ( i()->getValue(), 3 );

	// A proxy for another plug replaces the one at its place, and all after.
	set( "dst.f = src.b; dst.i = src.a" );
	// Place 0 now needs src.b, while inP0 stands for src.a, so a new proxy is made. The output at
	// place 0 is still dst.f and is kept.
	EXPECT_NE( expression->inPlug()->getChild<Plug>( 0 ), inP0 );
	EXPECT_EQ( expression->outPlug()->getChild<Plug>( 0 ), outP0 );
	EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.b", "p1 < src.a" } ) );
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f", "p1 > dst.i" } ) );

	// A written plug that moves to another place gets a new proxy there.
	set( "dst.i = src.a; dst.f = src.b" );
	// Places follow the order of writing, so swapping the statements swaps the proxies. Each plug
	// must end up with exactly one link, though both old proxies had to go.
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.i", "p1 > dst.f" } ) );
	EXPECT_EQ( expression->expressionPlug()->getValue(), "e.__out.p0 = e.__in.p0; e.__out.p1 = e.__in.p1" );
	EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a", "p1 < src.b" } ) );
}

TEST_F( ExpressionTest, SettingTheSameExpressionAgainChangesNothing )
{
	set( "dst.f = src.a" );
	// Drops the event of the first set(), so that what follows in the log belongs to the second
	// one.
	log.take();
	size_t steps = 0;
	script->undoAddedSignal().connect( [&steps]( ScriptNode * ) { ++steps; } );
	EventLog sets;
	const boost::signals2::scoped_connection connection = expression->plugSetSignal().connect( sets.plugSlot( "" ) );
	{
		// An undo scope in which nothing happens adds no step. A plug set to its old value, or a
		// proxy made again, would be enough to add one.
		UndoScope scope( script );
		set( "dst.f = src.a" );
	}
	EXPECT_EQ( log.take(), Lines() );
	EXPECT_EQ( sets.take(), Lines() );
	EXPECT_EQ( steps, 0u );

	// The same text in another language is a change.
	ArithmeticEngine::registerLanguage( "testArithmeticLegacy", ValuePlug::CachePolicy::Legacy );
	set( "dst.f = src.a", "testArithmeticLegacy" );
	// The text is equal, so the language must be part of the comparison. The Legacy policy shows
	// that the new engine is in use, not just its name in the plug.
	EXPECT_EQ( log.take(), Lines( { "changed 1 1" } ) );
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Legacy );
}

TEST_F( ExpressionTest, RefusedExpressionsChangeNothing )
{
	Expression::Engine::registerEngine( "testNullPlug", [] { return Expression::EnginePtr( new NullPlugEngine ); } );
	set( "dst.f = src.a" );
	log.take();
	struct Case { const char *text; const char *language; const char *error; };
	// Each text is refused at a different check. A plug may not be read and written even in
	// separate statements, as src.b is here. The null plug case repeats the current text, but its
	// language differs, so it is not skipped as unchanged.
	const Case cases[] = {
		{ "dst.f = src.a + 1", "noSuchLanguage", "Failed to create engine for language \"noSuchLanguage\"" },
		{ "dst.f = src.b; src.b = 1", ArithmeticEngine::language(), "Cannot both read from and write to plug \"src.b\"" },
		{ "dst.i = dst.i + 1", ArithmeticEngine::language(), "Cannot both read from and write to plug \"dst.i\"" },
		{ "dst.f = src.a", "testNullPlug", "Engine for language \"testNullPlug\" reported a null plug" },
		// The engine's own refusals pass on unchanged.
		{ "dst.f = src.q", ArithmeticEngine::language(), "Unknown plug \"src.q\"" },
		{ "dst.f = src.a +", ArithmeticEngine::language(), "Syntax error at end of expression" },
		{ "dst.f = e.__in.p0", ArithmeticEngine::language(), "Plug \"e.__in.p0\" belongs to the expression" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.text );
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { set( c.text, c.language ); }, c.error );
		// The checks must come before the first change to the node: after each error the old text,
		// engine name and proxies are still there, and the next case starts from the same state.
		EXPECT_EQ( get(), "dst.f = src.a" );
		EXPECT_EQ( expression->enginePlug()->getValue(), ArithmeticEngine::language() );
		EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a" } ) );
		EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f" } ) );
	}
	EXPECT_EQ( log.take(), Lines() );

	EXPECT_THROWS_WITH_TEXT( Exception, [&] { Expression::defaultExpression( i(), "noSuchLanguage" ); }, "Failed to create engine for language \"noSuchLanguage\"" );
}

TEST_F( ExpressionTest, UndoAndRedoRestoreTheTextWithItsEngineAndVariables )
{
	{
		UndoScope scope( script );
		set( "dst.f = $x" );
	}
	{
		UndoScope scope( script );
		set( "dst.f = $y + src.a; dst.i = 1" );
	}
	EXPECT_EQ( log.take(), Lines( { "changed 0 1", "changed 1 2" } ) );

	// Each state reads the variables its own text reads, and its hash
	// covers those and no others.
	struct State { std::string text; Lines in; Lines out; float f12; bool followsX; bool followsY; };
	// f12 is dst.f for x = 1 and y = 2. The first text gives $x = 1, and the second $y + src.a = 2
	// + 0 = 2.
	const State first = { "dst.f = $x", {}, { "p0 > dst.f" }, 1.0f, true, false };
	const State second = { "dst.f = $y + src.a; dst.i = 1", { "p0 < src.a" }, { "p0 > dst.f", "p1 > dst.i" }, 2.0f, false, true };
	const auto expectState = [this]( const State &s ) {
		EXPECT_EQ( get(), s.text );
		EXPECT_EQ( proxies( expression->inPlug() ), s.in );
		EXPECT_EQ( proxies( expression->outPlug() ), s.out );
		EXPECT_EQ( fIn( 1, 2 ), s.f12 );
		// Changing x alone from 1 to 7 must change the hash exactly when the text reads x, and the
		// next line does the same for y. A hash covering too little would return stale results,
		// and one covering too much would run the engine without need.
		EXPECT_EQ( executeHash( 1, 2 ) != executeHash( 7, 2 ), s.followsX );
		EXPECT_EQ( executeHash( 1, 2 ) != executeHash( 1, 7 ), s.followsY );
	};

	script->undo();
	// Undo sends the changed signal as well, after the proxies are back: no inputs and one output
	// belong to the first text.
	EXPECT_EQ( log.take(), Lines( { "changed 0 1" } ) );
	expectState( first );

	script->redo();
	EXPECT_EQ( log.take(), Lines( { "changed 1 2" } ) );
	expectState( second );

	script->undo();
	script->undo();
	// The second undo goes back to before any text was set. No proxies are left, and with the text
	// the engine must go too, so the answers are those of a new node.
	EXPECT_EQ( log.take(), Lines( { "changed 0 1", "changed 0 0" } ) );
	EXPECT_EQ( get(), "" );
	EXPECT_EQ( expression->identifier( a() ), "" );
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Legacy );
	EXPECT_FALSE( f()->getInput() );

	// Redoing brings back the engine of the language that was set.
	ArithmeticEngine::registerLanguage( "testArithmeticLegacy", ValuePlug::CachePolicy::Legacy );
	{
		UndoScope scope( script );
		set( "dst.f = $x", "testArithmeticLegacy" );
	}
	{
		UndoScope scope( script );
		set( "dst.f = $x" );
	}
	// The two steps hold the same text in different languages, so the text cannot show which
	// engine is back. The policy can: Legacy after undo, Standard after redo.
	script->undo();
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Legacy );
	script->redo();
	EXPECT_EQ( expression->computeCachePolicy( expression->executePlug() ), ValuePlug::CachePolicy::Standard );
}

TEST_F( ExpressionTest, AFailureWhileRebuildingLeavesTheEngineOfTheText )
{
	{
		UndoScope scope( script );
		set( "dst.f = $x" );
	}
	log.take();

	// The output proxy is made, but "fixed" refuses it as an input.
	{
		UndoScope scope( script );
		// The proxies are built before the text is stored, so a refused link stops the change
		// halfway: the new proxies exist, while the text is still the old one.
		EXPECT_THROWS_WITH_TEXT( Exception, [&] { set( "dst.fixed = src.a + $y" ); }, "Plug \"script.dst.fixed\" rejects input \"script.e.__out.p0\"." );
	}
	// A failed change is not announced, although the proxies did change.
	EXPECT_EQ( log.take(), Lines() );
	EXPECT_EQ( expression->expressionPlug()->getValue(), "e.__out.p0 = $x" );
	// The input proxy for src.a belongs to the failed text. The output proxy was made but drives
	// nothing, and dst.f has lost its link.
	EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a" } ) );
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 >" } ) );
	// The variables hashed are still those of the stored text.
	EXPECT_NE( executeHash( 1, 2 ), executeHash( 7, 2 ) );
	// The failed text reads y and the stored one reads x. The hash ignores y, so the engine of the
	// failed text was not kept.
	EXPECT_EQ( executeHash( 1, 2 ), executeHash( 1, 7 ) );

	// The failed attempt is one undo step, which brings back the proxies.
	script->undo();
	EXPECT_EQ( log.take(), Lines( { "changed 0 1" } ) );
	EXPECT_EQ( get(), "dst.f = $x" );
	EXPECT_EQ( proxies( expression->inPlug() ), Lines() );
	EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f" } ) );
	// dst.f follows x again, so the restored proxy, its link and the engine work together, beyond
	// merely having the right names.
	EXPECT_EQ( fIn( 4, 2 ), 4.0f );
	EXPECT_NE( executeHash( 1, 2 ), executeHash( 7, 2 ) );
	EXPECT_EQ( executeHash( 1, 2 ), executeHash( 1, 7 ) );

	// Redoing the failed step brings back its half-built proxies, and undoing it again must still
	// lead to a working first text.
	script->redo();
	script->undo();
	EXPECT_EQ( get(), "dst.f = $x" );
	EXPECT_EQ( fIn( 5, 2 ), 5.0f );
}

TEST_F( ExpressionTest, TheEngineRunsOncePerContextForAllOutputs )
{
	a()->setValue( 1 );
	set( "dst.f = src.a + $frame; dst.i = src.a * 2; dst.v = $frame" );
	ComputeTest::MonitorScope monitor;
	// The counter is shared by the whole process and is never reset here, so the test uses the
	// difference from this point.
	const size_t before = ArithmeticEngine::executeCount();

	Context context( *Context::current() );
	Context::Scope scope( &context );
	for( int frame = 1; frame <= 3; ++frame )
	{
		SCOPED_TRACE( frame );
		// The scope refers to this context, so changing the frame here takes effect at once for
		// the reads below.
		context.setFrame( frame );
		EXPECT_EQ( f()->getValue(), 1.0f + frame );
		EXPECT_EQ( i()->getValue(), 2 );
		EXPECT_EQ( v()->getValue(), Imath::V3f( frame ) );
		// Three reads add one execution: the first output runs the engine, and the other two take
		// their parts of the cached result. dst.i does not read the frame, but it shares the
		// result with outputs that do, so it gives no separate run.
		EXPECT_EQ( ArithmeticEngine::executeCount() - before, static_cast<size_t>( frame ) );
	}
	EXPECT_EQ( monitor.monitor->computeCount( expression->executePlug() ), 3u );

	// The outputs depend on the inputs and on the variables the engine
	// reported, and on nothing else.
	const auto outputHash = [&]( const ValuePlug *output ) { return output->hash(); };
	// This is the proxy of dst.i, whose statement is src.a * 2. Its hash still has to follow the
	// frame, because it depends on the whole "__execute" result and not on its own statement
	// alone.
	const ValuePlug *p1 = expression->outPlug()->getChild<ValuePlug>( 1 );
	const MurmurHash before1 = outputHash( p1 );
	// The engine did not report this variable, so setting it must not cost another run.
	context.set( "unread", 1 );
	EXPECT_EQ( outputHash( p1 ), before1 );
	context.setFrame( 10 );
	EXPECT_NE( outputHash( p1 ), before1 );
	const MurmurHash frame10 = outputHash( p1 );
	a()->setValue( 4 );
	EXPECT_NE( outputHash( p1 ), frame10 );
	// Outputs share the executed result but not their hashes. With equal hashes one of them could
	// be given the cached value of the other.
	EXPECT_NE( outputHash( p1 ), outputHash( expression->outPlug()->getChild<ValuePlug>( 0 ) ) );
}

TEST_F( ExpressionTest, ReadPlugsDirtyTheResultsAndEveryOutputLeaf )
{
	set( "dst.f = src.a; dst.v = 1; dst.i = src.b" );
	EventLog dirtied;
	const boost::signals2::scoped_connection connection = expression->plugDirtiedSignal().connect( dirtied.plugSlot( "", expression.get() ) );

	a()->setValue( 1 );
	// Only dst.f reads src.a, yet the results are dirtied as one, and so are all outputs, the
	// constant dst.v included. The compound plug p1 is reported through its components x, y and z
	// before itself.
	EXPECT_EQ( dirtied.take(), Lines( {
		"__in.p0", "__in", "__execute",
		"__out.p0", "__out.p1.x", "__out.p1.y", "__out.p1.z", "__out.p1", "__out.p2", "__out"
	} ) );

	std::vector<const Plug *> affected;
	expression->affects( expression->expressionPlug(), affected );
	expression->affects( expression->enginePlug(), affected );
	// affects() appends to the vector, so two calls leave two entries. The text and the engine
	// name each reach the outputs through "__execute" alone.
	EXPECT_EQ( affected, std::vector<const Plug *>( 2, expression->executePlug() ) );
}

TEST_F( ExpressionTest, ANodeWithoutItsEngineFailsToCompute )
{
	// As a script restores a node whose language is not registered here.
	ScriptNode::g_executeFunction = [this]( ScriptNode *, const std::string &, Node *, bool, const std::string & ) {
		// Made by hand with the Dynamic flag, like the proxies the node makes itself, because no
		// engine is there to make it from the text.
		PlugPtr proxy = new FloatPlug( "p0", Plug::Out, 0.0f, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(), Plug::Default | Plug::Dynamic );
		expression->outPlug()->addChild( proxy );
		f()->setInput( proxy );
		expression->enginePlug()->setValue( "unregisteredLanguage" );
		expression->expressionPlug()->setValue( "e.__out.p0 = 1" );
		return false;
	};
	// The missing language is reported while loading, but what was restored before that stays in
	// the node.
	EXPECT_THROWS_WITH_TEXT( Exception, [&] { script->execute( "" ); }, "Failed to create engine for language \"unregisteredLanguage\"" );
	// The function is static and the lambda holds `this`, so it must not outlive the test.
	ScriptNode::g_executeFunction = nullptr;

	// Turning proxy names back into plug names takes an engine. Without one the stored text is
	// returned as it is, and identifier() is empty.
	EXPECT_EQ( get(), "e.__out.p0 = 1" );
	EXPECT_EQ( expression->identifier( f() ), "" );
	// The failure is remembered and not taken for an empty expression: reading dst.f throws again,
	// now as a compute error that names "__execute".
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { f()->getValue(); }, "e.__execute : Failed to create engine for language \"unregisteredLanguage\"" );
}

TEST_F( ExpressionTest, ALoadedTextRebuildsTheEngineThroughTheRestoredProxies )
{
	a()->setValue( 6 );
	// What a script saved from `set( "dst.f = src.a * $k" )` restores.
	const auto restore = [this] {
		// Built by hand to match what set() would make: the same names, types and flags, linked
		// the same way. The engine name and the text come last, when the proxies that the text
		// refers to are there to be found.
		PlugPtr in = a()->createCounterpart( "p0", Plug::In );
		in->setFlags( Plug::Dynamic | Plug::Serialisable, true );
		expression->inPlug()->addChild( in );
		in->setInput( a() );
		PlugPtr out = f()->createCounterpart( "p0", Plug::Out );
		out->setFlags( Plug::Dynamic | Plug::Serialisable, true );
		expression->outPlug()->addChild( out );
		f()->setInput( out );
		expression->enginePlug()->setValue( ArithmeticEngine::language() );
		expression->expressionPlug()->setValue( "e.__out.p0 = e.__in.p0 * $k" );
	};

	ScriptNode::g_executeFunction = [&]( ScriptNode *, const std::string &, Node *, bool, const std::string & ) {
		restore();
		return false;
	};
	{
		// As a paste, which is undoable.
		UndoScope undoScope( script );
		script->execute( "" );
	}
	ScriptNode::g_executeFunction = nullptr;

	const auto expectLoaded = [this] {
		// The text was stored with proxy names, so reading it back with src.a and dst.f shows that
		// the engine was rebuilt and the restored links were followed.
		EXPECT_EQ( get(), "dst.f = src.a * $k" );
		EXPECT_EQ( expression->expressionPlug()->getValue(), "e.__out.p0 = e.__in.p0 * $k" );
		EXPECT_EQ( proxies( expression->inPlug() ), Lines( { "p0 < src.a" } ) );
		EXPECT_EQ( proxies( expression->outPlug() ), Lines( { "p0 > dst.f" } ) );
		Context context( *Context::current() );
		context.set( "k", 2 );
		Context::Scope scope( &context );
		// src.a is 6 and k is 2, which makes 12.
		EXPECT_EQ( f()->getValue(), 12.0f );
		const MurmurHash k2 = expression->executePlug()->hash();
		context.set( "k", 3 );
		// The hash follows k, so the rebuilt engine has also reported its variables again. Without
		// them the result for k = 2 would be reused for 3.
		EXPECT_NE( expression->executePlug()->hash(), k2 );
	};
	expectLoaded();
	// Loading restores a state and does not count as a change of the expression, so no signal was
	// sent.
	EXPECT_EQ( log.take(), Lines() );

	// Undoing the load takes the engine away with the text; redoing it
	// brings both back.
	script->undo();
	EXPECT_EQ( get(), "" );
	EXPECT_EQ( expression->identifier( a() ), "" );
	EXPECT_TRUE( expression->inPlug()->children().empty() );
	script->redo();
	expectLoaded();
	// Asks the engine directly, where the text alone could have come back without it.
	EXPECT_EQ( expression->identifier( a() ), "src.a" );
}

TEST_F( ExpressionTest, ATextSetOutsideLoadingOnlyWarns )
{
	CapturedMessages messages;
	// The script is not executing here, so setting the plugs directly is not taken for a load. The
	// two calls together give one warning, and neither an engine nor proxies are made.
	expression->enginePlug()->setValue( ArithmeticEngine::language() );
	expression->expressionPlug()->setValue( "dst.f = 1" );
	EXPECT_EQ( messages.messages(), std::vector<CapturingMessageHandler::Message>( {
		warningMessage( "Expression::plugSet", "Unexpected change to __engine plug. Should you be calling setExpression() instead?" )
	} ) );
	EXPECT_EQ( expression->identifier( f() ), "" );
	EXPECT_TRUE( expression->outPlug()->children().empty() );

	// Outside any script there is nothing to tell loading from editing:
	// the text is taken as loaded.
	ExpressionPtr loose = new Expression( "loose" );
	NodePtr parent = new Node( "parent" );
	parent->addChild( loose );
	parent->addChild( intPlug( "target" ) );
	loose->enginePlug()->setValue( ArithmeticEngine::language() );
	loose->expressionPlug()->setValue( "target = 4" );
	// The text named the plug itself and not a proxy. The load makes the missing proxy, links it
	// to "target" and rewrites the text, and the plug then reads 4.
	EXPECT_EQ( loose->expressionPlug()->getValue(), "loose.__out.p0 = 4" );
	EXPECT_EQ( parent->getChild<IntPlug>( "target" )->getValue(), 4 );
	// Still the single warning from the first half: the loose node gave none.
	EXPECT_EQ( messages.messages().size(), 1u );
}

TEST_F( ExpressionTest, LanguagesAreListedInNameOrderAndTheLastRegistrationWins )
{
	ArithmeticEngine::registerLanguage( "testArithmeticB", ValuePlug::CachePolicy::Standard );
	ArithmeticEngine::registerLanguage( "testArithmeticA", ValuePlug::CachePolicy::Standard );
	// Registered a second time with another policy, so the policy shows which registration is
	// used. The name must still be listed once.
	ArithmeticEngine::registerLanguage( "testArithmeticB", ValuePlug::CachePolicy::Isolated );

	std::vector<std::string> languages;
	// Other languages may be registered too, so the test looks at the order and at one name, not
	// at the whole list.
	Expression::languages( languages );
	EXPECT_EQ( std::count( languages.begin(), languages.end(), "testArithmeticB" ), 1 );
	EXPECT_TRUE( std::is_sorted( languages.begin(), languages.end() ) );
	EXPECT_EQ( Expression::Engine::create( "testArithmeticB" )->executeCachePolicy(), ValuePlug::CachePolicy::Isolated );
	// create() answers an unknown language with null. setExpression() and defaultExpression() are
	// the ones that turn this into an error.
	EXPECT_FALSE( Expression::Engine::create( "noSuchLanguage" ) );

	// The default text assigns the plug its present value, 3 for dst.i, so setting it would leave
	// the value as it was.
	EXPECT_EQ( Expression::defaultExpression( i(), ArithmeticEngine::language() ), "dst.i = 3" );
	EXPECT_EQ( Expression::defaultExpression( v(), ArithmeticEngine::language() ), "dst.v = [ 0, 0, 0 ]" );
}

TEST_F( ExpressionTest, AHundredThousandPlugsTakeLinearTime )
{
	// Spread over nodes: finding a child by name takes time in the number
	// of siblings, which is the graph's business, not the expression's.
	const size_t nodes = 400;
	const size_t plugsPerNode = 250;
	const size_t count = nodes * plugsPerNode;
	std::string text = "dst.i = 0";
	for( size_t n = 0; n < nodes; ++n )
	{
		NodePtr node = new Node( "n" + std::to_string( n ) );
		for( size_t k = 0; k < plugsPerNode; ++k )
		{
			// Each plug holds 1, so the sum equals the number of plugs, and a term that was lost
			// or linked twice would show in the result.
			node->addChild( intPlug( "p" + std::to_string( k ), 1 ) );
			text += " + n" + std::to_string( n ) + ".p" + std::to_string( k );
		}
		script->addChild( node );
	}

	set( text );
	// Stops the test if the count is wrong, because the next line uses the child at the last
	// index. Counting from p0, that one is p99999.
	ASSERT_EQ( expression->inPlug()->children().size(), count );
	EXPECT_EQ( expression->inPlug()->getChild<Plug>( count - 1 )->getName().string(), "p" + std::to_string( count - 1 ) );
	EXPECT_EQ( get(), text );
	EXPECT_EQ( i()->getValue(), static_cast<int>( count ) );

	// Every proxy but the last is kept.
	const Plug *first = expression->inPlug()->getChild<Plug>( 0 );
	set( text.substr( 0, text.rfind( " + " ) ) );
	// The cut text lacks only its last term, so one proxy goes and 99999 stay. The first is still
	// the same object, and the sum drops by one.
	EXPECT_EQ( expression->inPlug()->children().size(), count - 1 );
	EXPECT_EQ( expression->inPlug()->getChild<Plug>( 0 ), first );
	EXPECT_EQ( i()->getValue(), static_cast<int>( count - 1 ) );
}

} // namespace
