#pragma once

// The visibility bit of a shape's visibility word that a closure lobe is
// filtered by: continuation rays of the lobe carry it as their mask, and a
// mesh light hides from the lobe's light samples when its shape lacks it.
#include <cstdint>

#include "ClKernels/MaterialTypes.h"
#include "ClKernels/ShapeDataFlags.h"

namespace Tarnel::RtEmbreePtImpl
{
// 0 for lobes the visibility word does not filter.
inline uint32_t lobeVisibilityBit(uint32_t type)
{
    if (gm::brdfIsDiffuse(type)) return SHAPEDATA_FLAG_VISIBLE_DIFFUSE;
    if (gm::brdfIsSpecReflection(type)) return SHAPEDATA_FLAG_VISIBLE_REFLECTION;
    if (gm::brdfIsSpecRefraction(type)) return SHAPEDATA_FLAG_VISIBLE_REFRACTION;
    if (gm::brdfIsTransparent(type)) return SHAPEDATA_FLAG_VISIBLE_TRANSPARENT;
    if (gm::brdfIsGlossyReflection(type)) return SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION;
    if (gm::brdfIsGlossyRefraction(type)) return SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION;
    return 0;
}
} // namespace Tarnel::RtEmbreePtImpl
