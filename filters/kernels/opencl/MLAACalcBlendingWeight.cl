// Morphological anti-aliasing, blending weights: for each pixel with an
// edge on its top (or left) side, the length of the edge line through it
// and the crossing edges at the line's ends give, from the lookup tables,
// how much of the pixel and of its neighbour across the edge the ideal
// (revectorised) edge covers. Diagonal staircases are tried first. Edges
// are rows 0 ... H - 1 of the edge buffer (x: left edge, y: top edge), the
// weights go to rows H ... 2H - 1 (x, y: top edge; z, w: left edge).
#define MLAA_SEARCH_STEPS 15
#define MLAA_MAX_DISTANCE 30.0f
#define MLAA_DIAG_STEPS 7
#define MLAA_SEARCH_SIDE 165
#define MLAA_AREA_WIDTH 160
#define MLAA_AREA_ROWS 80

typedef struct
{
    const __global float4* edges;
    int2 size;
    float2 rcp;
} MlaaEdges;

// Bilinear sample of the edge image at normalised coordinates, texels
// clamped to the image.
static inline float2 mlaaFetch(const MlaaEdges* m, float2 uv)
{
    const float2 p = uv * convert_float2(m->size) - 0.5f;
    const float2 base = floor(p);
    const float2 f = p - base;
    const int x0 = clamp((int)base.x, 0, m->size.x - 1), x1 = clamp((int)base.x + 1, 0, m->size.x - 1);
    const int y0 = clamp((int)base.y, 0, m->size.y - 1), y1 = clamp((int)base.y + 1, 0, m->size.y - 1);
    const size_t w = (size_t)m->size.x;
    const float2 a = m->edges[(size_t)y0 * w + x0].xy, b = m->edges[(size_t)y0 * w + x1].xy;
    const float2 c = m->edges[(size_t)y1 * w + x0].xy, d = m->edges[(size_t)y1 * w + x1].xy;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// The searches along an edge line, two pixels per step between two edge
// texels; the signed distance to the line's end in pixels.
static inline float mlaaSearch(const MlaaEdges* m, float2 t, float2 step, int component, float sign)
{
    float2 coord = t + 1.5f * step;
    float e = 0.0f;
    int i = 0;
    for (; i < MLAA_SEARCH_STEPS; ++i) {
        const float2 v = mlaaFetch(m, coord);
        e = component == 0 ? v.x : v.y;
        if (e < 0.95f)
            break;
        coord += 2.0f * step;
    }
    return sign * min(2.0f * (float)i + 2.0f * e, MLAA_MAX_DISTANCE);
}

static inline float2 mlaaOrthogonalArea(const __global float2* searchMap, float d1, float d2, float e1, float e2)
{
    const float2 p = 33.0f * round(4.0f * (float2)(e1, e2)) + (float2)(d1, d2);
    const float2 q = p / 164.0f;
    const int x = clamp((int)(q.x * 165.0f), 0, MLAA_SEARCH_SIDE - 1);
    const int y = clamp((int)(q.y * 165.0f), 0, MLAA_SEARCH_SIDE - 1);
    return searchMap[y * MLAA_SEARCH_SIDE + x];
}

static inline float2 mlaaDiagonalArea(const __global float2* areaMap, float d1, float d2, float2 cc)
{
    const int x = clamp((int)(20.0f * cc.x + d1 + 80.0f), 0, MLAA_AREA_WIDTH - 1);
    const int y = clamp((int)(20.0f * cc.y + d2), 0, MLAA_AREA_ROWS - 1);
    return areaMap[y * MLAA_AREA_WIDTH + x];
}

static inline float2 mlaaDecode(float2 e)
{
    e.x = e.x * fabs(5.0f * e.x - 3.75f);
    return round(e);
}

// Steps along a diagonal while both edges of the staircase continue; the
// step count, the mean of the last pair of edges and that pair.
static inline float2 mlaaSearchDiag(const MlaaEdges* m, float2 t, float2 dir, bool second, float2* last)
{
    float4 coord = (float4)(t, -1.0f, 1.0f);
    if (second)
        coord.x += 0.25f * m->rcp.x;
    float2 e = (float2)(0.0f);
    while (coord.z < (float)MLAA_DIAG_STEPS && coord.w > 0.9f) {
        coord.xy += m->rcp * dir;
        coord.z += 1.0f;
        e = mlaaFetch(m, coord.xy);
        if (second)
            e = mlaaDecode(e);
        coord.w = (e.x + e.y) * 0.5f;
    }
    *last = e;
    return coord.zw;
}

static inline float2 mlaaDiagonalWeights(const MlaaEdges* m, const __global float2* areaMap, float2 t, float2 e)
{
    float2 weights = (float2)(0.0f);
    float4 d;
    float2 last, r;
    if (e.x > 0.0f) {
        r = mlaaSearchDiag(m, t, (float2)(-1.0f, 1.0f), false, &last);
        d.x = r.x + (last.y > 0.9f ? 1.0f : 0.0f);
        d.z = r.y;
    } else {
        d.x = 0.0f;
        d.z = 0.0f;
    }
    r = mlaaSearchDiag(m, t, (float2)(1.0f, -1.0f), false, &last);
    d.y = r.x;
    d.w = r.y;
    if (d.x + d.y > 2.0f) {
        float4 c;
        c.xy = mlaaFetch(m, t + m->rcp * (float2)(-d.x + 0.25f - 1.0f, d.x));
        c.zw = mlaaFetch(m, t + m->rcp * (float2)(d.y + 1.0f, -d.y - 0.25f));
        c.xy = mlaaDecode(c.xy);
        c.zw = mlaaDecode(c.zw);
        c = c.yxwz;
        float2 cc = 2.0f * (float2)(c.x, c.z) + (float2)(c.y, c.w);
        if (d.z >= 0.9f)
            cc.x = 0.0f;
        if (d.w >= 0.9f)
            cc.y = 0.0f;
        weights += mlaaDiagonalArea(areaMap, d.x, d.y, cc);
    }

    r = mlaaSearchDiag(m, t, (float2)(-1.0f, -1.0f), true, &last);
    d.x = r.x;
    d.z = r.y;
    if (mlaaFetch(m, t + m->rcp * (float2)(1.0f, 0.0f)).x > 0.0f) {
        r = mlaaSearchDiag(m, t, (float2)(1.0f, 1.0f), true, &last);
        d.y = r.x + (last.y > 0.9f ? 1.0f : 0.0f);
        d.w = r.y;
    } else {
        d.y = 0.0f;
        d.w = 0.0f;
    }
    if (d.x + d.y > 2.0f) {
        float4 c;
        c.x = mlaaFetch(m, t + m->rcp * (float2)(-d.x - 1.0f, -d.x)).y;
        c.y = mlaaFetch(m, t + m->rcp * (float2)(-d.x, -d.x - 1.0f)).x;
        c.zw = mlaaFetch(m, t + m->rcp * (float2)(d.y + 1.0f, d.y)).yx;
        float2 cc = 2.0f * (float2)(c.x, c.z) + (float2)(c.y, c.w);
        if (d.z >= 0.9f)
            cc.x = 0.0f;
        if (d.w >= 0.9f)
            cc.y = 0.0f;
        weights += mlaaDiagonalArea(areaMap, d.x, d.y, cc).yx;
    }
    return weights;
}

__kernel void CalcBlendingWeightKernel(__global const float4* edges, __global const float2* areaMap,
                                       __global const float2* searchMap, __global float4* weights, int2 size)
{
    const int2 coord = (int2)((int)get_global_id(0), (int)get_global_id(1));
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    MlaaEdges m;
    m.edges = edges;
    m.size = size;
    m.rcp = 1.0f / convert_float2(size);
    const float2 t = (convert_float2(coord) + 0.5f) * m.rcp;
    const float2 e = edges[(size_t)coord.y * (size_t)size.x + (size_t)coord.x].xy;
    float4 w = (float4)(0.0f);
    bool leftDone = false;
    if (e.y > 0.0f) {
        const float2 diagonal = mlaaDiagonalWeights(&m, areaMap, t, e);
        if (diagonal.x == 0.0f && diagonal.y == 0.0f) {
            const float dl = mlaaSearch(&m, t, (float2)(-m.rcp.x, 0.0f), 1, -1.0f);
            const float dr = mlaaSearch(&m, t, (float2)(m.rcp.x, 0.0f), 1, 1.0f);
            const float e1 = mlaaFetch(&m, t + m.rcp * (float2)(dl, -0.25f)).x;
            const float e2 = mlaaFetch(&m, t + m.rcp * (float2)(dr + 1.0f, -0.25f)).x;
            w.xy = mlaaOrthogonalArea(searchMap, fabs(dl), fabs(dr), e1, e2);
        } else {
            w.xy = diagonal;
            leftDone = true;
        }
    }
    if (e.x > 0.0f && !leftDone) {
        const float du = mlaaSearch(&m, t, (float2)(0.0f, -m.rcp.y), 0, -1.0f);
        const float dd = mlaaSearch(&m, t, (float2)(0.0f, m.rcp.y), 0, 1.0f);
        const float e1 = mlaaFetch(&m, t + m.rcp * (float2)(-0.25f, du)).y;
        const float e2 = mlaaFetch(&m, t + m.rcp * (float2)(-0.25f, dd + 1.0f)).y;
        w.zw = mlaaOrthogonalArea(searchMap, fabs(du), fabs(dd), e1, e2);
    }
    weights[((size_t)coord.y + (size_t)size.y) * (size_t)size.x + (size_t)coord.x] = w;
}
