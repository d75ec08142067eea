#ifndef TARNEL_CLKERNELS_TEXTURE_CL
#define TARNEL_CLKERNELS_TEXTURE_CL

// The device texture module: the uploaded textures (one byte buffer holding
// the texels of every texture, one 96-byte header per texture) and the user
// data buffers, passed to kernels and functions as the texture block
// TEXTURE_ARGS / TEXTURE_ARG_LIST. Lookups follow the host textures exactly:
// the 4 x 4 tiled layout of the uncompressed kinds, DXT5 blocks for the
// compressed kind, the wrap modes, bilinear or nearest filtering, the blend
// of two mipmap levels and the texture's gamma on the colour channels. The
// header, the storage kinds and the texel decoding are TextureTexel.h, which
// precedes this text.

#ifndef TN_DATA_BUFFER_HEADER_DEFINED
#define TN_DATA_BUFFER_HEADER_DEFINED
// The header of one user data buffer in gDataBuffers (16 bytes).
typedef struct
{
    uint m_offset;   // first 32-bit value in gDataBuffers
    uint m_channels; // values per element, 1 to 4
    uint m_size;     // element count
    uint m_type;     // 0: 32-bit integers, else floats
} DataBufferHeader;
#endif

#define TEXTURE_ARGS                                                                                       \
    __global const char *gTextures, __global const TextureHeader *gTextureHeaders,                         \
        __global const float *gDataBuffers, __global const DataBufferHeader *gDataBufferHeaders
#define TEXTURE_ARG_LIST gTextures, gTextureHeaders, gDataBuffers, gDataBufferHeaders

#define TEXTURE_MAX_LOD_LEVEL 16

static inline int tex_roundUp4(int v) { return (v + 3) & ~3; }

// The single-precision wrap of the bilinear fast path.
static inline int tex_repeatFloat(int c, int size)
{
    float fc = (float)c, fs = (float)size;
    float r = fc - trunc(fc / fs) * fs;
    if (r < 0.f) r += fs;
    return clamp((int)r, 0, size - 1);
}

// Repeat or mirrored repeat of (x, y) over a level of stored size s, when
// the options ask for one of them; false (nothing moved) otherwise.
static inline bool tex_wrapPeriodic(int* x, int* y, int2 s, uint o)
{
    if (o & TEXTURE_OPT_WRAP_REPEAT)
    {
        *x = tex_wrapRepeat(*x, s.x);
        *y = tex_wrapRepeat(*y, s.y);
        return true;
    }
    if (o & TEXTURE_OPT_WRAP_MIRRORED_REPEAT)
    {
        *x = tex_wrapMirror(*x, s.x);
        *y = tex_wrapMirror(*y, s.y);
        return true;
    }
    return false;
}

// Level index held to the levels the texture has.
static inline int tex_clampLevel(__global const TextureHeader* h, int level)
{
    int levels = h->m_maxLodLevel > 0 ? (int)h->m_maxLodLevel : 1;
    return clamp(level, 0, levels - 1);
}

// Stored size of a level: the true size raised to multiples of 4.
static inline int2 tex_levelSize(__global const TextureHeader* h, int level)
{
    return (int2)(tex_roundUp4((int)h->m_width >> level), tex_roundUp4((int)h->m_height >> level));
}

// One texel of an uncompressed level by element index.
static inline float4 tex_readElement(__global const char* data, int type, uint index)
{
    return tex_decodeTexel(data + (ulong)index * tex_texelBytes(type), type);
}

// Texel (x, y) of a compressed level, with the compressed kind's wrap rules.
static inline float4 tex_getBc(__global const char* gTextures, __global const TextureHeader* h, int x, int y, int level)
{
    int2 s = tex_levelSize(h, level);
    if (s.x <= 0 || s.y <= 0) return (float4)(0.f);
    uint o = h->m_options;
    if (!tex_wrapPeriodic(&x, &y, s, o))
    {
        if (o & TEXTURE_OPT_WRAP_CLAMP_TO_BORDER)
        {
            if (x < 0 || y < 0 || x >= s.x || y >= s.y) return (float4)(0.f);
        }
        else if (o & (TEXTURE_OPT_WRAP_CLAMP_ZERO | TEXTURE_OPT_WRAP_CLAMP_ONE))
        {
            int lw = (int)h->m_width >> level, lh = (int)h->m_height >> level;
            if (x < 0 || y < 0 || x >= lw || y >= lh) return (float4)((o & TEXTURE_OPT_WRAP_CLAMP_ZERO) ? 0.f : 1.f);
        }
    }
    x = clamp(x, 0, s.x - 1);
    y = clamp(y, 0, s.y - 1);
    ulong block = (ulong)(x >> 2) + (ulong)(s.x / 4) * (ulong)(y >> 2);
    return tex_bcDecode(gTextures + h->m_offset + h->m_lodOffsetTable[level] + 16u * block, x, y);
}

// Texel (x, y) of an uncompressed level, with the wrap rules of a single read.
static inline float4 tex_getTiled(__global const char* gTextures, __global const TextureHeader* h, int x, int y, int level)
{
    int w = (int)h->m_width >> level, hh = (int)h->m_height >> level;
    int2 s = tex_levelSize(h, level);
    uint o = h->m_options;
    if (!tex_wrapPeriodic(&x, &y, s, o))
    {
        bool outside = x < 0 || y < 0 || x >= w || y >= hh;
        if (o & (TEXTURE_OPT_WRAP_CLAMP_TO_BORDER | TEXTURE_OPT_WRAP_CLAMP_ZERO))
        {
            if (outside) return (float4)(0.f);
        }
        else if (o & TEXTURE_OPT_WRAP_CLAMP_ONE)
        {
            if (outside) return (float4)(1.f);
        }
        else
        {
            // Clamp to the edge, also for a word without any wrap bit.
            x = clamp(x, 0, s.x - 1);
            y = clamp(y, 0, s.y - 1);
        }
    }
    return tex_readElement(gTextures + h->m_offset + h->m_lodOffsetTable[level], h->m_type, tex_tiledIndex(x, y, s));
}

static inline float4 tex_get(__global const char* gTextures, __global const TextureHeader* h, int x, int y, int level)
{
    return h->m_type == TEXTURE_TYPE_RGBA8_BC ? tex_getBc(gTextures, h, x, y, level)
                                              : tex_getTiled(gTextures, h, x, y, level);
}

// The filtered texel at (u, v) of one level (clamped to the levels there are).
static inline float4 Texture_fetchLevel(int index, float u, float v, int level, TEXTURE_ARGS)
{
    __global const TextureHeader* h = gTextureHeaders + index;
    if (h->m_width == 0u || h->m_height == 0u || h->m_type > TEXTURE_TYPE_R16F) return (float4)(0.f);
    level = tex_clampLevel(h, level);
    int2 s = tex_levelSize(h, level);
    float x = tex_clampCoord(u * (float)s.x), y = tex_clampCoord(v * (float)s.y);
    uint o = h->m_options;
    if (!(o & TEXTURE_OPT_FILTER_LINEAR)) return tex_get(gTextures, h, (int)floor(x), (int)floor(y), level);
    x -= 0.5f;
    y -= 0.5f;
    float fx0 = floor(x), fy0 = floor(y);
    float fx = x - fx0, fy = y - fy0;
    int x0 = (int)fx0, y0 = (int)fy0;
    float w0 = (1.f - fx) * (1.f - fy), w1 = fx * (1.f - fy), w2 = (1.f - fx) * fy, w3 = fx * fy;
    const uint borderBits = TEXTURE_OPT_WRAP_MIRRORED_REPEAT | TEXTURE_OPT_WRAP_CLAMP_TO_BORDER |
                            TEXTURE_OPT_WRAP_CLAMP_ZERO | TEXTURE_OPT_WRAP_CLAMP_ONE;
    if (h->m_type == TEXTURE_TYPE_RGBA8_BC || (o & borderBits))
    {
        return w0 * tex_get(gTextures, h, x0, y0, level) + w1 * tex_get(gTextures, h, x0 + 1, y0, level) +
               w2 * tex_get(gTextures, h, x0, y0 + 1, level) + w3 * tex_get(gTextures, h, x0 + 1, y0 + 1, level);
    }
    // Repeat, or clamp to the edge (also for a word without wrap bits).
    bool repeat = (o & TEXTURE_OPT_WRAP_REPEAT) != 0u;
    int xa = repeat ? tex_repeatFloat(x0, s.x) : clamp(x0, 0, s.x - 1);
    int xb = repeat ? tex_repeatFloat(x0 + 1, s.x) : clamp(x0 + 1, 0, s.x - 1);
    int ya = repeat ? tex_repeatFloat(y0, s.y) : clamp(y0, 0, s.y - 1);
    int yb = repeat ? tex_repeatFloat(y0 + 1, s.y) : clamp(y0 + 1, 0, s.y - 1);
    __global const char* data = gTextures + h->m_offset + h->m_lodOffsetTable[level];
    int type = h->m_type;
    return w0 * tex_readElement(data, type, tex_tiledIndex(xa, ya, s)) +
           w1 * tex_readElement(data, type, tex_tiledIndex(xb, ya, s)) +
           w2 * tex_readElement(data, type, tex_tiledIndex(xa, yb, s)) +
           w3 * tex_readElement(data, type, tex_tiledIndex(xb, yb, s));
}

// Level of detail from the texture-space footprint (dTdx, dTdy); by size
// alone when dTdx is zero.
static inline float Texture_computeLod(int index, float2 dTdx, float2 dTdy, TEXTURE_ARGS)
{
    __global const TextureHeader* h = gTextureHeaders + index;
    int highest = min((int)h->m_maxLodLevel, (int)h->m_lodMax) - 1;
    if (dTdx.x == 0.f && dTdx.y == 0.f)
    {
        int lod = 0;
        int n = max((int)h->m_width, (int)h->m_height);
        for (int k = 0; k < 3 && lod < highest && n > 512; ++k)
        {
            ++lod;
            n >>= 1;
        }
        return (float)lod;
    }
    float w = (float)h->m_width, hh = (float)h->m_height;
    float ax = dTdx.x * w, ay = dTdx.y * w;
    float bx = dTdy.x * hh, by = dTdy.y * hh;
    float len = fmax(sqrt(ax * ax + ay * ay), sqrt(bx * bx + by * by));
    float lod = log2(len);
    lod = isnan(lod) ? 0.f : clamp(lod, 0.f, 16.f);
    lod += h->m_lodOffset;
    if (isnan(lod)) lod = 0.f;
    return clamp(lod, 0.f, (float)max(highest, 0));
}

// The colour at (u, v), blended between the two levels around lod, with the
// texture's gamma.
static inline float4 Texture_fetchLod(int index, float u, float v, float lod, TEXTURE_ARGS)
{
    __global const TextureHeader* h = gTextureHeaders + index;
    float4 c;
    if (h->m_maxLodLevel <= 1)
        c = Texture_fetchLevel(index, u, v, 0, TEXTURE_ARG_LIST);
    else
    {
        // Below level 0 is level 0: no extrapolation past the finest level.
        lod = isnan(lod) ? 0.f : clamp(lod, 0.f, (float)TEXTURE_MAX_LOD_LEVEL);
        int i = (int)lod;
        float f = lod - (float)i;
        float4 a = Texture_fetchLevel(index, u, v, i, TEXTURE_ARG_LIST);
        float4 b = Texture_fetchLevel(index, u, v, i + 1, TEXTURE_ARG_LIST);
        c = a * (1.f - f) + b * f;
    }
    return Texture_applyGamma(c, h->m_gamma);
}

// The unfiltered-level colour at (u, v) of level 0 with the texture's gamma.
static inline float4 Texture_fetch(int index, float u, float v, TEXTURE_ARGS)
{
    return Texture_applyGamma(Texture_fetchLevel(index, u, v, 0, TEXTURE_ARG_LIST), gTextureHeaders[index].m_gamma);
}

#endif
