#line 2 "s_Texture.cl"
// s_Texture: texel decoding (shared-exponent colour, 8-bit RGBA, BC3 blocks),
// wrapping, nearest and bilinear filtering with gamma, mip chains with the
// level of detail from the ray cone, tiled (UDIM) textures and integer-indexed
// texels. Headers are TextureNodeHeader records indexed by texture id; texels
// lie at gTextureBuffer + m_dataOffset, UDIM tile tables in gAuxBuffer.
//
// The host build keeps texGetTexel, texFetchResImpl, texFetchImpl,
// texFetchLodImpl and texFetchLod out of line (declared here, defined once by
// the translation unit that defines TNN_KERNEL_LIBRARY_OUT_OF_LINE).
#ifndef TNN_S_TEXTURE_CL
#define TNN_S_TEXTURE_CL

#ifdef CPU_IMPLEMENTATION
#define TN_OUT_OF_LINE
#if defined(TNN_KERNEL_LIBRARY_OUT_OF_LINE)
#define TN_OUT_OF_LINE_BODIES 1
#else
#define TN_OUT_OF_LINE_BODIES 0
#endif
#else
#define TN_OUT_OF_LINE TN_INLINE
#define TN_OUT_OF_LINE_BODIES 1
#endif

// Texel words are read little-endian; on the host through memcpy, so that a
// texture data start needs no particular alignment.
#ifdef CPU_IMPLEMENTATION
TN_FORCE_INLINE u32 texLoadU32(const char* p)
{
    u32 v;
    memcpy(&v, p, sizeof v);
    return v;
}
TN_FORCE_INLINE u32 texLoadU16(const char* p)
{
    u16 v;
    memcpy(&v, p, sizeof v);
    return v;
}
#else
TN_FORCE_INLINE u32 texLoadU32(GLOBAL const char* p) { return *(GLOBAL const u32*)p; }
TN_FORCE_INLINE u32 texLoadU16(GLOBAL const char* p) { return *(GLOBAL const u16*)p; }
#endif

// floor(x) as an int, held to +-2^30 (NaN gives 0), so that far-off
// coordinates wrap instead of overflowing the conversion.
TN_FORCE_INLINE int texFloorToInt(float x)
{
    const float f = floor(x);
    if (!(f > -1073741824.f)) return f != f ? 0 : -1073741824;
    if (!(f < 1073741824.f)) return 1073741824;
    return (int)f;
}

// The texel index u wrapped by mode uwrap into [0, res - 1]. WRAP_NONE wraps
// periodically, modes above WRAP_MIRROR clamp.
TN_INLINE int wrap(int u, u32 uwrap, int res)
{
    if (res <= 0) return 0;
    int q = u / res;
    int r = u - q * res;
    if (r < 0)
    {
        r += res;
        q -= 1;
    }
    int v = u;
    if (uwrap == WRAP_PERIODIC || uwrap == WRAP_NONE)
        v = r;
    else if (uwrap == WRAP_MIRROR)
        v = (q & 1) ? res - 1 - r : r;
    return clamp(v, 0, res - 1);
}

TN_INLINE int2 texGetRes(u32 texIdx, GLOBAL const TextureNodeHeader* gTextureNodeHeaders)
{
    return make_int2((int)gTextureNodeHeaders[texIdx].m_resx, (int)gTextureNodeHeaders[texIdx].m_resy);
}

// Four bytes of a texel word (r in the low byte) as floats 0..255.
TN_FORCE_INLINE float4 u32ToBytes4(u32 w)
{
    return make_float4((float)(w & 0xffu), (float)((w >> 8) & 0xffu), (float)((w >> 16) & 0xffu), (float)(w >> 24));
}
// The same channels divided by 255.
TN_FORCE_INLINE float4 u32ToF32x4(u32 w) { return u32ToBytes4(w) * (1.f / 255.f); }

// ---------------------------------------------------------------------------
// BC3 blocks: alpha endpoints, 48-bit alpha indices, RGB565 endpoints, 32-bit
// colour indices.

// The eight bytes from p on, as four little-endian 16-bit loads (the alpha
// index field starts two bytes into a block).
TN_FORCE_INLINE u64 TextureBc_loadU64(GLOBAL const char* p)
{
    return (u64)texLoadU16(p) | ((u64)texLoadU16(p + 2) << 16) | ((u64)texLoadU16(p + 4) << 32) |
           ((u64)texLoadU16(p + 6) << 48);
}

// One channel of a colour index between endpoints a and b (5 or 6 bits).
TN_FORCE_INLINE u32 TextureBc_blend(u32 a, u32 b, u32 p, bool fourColour)
{
    if (p == 0u) return a;
    if (p == 1u) return b;
    if (fourColour) return p == 2u ? (2u * a + b) / 3u : (a + 2u * b) / 3u;
    return p == 2u ? (a + b) / 2u : 0u;
}

// Texel (x, y), each 0..3, of the block at `block` as an RGBA8 word.
TN_INLINE u32 TextureBc_decompressBlock(GLOBAL const char* block, int x, int y)
{
    const u32 k = (u32)x + 4u * (u32)y;
    const u32 a0 = (u32)(u8)block[0];
    const u32 a1 = (u32)(u8)block[1];
    const u32 s = (u32)((TextureBc_loadU64(block + 2) >> (3u * k)) & 7u);
    u32 alpha;
    if (s == 0u)
        alpha = a0;
    else if (s == 1u)
        alpha = a1;
    else if (a0 > a1)
        alpha = ((8u - s) * a0 + (s - 1u) * a1) / 7u;
    else if (s == 6u)
        alpha = 0u;
    else if (s == 7u)
        alpha = 255u;
    else
        alpha = ((6u - s) * a0 + (s - 1u) * a1) / 5u;

    const u32 c0 = texLoadU16(block + 8);
    const u32 c1 = texLoadU16(block + 10);
    const u32 p = (texLoadU32(block + 12) >> (2u * k)) & 3u;
    const bool four = c0 > c1;
    u32 r = TextureBc_blend(c0 >> 11, c1 >> 11, p, four);
    u32 g = TextureBc_blend((c0 >> 5) & 63u, (c1 >> 5) & 63u, p, four);
    u32 b = TextureBc_blend(c0 & 31u, c1 & 31u, p, four);
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return r | (g << 8) | (b << 16) | (alpha << 24);
}

// Texel (i, j) of a level of BC3 blocks, blocksPerRow blocks to a row.
TN_INLINE u32 TextureDecompress(GLOBAL const char* gTex, u32 blocksPerRow, int i, int j)
{
    GLOBAL const char* block = gTex + 16u * ((u32)i / 4u + ((u32)j / 4u) * blocksPerRow);
    return TextureBc_decompressBlock(block, i & 3, j & 3);
}

// The shared-exponent texel (i, j), wrapped by opts.x and opts.y (alpha 0).
TN_INLINE float4 texGetTexelHalf(GLOBAL const char* gTex, int2 res, int i, int j, uint4 opts)
{
    const int x = wrap(i, opts.x, res.x);
    const int y = wrap(j, opts.y, res.y);
    return decodeRgb(texLoadU32(gTex + 4u * ((u32)x + (u32)y * (u32)res.x)));
}

// The resolution of level k of a chain: level 0 halved k times, both rounded
// up to multiples of 4 when either is not one.
TN_INLINE int2 texMipRes(const TextureNodeHeader* header, int k)
{
    int x = (int)header->m_resx >> k;
    int y = (int)header->m_resy >> k;
    if ((x & 3) != 0 || (y & 3) != 0)
    {
        x = NEXTMULTIPLEOF(x, 4);
        y = NEXTMULTIPLEOF(y, 4);
    }
    return make_int2(x, y);
}

TN_FORCE_INLINE float4 texApplyGamma(float4 c, float gamma)
{
    // A negative gamma, or NaN, acts as 1.
    if (!(gamma >= 0.f) || gamma == 1.f) return c;
    return make_float4(pow(c.x, gamma), pow(c.y, gamma), pow(c.z, gamma), c.w);
}

#ifdef CPU_IMPLEMENTATION
float4 texGetTexel(const char* gTex, u32 compressed, int2 res, int i, int j, uint4 opts);
float4 texFetchResImpl(const char* gTexStart, float3 uv, int2 res, uint4 opts, const TextureNodeHeader* header);
float4 texFetchImpl(const char* gTexStart, float3 uv, uint4 opts, const TextureNodeHeader* header);
float4 texFetchLodImpl(const char* gTexStart, float3 uv, float lod, uint4 opts, const TextureNodeHeader* header);
float4 texFetchLod(u32 texIdx, float3 uv, float lod, uint4 opts, const TextureNodeHeader* gTextureNodeHeaders,
                   const char* gTextureBuffer);
#endif

#if TN_OUT_OF_LINE_BODIES
// Texel (i, j) as bytes 0..255, wrapped by opts; BC3 when compressed.
TN_OUT_OF_LINE float4 texGetTexel(GLOBAL const char* gTex, u32 compressed, int2 res, int i, int j, uint4 opts)
{
    const int x = wrap(i, opts.x, res.x);
    const int y = wrap(j, opts.y, res.y);
    if (compressed) return u32ToBytes4(TextureDecompress(gTex, (u32)NEXTMULTIPLEOF(res.x, 4) / 4u, x, y));
    return u32ToBytes4(texLoadU32(gTex + 4u * ((u32)x + (u32)y * (u32)res.x)));
}

// Bilinear fetch of one level of resolution res, then gamma. A zero
// resolution reads nothing and gives 0.
TN_OUT_OF_LINE float4 texFetchResImpl(GLOBAL const char* gTexStart, float3 uv, int2 res, uint4 opts,
                                      const TextureNodeHeader* header)
{
    if (res.x <= 0 || res.y <= 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    const float s = uv.x * (float)res.x - 0.5f;
    const float t = uv.y * (float)res.y - 0.5f;
    const float fs = floor(s), ft = floor(t);
    const float di = s - fs, dj = t - ft;
    const int i = texFloorToInt(s), j = texFloorToInt(t);
    float4 c;
    if (header->m_type == TEX_RGBA16F)
    {
        const float4 c00 = texGetTexelHalf(gTexStart, res, i, j, opts);
        const float4 c10 = texGetTexelHalf(gTexStart, res, i + 1, j, opts);
        const float4 c01 = texGetTexelHalf(gTexStart, res, i, j + 1, opts);
        const float4 c11 = texGetTexelHalf(gTexStart, res, i + 1, j + 1, opts);
        c = lerpF4(lerpF4(c00, c10, di), lerpF4(c01, c11, di), dj);
    }
    else if (header->m_type == TEX_RGBA8)
    {
        const u32 compressed = header->m_options & TEX_FLAG_COMPRESSED;
        const float4 c00 = texGetTexel(gTexStart, compressed, res, i, j, opts);
        const float4 c10 = texGetTexel(gTexStart, compressed, res, i + 1, j, opts);
        const float4 c01 = texGetTexel(gTexStart, compressed, res, i, j + 1, opts);
        const float4 c11 = texGetTexel(gTexStart, compressed, res, i + 1, j + 1, opts);
        c = lerpF4(lerpF4(c00, c10, di), lerpF4(c01, c11, di), dj) * (1.f / 255.f);
    }
    else
        c = make_float4(0.f, 0.f, 0.f, 0.f);
    return texApplyGamma(c, header->m_gamma);
}

// The whole texture: full resolution when resident, else the low-resolution
// copy; nearest (opts.z = 1, alpha 1, no gamma) or bilinear.
TN_OUT_OF_LINE float4 texFetchImpl(GLOBAL const char* gTexStart, float3 uv, uint4 opts,
                                   const TextureNodeHeader* header)
{
    const bool resident = (header->m_options & TEX_FLAG_RESIDENT) != 0u;
    const int2 res = resident ? make_int2((int)header->m_resx, (int)header->m_resy)
                              : make_int2((int)header->m_resLowx, (int)header->m_resLowy);
    if (res.x <= 0 || res.y <= 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    if (opts.z != 1u) return texFetchResImpl(gTexStart, uv, res, opts, header);

    const int i = texFloorToInt(uv.x * (float)res.x);
    const int j = texFloorToInt(uv.y * (float)res.y);
    float4 c;
    if (header->m_type == TEX_RGBA16F)
        c = texGetTexelHalf(gTexStart, res, i, j, opts);
    else if (header->m_type == TEX_RGBA8)
        c = texGetTexel(gTexStart, header->m_options & TEX_FLAG_COMPRESSED, res, i, j, opts) * (1.f / 255.f);
    else
        c = make_float4(0.f, 0.f, 0.f, 0.f);
    c.w = 1.f;
    return c;
}

// Trilinear fetch between the two chain levels around lod (clamped to
// [0, MAX_MIP_LEVEL], NaN as 0).
TN_OUT_OF_LINE float4 texFetchLodImpl(GLOBAL const char* gTexStart, float3 uv, float lod, uint4 opts,
                                      const TextureNodeHeader* header)
{
    float level = lod >= 0.f ? lod : 0.f;
    level = fmin(level, (float)MAX_MIP_LEVEL);
    const int n = (int)level;
    const float f = level - (float)n;
    if (header->m_resx == 0 || header->m_resy == 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    const int maxLevel = min((int)header->m_maxMipLevel, (int)MAX_MIP_LEVEL);
    if ((int)header->m_maxMipLevel <= 0) return texFetchImpl(gTexStart, uv, opts, header);
    const int l0 = clamp(n, 0, maxLevel);
    const int l1 = clamp(n + 1, 0, maxLevel);
    const float4 t0 =
        texFetchResImpl(gTexStart + 4u * header->m_mipDataOffsets[l0], uv, texMipRes(header, l0), opts, header);
    if (l1 == l0 || f == 0.f) return t0;
    const float4 t1 =
        texFetchResImpl(gTexStart + 4u * header->m_mipDataOffsets[l1], uv, texMipRes(header, l1), opts, header);
    return t0 + (t1 - t0) * f;
}

// The low-resolution copy of a texture that is not resident, else its chain.
TN_OUT_OF_LINE float4 texFetchLod(u32 texIdx, float3 uv, float lod, uint4 opts,
                                  GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                                  GLOBAL const char* gTextureBuffer)
{
    const TextureNodeHeader header = gTextureNodeHeaders[texIdx];
    GLOBAL const char* gTexStart = gTextureBuffer + header.m_dataOffset;
    if ((header.m_options & TEX_FLAG_RESIDENT) == 0u) return texFetchImpl(gTexStart, uv, opts, &header);
    return texFetchLodImpl(gTexStart, uv, lod, opts, &header);
}
#endif

// The whole texture, clamped and bilinear.
TN_INLINE float4 texFetch(u32 texIdx, float3 uv, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                          GLOBAL const char* gTextureBuffer)
{
    const TextureNodeHeader header = gTextureNodeHeaders[texIdx];
    return texFetchImpl(gTextureBuffer + header.m_dataOffset, uv, make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u),
                        &header);
}

// One texel of level 0 by integer coordinates: no filtering, no gamma.
TN_INLINE float4 texFetchIndex(u32 texIdx, int i, int j, uint4 opts,
                               GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer)
{
    const TextureNodeHeader header = gTextureNodeHeaders[texIdx];
    const int2 res = make_int2((int)header.m_resx, (int)header.m_resy);
    if (res.x <= 0 || res.y <= 0) return make_float4(0.f, 0.f, 0.f, 0.f);
    GLOBAL const char* gTex = gTextureBuffer + header.m_dataOffset + 4u * header.m_mipDataOffsets[0];
    if (header.m_type == TEX_RGBA16F) return texGetTexelHalf(gTex, res, i, j, opts);
    if (header.m_type == TEX_RGBA8)
        return texGetTexel(gTex, header.m_options & TEX_FLAG_COMPRESSED, res, i, j, opts) * (1.f / 255.f);
    return make_float4(0.f, 0.f, 0.f, 0.f);
}

// Level of detail of a hit from its ray cone; a cone without width selects
// the level at which the texture is 128 texels across.
TN_INLINE float texComputeLod(ShaderInputs inputs, const TextureNodeHeader* header)
{
    const float rx = (float)header->m_resx, ry = (float)header->m_resy;
    const float width = inputs.cone.width;
    if (width < FLT_EPSILON) return log2(fmax(rx, ry)) - 7.f;
    return 0.5f * log2(rx * ry * inputs.cone.m_ta_pa) + log2(fabs(width)) -
           log2(fabs(dot3F4(inputs.m_ng, inputs.m_inVec)));
}

// The debug colour of a level of detail.
TN_INLINE float4 lodColor(float lod)
{
    const int k = (int)clamp(lod >= 0.f ? lod : 0.f, 0.f, 6.f);
    switch (k)
    {
    case 0: return make_float4(1.f, 0.f, 0.f, 1.f);
    case 1: return make_float4(0.f, 0.f, 1.f, 1.f);
    case 2: return make_float4(0.f, 1.f, 0.f, 1.f);
    case 3: return make_float4(1.f, 0.f, 1.f, 1.f);
    case 4: return make_float4(0.f, 1.f, 1.f, 1.f);
    case 5: return make_float4(1.f, 1.f, 0.f, 1.f);
    default: return make_float4(1.f, 1.f, 1.f, 1.f);
    }
}

// The tile of a UDIM coordinate: its texture index (TN_INVALID_IDX for none)
// and the in-tile coordinates.
TN_INLINE u32 texUdimTile(u32 texIdx, float3 uv, GLOBAL const TextureNodeHeader* gTextureNodeHeaders,
                          GLOBAL const char* gAuxBuffer, float* di, float* dj)
{
    const float fi = floor(uv.x), fj = floor(uv.y);
    *di = uv.x - fi;
    *dj = uv.y - fj;
    const int i = clamp(texFloorToInt(uv.x), 0, 9);
    const int j = clamp(texFloorToInt(uv.y), 0, 9);
    GLOBAL const char* table = gAuxBuffer + gTextureNodeHeaders[texIdx].m_dataOffset;
    return texLoadU32(table + 4u * (u32)(i + 10 * j));
}

TN_INLINE float4 texUdimFetch(u32 texIdx, float3 uv, ShaderInputs inputs, float mipOffset, uint4 opts,
                              GLOBAL const TextureNodeHeader* gTextureNodeHeaders, GLOBAL const char* gTextureBuffer,
                              GLOBAL const char* gAuxBuffer)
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
    const float4 c = texFetchLod(tile, tuv, lod, opts, gTextureNodeHeaders, gTextureBuffer);
#ifdef SHOW_LOD_ONLY
    return c * lodColor(lod);
#else
    return c;
#endif
}

#endif
