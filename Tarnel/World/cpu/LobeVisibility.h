#pragma once

// The visibility bit of a shape's visibility word that a closure lobe is
// filtered by: continuation rays of the lobe carry it as their mask, and a
// mesh light hides from the lobe's light samples when its shape lacks it.
#include <cstdint>

#include "ClKernels/Brdf.h"

namespace Tarnel::RtEmbreePtImpl
{
// 0 for lobes the visibility word does not filter.
inline uint32_t lobeVisibilityBit(uint32_t type) { return gm::brdfLobeVisibilityBit(type); }
} // namespace Tarnel::RtEmbreePtImpl
