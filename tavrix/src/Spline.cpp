/*
 * Instantiates the `Spline` template explicitly for scalar and colour values.
 */
#include "Tavrix/Spline.h"

namespace Tavrix
{

template class Spline<float, float>;
template class Spline<double, double>;
template class Spline<float, Imath::Color3f>;
template class Spline<float, Imath::Color4f>;

} // namespace Tavrix
