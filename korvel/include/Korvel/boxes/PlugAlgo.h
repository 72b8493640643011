#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/Data.h"
#include "Tavrix/InternedString.h"

#include <string>

namespace Korvel
{

/// Operations on plugs that work across plug types.
namespace PlugAlgo
{

/// @name Conversion between plugs and data
/// The two directions are not symmetric: every data type that makes a plug
/// is read back as the same type, but matrices of 3x3, splines and
/// transforms can be read from plugs while no plug is made for such data.
////////////////////////////////////////////////////////////////////////
//@{
/// A new, unparented plug that holds `value` as its default (and so as its
/// value), chosen by the exact type of `value`: numbers, strings and bools,
/// vectors and colours (vectors keeping their interpretation), boxes, 4x4
/// matrices and the vector data types that have a plug. Number plugs are
/// made without limits. Throws `Tavrix::Exception` for any other data type,
/// and `Tavrix::InvalidArgumentException` for a null value.
ValuePlugPtr createPlugFromData( const std::string &name, Plug::Direction direction, unsigned flags, const Tavrix::Data *value );

/// The value of `plug` in the current context, as new data, chosen by the
/// exact type of the plug (so a subclass of a supported plug type is not
/// supported): the plugs that `createPlugFromData` makes, and also 3x3
/// matrices, transforms (their matrix) and float and colour splines (the
/// evaluable spline of their definition). Throws `Tavrix::Exception` for any
/// other plug type; passes on a failure to compute the value.
Tavrix::DataPtr extractDataFromPlug( const ValuePlug *plug );
//@}

/// @name Replacing plugs
////////////////////////////////////////////////////////////////////////
//@{
/// Puts `plug` in the place of the child plug of `parent` that has its
/// name, so that a plug can change its layout or type without losing the
/// user's wiring. The new plug takes over the connections of the old one:
/// each leaf takes the input of the old plug's child of the same name, and
/// every plug that took an old plug (at any level) as its input takes the
/// new one instead, in the order in which it was connected. A leaf input
/// without an input takes the old leaf's value through `ValuePlug::setFrom`.
/// Children of the new plug that the old one lacks keep their defaults.
/// When `parent` has no plug of that name, `plug` is just added.
///
/// Values are copied before anything in the graph changes, so a value that
/// the new plug cannot take throws with nothing replaced. Connections are
/// made once the new plug is in place, since only then does its node have
/// its say on them. Every connection is attempted even when some are
/// refused: the new plug stays in place with all those that could be made,
/// and one `Tavrix::Exception` then names each that could not, with its
/// reason. Every step is an ordinary undoable edit and the function opens
/// no undo scope of its own, so a scope around the call undoes the whole
/// replacement in one step, whether it threw or not.
///
/// Throws `Tavrix::InvalidArgumentException` for a null parent or plug, and
/// passes on the graph's refusal of `plug` as a child of `parent`; both
/// leave the graph as it was.
void replacePlug( GraphComponent *parent, PlugPtr plug );
//@}

/// @name Promotion
/// Exposes a plug of a node on the node that encloses it (the external
/// node, typically a box), as a new external plug that drives the plug, for
/// an input, or is driven by it, for an output. The external plug gets the
/// plug's value (inputs only) and its metadata, less the keys that match the
/// space-separated glob patterns of `excludeMetadata`, the keys ending in
/// ":promotable" and the keys k for which "k:promotable" is a false
/// `Tavrix::BoolData`. Into a box, or onto the external node's "user" plug,
/// the external plug is made Dynamic and Serialisable and its metadata is
/// persistent; elsewhere flags are kept and metadata is not persistent.
/// `parent`, when given, is a plug of the external node that receives the
/// external plug. Promotion keeps no state: it is read from the
/// connections. Every edit is undoable; the caller provides the undo scope.
////////////////////////////////////////////////////////////////////////
//@{
/// Whether `promote( plug, parent )` would succeed, without throwing.
bool canPromote( const Plug *plug, const Plug *parent = nullptr );
/// Promotes under the plug's path below its node with "." replaced by "_",
/// and returns the external plug. Throws `Tavrix::Exception` naming the
/// reason, before changing anything, when the plug cannot be promoted.
Plug *promote( Plug *plug, Plug *parent = nullptr, const std::string &excludeMetadata = "layout:*" );
/// As `promote`, under `name` (made unique among its new siblings).
Plug *promoteWithName( Plug *plug, const Tavrix::InternedString &name, Plug *parent = nullptr, const std::string &excludeMetadata = "layout:*" );
/// Disconnects the plug from its external plug and removes the outermost
/// external plug below the external node (or its "user" plug), unless a
/// child of one of the compound plugs on the way up is still connected,
/// in which case nothing is removed. Throws
/// `Tavrix::Exception`, changing nothing, for a plug that is not promoted.
void unpromote( Plug *plug );
/// True for an input whose input is a plug of the external node, and for
/// an output with an output on the external node.
bool isPromoted( const Plug *plug );
//@}

} // namespace PlugAlgo

} // namespace Korvel
