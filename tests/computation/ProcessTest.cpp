/*
 * Checks how a process starts, fails, is cancelled and is watched. The tests build a small node
 * graph, make a context current and construct a process on the stack, so that construction starts
 * it and the end of its block finishes it. Work runs through `run()`, which passes failures to the
 * engine's handler; the tests then compare the exception that leaves with the errors recorded from
 * the node signals. Current process, current context, active monitors and message handler are all
 * scoped state, so each test depends on the order in which its scopes are opened and closed.
 */
#include "support/ExpectThrow.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/computation/ProcessException.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"
#include "Korvel/graph/ScriptNode.h"

#include "Tavrix/CapturingMessageHandler.h"
#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace Tavrix;
using namespace Korvel;

namespace
{

const InternedString g_computeType( "computeNode:compute" );
const InternedString g_hashType( "computeNode:hash" );

/// A process whose work is a function, run and failing as the engine's hash
/// and compute processes do.
class TestProcess : public Process
{

	public :

		// A null `downstream` means the process was asked for by its own plug: `downstreamPlug()`
		// then gives back `plug`, as the first test checks.
		explicit TestProcess( const Plug *plug, const Plug *downstream = nullptr, const InternedString &type = g_computeType )
			: Process( type, plug, downstream )
		{
		}

		// `handleException()` takes no argument, so it has to be called inside the catch block,
		// while the failure is still the one being handled. What leaves `run()` is what the
		// handler throws: a `ProcessException`, or `Cancelled` unchanged.
		template<typename F>
		void run( F &&work )
		{
			try
			{
				work();
			}
			catch( ... )
			{
				handleException();
			}
		}

		using Process::emitError;

};

/// Records every emission of the error signals of some nodes.
struct ErrorRecorder
{
	using Error = std::tuple<const Plug *, const Plug *, std::string>;

	explicit ErrorRecorder( std::initializer_list<const Node *> nodes )
	{
		for( const Node *node : nodes )
		{
			// The slot captures `this`, so the recorder has to stay where it was constructed for
			// as long as it is connected.
			connections.emplace_back( node->errorSignal().connect(
				[this, node] ( const Plug *plug, const Plug *source, const std::string &message ) {
					// The first plug belongs to the node whose signal fires; `source` is where the
					// failure began and may sit on another node.
					EXPECT_EQ( plug->node(), node );
					errors.emplace_back( plug, source, message );
				}
			) );
		}
	}

	std::vector<Error> errors;
	// Declared after `errors` so that it is destroyed first: the slots are disconnected before the
	// vector they write to goes away.
	std::vector<boost::signals2::scoped_connection> connections;
};

/// A script holding a node "n" with the plugs "in" and "out".
struct Graph
{
	// The names matter, as the expected messages are built from them: `out` is reported as
	// "n.out".
	Graph()
		: script( new ScriptNode ), node( new Node( "n" ) ), in( new Plug( "in", Plug::In ) ), out( new Plug( "out", Plug::Out ) )
	{
		node->addChild( in );
		node->addChild( out );
		script->addChild( node );
	}

	ScriptNodePtr script;
	NodePtr node;
	PlugPtr in;
	PlugPtr out;
};

/// Counts the calls it receives.
struct CountingMonitor : public Monitor
{
	void processStarted( const Process * ) override { ++started; }
	void processFinished( const Process * ) override { ++finished; }
	int started = 0;
	int finished = 0;
};

} // namespace

TEST( ProcessTest, CurrentProcessAndParents )
{
	Graph graph;
	EXPECT_EQ( Process::current(), nullptr );
	ContextPtr context = new Context;
	Context::Scope contextScope( context.get() );
	{
		TestProcess outer( graph.out.get() );
		EXPECT_EQ( Process::current(), &outer );
		EXPECT_EQ( outer.type(), g_computeType );
		EXPECT_EQ( outer.plug(), graph.out.get() );
		EXPECT_EQ( outer.downstreamPlug(), graph.out.get() );
		EXPECT_EQ( outer.parent(), nullptr );
		EXPECT_EQ( outer.context(), context.get() );
		{
			// A process keeps the context that was current when it was constructed. `nested`
			// therefore gets `other`, while `outer` still answers with the first context although
			// that is no longer the current one.
			ContextPtr other = new Context;
			Context::Scope inner( other.get() );
			EXPECT_EQ( Process::current(), &outer );
			TestProcess nested( graph.in.get(), graph.out.get(), g_hashType );
			EXPECT_EQ( Process::current(), &nested );
			EXPECT_EQ( nested.parent(), &outer );
			EXPECT_EQ( nested.downstreamPlug(), graph.out.get() );
			EXPECT_EQ( nested.context(), other.get() );
			EXPECT_EQ( outer.context(), context.get() );
		}
		EXPECT_EQ( Process::current(), &outer );
		EXPECT_EQ( Context::current(), context.get() );
	}
	EXPECT_EQ( Process::current(), nullptr );
}

TEST( ProcessTest, CancelledContextsRefuseToStart )
{
	Graph graph;
	// The context is given the canceller by reference, so the canceller is declared first and
	// outlives it.
	Canceller canceller;
	ContextPtr context = new Context( Context(), canceller );
	Context::Scope scope( context.get() );
	MonitorPtr monitor = new CountingMonitor;
	Monitor::Scope monitorScope( monitor, true );

	{
		// Starts and finishes within its block, which leaves both counts at 1. The refused process
		// below must not move either of them.
		TestProcess uncancelled( graph.out.get() );
	}
	EXPECT_EQ( static_cast<CountingMonitor *>( monitor.get() )->started, 1 );

	canceller.cancel();
	// Only the address is kept, to show that a constructor that throws puts the thread's previous
	// state back.
	const ThreadState *state = &ThreadState::current();
	EXPECT_THROW( TestProcess process( graph.out.get() ), Cancelled );
	EXPECT_EQ( &ThreadState::current(), state );
	EXPECT_EQ( Process::current(), nullptr );
	EXPECT_EQ( static_cast<CountingMonitor *>( monitor.get() )->started, 1 );
	EXPECT_EQ( static_cast<CountingMonitor *>( monitor.get() )->finished, 1 );
}

TEST( ProcessTest, ErrorsBecomeProcessExceptions )
{
	struct Case
	{
		std::function<void ()> fail;
		std::string reported;
	};
	// `reported` is the text without the plug's name. The signal carries it as it is, "t" for
	// instance, while the exception puts the plug before it: "n.out : t". A thrown value that is
	// no exception has no text, hence "Unknown error".
	const Case cases[] = {
		{ [] { throw Exception( "t" ); }, "t" },
		{ [] { throw InvalidArgumentException( "t" ); }, "Invalid Argument : t" },
		{ [] { throw IOException( "t" ); }, "I/O Exception : t" },
		{ [] { throw std::runtime_error( "r" ); }, "r" },
		{ [] { throw 1; }, "Unknown error" },
	};
	for( const Case &c : cases )
	{
		Graph graph;
		ErrorRecorder recorder( { graph.node.get() } );
		ContextPtr context = new Context;
		// Gives the context a value of its own, so that the comparison with the exception's
		// context covers more than defaults.
		context->set( "x", 1 );
		Context::Scope scope( context.get() );
		EXPECT_THROWS_WITH_TEXT(
			ProcessException,
			[&] {
				TestProcess process( graph.out.get() );
				process.run( c.fail );
			},
			"n.out : " + c.reported,
			[&]( const ProcessException &e ) {
				EXPECT_EQ( e.plug(), graph.out.get() );
				EXPECT_EQ( e.processType(), g_computeType );
				ASSERT_NE( e.context(), nullptr );
				// The exception holds a copy: another object with equal contents, which can
				// outlive the scope that failed.
				EXPECT_NE( e.context(), context.get() );
				EXPECT_EQ( *e.context(), *context );
			}
		) << c.reported;
		const std::vector<ErrorRecorder::Error> expected = { { graph.out.get(), graph.out.get(), c.reported } };
		EXPECT_EQ( recorder.errors, expected );
	}
}

TEST( ProcessTest, RethrowUnwrapped )
{
	Graph graph;
	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] {
			TestProcess process( graph.out.get() );
			process.run( [] { throw std::runtime_error( "inner" ); } );
		},
		"n.out : inner",
		[] ( const ProcessException &e ) {
			EXPECT_THROWS_WITH_TEXT(
				std::runtime_error,
				[&] { e.rethrowUnwrapped(); },
				"inner",
				[] ( const std::runtime_error &inner ) {
					// The original exception has to come out, not a wrapper that happens to be
					// caught by the same type.
					EXPECT_EQ( dynamic_cast<const ProcessException *>( &inner ), nullptr );
				}
			);
		}
	);
}

TEST( ProcessTest, CancellationPassesThrough )
{
	Graph graph;
	ErrorRecorder recorder( { graph.node.get() } );
	TestProcess process( graph.out.get() );
	// Cancellation is not an error, so it is neither wrapped in a `ProcessException` nor
	// signalled.
	EXPECT_THROW( process.run( [] { throw Cancelled(); } ), Cancelled );
	EXPECT_TRUE( recorder.errors.empty() );
}

TEST( ProcessTest, NestedProcessesReportTheInnermostPlug )
{
	Graph upstream;
	Graph downstream;
	ErrorRecorder recorder( { upstream.node.get(), downstream.node.get() } );
	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] {
			TestProcess outer( downstream.out.get() );
			outer.run( [&] {
				TestProcess inner( upstream.out.get(), nullptr, g_hashType );
				inner.run( [] { throw Exception( "failed" ); } );
			} );
		},
		"n.out : failed",
		[&]( const ProcessException &e ) {
			// Both plugs are called "n.out", so the text cannot tell which one failed; the plug
			// pointer and the hash type can.
			EXPECT_EQ( e.plug(), upstream.out.get() );
			EXPECT_EQ( e.processType(), g_hashType );
		}
	);
	// The inner process signals "failed" and throws "n.out : failed". The outer one signals that
	// whole text on its own plug, with the upstream plug as source, and lets the exception through
	// without adding a second prefix.
	const std::vector<ErrorRecorder::Error> expected = {
		{ upstream.out.get(), upstream.out.get(), "failed" },
		{ downstream.out.get(), upstream.out.get(), "n.out : failed" },
	};
	EXPECT_EQ( recorder.errors, expected );
}

TEST( ProcessTest, ErrorsReachEveryOutputOnTheChain )
{
	// A box whose output is promoted from its inner node's output: a process
	// for the inner output evaluated for the box's reports on both.
	Graph graph;
	NodePtr box = new Node( "box" );
	graph.script->addChild( box );
	box->addChild( graph.node );
	PlugPtr boxOut = new Plug( "out", Plug::Out );
	box->addChild( boxOut );
	// Makes the inner output the input of the box's output, the link that joins the two plugs into
	// one chain.
	boxOut->setInput( graph.out );
	PlugPtr boxIn = new Plug( "in", Plug::In );
	box->addChild( boxIn );

	ErrorRecorder recorder( { graph.node.get(), box.get() } );
	{
		TestProcess process( graph.out.get(), boxOut.get() );
		process.emitError( "e" );
	}
	// The order is part of the check: the downstream plug reports first, then the plug it leads
	// back to. The source is the inner output in both.
	std::vector<ErrorRecorder::Error> expected = {
		{ boxOut.get(), graph.out.get(), "e" },
		{ graph.out.get(), graph.out.get(), "e" },
	};
	EXPECT_EQ( recorder.errors, expected );

	// Input plugs, and plugs off the chain, report nothing.
	recorder.errors.clear();
	{
		TestProcess process( graph.in.get() );
		process.emitError( "e", boxIn.get() );
		// `boxIn` has no input leading back to `out`, so there is no chain between them to report
		// on.
		TestProcess unrelated( graph.out.get(), boxIn.get() );
		unrelated.emitError( "e" );
	}
	EXPECT_TRUE( recorder.errors.empty() );

	// A plug without a node.
	PlugPtr loose = new Plug( "loose", Plug::Out );
	TestProcess process( loose.get() );
	EXPECT_NO_THROW( process.emitError( "e" ) );
	// With no node or script above it, the plug is named by itself.
	EXPECT_THROWS_WITH_TEXT( ProcessException, [&] { process.run( [] { throw Exception( "t" ); } ); }, "loose : t" );
}

TEST( ProcessTest, MessagesNameThePlugRelativeToItsScript )
{
	Graph graph;
	// The script's own name is left out. The plug below has no script above it, so its path starts
	// at its topmost node.
	EXPECT_EQ( ProcessException::formatWhat( graph.out.get(), "m" ), "n.out : m" );
	NodePtr loose = new Node( "loose" );
	PlugPtr plug = new Plug( "p" );
	loose->addChild( plug );
	EXPECT_EQ( ProcessException::formatWhat( plug.get(), "m" ), "loose.p : m" );
}

TEST( ProcessTest, ReportingNeverReplacesTheFailure )
{
	// A context holding a value that cannot be copied, and a canceller that
	// dies before the exception is caught.
	Graph graph;
	ErrorRecorder recorder( { graph.node.get() } );
	// Connected after the recorder, so the recorder has already stored the error when this slot
	// throws.
	graph.node->errorSignal().connect( [] ( const Plug *, const Plug *, const std::string & ) { throw Exception( "slot" ); } );
	CapturingMessageHandlerPtr handler = new CapturingMessageHandler;
	MessageHandler::Scope handlerScope( handler );

	const std::vector<Imath::Box2d> unsupported( 1 );
	EXPECT_THROWS_WITH_TEXT(
		ProcessException,
		[&] {
			// Owned by the lambda, so it is destroyed before the check below sees the exception.
			// The exception's context must therefore hold no pointer to it.
			auto canceller = std::make_unique<Canceller>();
			ContextPtr cancellable = new Context( Context(), *canceller );
			Context::EditableScope scope( cancellable.get() );
			scope.set( "unsupported", &unsupported );
			scope.setFrame( 5 );
			TestProcess process( graph.out.get() );
			process.run( [] { throw Exception( "original" ); } );
		},
		"n.out : original",
		[&]( const ProcessException &e ) {
			EXPECT_EQ( e.context()->canceller(), nullptr );
			EXPECT_EQ( e.context()->find<Box2dVectorData>( "unsupported" ), nullptr );
			// One value that cannot be copied does not cost the others: the frame set after it is
			// still there.
			EXPECT_EQ( e.context()->getFrame(), 5.0f );
		}
	);
	EXPECT_EQ( recorder.errors.size(), 1u );
	// The slot's exception ends up as a logged error, and the caller still receives "original".
	const std::vector<CapturingMessageHandler::Message> expected = {
		{ MessageHandler::Error, "Process::emitError", "slot" }
	};
	EXPECT_EQ( handler->messages(), expected );
}

TEST( ProcessTest, MonitorsHearOfStartsAndFinishes )
{
	Graph graph;
	struct RecordingMonitor : public Monitor
	{
		void processStarted( const Process *process ) override
		{
			EXPECT_EQ( Process::current(), process );
			events.push_back( "start " + process->plug()->getName().string() );
		}
		void processFinished( const Process *process ) override
		{
			EXPECT_EQ( Process::current(), process );
			events.push_back( "finish " + process->plug()->getName().string() );
		}
		std::vector<std::string> events;
	};

	auto *a = new RecordingMonitor;
	MonitorPtr aPtr = a;
	// Opened before the processes and closed after them, so that both their starts and their
	// finishes are heard.
	Monitor::Scope scope( aPtr, true );
	{
		TestProcess outer( graph.out.get() );
		TestProcess inner( graph.in.get() );
		{
			// Switches the monitor off for this block only, so `unseen` leaves no events, though
			// `outer` and `inner` are still running.
			Monitor::Scope off( aPtr, false );
			TestProcess unseen( graph.out.get() );
		}
	}
	// Processes finish in the reverse order of their construction, so "in" ends before "out".
	const std::vector<std::string> expected = { "start out", "start in", "finish in", "finish out" };
	EXPECT_EQ( a->events, expected );
}

TEST( ProcessTest, MonitorsThatFailToStartKeepTheirCallsPaired )
{
	Graph graph;
	struct ThrowingMonitor : public CountingMonitor
	{
		void processStarted( const Process *process ) override
		{
			// Counts before throwing, so `started` becomes 1 even though the start fails.
			CountingMonitor::processStarted( process );
			throw Exception( "monitor" );
		}
	};
	MonitorPtr counting = new CountingMonitor;
	MonitorPtr throwing = new ThrowingMonitor;
	Monitor::Scope scope( Monitor::MonitorSet( { counting, throwing } ), true );
	EXPECT_THROW( TestProcess process( graph.out.get() ), Exception );
	EXPECT_EQ( Process::current(), nullptr );
	// The set is ordered by address: a monitor after the throwing one is never
	// started. The throwing monitor's own start did not happen, so it hears of
	// no finish; every monitor before it does.
	const bool countingFirst = counting < throwing;
	const CountingMonitor *c = static_cast<const CountingMonitor *>( counting.get() );
	const CountingMonitor *t = static_cast<const CountingMonitor *>( throwing.get() );
	EXPECT_EQ( t->started, 1 );
	EXPECT_EQ( t->finished, 0 );
	EXPECT_EQ( c->started, countingFirst ? 1 : 0 );
	EXPECT_EQ( c->finished, countingFirst ? 1 : 0 );
}

TEST( ProcessTest, SlowCancellationWarns )
{
	Graph graph;
	CapturingMessageHandlerPtr handler = new CapturingMessageHandler;
	MessageHandler::Scope handlerScope( handler );

	Canceller canceller;
	ContextPtr context = new Context( Context(), canceller );
	Context::Scope scope( context.get() );
	{
		TestProcess quick( graph.out.get() );
		// Cancelled while running, but finished at once, so there is nothing to warn about.
		canceller.cancel();
	}
	EXPECT_TRUE( handler->messages().empty() );

	Canceller slowCanceller;
	ContextPtr slowContext = new Context( Context(), slowCanceller );
	Context::Scope slowScope( slowContext.get() );
	{
		TestProcess slow( graph.out.get() );
		slowCanceller.cancel();
		// Keeps the process alive for 1.1 seconds after cancellation, so the reported time starts
		// with "1.".
		std::this_thread::sleep_for( std::chrono::milliseconds( 1100 ) );
	}
	const std::vector<CapturingMessageHandler::Message> messages = handler->messages();
	// Has to stop the test on failure, since the next line reads the first element.
	ASSERT_EQ( messages.size(), 1u );
	const CapturingMessageHandler::Message &message = messages[0];
	EXPECT_EQ( message.level, MessageHandler::Warning );
	EXPECT_EQ( message.context, "Process::~Process" );
	// Unlike the exception messages, the warning names the plug with its script. The digits after
	// the point vary from run to run, so only this prefix and the closing "s" are compared.
	const std::string prefix = "Cancellation for `ScriptNode.n.out` (computeNode:compute) took 1.";
	EXPECT_EQ( message.message.substr( 0, prefix.size() ), prefix ) << message.message;
	EXPECT_EQ( message.message.back(), 's' );
}
