// Separable Gaussian blur: a horizontal pass from the input into a
// four-channel intermediate, then a vertical pass into the output. COEFFS
// holds the 2 RADIUS + 1 normalised weights; READ_MODE decides the reads
// beyond the border (1 clamp, 2 mirror, 3 wrap). With TILED each group of
// 32 work-items first loads its row (or column) and the apron of RADIUS on
// each side into local memory.
#ifndef RADIUS
#define RADIUS 1
#endif
#ifndef TILED
#define TILED 0
#endif
#define GAUSS_TILE 32
#define GAUSS_TAPS (2 * RADIUS + 1)

__constant float kGaussCoeffs[GAUSS_TAPS] = COEFFS;

__kernel void GaussBlurHorKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    const int2 coord = (int2)((int)get_global_id(0), (int)get_global_id(1));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
#if TILED
    __local float4 row[GAUSS_TILE + 2 * RADIUS];
    const int lx = (int)get_local_id(0);
    const int x0 = (int)get_group_id(0) * GAUSS_TILE - RADIUS;
    for (int k = lx; k < GAUSS_TILE + 2 * RADIUS; k += (int)get_local_size(0))
        row[k] = convert_float4(ReadPixel(srcBuffer, x0 + k, coord.y));
    barrier(CLK_LOCAL_MEM_FENCE);
#endif
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    float4 sum = (float4)(0.0f);
    for (int i = -RADIUS; i <= RADIUS; ++i)
#if TILED
        sum += kGaussCoeffs[i + RADIUS] * row[lx + RADIUS - i];
#else
        sum += kGaussCoeffs[i + RADIUS] * convert_float4(ReadPixel(srcBuffer, coord.x - i, coord.y));
#endif
    WritePixel(dstBuffer, coord.x, coord.y, sum);
}

__kernel void GaussBlurVertKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    const int2 coord = (int2)((int)get_global_id(0), (int)get_global_id(1));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
#if TILED
    __local float4 column[GAUSS_TILE + 2 * RADIUS];
    const int ly = (int)get_local_id(1);
    const int y0 = (int)get_group_id(1) * GAUSS_TILE - RADIUS;
    for (int k = ly; k < GAUSS_TILE + 2 * RADIUS; k += (int)get_local_size(1))
        column[k] = convert_float4(ReadPixelTyped(srcBuffer, coord.x, y0 + k));
    barrier(CLK_LOCAL_MEM_FENCE);
#endif
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    float4 sum = (float4)(0.0f);
    for (int i = -RADIUS; i <= RADIUS; ++i)
#if TILED
        sum += kGaussCoeffs[i + RADIUS] * column[ly + RADIUS - i];
#else
        sum += kGaussCoeffs[i + RADIUS] * convert_float4(ReadPixelTyped(srcBuffer, coord.x, coord.y - i));
#endif
    WritePixel(dstBuffer, coord.x, coord.y, sum);
}
