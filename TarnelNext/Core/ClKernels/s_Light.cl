#line 2 "s_Light.cl"
// s_Light: Points on lights and their radiance.
// Sphere lights sampled by the cone they subtend (or by area), elliptic disk
// lights with an optional angular emission profile, and directional lights.
// Pdfs are solid-angle densities at the shading point x; the probability of
// having chosen the light is the caller's separate factor.
#ifndef TNN_S_LIGHT_CL
#define TNN_S_LIGHT_CL

#ifndef MATCH_KZR
#define MATCH_KZR 0
#endif

TN_INLINE float lightSqrt(float v) { return sqrt(max(v, 0.f)); }

// |cos| raised to PDF_EPSILON when smaller.
TN_INLINE float lightAbsCosFloored(float c) { return max(fabs(c), PDF_EPSILON); }

// ---- Sphere, by the cone seen from x ----
// 1 - cos of the cone's half angle for a sphere of radius r seen from the
// distance dc, as s / (1 + sqrt(1 - s)) with s = (r / dc)^2: the plain
// 1 - sqrt(1 - s) rounds to 0 for a small sphere far away (a point light,
// whose radius shrinks as it nears the camera), and an epsilon standing in
// for it would scale the light by 1 / r^2. From inside the sphere the cone
// is the hemisphere.
TN_INLINE float SphereLight_coneSize(float r, float dc)
{
    const float s = min(r * r / (dc * dc), 1.f);
    return max(s / (1.f + lightSqrt(1.f - s)), FLT_MIN);
}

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
    const float oneMinusCosT = xi.x * SphereLight_coneSize(r, dc);
    const float cosT = 1.f - oneMinusCosT;
    const float sinT = lightSqrt(oneMinusCosT * (2.f - oneMinusCosT));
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
    *pdfOut = 1.f / (2.f * PI * SphereLight_coneSize(r, dc));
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
                                          TN_VEC_IN n, TN_VEC_IN x, TN_VEC_IN lx, float4* vecToLightOut,
                                          float* pdfOut)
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
// evaluated there, with the face's area and geometric normal as
// MeshLight_faceArea gives them. No side test.
TN_INLINE float4 MeshLight_evaluateFaceEmitting(float faceArea, float4 ln, float4 x, float4 lx, float4* vecToLightOut,
                                                float* pdfOut, float4 emission)
{
    const float area = max(faceArea, PDF_EPSILON);
    const float4 v = lx - x;
    *vecToLightOut = v;
    *pdfOut = dot3F4(v, v) / (area * lightAbsCosFloored(dot3F4(ln, -normalize3(v))));
    return emission;
}

// The radiance a light point's closures emit: the sum of its emissive ones.
TN_INLINE float4 MeshLight_emission(const ClosureParams* closures, int nClosures)
{
    float4 e = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < nClosures; ++i)
        if (closures[i].m_type == NODE_CLOSURE_EMISSIVE)
            e += getCoeff(&closures[i]);
    return e;
}

TN_INLINE float4 MeshLight_evaluateFace(float faceArea, float4 ln, float4 x, float4 lx, float4* vecToLightOut,
                                        float* pdfOut, const ClosureParams* closures, int nClosures)
{
    return MeshLight_evaluateFaceEmitting(faceArea, ln, x, lx, vecToLightOut, pdfOut,
                                          MeshLight_emission(closures, nClosures));
}

// The same, with the face's area and normal fetched here.
TN_HOST_OUTLINE float4 MeshLight_evaluate1(GLOBAL const XformNodeHeader* lightXform, TN_VEC_IN n, TN_VEC_IN x,
                                           TN_VEC_IN lx, float time, u32 faceIdx, float4* vecToLightOut, float* pdfOut,
                                           GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                           const ClosureParams* closures, int nClosures)
{
    (void)n;
    float4 ln;
    const float area = MeshLight_faceArea(lightXform, faceIdx, time, gFaceBuffer, gVtxBuffer, &ln);
    return MeshLight_evaluateFace(area, ln, x, lx, vecToLightOut, pdfOut, closures, nClosures);
}

// What sampling a point on one face of a mesh light reads of the face
// alone: its world corners at the time, world corner normals and uvs (zero where
// the face has none), the geometric normal, the area as MeshLight_faceArea
// computes it and the ratio of the face's texture area to its world area.
// m_emission is TN_INVALID_IDX, or where the host keeps the radiance the
// face's material emits at every point of the face (its front side at twice
// the index, its back side after it).
typedef struct MeshLightFace
{
    float4 m_p[4];
    float4 m_n[4];
    float4 m_uv[4];
    float4 m_lng;
    float m_area;
    float m_ltaPa;
    u32 m_type;
    u32 m_emission;
} MeshLightFace;

// The part of MeshLight_loadFace that MeshLight_sampleFacePoint reads: the
// corners, type, area and geometric normal (m_emission TN_INVALID_IDX).
TN_INLINE void MeshLight_loadFacePoints(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float time,
                                        GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                        MeshLightFace* face)
{
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    float4 p0 = zero, p1 = zero, p2 = zero, p3 = zero;
    const u32 type = Scene_getVtxWs(0, faceIdx, &p0, &p1, &p2, &p3, lightXform, gFaceBuffer, gVtxBuffer, time);
    const bool quad = type == FACE_QUAD;
    float a = length3(cross3(p1 - p0, p2 - p0));
    if (quad) a += length3(cross3(p2 - p0, p3 - p0));
    a *= 0.5f;
    face->m_type = type;
    face->m_emission = TN_INVALID_IDX;
    face->m_area = a;
    face->m_lng = normalize3(cross3(p1 - p0, p2 - p0));
    face->m_p[0] = p0;
    face->m_p[1] = p1;
    face->m_p[2] = p2;
    face->m_p[3] = p3;
}

#ifndef CPU_IMPLEMENTATION
// What MeshLight_loadFacePoints leaves of a face, kept for every face of the
// mesh lights without a second transform (whose faces are where they are at
// any time): 96 bytes.
typedef struct MeshLightPoints
{
    float4 m_p[4];
    float4 m_lng;
    float m_area;
    u32 m_type;
    u32 m_pad[2];
} MeshLightPoints;

TN_INLINE void MeshLight_keepFacePoints(const MeshLightFace* face, GLOBAL MeshLightPoints* out)
{
    for (int k = 0; k < 4; ++k) out->m_p[k] = face->m_p[k];
    out->m_lng = face->m_lng;
    out->m_area = face->m_area;
    out->m_type = face->m_type;
    out->m_pad[0] = out->m_pad[1] = 0u;
}

// MeshLight_loadFacePoints, from the kept points where there are some.
TN_INLINE void MeshLight_facePoints(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float time,
                                    GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                    GLOBAL const MeshLightPoints* kept, MeshLightFace* face)
{
    if (!kept)
    {
        MeshLight_loadFacePoints(lightXform, faceIdx, time, gFaceBuffer, gVtxBuffer, face);
        return;
    }
    GLOBAL const MeshLightPoints* q = kept + faceIdx;
    for (int k = 0; k < 4; ++k) face->m_p[k] = q->m_p[k];
    face->m_lng = q->m_lng;
    face->m_area = q->m_area;
    face->m_type = q->m_type;
    face->m_emission = TN_INVALID_IDX;
}
#endif

TN_INLINE void MeshLight_loadFace(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float time,
                                  GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer, MeshLightFace* face)
{
    MeshLight_loadFacePoints(lightXform, faceIdx, time, gFaceBuffer, gVtxBuffer, face);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    const bool quad = face->m_type == FACE_QUAD;
    float a = face->m_area;
    float4 c0 = zero, c1 = zero, c2 = zero, c3 = zero;
    Scene_getNormal(0, faceIdx, &c0, &c1, &c2, &c3, lightXform, gFaceBuffer, gVtxBuffer);
    // Corner normals turned to world space, as a hit's shading normal is,
    // so that the emitter's shader sees them beside the world point.
    face->m_n[0] = Scene_rotate(0, c0, lightXform, time);
    face->m_n[1] = Scene_rotate(0, c1, lightXform, time);
    face->m_n[2] = Scene_rotate(0, c2, lightXform, time);
    face->m_n[3] = Scene_rotate(0, c3, lightXform, time);

    c0 = c1 = c2 = c3 = zero;
    Scene_getUV(0, faceIdx, &c0, &c1, &c2, &c3, lightXform, gFaceBuffer, gVtxBuffer);
    face->m_uv[0] = c0;
    face->m_uv[1] = c1;
    face->m_uv[2] = c2;
    face->m_uv[3] = c3;
    c0.z = c1.z = c2.z = c3.z = 0.f;
    float t = length3(cross3(c1 - c0, c2 - c0));
    if (quad) t += length3(cross3(c2 - c0, c3 - c0));
    t *= 0.5f;
    if (a < FLT_EPSILON) a = t;
    face->m_ltaPa = t < FLT_EPSILON ? 1.f : t / a;
}

// The face's corner attributes c blended at the point of xi: bilinear in xi.z
// and xi.w for a quad, by the square-root warp of xi.z for a triangle.
#define TN_MESH_LIGHT_BLEND(c, quad, r, w)                                                                             \
    ((quad) ? lerpF4(lerpF4((c)[0], (c)[1], (r).y), lerpF4((c)[3], (c)[2], (r).y), (r).x)                              \
            : (c)[0] + ((c)[1] - (c)[0]) * (w).x + ((c)[2] - (c)[0]) * (w).y)
#define TN_MESH_LIGHT_WEIGHTS(xi)                                                                                      \
    const float2 r = make_float2((xi).z, (xi).w);                                                                     \
    const float sr = sqrt(max(r.x, 0.f));                                                                              \
    const float2 w = make_float2(1.f - sr, r.y * sr)

// The point of xi on a loaded face (moved by offsetEps along the geometric
// normal), the geometric normal lng and the face's area: what the light of a
// face that emits the same everywhere needs of its sample. The host's light
// connections take it in line.
#ifdef CPU_IMPLEMENTATION
TN_FORCE_INLINE
#else
TN_INLINE
#endif
void MeshLight_sampleFacePoint(const MeshLightFace* face, TN_VEC_IN xi, float4* lxOut, float4* lngOut,
                                         float* areaOut, float offsetEps)
{
    TN_MESH_LIGHT_WEIGHTS(xi);
    const bool quad = face->m_type == FACE_QUAD;
    const float4 lng = face->m_lng;
    const float4 lx = TN_MESH_LIGHT_BLEND(face->m_p, quad, r, w);
    *areaOut = face->m_area;
    *lxOut = lx + lng * offsetEps;
    *lngOut = lng;
}

// A point on a loaded face: MeshLight_sampleFacePoint, with the
// interpolated shading normal ln (not normalised), the interpolated uv and
// the texture to world area ratio. Uses xi.z and xi.w; quad points are
// bilinear in them.
TN_INLINE void MeshLight_sampleFace(const MeshLightFace* face, TN_VEC_IN xi, float4* lxOut, float4* lngOut,
                                    float4* lnOut, float4* uvOut, float* ltaPaOut, float* areaOut, float offsetEps)
{
    MeshLight_sampleFacePoint(face, xi, lxOut, lngOut, areaOut, offsetEps);
    TN_MESH_LIGHT_WEIGHTS(xi);
    const bool quad = face->m_type == FACE_QUAD;
    // Corner attributes blended with the point's own weights.
    float4 ln = TN_MESH_LIGHT_BLEND(face->m_n, quad, r, w);
    // A face without usable normals shades with its geometric one.
    if (isBadForShadingNormal(ln)) ln = face->m_lng;
    *lnOut = ln;
    *uvOut = TN_MESH_LIGHT_BLEND(face->m_uv, quad, r, w);
    *ltaPaOut = face->m_ltaPa;
}
#undef TN_MESH_LIGHT_WEIGHTS
#undef TN_MESH_LIGHT_BLEND

// A point on one face of a mesh light, the face fetched here (as
// MeshLight_sampleFace gives it).
TN_HOST_OUTLINE void MeshLight_sampleVtxArea(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, TN_VEC_IN xi,
                                             float4* lxOut, float4* lngOut, float4* lnOut, float4* uvOut,
                                             float* ltaPaOut, float* areaOut, float offsetEps, float time,
                                             GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer)
{
    MeshLightFace face;
    MeshLight_loadFace(lightXform, faceIdx, time, gFaceBuffer, gVtxBuffer, &face);
    MeshLight_sampleFace(&face, xi, lxOut, lngOut, lnOut, uvOut, ltaPaOut, areaOut, offsetEps);
}

TN_INLINE void MeshLight_sampleVtx1(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx, float4 xi, float4* lxOut,
                                    float4* lngOut, float4* lnOut, float4* uvOut, float* ltaPaOut, float offsetEps,
                                    float time, GLOBAL const u8* gFaceBuffer, GLOBAL const u8* gVtxBuffer,
                                    GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                    GLOBAL const char* gTextureBuffer)
{
    (void)gTextureNodeHeaders;
    (void)gTextureBuffer;
    float area = 0.f;
    MeshLight_sampleVtxArea(lightXform, faceIdx, xi, lxOut, lngOut, lnOut, uvOut, ltaPaOut, &area, offsetEps, time,
                            gFaceBuffer, gVtxBuffer);
}

#ifndef CPU_DISPLACEMENT_EVAL
#ifndef CPU_IMPLEMENTATION
// Whether the material of a mesh light emits the same over every point of a
// side, so that the radiance the host ran it for (gMaterialEmissions, two
// records per material id) stands for its run.
TN_INLINE bool MeshLight_emitsUniformly(GLOBAL const float4* gMaterialEmissions, u32 emitter)
{
    return gMaterialEmissions[2u * emitter].w != 0.f;
}

// Whether Light_sample runs a material for face faceIdx of the light, and so
// reads its random number xi2: a mesh light whose material does not emit
// uniformly.
TN_INLINE bool Light_runsMaterial(GLOBAL const XformNodeHeader* lightXform, u32 faceIdx,
                                  GLOBAL const u8* gFaceBuffer, GLOBAL const char* gAuxBuffer,
                                  GLOBAL const float4* gMaterialEmissions)
{
    if (lightXform->m_lighttype != LIGHT_MESH) return false;
    const u32 nF = lightXform->m_nFaces;
    const u32 f = faceIdx >= nF ? faceIdx - nF : faceIdx;
    return !MeshLight_emitsUniformly(
        gMaterialEmissions, Scene_getMaterialIdx(f, lightXform, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer));
}
#endif

// Samples a point on the chosen light (a face index of m_nFaces or more is
// the back side of a mesh-light face) and returns its radiance, with the
// solid-angle pdf at x. A mesh light runs its face's material on the point.
// On the host, meshFaces may hold the mesh light's faces already loaded
// (MeshLight_loadFace at this time), indexed by face, and meshEmissions the
// radiance their m_emission names, which then stands for the material's run.
// On the device, meshPoints may hold the light's faces' points (as
// MeshLight_keepFacePoints keeps them), indexed by face, or be null; and
// gMaterialEmissions holds two records per material id, the
// radiance of its front and back side, where the material emits the same at
// every point of a side: those have w 1 in the front record (the radiance's
// own w is not kept), the others w 0 and run the material per sample.
// Kinds sampled elsewhere, and mesh points seen from the wrong side, give
// pdf 1 and no radiance and leave vecToLightOut as it was. Sphere and disk
// lights read xi.x and xi.y, mesh lights xi.z and xi.w; the material's run
// takes the random number xi2 (Light_runsMaterial tells when it is read).
#ifdef CPU_IMPLEMENTATION
TN_INLINE float4 Light_sample(int gIdx, const XformNodeHeader* lightXform, const u8* gFaceBuffer, const u8* gVtxBuffer,
                              float4 n, float4 x, RayCone cone, float offsetEps, float mipOffset, float time,
                              u32 faceIdx, float4 xi, float xi2, float4* vecToLightOut, float* pdfOut,
                              const TextureNodeHeader* gTextureNodeHeaders, const char* gTextureBuffer,
                              const char* gAuxBuffer, const u8* gMaterialBits, const MaterialHeader* gMaterialHeaders,
                              const tnMap<u32, CustomTextureFunc>& customTextureFuncMap, void* oocArgs,
                              const MeshLightFace* meshFaces = nullptr, const float4* meshEmissions = nullptr)
#else
TN_INLINE float4 Light_sample(int gIdx, GLOBAL const XformNodeHeader* lightXform, GLOBAL const u8* gFaceBuffer,
                              GLOBAL const u8* gVtxBuffer, float4 n, float4 x, RayCone cone, float offsetEps,
                              float mipOffset, float time, u32 faceIdx, float4 xi, float xi2, float4* vecToLightOut,
                              float* pdfOut, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                              GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer,
                              GLOBAL const u8* gMaterialBits, GLOBAL const MaterialHeader* gMaterialHeaders,
                              GLOBAL const float4* gMaterialEmissions, GLOBAL const MeshLightPoints* meshPoints,
                              OOC_TEX_ARGS)
#endif
{
    const float4 black = make_float4(0.f, 0.f, 0.f, 0.f);
    switch (lightXform->m_lighttype)
    {
    case LIGHT_SPHERE:
    {
        float4 lx;
        SphereLight_sampleVtx1(lightXform, make_float2(xi.x, xi.y), x, &lx, offsetEps);
        return SphereLight_evaluate1(lightXform, n, x, lx, vecToLightOut, pdfOut);
    }
    case LIGHT_DISK:
    {
        float4 lx;
        DiskLight_sampleVtx(lightXform, make_float2(xi.x, xi.y), &lx, offsetEps);
        return DiskLight_evaluate(gTextureNodeHeaders, gTextureBuffer, lightXform, n, x, lx, vecToLightOut, pdfOut);
    }
    case LIGHT_MESH:
    {
        const u32 nF = lightXform->m_nFaces;
        const bool back = faceIdx >= nF;
        const u32 f = back ? faceIdx - nF : faceIdx;
        float4 lx, lng, ln, uv;
        float ltaPa = 1.f, area = 0.f;
#ifdef CPU_IMPLEMENTATION
        // A loaded face that emits the same everywhere: its radiance stands
        // for the material's run, which then needs nothing of the point but
        // where it is.
        if (meshFaces && meshEmissions && meshFaces[f].m_emission != TN_INVALID_IDX)
        {
            MeshLight_sampleFacePoint(meshFaces + f, xi, &lx, &lng, &area, offsetEps);
            const float s = dot3F4(lng, normalize3(lx - x));
            if (back ? !(s > 0.f) : !(s < 0.f))
            {
                *pdfOut = 1.f;
                return black;
            }
            return MeshLight_evaluateFaceEmitting(area, lng, x, lx, vecToLightOut, pdfOut,
                                                  meshEmissions[2u * meshFaces[f].m_emission + (back ? 1u : 0u)]);
        }
        if (meshFaces)
            MeshLight_sampleFace(meshFaces + f, xi, &lx, &lng, &ln, &uv, &ltaPa, &area, offsetEps);
        else
#else
        // A material that emits the same over every point of a side: the
        // radiance the host ran it for stands for its run here, which then
        // needs nothing of the point but where it is.
        const u32 emitter = Scene_getMaterialIdx(f, lightXform, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer);
        if (MeshLight_emitsUniformly(gMaterialEmissions, emitter))
        {
            MeshLightFace face;
            MeshLight_facePoints(lightXform, f, time, gFaceBuffer, gVtxBuffer, meshPoints, &face);
            MeshLight_sampleFacePoint(&face, xi, &lx, &lng, &area, offsetEps);
            const float s = dot3F4(lng, normalize3(lx - x));
            if (back ? !(s > 0.f) : !(s < 0.f))
            {
                *pdfOut = 1.f;
                return black;
            }
            return MeshLight_evaluateFaceEmitting(area, lng, x, lx, vecToLightOut, pdfOut,
                                                  gMaterialEmissions[2u * emitter + (back ? 1u : 0u)]);
        }
#endif
            MeshLight_sampleVtxArea(lightXform, f, xi, &lx, &lng, &ln, &uv, &ltaPa, &area, offsetEps, time,
                                    gFaceBuffer, gVtxBuffer);
        const float4 toLight = lx - x;
        const float4 dir = normalize3(toLight);
        const float s = dot3F4(lng, dir);
        if (back ? !(s > 0.f) : !(s < 0.f))
        {
            *pdfOut = 1.f;
            return black;
        }
        ShaderInputs inputs;
#ifdef CPU_IMPLEMENTATION
        std::memset(&inputs, 0, sizeof inputs);
#else
        {
            u32* words = (u32*)&inputs;
            for (int k = 0; k < (int)(sizeof(ShaderInputs) / 4); ++k) words[k] = 0u;
        }
#endif
        inputs.m_p = lx;
        inputs.m_ns = ln;
        inputs.m_ng = lng;
        store4HalfsFromFloat4(uv, inputs.m_uv);
        store4HalfsFromFloat4(make_float4(0.5f, 0.5f, 0.f, 0.f), inputs.m_uv1);
        inputs.m_inVec = dir;
        inputs.cone = cone;
        inputs.cone.width = cone.width + cone.spreadAngle * length3(toLight);
        inputs.cone.m_ta_pa = ltaPa;
        const u32 materialIdx = Scene_getMaterialIdx(f, lightXform, gFaceBuffer, (GLOBAL const u8*)gAuxBuffer);
#ifdef CPU_IMPLEMENTATION
        inputs.m_materialIdx = materialIdx;
#endif
        ClosureParams closures[MAX_CLOSURES];
#ifdef CPU_IMPLEMENTATION
        const int nc = executeShader(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gMaterialBits,
                                     gMaterialHeaders, materialIdx, mipOffset, xi2, &inputs, closures,
                                     customTextureFuncMap, oocArgs);
#else
        const int nc = executeShader(gIdx, gTextureNodeHeaders, gTextureBuffer, gAuxBuffer, gMaterialBits,
                                     gMaterialHeaders, materialIdx, mipOffset, xi2, &inputs, closures,
                                     OOC_TEX_ARG_LIST);
#endif
        // The face's area and normal are those the sampling computed from
        // the same corners.
        return MeshLight_evaluateFace(area, lng, x, lx, vecToLightOut, pdfOut, closures, nc);
    }
    default:
        *pdfOut = 1.f;
        return black;
    }
}
#endif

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
