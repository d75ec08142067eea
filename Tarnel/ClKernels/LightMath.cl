#ifndef TARNEL_CLKERNELS_LIGHTMATH_CL
#define TARNEL_CLKERNELS_LIGHTMATH_CL

// Vector, quaternion and sampling helpers of the device light code (image
// light, sky and the light records), written to give the host lights' own
// single-precision results: three-lane products that ignore w, a normalise
// that maps the zero vector to zero, and the host's frame and cosine
// hemisphere construction.

#define LT_PI 3.1415927f
#define LT_TWO_PI 6.2831855f
#define LT_INV_TWO_PI 0.15915494f
// 2 pi^2: solid angle per unit area of a latitude-longitude map is 2 pi^2 sin(theta).
#define LT_TWO_PI_SQUARED 19.73921f
// Distance at which environment samples are placed along their direction.
#define LT_ENV_SAMPLE_DISTANCE 1000.f

static inline float lt_dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

static inline float4 lt_cross3(float4 a, float4 b)
{
    return (float4)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}

static inline float lt_length3(float4 a) { return sqrt(lt_dot3(a, a)); }

static inline float4 lt_normalize3(float4 a)
{
    float l = lt_length3(a);
    return l > 0.f ? (float4)(a.x / l, a.y / l, a.z / l, 0.f) : (float4)(0.f);
}

// The sign of the three-lane product of n with v normalised (1 above 0, -1
// below), found from the product with v as it is where normalising cannot
// change it: the two products differ by a few rounding steps of the sum of
// the magnitudes of their terms, which with n a unit vector is at most the
// sum of v's magnitudes, so a product that clears that sum by a wide margin
// has the same sign either way. 0 where it might not (a product close to
// 0, a lane of v or the product not finite, a v too short or so long that
// the square of its length, which normalising takes, would overflow to a
// zero vector): the caller then normalises. n is a unit vector (or zero):
// a longer n would need a wider margin.
static inline int lt_clearSign(float4 n, float4 v)
{
    const float d = lt_dot3(n, v);
    const float size = fabs(v.x) + fabs(v.y) + fabs(v.z);
    if (!(size > 1e-15f && size < 1e18f) || !isfinite(d)) return 0;
    const float margin = size * 1e-6f;
    return d > margin ? 1 : (d < -margin ? -1 : 0);
}

static inline float4 lt_qtMul(float4 a, float4 b)
{
    float4 c = lt_cross3(a, b);
    return (float4)(c.x + a.w * b.x + b.w * a.x, c.y + a.w * b.y + b.w * a.y, c.z + a.w * b.z + b.w * a.z,
                    a.w * b.w - lt_dot3(a, b));
}

static inline float4 lt_qtConjugate(float4 q) { return (float4)(-q.x, -q.y, -q.z, q.w); }

// v (w ignored) turned by the unit quaternion q.
static inline float4 lt_qtRotate(float4 q, float4 v)
{
    return lt_qtMul(lt_qtMul(q, (float4)(v.x, v.y, v.z, 0.f)), lt_qtConjugate(q));
}

// Two unit vectors that with the unit vector z make a frame.
static inline void lt_makeFrame(float4 z, float4* e1, float4* e2)
{
    float4 r = fabs(z.x) > 0.0001f ? (float4)(0.f, 1.f, 0.f, 0.f) : (float4)(1.f, 0.f, 0.f, 0.f);
    *e1 = lt_normalize3(lt_cross3(r, z));
    *e2 = lt_normalize3(lt_cross3(z, *e1));
}

// A unit direction drawn cosine-weighted over the hemisphere about n from
// two uniform numbers.
static inline float4 lt_sampleCosineHemisphere(float4 n, float2 u)
{
    float4 t1, t2;
    lt_makeFrame(n, &t1, &t2);
    float radius = sqrt(u.x);
    float phi = LT_TWO_PI * u.y;
    float c;
    float s = sincos(phi, &c);
    float a = radius * c;
    float b = radius * s;
    float h = sqrt(fmax(0.f, 1.f - a * a - b * b));
    return lt_normalize3(n * h + t1 * a + t2 * b);
}

// Density of lt_sampleCosineHemisphere.
static inline float lt_cosineHemispherePdf(float4 n, float4 d) { return fabs(lt_dot3(d, n)) / LT_PI; }

// Reads of the light data (records start at multiples of 16 bytes).
static inline float4 lt_loadF4(__global const char* p, int byteOffset)
{
    return vload4(0, (__global const float*)(p + byteOffset));
}
static inline float lt_loadF(__global const char* p, int byteOffset) { return *(__global const float*)(p + byteOffset); }
static inline int lt_loadI(__global const char* p, int byteOffset) { return *(__global const int*)(p + byteOffset); }

#endif
