#pragma once

#include "support/TestTypeIds.h"

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/computation/Context.h"
#include "Korvel/computation/Monitor.h"
#include "Korvel/computation/Process.h"
#include "Korvel/plugs/NumericPlug.h"

#include "Tavrix/InternedString.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ComputeTest
{

inline const Tavrix::InternedString &hashProcessType()
{
	static const Tavrix::InternedString g_type( "computeNode:hash" );
	return g_type;
}

inline const Tavrix::InternedString &computeProcessType()
{
	static const Tavrix::InternedString g_type( "computeNode:compute" );
	return g_type;
}

/// Checks that the non-virtual `hash( h )` appends the plug's whole hash to
/// `h` as one value.
inline void expectHashAppendsAsOneValue( const Korvel::ValuePlug *plug )
{
	Tavrix::MurmurHash appended;
	plug->hash( appended );
	Tavrix::MurmurHash expected;
	expected.append( plug->hash() );
	EXPECT_EQ( appended, expected );
}

/// A leaf value plug that reads and writes raw objects.
class RawPlug : public Korvel::ValuePlug
{

	public :

		RawPlug( const std::string &name, Direction direction, Tavrix::ConstObjectPtr defaultValue )
			:	ValuePlug( name, direction, defaultValue )
		{
		}

		using ValuePlug::getObjectValue;
		using ValuePlug::getValueInternal;
		using ValuePlug::setObjectValue;

};

TAVRIX_DECLARE_PTR( RawPlug )

/// Counts the hash and compute processes that start while it is active, in
/// total and per plug.
class CountingMonitor : public Korvel::Monitor
{

	public :

		size_t hashCount() const { return m_hashCount; }
		size_t computeCount() const { return m_computeCount; }

		size_t hashCount( const Korvel::Plug *plug ) const { return count( m_hashes, plug ); }
		size_t computeCount( const Korvel::Plug *plug ) const { return count( m_computes, plug ); }
		/// The number of distinct plugs that were hashed.
		size_t hashedPlugs() const
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			return m_hashes.size();
		}

	protected :

		void processStarted( const Korvel::Process *process ) override
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			if( process->type() == hashProcessType() )
			{
				++m_hashCount;
				++m_hashes[process->plug()];
			}
			else if( process->type() == computeProcessType() )
			{
				++m_computeCount;
				++m_computes[process->plug()];
			}
		}

		void processFinished( const Korvel::Process * ) override
		{
		}

	private :

		size_t count( const std::map<const Korvel::Plug *, size_t> &counts, const Korvel::Plug *plug ) const
		{
			std::lock_guard<std::mutex> lock( m_mutex );
			auto it = counts.find( plug );
			return it == counts.end() ? 0 : it->second;
		}

		mutable std::mutex m_mutex;
		std::atomic<size_t> m_hashCount { 0 };
		std::atomic<size_t> m_computeCount { 0 };
		std::map<const Korvel::Plug *, size_t> m_hashes;
		std::map<const Korvel::Plug *, size_t> m_computes;

};

TAVRIX_DECLARE_PTR( CountingMonitor )

/// A monitor made active on this thread for the scope's lifetime.
struct MonitorScope
{
	MonitorScope()
		:	monitor( new CountingMonitor ), scope( monitor, true )
	{
	}

	CountingMonitorPtr monitor;
	Korvel::Monitor::Scope scope;
};

/// "sum" = "a" + "b", for integer plugs, with cache policies that tests
/// choose and a count of its computes.
class AddNode : public Korvel::ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( AddNode, TestSupport::AddNodeTypeId, "ComputeTest::AddNode", Korvel::ComputeNode )

	public :

		explicit AddNode( const std::string &name = "AddNode" )
			:	ComputeNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Korvel::IntPlug( "a" ) );
			addChild( new Korvel::IntPlug( "b" ) );
			addChild( new Korvel::IntPlug( "sum", Korvel::Plug::Out ) );
		}

		Korvel::IntPlug *aPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		const Korvel::IntPlug *aPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		Korvel::IntPlug *bPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }
		const Korvel::IntPlug *bPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }
		Korvel::IntPlug *sumPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 2 ); }
		const Korvel::IntPlug *sumPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 2 ); }

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == aPlug() || input == bPlug() )
			{
				outputs.push_back( sumPlug() );
			}
		}

		void hash( const Korvel::ValuePlug *output, const Korvel::Context *context, Tavrix::MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			aPlug()->hash( h );
			bPlug()->hash( h );
		}

		void compute( Korvel::ValuePlug *output, const Korvel::Context *context ) const override
		{
			++computeCount;
			if( output == sumPlug() )
			{
				static_cast<Korvel::IntPlug *>( output )->setValue( aPlug()->getValue() + bPlug()->getValue() );
				return;
			}
			ComputeNode::compute( output, context );
		}

		Korvel::ValuePlug::CachePolicy hashCachePolicy( const Korvel::ValuePlug * ) const override
		{
			return hashPolicy;
		}

		Korvel::ValuePlug::CachePolicy computeCachePolicy( const Korvel::ValuePlug * ) const override
		{
			return computePolicy;
		}

		Korvel::ValuePlug::CachePolicy hashPolicy = Korvel::ValuePlug::CachePolicy::Standard;
		Korvel::ValuePlug::CachePolicy computePolicy = Korvel::ValuePlug::CachePolicy::Standard;
		mutable std::atomic<int> computeCount { 0 };

	private :

		static size_t g_firstPlugIndex;

};

inline size_t AddNode::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( AddNode )

inline const Tavrix::TypeDescription<AddNode> g_addNodeTypeDescription;

/// A compute node with one integer output "out", whose hash and compute the
/// test gives as functions; without them it behaves as the base class, except
/// that the default hash includes a serial number of the node. Each test gives
/// its own compute, so without it the outputs of two function nodes, or of a
/// function node and another test node whose hash it shares, would be found
/// under one key in the process-wide compute cache.
class FunctionNode : public Korvel::ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FunctionNode, TestSupport::FunctionNodeTypeId, "ComputeTest::FunctionNode", Korvel::ComputeNode )

	public :

		using HashFunction = std::function<void ( const Korvel::ValuePlug *, const Korvel::Context *, Tavrix::MurmurHash & )>;
		using ComputeFunction = std::function<void ( Korvel::ValuePlug *, const Korvel::Context * )>;

		explicit FunctionNode( const std::string &name = "FunctionNode" )
			:	ComputeNode( name )
		{
			storeIndexOfNextChild( g_firstPlugIndex );
			addChild( new Korvel::IntPlug( "in" ) );
			addChild( new Korvel::IntPlug( "out", Korvel::Plug::Out ) );
		}

		Korvel::IntPlug *inPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		const Korvel::IntPlug *inPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex ); }
		Korvel::IntPlug *outPlug() { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }
		const Korvel::IntPlug *outPlug() const { return getChild<Korvel::IntPlug>( g_firstPlugIndex + 1 ); }

		void affects( const Korvel::Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == inPlug() && affectsOut )
			{
				outputs.push_back( outPlug() );
			}
		}

		void hash( const Korvel::ValuePlug *output, const Korvel::Context *context, Tavrix::MurmurHash &h ) const override
		{
			if( hashFunction )
			{
				hashFunction( output, context, h );
				return;
			}
			ComputeNode::hash( output, context, h );
			h.append( m_serial );
			inPlug()->hash( h );
		}

		void compute( Korvel::ValuePlug *output, const Korvel::Context *context ) const override
		{
			if( computeFunction )
			{
				computeFunction( output, context );
				return;
			}
			ComputeNode::compute( output, context );
		}

		Korvel::ValuePlug::CachePolicy hashCachePolicy( const Korvel::ValuePlug *output ) const override
		{
			return hashPolicy ? *hashPolicy : ComputeNode::hashCachePolicy( output );
		}

		Korvel::ValuePlug::CachePolicy computeCachePolicy( const Korvel::ValuePlug *output ) const override
		{
			return computePolicy ? *computePolicy : ComputeNode::computeCachePolicy( output );
		}

		HashFunction hashFunction;
		ComputeFunction computeFunction;
		std::optional<Korvel::ValuePlug::CachePolicy> hashPolicy;
		std::optional<Korvel::ValuePlug::CachePolicy> computePolicy;
		/// Whether `affects` declares that "in" affects "out".
		bool affectsOut = true;

	private :

		static uint64_t nextSerial()
		{
			static std::atomic<uint64_t> g_serial { 0 };
			return ++g_serial;
		}

		const uint64_t m_serial = nextSerial();
		static size_t g_firstPlugIndex;

};

inline size_t FunctionNode::g_firstPlugIndex = 0;

TAVRIX_DECLARE_PTR( FunctionNode )

inline const Tavrix::TypeDescription<FunctionNode> g_functionNodeTypeDescription;

/// A function node whose "out" is "in" + 1.
inline FunctionNodePtr incrementNode( const std::string &name = "Increment" )
{
	FunctionNodePtr node = new FunctionNode( name );
	FunctionNode *n = node.get();
	node->computeFunction = [n] ( Korvel::ValuePlug *output, const Korvel::Context * ) {
		static_cast<Korvel::IntPlug *>( output )->setValue( n->inPlug()->getValue() + 1 );
	};
	return node;
}

/// Function nodes connected in a line, destroyed from the downstream end, so
/// that no destruction dirties what lies downstream of it.
struct FunctionNodeChain : std::vector<FunctionNodePtr>
{
	~FunctionNodeChain()
	{
		while( !empty() )
		{
			pop_back();
		}
	}
};

/// Spins until `flag` is set, for at most ten seconds.
inline void waitFor( const std::atomic<bool> &flag )
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds( 10 );
	while( !flag && std::chrono::steady_clock::now() < deadline )
	{
		std::this_thread::yield();
	}
}

} // namespace ComputeTest

namespace ComputeTest
{

/// Starts each test with empty compute and hash caches, which are shared by
/// the whole process: equal hashes from an earlier test would otherwise be
/// found in the compute cache.
class EngineTest : public ::testing::Test
{

	protected :

		void SetUp() override
		{
			Korvel::ValuePlug::clearCache();
			Korvel::ValuePlug::clearHashCache();
		}

};

} // namespace ComputeTest
