#ifndef TARNEL_CLKERNELS_TEXTUREOOC_H
#define TARNEL_CLKERNELS_TEXTUREOOC_H

// Texel fetch through the out-of-core texture cache (device only). The host
// side is Cache/FileCacheCLUtil; the line addressing is OocCacheLookup.h,
// which precedes this text.
//
// A kernel that samples out-of-core textures takes the cache's seven
// arguments, TEXTURE_OOC_ARGS, right where FileCacheCLUtil::setArgsRequests
// binds them. A texel's bytes are looked up in the device header table; on a
// miss the lookup appends a page request {file, line} (dropped, but still
// counted, beyond the request capacity), raises the work item's fault flag and
// reads the texel as (1, 0, 0, 0). A shading kernel runs only the work items
// whose flag is raised, clears it on entry and commits nothing when a fetch
// raised it again; the host loads the requested lines between launches.
//
// The file index of a texture is its index in the texture table, and a
// texel's byte offset is its position in the texture's raw data, level
// offset included; the level layout and the sampling rules are those of the
// in-core fetch (4 x 4 tiles, rows read from the bottom, bilinear blend of
// two levels, the wrap modes of the sampler options).

// gOocCacheCfg: x line size, y ways per set, z number of sets, w request capacity.
#define TEXTURE_OOC_ARGS                                                                                    \
    __global const ulong *gOocHeader, __global const uchar *gOocCache, __global const ulong *gOocFileToCacheLine, \
        __global volatile int *gNPageReq, __global int2 *gPageReqs, __global uchar *gOocPageFault, uint4 gOocCacheCfg
#define TEXTURE_OOC_ARG_LIST gOocHeader, gOocCache, gOocFileToCacheLine, gNPageReq, gPageReqs, gOocPageFault, gOocCacheCfg

// True when a fetch of the work item missed the cache (or the host raised the
// flag for a new pass).
#define TEXTURE_OOC_PAGE_FAULTED(globalIdx) (gOocPageFault[(globalIdx)] != 0)

// The 96-byte texture header as uploaded by the host (GpuTextureHeader).
typedef struct
{
    ulong m_offset;
    ushort m_type;
    ushort m_options;
    float m_gamma;
    uint m_width;
    uint m_height;
    uchar m_maxLodLevel;
    uchar m_lodMax;
    ushort m_pad0;
    float m_lodOffset;
    uint m_lodOffsetTable[16];
} TextureOocHeader;

#define TEXTURE_OOC_RGBA32F 0
#define TEXTURE_OOC_RGBA16F 1
#define TEXTURE_OOC_RGBA8 2
#define TEXTURE_OOC_RGBA8_BC 3
#define TEXTURE_OOC_R8 4
#define TEXTURE_OOC_R16F 5

#define TEXTURE_OOC_FILTER_LINEAR 0x02
#define TEXTURE_OOC_WRAP_REPEAT 0x04
#define TEXTURE_OOC_WRAP_MIRRORED_REPEAT 0x08
#define TEXTURE_OOC_WRAP_CLAMP_TO_EDGE 0x10
#define TEXTURE_OOC_WRAP_CLAMP_TO_BORDER 0x20
#define TEXTURE_OOC_WRAP_CLAMP_ZERO 0x40
#define TEXTURE_OOC_WRAP_CLAMP_ONE 0x80

// The address of byte `offset` of cache file `file` in the device line
// storage; null after a miss, which records a page request for the line and
// raises the work item's fault flag.
static inline __global const uchar* TextureOoc_locate(size_t globalIdx, uint file, uint offset, TEXTURE_OOC_ARGS)
{
    const uint lineSize = gOocCacheCfg.x;
    if (lineSize != 0u && gOocCacheCfg.z != 0u)
    {
        const ulong line = (ulong)(offset / lineSize);
        const ulong set = oocSetOf((ulong)file, line, (ulong)gOocCacheCfg.z);
        const ulong expected = oocLineHeader((ulong)file, line);
        for (uint way = 0; way < gOocCacheCfg.y; ++way)
        {
            const ulong slot = set * (ulong)gOocCacheCfg.y + (ulong)way;
            if ((gOocHeader[slot] & ~OOC_STAMP_BITS) == expected)
                return gOocCache + slot * (ulong)lineSize + (ulong)(offset % lineSize);
        }
        const int previous = atomic_inc(gNPageReq);
        if (previous >= 0 && (uint)previous < gOocCacheCfg.w) gPageReqs[previous] = (int2)((int)file, (int)line);
    }
    gOocPageFault[globalIdx] = 1;
    return 0;
}

// Decodes texel (x & 3, y & 3) of a 16-byte block-compressed (DXT5) block.
static inline float4 TextureOoc_decodeBc(__global const uchar* p, int x, int y)
{
    const uint4 block = vload4(0, (__global const uint*)p);
    const uint texel = (uint)(((y & 3) << 2) | (x & 3));
    const uint a0 = block.x & 0xffu;
    const uint a1 = (block.x >> 8) & 0xffu;
    const ulong alphaIndices = ((ulong)block.y << 16) | (ulong)(block.x >> 16);
    const uint ai = (uint)(alphaIndices >> (3u * texel)) & 7u;
    uint alpha;
    if (ai == 0u) alpha = a0;
    else if (ai == 1u) alpha = a1;
    else if (a0 > a1) alpha = ((8u - ai) * a0 + (ai - 1u) * a1) / 7u;
    else if (ai == 6u) alpha = 0u;
    else if (ai == 7u) alpha = 255u;
    else alpha = ((6u - ai) * a0 + (ai - 1u) * a1) / 5u;

    const uint c0 = block.z & 0xffffu;
    const uint c1 = block.z >> 16;
    const uint j = (block.w >> (2u * texel)) & 3u;
    const bool four = c0 > c1;
    uint3 e0 = (uint3)(c0 >> 11, (c0 >> 5) & 0x3fu, c0 & 0x1fu);
    uint3 e1 = (uint3)(c1 >> 11, (c1 >> 5) & 0x3fu, c1 & 0x1fu);
    uint3 f;
    if (j == 0u) f = e0;
    else if (j == 1u) f = e1;
    else if (four) f = j == 2u ? (2u * e0 + e1) / 3u : (e0 + 2u * e1) / 3u;
    else f = j == 2u ? (e0 + e1) / 2u : (uint3)(0u);
    const uint r = (f.x << 3) | (f.x >> 2), g = (f.y << 2) | (f.y >> 4), b = (f.z << 3) | (f.z >> 2);
    return (float4)((float)r, (float)g, (float)b, (float)alpha) * 0.003921569f;
}

static inline int TextureOoc_wrapRepeat(int c, int size)
{
    const int r = c % size;
    return r < 0 ? r + size : r;
}

static inline int TextureOoc_wrapMirror(int c, int size)
{
    const long period = 2L * (long)size;
    long r = (long)c % period;
    if (r < 0) r += period;
    return (int)(r >= size ? period - 1 - r : r);
}

// One texel of a level, (x, row) in stored-row order, with the wrap mode of
// the texture applied. A miss reads as (1, 0, 0, 0).
static inline float4 TextureOoc_get(size_t globalIdx, int index, __global const TextureOocHeader* h, int x, int y,
                                    int level, TEXTURE_OOC_ARGS)
{
    const int levels = max((int)h->m_maxLodLevel, 1);
    level = clamp(level, 0, levels - 1);
    const int w = (int)(h->m_width >> level), ht = (int)(h->m_height >> level);
    const int pw = max((w + 3) & ~3, 4), ph = max((ht + 3) & ~3, 4);
    const uint options = h->m_options;
    if (options & TEXTURE_OOC_WRAP_REPEAT)
    {
        x = TextureOoc_wrapRepeat(x, pw);
        y = TextureOoc_wrapRepeat(y, ph);
    }
    else if (options & TEXTURE_OOC_WRAP_MIRRORED_REPEAT)
    {
        x = TextureOoc_wrapMirror(x, pw);
        y = TextureOoc_wrapMirror(y, ph);
    }
    else if (options & TEXTURE_OOC_WRAP_CLAMP_TO_EDGE)
    {
        x = clamp(x, 0, pw - 1);
        y = clamp(y, 0, ph - 1);
    }
    else if (options & (TEXTURE_OOC_WRAP_CLAMP_TO_BORDER | TEXTURE_OOC_WRAP_CLAMP_ZERO | TEXTURE_OOC_WRAP_CLAMP_ONE))
    {
        if (x < 0 || y < 0 || x >= w || y >= ht)
            return (options & (TEXTURE_OOC_WRAP_CLAMP_TO_BORDER | TEXTURE_OOC_WRAP_CLAMP_ZERO)) ? (float4)(0.f)
                                                                                                  : (float4)(1.f);
    }
    // Within the stored level whatever the mode says.
    x = clamp(x, 0, pw - 1);
    y = clamp(y, 0, ph - 1);

    const uint type = h->m_type;
    uint offset;
    if (type == TEXTURE_OOC_RGBA8_BC)
        offset = h->m_lodOffsetTable[level] + (uint)((x >> 2) + (pw / 4) * (y >> 2)) * 16u;
    else
    {
        const uint bytes = type == TEXTURE_OOC_RGBA32F ? 16u
                           : type == TEXTURE_OOC_RGBA16F ? 8u
                           : type == TEXTURE_OOC_RGBA8   ? 4u
                           : type == TEXTURE_OOC_R16F    ? 2u
                                                         : 1u;
        const uint element = 16u * (uint)((y >> 2) * (pw / 4) + (x >> 2)) + (uint)(x & 3) + 4u * (uint)(y & 3);
        offset = h->m_lodOffsetTable[level] + element * bytes;
    }
    __global const uchar* p = TextureOoc_locate(globalIdx, (uint)index, offset, TEXTURE_OOC_ARG_LIST);
    if (!p) return (float4)(1.f, 0.f, 0.f, 0.f);
    switch (type)
    {
    case TEXTURE_OOC_RGBA32F: return vload4(0, (__global const float*)p);
    case TEXTURE_OOC_RGBA16F: return vload_half4(0, (__global const half*)p);
    case TEXTURE_OOC_RGBA8: return convert_float4(vload4(0, p)) * 0.003921569f;
    case TEXTURE_OOC_RGBA8_BC: return TextureOoc_decodeBc(p, x, y);
    case TEXTURE_OOC_R16F:
    {
        const float v = vload_half(0, (__global const half*)p);
        return (float4)(v, v, v, 1.f);
    }
    default:
    {
        const float v = (float)p[0] / 255.f;
        return (float4)(v, v, v, 1.f);
    }
    }
}

// The filtered texel at (u, v) of one level (unclamped; the texel reads clamp
// it). v = 0 is the last stored row.
static inline float4 TextureOoc_fetch(size_t globalIdx, int index, __global const TextureOocHeader* h, float u, float v,
                                      int level, TEXTURE_OOC_ARGS)
{
    if (h->m_maxLodLevel <= 1) level = 0;
    const int shift = clamp(level, 0, 31);
    const int pw = max((int)(((h->m_width >> shift) + 3u) & ~3u), 4);
    const int ph = max((int)(((h->m_height >> shift) + 3u) & ~3u), 4);
    const float limit = 2040109440.f;
    float x = u * (float)pw, y = v * (float)ph;
    x = x > -limit ? fmin(x, limit) : -limit;
    y = y > -limit ? fmin(y, limit) : -limit;
    if (!(h->m_options & TEXTURE_OOC_FILTER_LINEAR))
        return TextureOoc_get(globalIdx, index, h, (int)floor(x), ph - 1 - (int)floor(y), level, TEXTURE_OOC_ARG_LIST);
    x -= 0.5f;
    y -= 0.5f;
    const float x0 = floor(x), y0 = floor(y);
    const float fx = x - x0, fy = y - y0;
    const int ix = (int)x0, row = ph - 1 - (int)y0;
    // Row y0 + 1 lies one stored row below row y0.
    const float4 t0 = TextureOoc_get(globalIdx, index, h, ix, row, level, TEXTURE_OOC_ARG_LIST);
    const float4 t1 = TextureOoc_get(globalIdx, index, h, ix + 1, row, level, TEXTURE_OOC_ARG_LIST);
    const float4 t2 = TextureOoc_get(globalIdx, index, h, ix, row - 1, level, TEXTURE_OOC_ARG_LIST);
    const float4 t3 = TextureOoc_get(globalIdx, index, h, ix + 1, row - 1, level, TEXTURE_OOC_ARG_LIST);
    return (1.f - fx) * (1.f - fy) * t0 + fx * (1.f - fy) * t1 + (1.f - fx) * fy * t2 + fx * fy * t3;
}

// The texel at (u, v) blended between the two levels around lod, raised to
// the texture's gamma; every line it needs and misses is requested.
static inline float4 TextureOoc_fetchLodHeaders(size_t globalIdx, int index, float u, float v, float lod,
                                                __global const TextureOocHeader* headers, TEXTURE_OOC_ARGS)
{
    __global const TextureOocHeader* h = headers + index;
    float4 c;
    if (h->m_maxLodLevel <= 1)
        c = TextureOoc_fetch(globalIdx, index, h, u, v, 0, TEXTURE_OOC_ARG_LIST);
    else
    {
        lod = isnan(lod) ? 0.f : clamp(lod, -1.f, 16.f);
        const int i = (int)lod;
        const float f = lod - (float)i;
        c = TextureOoc_fetch(globalIdx, index, h, u, v, i, TEXTURE_OOC_ARG_LIST);
        // A level of weight 0 is not read, so its lines are not requested.
        if (f != 0.f)
            c = c * (1.f - f) + TextureOoc_fetch(globalIdx, index, h, u, v, i + 1, TEXTURE_OOC_ARG_LIST) * f;
    }
    const float gamma = h->m_gamma;
    if (gamma != 1.f && gamma > 0.f)
    {
        c.x = pow(c.x, gamma);
        c.y = pow(c.y, gamma);
        c.z = pow(c.z, gamma);
    }
    return c;
}

// The texture arguments are (texture data, texture headers, data buffers,
// data-buffer headers); the fetch reads the headers only.
#define TEXTURE_OOC_HEADERS_OF(data, headers, ...) ((__global const TextureOocHeader*)(headers))

// TextureOoc_fetchLod(globalIdx, index, u, v, lod, TEXTURE_ARG_LIST): called
// where the cache arguments (TEXTURE_OOC_ARGS) are in scope.
#define TextureOoc_fetchLod(globalIdx, index, u, v, lod, ...)                                                 \
    TextureOoc_fetchLodHeaders((globalIdx), (index), (u), (v), (lod), TEXTURE_OOC_HEADERS_OF(__VA_ARGS__),    \
                               TEXTURE_OOC_ARG_LIST)

#endif
