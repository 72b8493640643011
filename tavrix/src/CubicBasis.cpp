/*
 * Instantiates the cubic basis template for float and double.
 */
#include "Tavrix/CubicBasis.h"

namespace Tavrix
{

template class CubicBasis<float>;
template class CubicBasis<double>;

} // namespace Tavrix
