#include "computation/ComputeTestUtils.h"
#include "support/TestScale.h"
#include "support/TestTypeIds.h"

#include "Korvel/computation/BackgroundTask.h"
#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/ThreadState.h"
#include "Korvel/graph/ScriptNode.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/Canceller.h"

#include "gtest/gtest.h"

#include "tbb/blocked_range.h"
#include "tbb/parallel_for.h"
#include "tbb/task_group.h"

#include "boost/format.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace ComputeTest;

using CachePolicy = ValuePlug::CachePolicy;

namespace
{

//////////////////////////////////////////////////////////////////////////
// The model
//////////////////////////////////////////////////////////////////////////

const InternedString g_offsetName( "stress:offset" );

// Keeps sums and products of any depth within an int.
constexpr int64_t g_modulus = 1000003;

enum class Kind
{
	Sum,
	/// The product of each input plus one, so that a zero does not swallow
	/// the rest of the graph.
	Product
};

/// The context variable added to the combined inputs.
enum class Dependence
{
	None,
	Frame,
	Offset
};

/// What feeds one input: the output of an earlier node, or the value stored
/// on the input itself when `node` is negative.
struct Source
{
	int node;
	int constant;
};

struct NodeDescription
{
	Kind kind;
	/// How many times the inputs are read and combined; more than once, they
	/// are read in parallel.
	int repeats;
	Dependence dependence;
	std::vector<Source> inputs;
};

/// Nodes read only nodes before them.
using Graph = std::vector<NodeDescription>;

int64_t combine( Kind kind, int64_t accumulated, int64_t value )
{
	return kind == Kind::Sum ? ( accumulated + value ) % g_modulus : accumulated * ( value + 1 ) % g_modulus;
}

int64_t contextTerm( Dependence dependence, int frame, int offset )
{
	switch( dependence )
	{
		case Dependence::Frame : return frame;
		case Dependence::Offset : return offset;
		default : return 0;
	}
}

/// The value of every node at `frame` with `offset`, worked out from the
/// description alone.
std::vector<int> modelValues( const Graph &graph, int frame, int offset )
{
	std::vector<int> values;
	for( const auto &node : graph )
	{
		int64_t result = node.kind == Kind::Sum ? 0 : 1;
		for( int r = 0; r < node.repeats; ++r )
		{
			for( const auto &input : node.inputs )
			{
				result = combine( node.kind, result, input.node >= 0 ? values[input.node] : input.constant );
			}
		}
		values.push_back( static_cast<int>( ( result + contextTerm( node.dependence, frame, offset ) ) % g_modulus ) );
	}
	return values;
}

const char *policyName( CachePolicy policy )
{
	switch( policy )
	{
		case CachePolicy::Uncached : return "Uncached";
		case CachePolicy::Standard : return "Standard";
		case CachePolicy::Collaborative : return "Collaborative";
		case CachePolicy::Isolated : return "Isolated";
		case CachePolicy::Legacy : return "Legacy";
	}
	return "?";
}

const CachePolicy g_computePolicies[] = {
	CachePolicy::Uncached, CachePolicy::Standard, CachePolicy::Collaborative, CachePolicy::Isolated, CachePolicy::Legacy
};
// A compute that spawns tasks must let its waiters help with them, or keep
// its tasks to itself; with any other policy it may deadlock.
const CachePolicy g_spawningPolicies[] = { CachePolicy::Collaborative, CachePolicy::Isolated };
// Legacy hashes as Standard does.
const CachePolicy g_hashPolicies[] = {
	CachePolicy::Uncached, CachePolicy::Standard, CachePolicy::Collaborative, CachePolicy::Isolated
};

//////////////////////////////////////////////////////////////////////////
// The node
//////////////////////////////////////////////////////////////////////////

/// "out" combines the inputs "in0", "in1"... as its description says. Inputs
/// read more than once are read in a parallel loop, the way users write one,
/// with the compute's thread state carried into each task.
class StressNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( StressNode, TestSupport::StressNodeTypeId, "ComputeTest::StressNode", ComputeNode )

	public :

		StressNode( const std::string &name, const NodeDescription &description )
			:	ComputeNode( name ), m_kind( description.kind ), m_repeats( description.repeats ),
				m_dependence( description.dependence ), m_inputCount( description.inputs.size() )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			for( size_t i = 0; i < m_inputCount; ++i )
			{
				addChild( new IntPlug( "in" + std::to_string( i ) ) );
			}
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *inPlug( size_t i ) { return getChild<IntPlug>( g_firstPlugIndex + i ); }
		const IntPlug *inPlug( size_t i ) const { return getChild<IntPlug>( g_firstPlugIndex + i ); }
		IntPlug *outPlug() { return getChild<IntPlug>( g_firstPlugIndex + m_inputCount ); }
		const IntPlug *outPlug() const { return getChild<IntPlug>( g_firstPlugIndex + m_inputCount ); }

		bool spawnsTasks() const { return m_repeats > 1; }

		void setPolicies( CachePolicy compute, CachePolicy hash )
		{
			m_computePolicy = compute;
			m_hashPolicy = hash;
		}

		std::string describe() const
		{
			static const char *g_dependences[] = { "", ", + frame", ", + offset" };
			return boost::str(
				boost::format( "%s (%s of %d inputs x%d%s; compute %s, hash %s)" )
					% outPlug()->fullName() % ( m_kind == Kind::Sum ? "sum" : "product" ) % m_inputCount % m_repeats
					% g_dependences[static_cast<int>( m_dependence )] % policyName( m_computePolicy ) % policyName( m_hashPolicy )
			);
		}

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input->parent() == this && input != outPlug() )
			{
				outputs.push_back( outPlug() );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			if( output != outPlug() )
			{
				return;
			}
			// The kind and repeats are fixed for each node.
			h.append( m_serial );
			for( size_t i = 0; i < m_inputCount; ++i )
			{
				inPlug( i )->hash( h );
			}
			switch( m_dependence )
			{
				case Dependence::Frame : h.append( context->getFrame() ); break;
				case Dependence::Offset : h.append( context->get<int>( g_offsetName ) ); break;
				case Dependence::None : break;
			}
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			if( output != outPlug() )
			{
				ComputeNode::compute( output, context );
				return;
			}

			// Atomic so that the race checker sees each reading handed from
			// its task to this thread, which it cannot see the pool do.
			std::vector<std::atomic<int>> readings( m_inputCount * m_repeats );
			if( spawnsTasks() )
			{
				const ThreadState &threadState = ThreadState::current();
				tbb::parallel_for(
					tbb::blocked_range<size_t>( 0, readings.size() ),
					[&] ( const tbb::blocked_range<size_t> &range ) {
						ThreadState::Scope scope( threadState );
						for( size_t i = range.begin(); i != range.end(); ++i )
						{
							readings[i] = inPlug( i % m_inputCount )->getValue();
						}
					}
				);
			}
			else
			{
				for( size_t i = 0; i < readings.size(); ++i )
				{
					readings[i] = inPlug( i % m_inputCount )->getValue();
				}
			}

			int64_t result = m_kind == Kind::Sum ? 0 : 1;
			for( const auto &reading : readings )
			{
				result = combine( m_kind, result, reading );
			}
			const int frame = static_cast<int>( context->getFrame() );
			const int offset = m_dependence == Dependence::Offset ? context->get<int>( g_offsetName ) : 0;
			static_cast<IntPlug *>( output )->setValue( static_cast<int>( ( result + contextTerm( m_dependence, frame, offset ) ) % g_modulus ) );
		}

		CachePolicy hashCachePolicy( const ValuePlug * ) const override
		{
			return m_hashPolicy;
		}

		CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return m_computePolicy;
		}

	private :

		static uint64_t nextSerial()
		{
			static std::atomic<uint64_t> g_serial { 0 };
			return ++g_serial;
		}

		const Kind m_kind;
		const int m_repeats;
		const Dependence m_dependence;
		const size_t m_inputCount;
		const uint64_t m_serial = nextSerial();
		// Changed only between rounds, but read by workers that the race
		// checker cannot see being handed their work.
		std::atomic<CachePolicy> m_computePolicy { CachePolicy::Standard };
		std::atomic<CachePolicy> m_hashPolicy { CachePolicy::Standard };

		static size_t g_firstPlugIndex;

};

size_t StressNode::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( StressNode )

const Tavrix::TypeDescription<StressNode> g_stressNodeTypeDescription;

//////////////////////////////////////////////////////////////////////////
// Findings
//////////////////////////////////////////////////////////////////////////

/// What went wrong, collected from every thread: values that differ from the
/// model, reads that failed when nothing should have stopped them, and the
/// first messages of each.
class Findings
{

	public :

		void wrongValue( const std::string &message )
		{
			++m_wrongValues;
			keep( "wrong value: " + message );
		}

		void error( const std::string &message )
		{
			++m_errors;
			keep( "error: " + message );
		}

		void hang( const std::string &message )
		{
			++m_hangs;
			keep( "hang: " + message );
		}

		size_t wrongValues() const { return m_wrongValues; }
		size_t errors() const { return m_errors; }
		size_t hangs() const { return m_hangs; }

		std::string summary() const
		{
			return boost::str(
				boost::format( "%d wrong values, %d unexpected errors, %d hangs" ) % m_wrongValues % m_errors % m_hangs
			);
		}

		std::string messages() const
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			std::string result;
			for( const auto &message : m_messages )
			{
				result += message + "\n";
			}
			if( m_dropped )
			{
				result += boost::str( boost::format( "(and %d more)\n" ) % m_dropped );
			}
			return result;
		}

	private :

		void keep( const std::string &message )
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			if( m_messages.size() < 40 )
			{
				m_messages.push_back( message );
			}
			else
			{
				++m_dropped;
			}
		}

		std::atomic<size_t> m_wrongValues { 0 };
		std::atomic<size_t> m_errors { 0 };
		std::atomic<size_t> m_hangs { 0 };
		mutable std::mutex m_mutex;
		std::vector<std::string> m_messages;
		size_t m_dropped = 0;

};

/// Watches one round from a thread of its own. A round that runs past
/// `timeout` is taken to hang, which no later round could recover from: the
/// watchdog reports it with everything found so far and aborts, rather than
/// leave the test runner to kill a silent process.
class Watchdog
{

	public :

		Watchdog( const std::string &round, std::chrono::seconds timeout, Findings &findings )
			:	m_thread( [this, round, timeout, &findings] { watch( round, timeout, findings ); } )
		{
		}

		~Watchdog()
		{
			{
				std::lock_guard<std::mutex> lock( m_mutex );
				m_done = true;
			}
			m_finished.notify_all();
			m_thread.join();
		}

	private :

		void watch( const std::string &round, std::chrono::seconds timeout, Findings &findings )
		{
			std::unique_lock<std::mutex> lock( m_mutex );
			if( m_finished.wait_for( lock, timeout, [this] { return m_done; } ) )
			{
				return;
			}
			const std::string message = boost::str( boost::format( "%s did not finish within %d s" ) % round % timeout.count() );
			findings.hang( message );
			std::cerr << findings.messages() << "EngineStressConcurrency: hang: " << message << "; " << findings.summary() << "\n" << std::flush;
			std::abort();
		}

		std::mutex m_mutex;
		std::condition_variable m_finished;
		bool m_done = false;
		// Last, so that it starts once the rest is made.
		std::thread m_thread;

};

//////////////////////////////////////////////////////////////////////////
// The rounds
//////////////////////////////////////////////////////////////////////////

/// One context that a round reads in, and the model's values there.
struct Sample
{
	int frame;
	int offset;
	/// A copy of the script's context with the frame and offset.
	ConstContextPtr context;
	std::vector<int> expected;
};

class EngineStressConcurrency : public EngineTest
{

	protected :

		static constexpr size_t g_numNodes = 36;
		static constexpr size_t g_numReaders = 8;

		void SetUp() override
		{
			EngineTest::SetUp();

			m_script = new ScriptNode;
			for( size_t i = 0; i < g_numNodes; ++i )
			{
				NodeDescription description;
				description.kind = m_random() % 2 ? Kind::Sum : Kind::Product;
				description.repeats = i >= 2 && m_random() % 3 == 0 ? 8 : 1;
				description.dependence = static_cast<Dependence>( m_random() % 3 );
				const size_t inputs = 2 + m_random() % 3;
				for( size_t k = 0; k < inputs; ++k )
				{
					Source source { -1, static_cast<int>( m_random() % 50 ) };
					// Mostly short chains, with some fan-out from anywhere
					// upstream.
					if( i >= 4 && m_random() % 4 )
					{
						source.node = m_random() % 3 ? i - 1 - m_random() % 4 : m_random() % i;
					}
					description.inputs.push_back( source );
				}

				StressNodePtr node = new StressNode( "n" + std::to_string( i ), description );
				m_script->addChild( node );
				for( size_t k = 0; k < inputs; ++k )
				{
					node->inPlug( k )->setValue( description.inputs[k].constant );
					if( description.inputs[k].node >= 0 )
					{
						node->inPlug( k )->setInput( m_nodes[description.inputs[k].node]->outPlug() );
					}
				}
				m_nodes.push_back( node );
				m_graph.push_back( description );
			}
		}

		/// @name Rounds
		/// Each reads the graph in the round's samples, checking every value
		/// it gets against the model.
		/// @{

		void readers()
		{
			const size_t reads = 150;
			onReaders( [&] ( size_t thread ) {
				std::mt19937 random( seed( thread ) );
				for( size_t i = 0; i < reads; ++i )
				{
					readAndCheck( random, nullptr, /* cancellable = */ false );
				}
			} );
		}

		/// In waves, each with a canceller that fires at a random moment
		/// while every other read carries it.
		void cancellers()
		{
			const size_t waves = 3;
			const size_t reads = 60;
			for( size_t wave = 0; wave < waves; ++wave )
			{
				// So that the canceller finds computes to stop.
				ValuePlug::clearCache();
				Canceller canceller;
				std::thread cancelling( [&canceller, delay = m_random() % 1000] {
					std::this_thread::sleep_for( std::chrono::microseconds( delay ) );
					canceller.cancel();
				} );
				onReaders( [&] ( size_t thread ) {
					std::mt19937 random( seed( wave * g_numReaders + thread ) );
					for( size_t i = 0; i < reads; ++i )
					{
						readAndCheck( random, i % 2 ? &canceller : nullptr, /* cancellable = */ i % 2 );
					}
				} );
				cancelling.join();
			}
		}

		/// Readers share a parallel loop with items that fail, by an error or
		/// by cancellation, which makes the loop cancel its other items.
		void siblingFailures()
		{
			ValuePlug::clearCache();
			const bool cancelled = m_round / 4 % 2;
			try
			{
				tbb::parallel_for( 0, 64, [&] ( int item ) {
					std::mt19937 random( seed( item ) );
					if( item % 8 == 3 )
					{
						std::this_thread::sleep_for( std::chrono::microseconds( random() % 300 ) );
						if( cancelled )
						{
							throw Cancelled();
						}
						throw std::runtime_error( "sibling failed" );
					}
					for( int i = 0; i < 4; ++i )
					{
						// Reads cut short with the loop may be cancelled, but
						// any value they return must be right.
						readAndCheck( random, nullptr, /* cancellable = */ true );
					}
				} );
				m_findings.error( roundName() + ": the readers' loop did not pass on its failing items' exception" );
			}
			catch( const std::runtime_error &e )
			{
				if( cancelled || std::string( e.what() ) != "sibling failed" )
				{
					m_findings.error( roundName() + ": the readers' loop threw \"" + e.what() + "\"" );
				}
			}
			catch( const Cancelled & )
			{
				if( !cancelled )
				{
					m_findings.error( roundName() + ": the readers' loop threw Tavrix::Cancelled instead of its failure" );
				}
			}
		}

		/// Background tasks read while an edit of the script cancels them,
		/// and must have read the graph as it was before the edit.
		void backgroundTasks()
		{
			ValuePlug::clearCache();
			struct Reading
			{
				size_t node;
				size_t sample;
				int value;
			};
			std::vector<std::vector<Reading>> readings( 4 );
			std::vector<std::unique_ptr<BackgroundTask>> tasks;
			for( size_t t = 0; t < readings.size(); ++t )
			{
				tasks.push_back( std::make_unique<BackgroundTask>(
					m_nodes[m_random() % g_numNodes]->outPlug(),
					[this, t, &readings] ( const Canceller &canceller ) {
						std::mt19937 random( seed( t ) );
						// Ever longer jobs, so that the edit finds some done
						// and stops others.
						for( size_t i = 0; i < ( 8u << t ); ++i )
						{
							// Cached reads start no process that would check.
							Canceller::check( &canceller );
							const size_t node = random() % g_numNodes;
							const size_t sample = random() % m_samples.size();
							const Context context( *m_samples[sample].context, canceller );
							Context::Scope scope( &context );
							try
							{
								readings[t].push_back( { node, sample, m_nodes[node]->outPlug()->getValue() } );
							}
							catch( const std::exception &e )
							{
								m_findings.error( describeRead( node, m_samples[sample] ) + " threw \"" + e.what() + "\"" );
							}
						}
					}
				) );
			}

			// The shortest job is let finish, the others are stopped wherever
			// they are.
			tasks[0]->wait();
			std::this_thread::sleep_for( std::chrono::microseconds( m_random() % 3000 ) );
			setConstant();

			for( size_t t = 0; t < tasks.size(); ++t )
			{
				const BackgroundTask::Status status = tasks[t]->status();
				if( status == BackgroundTask::Status::Completed )
				{
					++m_completedTasks;
				}
				else if( status == BackgroundTask::Status::Cancelled )
				{
					++m_cancelledTasks;
				}
				else
				{
					m_findings.error( boost::str( boost::format( "%s: an edit returned while background task %d had status %d" ) % roundName() % t % static_cast<int>( status ) ) );
				}
				tasks[t]->wait();
				for( const auto &reading : readings[t] )
				{
					check( reading.node, m_samples[reading.sample], reading.value );
				}
			}
			updateExpected();
		}

		/// @}

		/// @name Running rounds
		/// @{

		/// Chooses the policies of every node, and contexts that overlap the
		/// last round's, so that the round finds some values cached and
		/// computes others.
		void startRound( size_t round, const std::string &name )
		{
			m_round = round;
			m_roundName = name;
			for( const auto &node : m_nodes )
			{
				node->setPolicies(
					node->spawnsTasks() ? g_spawningPolicies[m_random() % std::size( g_spawningPolicies )] : g_computePolicies[m_random() % std::size( g_computePolicies )],
					g_hashPolicies[m_random() % std::size( g_hashPolicies )]
				);
			}
			m_samples.clear();
			for( int frame = round * 3; frame < int( round ) * 3 + 6; ++frame )
			{
				for( int offset = 0; offset < 3; ++offset )
				{
					ContextPtr context = new Context( *m_script->context() );
					context->setFrame( frame );
					context->set( g_offsetName, offset );
					m_samples.push_back( { frame, offset, context, {} } );
				}
			}
			updateExpected();
		}

		/// Reads every node on this thread in a fresh context for each sample:
		/// whatever the round cancelled or cut short must not have left a
		/// wrong value in a cache. A wrong value whose inputs all read right
		/// was made by the node's own compute; the others follow from it.
		void checkFreshReads()
		{
			const size_t wrongBefore = m_findings.wrongValues();
			for( const auto &sample : m_samples )
			{
				Context context( *m_script->context() );
				context.setFrame( sample.frame );
				context.set( g_offsetName, sample.offset );
				Context::Scope scope( &context );
				std::vector<bool> wrong( g_numNodes, false );
				for( size_t node = 0; node < g_numNodes; ++node )
				{
					try
					{
						const auto &inputs = m_graph[node].inputs;
						const bool inputsRight = std::none_of(
							inputs.begin(), inputs.end(), [&wrong] ( const Source &s ) { return s.node >= 0 && wrong[s.node]; }
						);
						wrong[node] = !check( node, sample, m_nodes[node]->outPlug()->getValue(), inputsRight ? ", read afresh afterwards from inputs that read right" : ", read afresh afterwards" );
						m_faultyComputes += wrong[node] && inputsRight;
					}
					catch( const std::exception &e )
					{
						m_findings.error( describeRead( node, sample ) + " afterwards threw \"" + e.what() + "\"" );
					}
				}
			}
			if( m_findings.wrongValues() != wrongBefore )
			{
				// So that later rounds report faults of their own, not reads
				// of the values this one left behind.
				ValuePlug::clearCache();
			}
		}

		/// A few edits of the graph and the same in the model: values set,
		/// inputs connected to other nodes and disconnected.
		void edit()
		{
			for( size_t i = 0, edits = 1 + m_random() % 3; i < edits; ++i )
			{
				switch( m_random() % 4 )
				{
					case 0 : reconnect(); break;
					case 1 : disconnect(); break;
					default : setConstant();
				}
			}
			updateExpected();
		}

		/// @}

		/// @name Reading and checking
		/// @{

		/// Runs `reader( thread )` for `g_numReaders` threads at once: half as
		/// tasks of the pool, half on threads of their own.
		void onReaders( const std::function<void ( size_t )> &reader )
		{
			tbb::task_group group;
			std::vector<std::thread> threads;
			for( size_t i = 0; i < g_numReaders; ++i )
			{
				if( i % 2 )
				{
					threads.emplace_back( reader, i );
				}
				else
				{
					group.run( [&reader, i] { reader( i ); } );
				}
			}
			for( auto &thread : threads )
			{
				thread.join();
			}
			group.wait();
		}

		/// Reads a random node in a random sample, in a copy of the sample's
		/// context carrying `canceller` if there is one. Only a `cancellable`
		/// read may end in `Tavrix::Cancelled`.
		void readAndCheck( std::mt19937 &random, const Canceller *canceller, bool cancellable )
		{
			const size_t node = random() % g_numNodes;
			const Sample &sample = m_samples[random() % m_samples.size()];
			++m_reads;
			try
			{
				ContextPtr context = canceller ? new Context( *sample.context, *canceller ) : nullptr;
				Context::Scope scope( context ? context.get() : sample.context.get() );
				check( node, sample, m_nodes[node]->outPlug()->getValue() );
			}
			catch( const Cancelled & )
			{
				++m_cancelledReads;
				if( !cancellable )
				{
					m_findings.error( describeRead( node, sample ) + " was cancelled, with nothing to cancel it" );
				}
			}
			catch( const std::exception &e )
			{
				m_findings.error( describeRead( node, sample ) + " threw \"" + e.what() + "\"" );
			}
		}

		/// Whether `value` is the model's, reporting it when it is not.
		bool check( size_t node, const Sample &sample, int value, const char *when = "" )
		{
			if( value == sample.expected[node] )
			{
				return true;
			}
			m_findings.wrongValue(
				describeRead( node, sample ) + boost::str( boost::format( "%s: expected %d, got %d" ) % when % sample.expected[node] % value )
			);
			return false;
		}

		std::string describeRead( size_t node, const Sample &sample ) const
		{
			return boost::str(
				boost::format( "%s: %s at frame %d, offset %d" ) % roundName() % m_nodes[node]->describe() % sample.frame % sample.offset
			);
		}

		std::string roundName() const
		{
			return boost::str( boost::format( "round %d (%s)" ) % m_round % m_roundName );
		}

		/// A seed of its own for each reader of each round.
		unsigned seed( size_t reader ) const
		{
			return m_round * 1000 + reader;
		}

		/// @}

		/// @name Editing
		/// Each edits the graph on this thread, then the model.
		/// @{

		/// Sets an unconnected input to a value it does not hold, so that the
		/// edit is real and cancels the script's background tasks.
		void setConstant()
		{
			size_t node, input;
			do
			{
				node = m_random() % g_numNodes;
				input = m_random() % m_graph[node].inputs.size();
			} while( m_graph[node].inputs[input].node >= 0 );
			int &constant = m_graph[node].inputs[input].constant;
			const int value = ( constant + 1 + m_random() % 40 ) % 50;
			m_nodes[node]->inPlug( input )->setValue( value );
			constant = value;
		}

		void reconnect()
		{
			const size_t node = 1 + m_random() % ( g_numNodes - 1 );
			const size_t input = m_random() % m_graph[node].inputs.size();
			const int source = m_random() % node;
			m_nodes[node]->inPlug( input )->setInput( m_nodes[source]->outPlug() );
			m_graph[node].inputs[input].node = source;
		}

		void disconnect()
		{
			for( int attempt = 0; attempt < 20; ++attempt )
			{
				const size_t node = m_random() % g_numNodes;
				const size_t input = m_random() % m_graph[node].inputs.size();
				if( m_graph[node].inputs[input].node >= 0 )
				{
					// The input's own value, which the model kept, holds again.
					m_nodes[node]->inPlug( input )->setInput( nullptr );
					m_graph[node].inputs[input].node = -1;
					return;
				}
			}
		}

		void updateExpected()
		{
			for( auto &sample : m_samples )
			{
				sample.expected = modelValues( m_graph, sample.frame, sample.offset );
			}
		}

		/// @}

		std::mt19937 m_random { 20240611 };
		Graph m_graph;
		ScriptNodePtr m_script;
		std::vector<StressNodePtr> m_nodes;

		size_t m_round = 0;
		std::string m_roundName;
		std::vector<Sample> m_samples;

		Findings m_findings;
		std::atomic<size_t> m_reads { 0 };
		std::atomic<size_t> m_cancelledReads { 0 };
		size_t m_faultyComputes = 0;
		size_t m_completedTasks = 0;
		size_t m_cancelledTasks = 0;

};

} // namespace

TEST_F( EngineStressConcurrency, EveryValueMatchesTheModel )
{
	struct Round
	{
		const char *name;
		std::function<void ()> run;
	};
	const Round rounds[] = {
		{ "readers", [this] { readers(); } },
		{ "cancellers", [this] { cancellers(); } },
		{ "sibling failures", [this] { siblingFailures(); } },
		{ "background tasks", [this] { backgroundTasks(); } },
	};

	const size_t scale = TestSupport::testScale();
	const size_t numRounds = 16 * std::size( rounds ) * scale;
	for( size_t i = 0; i < numRounds; ++i )
	{
		const Round &round = rounds[i % std::size( rounds )];
		startRound( i, round.name );
		SCOPED_TRACE( roundName() );
		Watchdog watchdog( roundName(), std::chrono::seconds( 60 * scale ), m_findings );
		round.run();
		checkFreshReads();
		edit();
	}

	std::cout << boost::format(
		"EngineStressConcurrency: %d rounds, %d reads (%d cancelled), %d background tasks completed and %d cancelled: %s"
		" (%d of the wrong values made by a compute from inputs that read right)\n"
	) % numRounds % m_reads % m_cancelledReads % m_completedTasks % m_cancelledTasks % m_findings.summary() % m_faultyComputes << std::flush;

	EXPECT_EQ( m_findings.wrongValues(), 0u ) << m_findings.messages();
	EXPECT_EQ( m_findings.errors(), 0u ) << m_findings.messages();
	EXPECT_EQ( m_findings.hangs(), 0u ) << m_findings.messages();
}
