/*
 * Runs a material program as a small stack machine that ends in one ClosureParams record. Value
 * nodes pop their connected inputs, last lane first, and push one result, so a program must emit
 * the code for a node's inputs in lane order ahead of the node. Control nodes push nothing and
 * instead redirect the word index, choosing one child by a random draw or by the side being hit.
 * The first leaf consumes the remaining inputs and fills the record, after which the shading
 * normal may be adapted. The stack's fault flag is shared by the helpers and decides at the end
 * whether the record is kept.
 */
#ifndef TARNEL_CLKERNELS_CLOSUREINTERPRETER_H
#define TARNEL_CLKERNELS_CLOSUREINTERPRETER_H

// The closure program interpreter, ClosureEval: walks one material's program
// from a root word, evaluates its value nodes on a fixed stack of float4
// values, follows the add, blend and select-side choices and turns the first
// leaf closure it reaches into a ClosureParams record. One text, compiled as
// C++ into the engine (namespace Tarnel::SharedImplementation) and as OpenCL C
// into the material programs, after the closure dispatch sources.
//
// Where the two builds differ:
//   stack size        256 entries on the CPU; STACK_SIZE (compile option) on the device
//   side              from the fourth lane of m_n on the CPU; always 1 on the device
//   random numbers    the inputs' generator on the CPU; getRandom over the kernel's state
//   resources         CLOSURE_EVAL_RESOURCES: the texture system and the data-buffer
//                     list on the CPU; the scene and texture blocks (SCENE_ARGS,
//                     TEXTURE_ARGS, defined by the device scene and texture modules
//                     that precede this text) on the device, with USE_OOC followed
//                     by the texture cache's arguments (TEXTURE_OOC_ARGS)
//   image texture     TextureBase::fetchLerp with the texture's gamma on the CPU;
//                     Texture_computeLod / Texture_fetchLod on the device, or with
//                     USE_OOC TextureOoc_fetchLod, after which a point whose page
//                     fault flag (TEXTURE_OOC_PAGE_FAULTED(globalIdx), defined by
//                     the out-of-core module) is set pushes nothing and so ends
//                     with the initialised record, to be shaded again later
//   buffer sampler    DataBuffer::get on the CPU; gDataBuffers through
//                     gDataBufferHeaders on the device
//   transform         unchanged on the CPU; Scene_rotate / Scene_transform on the device
//   shape user id     the shape's id on the CPU; Scene_getUserIdx on the device
//   user textures     (0,0,0,0) on the CPU; USER_TEXTURE_n_FUNC on the device
//   procedural uv     always on the CPU; with HAS_NODE_UV_PROCEDURAL on the device
//   fractional part   keeps the sign on the CPU; x - floor(x) on the device
//   acos, atan2       standard on the CPU; CLOSURE_ACOS / CLOSURE_ATAN2 on the
//                     device (the device math layer may name its own)
//   normal adaption   an argument on the CPU; ENABLE_LSNA on the device
//
// Every push, pop, word read and jump is checked in both builds: a malformed
// program gives the initialised record, never an access outside the stack or
// the program.

#ifndef __OPENCL_VERSION__

#include "ClKernels/ArithmeticOps.h"
#include "ClKernels/ClosureDispatch.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace Tarnel
{
// Forward declarations are enough, because this text handles both classes through pointers alone
// and leaves member access to the functions defined with the CPU build.
class DataBuffer;
class TextureSystemBase;
} // namespace Tarnel

// Fixes the array length inside ClosureEvalStack and the limit tested by closureEvalPush, so both
// follow a change made here.
#define CLOSURE_EVAL_STACK_SIZE 256
#define CLOSURE_GLOBAL
// A fragment of a parameter list, spliced into the signatures of the helpers and of ClosureEval.
// CLOSURE_EVAL_RESOURCE_ARGS must name the same parameters in the same order, since helpers
// forward them by that macro.
#define CLOSURE_EVAL_RESOURCES                                                                              \
    const Tarnel::TextureSystemBase *textureSystem, Tarnel::DataBuffer *const *dataBuffers, size_t dataBufferCount
#define CLOSURE_EVAL_RESOURCE_ARGS textureSystem, dataBuffers, dataBufferCount
// Stands in for the second word of a one-word node. All lanes are the "not connected" value, so
// closureEvalIn on any of them yields a default and pops nothing.
#define CLOSURE_EVAL_NULL_WORD Tarnel::make_uint4(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)
#define CLOSURE_EVAL_HALF(h) ((float)(h))
#define CLOSURE_ACOS(x) acos(x)
#define CLOSURE_ATAN2(y, x) atan2(y, x)

#else // OpenCL C

#ifndef STACK_SIZE
// Used when the compile options set no size. A program needing more than 32 live values then
// faults in closureEvalPush and yields the initialised record.
#define STACK_SIZE 32
#endif
#define CLOSURE_EVAL_STACK_SIZE STACK_SIZE
#define CLOSURE_GLOBAL __global
// The texture block (TEXTURE_ARGS, with the DataBufferHeader records of the
// user data buffers) is the texture module's, which precedes this text.
#if defined(USE_OOC) && defined(TEXTURE_OOC_ARGS)
// Out-of-core image textures also read the texture cache (TextureOoc, which
// defines TEXTURE_OOC_ARGS).
#define CLOSURE_EVAL_RESOURCES SCENE_ARGS, TEXTURE_ARGS, TEXTURE_OOC_ARGS
#define CLOSURE_EVAL_RESOURCE_ARGS SCENE_ARG_LIST, TEXTURE_ARG_LIST, TEXTURE_OOC_ARG_LIST
#else
#define CLOSURE_EVAL_RESOURCES SCENE_ARGS, TEXTURE_ARGS
#define CLOSURE_EVAL_RESOURCE_ARGS SCENE_ARG_LIST, TEXTURE_ARG_LIST
#endif
#define CLOSURE_EVAL_NULL_WORD ((uint4)(0xFFFFFFFFu))
// vload_half reads through an address, so the argument must be an lvalue in private memory, such
// as a field of the inputs, and not a computed value.
#define CLOSURE_EVAL_HALF(h) vload_half(0, (const half*)&(h))
#ifndef CLOSURE_ACOS
#define CLOSURE_ACOS(x) acos(x)
#endif
#ifndef CLOSURE_ATAN2
#define CLOSURE_ATAN2(y, x) atan2(y, x)
#endif

#endif // __OPENCL_VERSION__

// Expands to the namespace opening on the host and to nothing on the device, so everything down to
// CLOSURE_SI_END has to compile as both C++ and OpenCL C apart from the guarded parts.
CLOSURE_SI_BEGIN

// ---- The few operations that differ between the builds -----------------

#ifndef __OPENCL_VERSION__
// Defined with the CPU build (Material/closures/ClosureEval.cpp).
float4 closureEvalImageTexture(const ShaderInputs* in, int index, float4 uv, CLOSURE_EVAL_RESOURCES);
// Returns false when the buffer cannot be read; the buffer sampler node turns that into a stack
// fault, which discards the whole run.
bool closureEvalBufferSample(uint32_t index, float4 uv, float4* out, CLOSURE_EVAL_RESOURCES);
uint32_t closureEvalShapeUserId(const ShaderInputs* in, CLOSURE_EVAL_RESOURCES);
uint2 closureEvalShapeHash(uint2 seed);

GM_FUNC float4 closureEvalTransform(uint32_t kind, float4 v, const ShaderInputs* in, CLOSURE_EVAL_RESOURCES)
{
    (void)kind, (void)in, (void)textureSystem, (void)dataBuffers, (void)dataBufferCount;
    return v;
}
// For x = -1.25 this gives -0.25, while the device form gives 0.75, so negative triplanar
// coordinates differ between the builds before any texture wrapping.
GM_FUNC float closureEvalFract(float x) { return x - std::trunc(x); }
GM_FUNC float closureEvalDraw(CLOSURE_RNG rng) { return rng ? rng->draw() : 0.f; }
// Tests for exactly 1, so any other stored value counts as the back side and callers can multiply
// by the result without scaling a vector.
GM_FUNC float closureEvalSide(const ShaderInputs* in) { return in->getSide() == 1.f ? 1.f : -1.f; }
GM_FUNC float closureEvalAsFloat(uint32_t u)
{
    float f;
    // Copies the bits and does not convert the number: the word 0x3F800000 becomes 1.0. memcpy
    // does this without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&f, &u, sizeof f);
    return f;
}
#else
// The texel for an image node; false when the out-of-core cache has yet to
// load its page. A program may bound the texture indices by defining
// CLOSURE_TEXTURE_COUNT as an expression over its arguments.
GM_FUNC bool closureEvalDeviceTexture(size_t globalIdx, const ShaderInputs* in, int index, float4 uv, float4* out,
                                      CLOSURE_EVAL_RESOURCES)
{
    (void)globalIdx;
    *out = make_float4(1.f, 0.f, 1.f, 0.f);
    // Reports success with the placeholder colour set above, so the node still pushes a value and
    // the program goes on; false would leave the stack one value short.
    if (index < 0) return true;
#ifdef CLOSURE_TEXTURE_COUNT
    if (index >= (int)(CLOSURE_TEXTURE_COUNT)) return true;
#endif
    float2 dx = (float2)(CLOSURE_EVAL_HALF(in->m_rayDiffX[0]), CLOSURE_EVAL_HALF(in->m_rayDiffX[1]));
    float2 dy = (float2)(CLOSURE_EVAL_HALF(in->m_rayDiffY[0]), CLOSURE_EVAL_HALF(in->m_rayDiffY[1]));
    // Zero differentials would pick a coarser level for a large image; an
    // environment image is read at level 0.
    float lod = in->m_envLookup ? 0.f : Texture_computeLod(index, dx, dy, TEXTURE_ARG_LIST);
    // A surface's v runs up the image, as the CPU material evaluation reads
    // it (1 - v); an environment image's coordinates are the image light's,
    // read as they stand.
    float v = in->m_envLookup ? uv.y : 1.f - uv.y;
#ifdef USE_OOC
    *out = TextureOoc_fetchLod(globalIdx, index, uv.x, v, lod, TEXTURE_ARG_LIST);
    return !(TEXTURE_OOC_PAGE_FAULTED(globalIdx));
#else
    *out = Texture_fetchLod(index, uv.x, v, lod, TEXTURE_ARG_LIST);
    return true;
#endif
}
// A program may bound the buffer indices by defining CLOSURE_DATA_BUFFER_COUNT
// as an expression over its arguments.
GM_FUNC bool closureEvalBufferSample(uint32_t index, float4 uv, float4* out, CLOSURE_EVAL_RESOURCES)
{
#ifdef CLOSURE_DATA_BUFFER_COUNT
    if (index >= (uint32_t)(CLOSURE_DATA_BUFFER_COUNT)) return false;
#endif
    DataBufferHeader h = gDataBufferHeaders[index];
    // An empty buffer has no last element, and m_size - 1 below would wrap around to the largest
    // unsigned value. Returning false makes the node a fault.
    if (h.m_size == 0u) return false;
    float f = floor(uv.x);
    // Clamps the element index while it is still a float, because converting a negative or too
    // large float to unsigned is undefined. With m_size 4, uv.x of 2.7 gives 2, -1 gives 0 and 9
    // gives 3. The negated comparison also sends NaN to 0.
    uint32_t e = !(f > 0.f) ? 0u : (f >= (float)(h.m_size - 1u) ? h.m_size - 1u : (uint32_t)f);
    float v[4] = {0.f, 0.f, 0.f, 0.f};
    // At most four channels fit a float4, but the stride below stays the full m_channels. With 6
    // channels and element 2, values 12 to 15 past the offset are read and the last two are
    // skipped. Missing channels stay 0.
    uint32_t channels = min(h.m_channels, 4u);
    for (uint32_t k = 0; k < channels; ++k)
    {
        float x = gDataBuffers[h.m_offset + h.m_channels * e + k];
        // Type 0 keeps integer bits in the float array, so they are reinterpreted first and then
        // converted to their numeric value; other types are used as stored.
        v[k] = h.m_type == 0u ? (float)as_int(x) : x;
    }
    *out = make_float4(v[0], v[1], v[2], v[3]);
    return true;
}
GM_FUNC uint32_t closureEvalShapeUserId(const ShaderInputs* in, CLOSURE_EVAL_RESOURCES)
{
    return Scene_getUserIdx(in->m_shapeIdx, SCENE_ARG_LIST);
}
// Four cycles of the TEA mixing with the library's fixed key: the device
// form of the host's drawTEA_uint2.
GM_FUNC uint2 closureEvalShapeHash(uint2 seed)
{
    uint v0 = seed.x, v1 = seed.y, sum = 0u;
    for (int c = 0; c < 4; ++c)
    {
        sum += 0x9e3779b9u;
        v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xc8013ea4u);
        v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7e95761eu);
    }
    return (uint2)(v0, v1);
}
GM_FUNC float4 closureEvalTransform(uint32_t kind, float4 v, const ShaderInputs* in, CLOSURE_EVAL_RESOURCES)
{
    // The two recognised kinds go through the shape's own transform, chosen by m_shapeIdx; any
    // other kind falls through and returns the vector unchanged.
    if (kind == T_ROTATE_L_TO_W) return Scene_rotate(in->m_shapeIdx, v, SCENE_ARG_LIST);
    if (kind == T_TRANSFORM_L_TO_W) return Scene_transform(in->m_shapeIdx, v, SCENE_ARG_LIST);
    return v;
}
GM_FUNC float closureEvalFract(float x) { return x - floor(x); }
GM_FUNC float closureEvalDraw(CLOSURE_RNG rng) { return CLOSURE_DRAW(rng); }
GM_FUNC float closureEvalSide(const ShaderInputs* in)
{
    (void)in;
    return 1.f;
}
GM_FUNC float closureEvalAsFloat(uint32_t u) { return as_float(u); }
#endif

// ---- The value stack -----------------------------------------------------

typedef struct
{
    // Slots 0 to n - 1 are live. Higher slots are never cleared and hold leftovers, so they must
    // not be read.
    float4 v[CLOSURE_EVAL_STACK_SIZE];
    // Number of live values, which is also the index of the next free slot; push and pop keep it
    // between 0 and CLOSURE_EVAL_STACK_SIZE.
    int n;
    int bad; // set by the first fault; the run then gives the initialised record
} ClosureEvalStack;

GM_FUNC void closureEvalPush(ClosureEvalStack* s, float4 v)
{
    // On overflow the value is dropped and n stays as it is, so the array is never written past
    // its end. The caller carries on, and the interpreter loop notices the flag before its next
    // word.
    if (s->n >= CLOSURE_EVAL_STACK_SIZE)
    {
        s->bad = 1;
        return;
    }
    s->v[s->n++] = v;
}
GM_FUNC float4 closureEvalPop(ClosureEvalStack* s)
{
    // Underflow hands back zeros instead of stopping, which lets a node finish its remaining pops
    // and its push on harmless values before the loop tests the flag.
    if (s->n <= 0)
    {
        s->bad = 1;
        return closureSplat(0.f);
    }
    return s->v[--s->n];
}
// The value of an input lane: popped when connected, else the default.
GM_FUNC float4 closureEvalIn(ClosureEvalStack* s, uint32_t lane, float4 def)
{
    // The lane is compared with the "not connected" value and otherwise ignored; it is no index
    // into the stack. Which value arrives depends purely on the order of the calls, so reordering
    // two closureEvalIn calls in a node swaps its inputs.
    return lane == 0xFFFFFFFFu ? def : closureEvalPop(s);
}

// ---- Value nodes ---------------------------------------------------------

GM_FUNC float4 rgb2hsv(float4 c)
{
    float mx = fmax(c.x, fmax(c.y, c.z)), mn = fmin(c.x, fmin(c.y, c.z));
    float delta = mx - mn, h = 0.f, s = 0.f;
    // Grey and black colours keep hue and saturation 0, which also avoids dividing by a zero delta
    // or maximum. The negated form lets NaN through to the calculation.
    if (!(delta < 0.00001f || mx <= 0.f))
    {
        s = delta / mx;
        if (c.x >= mx)
            h = 6.f + (c.y - c.z) / delta;
        else if (c.y >= mx)
            h = 2.f + (c.z - c.x) / delta;
        else
            h = 4.f + (c.x - c.y) / delta;
        // The red sector starts from 6 so that its hue cannot go negative before the fmod. For (1,
        // 0, 0.5) delta is 1 and h is 6 - 0.5 = 5.5, giving a hue of about 0.917.
        h = fmod(h, 6.f) / 6.f;
    }
    return make_float4(h, s, mx, c.w);
}

GM_FUNC float4 hsv2rgb(float4 c)
{
    float h = c.x, s = c.y, v = c.z;
    // Without saturation the hue has no effect, so the value is returned as grey; alpha passes
    // through here as in each sector below.
    if (s <= 0.f) return make_float4(v, v, v, c.w);
    float hh = h * 360.f;
    // A hue of 1 is the same angle as 0, so it is folded back to the first sector.
    if (hh >= 360.f) hh = 0.f;
    hh /= 60.f;
    // Splits the hue into a sector i and a fraction f within it. For (0.5, 1, 1) hh is 3, so i is
    // 3, f is 0, p is 0 and q is 1, and case 3 returns (0, 1, 1). A small negative hue such as
    // -0.1 gives sector -1 and ends in the black default.
    float i = fmod(floor(hh), 6.f);
    float f = hh - i;
    float p = v * (1.f - s), q = v * (1.f - s * f), t = v * (1.f - s * (1.f - f));
    switch ((int)i)
    {
    case 0: return make_float4(v, t, p, c.w);
    case 1: return make_float4(q, v, p, c.w);
    case 2: return make_float4(p, v, t, c.w);
    case 3: return make_float4(p, q, v, c.w);
    case 4: return make_float4(t, p, v, c.w);
    case 5: return make_float4(v, p, q, c.w);
    default: return make_float4(0.f, 0.f, 0.f, c.w);
    }
}

GM_FUNC float4 closureEvalFresnel(const ShaderInputs* in, float4 dir, float4 normal, float ior, float schlick)
{
    float4 wi = -dir;
    // Starts with the ray on the normal's side, in a medium of index 1. The relative index already
    // folds in the outer medium and is never exactly 1.
    float etai = 1.f, etat = closureRelativeIor(in, ior);
    float cosi = dot3(normal, wi);
    // The ray comes from behind the normal, so the two media change places and the cosine is made
    // positive for the formulas below.
    if (cosi <= 0.f)
    {
        float t = etai;
        etai = etat;
        etat = t;
        cosi = -cosi;
    }
    float f;
    if (schlick != 0.f)
    {
        // Reflectance at normal incidence, rising to 1 at grazing angles. For indices 1 and 1.5, r
        // is -0.2 and its square 0.04, which is the result when cosi is 1.
        float r = (etai - etat) / (etai + etat);
        r *= r;
        f = r + (1.f - r) * pow(1.f - cosi, 5.f);
    }
    else
    {
        // Sine of the refracted angle by Snell's law. A value above 1 means total internal
        // reflection: from index 1.5 into 1 with cosi 0.5 it is about 1.3, so f is 1. The branch
        // also keeps the square root for cost meaningful. Otherwise f averages the two
        // polarisations.
        float sint = (etai / etat) * sqrt(fmax(0.f, 1.f - cosi * cosi));
        if (sint > 1.f)
            f = 1.f;
        else
        {
            float cost = sqrt(fmax(0.f, 1.f - sint * sint));
            float rparl = (etat * cosi - etai * cost) / (etat * cosi + etai * cost);
            float rperp = (etai * cosi - etat * cost) / (etai * cosi + etat * cost);
            f = (rparl * rparl + rperp * rperp) * 0.5f;
        }
    }
    return closureSplat(f);
}

// v rotated about the unit axis by angle (the rotation of a unit quaternion).
GM_FUNC float4 closureEvalRotate(float4 v, float4 axis, float angle)
{
    float s = sin(angle), c = cos(angle);
    return v * c + cross3(axis, v) * s + axis * (dot3(axis, v) * (1.f - c));
}

GM_FUNC float4 closureEvalProceduralUv(const ShaderInputs* in, uint32_t projection, float4 origin, float4 z, float4 x,
                                       float4 scale, float threshold, float* uvTheta)
{
    // The frame is built from z and x, which the calling node supplies at unit length. y is
    // normalised again because z and x need not be perpendicular.
    float4 y = normalize3(cross3(z, x));
    float4 r = in->m_p - origin;
    r.w = 0.f;
    // The origin maps to the centre of the image, (0.5, 0.5), and distances along x and y are
    // scaled from there without clamping.
    if (projection == UV_PLANAR) return make_float4(dot3(r, x) * scale.x + 0.5f, dot3(r, y) * scale.y + 0.5f, 0.f, 0.f);
    if (projection == UV_CYLINDICAL || projection == UV_SPHERICAL)
    {
        float4 d = normalize3(make_float4(dot3(r, x), dot3(r, y), dot3(r, z), 0.f));
        // The angle about y, from -PI to PI, becomes a u from 0 to 1; a point along +z has angle 0
        // and lands at u = 0.5.
        float phi = CLOSURE_ATAN2(d.x, d.z);
        if (projection == UV_CYLINDICAL)
        {
            // Height along y is clamped after scaling, so points beyond 1 / scale.x repeat the
            // edge row. A scaled height of 0.5 gives v = 0.75.
            float v = (fmin(fmax(dot3(y, r) * scale.x, -1.f), 1.f) + 1.f) * 0.5f;
            return make_float4((phi + PI) / (2.f * PI), v, 0.f, 0.f);
        }
        // theta is 0 at +y and PI at -y, so v runs from 1 at the top pole down to 0 at the bottom.
        float theta = CLOSURE_ACOS(d.y);
        return make_float4((phi + PI) / (2.f * PI), 1.f - theta / PI, 0.f, 0.f);
    }
    if (projection == UV_PROJECT)
    {
        float4 yp = cross3(z, x);
        // The decal covers a slab around the origin: points at least threshold away along z get uv
        // (-1, -1), outside the 0 to 1 range, instead of a mapped position.
        float4 res = fabs(dot3(z, r)) < threshold
                         ? make_float4(dot3(r, x) * scale.x + 0.5f, dot3(r, yp) * scale.y + 0.5f, 0.f, 0.f)
                         : closureSplat(-1.f);
        float4 c = cross3(in->m_dpdu, x);
        // Angle between the surface's u tangent and the projection's x axis, from the lengths of
        // cross and dot product and therefore unsigned; the side of the normal on which the cross
        // product falls gives the sign. The normal map node later turns its tangents by this
        // amount.
        float t = CLOSURE_ATAN2(sqrt(dot3(c, c)), dot3(in->m_dpdu, x));
        *uvTheta = dot3(in->m_n, c) < 0.f ? -t : t;
        return res;
    }
    return closureSplat(0.f);
}

GM_FUNC float closureEvalLane(float4 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

GM_FUNC float4 closureEvalTriplanar(const ShaderInputs* in, float4 offset, float4 z, float4 x, float4 scale,
                                    float weight, CLOSURE_RNG rng)
{
    float4 y = cross3(z, x);
    float4 po = in->m_p - (in->m_origin + offset);
    float4 ds = make_float4(dot3(po, x), dot3(po, y), dot3(po, z), 0.f);
    float a[3] = {fabs(ds.x), fabs(ds.y), fabs(ds.z)};
    // Picks the axis with the largest absolute offset, which is the projection facing the point
    // most directly. For (0.2, 0.9, 0.4) this is axis 1, so u becomes 2, v becomes 0 and the
    // secondary axis is 2.
    int primary = a[0] < a[1] ? (a[1] < a[2] ? 2 : 1) : (a[0] < a[2] ? 2 : 0);
    int u = (primary + 1) % 3, v = (u + 1) % 3;
    int secondary = a[v] < a[u] ? u : v;
    float diff = a[primary] - a[secondary];
    // Chance of projecting along the secondary axis instead, at most one half where both offsets
    // are equal. With offsets 0.9 and 0.4 and weight 1, diff is 0.5 and ws is 0.25. A weight of 0
    // fails the comparison, so nothing is divided by zero.
    float ws = diff < weight ? 0.5f * (1.f - diff / weight) : 0.f;
    // Blends by random choice, so one lookup per sample suffices and the mix appears on averaging.
    // No number is drawn when ws is 0, hence the count of draws depends on the position.
    if (ws != 0.f && closureEvalDraw(rng) < ws)
    {
        u = (secondary + 1) % 3;
        v = (u + 1) % 3;
    }
    return make_float4(closureEvalFract((closureEvalLane(ds, u) - 0.5f) * scale.x),
                       closureEvalFract((closureEvalLane(ds, v) - 0.5f) * scale.y), 0.f, 0.f);
}

GM_FUNC float4 closureEvalInputLookup(const ShaderInputs* in, uint32_t which, CLOSURE_EVAL_RESOURCES)
{
    switch (which)
    {
    case INPUT_UV: return make_float4(in->m_uv.x, in->m_uv.y, in->m_uv.z, 0.f);
    case INPUT_N: return in->m_n;
    case INPUT_P: return in->m_p;
    case INPUT_IN: return in->m_inVec;
    case INPUT_UV1: return make_float4(in->m_uv1.x, in->m_uv1.y, in->m_uv.z, 0.f);
    case INPUT_P_LOCAL: return in->m_pLocal;
    case INPUT_VALUE0:
    case INPUT_VALUE1:
    case INPUT_VALUE2:
    // The subtraction gives the array slot, which requires the four INPUT_VALUE constants to be
    // consecutive. The single half value is spread over the result lanes.
    case INPUT_VALUE3: return closureSplat(CLOSURE_EVAL_HALF(in->m_vtxValues[which - INPUT_VALUE0]));
    case INPUT_SHAPE_RANDOM:
    {
        uint32_t userId = closureEvalShapeUserId(in, CLOSURE_EVAL_RESOURCE_ARGS);
        // A user id of 0xFFFF falls back to the shape index, so such shapes still receive
        // differing seeds; shapes sharing another id share their random value.
        uint32_t index = userId == 0xFFFFu ? in->m_shapeIdx : userId;
        uint2 s;
        // Splits the index in base 255 into a seed pair that is unique per index: 1000 becomes
        // (235, 3). The hash is deterministic, so a shape keeps its values from sample to sample.
        s.x = index % 255u;
        s.y = index / 255u;
        uint2 r = closureEvalShapeHash(s);
        // Each 16-bit half of the two hash words becomes one lane, and dividing by 65535 spans 0
        // to 1 with both ends included.
        return make_float4((float)(r.x & 0xFFFFu) / 65535.f, (float)(r.y & 0xFFFFu) / 65535.f,
                           (float)(r.x >> 16) / 65535.f, (float)(r.y >> 16) / 65535.f);
    }
    case INPUT_USER_ID:
    {
        float id = (float)closureEvalShapeUserId(in, CLOSURE_EVAL_RESOURCE_ARGS);
        return make_float4(id, id, id, 0.f);
    }
    default: return closureSplat(0.f);
    }
}

// Whether a node of this type takes the word after its own.
GM_FUNC bool closureEvalUsesWord1(uint32_t t)
{
    // This list must match the nodes that read w1 in ClosureEval and closureEvalLeaf. If such a
    // type were left out, its w1 inputs would take defaults, leaving pushed values on the stack,
    // and its second word would be run as a node.
    switch (t)
    {
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_PHONG:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_REFRACTION:
    case NODE_CLOSURE_WARD:
    case NODE_CLOSURE_VOLUME:
    case NODE_BLEND_CLOSURE:
    case NODE_ARITHMETIC:
    case NODE_FRESNEL:
    case NODE_NORMAL_MAP:
    case NODE_UV_PROCEDURAL:
    case NODE_UV_TRIPLANAR:
    case NODE_USER_TEXTURE_0:
    case NODE_USER_TEXTURE_1:
    case NODE_USER_TEXTURE_2:
    case NODE_USER_TEXTURE_3:
    case NODE_CONSTANT_TEXTURE: return true;
    default: return false;
    }
}

// ---- Leaf closures -------------------------------------------------------

// Fills the record from a leaf closure; a type that is none leaves it as it is.
GM_FUNC void closureEvalLeaf(ClosureEvalStack* st, uint32_t t, uint4 w0, uint4 w1, const ShaderInputs* in, float side,
                             float pdf, bool selectedSide, float clamp, ClosureParams* p)
{
    const float4 one = closureSplat(1.f), zero = closureSplat(0.f);
    // Default normal of the reflecting closures, turned to the side being shaded. Refracting
    // closures default to the unturned n instead.
    const float4 ns = in->m_n * side;
    const float4 n = in->m_n;
    // Stored before the type is examined, so it also reaches the record when the type matches no
    // case. It is the probability accumulated by the add nodes on the way here, not a directional
    // density.
    p->m_pdf = pdf;
    switch (t)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    {
        // Inputs come off in the reverse of their lanes, w0.w, then w0.z, then w0.y. Each leaf
        // below keeps this order, with the w1 lanes ahead of the w0 lanes.
        float rough = closureEvalIn(st, w0.w, zero).x;
        float4 nrm = closureEvalIn(st, w0.z, ns);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = t == NODE_CLOSURE_DIFFUSE ? BRDF_LAMBERT
                    : t == NODE_CLOSURE_DIFFUSE_REFRACTION ? BRDF_LAMBERT_REFRACTION
                                                           : BRDF_DIFFUSE_ORENNAYAR;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_diffuse.m_roughness = rough;
        return;
    }
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_PHONG:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    {
        const bool refr = t == NODE_CLOSURE_MICROFACET_REFRACTION;
        // Only the refraction node has an input in w1.z. The others must not pop for it, since
        // that would take the value meant for roughness.
        float caustics = refr ? closureEvalIn(st, w1.z, one).x : 1.f;
        float rough = closureEvalIn(st, w1.y, one).x;
        float ior = closureEvalIn(st, w0.w, one).x;
        float4 nrm = closureEvalIn(st, w0.z, refr ? n : ns);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = t == NODE_CLOSURE_MICROFACET ? BRDF_MICROFACET
                    : t == NODE_CLOSURE_MICROFACET_BECKMANN ? BRDF_MICROFACET_BECKMANN
                    : t == NODE_CLOSURE_PHONG ? BRDF_PHONG
                                              : BRDF_MICROFACET_REFRACTION;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_microfacet.m_ior = ior;
        // The clamp raises the stored roughness only. The mirror test below looks at the roughness
        // the program gave, so a perfectly smooth surface remains a mirror even under a high
        // clamp.
        p->m_params.m_microfacet.m_roughness = fmax(clamp, rough);
        p->m_params.m_microfacet.m_caustics = caustics;
        // A nearly smooth lobe is too narrow to evaluate as a microfacet one, and an index within
        // 1e-4 of 1 hardly bends light, so both become the ideal reflection or refraction, whose
        // density closureParamsGetPdf reports as 0.
        if (rough < 1e-4f || (refr && fabs(1.f - ior) < 1e-4f))
        {
            p->m_type = refr ? BRDF_REFRACT : BRDF_REFLECT;
            if (refr)
            {
                // updateMaterialData and closureParamsSample read m_refraction for BRDF_REFRACT,
                // so the index has to be stored there as well after the type changes.
                p->m_params.m_refraction.m_ior = ior;
                p->m_params.m_refraction.m_caustics = caustics;
            }
        }
        return;
    }
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    {
        const bool refr = t == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION;
        float rot = closureEvalIn(st, w1.w, zero).x;
        float aniso = closureEvalIn(st, w1.z, one).x;
        float rough = closureEvalIn(st, w1.y, one).x;
        float ior = closureEvalIn(st, w0.w, one).x;
        float4 nrm = closureEvalIn(st, w0.z, refr ? n : ns);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = refr ? BRDF_MICROFACET_ANISOTROPIC_REFRACTION : BRDF_MICROFACET_ANISOTROPIC_REFLECTION;
        setCoeffAndN(p, col, nrm);
        ClosureMicrofacetParams* mf = &p->m_params.m_microfacet;
        mf->m_ior = ior;
        mf->m_roughness = rough;
        mf->m_anisotropic = aniso;
        mf->m_rotation = rot;
        // The anisotropy is oriented along the surface's u direction; m_rotation is carried beside
        // it and is not applied here.
        mf->m_tangent = in->m_dpdu;
        if (rough < 1e-4f) p->m_type = refr ? BRDF_REFRACT : BRDF_REFLECT;
        return;
    }
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_PASSTHROUGH:
    case NODE_CLOSURE_EMISSIVE:
    {
        float4 nrm = closureEvalIn(st, w0.z, n);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = t == NODE_CLOSURE_REFLECTION    ? BRDF_REFLECT
                    : t == NODE_CLOSURE_TRANSPARENT ? BRDF_TRANSPARENT
                    : t == NODE_CLOSURE_PASSTHROUGH ? BRDF_PASSTHROUGH
                                                    : BRDF_EMISSIVE;
        // Makes emission and pass-through one-sided: seen from behind, where inVec runs along the
        // geometric normal, the colour becomes black. If a select-side node chose its back branch,
        // selectedSide is false and the colour stays, which is how a program gives the back its
        // own emission.
        if ((t == NODE_CLOSURE_PASSTHROUGH || t == NODE_CLOSURE_EMISSIVE) && selectedSide &&
            dot3(in->m_ng, in->m_inVec) > 0.f)
            col = zero;
        setCoeffAndN(p, col, nrm);
        return;
    }
    case NODE_CLOSURE_REFRACTION:
    {
        float caustics = closureEvalIn(st, w1.y, one).x;
        float ior = closureEvalIn(st, w0.w, one).x;
        float4 nrm = closureEvalIn(st, w0.z, n);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = BRDF_REFRACT;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_refraction.m_ior = ior;
        p->m_params.m_refraction.m_caustics = caustics;
        return;
    }
    case NODE_CLOSURE_WARD:
    {
        float rot = closureEvalIn(st, w1.z, zero).x;
        // Unconnected Ward roughnesses default to 0.5 in both directions, unlike the microfacet
        // leaves, where the default is 1.
        float ry = closureEvalIn(st, w1.y, closureSplat(0.5f)).x;
        float rx = closureEvalIn(st, w0.w, closureSplat(0.5f)).x;
        float4 nrm = closureEvalIn(st, w0.z, ns);
        float4 col = closureEvalIn(st, w0.y, one);
        p->m_type = BRDF_WARD;
        setCoeffAndN(p, col, nrm);
        p->m_params.m_ward.m_tangent = in->m_dpdu;
        p->m_params.m_ward.m_roughnessX = rx;
        p->m_params.m_ward.m_roughnessY = ry;
        p->m_params.m_ward.m_rotation = rot;
        return;
    }
    case NODE_CLOSURE_VOLUME:
    {
        float multi = closureEvalIn(st, w1.z, zero).x;
        float4 g = closureEvalIn(st, w1.y, zero);
        float4 e = closureEvalIn(st, w0.w, zero);
        float4 sA = closureEvalIn(st, w0.z, zero);
        float4 sS = closureEvalIn(st, w0.y, zero);
        p->m_type = BRDF_VOLUME;
        // The normal is stored directly because this closure has no colour or normal lane; its
        // five inputs are volume quantities that default to zero.
        setN(p, n);
        setVolumeProps(p, sS, sA, e, g);
        setVolumeFlags(p, multi);
        return;
    }
    default: return; // ends the program without a closure
    }
}

// ---- Procedural patterns over uv -----------------------------------------

GM_FUNC float4 closureEvalUvPattern(uint32_t t, float4 uv, float4 c0, float4 c1)
{
    // Maps noise to 0.5 - 0.5 * g, so -1 gives 1 and 1 gives 0, and clamps any overshoot.
    if (t == NODE_NOISE2D_TEXTURE)
        return closureSplat(fmin(fmax(0.5f - 0.5f * sgnoise2d(make_float2(uv.x * PROC_UV_SCALE_NOISE,
                                                                           uv.y * PROC_UV_SCALE_NOISE)),
                                      0.f),
                                 1.f));
    // Cells whose column and row numbers add up to an even number are white. A scaled position of
    // (1.2, 2.7) gives 1 + 2 = 3 and is black.
    if (t == NODE_CHECKER_TEXTURE)
        return closureSplat(fmod(fabs(floor(uv.x * PROC_UV_SCALE_CHECK) + floor(uv.y * PROC_UV_SCALE_CHECK)), 2.f) == 0.f
                                ? 1.f
                                : 0.f);
    // Squared distance from the centre of each unit cell, with half a cell counted as 1: 0 at the
    // centre, 0.25 at (0.75, 0.5), and clamped to 1 towards the corners, where the sum reaches 2.
    if (t == NODE_DOT_TEXTURE)
    {
        float dx = fabs(uv.x - floor(uv.x) - 0.5f) * 2.f, dy = fabs(uv.y - floor(uv.y) - 0.5f) * 2.f;
        return closureSplat(fmin(fmax(dx * dx + dy * dy, 0.f), 1.f));
    }
    // uv.x is not clamped, so coordinates outside 0 to 1 extrapolate beyond the two colours.
    if (t == NODE_GRADIENT_TEXTURE) return c0 * (1.f - uv.x) + c1 * uv.x;
    return voronoi(make_float2(uv.x, uv.y), 0.95f, 20.f);
}

// ---- The interpreter -----------------------------------------------------

// The record of "no closure": every field zero, then ClosureParamsInit.
GM_FUNC void closureEvalInitialRecord(ClosureParams* p)
{
#ifndef __OPENCL_VERSION__
    std::memset(p, 0, sizeof *p);
#else
    setN(p, closureSplat(0.f));
    p->m_params.m_microfacet.m_tangent = closureSplat(0.f);
    p->m_params.m_volume.m_ex = p->m_params.m_volume.m_ey = p->m_params.m_volume.m_ez = 0.f;
    p->m_params.m_volume.m_gx = p->m_params.m_volume.m_gy = p->m_params.m_volume.m_gz = 0.f;
    p->m_params.m_microfacet.m_ior = p->m_params.m_microfacet.m_roughness = 0.f;
    p->m_params.m_microfacet.m_rotation = p->m_params.m_microfacet.m_anisotropic = 0.f;
#endif
    ClosureParamsInit(p);
}

// Runs the program at rootIdx within src[0, n). globalIdx, debugFlg and gDebug
// are not read. On the CPU dataBufferCount bounds the buffer indices. The
// host build compiles the body once, in the translation unit that defines
// CLOSURE_EVAL_IMPLEMENTATION (Material/closures/ClosureEval.cpp).
#if defined(__OPENCL_VERSION__)
#define CLOSURE_EVAL_FUNC GM_FUNC
#else
#define CLOSURE_EVAL_FUNC
#endif
// The caller must pass a valid in and throughputMul. in is not constant because bump mapping
// shifts its uv during the run; the uv is put back before the normal return. throughputMul is
// overwritten, not accumulated, so the caller multiplies it into the path itself. The record's
// m_pdf carries the probability of the add choices taken.
CLOSURE_EVAL_FUNC ClosureParams ClosureEval(size_t globalIdx, int rootIdx, CLOSURE_GLOBAL const uint4* src, uint32_t n,
                                            ShaderInputs* in, CLOSURE_EVAL_RESOURCES, CLOSURE_RNG rng,
                                            float cb_mfRoughnessClamp, bool localShadingNormalAdaption,
                                            float4* throughputMul, bool debugFlg, CLOSURE_GLOBAL float4* gDebug,
                                            int cb_rayDepth)
#if !defined(__OPENCL_VERSION__) && !defined(CLOSURE_EVAL_IMPLEMENTATION)
    ;
#else
{
    (void)globalIdx;
    (void)debugFlg;
    (void)gDebug;
    ClosureParams result;
    closureEvalInitialRecord(&result);
    *throughputMul = closureSplat(1.f);
    const float side = closureEvalSide(in);
    // A missing or strongly shortened shading normal cannot support a closure. Both outputs are
    // already at their neutral values, so returning here is complete.
    if (dot3(in->m_n, in->m_n) < 0.1f) return result;
    // A NODE_NULL or out-of-range root means no closure.
    if (!src || rootIdx < 0 || (uint32_t)rootIdx >= n) return result;
#ifdef __OPENCL_VERSION__
#ifdef ENABLE_LSNA
    // The compile option overrides the argument, so the value a device caller passes has no
    // effect.
    localShadingNormalAdaption = true;
#else
    localShadingNormalAdaption = false;
#endif
#endif

    ClosureEvalStack st;
    st.n = 0;
    st.bad = 0;
    // State that travels between nodes beside the stack: the probability of the add choices, the
    // tangent rotation left by a projected uv for a later normal map, and the sign given to the
    // default normal of the Schlick reflectance node.
    float pdf = 1.f, uvTheta = 0.f, normalMul = 1.f;
    bool selectedSide = true;
    // Which pass a bump map is in: 0 before its first arrival, 1 while the height code runs with u
    // shifted, 2 while it runs with v shifted.
    int bumpStage = 0;
    const float uvX = in->m_uv.x, uvY = in->m_uv.y;
    // Each word runs at most three times in a sound program (the bump map
    // re-runs its height code twice); more steps mean a loop.
    unsigned long budget = 3u * (unsigned long)n + 16u;
    bool leaf = false;
    uint32_t i = (uint32_t)rootIdx;
    const float4 one = closureSplat(1.f), zero = closureSplat(0.f);

    // Leaving by an index at or past n is not a fault. It ends the run without a closure, and a
    // child lane holding the null value does the same.
    while (i < n && !st.bad && !leaf)
    {
        // With n = 10 the budget is 46, so 46 words run and the next attempt faults. This is what
        // stops a program whose jumps lead backwards for ever.
        if (budget-- == 0)
        {
            st.bad = 1;
            break;
        }
        const uint4 w0 = src[i];
        // The type is in the low 16 bits; the upper bits are masked off and play no part in the
        // run.
        const uint32_t t = w0.x & 0xFFFFu;
        const bool two = closureEvalUsesWord1(t);
        // Guards the read of src[i + 1] below when a two-word node sits on the last word.
        if (two && i + 1 >= n)
        {
            st.bad = 1;
            break;
        }
        const uint4 w1 = two ? src[i + 1] : CLOSURE_EVAL_NULL_WORD;
        // The default is to fall through to the following node, past both words of a long one.
        // Control nodes and the bump map overwrite it to jump.
        uint32_t next = i + (two ? 2u : 1u);

        if (t == NODE_ADD_CLOSURE)
        {
            // Follows one child instead of summing both, and records the chance of one half in
            // pdf. Two nested adds leave 0.25, which the leaf stores so the caller can compensate.
            next = closureEvalDraw(rng) < 0.5f ? w0.y : w0.z;
            pdf *= 0.5f;
        }
        else if (t == NODE_BLEND_CLOSURE)
        {
            // w0.z and w0.w are word indices of the children, not value lanes, so just the three
            // inputs are popped. They must be popped whichever child is chosen.
            float thick = closureEvalIn(&st, w1.z, zero).x;
            float4 colour = closureEvalIn(&st, w1.y, one);
            float w = closureEvalIn(&st, w0.y, closureSplat(0.5f)).x;
            // The child is picked with the blend weight as its probability, so the average already
            // gives the mix and pdf is left alone. A weight of 0.3 takes w0.w for about three
            // draws in ten.
            if (closureEvalDraw(rng) < w)
                next = w0.w;
            else
            {
                next = w0.z;
                if (thick > 0.f)
                {
                    // Absorption in a layer above the w0.z child, by the exponential law. The
                    // slanted path is the thickness over the cosine: thickness 0.1 at cosine 0.5
                    // gives d = 0.2, and a colour lane of 1 then scales throughput by about 0.82.
                    // Nested blends multiply. When the cosine is not positive the plain thickness
                    // serves.
                    float d = thick;
                    float c = -dot3(in->m_n, in->m_inVec);
                    if (c > 0.f) d /= c;
                    throughputMul->x *= exp(-colour.x * d);
                    throughputMul->y *= exp(-colour.y * d);
                    throughputMul->z *= exp(-colour.z * d);
                }
            }
        }
        else if (t == NODE_SELECT_SIDE_CLOSURE)
        {
            // The front is where the ray runs against the geometric normal. The result outlives
            // the jump, since the leaf uses it to decide on one-sided emission, and the sign of
            // the Schlick default normal follows it.
            selectedSide = dot3(in->m_ng, in->m_inVec) < 0.f;
            next = selectedSide ? w0.y : w0.z;
            if (!selectedSide) normalMul = -1.f;
        }
        else if (t < NODE_CLOSURE_END)
        {
            // The leaf may underflow the stack while popping. leaf is set regardless, so the fault
            // flag has to be tested as well after the loop.
            closureEvalLeaf(&st, t, w0, w1, in, side, pdf, selectedSide, cb_mfRoughnessClamp, &result);
            leaf = true;
            break;
        }
        else
        {
            switch (t)
            {
            case NODE_LERP_VALUE:
            {
                float4 b = closureEvalIn(&st, w0.w, one);
                float4 a = closureEvalIn(&st, w0.z, one);
                // Only the weight is clamped, so the result stays between a and b. With a = 2, b =
                // 4 and w = 0.25 it is 2.5.
                float w = fmin(fmax(closureEvalIn(&st, w0.y, closureSplat(0.5f)).x, 0.f), 1.f);
                closureEvalPush(&st, a * (1.f - w) + b * w);
                break;
            }
            case NODE_ARITHMETIC:
            {
                // Unconnected operands become 1, and w1.z is the operation code itself, not a lane
                // to pop. All four operand lanes are taken whatever the operation, so the stack
                // stays balanced.
                float4 c3 = closureEvalIn(&st, w1.y, one);
                float4 c2 = closureEvalIn(&st, w0.w, one);
                float4 c1 = closureEvalIn(&st, w0.z, one);
                float4 c0 = closureEvalIn(&st, w0.y, one);
                closureEvalPush(&st, evalArithmetic(w1.z, c0, c1, c2, c3));
                break;
            }
            case NODE_FRESNEL:
            {
                float schlick = closureEvalIn(&st, w1.y, zero).x;
                float ior = closureEvalIn(&st, w0.w, one).x;
                float4 nrm = closureEvalIn(&st, w0.z, in->m_n);
                float4 dir = closureEvalIn(&st, w0.y, in->m_inVec);
                closureEvalPush(&st, closureEvalFresnel(in, dir, nrm, ior, schlick));
                break;
            }
            case NODE_FRESNEL_SCHLICK_REFLECTANCE:
            {
                float4 refl = closureEvalIn(&st, w0.w, one);
                float4 nrm = closureEvalIn(&st, w0.z, in->m_n * normalMul);
                float4 dir = closureEvalIn(&st, w0.y, in->m_inVec);
                // From behind the normal the base reflectance drops to zero and the grazing term
                // alone remains. From the front, a reflectance of 0.04 at cosine 0.5 has k =
                // 0.03125 and yields 0.07.
                float c = dot3(nrm, -dir);
                if (c < 0.f) refl = zero;
                float k = pow(1.f - fabs(c), 5.f);
                closureEvalPush(&st, make_float4(refl.x + (1.f - refl.x) * k, refl.y + (1.f - refl.y) * k,
                                                 refl.z + (1.f - refl.z) * k, 1.f));
                break;
            }
            case NODE_NORMAL_MAP:
            {
                float4 flip = closureEvalIn(&st, w1.y, zero);
                float scale = closureEvalIn(&st, w0.w, one).x;
                (void)closureEvalIn(&st, w0.z, zero);
                // The default colour is the flat texel, which decodes to the unperturbed normal.
                // The input in w0.z was popped just before and discarded, because leaving it would
                // hand this pop the wrong value.
                float4 colour = closureEvalIn(&st, w0.y, make_float4(0.5f, 0.5f, 1.f, 1.f));
                float s = flip.x == 0.f ? 1.f : -1.f;
                float4 tt = in->m_dpdu * s, bb = in->m_dpdv * s;
                // A projected uv is turned against the surface's own tangents, so they are rotated
                // about the normal by the same angle before the texel is read in their frame.
                if (uvTheta != 0.f)
                {
                    float4 axis = normalize3(in->m_n);
                    tt = closureEvalRotate(tt, axis, uvTheta);
                    bb = closureEvalRotate(bb, axis, uvTheta);
                }
                closureEvalPush(&st, closureTangentSpaceNormal(colour, scale, tt, bb, in->m_n) * side);
                break;
            }
            case NODE_BUMP_MAP:
            {
                // Without a height input there is nothing to differentiate, so the plain normal is
                // pushed and no extra passes are started.
                if (w0.y == 0xFFFFFFFFu)
                {
                    closureEvalPush(&st, in->m_n);
                    break;
                }
                // The height code precedes the bump map.
                if (w0.w >= i)
                {
                    // A target at or after this node would not return here with fresh heights, so
                    // the jump must go backwards.
                    st.bad = 1;
                    break;
                }
                float h = 1.f / 512.f;
                if (cb_rayDepth == 0)
                {
                    float x = fabs(CLOSURE_EVAL_HALF(in->m_rayDiffX[0])) + fabs(CLOSURE_EVAL_HALF(in->m_rayDiffX[1]));
                    // For camera rays the step follows the pixel's footprint in u, so detail finer
                    // than a pixel is not differentiated. The inputs behind h do not change
                    // between passes, so each of the three visits computes the same step.
                    if (x > FLT_EPSILON) h = x;
                }
                if (bumpStage == 0)
                {
                    // First visit: the stack holds h00 and, if connected, the scale, which is
                    // dropped because each pass recomputes it. The original uv goes on top of h00,
                    // u is shifted by h, and the height code is run again, returning here as stage
                    // 1.
                    if (w0.z != 0xFFFFFFFFu) (void)closureEvalPop(&st);
                    closureEvalPush(&st, make_float4(in->m_uv.x, in->m_uv.y, 0.f, 0.f));
                    in->m_uv.x += h;
                    next = w0.w;
                    bumpStage = 1;
                }
                else if (bumpStage == 1)
                {
                    if (w0.z != 0xFFFFFFFFu) (void)closureEvalPop(&st);
                    // The saved uv should lie directly under the new height, so two values are
                    // needed before the slot below the top is read.
                    if (st.n < 2)
                    {
                        st.bad = 1;
                        break;
                    }
                    // The uv is read in place and left on the stack for the last pass. u returns
                    // to its original value and v takes the shift, so the next height differs from
                    // h00 in v alone.
                    float4 saved = st.v[st.n - 2];
                    in->m_uv.x = saved.x;
                    in->m_uv.y = saved.y + h;
                    next = w0.w;
                    bumpStage = 2;
                }
                else
                {
                    // The stack now holds, from the bottom, h00, the saved uv, h10, h01 and
                    // perhaps the scale, and the pops below undo that order exactly.
                    float scale = closureEvalIn(&st, w0.z, one).x;
                    float4 h01 = closureEvalPop(&st);
                    float4 h10 = closureEvalPop(&st);
                    float4 saved = closureEvalPop(&st);
                    float4 h00 = closureEvalPop(&st);
                    in->m_uv.x = saved.x;
                    in->m_uv.y = saved.y;
                    // Back to the start, so that another bump map later in the program begins with
                    // its own first pass.
                    bumpStage = 0;
                    float4 nn0 = in->m_n;
                    float4 tt = normalize3(in->m_dpdu), bb = normalize3(in->m_dpdv);
                    float k = 0.02f * scale;
                    // Tilts each tangent along the normal by the forward difference of the
                    // heights; the cross product of the tilted tangents is the new normal. Equal
                    // heights leave the tangents as they were.
                    tt = tt + nn0 * (((h10.x - h00.x) / h) * k);
                    bb = bb + nn0 * (((h01.x - h00.x) / h) * k);
                    float4 nn = normalize3(cross3(tt, bb));
                    // Keeps the result on the side being shaded, whichever way the cross product
                    // points. On the back side (-1), a normal agreeing with m_n makes the product
                    // negative and is flipped.
                    closureEvalPush(&st, side * dot3(nn, nn0) > 0.f ? nn : -nn);
                }
                break;
            }
            case NODE_AO_MAP:
            {
                float sideSel = closureEvalIn(&st, w0.z, zero).x;
                float radius = closureEvalIn(&st, w0.y, zero).x;
                // A radius of 0 switches occlusion off and gives white. Any other radius just
                // selects one of the two distances already stored in the inputs; the radius itself
                // does not scale them.
                closureEvalPush(&st, radius == 0.f ? one : closureSplat(sideSel == 1.f ? in->m_aoDist : in->m_aoInvDist));
                break;
            }
            case NODE_BUFFER_SAMPLER:
            {
                // w0.y is the buffer index itself and is not popped; w0.z is the single input
                // lane.
                float4 uv = closureEvalIn(&st, w0.z, zero), v;
                if (!closureEvalBufferSample(w0.y, uv, &v, CLOSURE_EVAL_RESOURCE_ARGS))
                    st.bad = 1;
                else
                    closureEvalPush(&st, v);
                break;
            }
            case NODE_IMAGE_TEXTURE:
            {
                float4 uv = closureEvalIn(&st, w0.z, make_float4(in->m_uv.x, in->m_uv.y, 0.f, 0.f));
                // Reading at the surface's own uv means no projection is in force, so a rotation
                // left by an earlier projected uv must not reach the next normal map.
                if (uv.x == in->m_uv.x && uv.y == in->m_uv.y) uvTheta = 0.f;
#ifndef __OPENCL_VERSION__
                closureEvalPush(&st, closureEvalImageTexture(in, (int)w0.y, uv, CLOSURE_EVAL_RESOURCE_ARGS));
#else
                float4 texel;
                if (closureEvalDeviceTexture(globalIdx, in, (int)w0.y, uv, &texel, CLOSURE_EVAL_RESOURCE_ARGS))
                    closureEvalPush(&st, texel);
#endif
                break;
            }
#if !defined(__OPENCL_VERSION__) || defined(HAS_NODE_UV_PROCEDURAL)
            case NODE_UV_PROCEDURAL:
            {
                float threshold = closureEvalIn(&st, w1.w, one).x;
                float4 scale = closureEvalIn(&st, w1.z, one);
                // A connected axis is normalised because the projection expects unit vectors. The
                // lane is tested by hand so the default, already unit length, skips that step.
                float4 x = w1.y == 0xFFFFFFFFu ? make_float4(1.f, 0.f, 0.f, 0.f) : normalize3(closureEvalPop(&st));
                float4 z = w0.w == 0xFFFFFFFFu ? make_float4(0.f, 0.f, 1.f, 0.f) : normalize3(closureEvalPop(&st));
                float4 origin = closureEvalIn(&st, w0.z, in->m_origin);
                closureEvalPush(&st, closureEvalProceduralUv(in, w0.y, origin, z, x, scale, threshold, &uvTheta));
                break;
            }
#endif
            case NODE_UV_TRIPLANAR:
            {
                float weight = closureEvalIn(&st, w1.z, zero).x;
                float4 scale = closureEvalIn(&st, w1.y, one);
                // The axes follow the same rule as in the procedural uv node: unit length when
                // popped, the x and z directions by default.
                float4 x = w0.w == 0xFFFFFFFFu ? make_float4(1.f, 0.f, 0.f, 0.f) : normalize3(closureEvalPop(&st));
                float4 z = w0.z == 0xFFFFFFFFu ? make_float4(0.f, 0.f, 1.f, 0.f) : normalize3(closureEvalPop(&st));
                float4 offset = closureEvalIn(&st, w0.y, zero);
                closureEvalPush(&st, closureEvalTriplanar(in, offset, z, x, scale, weight, rng));
                break;
            }
            case NODE_TRANSFORM:
            {
                // w0.y names the kind of transform and is passed on as it stands; an unconnected
                // vector is the y direction.
                float4 v = closureEvalIn(&st, w0.z, make_float4(0.f, 1.f, 0.f, 0.f));
                closureEvalPush(&st, closureEvalTransform(w0.y, v, in, CLOSURE_EVAL_RESOURCE_ARGS));
                break;
            }
            case NODE_RGB_TO_HSV:
                closureEvalPush(&st, rgb2hsv(closureEvalIn(&st, w0.y, make_float4(0.f, 1.f, 0.f, 0.f))));
                break;
            case NODE_HSV_TO_RGB:
                closureEvalPush(&st, hsv2rgb(closureEvalIn(&st, w0.y, make_float4(0.f, 1.f, 0.f, 0.f))));
                break;
            case NODE_NOISE2D_TEXTURE:
            case NODE_CHECKER_TEXTURE:
            case NODE_DOT_TEXTURE:
            case NODE_GRADIENT_TEXTURE:
            case NODE_VORONOI_TEXTURE:
            {
                float4 c1 = zero, c0 = one;
                if (t == NODE_GRADIENT_TEXTURE)
                {
                    // The gradient is the one pattern here that uses its two colours; popping c1
                    // before c0 matches their lanes.
                    c1 = closureEvalIn(&st, w0.w, zero);
                    c0 = closureEvalIn(&st, w0.z, one);
                }
                else
                {
                    // These patterns have inputs that do not affect the result, yet a connected
                    // one has been pushed and must come off before uv: two lanes for the dots, one
                    // for noise and checker, none for voronoi.
                    if (t == NODE_DOT_TEXTURE) (void)closureEvalIn(&st, w0.w, zero);
                    if (t != NODE_VORONOI_TEXTURE) (void)closureEvalIn(&st, w0.z, zero);
                }
                float4 uv = closureEvalIn(&st, w0.y, make_float4(in->m_uv.x, in->m_uv.y, 0.f, 0.f));
                if (uv.x == in->m_uv.x && uv.y == in->m_uv.y) uvTheta = 0.f;
                closureEvalPush(&st, closureEvalUvPattern(t, uv, c0, c1));
                break;
            }
            case NODE_USER_TEXTURE_0:
            case NODE_USER_TEXTURE_1:
            case NODE_USER_TEXTURE_2:
            case NODE_USER_TEXTURE_3:
            {
                uint32_t lanes[6];
                lanes[0] = w0.y, lanes[1] = w0.z, lanes[2] = w0.w, lanes[3] = w1.y, lanes[4] = w1.z, lanes[5] = w1.w;
                // The first user texture takes six inputs and the other three take four; the
                // remaining ins entries are zeroed so the function text can name all six.
                const int count = t == NODE_USER_TEXTURE_0 ? 6 : 4;
                float4 ins[6];
                for (int k = count - 1; k >= 0; --k) ins[k] = closureEvalIn(&st, lanes[k], zero);
                for (int k = count; k < 6; ++k) ins[k] = zero;
                float4 out = zero;
#ifdef __OPENCL_VERSION__
                {
                    // These locals are the names that the USER_TEXTURE_n_FUNC text can use,
                    // together with out for its result. _connections holds the raw lanes, which
                    // tell an unconnected input from one that is truly zero. Renaming any of them
                    // breaks such text.
                    ShaderInputs* _inputs = in;
                    float4 _uv = make_float4(in->m_uv.x, in->m_uv.y, 0.f, 0.f);
                    float4 in0 = ins[0], in1 = ins[1], in2 = ins[2], in3 = ins[3], in4 = ins[4], in5 = ins[5];
                    const uint32_t* _connections = lanes;
                    (void)_inputs, (void)_uv, (void)in0, (void)in1, (void)in2, (void)in3, (void)in4, (void)in5;
                    (void)_connections;
                    switch (t)
                    {
#ifdef USER_TEXTURE_0_FUNC
                    case NODE_USER_TEXTURE_0: { USER_TEXTURE_0_FUNC; } break;
#endif
#ifdef USER_TEXTURE_1_FUNC
                    case NODE_USER_TEXTURE_1: { USER_TEXTURE_1_FUNC; } break;
#endif
#ifdef USER_TEXTURE_2_FUNC
                    case NODE_USER_TEXTURE_2: { USER_TEXTURE_2_FUNC; } break;
#endif
#ifdef USER_TEXTURE_3_FUNC
                    case NODE_USER_TEXTURE_3: { USER_TEXTURE_3_FUNC; } break;
#endif
                    default: break;
                    }
                }
#endif
                closureEvalPush(&st, out);
                break;
            }
            case NODE_3D_NOISE_TEXTURE:
            case NODE_3D_CHECKER_TEXTURE:
            {
                float4 pos = closureEvalIn(&st, w0.y, make_float4(in->m_p.x, in->m_p.y, in->m_p.z, 0.f));
                if (t == NODE_3D_NOISE_TEXTURE)
                    closureEvalPush(&st, closureSplat(fmin(fmax(0.5f - 0.5f * sgnoise3d(pos), 0.f), 1.f)));
                else
                {
                    // Parity of the three cell numbers: (0.5, 1.2, -0.3) gives 0 + 1 - 1 = 0 and
                    // is white.
                    float s = floor(pos.x) + floor(pos.y) + floor(pos.z);
                    closureEvalPush(&st, closureSplat(fmod(fabs(s), 2.f) == 0.f ? 1.f : 0.f));
                }
                break;
            }
            case NODE_CONSTANT_TEXTURE:
                // The four lanes hold the bits of the floats themselves, so they bypass
                // closureEvalIn; a bit pattern of all ones must not be taken for "not connected"
                // here.
                closureEvalPush(&st, make_float4(closureEvalAsFloat(w0.y), closureEvalAsFloat(w0.z),
                                                 closureEvalAsFloat(w0.w), closureEvalAsFloat(w1.y)));
                break;
            case NODE_INPUT_LOOKUP: closureEvalPush(&st, closureEvalInputLookup(in, w0.y, CLOSURE_EVAL_RESOURCE_ARGS)); break;
            default: break; // unknown value nodes push nothing
            }
        }
        // A child index is used without a check, because the loop condition tests it before the
        // next word is read.
        i = next;
    }

    // A sound program has restored uv by now; a cut-off bump map has not.
    in->m_uv.x = uvX;
    in->m_uv.y = uvY;
    // A faulty program may have written part of a leaf: the initialised
    // record is made again (rather than kept in a copy every run pays for).
    if (st.bad || !leaf)
    {
        // The reset applies to faults alone. A run that simply ended without a leaf keeps the
        // absorption it gathered in blend nodes, although its record is the initialised one.
        if (st.bad) *throughputMul = closureSplat(1.f);
        closureEvalInitialRecord(&result);
        return result;
    }
    if (localShadingNormalAdaption)
    {
        float4 s = getN(&result);
        // Both normals are turned towards the viewer before the adaption, which assumes that
        // orientation: sideNg faces the geometric normal against inVec, and sideS brings the
        // shading normal to the same side.
        float sideNg = dot3(in->m_ng, -in->m_inVec) >= 0.f ? 1.f : -1.f;
        float sideS = sideNg * dot3(in->m_ng, s) >= 0.f ? 1.f : -1.f;
        float4 a = shadingNormalAdaption(normalize3(in->m_inVec), normalize3(in->m_ng) * sideNg, normalize3(s) * sideS);
        // Multiplying by sideS again restores the orientation the leaf gave, so a closure that
        // relies on a normal facing away still finds it that way after the adaption.
        setN(&result, a * sideS);
    }
    return result;
}
#endif

CLOSURE_SI_END

#endif
