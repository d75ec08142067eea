#ifndef TARNEL_CLKERNELS_TEXTURETEXEL_H
#define TARNEL_CLKERNELS_TEXTURETEXEL_H

// The texel layout both texture readers share: the in-core fetch (Texture.cl,
// texels in one device buffer) and the out-of-core fetch (TextureOoc.h,
// texels paged in through the texture cache). It holds the texture header,
// the storage kinds and sampler bits, the tiled element order, the periodic
// wraps and the decoding of one stored texel; where the bytes come from and
// what happens at the edges is each reader's own.

// The header of one texture (the host's GpuTextureHeader).
typedef struct
{
    ulong m_offset;        // first byte of the texture's data
    ushort m_type;         // TEXTURE_TYPE_*
    ushort m_options;      // TEXTURE_OPT_* bits
    float m_gamma;         // 1: linear
    uint m_width;          // level 0, a multiple of 4
    uint m_height;
    uchar m_maxLodLevel;   // levels stored and read (1 without mipmaps)
    uchar m_lodMax;        // highest level the level-of-detail choice may pick, plus 1
    ushort m_pad0;
    float m_lodOffset;     // added to the chosen level
    uint m_lodOffsetTable[16]; // byte offset of each level from m_offset
} TextureHeader;

// Storage kinds.
#define TEXTURE_TYPE_RGBA32F 0
#define TEXTURE_TYPE_RGBA16F 1
#define TEXTURE_TYPE_RGBA8 2
#define TEXTURE_TYPE_RGBA8_BC 3
#define TEXTURE_TYPE_R8 4
#define TEXTURE_TYPE_R16F 5

// Sampler option bits.
#define TEXTURE_OPT_FILTER_LINEAR 2u
#define TEXTURE_OPT_WRAP_REPEAT 4u
#define TEXTURE_OPT_WRAP_MIRRORED_REPEAT 8u
#define TEXTURE_OPT_WRAP_CLAMP_TO_EDGE 16u
#define TEXTURE_OPT_WRAP_CLAMP_TO_BORDER 32u
#define TEXTURE_OPT_WRAP_CLAMP_ZERO 64u
#define TEXTURE_OPT_WRAP_CLAMP_ONE 128u
// 0.95 of the largest 32-bit integer: keeps floor() of a coordinate in range.
#define TEXTURE_COORD_LIMIT 2040109440.f

static inline float tex_clampCoord(float c) { return c > -TEXTURE_COORD_LIMIT ? fmin(c, TEXTURE_COORD_LIMIT) : -TEXTURE_COORD_LIMIT; }

static inline int tex_wrapRepeat(int c, int size)
{
    int r = c % size;
    return r < 0 ? r + size : r;
}

static inline int tex_wrapMirror(int c, int size)
{
    long period = 2 * (long)size;
    long r = (long)c % period;
    if (r < 0) r += period;
    return (int)(r >= size ? period - 1 - r : r);
}

static inline float4 tex_unpackRgba8(uint t)
{
    const float s = 0.003921569f;
    return (float4)((float)(t & 0xffu) * s, (float)((t >> 8) & 0xffu) * s, (float)((t >> 16) & 0xffu) * s,
                    (float)(t >> 24) * s);
}

// Bytes of one element of an uncompressed kind (1 for any other kind).
static inline uint tex_texelBytes(int type)
{
    switch (type)
    {
    case TEXTURE_TYPE_RGBA32F: return 16u;
    case TEXTURE_TYPE_RGBA16F: return 8u;
    case TEXTURE_TYPE_RGBA8: return 4u;
    case TEXTURE_TYPE_R16F: return 2u;
    default: return 1u;
    }
}

// The element stored at p, of an uncompressed kind: one channel reads as
// (v, v, v, v), a kind without elements (block-compressed, unknown) as zero.
static inline float4 tex_decodeTexel(__global const char* p, int type)
{
    switch (type)
    {
    case TEXTURE_TYPE_RGBA32F: return vload4(0, (__global const float*)p);
    case TEXTURE_TYPE_RGBA16F: return vload_half4(0, (__global const half*)p);
    case TEXTURE_TYPE_RGBA8:
    {
        __global const uchar* b = (__global const uchar*)p;
        return tex_unpackRgba8((uint)b[0] | ((uint)b[1] << 8) | ((uint)b[2] << 16) | ((uint)b[3] << 24));
    }
    case TEXTURE_TYPE_R8:
    {
        float v = (float)((__global const uchar*)p)[0] / 255.f;
        return (float4)(v);
    }
    case TEXTURE_TYPE_R16F:
    {
        float v = vload_half(0, (__global const half*)p);
        return (float4)(v);
    }
    default: return (float4)(0.f);
    }
}

// Element index of (x, y) in a tiled level of stored size s: 4 x 4 tiles in
// row order, the texels of a tile in row order.
static inline uint tex_tiledIndex(int x, int y, int2 s)
{
    uint ux = (uint)min(x, s.x - 1), uy = (uint)min(y, s.y - 1);
    return 16u * ((uy >> 2) * ((uint)s.x / 4u) + (ux >> 2)) + (ux & 3u) + 4u * (uy & 3u);
}

// One DXT5 colour field from its endpoints and 2-bit index.
static inline uint tex_bcField(uint f0, uint f1, uint j, bool four)
{
    if (j == 0u) return f0;
    if (j == 1u) return f1;
    if (j == 2u) return four ? (2u * f0 + f1) / 3u : (f0 + f1) / 2u;
    return four ? (f0 + 2u * f1) / 3u : 0u;
}

static inline uint tex_bcAlpha(uint a0, uint a1, uint i)
{
    if (i == 0u) return a0;
    if (i == 1u) return a1;
    if (a0 > a1) return (a0 * (8u - i) + a1 * (i - 1u)) / 7u;
    if (i == 6u) return 0u;
    if (i == 7u) return 255u;
    return (a0 * (6u - i) + a1 * (i - 1u)) / 5u;
}

// Texel (x, y) of a 16-byte DXT5 block.
static inline float4 tex_bcDecode(__global const char* block, int x, int y)
{
    uint4 b = vload4(0, (__global const uint*)block);
    uint texel = (uint)(((y & 3) << 2) | (x & 3));
    uint a0 = b.x & 0xffu, a1 = (b.x >> 8) & 0xffu;
    ulong alphaIndices = ((ulong)b.y << 16) | (ulong)(b.x >> 16);
    uint alpha = tex_bcAlpha(a0, a1, (uint)(alphaIndices >> (3u * texel)) & 7u);
    uint c0 = b.z & 0xffffu, c1 = b.z >> 16;
    uint j = (b.w >> (2u * texel)) & 3u;
    bool four = c0 > c1;
    uint r = tex_bcField(c0 >> 11, c1 >> 11, j, four);
    uint g = tex_bcField((c0 >> 5) & 0x3fu, (c1 >> 5) & 0x3fu, j, four);
    uint bl = tex_bcField(c0 & 0x1fu, c1 & 0x1fu, j, four);
    uint packed = ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((bl << 3) | (bl >> 2)) << 16) | (alpha << 24);
    return tex_unpackRgba8(packed);
}


// The texture's gamma applied to the colour channels.
static inline float4 Texture_applyGamma(float4 c, float gamma)
{
    if (gamma > 0.f && gamma != 1.f)
    {
        c.x = pow(c.x, gamma);
        c.y = pow(c.y, gamma);
        c.z = pow(c.z, gamma);
    }
    return c;
}

#endif
