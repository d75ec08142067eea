// Emission a path finds by itself.
//
// PrepareImplicitConnectionKernel names, for each ray, the light its hit
// corresponds to: the environment light for a miss, the mesh light of an
// emitting face (or of a portal face seen from its front). The light sampler
// then turns the second lane into that light's selection probability, and
// ImplicitConnectionKernel adds the emission, weighted against light
// sampling, to the pixel and the lighting AOVs.

// The sum of a face's vertex normals (its geometric normal when the shape
// has none), in world space.
static inline float4 gmk3_faceNormal(const Hit* hit, SCENE_ARGS)
{
    const uint shapeIdx = (uint)hit->m_subShapeIdx;
    __global const ShapeData* sd = Scene_getShape(shapeIdx, SCENE_ARG_LIST);
    __global const Face* f = Scene_getFace(hit, SCENE_ARG_LIST);
    if (gScene1 && f->m_n[0] >= 0 && f->m_n[1] >= 0 && f->m_n[2] >= 0)
    {
        const float4 n = Scene_getNormal(sd, f->m_n[0], SCENE_ARG_LIST) + Scene_getNormal(sd, f->m_n[1], SCENE_ARG_LIST) +
                         Scene_getNormal(sd, f->m_n[2], SCENE_ARG_LIST);
        return Scene_normalToWorld(shapeIdx, (float4)(n.x, n.y, n.z, 0.f), SCENE_ARG_LIST);
    }
    const float4 p0 = Scene_getVertex(sd, f->m_v[0], SCENE_ARG_LIST);
    const float4 p1 = Scene_getVertex(sd, f->m_v[1], SCENE_ARG_LIST);
    const float4 p2 = Scene_getVertex(sd, f->m_v[2], SCENE_ARG_LIST);
    return Scene_normalToWorld(shapeIdx, RayCast_cross3(RayCast_sub(p1, p0), RayCast_sub(p2, p0)), SCENE_ARG_LIST);
}

// The buffers' headers come by value (SoaHeader): the element addresses of
// the records a path reads and writes need no read of a header.
#define GMK3_AT(Type, buffer, header, array, e) ((__global Type*)soaElementAt((buffer), &(header), (array), (e)))

__kernel void PrepareImplicitConnectionKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global Hit* gHits,
                                              __global char* gShadingData, __global const int* gNRays,
                                              __global const ClosureParams* gClosures, __global char* gPathData,
                                              LIGHT_ARGS, __global float2* gLightSelection, int cbEnvLightIdx,
                                              uchar hasBackgrounds, SoaHeader hRays, SoaHeader hShading,
                                              SoaHeader hPaths, uchar hasPortals)
{
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint i = (uint)gid;
    const uint pixel = *GMK3_AT(uint, gShadingData, hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;
    gLightSelection[i] = (float2)(-1.f, 0.f);
    __global const Ray* rayPtr = GMK3_AT(Ray, gRays, hRays, GD_RAYS_RAY, i);
    if (rayPtr->m_from.w == 0.f) return;
    __global PathFlags* flags = GMK3_AT(PathFlags, gPathData, hPaths, GD_PD_FLAGS, pixel);
    if ((flags->m_flags & SDFLAGS_SCATTER_EVENT) != 0u) return;

    const Hit hit = gHits[i];
    const float reachable = brdfIsSingular(flags->m_rayType) ? 0.f : 1.f;
    if (msk_isMiss(&hit))
    {
        // A path its depth limits ended takes no environment light.
        if (hit.m_subShapeIdx != -2) gLightSelection[i] = (float2)((float)cbEnvLightIdx, reachable);
        return;
    }
    // Without a portal in the light table only an emitting closure names a
    // light, and the face of any other hit is not read.
    bool portal = false;
    const bool emissive = brdfIsEmissive((uint)gClosures[i].m_type);
    if (!msk_isCurve(&hit) && hit.m_subShapeIdx >= 0 && (emissive || hasPortals != 0))
    {
        const int lightIdx = Scene_getFace(&hit, SCENE_ARG_LIST)->m_lightIdx;
        if (lightIdx != -1)
        {
            const Ray ray = *rayPtr;
            portal = hasPortals != 0 && LightHasPortal(lightIdx, LIGHT_ARG_LIST) &&
                     RayCast_dot3(gmk3_faceNormal(&hit, SCENE_ARG_LIST), RayCast_sub(ray.m_to, ray.m_from)) < 0.f;
            if (emissive || portal) gLightSelection[i] = (float2)((float)lightIdx, reachable);
        }
    }
    const uint shapeFlags = msk_shapeFlags(&hit, SCENE_ARG_LIST);
    const ushort old = flags->m_flags;
    ushort bits = old;
    if ((shapeFlags & SHAPEDATA_FLAG_SHADOW_CATCHER) != 0u)
        bits |= (ushort)SDFLAGS_SHADOW_CATCHER;
    else
        bits &= (ushort)~SDFLAGS_SHADOW_CATCHER;
    // Most paths keep their mark: their record is then not written.
    if (bits != old) flags->m_flags = bits;
    // The background stage draws what the portal shows to the camera.
    if (portal && hasBackgrounds != 0 && (bits & SDFLAGS_PRIMARY) != 0u) msk_clearHit(gHits + i);
}

// c clamped per lane to m, w = 1.
static inline float4 gmk3_clamp(float4 c, float m)
{
    return (float4)(fmin(c.x, m), fmin(c.y, m), fmin(c.z, m), 1.f);
}

__kernel void ImplicitConnectionKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds,
                                       __global char* gRays, __global Hit* gHits, __global char* gShadingData,
                                       __global const int* gNRays, __global const HitNormal* gHitNormals,
                                       __global ClosureParams* gClosures, __global const float2* gLightSelection,
                                       LIGHT_ARGS, __global float4* gFrameBuffer,
                                       __global char* gPathData LIGHTING_AOV_ARGS, IcConsts cb, SoaHeader hRays,
                                       SoaHeader hShading, SoaHeader hPaths)
{
    (void)gRandSeeds;
    (void)gHitNormals;
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint i = (uint)gid;
    // Only a pass-through closure or a hit that names a light adds anything:
    // most rays end here, before their pixel, ray and hit are read.
    const float2 selection = gLightSelection[i];
    const int lightIdx = (int)selection.x;
    if (lightIdx == -1 && gClosures[i].m_type != BRDF_PASSTHROUGH) return;
    const uint pixel = *GMK3_AT(uint, gShadingData, hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;
    const Ray ray = *GMK3_AT(Ray, gRays, hRays, GD_RAYS_RAY, i);
    const Hit hit = gHits[i];
    if (!GpuData_isAlive(&ray) || msk_isMiss(&hit) || msk_isCurve(&hit)) return;

    __global PathFlags* flags = GMK3_AT(PathFlags, gPathData, hPaths, GD_PD_FLAGS, pixel);
    __global const PathDepth* depths = GMK3_AT(PathDepth, gPathData, hPaths, GD_PD_DEPTH, pixel);
    const int nonTransparent = (int)depths->m_nonTransparent;
    const int depth = (int)flags->m_depth;
    const float radianceMax = nonTransparent < 2 ? FLT_MAX : cb.m_radianceMax;
    const float4 t = *GMK3_AT(float4, gShadingData, hShading, GD_SD_THROUGHPUT, i);
    const uint target = *GMK3_AT(uint, gShadingData, hShading, GD_SD_IMAGE_PIXEL, i);
    ClosureParams closure = gClosures[i];

    if (closure.m_type == BRDF_PASSTHROUGH)
    {
        const float k = closure.m_pdf != 0.f ? 1.f / closure.m_pdf : 0.f;
        const float4 c = gmk3_clamp((float4)(closure.m_coeffx * k * t.x, closure.m_coeffy * k * t.y,
                                             closure.m_coeffz * k * t.z, 0.f),
                                    radianceMax);
        Pixel_addRgb(gFrameBuffer, target, c);
        if (depth == 0) Aov_addEmission(c, target LIGHTING_AOV_ARG_LIST);
        return;
    }
    if (lightIdx == -1) return;

    const uint shapeFlags = msk_shapeFlags(&hit, SCENE_ARG_LIST);
    const bool visible = (shapeFlags & SHAPEDATA_FLAG_VISIBLE_LIGHT) != 0u;
    const bool primary = (flags->m_flags & SDFLAGS_PRIMARY) != 0u;
    if (primary && !visible)
    {
        // The camera looks through an emitter that is not to be seen.
        msk_makeTransparent(&closure);
        gClosures[i] = closure;
        flags->m_sampledBrdfType = (uchar)BRDF_TRANSPARENT;
        return;
    }

    const float4 dir = msk_rayDirection(&ray);
    float4 c = (float4)(closure.m_coeffx, closure.m_coeffy, closure.m_coeffz, 0.f);
    float portalPdf = 0.f;
    int portalType = -1;
    const float4 prevNormal = *GMK3_AT(float4, gPathData, hPaths, GD_PD_PREV_NORMAL, pixel);
    const float4 c1 = LightEvaluatePortal(lightIdx, ray.m_from, (float4)(prevNormal.x, prevNormal.y, prevNormal.z, 0.f),
                                          dir, &portalPdf, &portalType, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    if (portalPdf != 0.f) c = portalType == LIGHT_SKY ? c1 : c * c1;

    const float4 p = Scene_hitPoint(&ray, &hit);
    float lightPdf = 0.f;
    if (Light_getType(lightIdx, LIGHT_ARG_LIST) == LIGHT_MESH)
    {
        __global const char* m = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
        lightPdf = materialStageEmitterPdf(p.w * p.w, RayCast_dot3(MeshLight_getNormal(m), dir), MeshLight_getArea(m),
                                           selection.y);
    }
    const float brdfPdf = flags->m_prevPdf;
    if (brdfPdf == 0.f) return;
    if (materialStageImplicitIsWeighted(flags->m_rayType, primary)) c *= materialStageMisWeight(brdfPdf, lightPdf);

    c = gmk3_clamp((float4)(c.x * t.x, c.y * t.y, c.z * t.z, 0.f), radianceMax);
    if (!(depth < 2 && cb.m_onlyIndirect == 1u)) Pixel_addRgb(gFrameBuffer, target, c);
    const uint material = gHitNormals[i].m_materialIdx;
    bool volume = false;
    if ((int)material >= 0)
    {
        const GraphMaterialDescCmp desc = Scene_getMaterialDesc(material, SCENE_ARG_LIST);
        volume = desc.m_volumeNode != 0xFFFFFFFFu || desc.m_heteroVolumeNode != 0xFFFFFFFFu;
    }
    Aov_addLighting(c, target, flags->m_firstHitBrdfType, nonTransparent - 1, getLightGroupIdx(lightIdx, LIGHT_ARG_LIST),
                    volume LIGHTING_AOV_ARG_LIST);
    if (depth == 0) Aov_addEmission(c, target LIGHTING_AOV_ARG_LIST);

    if (!visible)
    {
        // The path goes on through the emitter, unweighted at the next one.
        msk_makeTransparent(&closure);
        gClosures[i] = closure;
        flags->m_prevPdf = MSK_NO_MIS_PDF;
    }
    else
        msk_clearHit(gHits + i);
}
