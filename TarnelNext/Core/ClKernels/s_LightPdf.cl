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

TN_INLINE float Light_getPdf(GLOBAL const XformNodeHeader* lightXform, float4 n, float4 x, float4 vecToLight)
{
    if (lightXform->m_lighttype == LIGHT_SPHERE)
        return SphereLight_getPdf(lightXform, n, x, vecToLight);
    if (lightXform->m_lighttype == LIGHT_DISK)
        return DiskLight_getPdf(lightXform, n, x, vecToLight);
    return 0.f;
}

#endif
