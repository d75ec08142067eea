#line 2 "s_Light.cl"
// s_Light: Points on lights and their radiance.
// Sphere lights sampled by the cone they subtend (or by area), elliptic disk
// lights with an optional angular emission profile, and directional lights.
// Pdfs are solid-angle densities at the shading point x; the probability of
// having chosen the light is the caller's separate factor.
#ifndef TNN_S_LIGHT_CL
#define TNN_S_LIGHT_CL

#define PDF_EPSILON FLT_EPSILON
#define DISKLIGHT_NORMAL make_float4(0.f, 0.f, -1.f, 0.f)
#ifndef MATCH_KZR
#define MATCH_KZR 0
#endif

TN_INLINE float lightSqrt(float v) { return sqrt(max(v, 0.f)); }

// |cos| raised to PDF_EPSILON when smaller.
TN_INLINE float lightAbsCosFloored(float c) { return max(fabs(c), PDF_EPSILON); }

// ---- Sphere, by the cone seen from x ----
TN_INLINE void SphereLight_sampleVtx1(GLOBAL const XformNodeHeader* lightXform, float2 xi, float4 x, float4* vtx,
                                      float offsetEps)
{
    const float r = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    const float4 c = lightXform->m_translation;
    float4 d = x - c;
    d.w = 0.f;
    const float4 w = normalize3(d);
    float4 cX, cY;
#ifdef CPU_IMPLEMENTATION
    getBasis(w, cX, cY);
#else
    getBasis(w, &cX, &cY);
#endif
    const float dc = length3(d);
    const float cosMax = lightSqrt(1.f - r * r / (dc * dc));
    const float cosT = (1.f - xi.x) + xi.x * cosMax;
    const float sinT = lightSqrt(1.f - cosT * cosT);
    const float phi = 2.f * PI * xi.y;
    const float ds = dc * cosT - lightSqrt(r * r - dc * dc * sinT * sinT);
    const float cosA = (dc * dc + r * r - ds * ds) / (2.f * dc * r);
    const float sinA = lightSqrt(1.f - cosA * cosA);
    const float4 ln = cX * (sinA * tnCos(phi)) + cY * (sinA * tnSin(phi)) + w * cosA;
    *vtx = c + ln * r + ln * offsetEps;
}

TN_INLINE float4 SphereLight_evaluate1(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 lx,
                                       float4* vecToLightOut, float* pdfOut)
{
    (void)n;
    const float r = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    *vecToLightOut = lx - x;
    const float dc = length3(x - lightXform->m_translation);
    const float cosMax = lightSqrt(1.f - r * r / (dc * dc));
    *pdfOut = 1.f / (2.f * PI * max(1.f - cosMax, PDF_EPSILON));
    return lightXform->u.m_lightData.m_intensity;
}

// ---- Sphere, by area ----
TN_INLINE void SphereLight_sampleVtx(GLOBAL const XformNodeHeader* lightXform, float2 xi, float4* vtx, float offsetEps)
{
    const float r = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    const float t = 2.f * tnAcos(lightSqrt(1.f - xi.x));
    const float p = 2.f * PI * xi.y;
    const float4 ln = make_float4(tnSin(t) * tnCos(p), tnSin(t) * tnSin(p), tnCos(t), 0.f);
    *vtx = lightXform->m_translation + ln * r + ln * offsetEps;
}

TN_INLINE float4 SphereLight_evaluate(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 lx,
                                      float4* vecToLightOut, float* pdfOut)
{
    (void)n;
    const float r = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    const float area = max(4.f * PI * r * r, PDF_EPSILON);
    const float4 ln = normalize3(lx - lightXform->m_translation);
    const float4 v = lx - x;
    *vecToLightOut = v;
    if (dot3F4(ln, v) > 0.f)
    {
        *pdfOut = 0.f;
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
    const float d2 = dot3F4(v, v);
#if MATCH_KZR
    *pdfOut = d2 / area;
    return lightXform->u.m_lightData.m_intensity * (1.f / area);
#else
    *pdfOut = d2 / (area * lightAbsCosFloored(dot3F4(ln, -normalize3(v))));
    return lightXform->u.m_lightData.m_intensity;
#endif
}

// ---- Disk (an ellipse) ----
TN_INLINE float4 DiskLight_normal(GLOBAL const XformNodeHeader* lightXform)
{
    return qtRotate(lightXform->m_quaternion, DISKLIGHT_NORMAL);
}

TN_INLINE void DiskLight_sampleVtx(GLOBAL const XformNodeHeader* lightXform, float2 xi, float4* vtx, float offsetEps)
{
    const float rX = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    const float rY = lightXform->u.m_lightData.m_radius * lightXform->m_scale.y;
    const float rho = sqrt(xi.x);
    const float t = 2.f * PI * xi.y;
    const float4 onDisk = make_float4(rho * tnCos(t) * rX, rho * tnSin(t) * rY, 0.f, 0.f);
    *vtx = qtRotate(lightXform->m_quaternion, onDisk) + lightXform->m_translation + DiskLight_normal(lightXform) * offsetEps;
}

TN_HOST_OUTLINE float4 DiskLight_evaluate(GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                          GLOBAL const char* gTextureBuffer, GLOBAL const XformNodeHeader* lightXform,
                                          float4 n, float4 x, float4 lx, float4* vecToLightOut, float* pdfOut)
{
    (void)n;
    const float rX = lightXform->u.m_lightData.m_radius * lightXform->m_scale.x;
    const float rY = lightXform->u.m_lightData.m_radius * lightXform->m_scale.y;
    const float area = max(PI * rX * rY, PDF_EPSILON);
    const float4 ln = DiskLight_normal(lightXform);
    const float4 v = lx - x;
    *vecToLightOut = v;
    const float4 dir = normalize3(v);
    const float c = dot3F4(ln, -dir);
    if (c < tnCos(lightXform->u.m_lightData.m_angle))
    {
        *pdfOut = 0.f;
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
    const float d2 = dot3F4(v, v);
#if MATCH_KZR
    *pdfOut = d2 / area;
    const float k = 1.f / area;
#else
    *pdfOut = d2 / (area * lightAbsCosFloored(c));
    const float k = 1.f;
#endif
    const u32 tex = lightXform->u.m_lightData.m_textureIdx;
    if (tex != TN_INVALID_IDX)
    {
        // An angular emission profile over the light's own frame.
        const float4 d = qtRotate(qtInvert(lightXform->m_quaternion), dir);
        const float theta = tnAcos(clamp(d.z, -1.f, 1.f));
        float phi = tnAtan2(d.x, d.y);
        if (phi < 0.f)
            phi += 2.f * PI;
        float3 uv;
        uv.x = phi / (2.f * PI);
        uv.y = 1.f - theta / PI;
        uv.z = 0.f;
        const float4 e = texFetch(tex, uv, gTextureNodeHeaders, gTextureBuffer);
        const float4 i = lightXform->u.m_lightData.m_intensity;
        return make_float4(e.x * i.x, e.y * i.y, e.z * i.z, 0.f);
    }
    return lightXform->u.m_lightData.m_intensity * k;
}

// ---- Directional ----
// The direction towards the light times worldExtent; a non-zero angle
// spreads it over a disk of radius tan(angle).
TN_INLINE float4 DirectionalLight_sample(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float2 xi,
                                         float4* vecToLightOut, float worldExtent)
{
    (void)n;
    (void)x;
    const float4 s = lightXform->m_scale;
    float4 dir = normalize3(make_float4(0.f, 0.f, -1.f * s.z, 0.f));
    dir = qtRotate(lightXform->m_quaternion, dir);
    *vecToLightOut = -dir * worldExtent;
    const float angle = lightXform->u.m_lightData.m_angle;
    if (angle != 0.f)
    {
        float4 x1, y1;
#ifdef CPU_IMPLEMENTATION
        getBasis(dir, x1, y1);
#else
        getBasis(dir, &x1, &y1);
#endif
        const float2 t = getRandomUnitDiskImpl(xi.x, xi.y);
        const float tn = tnTan(angle);
        *vecToLightOut = -normalize3(dir + x1 * (t.x * tn) + y1 * (t.y * tn)) * worldExtent;
    }
    return lightXform->u.m_lightData.m_intensity;
}

// ---- Mesh light: one emitting face ----
// Half the cross-product area of the face (both triangles of a quad), and
// its geometric normal.
TN_INLINE float MeshLight_faceArea(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float time,
                                   GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer, float4* lngOut)
{
    float4 p0, p1, p2, p3;
    const u32 type = Scene_getVtxWs(0, faceIdx, &p0, &p1, &p2, &p3, lightXform, gFaceBuffer, gVtxBuffer, time);
    const float4 c = cross3(p1 - p0, p2 - p0);
    float a = length3(c);
    if (type == FACE_QUAD)
        a += length3(cross3(p2 - p0, p3 - p0));
    *lngOut = normalize3(c);
    return a * 0.5f;
}

// Radiance of a point on a mesh light: the emission of the closures already
// evaluated there. No side test.
TN_HOST_OUTLINE float4 MeshLight_evaluate1(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 lx,
                                           float time, u32 faceIdx, float4* vecToLightOut, float* pdfOut,
                                           GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                           const ClosureParams* closures, int nClosures)
{
    (void)n;
    float4 ln;
    const float area = max(MeshLight_faceArea(lightXform, faceIdx, time, gFaceBuffer, gVtxBuffer, &ln), PDF_EPSILON);
    const float4 v = lx - x;
    *vecToLightOut = v;
    *pdfOut = dot3F4(v, v) / (area * lightAbsCosFloored(dot3F4(ln, -normalize3(v))));
    float4 e = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < nClosures; ++i)
        if (closures[i].m_type == NODE_CLOSURE_EMISSIVE)
            e += getCoeff(&closures[i]);
    return e;
}

// Radiance and pdf of a light point that a path has hit; kinds without
// code report pdf 1 and no radiance, and a pdf below PDF_EPSILON no radiance.
TN_INLINE float4 Light_evaluate(GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer,
                                GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 lx, float time,
                                u32 faceIdx, float4* vecToLightOut, float* pdfOut, GLOBAL const u8* gFaceBuffer,
                                GLOBAL const u8* gVtxBuffer, const ClosureParams* closures, int nClosures)
{
    *pdfOut = 0.f;
    float4 L = make_float4(0.f, 0.f, 0.f, 0.f);
    switch (lightXform->m_lighttype)
    {
    case LIGHT_SPHERE:
        L = SphereLight_evaluate1(lightXform, n, x, lx, vecToLightOut, pdfOut);
        break;
    case LIGHT_DISK:
        L = DiskLight_evaluate(gTextureNodeHeaders, gTextureBuffer, lightXform, n, x, lx, vecToLightOut, pdfOut);
        break;
    case LIGHT_MESH:
        L = MeshLight_evaluate1(lightXform, n, x, lx, time, faceIdx, vecToLightOut, pdfOut, gFaceBuffer, gVtxBuffer,
                                closures, nClosures);
        break;
    default:
        *pdfOut = 1.f;
        break;
    }
    if (*pdfOut < PDF_EPSILON)
        L = make_float4(0.f, 0.f, 0.f, 0.f);
    return L;
}

#endif
