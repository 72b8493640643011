// Builds a small graph of compute nodes, reads its output for a range of
// frames on all threads at once, and prints the values together with the
// number of hash and compute processes that each pass needed, so that the
// caching can be seen at work: a second pass computes nothing, an edit
// recomputes only what it affects, and undoing the edit finds the old values
// in the cache again.

#include "Korvel/Korvel.h"

#include "tbb/parallel_for.h"

#include <atomic>
#include <iomanip>
#include <iostream>
#include <vector>

using namespace Tavrix;
using namespace Korvel;

namespace
{

/// "out" is the frame of the context it is computed in.
class FrameNode : public ComputeNode
{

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
		// class), the operation, and the inputs' hashes, which follow their
		// own inputs. The subclasses share their base's type id, so without
		// the operation an addition and a multiplication of the same inputs
		// would be one entry of the compute cache.
		void hash( const ValuePlug *output, const Context *context, MurmurHash &h ) const override
		{
			ComputeNode::hash( output, context, h );
			h.append( operationName() );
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

		virtual const char *operationName() const = 0;
		virtual float operate( float a, float b ) const = 0;

};

class AddNode : public BinaryNode
{
	public :
		explicit AddNode( const std::string &name = "Add" ) : BinaryNode( name ) {}
	protected :
		const char *operationName() const override { return "add"; }
		float operate( float a, float b ) const override { return a + b; }
};

class MultiplyNode : public BinaryNode
{
	public :
		explicit MultiplyNode( const std::string &name = "Multiply" ) : BinaryNode( name ) {}
	protected :
		const char *operationName() const override { return "multiply"; }
		float operate( float a, float b ) const override { return a * b; }
};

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
		std::cout << std::setw( 5 ) << value;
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

	std::cout << "The compute cache holds " << ValuePlug::cacheMemoryUsage() << " bytes, its entries and their values\n";
	return 0;
}
