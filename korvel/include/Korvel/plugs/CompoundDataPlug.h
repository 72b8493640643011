#pragma once

#include "Korvel/computation/ValuePlug.h"
#include "Korvel/plugs/NameValuePlug.h"

#include "Tavrix/CompoundData.h"
#include "Tavrix/CompoundObject.h"

#include <string>

namespace Korvel
{

/// A list of `NameValuePlug` members that stands for a map of named values.
/// Members are built from a `Tavrix::CompoundData` by `addMembers`, and the
/// enabled, named members are turned back into map entries by
/// `fillCompoundData` and `fillCompoundObject`, values being read in the
/// current context. The plug's hash covers the enabled members' names and
/// values, so a node that fills a map from it can hash it directly.
class CompoundDataPlug : public ValuePlug
{

	public :

		explicit CompoundDataPlug( const std::string &name = defaultName<CompoundDataPlug>(), Direction direction = In, unsigned flags = Default );
		~CompoundDataPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( CompoundDataPlug, ValuePlug )

	public :

		/// Only `NameValuePlug`s.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Holds counterparts of the members.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// Adds one dynamic input member per entry of `members`, in the map's
		/// order, whose name and value default to the entry's. The members
		/// are called "member1", "member2" and so on, or, with
		/// `nameFromMember`, after the entries, with every character other
		/// than an ASCII letter or digit made "_" (and a "_" in front of a
		/// leading digit). Throws for a value type that no plug holds, keeping
		/// the members added before it.
		void addMembers( const Tavrix::CompoundData *members, bool nameFromMember = false );

		/// The member's value as new data, read in the current context, and
		/// its name (substituted) through `name`. Null, with `name` untouched,
		/// for a disabled member or one without a name and value; null too
		/// for an empty name. Throws "Not a ValuePlug" when the value is not
		/// a value plug, and passes on the failure to read the value or to
		/// convert its type.
		Tavrix::DataPtr memberDataAndName( const NameValuePlug *member, std::string &name ) const;

		/// Writes each member that `memberDataAndName` gives data for into
		/// `compoundDataMap`, in child order, so a later member wins over an
		/// earlier one of the same name. Other entries stay as they were.
		void fillCompoundData( Tavrix::CompoundDataMap &compoundDataMap ) const;
		/// As `fillCompoundData`, for the members of a compound object.
		void fillCompoundObject( Tavrix::CompoundObject::ObjectMap &compoundObjectMap ) const;

		/// The names and values of the enabled members, in child order,
		/// hashed from scratch: nothing else of the plug counts. A member with
		/// an empty name counts, though the fill operations skip it; one
		/// lacking a name or a value does not.
		Tavrix::MurmurHash hash() const override;
		using ValuePlug::hash;

};

TAVRIX_DECLARE_PTR( CompoundDataPlug )

} // namespace Korvel
