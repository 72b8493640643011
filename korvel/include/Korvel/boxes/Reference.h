#pragma once

#include "Korvel/boxes/SubGraph.h"

#include "Tavrix/InternedString.h"

#include "boost/signals2/signal.hpp"

#include <memory>
#include <string>

namespace Korvel
{

class Reference;
TAVRIX_DECLARE_PTR( Reference )

/// A node whose inner nodes and plugs come from a file, typically a box
/// written by `Box::exportForReference`. Loading runs the file through the
/// script's execute hook with the reference as the parent, so the nodes it
/// makes become read-only children and the plugs it makes become the
/// reference's plugs. A reload replaces all of that but keeps what the user
/// did from outside: connections into and out of the plugs, values set on
/// inputs, metadata registered on the plugs, and rows or members added to
/// spreadsheet rows plugs and compound data plugs.
class Reference : public SubGraph
{

	public :

		explicit Reference( const std::string &name = defaultName<Reference>() );
		~Reference() override;

		KORVEL_DECLARE_RUNTIMETYPED( Reference, SubGraph )

	public :

		/// Finds `fileName` on the search path of the environment variable
		/// KORVEL_REFERENCE_PATHS (regular files only, never run by a shell)
		/// and loads it as one undoable edit; undoing reloads the previous
		/// file, or empties the node when there was none. Throws
		/// `Tavrix::Exception` before any change when the file cannot be
		/// found or the node is outside a script. A load that fails part way
		/// leaves the node as it was and passes the error on. A file that runs
		/// with errors loads what it could, and then "Error loading reference"
		/// is thrown.
		void load( const std::string &fileName );
		/// The name given to the last load, as it was given.
		const std::string &fileName() const;

		using ReferenceLoadedSignal = boost::signals2::signal<void ( Reference * )>;
		/// Emitted at the end of every load, and of its undo and redo.
		ReferenceLoadedSignal &referenceLoadedSignal();

		/// Whether `plug` is part of the loaded content, replaced by a reload,
		/// rather than the user's own: false for "user", for dynamic children
		/// of "user" and for plugs below a top-level plug whose name begins
		/// "__".
		bool isReferencePlug( const Plug *plug ) const;
		/// Whether the user registered or removed the instance value `key` on
		/// `plug`, a plug of this reference.
		bool hasMetadataEdit( const Plug *plug, Tavrix::InternedString key ) const;
		/// Whether the user added `plug` to a loaded spreadsheet rows plug or
		/// compound data plug since the last load.
		bool isChildEdit( const Plug *plug ) const;

	private :

		bool loadInternal( const std::string &fileName, bool strict );

		class PlugEdits;

		std::string m_fileName;
		ReferenceLoadedSignal m_referenceLoadedSignal;
		std::unique_ptr<PlugEdits> m_plugEdits;

};

} // namespace Korvel
