#line 2 "RayCastCurveKernels.cl"
// The curve pass after triangle ray casting: one work item per slot of the
// ray list casts its ray against the curve shapes and replaces the hit
// record that the triangle pass left only by a curve hit that is not
// farther. Slots past the ray count or the launch, holes and finished rays
// are left alone, as is every record without a curve hit. With
// ENABLE_CURVE_HWI the four-wide traversal runs from cStartNode.

KERNEL_BEGIN ATTR_REQ_WG_S(64) void RayCastCurveKernel(
    const GLOBAL u8* gBvhBase, const GLOBAL u8* gCurveBase, const GLOBAL u8* gCurveStrandBase,
    const GLOBAL XformNodeHeader* gXformNodeHeaders, const GLOBAL u32* gRayIdx, const GLOBAL float* gRays,
    const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags, GLOBAL float4* gTransmissionOut, GLOBAL u32* gInputsOut,
    int cBvhRootIdx, int cStartNode, int cSlots)
{
    LOCAL u32 stacks[FAT_NODE_STACK_SIZE * 64];
    const int gIdx = (int)GET_GLOBAL_IDX;
    if (gIdx >= cSlots || (u32)gIdx >= gRayCount[0]) return;
    const u32 idx = gRayIdx[gIdx];
    if (idx == TN_INVALID_IDX) return;
    const u32 rayFlag = gRayFlags[idx];
    if (rayFlag & XF_TRAVERSAL_DONE) return;
    LOCAL u32* stack = stacks + (size_t)GET_LOCAL_IDX * FAT_NODE_STACK_SIZE;

    const GLOBAL float* ray = gRays + 8 * (size_t)idx;
    const float4 from = make_float4(ray[0], ray[1], ray[2], 0.f);
    const float time = ray[3];
    const float tmax = ray[7];
    const float4 to = from + make_float4(ray[4], ray[5], ray[6], 0.f) * tmax;

    GLOBAL ShaderInputsHot* hot = SHADINGDATA_HOT(gInputsOut, idx);
    // The triangle hit's distance over tmax: its parameter on a unit-length
    // ray.
    float known = 1.f;
    if (hot->m_shapeIdx != TN_INVALID_IDX)
    {
        const float4 d = make_float4(hot->m_xx, hot->m_xy, hot->m_xz, 0.f) - from;
        known = sqrt(Curve_dot3(d, d)) / tmax;
    }
#ifdef ENABLE_CURVE_HWI
    const CurveHit hit = intersect_curve_hwi((u32)cStartNode, stack, (u32)cBvhRootIdx, from, to, time, rayFlag,
                                             TN_INVALID_IDX, gTransmissionOut + idx, gXformNodeHeaders, gBvhBase,
                                             known, gCurveBase, gCurveStrandBase);
#elif defined(S_CURVE_IMPLEMENTATION)
    (void)cStartNode;
    const CurveHit hit = intersect_curve(stack, (u32)cBvhRootIdx, from, to, time, rayFlag, TN_INVALID_IDX,
                                         gTransmissionOut + idx, gXformNodeHeaders, gBvhBase, known, gCurveBase,
                                         gCurveStrandBase);
#else
    // Built without a traversal (the casters always choose one): no hit.
    (void)cStartNode;
    (void)stack;
    (void)cBvhRootIdx;
    (void)time;
    (void)gTransmissionOut;
    (void)gBvhBase;
    (void)gCurveBase;
    (void)gCurveStrandBase;
    CurveHit hit;
    CurveHitClear(&hit, known);
#endif
    if (!CurveHitHasHit(&hit)) return;

    const GLOBAL XformNodeHeader* h = gXformNodeHeaders + hit.m_shapeIdx;
    const float4 x = from + (to - from) * hit.m_fraction;
    hot->m_shapeIdx = hit.m_shapeIdx;
    hot->m_primIdx = hit.m_strandIdx;
    hot->m_materialIdx = h->u.m_curveData.m_materialIdx;
    hot->m_xx = x.x;
    hot->m_xy = x.y;
    hot->m_xz = x.z;
    *SHADINGDATA_INVEC(gInputsOut, idx) = encodeDir(to - from);
    const float4 n = normalize3(Scene_rotate(hit.m_shapeIdx, CurveHitGetNormal(&hit), h, time));
    const float4 t = normalize3(Scene_rotate(hit.m_shapeIdx, CurveHitGetTangent(&hit), h, time));
    const float2 en = encodeDir(n);
    hot->m_nsx = hot->m_ngx = en.x;
    hot->m_nsy = hot->m_ngy = en.y;
    ShaderInputsColdSetUv(SHADINGDATA_COLD(gInputsOut, idx), makeFloat4From4Halfs(hit.m_uv),
                          make_float4(0.f, 0.f, 0.f, 0.f));
    const float4 dpdv = normalize3(cross3(t, n));
    const float4 dpdu = cross3(dpdv, n);
    const float2 eu = encodeDir(dpdu), ev = encodeDir(dpdv);
    *SHADINGDATA_DPDU(gInputsOut, idx) = make_float4(eu.x, eu.y, ev.x, ev.y);
    GLOBAL RayCone* rc = SHADINGDATA_RAYCONE(gInputsOut, idx);
    rc->m_t = tmax * hit.m_fraction;
    rc->m_ta_pa = 1.f;
}
KERNEL_END
