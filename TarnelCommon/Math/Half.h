#pragma once

// Half-precision floats of the engines: the OpenEXR half type (round to nearest
// even on conversion from float, exact table-driven conversion back to float).
#include <Imath/half.h>

namespace Tarnel
{
using half = Imath::half;
}
