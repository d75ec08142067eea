// Edge-avoiding a-trous wavelet pass: a 5 x 5 B3-spline kernel with taps
// OFFSET pixels apart, weighted by colour (against the variance estimate),
// normals, depth (against its gradient) and transition colour. Guides that
// are not set are left out at compile time. Intermediate colour (three
// floats) and variance (two floats, ping-pong) are stored per pixel of the
// working rectangle rectSrc.
#ifndef OFFSET
#define OFFSET 1
#endif
#define FWX_ABSENT_none 1
#define ABSENT(buffer) FWX_PASTE2(FWX_ABSENT_, buffer##_COMP_TYPE)

#ifdef FIRST_PASS
#define INPUT_AT(x, y) convert_float4(ReadPixel(srcBuffer, (x), (y)))
#else
#define INPUT_AT(x, y) EawIntermediate(srcBuffer, rectSrc, (x), (y))
static inline float4 EawIntermediate(__global const float* b, uint4 rect, int x, int y)
{
    const int w = (int)(rect.z - rect.x + 1);
    const size_t i = 3 * ((size_t)(y - (int)rect.y) * w + (x - (int)rect.x));
    return (float4)(b[i], b[i + 1], b[i + 2], 1.0f);
}
#endif

#if ABSENT(colorVar)
#define VARIANCE_GAUSS(x, y) Gauss3x3(srcBuffer, x, y)
#define VARIANCE_READ(x, y) ReadPixel(srcBuffer, x, y)
#else
#define VARIANCE_GAUSS(x, y) Gauss3x3(colorVar, x, y)
#define VARIANCE_READ(x, y) ReadPixel(colorVar, x, y)
#endif

static inline int EawReflect(int c, int size)
{
    if (c < 0)
        c = -c - 1;
    if (c >= size)
        c = 2 * size - c - 1;
    return c;
}

__constant float kB3[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

__kernel void EAWDenoiserKernel(srcBufferType(srcBuffer), srcBufferType(normalsImg), srcBufferType(depthImg),
                                srcBufferType(transImg), srcBufferType(colorVar), dstBufferType(dstBuffer),
                                __global float2* variances, float colorSigma, float normalSigma, float depthSigma,
                                float transSigma, uint4 rectSrc, uint4 rectDst)
{
    const int x = (int)get_global_id(0) + (int)rectSrc.x;
    const int y = (int)get_global_id(1) + (int)rectSrc.y;
#ifdef EVEN_PASS
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
#else
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
#endif

    // The depth window of the group (one pixel around its block).
    __local float depthWindow[(BLOCK_SIZE + 2) * (BLOCK_SIZE + 2)];
    {
        const int x0 = (int)get_group_id(0) * BLOCK_SIZE + (int)rectSrc.x - 1;
        const int y0 = (int)get_group_id(1) * BLOCK_SIZE + (int)rectSrc.y - 1;
        const int lid = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0));
        const int step = (int)(get_local_size(0) * get_local_size(1));
        const int side = BLOCK_SIZE + 2;
        for (int i = lid; i < side * side; i += step) {
            const int sx = clamp(x0 + i % side, 0, size.x - 1);
            const int sy = clamp(y0 + i / side, 0, size.y - 1);
            depthWindow[i] = convert_float4(ReadPixel(depthImg, sx, sy)).x;
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    const int lx = (int)get_local_id(0) + 1, ly = (int)get_local_id(1) + 1;
#define DEPTH_AT(i, j) depthWindow[(ly + (j)) * (BLOCK_SIZE + 2) + lx + (i)]
    const float gx = (DEPTH_AT(-1, -1) - DEPTH_AT(1, -1)) + 2.0f * (DEPTH_AT(-1, 0) - DEPTH_AT(1, 0)) +
                     (DEPTH_AT(-1, 1) - DEPTH_AT(1, 1));
    const float gy = (DEPTH_AT(-1, -1) - DEPTH_AT(-1, 1)) + 2.0f * (DEPTH_AT(0, -1) - DEPTH_AT(0, 1)) +
                     (DEPTH_AT(1, -1) - DEPTH_AT(1, 1));
#undef DEPTH_AT

#ifdef LAST_PASS
    const uint4 keep = rectDst;
#else
    const uint4 keep = rectSrc;
#endif
    if (x < (int)keep.x || y < (int)keep.y || x > (int)keep.z || y > (int)keep.w)
        return;
    const int rectWidth = (int)(rectSrc.z - rectSrc.x + 1);
#define VARIANCE_INDEX(px, py) ((size_t)((py) - (int)rectSrc.y) * rectWidth + ((px) - (int)rectSrc.x))

#ifdef FIRST_PASS
    const float v = length(convert_float4(VARIANCE_GAUSS(x, y)).xyz);
#elif defined(ODD_PASS)
    const float v = variances[VARIANCE_INDEX(x, y)].x;
#else
    const float v = variances[VARIANCE_INDEX(x, y)].y;
#endif

    const float4 centre = INPUT_AT(x, y);
    const float3 q = centre.xyz / max(0.001f, centre.w);
#if !ABSENT(normalsImg)
    const float3 n = normalize(convert_float4(ReadPixel(normalsImg, x, y)).xyz + 0.01f);
#endif
#if !ABSENT(transImg)
    const float4 t4 = convert_float4(ReadPixel(transImg, x, y));
    const float3 t = t4.xyz / t4.w;
#endif
#if !ABSENT(depthImg)
    const float d = convert_float4(ReadPixel(depthImg, x, y)).x;
#endif
    const float colourScale = colorSigma * sqrt(v) + 0.00001f;

    float3 sum = (float3)(0.0f);
    float total = 0.0f;
    float varianceSum = 0.0f;
    for (int b = -2; b <= 2; ++b)
        for (int a = -2; a <= 2; ++a) {
            const int tx = clamp(EawReflect(x + a * OFFSET, size.x), (int)rectSrc.x, (int)rectSrc.z);
            const int ty = clamp(EawReflect(y + b * OFFSET, size.y), (int)rectSrc.y, (int)rectSrc.w);
            const float4 tap = INPUT_AT(tx, ty);
            const float3 c = tap.xyz / max(0.001f, tap.w);
            float weight = kB3[a + 2] * kB3[b + 2];
            weight *= max(0.0f, exp(-length(c - q) / colourScale));
#if !ABSENT(normalsImg)
            const float3 nt = normalize(convert_float4(ReadPixel(normalsImg, tx, ty)).xyz + 0.01f);
            weight *= max(0.0f, pow(max(0.0f, dot(nt, n)), 1.0f / normalSigma));
#endif
#if !ABSENT(depthImg)
            const float dt = convert_float4(ReadPixel(depthImg, tx, ty)).x;
            weight *= max(0.0f, exp(-fabs(dt - d) / (depthSigma * fabs(gx * a * OFFSET + gy * b * OFFSET) + 0.001f)));
#endif
#if !ABSENT(transImg)
            const float4 tt4 = convert_float4(ReadPixel(transImg, tx, ty));
            weight *= max(0.0f, exp(-length(tt4.xyz / tt4.w - t) / transSigma));
#endif
#ifdef FIRST_PASS
            const float term = length(convert_float4(VARIANCE_READ(tx, ty)));
#elif defined(ODD_PASS)
            const float term = variances[VARIANCE_INDEX(tx, ty)].x;
#else
            const float term = variances[VARIANCE_INDEX(tx, ty)].y;
#endif
            sum += c * weight;
            total += weight;
            varianceSum += term * weight * weight;
        }
    const float3 colour = total > 0.0f ? sum / total : (float3)(0.0f);

#ifndef LAST_PASS
    const float newVariance = varianceSum / (total * total);
#ifdef ODD_PASS
    variances[VARIANCE_INDEX(x, y)].y = newVariance;
#else
    variances[VARIANCE_INDEX(x, y)].x = newVariance;
#endif
    const size_t o = 3 * VARIANCE_INDEX(x, y);
    dstBuffer[o] = colour.x;
    dstBuffer[o + 1] = colour.y;
    dstBuffer[o + 2] = colour.z;
#else
    WritePixel(dstBuffer, x, y, (float4)(colour, 1.0f));
#endif
#undef VARIANCE_INDEX
}
