// Copies between the GPU world's region buffers and frame buffers. Every
// sub-rectangle kernel maps work-item i to the offset (i mod srcSize.x,
// i / srcSize.x) inside the rectangle, skips pixels outside the source or the
// destination resolution, and addresses both row-major. Half values are read
// and written with vload_half / vstore_half (no half arithmetic).

typedef struct
{
    int srcIndex;
    int dstIndex;
    int dstX;
    int dstY;
    int valid;
} InteropPixel;

InteropPixel interopPixel(int2 srcOffset, int2 srcSize, int2 srcRes, int2 dstOffset, int2 destRes)
{
    InteropPixel p;
    p.valid = 0;
    p.srcIndex = 0;
    p.dstIndex = 0;
    p.dstX = 0;
    p.dstY = 0;
    const int i = get_global_id(0);
    if (srcSize.x <= 0 || i >= srcSize.x * srcSize.y) return p;
    const int deltaX = i % srcSize.x;
    const int deltaY = i / srcSize.x;
    const int srcX = deltaX + srcOffset.x;
    const int srcY = deltaY + srcOffset.y;
    if (srcX < 0 || srcY < 0 || srcX >= srcRes.x || srcY >= srcRes.y) return p;
    p.dstX = deltaX + dstOffset.x;
    p.dstY = deltaY + dstOffset.y;
    if (p.dstX < 0 || p.dstY < 0 || p.dstX >= destRes.x || p.dstY >= destRes.y) return p;
    p.srcIndex = srcX + srcY * srcRes.x;
    p.dstIndex = p.dstX + p.dstY * destRes.x;
    p.valid = 1;
    return p;
}

// Zeroes n float4 values of a buffer; the kernel the precompiled table
// warms up for this program.
__kernel void ClearKernel(__global float4* gDst, int n)
{
    const int i = get_global_id(0);
    if (i < n) gDst[i] = (float4)(0.f, 0.f, 0.f, 0.f);
}

__kernel void F4_H4Kernel(__global const float4* gSrc, __global half* gDst, int n)
{
    const int i = get_global_id(0);
    if (i >= n) return;
    vstore_half4(gSrc[i], i, gDst);
}

__kernel void CopySubRectToF4Kernel(__global const float4* gSrc, __global float4* gDst, int2 srcOffset, int2 srcSize,
                                    int2 srcRes, int2 dstOffset, int2 destRes)
{
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    gDst[p.dstIndex] += gSrc[p.srcIndex];
}

__kernel void CopySubRectToH4Kernel(__global const float4* gSrc, __global half* gDst, int2 srcOffset, int2 srcSize,
                                    int2 srcRes, int2 dstOffset, int2 destRes)
{
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    vstore_half4(gSrc[p.srcIndex] + vload_half4(p.dstIndex, gDst), p.dstIndex, gDst);
}

__kernel void SetSubRectToH4Kernel(__global const float4* gSrc, __global half* gDst, int2 srcOffset, int2 srcSize,
                                   int2 srcRes, int2 dstOffset, int2 destRes)
{
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    vstore_half4(gSrc[p.srcIndex], p.dstIndex, gDst);
}

__kernel void CopySubRectH4ToF4Kernel(__global const half* gSrc, __global float4* gDst, int2 srcOffset, int2 srcSize,
                                      int2 srcRes, int2 dstOffset, int2 destRes)
{
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    gDst[p.dstIndex] += vload_half4(p.srcIndex, gSrc);
}

__kernel void AddSubRectFromImageKernel(__global float4* gSrc, __read_only image2d_t gImage, int2 srcOffset,
                                        int2 srcSize, int2 srcRes, int2 dstOffset, int2 destRes)
{
    const sampler_t sampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    gSrc[p.srcIndex] += read_imagef(gImage, sampler, (int2)(p.dstX, p.dstY));
}

__kernel void CopySubRectToImageKernel(__global const float4* gSrc, __write_only image2d_t gImage, int2 srcOffset,
                                       int2 srcSize, int2 srcRes, int2 dstOffset, int2 destRes)
{
    const InteropPixel p = interopPixel(srcOffset, srcSize, srcRes, dstOffset, destRes);
    if (!p.valid) return;
    write_imagef(gImage, (int2)(p.dstX, p.dstY), gSrc[p.srcIndex]);
}

// Out-of-core texture cache: copies the k lines staged by one load into their
// cache slots. Work-item g moves 16 bytes, entry g mod perLine of staged line
// g / perLine, into the slot the slot list names for that line (perLine =
// line size / 16).
__kernel void fillCacheLineKernel(__global const uint* gSlots, __global const uint4* gStaged, __global uint4* gCache,
                                  int k, int perLine)
{
    const size_t g = get_global_id(0);
    if (k <= 0 || perLine <= 0 || g >= (size_t)k * (size_t)perLine) return;
    const size_t line = g / (size_t)perLine;
    const size_t entry = g - line * (size_t)perLine;
    gCache[(size_t)gSlots[line] * (size_t)perLine + entry] = gStaged[g];
}

// Stores the k staged headers of one load at their slots in the device
// header table.
__kernel void fillHeaderKernel(__global const uint* gSlots, __global const ulong* gHeaders, __global ulong* gTable,
                               int k)
{
    const int g = get_global_id(0);
    if (g >= k) return;
    gTable[gSlots[g]] = gHeaders[g];
}

// Frame merge of the multi-device world: work-item (gx, gy) adds pixel
// (gx, gy) of strip siRange x sjRange, stored row-major from srcOffset on,
// into pixel (siRange.x + gx, sjRange.x + gy) of the res-sized frame buffer.
// Pixels outside the frame buffer are skipped. diRange, djRange and
// copyFromHead are not read.
int mergeDstIndex(int2 siRange, int2 sjRange, int2 res)
{
    const int gx = get_global_id(0);
    const int gy = get_global_id(1);
    if (gx >= siRange.y - siRange.x || gy >= sjRange.y - sjRange.x) return -1;
    const int ii = gx + siRange.x;
    const int jj = gy + sjRange.x;
    if (ii < 0 || jj < 0 || ii >= res.x || jj >= res.y) return -1;
    return ii + jj * res.x;
}

int mergeSrcIndex(int2 siRange, int srcOffset)
{
    return get_global_id(0) + get_global_id(1) * (siRange.y - siRange.x) + srcOffset;
}

__kernel void Merge16Kernel(__global const half* gSrc, __global float4* gDst, int2 siRange, int2 sjRange,
                            int2 diRange, int2 djRange, int2 res, int copyFromHead, int srcOffset)
{
    const int d = mergeDstIndex(siRange, sjRange, res);
    if (d < 0) return;
    gDst[d] += vload_half4(mergeSrcIndex(siRange, srcOffset), gSrc);
}

__kernel void MergeKernel(__global const float4* gSrc, __global float4* gDst, int2 siRange, int2 sjRange,
                          int2 diRange, int2 djRange, int2 res, int copyFromHead, int srcOffset)
{
    const int d = mergeDstIndex(siRange, sjRange, res);
    if (d < 0) return;
    gDst[d] += gSrc[mergeSrcIndex(siRange, srcOffset)];
}
