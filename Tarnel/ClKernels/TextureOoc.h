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
// offset included; the header, the level layout, the texel decoding and the
// coordinates are those of the in-core fetch (TextureTexel.h, which precedes
// this text: 4 x 4 tiles, DXT5 blocks, v = 0 at the first stored row), with a
// bilinear blend of two levels and the wrap modes of the sampler options.

// gOocCacheCfg: x line size, y ways per set, z number of sets, w request capacity.
#define TEXTURE_OOC_ARGS                                                                                    \
    __global const ulong *gOocHeader, __global const uchar *gOocCache, __global const ulong *gOocFileToCacheLine, \
        __global volatile int *gNPageReq, __global int2 *gPageReqs, __global uchar *gOocPageFault, uint4 gOocCacheCfg
#define TEXTURE_OOC_ARG_LIST gOocHeader, gOocCache, gOocFileToCacheLine, gNPageReq, gPageReqs, gOocPageFault, gOocCacheCfg

// True when a fetch of the work item missed the cache (or the host raised the
// flag for a new pass).
#define TEXTURE_OOC_PAGE_FAULTED(globalIdx) (gOocPageFault[(globalIdx)] != 0)

// The 96-byte texture header as uploaded by the host (GpuTextureHeader).
typedef TextureHeader TextureOocHeader;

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
            if (oocSameLine(gOocHeader[slot], expected))
                return gOocCache + slot * (ulong)lineSize + (ulong)(offset % lineSize);
        }
        const int previous = atomic_inc(gNPageReq);
        if (previous >= 0 && (uint)previous < gOocCacheCfg.w) gPageReqs[previous] = (int2)((int)file, (int)line);
    }
    gOocPageFault[globalIdx] = 1;
    return 0;
}

// One texel (x, y) of a level, with the wrap mode of the texture applied. A miss reads as (1, 0, 0, 0).
static inline float4 TextureOoc_get(size_t globalIdx, int index, __global const TextureOocHeader* h, int x, int y,
                                    int level, TEXTURE_OOC_ARGS)
{
    const int levels = max((int)h->m_maxLodLevel, 1);
    level = clamp(level, 0, levels - 1);
    const int w = (int)(h->m_width >> level), ht = (int)(h->m_height >> level);
    const int pw = max((w + 3) & ~3, 4), ph = max((ht + 3) & ~3, 4);
    const uint options = h->m_options;
    if (options & TEXTURE_OPT_WRAP_REPEAT)
    {
        x = tex_wrapRepeat(x, pw);
        y = tex_wrapRepeat(y, ph);
    }
    else if (options & TEXTURE_OPT_WRAP_MIRRORED_REPEAT)
    {
        x = tex_wrapMirror(x, pw);
        y = tex_wrapMirror(y, ph);
    }
    else if (options & TEXTURE_OPT_WRAP_CLAMP_TO_EDGE)
    {
        x = clamp(x, 0, pw - 1);
        y = clamp(y, 0, ph - 1);
    }
    else if (options & (TEXTURE_OPT_WRAP_CLAMP_TO_BORDER | TEXTURE_OPT_WRAP_CLAMP_ZERO | TEXTURE_OPT_WRAP_CLAMP_ONE))
    {
        if (x < 0 || y < 0 || x >= w || y >= ht)
            return (options & (TEXTURE_OPT_WRAP_CLAMP_TO_BORDER | TEXTURE_OPT_WRAP_CLAMP_ZERO)) ? (float4)(0.f)
                                                                                                  : (float4)(1.f);
    }
    // Within the stored level whatever the mode says.
    x = clamp(x, 0, pw - 1);
    y = clamp(y, 0, ph - 1);

    const int type = h->m_type;
    uint offset;
    if (type == TEXTURE_TYPE_RGBA8_BC)
        offset = h->m_lodOffsetTable[level] + (uint)((x >> 2) + (pw / 4) * (y >> 2)) * 16u;
    else
        offset = h->m_lodOffsetTable[level] + tex_tiledIndex(x, y, (int2)(pw, ph)) * tex_texelBytes(type);
    __global const uchar* p = TextureOoc_locate(globalIdx, (uint)index, offset, TEXTURE_OOC_ARG_LIST);
    if (!p) return (float4)(1.f, 0.f, 0.f, 0.f);
    if (type == TEXTURE_TYPE_RGBA8_BC) return tex_bcDecode((__global const char*)p, x, y);
    // One channel reads as (v, v, v, v), as in core and on the host.
    return tex_decodeTexel((__global const char*)p, type);
}

// The filtered texel at (u, v) of one level (unclamped; the texel reads clamp
// it). v = 0 is the first stored row, as in core.
static inline float4 TextureOoc_fetch(size_t globalIdx, int index, __global const TextureOocHeader* h, float u, float v,
                                      int level, TEXTURE_OOC_ARGS)
{
    if (h->m_maxLodLevel <= 1) level = 0;
    const int shift = clamp(level, 0, 31);
    const int pw = max((int)(((h->m_width >> shift) + 3u) & ~3u), 4);
    const int ph = max((int)(((h->m_height >> shift) + 3u) & ~3u), 4);
    float x = tex_clampCoord(u * (float)pw), y = tex_clampCoord(v * (float)ph);
    if (!(h->m_options & TEXTURE_OPT_FILTER_LINEAR))
        return TextureOoc_get(globalIdx, index, h, (int)floor(x), (int)floor(y), level, TEXTURE_OOC_ARG_LIST);
    x -= 0.5f;
    y -= 0.5f;
    const float x0 = floor(x), y0 = floor(y);
    const float fx = x - x0, fy = y - y0;
    const int ix = (int)x0, iy = (int)y0;
    const float4 t0 = TextureOoc_get(globalIdx, index, h, ix, iy, level, TEXTURE_OOC_ARG_LIST);
    const float4 t1 = TextureOoc_get(globalIdx, index, h, ix + 1, iy, level, TEXTURE_OOC_ARG_LIST);
    const float4 t2 = TextureOoc_get(globalIdx, index, h, ix, iy + 1, level, TEXTURE_OOC_ARG_LIST);
    const float4 t3 = TextureOoc_get(globalIdx, index, h, ix + 1, iy + 1, level, TEXTURE_OOC_ARG_LIST);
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
    return Texture_applyGamma(c, h->m_gamma);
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
