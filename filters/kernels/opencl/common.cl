// The kernel header every filter program is compiled after.
//
// Image contract: a kernel declares each image argument with
// srcBufferType(name) or dstBufferType(name), and the engine completes it by
// three defines per image: name_Res (width and height as int2), name_COMP_NUM
// (1 to 4, or none) and name_COMP_TYPE (uint, half, float, sampler or none).
// Reads and writes paste these defines into the name of the function they
// call; kernel fusion replaces a read of a joined image by a define of the
// same pasted name, so the macro layout below is part of that contract.
//
// Pixel model: every read gives four channels in [0, 1] scale as the compute
// type: one component is grey with alpha 1, two grey and alpha, three RGB
// with alpha 1, four RGBA; bytes are divided by 255; float reads (and half
// reads on devices without half arithmetic) give zero for a pixel holding a
// NaN or an infinity. Writes keep the mean of r, g, b for one component, the
// mean and alpha for two, r, g, b for three and all four for four; bytes are
// clamped to [0, 1], scaled by 255 and rounded to nearest even, halves
// clamped to +-65504, floats stored as they are.
//
// Read modes (READ_MODE, 0 by default): 0 none, 1 clamp, 2 mirror, 3 wrap.
// ReadPixel applies the mode to x (clamp also clamps y); ReadPixelTyped
// applies it to y. A coordinate still outside the image reads as zero, so no
// read ever leaves the buffer.

#ifndef FWX_COMMON_CL
#define FWX_COMMON_CL

// ---- Compute type ----------------------------------------------------------
#define FWX_PASTE2_(a, b) a##b
#define FWX_PASTE2(a, b) FWX_PASTE2_(a, b)
#define FWX_PASTE4(a, b, c, d) a##b##c##d
#define FWX_COMPUTE_half 1
#define FWX_COMPUTE_float 0

#if defined(COMPUTE_TYPE) && !defined(FP16_DISABLED)
#if FWX_PASTE2(FWX_COMPUTE_, COMPUTE_TYPE)
#define FWX_HALF_COMPUTE 1
#endif
#endif

#ifdef FWX_HALF_COMPUTE
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
typedef half real;
typedef half2 vec2;
typedef half3 vec3;
typedef half4 vec4;
typedef half8 vec8;
typedef half16 vec16;
#define REAL_MAX 65504.0h
#define convert_real convert_half
#define convert_vec4 convert_half4
#else
typedef float real;
typedef float2 vec2;
typedef float3 vec3;
typedef float4 vec4;
typedef float8 vec8;
typedef float16 vec16;
#define REAL_MAX FLT_MAX
#define convert_real convert_float
#define convert_vec4 convert_float4
#endif

#define make_int2(a, b) ((int2)((a), (b)))
#define make_float2(a, b) ((float2)((a), (b)))
#define make_float4(a, b, c, d) ((float4)((a), (b), (c), (d)))

// ---- Image arguments -------------------------------------------------------
#define FWX_SRC_uint __global const uchar*
#define FWX_SRC_half __global const half*
#define FWX_SRC_float __global const float*
#define FWX_SRC_sampler __read_only image2d_t
#define FWX_SRC_none int
#define FWX_DST_uint __global uchar*
#define FWX_DST_half __global half*
#define FWX_DST_float __global float*
#define FWX_DST_sampler __write_only image2d_t
#define FWX_DST_none int
#define FWX_SRC_DECL(type, name) FWX_PASTE2(FWX_SRC_, type) name
#define FWX_DST_DECL(type, name) FWX_PASTE2(FWX_DST_, type) name
#define srcBufferType(name) FWX_SRC_DECL(name##_COMP_TYPE, name)
#define dstBufferType(name) FWX_DST_DECL(name##_COMP_TYPE, name)
#define GET_BUFFER_SIZE(buffer) buffer##_Res

#ifndef READ_MODE
#define READ_MODE 0
#endif
#define READ_MODE_NONE 0
#define READ_MODE_CLAMP 1
#define READ_MODE_MIRROR 2
#define READ_MODE_WRAP 3

// ---- Coordinates -----------------------------------------------------------
static inline int fwxWrap(int i, int n)
{
    const int m = i % n;
    return m < 0 ? m + n : m;
}

// Every other repetition reversed: -1 reads 0, n reads n - 1.
static inline int fwxMirror(int i, int n)
{
    const int m = fwxWrap(i, 2 * n);
    return m < n ? m : 2 * n - 1 - m;
}

static inline int fwxApplyMode(int i, int n)
{
#if READ_MODE == READ_MODE_CLAMP
    return clamp(i, 0, n - 1);
#elif READ_MODE == READ_MODE_MIRROR
    return fwxMirror(i, n);
#elif READ_MODE == READ_MODE_WRAP
    return fwxWrap(i, n);
#else
    return i;
#endif
}

// The plain read's coordinates: the mode on x, clamp also on y.
static inline int2 fwxPlainCoord(int2 size, int x, int y)
{
#if READ_MODE == READ_MODE_CLAMP
    return (int2)(clamp(x, 0, size.x - 1), clamp(y, 0, size.y - 1));
#else
    return (int2)(fwxApplyMode(x, size.x), y);
#endif
}

// The compute-typed read's coordinates: the mode on y.
static inline int2 fwxTypedCoord(int2 size, int x, int y)
{
    return (int2)(x, fwxApplyMode(y, size.y));
}

// The size of an input image, or fallback when the input is a joined filter:
// a joined input's size define is 0, which the caller widens with (int2)().
static inline int2 fwxInputSize(int2 size, int2 fallback)
{
    return size.x == 0 && size.y == 0 ? fallback : size;
}
#define GET_INPUT_SIZE(buffer, fallback) fwxInputSize((int2)(GET_BUFFER_SIZE(buffer)), GET_BUFFER_SIZE(fallback))

static inline bool fwxInside(int2 size, int2 c)
{
    return c.x >= 0 && c.y >= 0 && c.x < size.x && c.y < size.y;
}

#ifdef GROUP_DIM_1D
#define FWX_GLOBAL_COORD(limits) \
    make_int2((int)(get_global_id(0) % (size_t)max((limits).x, 1)), (int)(get_global_id(0) / (size_t)max((limits).x, 1)))
#else
#define FWX_GLOBAL_COORD(limits) make_int2((int)get_global_id(0), (int)get_global_id(1))
#endif

#define GET_COORD_OR_RETURN(coord, limits)                                  \
    coord = FWX_GLOBAL_COORD(limits);                                       \
    if (coord.x < 0 || coord.y < 0 || coord.x >= (limits).x || coord.y >= (limits).y) \
        return

// ---- Pixel loads -----------------------------------------------------------
static inline bool fwxFinite(float v)
{
    // On the bits, so that relaxed maths cannot fold the test away.
    return (as_uint(v) & 0x7f800000u) != 0x7f800000u;
}

static inline float4 fwxCleaned(float4 v)
{
    return fwxFinite(v.x) && fwxFinite(v.y) && fwxFinite(v.z) && fwxFinite(v.w) ? v : (float4)(0.0f);
}

static inline float4 fwxExpand1(float v) { return (float4)(v, v, v, 1.0f); }
static inline float4 fwxExpand2(float v, float a) { return (float4)(v, v, v, a); }

static inline float4 fwxLoadFloat(__global const float* p, int i, int n)
{
    const __global float* q = p + (size_t)i * (size_t)n;
    float4 v;
    if (n == 1)
        v = fwxExpand1(q[0]);
    else if (n == 2)
        v = fwxExpand2(q[0], q[1]);
    else if (n == 3)
        v = (float4)(q[0], q[1], q[2], 1.0f);
    else
        v = (float4)(q[0], q[1], q[2], q[3]);
    return fwxCleaned(v);
}

static inline float4 fwxLoadHalf(__global const half* p, int i, int n)
{
    const size_t at = (size_t)i * (size_t)n;
    float4 v;
    if (n == 1)
        v = fwxExpand1(vload_half(at, p));
    else if (n == 2)
        v = fwxExpand2(vload_half(at, p), vload_half(at + 1, p));
    else if (n == 3)
        v = (float4)(vload_half(at, p), vload_half(at + 1, p), vload_half(at + 2, p), 1.0f);
    else
        v = vload_half4(i, p);
#ifdef FP16_DISABLED
    v = fwxCleaned(v);
#endif
    return v;
}

static inline float4 fwxLoadByte(__global const uchar* p, int i, int n)
{
    const __global uchar* q = p + (size_t)i * (size_t)n;
    const float s = 1.0f / 255.0f;
    if (n == 1)
        return fwxExpand1(q[0] * s);
    if (n == 2)
        return fwxExpand2(q[0] * s, q[1] * s);
    if (n == 3)
        return (float4)(q[0] * s, q[1] * s, q[2] * s, 1.0f);
    return convert_float4(vload4(i, p)) * s;
}

// One read function per component type and count, under the names the read
// macros paste together; c is the coordinate after the read mode.
#define FWX_DEFINE_READS(type, loader, n)                                                        \
    static inline vec4 FWX_PASTE4(ReadPixel_, type, _, n)(FWX_SRC_##type b, int2 size, int x, int y) \
    {                                                                                            \
        const int2 c = fwxPlainCoord(size, x, y);                                                \
        return fwxInside(size, c) ? convert_vec4(loader(b, c.y * size.x + c.x, n)) : (vec4)(0);  \
    }                                                                                            \
    static inline vec4 FWX_PASTE4(ReadPixelTyped_, type, _, n)(FWX_SRC_##type b, int2 size, int x, int y) \
    {                                                                                            \
        const int2 c = fwxTypedCoord(size, x, y);                                                \
        return fwxInside(size, c) ? convert_vec4(loader(b, c.y * size.x + c.x, n)) : (vec4)(0);  \
    }

FWX_DEFINE_READS(float, fwxLoadFloat, 1)
FWX_DEFINE_READS(float, fwxLoadFloat, 2)
FWX_DEFINE_READS(float, fwxLoadFloat, 3)
FWX_DEFINE_READS(float, fwxLoadFloat, 4)
FWX_DEFINE_READS(half, fwxLoadHalf, 1)
FWX_DEFINE_READS(half, fwxLoadHalf, 2)
FWX_DEFINE_READS(half, fwxLoadHalf, 3)
FWX_DEFINE_READS(half, fwxLoadHalf, 4)
FWX_DEFINE_READS(uint, fwxLoadByte, 1)
FWX_DEFINE_READS(uint, fwxLoadByte, 2)
FWX_DEFINE_READS(uint, fwxLoadByte, 3)
FWX_DEFINE_READS(uint, fwxLoadByte, 4)

static inline float4 fwxLoadImage(__read_only image2d_t image, int2 c)
{
    const sampler_t s = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    return fwxCleaned(read_imagef(image, s, c));
}

static inline vec4 ReadPixel_sampler_4(__read_only image2d_t b, int2 size, int x, int y)
{
    const int2 c = fwxPlainCoord(size, x, y);
    return fwxInside(size, c) ? convert_vec4(fwxLoadImage(b, c)) : (vec4)(0);
}
static inline vec4 ReadPixelTyped_sampler_4(__read_only image2d_t b, int2 size, int x, int y)
{
    const int2 c = fwxTypedCoord(size, x, y);
    return fwxInside(size, c) ? convert_vec4(fwxLoadImage(b, c)) : (vec4)(0);
}

// An absent image reads as its int argument in every channel.
static inline vec4 ReadPixel_none_none(int b, int2 size, int x, int y) { return (vec4)((real)b); }
static inline vec4 ReadPixelTyped_none_none(int b, int2 size, int x, int y) { return (vec4)((real)b); }

#define FWX_READ_NAME(prefix, type, num) FWX_PASTE4(prefix, type, _, num)
#define ReadPixel(buffer, x, y) \
    FWX_READ_NAME(ReadPixel_, buffer##_COMP_TYPE, buffer##_COMP_NUM)(buffer, buffer##_Res, x, y)
#define ReadPixelTyped(buffer, x, y) \
    FWX_READ_NAME(ReadPixelTyped_, buffer##_COMP_TYPE, buffer##_COMP_NUM)(buffer, buffer##_Res, x, y)

// ---- Pixel stores ----------------------------------------------------------
static inline float fwxMean3(float4 v) { return (v.x + v.y + v.z) * (1.0f / 3.0f); }

static inline void fwxStoreFloat(__global float* p, int i, int n, float4 v)
{
    __global float* q = p + (size_t)i * (size_t)n;
    if (n == 1) {
        q[0] = fwxMean3(v);
    } else if (n == 2) {
        q[0] = fwxMean3(v);
        q[1] = v.w;
    } else if (n == 3) {
        q[0] = v.x;
        q[1] = v.y;
        q[2] = v.z;
    } else {
        vstore4(v, i, p);
    }
}

static inline void fwxStoreHalf(__global half* p, int i, int n, float4 v)
{
    const size_t at = (size_t)i * (size_t)n;
    v = clamp(v, -65504.0f, 65504.0f);
    if (n == 1) {
        vstore_half_rte(fwxMean3(v), at, p);
    } else if (n == 2) {
        vstore_half_rte(fwxMean3(v), at, p);
        vstore_half_rte(v.w, at + 1, p);
    } else if (n == 3) {
        vstore_half_rte(v.x, at, p);
        vstore_half_rte(v.y, at + 1, p);
        vstore_half_rte(v.z, at + 2, p);
    } else {
        vstore_half4_rte(v, i, p);
    }
}

static inline uchar fwxByte(float v) { return convert_uchar_sat_rte(clamp(v, 0.0f, 1.0f) * 255.0f); }

static inline void fwxStoreByte(__global uchar* p, int i, int n, float4 v)
{
    __global uchar* q = p + (size_t)i * (size_t)n;
    if (n == 1) {
        q[0] = fwxByte(fwxMean3(v));
    } else if (n == 2) {
        q[0] = fwxByte(fwxMean3(v));
        q[1] = fwxByte(v.w);
    } else if (n == 3) {
        q[0] = fwxByte(v.x);
        q[1] = fwxByte(v.y);
        q[2] = fwxByte(v.z);
    } else {
        q[0] = fwxByte(v.x);
        q[1] = fwxByte(v.y);
        q[2] = fwxByte(v.z);
        q[3] = fwxByte(v.w);
    }
}

#define FWX_DEFINE_WRITE(type, storer, n)                                                            \
    static inline void FWX_PASTE4(WritePixel_, type, _, n)(FWX_DST_##type b, int2 size, int x, int y, float4 v) \
    {                                                                                                \
        if (fwxInside(size, (int2)(x, y)))                                                           \
            storer(b, y * size.x + x, n, v);                                                         \
    }

FWX_DEFINE_WRITE(float, fwxStoreFloat, 1)
FWX_DEFINE_WRITE(float, fwxStoreFloat, 2)
FWX_DEFINE_WRITE(float, fwxStoreFloat, 3)
FWX_DEFINE_WRITE(float, fwxStoreFloat, 4)
FWX_DEFINE_WRITE(half, fwxStoreHalf, 1)
FWX_DEFINE_WRITE(half, fwxStoreHalf, 2)
FWX_DEFINE_WRITE(half, fwxStoreHalf, 3)
FWX_DEFINE_WRITE(half, fwxStoreHalf, 4)
FWX_DEFINE_WRITE(uint, fwxStoreByte, 1)
FWX_DEFINE_WRITE(uint, fwxStoreByte, 2)
FWX_DEFINE_WRITE(uint, fwxStoreByte, 3)
FWX_DEFINE_WRITE(uint, fwxStoreByte, 4)

static inline void WritePixel_sampler_4(__write_only image2d_t b, int2 size, int x, int y, float4 v)
{
    if (fwxInside(size, (int2)(x, y)))
        write_imagef(b, (int2)(x, y), v);
}
static inline void WritePixel_none_none(int b, int2 size, int x, int y, float4 v) {}

#define FWX_WRITE_NAME(type, num) FWX_PASTE4(WritePixel_, type, _, num)
#define WritePixel(buffer, px, py, rgba) \
    FWX_WRITE_NAME(buffer##_COMP_TYPE, buffer##_COMP_NUM)(buffer, buffer##_Res, px, py, convert_float4(rgba))
#define WritePixelTyped(buffer, px, py, rgba) WritePixel(buffer, px, py, rgba)

// ---- Rows of four pixels ---------------------------------------------------
// Kernels that take several pixels of a row per work-item may load a four-
// float image's rows as vectors directly, in float arithmetic:
// #if FWX_FLOAT4_IMAGE(name) selects that code. A float16 then holds four
// pixels' channels side by side.
#define FWX_FLOAT_TYPE_float 1
#define FWX_FOUR_COMPONENTS_4 1
#define FWX_FLOAT4_IMAGE(name) \
    (FWX_PASTE2(FWX_FLOAT_TYPE_, name##_COMP_TYPE) && FWX_PASTE2(FWX_FOUR_COMPONENTS_, name##_COMP_NUM) && \
     !FWX_HALF_COMPUTE)

// The lanes holding a NaN or an infinity (a pixel the plain read gives as
// zero), as -1.
static inline int16 fwxSpecial16(float16 v) { return (as_int16(v) & 0x7f800000) == 0x7f800000; }

// Writes the first `count` (at most four) pixels of v from (x, y) on.
#define WritePixelRow4(buffer, x, y, v, count)                     \
    do {                                                           \
        WritePixel(buffer, (x), (y), (v).s0123);                   \
        if ((count) > 1)                                           \
            WritePixel(buffer, (x) + 1, (y), (v).s4567);           \
        if ((count) > 2)                                           \
            WritePixel(buffer, (x) + 2, (y), (v).s89ab);           \
        if ((count) > 3)                                           \
            WritePixel(buffer, (x) + 3, (y), (v).scdef);           \
    } while (0)

// ---- Sampling helpers ------------------------------------------------------
// Bilinear sample at a normalised position (pixel centres at half-integers),
// neighbours clamped to the image.
static inline int2 fwxBilinearBase(float2 uv, int2 size)
{
    const float2 p = uv * convert_float2(size) - 0.5f;
    return convert_int2(floor(p));
}
static inline float2 fwxBilinearFraction(float2 uv, int2 size)
{
    const float2 p = uv * convert_float2(size) - 0.5f;
    return p - floor(p);
}
#define BilinearSample(buffer, uv)                                                                         \
    fwxLerp2(ReadPixel(buffer, clamp(fwxBilinearBase(uv, buffer##_Res).x, 0, buffer##_Res.x - 1),          \
                       clamp(fwxBilinearBase(uv, buffer##_Res).y, 0, buffer##_Res.y - 1)),                 \
             ReadPixel(buffer, clamp(fwxBilinearBase(uv, buffer##_Res).x + 1, 0, buffer##_Res.x - 1),      \
                       clamp(fwxBilinearBase(uv, buffer##_Res).y, 0, buffer##_Res.y - 1)),                 \
             ReadPixel(buffer, clamp(fwxBilinearBase(uv, buffer##_Res).x, 0, buffer##_Res.x - 1),          \
                       clamp(fwxBilinearBase(uv, buffer##_Res).y + 1, 0, buffer##_Res.y - 1)),             \
             ReadPixel(buffer, clamp(fwxBilinearBase(uv, buffer##_Res).x + 1, 0, buffer##_Res.x - 1),      \
                       clamp(fwxBilinearBase(uv, buffer##_Res).y + 1, 0, buffer##_Res.y - 1)),             \
             fwxBilinearFraction(uv, buffer##_Res))
static inline vec4 fwxLerp2(vec4 a, vec4 b, vec4 c, vec4 d, float2 f)
{
    const float4 top = mix(convert_float4(a), convert_float4(b), f.x);
    const float4 bottom = mix(convert_float4(c), convert_float4(d), f.x);
    return convert_vec4(mix(top, bottom, f.y));
}

#ifndef BLOCK_SIZE
#define BLOCK_SIZE 8
#endif
// Fills a local window of (BLOCK_SIZE + 2 r) squared pixels around the
// work-group's block, coordinates clamped to the image; every work-item of
// the group takes part, then the group waits.
#define FillLocalWindow(window, buffer, r)                                                       \
    do {                                                                                         \
        const int fwxSide = BLOCK_SIZE + 2 * (r);                                                \
        const int fwxX0 = (int)get_group_id(0) * BLOCK_SIZE - (r);                               \
        const int fwxY0 = (int)get_group_id(1) * BLOCK_SIZE - (r);                               \
        const int fwxLid = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0));         \
        const int fwxStep = (int)(get_local_size(0) * get_local_size(1));                        \
        for (int fwxI = fwxLid; fwxI < fwxSide * fwxSide; fwxI += fwxStep) {                     \
            const int fwxX = clamp(fwxX0 + fwxI % fwxSide, 0, buffer##_Res.x - 1);               \
            const int fwxY = clamp(fwxY0 + fwxI / fwxSide, 0, buffer##_Res.y - 1);               \
            window[fwxI] = ReadPixel(buffer, fwxX, fwxY);                                        \
        }                                                                                        \
        barrier(CLK_LOCAL_MEM_FENCE);                                                            \
    } while (0)

// The window value at offset (i, j) from the work-item's pixel, in a window
// that FillLocalWindow filled with an apron of r: the clamped neighbour.
#define LocalWindowAt(window, r, i, j) \
    window[((int)get_local_id(1) + (r) + (j)) * (BLOCK_SIZE + 2 * (r)) + (int)get_local_id(0) + (r) + (i)]
// Windows up to the local memory every device has (32 KB) are kept in
// local memory; larger ones are read from the image directly.
#define LOCAL_WINDOW_FITS(r) ((BLOCK_SIZE + 2 * (r)) * (BLOCK_SIZE + 2 * (r)) * 16 <= 32768)

#define GAUSS3_CORNER 0.077847f
#define GAUSS3_EDGE 0.123317f
#define GAUSS3_CENTRE 0.195346f
#define Gauss3x3(buffer, x, y)                                                                                     \
    convert_vec4(GAUSS3_CORNER * (convert_float4(ReadPixel(buffer, (x) - 1, (y) - 1)) +                            \
                                  convert_float4(ReadPixel(buffer, (x) + 1, (y) - 1)) +                            \
                                  convert_float4(ReadPixel(buffer, (x) - 1, (y) + 1)) +                            \
                                  convert_float4(ReadPixel(buffer, (x) + 1, (y) + 1))) +                           \
                 GAUSS3_EDGE * (convert_float4(ReadPixel(buffer, (x), (y) - 1)) +                                  \
                                convert_float4(ReadPixel(buffer, (x) - 1, (y))) +                                  \
                                convert_float4(ReadPixel(buffer, (x) + 1, (y))) +                                  \
                                convert_float4(ReadPixel(buffer, (x), (y) + 1))) +                                 \
                 GAUSS3_CENTRE * convert_float4(ReadPixel(buffer, (x), (y))))
#define Laplace3x3(buffer, x, y)                                                                                   \
    (ReadPixel(buffer, (x) - 1, (y) - 1) + ReadPixel(buffer, (x), (y) - 1) + ReadPixel(buffer, (x) + 1, (y) - 1) + \
     ReadPixel(buffer, (x) - 1, (y)) + ReadPixel(buffer, (x) + 1, (y)) + ReadPixel(buffer, (x) - 1, (y) + 1) +     \
     ReadPixel(buffer, (x), (y) + 1) + ReadPixel(buffer, (x) + 1, (y) + 1) - (real)8 * ReadPixel(buffer, (x), (y)))
#define SobelX(buffer, x, y)                                                                                       \
    (ReadPixel(buffer, (x) + 1, (y) - 1) + (real)2 * ReadPixel(buffer, (x) + 1, (y)) +                             \
     ReadPixel(buffer, (x) + 1, (y) + 1) - ReadPixel(buffer, (x) - 1, (y) - 1) -                                   \
     (real)2 * ReadPixel(buffer, (x) - 1, (y)) - ReadPixel(buffer, (x) - 1, (y) + 1))
#define SobelY(buffer, x, y)                                                                                       \
    (ReadPixel(buffer, (x) - 1, (y) + 1) + (real)2 * ReadPixel(buffer, (x), (y) + 1) +                             \
     ReadPixel(buffer, (x) + 1, (y) + 1) - ReadPixel(buffer, (x) - 1, (y) - 1) -                                   \
     (real)2 * ReadPixel(buffer, (x), (y) - 1) - ReadPixel(buffer, (x) + 1, (y) - 1))

// Cubic (Catmull-Rom) interpolation through four points at t in [0, 1]
// between p1 and p2.
static inline float4 CubicInterpolate(float4 p0, float4 p1, float4 p2, float4 p3, float t)
{
    const float4 a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float4 b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float4 c = -0.5f * p0 + 0.5f * p2;
    return ((a * t + b) * t + c) * t + p1;
}

// x raised to y for x >= 0 and y > 0, as 2 to the power y log2 x (a zero x
// gives 0): a few times faster than pow, which also handles negative bases
// and the special exponents.
static inline float3 PowNonNegative(float3 x, float y)
{
    return select((float3)(0.0f), exp2(log2(x) * y), x > 0.0f);
}

// Channels clamped to [0, 10000] and raised to 1 / gamma; gamma 1 leaves the
// value as it is. Alpha is not touched. An infinite exponent (gamma 0, or a
// gamma so small that its inverse overflows) keeps pow's limits, where the
// logarithm form would give 0 * infinity for a value of 1.
static inline float4 ApplyGamma(float4 v, float gamma)
{
    if (gamma == 1.0f)
        return v;
    const float3 x = clamp(v.xyz, 0.0f, 10000.0f);
    const float exponent = 1.0f / gamma;
    const float3 c = isfinite(exponent) && gamma > 0.0f ? PowNonNegative(x, exponent) : pow(x, (float3)(exponent));
    return (float4)(c, v.w);
}

#define LUMINANCE_R 0.2126f
#define LUMINANCE_G 0.7152f
#define LUMINANCE_B 0.0722f
static inline float Luminance(float4 v) { return LUMINANCE_R * v.x + LUMINANCE_G * v.y + LUMINANCE_B * v.z; }

// ACES fitted input (sRGB to the tone-map space) and output matrices.
static inline float3 AcesInput(float3 c)
{
    return (float3)(dot((float3)(0.59719f, 0.35458f, 0.04823f), c), dot((float3)(0.07600f, 0.90834f, 0.01566f), c),
                    dot((float3)(0.02840f, 0.13383f, 0.83777f), c));
}
static inline float3 AcesOutput(float3 c)
{
    return (float3)(dot((float3)(1.60475f, -0.53108f, -0.07367f), c), dot((float3)(-0.10208f, 1.10813f, -0.00605f), c),
                    dot((float3)(-0.00327f, -0.07276f, 1.07602f), c));
}

// The ACES fitted curve between the two matrices, per component.
static inline float3 AcesCurve(float3 x)
{
    return (x * (x + 0.0245786f) - 0.000090537f) / (x * (0.983729f * x + 0.4329510f) + 0.238081f);
}

// A 3 x 3 colour matrix as three rows of four floats (the fourth unused),
// the by-value kernel argument of the colour-space conversion.
typedef struct
{
    float4 row[3];
} ColorMatrix;

static inline float3 ApplyColorMatrix(const ColorMatrix* m, float3 c)
{
    return (float3)(dot(m->row[0].xyz, c), dot(m->row[1].xyz, c), dot(m->row[2].xyz, c));
}

// ---- Random numbers --------------------------------------------------------
// A 31-bit linear congruential generator. The seed of a pixel is its linear
// index decorrelated by four steps, multiplied by the index between steps;
// each draw steps once and gives the low 15 bits (0 to 32767).
#define RANDOM_MAX 32767u
static inline uint RandomStep(uint seed) { return (seed * 1103515245u + 12345u) & 0x7fffffffu; }
static inline uint RandomSeed(uint index)
{
    uint seed = RandomStep(index);
    for (int round = 1; round < 4; ++round)
        seed = RandomStep(seed * index);
    return seed;
}
static inline uint RandomNext(uint* seed)
{
    *seed = RandomStep(*seed);
    return *seed & RANDOM_MAX;
}
static inline float RandomFloat(uint* seed) { return (float)RandomNext(seed) / (float)RANDOM_MAX; }

// ---- Group reductions ------------------------------------------------------
#define REDUCE_OPERATION_ADD 0
#define REDUCE_OPERATION_MAX 1
#define REDUCE_OPERATION_MIN 2
#define REDUCE_OPERATION_MINMAX 3
#ifndef REDUCE_OPERATION
#define REDUCE_OPERATION 0
#endif
#ifndef REDUCE_WORKGROUP_SIZE
#define REDUCE_WORKGROUP_SIZE 256
#endif
#if REDUCE_OPERATION == 1
#define REDUCE_START ((vec4)(-REAL_MAX))
#define REDUCE(a, b) max((a), (b))
#elif REDUCE_OPERATION == 2
#define REDUCE_START ((vec4)(REAL_MAX))
#define REDUCE(a, b) min((a), (b))
#else
#define REDUCE_START ((vec4)(0))
#define REDUCE(a, b) ((a) + (b))
#endif

// Reduces one value per work-item of a one-dimensional group of
// REDUCE_WORKGROUP_SIZE items (a power of two) over the local scratch of
// that many values; every item of the group calls it, items without a pixel
// with REDUCE_START. The group's result is returned to every item.
static inline vec4 GroupReduce(vec4 value, __local vec4* scratch)
{
    const int lid = (int)get_local_id(0);
    scratch[lid] = value;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int half_ = REDUCE_WORKGROUP_SIZE / 2; half_ > 0; half_ >>= 1) {
        if (lid < half_)
            scratch[lid] = REDUCE(scratch[lid], scratch[lid + half_]);
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    const vec4 result = scratch[0];
    barrier(CLK_LOCAL_MEM_FENCE);
    return result;
}

// Kernel parameters of image and float lists: IMAGE_ARRAY(n, count) declares
// the images n0 ... n(count - 1), FLOAT_ARRAY(n, count) the floats.
#define FWX_IMAGES_1(n) srcBufferType(n##0)
#define FWX_IMAGES_2(n) FWX_IMAGES_1(n), srcBufferType(n##1)
#define FWX_IMAGES_3(n) FWX_IMAGES_2(n), srcBufferType(n##2)
#define FWX_IMAGES_4(n) FWX_IMAGES_3(n), srcBufferType(n##3)
#define FWX_IMAGES_5(n) FWX_IMAGES_4(n), srcBufferType(n##4)
#define FWX_IMAGES_6(n) FWX_IMAGES_5(n), srcBufferType(n##5)
#define IMAGE_ARRAY(n, count) FWX_PASTE2(FWX_IMAGES_, count)(n)
#define FWX_FLOATS_1(n) float n##0
#define FWX_FLOATS_2(n) FWX_FLOATS_1(n), float n##1
#define FWX_FLOATS_3(n) FWX_FLOATS_2(n), float n##2
#define FWX_FLOATS_4(n) FWX_FLOATS_3(n), float n##3
#define FWX_FLOATS_5(n) FWX_FLOATS_4(n), float n##4
#define FWX_FLOATS_6(n) FWX_FLOATS_5(n), float n##5
#define FLOAT_ARRAY(n, count) FWX_PASTE2(FWX_FLOATS_, count)(n)

// ---- Binary operations -----------------------------------------------------
#define add(a, b) ((a) + (b))
#define sub(a, b) ((a) - (b))
#define mul(a, b) ((a) * (b))
#define div(a, b) ((a) / (b))
#ifndef OPCODE
#define OPCODE add
#endif
#define BUFFER 0
#define VECTOR 1
#ifndef LHS
#define LHS BUFFER
#endif
#ifndef RHS
#define RHS BUFFER
#endif

#endif // FWX_COMMON_CL
