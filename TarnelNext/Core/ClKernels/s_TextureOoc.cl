#line 2 "s_TextureOoc.cl"
// s_TextureOoc: the out-of-core twins of the texture fetches. Blocks of
// textures that are not resident are read through the device copy of the
// host's set-associative line cache; a missing line becomes a page request
// for the host and raises the work item's fault flag, after which the fetch
// answers with the texture's low-resolution copy. The line header and the
// set hash are the host cache's own rules (OocLineRules.h), which the build
// places in front of this text for the device; the host build includes them
// before the library texts.
#ifndef TNN_S_TEXTURE_OOC_CL
#define TNN_S_TEXTURE_OOC_CL

#ifndef TARNELCOMMON_CACHE_OOCLINERULES_H
#include "OocLineRules.h"
#endif
#line 17 "s_TextureOoc.cl"

#ifdef CPU_IMPLEMENTATION
typedef unsigned long long HeaderArg;
typedef unsigned long long CacheLineArg;
#else
typedef ulong HeaderArg;
typedef ulong CacheLineArg;
#endif

#define MAXU64 (~(u64)0)

// The cache the kernels read: slot headers, line bytes, the request counter
// and list, one fault flag per work item, and (line size, ways, sets,
// request capacity).
#define OOC_TEX_ARGS                                                                                             \
    GLOBAL HeaderArg *gOocHeader, GLOBAL u8 *gOocCache, GLOBAL int *gNPageReq, GLOBAL int2 *gPageReqs,           \
        GLOBAL u8 *gOocPageFault, uint4 gOocCacheCfg
#define OOC_TEX_ARG_LIST gOocHeader, gOocCache, gNPageReq, gPageReqs, gOocPageFault, gOocCacheCfg
#define OOC_TEX_ARG_LIST_NULL 0, 0, 0, 0, 0, make_uint4(0u, 0u, 0u, 0u)

#ifdef CPU_IMPLEMENTATION
// Host form: a plain increment, not safe for concurrent callers (the host
// fetches in core and never calls it).
void putPageRequest(u32 pFileIdx, u32 pOffset, OOC_TEX_ARGS);
#endif

#if TN_OUT_OF_LINE_BODIES
// Appends (file, line of pOffset) to the request list while it has room; the
// counter goes on counting past the capacity.
TN_OUT_OF_LINE void putPageRequest(u32 pFileIdx, u32 pOffset, OOC_TEX_ARGS)
{
    (void)gOocHeader;
    (void)gOocCache;
    (void)gOocPageFault;
    if (gNPageReq == 0 || gOocCacheCfg.x == 0u) return;
#ifdef CPU_IMPLEMENTATION
    const u32 d = (u32)gNPageReq[0]++;
#else
    const u32 d = (u32)atomic_inc(gNPageReq);
#endif
    if (d < gOocCacheCfg.w) gPageReqs[d] = make_int2((int)pFileIdx, (int)(pOffset / gOocCacheCfg.x));
}
#endif

// The set hash of a (file, line) pair, before the modulus.
TN_INLINE u64 mixBits(u64 file, u64 line) { return oocPrimeHash(file, line); }

// The header a slot holding line `line` of file `file` carries (stamp 0).
TN_INLINE u64 FileCache_getHeader(u64 file, u64 line) { return oocLineHeader(file, line); }

TN_INLINE u64 FileCache_getHeader1(GLOBAL const HeaderArg* gOocHeader, u64 slot) { return (u64)gOocHeader[slot]; }

// True when two headers name the same line; time stamps are ignored.
TN_INLINE bool FileCache_isSame(u64 a, u64 b) { return oocSameLine(a, b); }

TN_INLINE u64 FileCache_getCacheLineOffset(u64 slot, u64 lineSize) { return slot * lineSize; }

TN_INLINE GLOBAL u8* FileCache_getCacheLine(GLOBAL u8* gOocCache, u64 slot, u64 lineSize)
{
    return gOocCache + FileCache_getCacheLineOffset(slot, lineSize);
}

// The byte offset in gOocCache of the line holding byte `offset` of file
// `file`, or MAXU64 when no slot of its set holds it (or there is no cache).
TN_INLINE u64 FileCache_isAvailable(u32 file, u32 offset, OOC_TEX_ARGS)
{
    (void)gOocCache;
    (void)gNPageReq;
    (void)gPageReqs;
    (void)gOocPageFault;
    const u64 lineSize = gOocCacheCfg.x, ways = gOocCacheCfg.y, sets = gOocCacheCfg.z;
    if (lineSize == 0u || ways == 0u || sets == 0u || gOocHeader == 0) return MAXU64;
    const u64 line = (u64)offset / lineSize;
    const u64 key = FileCache_getHeader(file, line);
    const u64 first = (mixBits(file, line) % sets) * ways;
    for (u64 k = 0; k < ways; k++)
        if (FileCache_isSame(FileCache_getHeader1(gOocHeader, first + k), key))
            return FileCache_getCacheLineOffset(first + k, lineSize);
    return MAXU64;
}

// The cached byte `offset` of file `file`, or null.
TN_INLINE GLOBAL u8* FileCache_fetch(u32 file, u32 offset, OOC_TEX_ARGS)
{
    const u64 at = FileCache_isAvailable(file, offset, OOC_TEX_ARG_LIST);
    if (at == MAXU64) return 0;
    return gOocCache + at + (u64)offset % (u64)gOocCacheCfg.x;
}

// Texel (i, j) of a level lodOffset bytes into the texture's file, in [0, 1].
// A block whose line is absent queues a page request, raises the work item's
// fault flag and reads as 0. Uncompressed texels are not paged: (1, 1, 1, 1).
TN_INLINE float4 texGetTexelOoc(int globalIdx, u32 texIdx, GLOBAL const char* gTex, u32 lodOffset, u32 compressed,
                                int2 res, int i, int j, uint4 opts, OOC_TEX_ARGS)
{
    (void)gTex;
    if (!compressed) return make_float4(1.f, 1.f, 1.f, 1.f);
    const int x = wrap(i, opts.x, res.x);
    const int y = wrap(j, opts.y, res.y);
    const u32 offset = ((u32)x / 4u + ((u32)y / 4u) * ((u32)NEXTMULTIPLEOF(res.x, 4) / 4u)) * 16u + lodOffset;
    GLOBAL u8* block = FileCache_fetch(texIdx, offset, OOC_TEX_ARG_LIST);
    if (block == 0)
    {
        putPageRequest(texIdx, offset, OOC_TEX_ARG_LIST);
        if (gOocPageFault != 0) gOocPageFault[globalIdx] = 1;
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
    return u32ToF32x4(TextureBc_decompressBlock((GLOBAL const char*)block, x & 3, y & 3));
}

// Bilinear fetch of one level through the cache (type 1) or from gTexStart
// (type 0), then gamma.
TN_INLINE float4 texFetchResOocImpl(int globalIdx, u32 texIdx, GLOBAL const char* gTexStart, u32 lodOffset,
                                    float3 uv, int2 res, uint4 opts, const TextureNodeHeader* header, OOC_TEX_ARGS)
{
    if (res.x <= 0 || res.y <= 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    // Shared-exponent textures are always resident: read in place.
    if (header->m_type != TEX_RGBA8) return texFetchResImpl(gTexStart, uv, res, opts, header);
    const float s = uv.x * (float)res.x - 0.5f;
    const float t = uv.y * (float)res.y - 0.5f;
    const float di = s - floor(s), dj = t - floor(t);
    const int i = texFloorToInt(s), j = texFloorToInt(t);
    const u32 cmp = header->m_options & TEX_FLAG_COMPRESSED;
    const float4 c00 = texGetTexelOoc(globalIdx, texIdx, gTexStart, lodOffset, cmp, res, i, j, opts, OOC_TEX_ARG_LIST);
    const float4 c10 =
        texGetTexelOoc(globalIdx, texIdx, gTexStart, lodOffset, cmp, res, i + 1, j, opts, OOC_TEX_ARG_LIST);
    const float4 c01 =
        texGetTexelOoc(globalIdx, texIdx, gTexStart, lodOffset, cmp, res, i, j + 1, opts, OOC_TEX_ARG_LIST);
    const float4 c11 =
        texGetTexelOoc(globalIdx, texIdx, gTexStart, lodOffset, cmp, res, i + 1, j + 1, opts, OOC_TEX_ARG_LIST);
    return texApplyGamma(lerpF4(lerpF4(c00, c10, di), lerpF4(c01, c11, di), dj), header->m_gamma);
}

// The full-resolution level 0 through the cache, bilinear.
TN_INLINE float4 texFetchOocImpl(int globalIdx, u32 texIdx, GLOBAL const char* gTexStart, float3 uv,
                                 const TextureNodeHeader* header, uint4 opts, OOC_TEX_ARGS)
{
    return texFetchResOocImpl(globalIdx, texIdx, gTexStart, 0u, uv,
                              make_int2((int)header->m_resx, (int)header->m_resy), opts, header, OOC_TEX_ARG_LIST);
}

TN_INLINE float4 texFetchLodOocImpl(int globalIdx, u32 texIdx, GLOBAL const char* gTexStart, float3 uv, float lod,
                                    uint4 opts, const TextureNodeHeader* header, OOC_TEX_ARGS)
{
    float level = lod >= 0.f ? lod : 0.f;
    level = fmin(level, (float)MAX_MIP_LEVEL);
    const int n = (int)level;
    const float f = level - (float)n;
    if ((int)header->m_maxMipLevel <= 0)
        return texFetchOocImpl(globalIdx, texIdx, gTexStart, uv, header, opts, OOC_TEX_ARG_LIST);
    const int maxLevel = min((int)header->m_maxMipLevel, (int)MAX_MIP_LEVEL);
    const int l0 = clamp(n, 0, maxLevel);
    const int l1 = clamp(n + 1, 0, maxLevel);
    const u32 o0 = 4u * header->m_mipDataOffsets[l0];
    const float4 t0 = texFetchResOocImpl(globalIdx, texIdx, gTexStart + o0, o0, uv, texMipRes(header, l0), opts,
                                         header, OOC_TEX_ARG_LIST);
    if (l1 == l0 || f == 0.f) return t0;
    const u32 o1 = 4u * header->m_mipDataOffsets[l1];
    const float4 t1 = texFetchResOocImpl(globalIdx, texIdx, gTexStart + o1, o1, uv, texMipRes(header, l1), opts,
                                         header, OOC_TEX_ARG_LIST);
    return t0 + (t1 - t0) * f;
}

// The page-fault flag of a work item (0 without a flag array).
TN_FORCE_INLINE int texOocFaulted(int globalIdx, GLOBAL const u8* gOocPageFault)
{
    return gOocPageFault != 0 && gOocPageFault[globalIdx] != 0;
}

TN_INLINE float4 texFetchOoc(int globalIdx, OOC_TEX_ARGS, u32 texIdx, float3 uv,
                             GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer)
{
    const TextureNodeHeader header = gTextureNodeHeaders[texIdx];
    const bool resident = (header.m_options & TEX_FLAG_RESIDENT) != 0u;
    float4 a = make_float4(0.f, 0.f, 0.f, 0.f);
    if (!resident)
        a = texFetchOocImpl(globalIdx, texIdx, gTextureBuffer + header.m_dataOffset, uv, &header,
                            make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u), OOC_TEX_ARG_LIST);
    if (resident || texOocFaulted(globalIdx, gOocPageFault))
        return texFetch(texIdx, uv, gTextureNodeHeaders, gTextureBuffer);
    return a;
}

TN_INLINE float4 texFetchLodOoc(int globalIdx, OOC_TEX_ARGS, u32 texIdx, float3 uv, float lod, uint4 opts,
                                GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                GLOBAL const char* gTextureBuffer)
{
    const TextureNodeHeader header = gTextureNodeHeaders[texIdx];
    const bool resident = (header.m_options & TEX_FLAG_RESIDENT) != 0u;
    float4 a = make_float4(0.f, 0.f, 0.f, 0.f);
    if (!resident)
        a = texFetchLodOocImpl(globalIdx, texIdx, gTextureBuffer + header.m_dataOffset, uv, lod, opts, &header,
                               OOC_TEX_ARG_LIST);
    if (resident || texOocFaulted(globalIdx, gOocPageFault))
        return texFetchLod(texIdx, uv, lod, opts, gTextureNodeHeaders, gTextureBuffer);
    return a;
}

TN_INLINE float4 texUdimFetchOoc(int globalIdx, OOC_TEX_ARGS, u32 texIdx, float3 uv, ShaderInputs inputs,
                                 float mipOffset, uint4 opts, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                 GLOBAL const char* gTextureBuffer, GLOBAL const char* gAuxBuffer)
{
    float di, dj;
    const u32 tile = texUdimTile(texIdx, uv, gTextureNodeHeaders, gAuxBuffer, &di, &dj);
    if (tile == TN_INVALID_IDX) return make_float4(di, dj, 0.f, 0.f);
    const TextureNodeHeader header = gTextureNodeHeaders[tile];
    const float lod = texComputeLod(inputs, &header) - mipOffset;
    float3 tuv;
    tuv.x = di;
    tuv.y = dj;
    tuv.z = 0.f;
    const float4 c =
        texFetchLodOoc(globalIdx, OOC_TEX_ARG_LIST, tile, tuv, lod, opts, gTextureNodeHeaders, gTextureBuffer);
#ifdef SHOW_LOD_ONLY
    return c * lodColor(lod);
#else
    return c;
#endif
}

#endif
