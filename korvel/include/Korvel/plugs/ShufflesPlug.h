#pragma once

#include "Korvel/plugs/ShufflePlug.h"

#include <string>

namespace Korvel
{

/// The ordered list of shuffle rules of a node: `ShufflePlug` children only,
/// applied in child order.
class ShufflesPlug : public ValuePlug
{

	public :

		explicit ShufflesPlug( const std::string &name = defaultName<ShufflesPlug>(), Direction direction = In, unsigned flags = Default );
		~ShufflesPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( ShufflesPlug, ValuePlug )

	public :

		/// Only `ShufflePlug`s.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Only other lists of rules (with at least as many rules, as for
		/// every compound plug).
		bool acceptsInput( const Plug *input ) const override;
		/// The same rules, by name, each at its defaults.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

};

TAVRIX_DECLARE_PTR( ShufflesPlug )

} // namespace Korvel
