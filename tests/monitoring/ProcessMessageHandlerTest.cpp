/*
 * Checks how a ProcessMessageHandler forwards messages and what it adds when they are raised
 * inside a process. Fixture puts a CapturingMessageHandler behind it, so a test raises a message
 * with msg() and compares the captured list: the message alone outside a process, or followed by a
 * Debug message describing the plug and context inside one. The last two tests make the describing
 * or the forwarding fail, and read the handler's own report from stderr.
 */
#include "MonitorTestUtils.h"

#include "Korvel/computation/Context.h"
#include "Korvel/monitoring/ProcessMessageHandler.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <functional>

using namespace Tavrix;
using namespace Korvel;
using namespace MonitorTest;

namespace
{

using Captured = CapturingMessageHandler::Message;

const InternedString g_frame( "frame" );
const InternedString g_scenePath( "scene:path" );

/// One node "Node1" in a script named "script".
struct Fixture
{
	Fixture()
		:	chain( 1 ), captured( new CapturingMessageHandler ), handler( new ProcessMessageHandler( captured ) )
	{
		chain.script->setName( "script" );
	}

	/// Raises a warning inside a process on the node's output, in a context
	/// that `edit` changes.
	void warnInProcess( const std::function<void ( Context::EditableScope & )> &edit )
	{
		Context::EditableScope context( Context::current() );
		// The context is edited before the process is made, and both are still in place when msg()
		// runs, so the description shows this plug and these variables.
		edit( context );
		MessageHandler::Scope handlerScope( handler );
		TestProcess process( computeProcessType(), chain.out() );
		msg( MessageHandler::Warning, "test", "hello" );
	}

	ScriptChain chain;
	// Must stay declared before `handler`, which is constructed from it, because members are
	// initialised in the order of declaration.
	CapturingMessageHandlerPtr captured;
	ProcessMessageHandlerPtr handler;
};

class ThrowingHandler : public MessageHandler
{
	public :
		void handle( Level, const std::string &, const std::string & ) override
		{
			throw Exception( "Handler failed" );
		}
};

// Must match what warnInProcess() raises.
const Captured g_warning{ MessageHandler::Warning, "test", "hello" };

} // namespace

TEST( ProcessMessageHandlerTest, OutsideProcessesMessagesPassUnchanged )
{
	Fixture f;
	MessageHandler::Scope scope( f.handler );
	msg( MessageHandler::Error, "context", "text" );
	EXPECT_EQ( f.captured->messages(), std::vector<Captured>( { { MessageHandler::Error, "context", "text" } } ) );
}

TEST( ProcessMessageHandlerTest, InsideProcessesTheProcessIsDescribed )
{
	// Given to set() by address, so these values live outside the lambdas and last until every
	// case has run.
	const std::vector<InternedString> path = { "a", "b" };
	const std::vector<InternedString> emptyPath;
	const float fractional = 12.5f;
	const float large = 2500000.0f;

	struct Case { const char *name; std::function<void ( Context::EditableScope & )> edit; std::string expected; };
	// A missing path is left out of the description, while an empty one shows as '/'. Frames print
	// with up to six significant digits: 12.5 stays as it is, but 2500000 needs seven and becomes
	// 2.5e+06.
	const Case cases[] = {
		{ "default", [] ( Context::EditableScope & ) {}, "[ plug: 'script.Node1.out', frame: 1 ]" },
		{ "path", [&] ( Context::EditableScope &c ) { c.set( g_scenePath, &path ); }, "[ plug: 'script.Node1.out', frame: 1, path: '/a/b' ]" },
		{ "emptyPath", [&] ( Context::EditableScope &c ) { c.set( g_scenePath, &emptyPath ); }, "[ plug: 'script.Node1.out', frame: 1, path: '/' ]" },
		{ "fraction", [&] ( Context::EditableScope &c ) { c.set( g_frame, &fractional ); }, "[ plug: 'script.Node1.out', frame: 12.5 ]" },
		{ "large", [&] ( Context::EditableScope &c ) { c.set( g_frame, &large ); }, "[ plug: 'script.Node1.out', frame: 2.5e+06 ]" },
		{ "noFrame", [&] ( Context::EditableScope &c ) { c.remove( g_frame ); c.set( g_scenePath, &path ); }, "[ plug: 'script.Node1.out', path: '/a/b' ]" },
	};
	for( const Case &c : cases )
	{
		SCOPED_TRACE( c.name );
		// Made anew for each case, since captured messages would otherwise add up.
		Fixture f;
		f.warnInProcess( c.edit );
		EXPECT_EQ(
			f.captured->messages(),
			std::vector<Captured>( { g_warning, { MessageHandler::Debug, "Korvel::Process", c.expected } } )
		);
	}
}

// A frame of another type cannot be described: the message still goes
// through, the description does not, and nothing is thrown.
TEST( ProcessMessageHandlerTest, AFrameOfAnotherTypeIsReportedNotThrown )
{
	Fixture f;
	const int frame = 1;
	// The capture has to start before the message is raised, because the handler writes its report
	// during that call.
	testing::internal::CaptureStderr();
	EXPECT_NO_THROW( f.warnInProcess( [&] ( Context::EditableScope &c ) { c.set( g_frame, &frame ); } ) );
	const std::string error = testing::internal::GetCapturedStderr();
	EXPECT_EQ( f.captured->messages(), std::vector<Captured>( { g_warning } ) );
	EXPECT_EQ( error, "ERROR : ProcessMessageHandler : Describing the current process : Context variable is not of type \"FloatData\"\n" );
}

TEST( ProcessMessageHandlerTest, AThrowingHandlerIsReportedNotThrown )
{
	ScriptChain chain( 1 );
	ProcessMessageHandlerPtr handler = new ProcessMessageHandler( new ThrowingHandler );
	MessageHandler::Scope scope( handler );
	testing::internal::CaptureStderr();
	{
		TestProcess process( computeProcessType(), chain.out() );
		EXPECT_NO_THROW( msg( MessageHandler::Info, "test", "hello" ) );
	}
	// There is one line only: a description sent to the same handler would have thrown too and
	// added a second, so none is sent after a failed forward.
	EXPECT_EQ( testing::internal::GetCapturedStderr(), "ERROR : ProcessMessageHandler : Forwarding a message : Handler failed\n" );
}
