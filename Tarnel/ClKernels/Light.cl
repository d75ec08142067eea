#ifndef TARNEL_CLKERNELS_LIGHT_CL
#define TARNEL_CLKERNELS_LIGHT_CL

// The lights on the device. Each light is one header (int2: light type, byte
// offset of its record in the light data) and the record its host light
// wrote (GpuDataTables::serializeLights): the common light record (int4
// type, group, 0, 0; then position or direction, intensity, spot direction,
// spot cone cosines, two spare words; the fall-off type or the
// goniophotometric words after it), the mesh light's own 224-byte record,
// the image-based light's header with its importance map, or the sky's
// record. The functions give what the host light of the same type gives:
// sampling from a shading point (radiance, unnormalised vector to the
// sample, solid-angle pdf, singular or not), the radiance and pdf of a
// direction that reaches an environment, a mesh light seen through its
// portal, the light group, and the geometry of a mesh-light face.
//
// The code of light type n is compiled when LTn is defined; a program built
// without any LT define gets every type. A type without code samples to
// nothing (uber_light_sample returns false).

#if !defined(LT0) && !defined(LT1) && !defined(LT2) && !defined(LT3) && !defined(LT4) && !defined(LT5) &&       \
    !defined(LT6) && !defined(LT7)
#define LIGHT_ALL_TYPES 1
#endif
#if defined(LT0) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_POINT 1
#endif
#if defined(LT1) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_SPOT 1
#endif
#if defined(LT2) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_DIRECTIONAL 1
#endif
#if defined(LT3) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_UNIFORM 1
#endif
#if defined(LT4) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_MESH 1
#endif
#if defined(LT5) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_IBL 1
#endif
#if defined(LT6) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_GONIOPHOTO 1
#endif
#if defined(LT7) || defined(LIGHT_ALL_TYPES)
#define LIGHT_HAS_SKY 1
#endif

// Light types (x of a light header).
#ifndef LIGHT_POINT
#define LIGHT_POINT 0
#endif
#ifndef LIGHT_SPOT
#define LIGHT_SPOT 1
#endif
#ifndef LIGHT_DIRECTIONAL
#define LIGHT_DIRECTIONAL 2
#endif
#ifndef LIGHT_UNIFORM
#define LIGHT_UNIFORM 3
#endif
#ifndef LIGHT_MESH
#define LIGHT_MESH 4
#endif
#ifndef LIGHT_IBL
#define LIGHT_IBL 5
#endif
#ifndef LIGHT_GONIOPHOTO
#define LIGHT_GONIOPHOTO 6
#endif
#ifndef LIGHT_SKY
#define LIGHT_SKY 7
#endif

// The light block of a kernel or function: headers and record bytes.
#define LIGHT_ARGS __global const int2 *gLightHeader, __global const char *gLightData
#define LIGHT_ARG_LIST gLightHeader, gLightData

// Byte offsets in the common record.
#define LIGHT_REC_GROUP 4
#define LIGHT_REC_POSITION 16
#define LIGHT_REC_INTENSITY 32
#define LIGHT_REC_SPOT_DIRECTION 48
#define LIGHT_REC_SPOT_CONE 64
#define LIGHT_REC_GONIO_ROTATION 112
#define LIGHT_REC_GONIO_TEXTURE 128
// Byte offsets in the mesh-light record.
#define MESHLIGHT_FACE_TYPE 4
#define MESHLIGHT_GROUP 8
#define MESHLIGHT_AREA 16
#define MESHLIGHT_INTENSITY 32
#define MESHLIGHT_P0 48
#define MESHLIGHT_NORMAL 112
#define MESHLIGHT_UV 128
#define MESHLIGHT_SHAPE_FLAGS 160
#define MESHLIGHT_ENV_INDEX 164
#define MESHLIGHT_ENV_TYPE 168
#define MESHLIGHT_MATERIAL_INDEX 172
#define MESHLIGHT_FACE_QUAD 2
// A density asked of a mesh light casts this many times the direction.
#define MESHLIGHT_PDF_SEGMENT 1000.f
#define MESHLIGHT_GRAZING_COSINE 0.0001f

// One light sample seen from a shading point.
typedef struct
{
    float4 m_radiance; // radiance or intensity arriving, before any cosine at the point
    float4 m_toLight;  // from the point to the sample, unnormalised (the shadow segment)
    float m_pdf;       // solid-angle density; 1 for singular lights
    int m_singular;    // point, spot, directional or goniophotometric
    int m_type;        // the light's type
    int m_pad;
} LightSample;

// Point, spot, directional and goniophotometric lights have no extent.
static inline bool lightIsSingular(int type)
{
    return type == LIGHT_POINT || type == LIGHT_SPOT || type == LIGHT_DIRECTIONAL || type == LIGHT_GONIOPHOTO;
}

static inline int Light_getType(int lightIdx, LIGHT_ARGS) { return lightIdx < 0 ? -1 : gLightHeader[lightIdx].x; }

// The light's record.
static inline __global const char* Light_getRecord(int lightIdx, LIGHT_ARGS)
{
    return gLightData + gLightHeader[lightIdx].y;
}

// The light group of a light as its host light stored it (-1: none; the sky
// carries none).
static inline int getLightGroupIdx(int lightIdx, LIGHT_ARGS)
{
    if (lightIdx < 0) return -1;
    int type = gLightHeader[lightIdx].x;
    __global const char* r = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    if (type == LIGHT_MESH) return lt_loadI(r, MESHLIGHT_GROUP);
    if (type == LIGHT_IBL) return Ibl_getLightGroup(r);
    if (type == LIGHT_SKY) return -1;
    return lt_loadI(r, LIGHT_REC_GROUP);
}

// ---- Mesh-light faces -----------------------------------------------------

static inline float MeshLight_getArea(__global const char* m) { return lt_loadF(m, MESHLIGHT_AREA); }
static inline float4 MeshLight_getNormal(__global const char* m) { return lt_loadF4(m, MESHLIGHT_NORMAL); }
static inline uint MeshLight_getShapeFlags(__global const char* m) { return (uint)lt_loadI(m, MESHLIGHT_SHAPE_FLAGS); }
static inline int MeshLight_getMaterialIndex(__global const char* m) { return lt_loadI(m, MESHLIGHT_MATERIAL_INDEX); }
static inline bool MeshLight_isQuad(__global const char* m) { return lt_loadI(m, MESHLIGHT_FACE_TYPE) == MESHLIGHT_FACE_QUAD; }
static inline float4 MeshLight_getCorner(__global const char* m, int k) { return lt_loadF4(m, MESHLIGHT_P0 + 16 * k); }
static inline float2 MeshLight_getUV(__global const char* m, int k)
{
    return vload2(0, (__global const float*)(m + MESHLIGHT_UV + 8 * k));
}

// The environment light a mesh-light face is a portal of, -1 for none.
static inline int MeshLight_getPortalIdx(__global const char* m)
{
    return lt_loadI(m, MESHLIGHT_ENV_TYPE) >= 0 ? lt_loadI(m, MESHLIGHT_ENV_INDEX) : -1;
}

// True when the light is a mesh-light face bound to an environment light.
static inline bool LightHasPortal(int lightIdx, LIGHT_ARGS)
{
    if (Light_getType(lightIdx, LIGHT_ARG_LIST) != LIGHT_MESH) return false;
    return MeshLight_getPortalIdx(Light_getRecord(lightIdx, LIGHT_ARG_LIST)) >= 0;
}

static inline bool lt_outside(float x) { return x < 0.f || x > 1.f; }

// The segment from -> to against the triangle a, b, c (the line through the
// segment: t is not limited to [0, 1]); -1 on a miss, barycentrics in *b.
static inline float lt_castTriangle(float4 a, float4 b, float4 c, float4 from, float4 to, float4* bary)
{
    float4 e1 = b - a, e2 = c - a, s = from - a, g = from - to;
    float4 n = lt_cross3(e1, e2);
    float det = lt_dot3(g, n);
    float t = lt_dot3(s, n) / det;
    float4 gs = lt_cross3(g, s);
    float beta = lt_dot3(e2, gs) / det;
    if (lt_outside(beta)) return -1.f;
    float gamma = -lt_dot3(e1, gs) / det;
    if (lt_outside(gamma)) return -1.f;
    float alpha = 1.f - beta - gamma;
    if (lt_outside(alpha)) return -1.f;
    *bary = (float4)(alpha, beta, gamma, 0.f);
    return t;
}

// Where the segment from -> to crosses the face: its parameter, with the
// barycentrics of the crossing in *b and in *second whether it is the quad's
// second triangle (p2, p3, p0); a negative parameter on a miss.
static inline float MeshLight_crossFace(__global const char* m, float4 from, float4 to, float4* b, bool* second)
{
    float4 p0 = MeshLight_getCorner(m, 0), p2 = MeshLight_getCorner(m, 2);
    *second = false;
    float t = lt_castTriangle(p0, MeshLight_getCorner(m, 1), p2, from, to, b);
    if (t > 0.f) return t;
    if (!MeshLight_isQuad(m)) return -1.f;
    *second = true;
    t = lt_castTriangle(p2, MeshLight_getCorner(m, 3), p0, from, to, b);
    return t > 0.f ? t : -1.f;
}

// Whether the segment from -> to crosses the face ahead of from (where
// MeshLight_crossFace gives a positive parameter). Of a quad, the triangle
// secondFirst names is tried first (true: the second, p2, p3, p0): either
// order finds the same answer, the likelier one finds it in one test.
__attribute__((always_inline)) static inline bool MeshLight_meetsFace(__global const char* m, float4 from, float4 to, bool secondFirst)
{
    const float4 p0 = MeshLight_getCorner(m, 0), p2 = MeshLight_getCorner(m, 2);
    const bool quad = MeshLight_isQuad(m);
    const bool swap = quad && secondFirst;
    const float4 b = MeshLight_getCorner(m, swap ? 3 : 1);
    float4 bary;
    if (lt_castTriangle(swap ? p2 : p0, b, swap ? p0 : p2, from, to, &bary) > 0.f) return true;
    if (!quad) return false;
    const float4 other = MeshLight_getCorner(m, swap ? 1 : 3);
    return lt_castTriangle(swap ? p0 : p2, other, swap ? p2 : p0, from, to, &bary) > 0.f;
}

// Whether the sample of a quad face drawn with rnd (uber_light_sample) lies
// in its second triangle (p2, p3, p0): the one where the draw along p0 -> p3
// (x) passes the draw along p0 -> p1 (y).
static inline bool MeshLight_sampleInSecond(float4 rnd) { return rnd.x > rnd.y; }

// Where the segment from -> to crosses the face: its parameter and texture
// coordinates, or a negative parameter on a miss.
static inline float MeshLight_castFace(__global const char* m, float4 from, float4 to, float2* uv)
{
    float4 b;
    bool second;
    const float t = MeshLight_crossFace(m, from, to, &b, &second);
    if (!(t > 0.f)) return -1.f;
    const int k = second ? 2 : 0;
    *uv = b.x * MeshLight_getUV(m, k) + b.y * MeshLight_getUV(m, k + 1) + b.z * MeshLight_getUV(m, (k + 2) & 3);
    return t;
}

// The surface point, normal, uv and material index of the face where the
// segment from -> to reaches it; false on a miss.
static inline bool MeshLight_getMaterialInformation(__global const char* m, float4 from, float4 to, float4* point,
                                                    float4* normal, float2* uv, int* materialIdx)
{
    float2 st = (float2)(0.f);
    float t = MeshLight_castFace(m, from, to, &st);
    if (!(t > 0.f)) return false;
    *point = from + (to - from) * t;
    *normal = MeshLight_getNormal(m);
    *uv = st;
    *materialIdx = MeshLight_getMaterialIndex(m);
    return true;
}

// Solid-angle density of reaching the face from position along direction.
static inline float MeshLight_getPdf(__global const char* m, float4 position, float4 direction)
{
    float area = MeshLight_getArea(m);
    if (area == 0.f) return 0.f;
    float4 segment = direction * MESHLIGHT_PDF_SEGMENT;
    float2 uv;
    float t = MeshLight_castFace(m, position, position + segment, &uv);
    if (!(t > 0.f && t < 1.f)) return 0.f;
    float c = fabs(lt_dot3(-lt_normalize3(direction), MeshLight_getNormal(m)));
    if (c <= MESHLIGHT_GRAZING_COSINE) return 0.f;
    float4 toHit = segment * t;
    return lt_dot3(toHit, toHit) / c / area;
}

// Solid-angle density of a face point reached at distance^2 dist2 along a
// direction of cosine cosLight with the face normal (0 for a grazing ray).
static inline float MeshLight_areaToSolidAngle(__global const char* m, float dist2, float cosLight)
{
    float area = MeshLight_getArea(m);
    float c = fabs(cosLight);
    return c > 0.f && area > 0.f ? dist2 / (c * area) : 0.f;
}

// Solid-angle density of the point hit on mesh light lightIdx by a ray from
// origin: squared distance / (|face normal . direction| x face area), 0 for
// a grazing ray or a face without area.
static inline float MeshLight_getFacePdf(int lightIdx, float4 origin, float4 hit, LIGHT_ARGS)
{
    __global const char* m = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    float4 d = hit - origin;
    d.w = 0.f;
    float dist2 = lt_dot3(d, d);
    return MeshLight_areaToSolidAngle(m, dist2, lt_dot3(MeshLight_getNormal(m), lt_normalize3(d)));
}

// ---- Environment lights ---------------------------------------------------

// Radiance arriving along direction d from an environment light (image,
// sky or uniform), with the density its sampling gives d about normal n.
// Other lights give 0 with pdf 0.
static inline float4 uber_env_light_getRadiance(int lightIdx, float4 n, float4 d, float* pdf, LIGHT_ARGS, TEXTURE_ARGS)
{
    *pdf = 0.f;
    int type = Light_getType(lightIdx, LIGHT_ARG_LIST);
    if (type < 0) return (float4)(0.f);
    __global const char* r = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
#ifdef LIGHT_HAS_IBL
    if (type == LIGHT_IBL)
    {
        *pdf = Ibl_getPdf(r, n, d);
        return Ibl_getRadiance(r, d, TEXTURE_ARG_LIST);
    }
#endif
#ifdef LIGHT_HAS_SKY
    if (type == LIGHT_SKY)
    {
        *pdf = Sky_getPdf(n, d);
        return Sky_getRadiance(r, d);
    }
#endif
#ifdef LIGHT_HAS_UNIFORM
    if (type == LIGHT_UNIFORM)
    {
        *pdf = lt_cosineHemispherePdf(n, d);
        return lt_loadF4(r, LIGHT_REC_INTENSITY);
    }
#endif
    return (float4)(0.f);
}

// True for the lights that surround the scene.
static inline bool Light_isEnvironmental(int type)
{
    return type == LIGHT_IBL || type == LIGHT_SKY || type == LIGHT_UNIFORM;
}

// The value and density of a light seen along a ray from origin in direction
// d through its portal: for a mesh-light face bound to an environment light,
// that light's radiance and density for d (about normal n) and its type in
// *portalType; otherwise 0 with pdf 0 and type -1.
static inline float4 LightEvaluatePortal(int lightIdx, float4 origin, float4 n, float4 d, float* pdf, int* portalType,
                                         LIGHT_ARGS, TEXTURE_ARGS)
{
    (void)origin;
    *pdf = 0.f;
    *portalType = -1;
    if (!LightHasPortal(lightIdx, LIGHT_ARG_LIST)) return (float4)(0.f);
    int env = MeshLight_getPortalIdx(Light_getRecord(lightIdx, LIGHT_ARG_LIST));
    *portalType = Light_getType(env, LIGHT_ARG_LIST);
    return uber_env_light_getRadiance(env, n, lt_normalize3(d), pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
}

// ---- Sampling -------------------------------------------------------------

// Emitted radiance where the segment position -> position + d meets a
// mesh-light face; 0 from behind or on a miss.
static inline float4 MeshLight_getRadiance(int lightIdx, float4 position, float4 d, LIGHT_ARGS, TEXTURE_ARGS)
{
    __global const char* m = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    if (lt_dot3(MeshLight_getNormal(m), d) > 0.f) return (float4)(0.f);
    float2 uv;
    if (!(MeshLight_castFace(m, position, position + d, &uv) > 0.f)) return (float4)(0.f);
    int env = MeshLight_getPortalIdx(m);
    if (env >= 0)
    {
        float pdf;
        return uber_env_light_getRadiance(env, d, d, &pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    }
    return lt_loadF4(m, MESHLIGHT_INTENSITY);
}

static inline float lt_spotFallOff(float c, float cosInner, float cosOuter)
{
    if (c < cosOuter) return 0.f;
    if (c > cosInner) return 1.f;
    float f = (c - cosOuter) / (cosInner - cosOuter);
    return (f * f) * (f * f);
}

// How many uniform numbers uber_light_sample reads for light lightIdx: as
// many as the CPU world's sample of the same light draws (none for a point,
// spot or goniophotometric light or a directional light without an angle,
// two for an area, a disc or a cosine draw, three for an image's map), so
// that a path's later draws take the same dimensions of its sequence on
// both worlds.
static inline uint uber_light_sampleDraws(int lightIdx, LIGHT_ARGS)
{
    const int type = Light_getType(lightIdx, LIGHT_ARG_LIST);
    if (type < 0) return 0u;
    __global const char* r = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    (void)r;
#ifdef LIGHT_HAS_DIRECTIONAL
    if (type == LIGHT_DIRECTIONAL) return lt_loadF4(r, LIGHT_REC_POSITION).w != 0.f ? 2u : 0u;
#endif
#ifdef LIGHT_HAS_IBL
    if (type == LIGHT_IBL)
    {
        if (!Ibl_usesImportance(r)) return 2u;
        // An empty or missing map draws nothing, as on the CPU.
        return ibl_mapUsable(r) ? 3u : 0u;
    }
#endif
    if (type == LIGHT_MESH || type == LIGHT_SKY || type == LIGHT_UNIFORM) return 2u;
    return 0u;
}

// uber_light_sample, but for the sample of a mesh light without a portal
// the test that gives it its radiance (whether the segment to the sample
// crosses the face) is left to the caller: *crossing is then 0 or 1 (the
// triangle of a quad to try first, MeshLight_meetsFace) and the radiance 0
// until MeshLight_finishSample; otherwise -1, and the sample is whole.
__attribute__((always_inline)) static inline bool uber_light_sampleDeferred(int lightIdx, float4 n, float4 position, float4 rnd, float offset,
                                             LightSample* s, int* crossing, LIGHT_ARGS, TEXTURE_ARGS)
{
    *crossing = -1;
    s->m_radiance = (float4)(0.f);
    s->m_toLight = (float4)(0.f);
    s->m_pdf = 0.f;
    s->m_pad = 0;
    int type = Light_getType(lightIdx, LIGHT_ARG_LIST);
    s->m_type = type;
    s->m_singular = type >= 0 && lightIsSingular(type) ? 1 : 0;
    if (type < 0) return false;
    __global const char* r = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    (void)offset;
#ifdef LIGHT_HAS_POINT
    if (type == LIGHT_POINT)
    {
        float4 d = lt_loadF4(r, LIGHT_REC_POSITION) - position;
        s->m_toLight = d;
        s->m_pdf = 1.f;
        s->m_radiance = lt_loadF4(r, LIGHT_REC_INTENSITY) / lt_dot3(d, d);
        return true;
    }
#endif
#ifdef LIGHT_HAS_SPOT
    if (type == LIGHT_SPOT)
    {
        float4 p = lt_loadF4(r, LIGHT_REC_POSITION);
        float4 d = p - position;
        float4 cone = lt_loadF4(r, LIGHT_REC_SPOT_CONE);
        float c = lt_dot3(lt_normalize3(position - p), lt_loadF4(r, LIGHT_REC_SPOT_DIRECTION));
        s->m_toLight = d;
        s->m_pdf = 1.f;
        s->m_radiance = lt_loadF4(r, LIGHT_REC_INTENSITY) * lt_spotFallOff(c, cone.x, cone.y) / lt_dot3(d, d);
        return true;
    }
#endif
#ifdef LIGHT_HAS_DIRECTIONAL
    if (type == LIGHT_DIRECTIONAL)
    {
        float4 t = lt_loadF4(r, LIGHT_REC_POSITION);
        float angle = t.w;
        t.w = 0.f;
        float4 d = t;
        if (angle != 0.f)
        {
            // Uniform over a disc of radius tan(angle) at unit distance.
            float4 z = lt_normalize3(t);
            float4 e1, e2;
            lt_makeFrame(z, &e1, &e2);
            float radius = sqrt(rnd.x);
            float phi = LT_TWO_PI * rnd.y;
            float tanAngle = tan(angle);
            float4 v = z + e1 * (radius * tanAngle * cos(phi)) + e2 * (radius * tanAngle * sin(phi));
            d = lt_normalize3(v) * lt_length3(t);
        }
        s->m_toLight = d;
        s->m_pdf = 1.f;
        s->m_radiance = lt_loadF4(r, LIGHT_REC_INTENSITY);
        return true;
    }
#endif
#ifdef LIGHT_HAS_MESH
    if (type == LIGHT_MESH)
    {
        float4 p;
        float4 p0 = MeshLight_getCorner(r, 0), p1 = MeshLight_getCorner(r, 1), p2 = MeshLight_getCorner(r, 2);
        if (MeshLight_isQuad(r))
        {
            float4 p3 = MeshLight_getCorner(r, 3);
            float4 a = p0 * (1.f - rnd.y) + p1 * rnd.y;
            float4 b = p3 * (1.f - rnd.y) + p2 * rnd.y;
            p = a * (1.f - rnd.x) + b * rnd.x;
        }
        else
        {
            float sq = sqrt(rnd.x);
            p = p0 + (p1 - p0) * (1.f - sq) + (p2 - p0) * (rnd.y * sq);
        }
        float4 nl = MeshLight_getNormal(r);
        float area = MeshLight_getArea(r);
        float4 d = p + nl * offset - position;
        d.w = 0.f;
        float dist2 = lt_dot3(d, d);
        float4 v = lt_normalize3(d);
        float c = lt_dot3(-v, nl);
        float k = c != 0.f ? 1.f / fabs(c) : 0.f;
        s->m_toLight = d;
        s->m_pdf = dist2 * k * (area > 0.f ? 1.f / area : 0.f);
        if (lt_dot3(-d, nl) < 0.f) return true;
        int env = MeshLight_getPortalIdx(r);
        if (env >= 0)
        {
            float pdf;
            s->m_radiance = uber_env_light_getRadiance(env, v, v, &pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
        }
        else
        {
            // MeshLight_getRadiance of the sample: the face is not seen from
            // behind (the test above, negated), so only the crossing is
            // left to find, which MeshLight_finishSample does.
            *crossing = MeshLight_sampleInSecond(rnd) ? 1 : 0;
        }
        return true;
    }
#endif
#ifdef LIGHT_HAS_IBL
    if (type == LIGHT_IBL)
    {
        float4 d;
        float pdf;
        s->m_radiance = Ibl_sample(r, n, rnd, &d, &pdf, TEXTURE_ARG_LIST);
        s->m_pdf = pdf;
        s->m_toLight = d * LT_ENV_SAMPLE_DISTANCE;
        return true;
    }
#endif
#ifdef LIGHT_HAS_SKY
    if (type == LIGHT_SKY)
    {
        float4 d;
        float pdf;
        s->m_radiance = Sky_sample(r, n, rnd.xy, &d, &pdf);
        s->m_pdf = pdf;
        s->m_toLight = d * LT_ENV_SAMPLE_DISTANCE;
        return true;
    }
#endif
#ifdef LIGHT_HAS_UNIFORM
    if (type == LIGHT_UNIFORM)
    {
        float4 d = lt_sampleCosineHemisphere(n, rnd.xy);
        s->m_pdf = lt_cosineHemispherePdf(n, d);
        s->m_radiance = lt_loadF4(r, LIGHT_REC_INTENSITY);
        s->m_toLight = d * LT_ENV_SAMPLE_DISTANCE;
        return true;
    }
#endif
#ifdef LIGHT_HAS_GONIOPHOTO
    if (type == LIGHT_GONIOPHOTO)
    {
        float4 d = lt_loadF4(r, LIGHT_REC_POSITION) - position;
        s->m_toLight = d;
        s->m_pdf = 1.f;
        int texture = lt_loadI(r, LIGHT_REC_GONIO_TEXTURE);
        if (texture < 0) return true;
        // Direction from the light towards the point, in the light's frame.
        float4 q = lt_loadF4(r, LIGHT_REC_GONIO_ROTATION);
        float4 w = lt_normalize3(lt_qtRotate(lt_qtConjugate(q), -d));
        float phi = atan2(w.z, w.x);
        if (phi < 0.f) phi += LT_TWO_PI;
        float u = phi * LT_INV_TWO_PI;
        float theta = acos(clamp(w.y, -1.f, 1.f));
        float v = 1.f - theta / LT_PI;
        float4 profile = Texture_fetchLevel(texture, u, v, 0, TEXTURE_ARG_LIST);
        s->m_radiance = profile * lt_loadF4(r, LIGHT_REC_INTENSITY) / lt_dot3(d, d);
        return true;
    }
#endif
    return false;
}

// The radiance of a sample uber_light_sampleDeferred left without it
// (crossing >= 0): the light's intensity where the segment from position to
// the sample crosses the face, as MeshLight_getRadiance finds it.
__attribute__((always_inline)) static inline void MeshLight_finishSample(int lightIdx, float4 position, int crossing, LightSample* s, LIGHT_ARGS)
{
    if (crossing < 0) return;
    __global const char* r = Light_getRecord(lightIdx, LIGHT_ARG_LIST);
    if (MeshLight_meetsFace(r, position, position + s->m_toLight, crossing != 0))
        s->m_radiance = lt_loadF4(r, MESHLIGHT_INTENSITY);
}

// Samples light lightIdx from a shading point (position, normal n) with up to
// three uniform numbers in rnd (uber_light_sampleDraws of them: the first
// drawn in y, the second in x, the third in z, as the CPU world's samples
// read them); offset pushes area samples off their surface. False (and a
// zero sample) for an invalid index or a type whose code this program does
// not compile.
static inline bool uber_light_sample(int lightIdx, float4 n, float4 position, float4 rnd, float offset, LightSample* s,
                                     LIGHT_ARGS, TEXTURE_ARGS)
{
    int crossing;
    const bool sampled =
        uber_light_sampleDeferred(lightIdx, n, position, rnd, offset, s, &crossing, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    MeshLight_finishSample(lightIdx, position, crossing, s, LIGHT_ARG_LIST);
    return sampled;
}

// Solid-angle density with which sampling light lightIdx from position
// (normal n) gives direction d: 0 for singular lights.
static inline float uber_light_getPdf(int lightIdx, float4 n, float4 position, float4 d, LIGHT_ARGS, TEXTURE_ARGS)
{
    int type = Light_getType(lightIdx, LIGHT_ARG_LIST);
    if (type == LIGHT_MESH) return MeshLight_getPdf(Light_getRecord(lightIdx, LIGHT_ARG_LIST), position, d);
    if (Light_isEnvironmental(type))
    {
        float pdf;
        uber_env_light_getRadiance(lightIdx, n, d, &pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
        return pdf;
    }
    return 0.f;
}

#endif
