#ifndef TARNEL_CLKERNELS_BRDF_H
#define TARNEL_CLKERNELS_BRDF_H

// What the path tracer derives from a closure (BRDF) type beyond its classes
// (the brdfIs* predicates of MaterialTypes.h): the shape visibility bit a ray
// continuing from that lobe must find on a shape to hit it. One text for
// both builds; the CPU path tracer filters its lobes with the same table.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/MaterialTypes.h"
#include "ClKernels/ShapeDataFlags.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// The visibility bit of the lobe a closure type belongs to; 0 for types the
// visibility word does not filter.
GM_FUNC uint32_t brdfLobeVisibilityBit(uint32_t t)
{
    if (brdfIsDiffuse(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_DIFFUSE;
    if (brdfIsSpecReflection(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_REFLECTION;
    if (brdfIsSpecRefraction(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_REFRACTION;
    if (brdfIsTransparent(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_TRANSPARENT;
    if (brdfIsGlossyReflection(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION;
    if (brdfIsGlossyRefraction(t)) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION;
    return 0u;
}

// The visibility mask of a path ray: primary rays (path depth 0) see what is
// visible to the camera; later rays what is visible to the lobe of their
// last scattering, or everything when that lobe is not filtered.
GM_FUNC uint32_t brdfRayVisibilityMask(uint32_t pathDepth, uint32_t rayType)
{
    if (pathDepth == 0u) return (uint32_t)SHAPEDATA_FLAG_VISIBLE_PRIMARY;
    const uint32_t bit = brdfLobeVisibilityBit(rayType);
    return bit != 0u ? bit : (uint32_t)SHAPEDATA_FLAG_VISIBLE_ALL;
}

// Whether a shape with these flags is missed by some path ray that a cast
// without per-ray masks (every ray taken as visible to all kinds) would let
// it hit: the shape is visible to some kind, but not to every kind a path
// ray's mask can name. When no shape of a scene is, the masks change no hit.
GM_FUNC bool brdfShapeDropsPathRays(uint32_t shapeFlags)
{
    const uint32_t kinds = (uint32_t)(SHAPEDATA_FLAG_VISIBLE_PRIMARY | SHAPEDATA_FLAG_VISIBLE_REFLECTION |
                                      SHAPEDATA_FLAG_VISIBLE_REFRACTION | SHAPEDATA_FLAG_VISIBLE_TRANSPARENT |
                                      SHAPEDATA_FLAG_VISIBLE_DIFFUSE | SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION |
                                      SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION);
    return (shapeFlags & (uint32_t)SHAPEDATA_FLAG_VISIBLE_ALL) != 0u && (shapeFlags & kinds) != kinds;
}

GM_NS_END
TARNEL_NS_END

#endif
