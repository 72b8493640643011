/*
 * Checks where a message goes: to the handler of the innermost scope on the sending thread or,
 * without a scope, to the process-wide default. Capturing handlers record what arrives, so the
 * tests send messages and then compare the records. Tests that replace the default put it back
 * through a guard, since it is shared with the other tests. The last two tests send from worker
 * threads and join them before reading the records.
 */
#include "Tavrix/MessageHandler.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"
#include "Tavrix/FilteredMessageHandler.h"

#include "support/ExpectThrow.h"
#include "support/TestScale.h"

#include "boost/format.hpp"

#include "gtest/gtest.h"

#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;

namespace
{

using Message = CapturingMessageHandler::Message;
using Messages = std::vector<Message>;

/// Puts the process-wide handler back when a test is done with it.
class DefaultHandlerGuard
{
	public :
		DefaultHandlerGuard() : m_previous( MessageHandler::getDefaultHandler() ) {}
		// Restoring in the destructor also covers a test that a failed ASSERT leaves early;
		// otherwise its handler would stay in place for later tests.
		~DefaultHandlerGuard() { MessageHandler::setDefaultHandler( m_previous ); }
	private :
		// Holds a reference, so the previous handler stays alive while another one is installed.
		MessageHandlerPtr m_previous;
};

/// Sent from a static initialiser, before `main` and before the message
/// machinery was used by anything else in this program.
Messages messagesAtLoad()
{
	CapturingMessageHandlerPtr capturing = new CapturingMessageHandler;
	MessageHandler::Scope scope( capturing );
	msg( MessageHandler::Info, "load", "during static initialisation" );
	return capturing->messages();
}

// These constants are filled in before any test runs; the first test can only look at the outcome
// afterwards.
const Messages g_messagesAtLoad = messagesAtLoad();
const bool g_defaultHandlerAtLoad = bool( MessageHandler::getDefaultHandler() );

/// Prefixes each message's context, passing it on through the wrapped
/// handler.
class PrefixingHandler : public FilteredMessageHandler
{
	public :
		using FilteredMessageHandler::FilteredMessageHandler;
		void handle( Level level, const std::string &context, const std::string &message ) override
		{
			// The level and text pass through as they are. Going by way of handler() is what lets
			// such filters be chained.
			handler()->handle( level, "prefix:" + context, message );
		}
};

} // namespace

TEST( MessageHandlerTest, SafeDuringStaticInitialisation )
{
	EXPECT_TRUE( g_defaultHandlerAtLoad );
	EXPECT_EQ( g_messagesAtLoad, Messages( { { MessageHandler::Info, "load", "during static initialisation" } } ) );
}

TEST( MessageHandlerTest, DefaultHandlerReplacement )
{
	DefaultHandlerGuard guard;
	const MessageHandlerPtr original = MessageHandler::getDefaultHandler();
	ASSERT_TRUE( original );
	// No scope is active here, so the current handler is the default one.
	EXPECT_EQ( MessageHandler::currentHandler(), original );

	CapturingMessageHandlerPtr capturing = new CapturingMessageHandler;
	MessageHandler::setDefaultHandler( capturing );
	EXPECT_EQ( MessageHandler::getDefaultHandler(), capturing );
	EXPECT_EQ( MessageHandler::currentHandler(), capturing );

	msg( MessageHandler::Warning, "context", "text" );
	// This overload takes a format object and delivers its finished text, "3 of four".
	msg( MessageHandler::Error, "formatted", boost::format( "%1% of %2%" ) % 3 % "four" );
	MessageHandler::output( MessageHandler::Debug, "output", "direct" );
	EXPECT_EQ(
		capturing->messages(),
		Messages( {
			{ MessageHandler::Warning, "context", "text" },
			{ MessageHandler::Error, "formatted", "3 of four" },
			{ MessageHandler::Debug, "output", "direct" },
		} )
	);

	// Null restores a handler that writes to standard error.
	MessageHandler::setDefaultHandler( nullptr );
	const MessageHandlerPtr restored = MessageHandler::getDefaultHandler();
	ASSERT_TRUE( restored );
	EXPECT_NE( restored, capturing );
	// Capturing has to start before the message is sent, and fetching the text ends it. The checks
	// below look for the level, context and text separately, so the layout between them is free to
	// change.
	testing::internal::CaptureStderr();
	msg( MessageHandler::Warning, "someContext", "someText" );
	const std::string written = testing::internal::GetCapturedStderr();
	EXPECT_NE( written.find( "WARNING" ), std::string::npos ) << written;
	EXPECT_NE( written.find( "someContext" ), std::string::npos ) << written;
	EXPECT_NE( written.find( "someText" ), std::string::npos ) << written;
	// The replaced handler must not have received the message above, so its count stays at three.
	EXPECT_EQ( capturing->messages().size(), 3u );
}

TEST( MessageHandlerTest, ScopesNest )
{
	DefaultHandlerGuard guard;
	CapturingMessageHandlerPtr fallback = new CapturingMessageHandler;
	MessageHandler::setDefaultHandler( fallback );

	CapturingMessageHandlerPtr outer = new CapturingMessageHandler;
	CapturingMessageHandlerPtr inner = new CapturingMessageHandler;
	{
		MessageHandler::Scope outerScope( outer );
		EXPECT_EQ( MessageHandler::currentHandler(), outer );
		msg( MessageHandler::Info, "c", "outer 1" );
		{
			MessageHandler::Scope innerScope( inner );
			EXPECT_EQ( MessageHandler::currentHandler(), inner );
			msg( MessageHandler::Info, "c", "inner" );
			{
				// The same handler may be scoped twice.
				MessageHandler::Scope again( outer );
				// Scoping a handler again puts it on top for a while, so this message goes to the
				// outer handler even though the inner scope is still open.
				msg( MessageHandler::Info, "c", "outer again" );
			}
			EXPECT_EQ( MessageHandler::currentHandler(), inner );
		}
		msg( MessageHandler::Info, "c", "outer 2" );
	}
	EXPECT_EQ( MessageHandler::currentHandler(), fallback );
	msg( MessageHandler::Info, "c", "default" );

	EXPECT_EQ(
		outer->messages(),
		Messages( { { MessageHandler::Info, "c", "outer 1" }, { MessageHandler::Info, "c", "outer again" }, { MessageHandler::Info, "c", "outer 2" } } )
	);
	EXPECT_EQ( inner->messages(), Messages( { { MessageHandler::Info, "c", "inner" } } ) );
	EXPECT_EQ( fallback->messages(), Messages( { { MessageHandler::Info, "c", "default" } } ) );
}

TEST( MessageHandlerTest, ScopeKeepsItsHandlerAlive )
{
	// A raw pointer is used so that the test itself holds no reference, which leaves the scope's
	// as the one counted below. After the block the pointer dangles and must not be used.
	CapturingMessageHandler *raw = new CapturingMessageHandler;
	{
		MessageHandler::Scope scope( raw );
		EXPECT_EQ( raw->refCount(), 1 );
		msg( MessageHandler::Info, "c", "kept" );
		EXPECT_EQ( raw->messages().size(), 1u );
	}
	// The scope held the only reference and released it; AddressSanitizer
	// reports a leak otherwise.
}

TEST( MessageHandlerTest, FilteredHandlerForwards )
{
	CapturingMessageHandlerPtr capturing = new CapturingMessageHandler;
	FilteredMessageHandlerPtr plain = new FilteredMessageHandler( capturing );
	plain->handle( MessageHandler::Error, "c", "unchanged" );

	// The scope is given the filter, so the message meets the prefix first and the capturing
	// handler second.
	MessageHandlerPtr prefixing = new PrefixingHandler( capturing );
	{
		MessageHandler::Scope scope( prefixing );
		msg( MessageHandler::Debug, "c", "changed" );
	}
	EXPECT_EQ(
		capturing->messages(),
		Messages( { { MessageHandler::Error, "c", "unchanged" }, { MessageHandler::Debug, "prefix:c", "changed" } } )
	);
}

TEST( MessageHandlerTest, FilteredHandlerRefusesANullHandler )
{
	// The filter refuses null when it is constructed, so handling a message needs no check of its
	// own.
	EXPECT_THROWS_WITH_TEXT(
		InvalidArgumentException, [] { FilteredMessageHandlerPtr h = new FilteredMessageHandler( nullptr ); },
		"FilteredMessageHandler : \"handler\" must not be null."
	);
}

TEST( MessageHandlerTest, CapturingHandler )
{
	CapturingMessageHandlerPtr capturing = new CapturingMessageHandler;
	EXPECT_TRUE( capturing->messages().empty() );
	capturing->handle( MessageHandler::Error, "a", "1" );
	capturing->handle( MessageHandler::Invalid, "b", "" );
	EXPECT_EQ( capturing->messages(), Messages( { { MessageHandler::Error, "a", "1" }, { MessageHandler::Invalid, "b", "" } } ) );
	capturing->clear();
	EXPECT_TRUE( capturing->messages().empty() );

	// Each comparison differs in a single field, so leaving one out of the equality would show up
	// here.
	const Message m = { MessageHandler::Info, "c", "m" };
	EXPECT_FALSE( m == Message( { MessageHandler::Debug, "c", "m" } ) );
	EXPECT_FALSE( m == Message( { MessageHandler::Info, "d", "m" } ) );
	EXPECT_FALSE( m == Message( { MessageHandler::Info, "c", "n" } ) );
}

TEST( MessageHandlerTest, Levels )
{
	// The numbers are pinned because they order the levels by severity, from 0 for the gravest.
	EXPECT_EQ( MessageHandler::Error, 0 );
	EXPECT_EQ( MessageHandler::Warning, 1 );
	EXPECT_EQ( MessageHandler::Info, 2 );
	EXPECT_EQ( MessageHandler::Debug, 3 );
	EXPECT_EQ( MessageHandler::Invalid, 4 );

	struct Case
	{
		MessageHandler::Level level;
		const char *text;
	};
	const Case cases[] = {
		{ MessageHandler::Error, "ERROR" },
		{ MessageHandler::Warning, "WARNING" },
		{ MessageHandler::Info, "INFO" },
		{ MessageHandler::Debug, "DEBUG" },
		{ MessageHandler::Invalid, "INVALID" },
	};
	for( const Case &c : cases )
	{
		EXPECT_STREQ( MessageHandler::levelAsString( c.level ), c.text );
		EXPECT_EQ( MessageHandler::stringAsLevel( c.text ), c.level );
	}
	// A value outside the enumeration also reads as "INVALID". Parsing ignores case but needs the
	// whole word: "warning" is accepted, "ERR" and empty text are not.
	EXPECT_STREQ( MessageHandler::levelAsString( MessageHandler::Level( 9 ) ), "INVALID" );
	EXPECT_EQ( MessageHandler::stringAsLevel( "warning" ), MessageHandler::Warning );
	EXPECT_EQ( MessageHandler::stringAsLevel( "Debug" ), MessageHandler::Debug );
	EXPECT_EQ( MessageHandler::stringAsLevel( "ERR" ), MessageHandler::Invalid );
	EXPECT_EQ( MessageHandler::stringAsLevel( "" ), MessageHandler::Invalid );
}

TEST( MessageHandlerConcurrency, ScopesArePerThread )
{
	// Declared first and so destroyed last: the main thread's scope is closed before the default
	// is put back.
	DefaultHandlerGuard guard;
	CapturingMessageHandlerPtr fallback = new CapturingMessageHandler;
	MessageHandler::setDefaultHandler( fallback );

	CapturingMessageHandlerPtr mainScoped = new CapturingMessageHandler;
	CapturingMessageHandlerPtr workerScoped = new CapturingMessageHandler;
	MessageHandler::Scope scope( mainScoped );

	std::thread worker(
		[&] {
			// The main thread's scope does not reach here.
			msg( MessageHandler::Info, "worker", "unscoped" );
			// From here on the worker's own scope takes over from the default, for this thread
			// alone.
			MessageHandler::Scope workerScope( workerScoped );
			msg( MessageHandler::Info, "worker", "scoped" );
		}
	);
	// The worker must be done before the records are compared, and joining also fixes that its
	// messages precede the main one.
	worker.join();
	msg( MessageHandler::Info, "main", "scoped" );

	EXPECT_EQ( fallback->messages(), Messages( { { MessageHandler::Info, "worker", "unscoped" } } ) );
	EXPECT_EQ( workerScoped->messages(), Messages( { { MessageHandler::Info, "worker", "scoped" } } ) );
	EXPECT_EQ( mainScoped->messages(), Messages( { { MessageHandler::Info, "main", "scoped" } } ) );
}

TEST( MessageHandlerConcurrency, CapturesFromWorkerThreads )
{
	DefaultHandlerGuard guard;
	CapturingMessageHandlerPtr capturing = new CapturingMessageHandler;
	MessageHandler::setDefaultHandler( capturing );

	const size_t numThreads = 8;
	const size_t perThread = 200 * TestSupport::testScale();
	std::vector<std::thread> threads;
	for( size_t t = 0; t < numThreads; ++t )
	{
		threads.emplace_back(
			[t, perThread, capturing] {
				// Half the threads reach the handler as the default, the
				// others through a scope of their own.
				std::unique_ptr<MessageHandler::Scope> scope;
				// Odd threads open a scope. It is held by a pointer declared outside this block,
				// so that it lasts through the loop and not just to the closing brace.
				if( t % 2 )
				{
					scope.reset( new MessageHandler::Scope( capturing ) );
				}
				for( size_t i = 0; i < perThread; ++i )
				{
					// The context names the thread and the text is the running number, which lets
					// the checks below sort the mixed record out. Levels cycle through four
					// values, so message 5 is a Warning.
					msg( MessageHandler::Level( i % 4 ), "thread" + std::to_string( t ), std::to_string( i ) );
				}
			}
		);
	}
	// Replacing the default while others use it is safe too.
	MessageHandler::setDefaultHandler( capturing );
	for( std::thread &t : threads )
	{
		t.join();
	}

	const Messages messages = capturing->messages();
	ASSERT_EQ( messages.size(), numThreads * perThread );
	// Each thread's messages arrive whole and in the order it sent them.
	std::vector<size_t> next( numThreads, 0 );
	for( const Message &m : messages )
	{
		// "thread" has six characters, so the rest is the thread's number: "thread5" gives 5.
		const size_t t = std::stoul( m.context.substr( 6 ) );
		ASSERT_LT( t, numThreads );
		// The count of messages seen from a thread is also the number its next one must carry.
		// After two from thread 5, the next must read "2" with level Info; a lost or swapped
		// message breaks the match.
		EXPECT_EQ( m.message, std::to_string( next[t] ) );
		EXPECT_EQ( m.level, MessageHandler::Level( next[t] % 4 ) );
		++next[t];
	}
	for( size_t t = 0; t < numThreads; ++t )
	{
		EXPECT_EQ( next[t], perThread );
	}
}
