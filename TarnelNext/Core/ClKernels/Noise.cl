#line 2 "Noise.cl"
// Gradient noise (the improved lattice noise: quintic fade, twelve edge
// gradients plus four repeats) in two and three dimensions, and its fractal
// sum.
#ifndef TNN_NOISE_CL
#define TNN_NOISE_CL

#define NOISE_P_MASK 255
#define NOISE_G_MASK 15
#define NOISE_G_VECSIZE 4

#ifdef CPU_IMPLEMENTATION
#define TNN_NOISE_TABLE inline constexpr
#else
#define TNN_NOISE_TABLE __constant
#endif

// The reference permutation, written twice so that lattice sums need no
// wrap.
TNN_NOISE_TABLE int P[512] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225,
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148,
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32,
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122,
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54,
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64,
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212,
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213,
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104,
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241,
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157,
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93,
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225,
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148,
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32,
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122,
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54,
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64,
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212,
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213,
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104,
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241,
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157,
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93,
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
};

// Gradients of four floats (w = 0).
TNN_NOISE_TABLE float G[64] = {
    1.f, 1.f, 0.f, 0.f,
    -1.f, 1.f, 0.f, 0.f,
    1.f, -1.f, 0.f, 0.f,
    -1.f, -1.f, 0.f, 0.f,
    1.f, 0.f, 1.f, 0.f,
    -1.f, 0.f, 1.f, 0.f,
    1.f, 0.f, -1.f, 0.f,
    -1.f, 0.f, -1.f, 0.f,
    0.f, 1.f, 1.f, 0.f,
    0.f, -1.f, 1.f, 0.f,
    0.f, 1.f, -1.f, 0.f,
    0.f, -1.f, -1.f, 0.f,
    1.f, 1.f, 0.f, 0.f,
    -1.f, 1.f, 0.f, 0.f,
    0.f, -1.f, 1.f, 0.f,
    0.f, -1.f, -1.f, 0.f,
};

TN_INLINE float mix1d(float a, float b, float t) { return a + t * (b - a); }
TN_INLINE float2 mix2d(float2 a, float2 b, float t) { return a + (b - a) * t; }
TN_INLINE float4 mix3d(float4 a, float4 b, float t) { return a + (b - a) * t; }

TN_INLINE float smooth(float t) { return t * t * t * (t * (t * 6.f - 15.f) + 10.f); }

TN_INLINE int lattice2d(int2 i) { return P[i.x + P[i.y]]; }
TN_INLINE int lattice3d(int4 i) { return P[i.x + P[i.y + P[i.z]]]; }

TN_INLINE float tnGradient2d(int2 i, float2 v)
{
    const int k = (lattice2d(i) & NOISE_G_MASK) * NOISE_G_VECSIZE;
    return v.x * G[k] + v.y * G[k + 1];
}

TN_INLINE float tnGradient3d(int4 i, float4 v)
{
    const int k = (lattice3d(i) & NOISE_G_MASK) * NOISE_G_VECSIZE;
    return v.x * G[k] + v.y * G[k + 1] + v.z * G[k + 2];
}

// Lattice cell of a coordinate: floor, wrapped to the table.
TN_INLINE int tnNoiseCell(float x)
{
    const float c = fmin(fmax(floor(x), -2147483648.f), 2147483520.f);
    return (c == c ? (int)c : 0) & NOISE_P_MASK;
}

TN_INLINE float sgnoise2d(float2 p)
{
    const int2 c = make_int2(tnNoiseCell(p.x), tnNoiseCell(p.y));
    const float2 f = make_float2(p.x - floor(p.x), p.y - floor(p.y));
    const float n00 = tnGradient2d(c, f);
    const float n10 = tnGradient2d(make_int2(c.x + 1, c.y), make_float2(f.x - 1.f, f.y));
    const float n01 = tnGradient2d(make_int2(c.x, c.y + 1), make_float2(f.x, f.y - 1.f));
    const float n11 = tnGradient2d(make_int2(c.x + 1, c.y + 1), make_float2(f.x - 1.f, f.y - 1.f));
    const float sx = smooth(f.x);
    return mix1d(mix1d(n00, n10, sx), mix1d(n01, n11, sx), smooth(f.y));
}

TN_INLINE float sgnoise3d(float4 p)
{
    const int4 c = make_int4(tnNoiseCell(p.x), tnNoiseCell(p.y), tnNoiseCell(p.z), 0);
    const float4 f = make_float4(p.x - floor(p.x), p.y - floor(p.y), p.z - floor(p.z), 0.f);
    float n[8];
    for (int k = 0; k < 8; k++)
    {
        const int dx = k & 1, dy = (k >> 1) & 1, dz = (k >> 2) & 1;
        n[k] = tnGradient3d(make_int4(c.x + dx, c.y + dy, c.z + dz, 0),
                            make_float4(f.x - (float)dx, f.y - (float)dy, f.z - (float)dz, 0.f));
    }
    const float sx = smooth(f.x), sy = smooth(f.y), sz = smooth(f.z);
    const float y0 = mix1d(mix1d(n[0], n[1], sx), mix1d(n[2], n[3], sx), sy);
    const float y1 = mix1d(mix1d(n[4], n[5], sx), mix1d(n[6], n[7], sx), sy);
    return mix1d(y0, y1, sz);
}

// Sum of (int)octaves octaves, unnormalised; a lacunarity of exactly 1
// becomes 2 and a diminish of exactly 1 becomes 0.5.
TN_INLINE float PerlinFractalFBM3d(float4 p, float amplitude, float octaves, float lacunarity, float diminish)
{
    if (lacunarity == 1.f) lacunarity = 2.f;
    if (diminish == 1.f) diminish = 0.5f;
    const int n = (int)clamp(octaves, 0.f, 64.f);
    float sum = 0.f;
    float frequency = 1.f;
    for (int i = 0; i < n; i++)
    {
        sum += amplitude * sgnoise3d(p * frequency);
        amplitude *= diminish;
        frequency *= lacunarity;
    }
    return sum;
}

#define sl_snoise2d(a, b) sgnoise2d(make_float2((a), (b)))
#define sl_snoise3d(a, b, c) sgnoise3d(make_float4((a), (b), (c), 0.f))

#endif
