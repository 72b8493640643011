#pragma once

#include "Korvel/computation/ValuePlug.h"

#include "Tavrix/Data.h"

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

} // namespace PlugAlgo

} // namespace Korvel
