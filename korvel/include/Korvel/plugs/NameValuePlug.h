#pragma once

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/plugs/StringPlug.h"
#include "Korvel/plugs/TypedPlug.h"

#include "Tavrix/Data.h"

#include <string>

namespace Korvel
{

/// A name paired with a value: a "name" `StringPlug`, a "value" plug of any
/// type and, optionally, an "enabled" `BoolPlug` that switches the pair on
/// and off, in this order. It is the unit of the lists of named values that
/// users edit (context variables, compound data members, named inputs);
/// since name and value are ordinary plugs, each can be connected, computed
/// and substituted on its own.
///
/// The value is the child at index 1 (`getChild<T>( 1 )`, null when missing
/// or of another type). A plug without children is a valid state too: the
/// children can then be added one by one in the order above.
class NameValuePlug : public ValuePlug
{

	public :

		/// A plug without children.
		explicit NameValuePlug( const std::string &name = defaultName<NameValuePlug>(), Direction direction = In, unsigned flags = Default );
		/// Takes `valuePlug` as its "value" child (renaming it so) after a
		/// "name" child defaulting to `nameDefault`, and the value plug's
		/// direction.
		NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, const std::string &name, unsigned flags );
		/// As above, with the value plug's flags.
		explicit NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, const std::string &name = defaultName<NameValuePlug>() );
		/// Makes the value plug that suits `defaultValue`, with the given
		/// direction and flags; throws for data types that no plug holds.
		NameValuePlug( const std::string &nameDefault, const Tavrix::Data *defaultValue, const std::string &name = defaultName<NameValuePlug>(), Direction direction = In, unsigned flags = Default );
		/// As above, with an "enabled" child defaulting to `defaultEnabled`.
		NameValuePlug( const std::string &nameDefault, const Tavrix::Data *defaultValue, bool defaultEnabled, const std::string &name, Direction direction = In, unsigned flags = Default );
		/// A "name", the given value plug and an "enabled" child.
		NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, bool defaultEnabled, const std::string &name, unsigned flags );
		/// As above, with the value plug's flags.
		NameValuePlug( const std::string &nameDefault, const PlugPtr &valuePlug, bool defaultEnabled, const std::string &name );
		~NameValuePlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( NameValuePlug, ValuePlug )

	public :

		/// A `StringPlug` "name" first, then a "value" of any plug type, then
		/// a `BoolPlug` "enabled", and nothing more.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// A childless plug for a childless one; otherwise a pair made of the
		/// value's counterpart, with this plug's name default and, when it
		/// has one, enabled default. Throws for a plug that has only one of
		/// name and value.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The first child, when it is a `StringPlug`.
		StringPlug *namePlug();
		const StringPlug *namePlug() const;
		/// The third child, when it is a `BoolPlug`.
		BoolPlug *enabledPlug();
		const BoolPlug *enabledPlug() const;

};

TAVRIX_DECLARE_PTR( NameValuePlug )

} // namespace Korvel
