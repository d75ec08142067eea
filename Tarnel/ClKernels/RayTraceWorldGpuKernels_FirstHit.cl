// First-hit kernels of the path tracer: the sample weight of each path
// enters its pixel once (MarkFirstHitKernel), and the first-hit debug views
// (VisualizeMaterialyKernel). Every kernel skips work-items at or beyond the
// device-side ray count and rays whose alive mark is cleared.

// Views of VisualizeMaterialyKernel, by the "stage" value.
#define FH_VIEW_DIRECTION 1
#define FH_VIEW_POSITION 2
#define FH_VIEW_NORMAL 3
#define FH_VIEW_UV 4
#define FH_VIEW_MATERIAL 5
#define FH_VIEW_WIREFRAME 6
#define FH_VIEW_LOD 7
#define FH_VIEW_TANGENT 8
#define FH_VIEW_BITANGENT 9

// For each live ray of a path at depth 0: its sample weight (throughput w)
// into the w of its render-target pixel, in the frame buffer and in every
// bound lighting AOV.
// The buffers' headers come by value (SoaHeader): the element addresses need
// no read of a header.
__kernel void MarkFirstHitKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                 __global const int* gRayCount, __global char* gShadingData,
                                 __global char* gPathData, __global float4* gFrameBuffer LIGHTING_AOV_ARGS,
                                 int2 cXRange, int2 cYRange, SoaHeader hRays, SoaHeader hShading, SoaHeader hPaths)
{
    const int gid = get_global_id(0);
    if (gid >= gRayCount[0]) return;
    const uint i = (uint)gid;
    if (((__global const Ray*)soaElementAt(gRays, &hRays, GD_RAYS_RAY, i))->m_from.w == 0.f) return;
    const uint tilePixel = *(__global const uint*)soaElementAt(gShadingData, &hShading, GD_SD_TILE_PIXEL, i);
    const uint pixel = *(__global const uint*)soaElementAt(gShadingData, &hShading, GD_SD_IMAGE_PIXEL, i);
    if (tilePixel == GD_NO_PIXEL || pixel == GD_NO_PIXEL) return;
    if (tilePixel >= (uint)((cXRange.y - cXRange.x) * (cYRange.y - cYRange.x))) return;
    if (((__global const PathFlags*)soaElementAt(gPathData, &hPaths, GD_PD_FLAGS, tilePixel))->m_depth != 0) return;
    const float w = ((__global const float4*)soaElementAt(gShadingData, &hShading, GD_SD_THROUGHPUT, i))->w;
    Pixel_addW(gFrameBuffer, pixel, w);
    Aov_addLightingWeight(w, pixel LIGHTING_AOV_ARG_LIST);
}

// Distance from p to the segment a b.
static inline float FirstHit_segmentDistance(float4 p, float4 a, float4 b)
{
    const float4 ab = RayCast_sub(b, a), ap = RayCast_sub(p, a);
    const float len2 = RayCast_dot3(ab, ab);
    const float t = len2 > 0.f ? clamp(RayCast_dot3(ap, ab) / len2, 0.f, 1.f) : 0.f;
    const float4 d = (float4)(ap.x - ab.x * t, ap.y - ab.y * t, ap.z - ab.z * t, 0.f);
    return sqrt(RayCast_dot3(d, d));
}

// Heat map over [0, 1]: blue, cyan, green, yellow, red.
static inline float4 FirstHit_heat(float t)
{
    t = clamp(t, 0.f, 1.f);
    const float r = clamp(4.f * t - 2.f, 0.f, 1.f);
    const float g = t < 0.75f ? clamp(4.f * t, 0.f, 1.f) : clamp(4.f - 4.f * t, 0.f, 1.f);
    const float b = clamp(2.f - 4.f * t, 0.f, 1.f);
    return (float4)(r, g, b, 1.f);
}

// The colour of view `stage` at a hit; w = 0 when the view adds nothing.
static inline float4 FirstHit_view(int stage, const Ray* ray, const SceneSurface* s, __global const half* colors,
                                   int colorCount, int2 normalFlip)
{
    switch (stage)
    {
    case FH_VIEW_DIRECTION:
    {
        const float4 d = Funcs_normalize3(RayCast_sub(ray->m_to, ray->m_from));
        return (float4)(d.x, d.y, d.z, 1.f);
    }
    case FH_VIEW_POSITION: return (float4)(s->m_p.x, s->m_p.y, s->m_p.z, 1.f);
    case FH_VIEW_NORMAL:
    {
        float4 n = s->m_ns;
        // With the normal flip on, the normal faces the ray's origin.
        if (normalFlip.x != 0 && RayCast_dot3(n, RayCast_sub(ray->m_to, ray->m_from)) > 0.f) n = -n;
        return (float4)((n.x + 1.f) * 0.5f, (n.y + 1.f) * 0.5f, (n.z + 1.f) * 0.5f, 1.f);
    }
    case FH_VIEW_UV:
        return (float4)(s->m_uv.x - floor(s->m_uv.x), s->m_uv.y - floor(s->m_uv.y), 0.f, 1.f);
    case FH_VIEW_MATERIAL:
    {
        const float4 c = Material_colorTableEntry(colors, s->m_materialIdx, colorCount);
        return (float4)(c.x, c.y, c.z, 1.f);
    }
    case FH_VIEW_WIREFRAME:
    {
        const float d = fmin(FirstHit_segmentDistance(s->m_p, s->m_corner[0], s->m_corner[1]),
                             fmin(FirstHit_segmentDistance(s->m_p, s->m_corner[1], s->m_corner[2]),
                                  FirstHit_segmentDistance(s->m_p, s->m_corner[2], s->m_corner[0])));
        const float width = fmin(sqrt(RayCast_dot3(s->m_dpdx, s->m_dpdx)), sqrt(RayCast_dot3(s->m_dpdy, s->m_dpdy)));
        const float v = d < width ? 1.f - (width - d) / width : 1.f;
        return (float4)(v, v, v, 1.f);
    }
    case FH_VIEW_LOD:
    {
        const float dx = length(s->m_duvdx), dy = length(s->m_duvdy);
        const float m = fmax(dx, dy) * 1024.f;
        const float lod = m > 0.f ? clamp(log2(m), 0.f, 128.f) : 0.f;
        return FirstHit_heat((7.f - lod) / 7.f);
    }
    case FH_VIEW_TANGENT:
    case FH_VIEW_BITANGENT:
    {
        const float4 t = Funcs_normalize3(stage == FH_VIEW_TANGENT ? s->m_dpdu : s->m_dpdv);
        return (float4)((t.x + 1.f) * 0.5f, (t.y + 1.f) * 0.5f, (t.z + 1.f) * 0.5f, 1.f);
    }
    default: return (float4)(0.f);
    }
}

// First-hit debug views: for each live ray with a hit, the view's colour
// into the rgb of its pixel (the weight comes from MarkFirstHitKernel).
__kernel void VisualizeMaterialyKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                       __global const HitNormal* gHitNormals, __global const int* gRayCount,
                                       __global char* gShadingData, __global const uint2* gRandSeeds,
                                       __global float4* gFrameBuffer, __global const half* gColorTable,
                                       uint4 cRandParam, int2 cXRange, int2 cYRange, int cStage, float4 cEye,
                                       int2 cNormalFlip, int cColorCount)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const Ray ray = GpuData_loadRay(gRays, (uint)i);
    if (!GpuData_isAlive(&ray)) return;
    const uint pixel = GpuData_imagePixel(gShadingData, (uint)i);
    if (pixel == GD_NO_PIXEL) return;
    const Hit hit = gHits[i];
    if (!Scene_isSurfaceHit(&hit)) return;
    if (cStage < FH_VIEW_DIRECTION || cStage > FH_VIEW_BITANGENT) return;
    float4 dirX, dirY;
    GpuData_loadRayDiffs(gRays, (uint)i, &dirX, &dirY);
    const SceneSurface s = Scene_surface(&ray, &hit, dirX, dirY, SCENE_ARG_LIST);
    const float4 c = FirstHit_view(cStage, &ray, &s, gColorTable, cColorCount, cNormalFlip);
    if (c.w == 0.f) return;
    Pixel_addRgb(gFrameBuffer, pixel, c);
}
