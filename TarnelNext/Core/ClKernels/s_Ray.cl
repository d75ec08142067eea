#line 2 "s_Ray.cl"
// The ray-depth word of a path: four 8-bit counters (glossy reflection,
// diffuse reflection, transmission, non-transparent bounces). Increments are
// plain additions at the counter's shift; a counter at 255 carries into the
// next one, which the paths never reach.
#ifndef TNN_S_RAY_CL
#define TNN_S_RAY_CL

#define RAY_DEPTH_REFLECTION_MASK 0xffu
#define RAY_DEPTH_REFLECTION_SHIFT 0
#define RAY_DEPTH_REFLECTION_DIFFUSE_MASK 0xff00u
#define RAY_DEPTH_REFLECTION_DIFFUSE_SHIFT 8
#define RAY_DEPTH_TRANSMISSION_MASK 0x00ff0000u
#define RAY_DEPTH_TRANSMISSION_SHIFT 16
#define RAY_DEPTH_NON_TRANSP_MASK 0xff000000u
#define RAY_DEPTH_NON_TRANSP_SHIFT 24

TN_INLINE u32 RayDepthReset(void) { return 0u; }

TN_INLINE u32 RayDepthIncrementReflection(u32 depth) { return depth + (1u << RAY_DEPTH_REFLECTION_SHIFT); }
TN_INLINE u32 RayDepthIncrementReflectionDiffuse(u32 depth)
{
    return depth + (1u << RAY_DEPTH_REFLECTION_DIFFUSE_SHIFT);
}
TN_INLINE u32 RayDepthIncrementTransmission(u32 depth) { return depth + (1u << RAY_DEPTH_TRANSMISSION_SHIFT); }
TN_INLINE u32 RayDepthIncrementNonTransparent(u32 depth) { return depth + (1u << RAY_DEPTH_NON_TRANSP_SHIFT); }

TN_INLINE u32 RayDepthGetDepthReflection(u32 depth)
{
    return (depth & RAY_DEPTH_REFLECTION_MASK) >> RAY_DEPTH_REFLECTION_SHIFT;
}
TN_INLINE u32 RayDepthGetDepthReflectionDiffuse(u32 depth)
{
    return (depth & RAY_DEPTH_REFLECTION_DIFFUSE_MASK) >> RAY_DEPTH_REFLECTION_DIFFUSE_SHIFT;
}
TN_INLINE u32 RayDepthGetDepthTransmission(u32 depth)
{
    return (depth & RAY_DEPTH_TRANSMISSION_MASK) >> RAY_DEPTH_TRANSMISSION_SHIFT;
}
TN_INLINE u32 RayDepthGetNonTransparent(u32 depth)
{
    return (depth & RAY_DEPTH_NON_TRANSP_MASK) >> RAY_DEPTH_NON_TRANSP_SHIFT;
}

// The word after a scattering event of closure type `type`: the counter of
// the event's kind, then the non-transparent counter for every type but a
// transparent pass, which counts only when it is this surface's own.
TN_INLINE u32 RayDepthIncrement(u32 type, u32 depth, bool isThisSurface)
{
    switch (type)
    {
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        depth = RayDepthIncrementTransmission(depth);
        break;
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
        depth = RayDepthIncrementReflection(depth);
        break;
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
        depth = RayDepthIncrementReflectionDiffuse(depth);
        break;
    default:
        break;
    }
    if (type != NODE_CLOSURE_TRANSPARENT || isThisSurface)
        depth = RayDepthIncrementNonTransparent(depth);
    return depth;
}

#endif
