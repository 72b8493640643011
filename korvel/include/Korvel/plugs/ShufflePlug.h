#pragma once

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include <string>

namespace Korvel
{

/// One rule for shuffling named values: the value found under the "source"
/// name is put under the "destination" name, the source entry is removed as
/// well when "deleteSource" is on, and the whole rule does nothing while
/// "enabled" is off. Applying the rules to a container of named values is the
/// business of the nodes that carry them; the plug only describes a rule, so
/// that its parts can be edited, connected and promoted like any other plug.
///
/// The source text is expanded against the context when read inside a
/// computation; the destination text never is.
class ShufflePlug : public ValuePlug
{

	public :

		/// Makes the four children "source", "enabled", "destination" and
		/// "deleteSource", in this order, with this plug's direction, flags
		/// `Default` and the defaults empty, true, empty and false.
		explicit ShufflePlug( const std::string &name = defaultName<ShufflePlug>(), Direction direction = In, unsigned flags = Default );
		/// A dynamic input rule named "shuffle" whose children hold the given
		/// values; their defaults are those of the first constructor.
		ShufflePlug( const std::string &source, const std::string &destination, bool deleteSource = false, bool enabled = true );
		~ShufflePlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( ShufflePlug, ValuePlug )

	public :

		/// Takes each of the four children once, whatever the order, and
		/// nothing else.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// A rule with fresh children at their defaults, keeping only the
		/// flags.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The children by position; null when the child at that position is
		/// missing or of another type.
		StringPlug *sourcePlug();
		const StringPlug *sourcePlug() const;
		BoolPlug *enabledPlug();
		const BoolPlug *enabledPlug() const;
		StringPlug *destinationPlug();
		const StringPlug *destinationPlug() const;
		BoolPlug *deleteSourcePlug();
		const BoolPlug *deleteSourcePlug() const;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( ShufflePlug )

} // namespace Korvel
