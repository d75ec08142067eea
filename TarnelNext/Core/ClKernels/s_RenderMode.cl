#line 2 "s_RenderMode.cl"
// Colours of the debug render modes of the first-hit program.
#ifndef TNN_S_RENDER_MODE_CL
#define TNN_S_RENDER_MODE_CL

// A value in [0, 1] to a rainbow colour.
TN_INLINE float4 RMode_mapF2Color(float t)
{
    const float v = 2.1f * t;
    const float4 d = make_float4(v - 1.8f, v - 1.14f, v - 0.3f, 0.f);
    return make_float4(1.f, 1.f, 1.f, 1.f) - d * d;
}

TN_INLINE float4 RMode_firstHit(float4 p) { return p; }
TN_INLINE float4 RMode_firstHitUv(float4 uv) { return uv; }
TN_INLINE float4 RMode_firstHitNormal(float4 n) { return (n + make_float4(1.f, 1.f, 1.f, 1.f)) * 0.5f; }
TN_INLINE float4 RMode_firstHitTangent(float4 d) { return (d + make_float4(1.f, 1.f, 1.f, 1.f)) * 0.5f; }
TN_INLINE float4 RMode_firstHitBitangent(float4 d) { return (d + make_float4(1.f, 1.f, 1.f, 1.f)) * 0.5f; }

// Black on the edges of the hit face, white inside; 0 for anything but a
// shape.
TN_INLINE float4 RMode_firstHitWireframe(float4 p, float4 ng, float4 inVec, u32 shape, u32 prim, RayCone cone,
                                         TN_HEADER_PTR headers, TN_BYTES_PTR faceBuffer, TN_BYTES_PTR vtxBuffer)
{
    TN_HEADER_PTR header = headers + shape;
    if (header->m_type != NODE_SHAPE) return make_float4(0.f, 0.f, 0.f, 0.f);
    float4 v[4];
    const u32 type = Scene_getVtxWs(0u, prim, &v[0], &v[1], &v[2], &v[3], header, faceBuffer, vtxBuffer, 0.f);
    const int n = type == FACE_TRIANGLE ? 3 : (type == FACE_QUAD ? 4 : 0);
    const float c = wireframeBrightness(v, n, cone.width, p, ng, inVec);
    return make_float4(c, c, c, 0.f);
}

TN_INLINE float4 RMode_statistic(float count, float maxValue)
{
    const float t = count / maxValue;
    return t < 1.f ? RMode_mapF2Color(t) : make_float4(0.f, 0.f, 0.f, 0.f);
}

TN_INLINE float4 RMode_firstHitBvhTraverseLoopCount(float count, float maxValue) { return RMode_statistic(count, maxValue); }
TN_INLINE float4 RMode_firstHitBvhMaxStackSize(float count, float maxValue) { return RMode_statistic(count, maxValue); }
TN_INLINE float4 RMode_firstHitBvhIntersecTrialCount(float count, float maxValue) { return RMode_statistic(count, maxValue); }

#endif
