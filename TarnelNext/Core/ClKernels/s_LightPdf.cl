#line 2 "s_LightPdf.cl"
// s_LightPdf: Stand-alone solid-angle pdfs of light points, from the unscaled
// radius and without floors.
#ifndef TNN_S_LIGHT_PDF_CL
#define TNN_S_LIGHT_PDF_CL

TN_INLINE float SphereLight_getPdf(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 vecToLight)
{
    (void)n;
    const float r = lightXform->u.m_lightData.m_radius;
    const float area = 4.f * PI * r * r;
    const float4 ln = normalize3(x + vecToLight - lightXform->m_translation);
    if (dot3F4(ln, vecToLight) > 0.f)
        return 0.f;
    return (1.f / area) * dot3F4(vecToLight, vecToLight) / fabs(dot3F4(ln, -normalize3(vecToLight)));
}

TN_INLINE float DiskLight_getPdf(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 vecToLight)
{
    (void)n;
    (void)x;
    const float r = lightXform->u.m_lightData.m_radius;
    const float area = PI * r * r;
    const float4 ln = qtRotate(lightXform->m_quaternion, make_float4(0.f, 0.f, -1.f, 0.f));
    const float c = dot3F4(ln, -normalize3(vecToLight));
    if (c < tnCos(lightXform->u.m_lightData.m_angle))
        return 0.f;
    return (1.f / area) * dot3F4(vecToLight, vecToLight) / fabs(c);
}

TN_INLINE float MeshLight_getPdf(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float4 n, float4 x,
                                 float4 vecToLight, float time, GLOBAL const u8* gFaceBuffer,
                                 GLOBAL const u8* gVtxBuffer)
{
    (void)n;
    (void)x;
    float4 p0, p1, p2, p3;
    const u32 type = Scene_getVtxWs(0, faceIdx, &p0, &p1, &p2, &p3, lightXform, gFaceBuffer, gVtxBuffer, time);
    const float4 c = cross3(p1 - p0, p2 - p0);
    float area = length3(c);
    if (type == FACE_QUAD)
        area += length3(cross3(p2 - p0, p3 - p0));
    area *= 0.5f;
    const float4 ln = normalize3(c);
    if (dot3F4(vecToLight, ln) > 0.f)
        return 0.f; // x sees the back
    return dot3F4(vecToLight, vecToLight) * (1.f / area) / fabs(dot3F4(ln, -normalize3(vecToLight)));
}

TN_INLINE float Light_getPdf(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 vecToLight)
{
    if (lightXform->m_lighttype == LIGHT_SPHERE)
        return SphereLight_getPdf(lightXform, n, x, vecToLight);
    if (lightXform->m_lighttype == LIGHT_DISK)
        return DiskLight_getPdf(lightXform, n, x, vecToLight);
    return 0.f;
}

#endif
