#pragma once

#include "Korvel/boxes/Box.h"

#include <functional>
#include <string>
#include <vector>

namespace Korvel
{

class BoxOut;

/// A box placed on a stream of data to collect edits. Inside it, a chain of
/// processor nodes runs from its box input node to its box output node;
/// with nothing inside, it passes its input straight through. A processor
/// is a dependency node of a type that a client has registered by name, and
/// carries that name in its "editScope:processorType" metadata. The scope
/// finds the processor of a type in its chain, or makes one and puts it at
/// the output end.
class EditScope : public Box
{

	public :

		explicit EditScope( const std::string &name = defaultName<EditScope>() );
		~EditScope() override;

		KORVEL_DECLARE_RUNTIMETYPED( EditScope, Box )

	public :

		/// Makes the box input node "BoxIn" and the box output node "BoxOut"
		/// for plugs like `plug`, promoted as "in" and "out", with "in"
		/// feeding both "out" and the pass-through. Throws
		/// `Tavrix::Exception` when the scope has its "in" or "out" already.
		void setup( const Plug *plug );

		/// The box output node that feeds "out", or null.
		BoxOut *boxOut();

		/// The processors on the chain from "out" back to "in", the one
		/// nearest the output first. Empty before `setup`. Throws
		/// `Tavrix::Exception` when the chain is broken: no box output node,
		/// a node on it with no corresponding input, or a chain that does
		/// not reach "in".
		std::vector<DependencyNode *> processors();

		/// The processor of the registered `type` on the chain; failing that,
		/// a new one made by the type's creator and put at the output end,
		/// when `createIfNecessary` is true, else null. Throws
		/// `Tavrix::Exception`, changing nothing, for a scope not set up, an
		/// unregistered type, and a processor without plugs "in" and "out"
		/// that pass through.
		DependencyNode *acquireProcessorInternal( const std::string &type, bool createIfNecessary );

		/// @name Processor registry
		/// Process-wide. Not locked: registering and looking up must not run
		/// concurrently.
		////////////////////////////////////////////////////////////////////
		//@{
		/// Makes a new processor node; a creator that gives none is refused
		/// when it is called.
		using ProcessorCreator = std::function<DependencyNodePtr ()>;
		/// Registers `creator` for `type`, replacing the creator of a type
		/// registered already, which keeps its place in the list.
		static void registerProcessor( const std::string &type, ProcessorCreator creator );
		/// Does nothing for a type that is not registered.
		static void deregisterProcessor( const std::string &type );
		/// The registered types, in the order of their first registration.
		static const std::vector<std::string> &registeredProcessors();
		//@}

};

TAVRIX_DECLARE_PTR( EditScope )

} // namespace Korvel
