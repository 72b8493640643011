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

} // namespace PlugAlgo

} // namespace Korvel
