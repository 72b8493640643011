// Builds a small graph of compute nodes, reads its output for a range of
// frames on all threads at once, and prints the values together with the
// number of hash and compute processes that each pass needed, so that the
// caching can be seen at work: a second pass computes nothing, an edit
// recomputes only what it affects, and undoing the edit finds the old values
// in the cache again.
//
// Then it follows one request through the library's own nodes: a random
// node whose seed comes from another compute node, chosen by a switch whose
// index depends on the frame.

#include "Korvel/Korvel.h"

#include "tbb/parallel_for.h"

#include <atomic>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

// Each node class has a run-time type id of its own, from the clients' range
// (500000 up): the base hash begins with the type id, and two classes under
// one id would share cached values. Korvel warns of a class that forgets.
enum ExampleTypeIds : TypeId
{
	FrameNodeTypeId = 500100,
	AddNodeTypeId,
	MultiplyNodeTypeId,
	FrameStepNodeTypeId
};

/// "out" is the frame of the context it is computed in.
class FrameNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FrameNode, FrameNodeTypeId, "Example::FrameNode", ComputeNode )

	public :

		explicit FrameNode( const std::string &name = "Frame" )
			:	ComputeNode( name )
		{
			addChild( new FloatPlug( "out", Plug::Out ) );
		}

		FloatPlug *outPlug() { return getChild<FloatPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( context->getFrame() );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			static_cast<FloatPlug *>( output )->setValue( context->getFrame() );
		}

		// The value is cached under its hash, and computed once while other
		// threads that want it wait.
		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return ValuePlug::CachePolicy::Standard;
		}

};

const TypeDescription<FrameNode> g_frameNodeTypeDescription;

/// "out" is "a" combined with "b" by the subclass's operation.
class BinaryNode : public ComputeNode
{

	public :

		explicit BinaryNode( const std::string &name )
			:	ComputeNode( name )
		{
			addChild( new FloatPlug( "a" ) );
			addChild( new FloatPlug( "b" ) );
			addChild( new FloatPlug( "out", Plug::Out ) );
		}

		FloatPlug *aPlug() { return getChild<FloatPlug>( "a" ); }
		const FloatPlug *aPlug() const { return getChild<FloatPlug>( "a" ); }
		FloatPlug *bPlug() { return getChild<FloatPlug>( "b" ); }
		const FloatPlug *bPlug() const { return getChild<FloatPlug>( "b" ); }
		FloatPlug *outPlug() { return getChild<FloatPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == aPlug() || input == bPlug() )
			{
				outputs.push_back( getChild<Plug>( "out" ) );
			}
		}

		// Everything the value depends on: the node type and output (the base
		// class) and the inputs' hashes, which follow their own inputs. The
		// subclasses' type ids keep an addition and a multiplication of the
		// same inputs apart in the compute cache.
		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			aPlug()->hash( h );
			bPlug()->hash( h );
		}

		void compute( ValuePlug *output, const Context * ) const override
		{
			static_cast<FloatPlug *>( output )->setValue( operate( aPlug()->getValue(), bPlug()->getValue() ) );
		}

		ValuePlug::CachePolicy computeCachePolicy( const ValuePlug * ) const override
		{
			return ValuePlug::CachePolicy::Standard;
		}

	protected :

		virtual float operate( float a, float b ) const = 0;

};

class AddNode : public BinaryNode
{
	public :
		TAVRIX_DECLARE_RUNTIMETYPED( AddNode, AddNodeTypeId, "Example::AddNode", BinaryNode )
	public :
		explicit AddNode( const std::string &name = "Add" ) : BinaryNode( name ) {}
	protected :
		float operate( float a, float b ) const override { return a + b; }
};

const TypeDescription<AddNode> g_addNodeTypeDescription;

class MultiplyNode : public BinaryNode
{
	public :
		TAVRIX_DECLARE_RUNTIMETYPED( MultiplyNode, MultiplyNodeTypeId, "Example::MultiplyNode", BinaryNode )
	public :
		explicit MultiplyNode( const std::string &name = "Multiply" ) : BinaryNode( name ) {}
	protected :
		float operate( float a, float b ) const override { return a * b; }
};

const TypeDescription<MultiplyNode> g_multiplyNodeTypeDescription;

/// "out" is the frame divided by "step", rounded down, and, when "modulo"
/// is not 0, taken modulo "modulo": a number that changes every few frames.
/// The hash holds the result rather than the frame, so frames that give the
/// same number share one hash, and everything computed from them is computed
/// once for all of them.
class FrameStepNode : public ComputeNode
{

	public :

		TAVRIX_DECLARE_RUNTIMETYPED( FrameStepNode, FrameStepNodeTypeId, "Example::FrameStepNode", ComputeNode )

	public :

		explicit FrameStepNode( const std::string &name, int step, int modulo = 0 )
			:	ComputeNode( name )
		{
			addChild( new IntPlug( "step", Plug::In, step, 1 ) );
			addChild( new IntPlug( "modulo", Plug::In, modulo, 0 ) );
			addChild( new IntPlug( "out", Plug::Out ) );
		}

		IntPlug *stepPlug() { return getChild<IntPlug>( "step" ); }
		const IntPlug *stepPlug() const { return getChild<IntPlug>( "step" ); }
		const IntPlug *moduloPlug() const { return getChild<IntPlug>( "modulo" ); }
		IntPlug *outPlug() { return getChild<IntPlug>( "out" ); }

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override
		{
			ComputeNode::affects( input, outputs );
			if( input == stepPlug() || input == moduloPlug() )
			{
				outputs.push_back( getChild<Plug>( "out" ) );
			}
		}

		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( value( context ) );
		}

		void compute( ValuePlug *output, const Context *context ) const override
		{
			static_cast<IntPlug *>( output )->setValue( value( context ) );
		}

	private :

		int value( const Context *context ) const
		{
			const int number = int( std::floor( context->getFrame() ) ) / stepPlug()->getValue();
			const int modulo = moduloPlug()->getValue();
			return modulo ? number % modulo : number;
		}

};

const TypeDescription<FrameStepNode> g_frameStepNodeTypeDescription;

/// Counts the processes started on the threads where it is active; it is
/// told from all of them at once.
class ProcessCounter : public Monitor
{

	public :

		void reset()
		{
			hashes = 0;
			computes = 0;
		}

		std::atomic<int> hashes { 0 };
		std::atomic<int> computes { 0 };

	protected :

		void processStarted( const Process *process ) override
		{
			( process->type() == m_hashType ? hashes : computes )++;
		}

		void processFinished( const Process * ) override
		{
		}

	private :

		const InternedString m_hashType = InternedString( "computeNode:hash" );

};

/// Reads `plug` at frames 1 to 12, each frame on whichever thread of the pool
/// takes it, and prints the values and the processes that ran.
void readFrames( const std::string &title, FloatPlug *plug, ProcessCounter *counter )
{
	const int numFrames = 12;
	std::vector<float> values( numFrames );
	counter->reset();

	// The monitor and the context are part of each thread's state, so every
	// task sets them up for itself.
	ContextPtr base = new Context( *Context::current() );
	tbb::parallel_for( 0, numFrames, [&] ( int i ) {
		Monitor::Scope monitorScope( counter, true );
		Context::EditableScope context( base.get() );
		context.setFrame( float( i + 1 ) );
		values[i] = plug->getValue();
	} );

	std::cout << title << "\n  ";
	for( float value : values )
	{
		std::cout << std::setw( 7 ) << std::setprecision( 3 ) << value;
	}
	std::cout << "\n  " << counter->hashes << " hash processes, " << counter->computes << " compute processes\n\n";
}

} // namespace

int main()
{
	// out = ( frame + offset ) * gain
	ScriptNodePtr script = new ScriptNode( "script" );
	boost::intrusive_ptr<FrameNode> frame = new FrameNode;
	boost::intrusive_ptr<AddNode> add = new AddNode;
	boost::intrusive_ptr<MultiplyNode> multiply = new MultiplyNode;
	for( const NodePtr &node : { NodePtr( frame ), NodePtr( add ), NodePtr( multiply ) } )
	{
		script->addChild( node );
	}
	{
		UndoScope scope( script );
		add->aPlug()->setInput( frame->outPlug() );
		add->bPlug()->setValue( 10 );
		multiply->aPlug()->setInput( add->outPlug() );
		multiply->bPlug()->setValue( 2 );
	}

	boost::intrusive_ptr<ProcessCounter> counter = new ProcessCounter;
	FloatPlug *out = multiply->outPlug();

	readFrames( "( frame + 10 ) * 2, first read: every output is hashed and computed once per frame", out, counter.get() );
	readFrames( "The same again: every value comes from the compute cache, and threads that hashed a frame before remember its hash", out, counter.get() );

	{
		UndoScope scope( script );
		multiply->bPlug()->setValue( 3 );
	}
	readFrames( "After setting the gain to 3: only the multiplication is computed again", out, counter.get() );

	script->undo();
	readFrames( "After undoing that: the old hashes come back, and with them the cached values", out, counter.get() );

	// The road of one request: a random float whose seed is the frame
	// divided by 4, and another with a fixed seed, chosen by a switch whose
	// index alternates every 2 frames.
	boost::intrusive_ptr<FrameStepNode> seed = new FrameStepNode( "Seed", 4 );
	boost::intrusive_ptr<FrameStepNode> choice = new FrameStepNode( "Choice", 2, 2 );
	RandomPtr randomBySeed = new Random( "RandomBySeed" );
	RandomPtr randomFixed = new Random( "RandomFixed" );
	SwitchPtr chooser = new Switch( "Chooser" );
	for( const NodePtr &node : { NodePtr( seed ), NodePtr( choice ), NodePtr( randomBySeed ), NodePtr( randomFixed ), NodePtr( chooser ) } )
	{
		script->addChild( node );
	}
	{
		UndoScope scope( script );
		randomBySeed->seedPlug()->setInput( seed->outPlug() );
		randomFixed->seedPlug()->setValue( 7 );
		chooser->setup( randomBySeed->outFloatPlug() );
		chooser->inPlugs()->getChild<Plug>( 0 )->setInput( randomBySeed->outFloatPlug() );
		chooser->inPlugs()->getChild<Plug>( 1 )->setInput( randomFixed->outFloatPlug() );
		chooser->indexPlug()->setInput( choice->outPlug() );
	}
	FloatPlug *chosen = Tavrix::runTimeCast<FloatPlug>( chooser->outPlug() );

	readFrames(
		"A switch between a random float seeded by frame / 4 and one seeded by 7, its index alternating every 2 frames:\n"
		"  each random value is computed once per seed, and the switch passes it under the input's own hash",
		chosen, counter.get()
	);
	readFrames( "The same again: nothing is computed", chosen, counter.get() );

	{
		UndoScope scope( script );
		randomBySeed->floatRangePlug()->setValue( Imath::V2f( 10, 20 ) );
	}
	readFrames( "After setting the range of the seeded random node to 10 to 20: only its values are computed again", chosen, counter.get() );

	{
		UndoScope scope( script );
		chooser->indexPlug()->setInput( nullptr );
		chooser->indexPlug()->setValue( 1 );
	}
	readFrames(
		"With a constant index the switch connects its output straight to the input it chooses,\n"
		"  and reading it runs no process of the switch's own: each thread that takes a frame hashes the input once,\n"
		"  and its value comes from the cache",
		chosen, counter.get()
	);

	std::cout << "The compute cache holds " << ValuePlug::cacheMemoryUsage() << " bytes, its entries and their values\n";
	return 0;
}
