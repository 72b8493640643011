#pragma once

#include "Korvel/graph/Node.h"

namespace Korvel
{

/// The "preferences" child of an application root: a node whose plugs hold
/// the application's preferences. The application adds those plugs at run
/// time; the node holds plugs only, never other nodes, and lives only under
/// an application root.
class Preferences : public Node
{

	public :

		explicit Preferences( const std::string &name = defaultName<Preferences>() );
		~Preferences() override;

		KORVEL_DECLARE_RUNTIMETYPED( Preferences, Node )

	public :

		/// Accepts plugs only.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Accepts an application root only.
		bool acceptsParent( const GraphComponent *potentialParent ) const override;

};

TAVRIX_DECLARE_PTR( Preferences )

} // namespace Korvel
