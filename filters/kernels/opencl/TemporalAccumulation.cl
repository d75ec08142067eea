// Screen-space motion, temporal accumulation of colour and moments, and the
// hand-over of this run's state to the next. The state buffer holds seven
// planes of width x height four-component values (the positions' size):
// previous positions, normals and mesh ids, moments and colour read by this
// run, moments and colour written by it.

#define PLANE_PREV_POSITIONS 0
#define PLANE_PREV_NORMALS 1
#define PLANE_PREV_MESH_IDS 2
#define PLANE_MOMENTS_IN 3
#define PLANE_COLORS_IN 4
#define PLANE_MOMENTS_OUT 5
#define PLANE_COLORS_OUT 6

// Row-major 4x4 matrix times column vector.
static inline float4 MatrixTimes(float16 m, float4 v)
{
    return (float4)(dot(m.s0123, v), dot(m.s4567, v), dot(m.s89ab, v), dot(m.scdef, v));
}

static inline float2 ToScreen(float4 clip)
{
    return (float2)(clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * -0.5f + 0.5f);
}

#ifdef MOTION_BUFFER
__kernel void GenerateMotionBuffer(srcBufferType(positions), dstBufferType(motion), float16 prev_view_projection,
                                   float16 view_projection)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(positions));
    const float4 p = convert_float4(ReadPixel(positions, coord.x, coord.y));
    const float3 position = p.xyz / max(p.w, 1.0f);
    if (length(position) == 0.0f) {
        WritePixel(motion, coord.x, coord.y, (float4)(0.0f, 0.0f, 0.0f, 1.0f));
        return;
    }
    const float4 world = (float4)(position, 1.0f);
    const float2 screen = ToScreen(MatrixTimes(view_projection, world));
    const float2 prevScreen = ToScreen(MatrixTimes(prev_view_projection, world));
    WritePixel(motion, coord.x, coord.y, (float4)(prevScreen - screen, 0.0f, 1.0f));
}
#endif

#ifdef TEMPORAL_ACCUMULATION
#define HALF_WINDOW 3
#define FRAME_BLEND_ALPHA 0.2f
#define DENOM_EPS 1e-5f
#define NORMAL_THRESHOLD 0.70710678f
#define TILE (BLOCK_SIZE + 2 * HALF_WINDOW)

static inline float4 PlaneAt(__global const vec4* buff, int plane, int2 size, int x, int y)
{
    x = clamp(x, 0, size.x - 1);
    y = clamp(y, 0, size.y - 1);
    return convert_float4(buff[(size_t)plane * size.x * size.y + (size_t)y * size.x + x]);
}

static inline float4 PlaneBilinear(__global const vec4* buff, int plane, int2 size, float2 uv)
{
    const int2 b = fwxBilinearBase(uv, size);
    const float2 f = fwxBilinearFraction(uv, size);
    const float4 top = mix(PlaneAt(buff, plane, size, b.x, b.y), PlaneAt(buff, plane, size, b.x + 1, b.y), f.x);
    const float4 bottom =
        mix(PlaneAt(buff, plane, size, b.x, b.y + 1), PlaneAt(buff, plane, size, b.x + 1, b.y + 1), f.x);
    return mix(top, bottom, f.y);
}

static inline bool HasNaN(float4 v) { return isnan(v.x) || isnan(v.y) || isnan(v.z) || isnan(v.w); }

static inline float3 Divided(float4 v) { return v.xyz / max(1.0f, v.w); }

__kernel void TemporalAccumulation(srcBufferType(colors), srcBufferType(positions), srcBufferType(normals),
                                   srcBufferType(meshIds), srcBufferType(motions), dstBufferType(outVariances),
                                   dstBufferType(outColors), __global vec4* buff)
{
    __local float4 localColors[TILE * TILE];
    __local float4 localNormals[TILE * TILE];
    __local float4 localPositions[TILE * TILE];
    const int2 size = GET_BUFFER_SIZE(positions);
    const int ox = (int)get_group_id(0) * BLOCK_SIZE - HALF_WINDOW;
    const int oy = (int)get_group_id(1) * BLOCK_SIZE - HALF_WINDOW;
    const int lid = (int)(get_local_id(1) * get_local_size(0) + get_local_id(0));
    const int step = (int)(get_local_size(0) * get_local_size(1));
    for (int i = lid; i < TILE * TILE; i += step) {
        const int sx = clamp(ox + i % TILE, 0, size.x - 1);
        const int sy = clamp(oy + i / TILE, 0, size.y - 1);
        localColors[i] = convert_float4(ReadPixel(colors, sx, sy));
        localNormals[i] = convert_float4(ReadPixel(normals, sx, sy));
        localPositions[i] = convert_float4(ReadPixel(positions, sx, sy));
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    if (x >= size.x || y >= size.y)
        return;
#define LOCAL_AT(array, px, py) array[(clamp((py), 0, size.y - 1) - oy) * TILE + (clamp((px), 0, size.x - 1) - ox)]
    const float4 position4 = LOCAL_AT(localPositions, x, y);
    const float3 position = position4.xyz;
    const float3 normal = normalize(LOCAL_AT(localNormals, x, y).xyz);
    const float4 colour = LOCAL_AT(localColors, x, y);
    const int meshId = (int)convert_float4(ReadPixel(meshIds, x, y)).x;

    const float4 dX = (LOCAL_AT(localPositions, x - 1, y - 1) - LOCAL_AT(localPositions, x + 1, y - 1)) +
                      2.0f * (LOCAL_AT(localPositions, x - 1, y) - LOCAL_AT(localPositions, x + 1, y)) +
                      (LOCAL_AT(localPositions, x - 1, y + 1) - LOCAL_AT(localPositions, x + 1, y + 1));
    const float4 dY = (LOCAL_AT(localPositions, x - 1, y - 1) - LOCAL_AT(localPositions, x - 1, y + 1)) +
                      2.0f * (LOCAL_AT(localPositions, x, y - 1) - LOCAL_AT(localPositions, x, y + 1)) +
                      (LOCAL_AT(localPositions, x + 1, y - 1) - LOCAL_AT(localPositions, x + 1, y + 1));
    const float g = length(dX) + length(dY);

    const float2 fsize = convert_float2(size);
    const float2 uv = ((float2)((float)x, (float)y) + 0.5f) / fsize;
    const float2 motion = convert_float4(ReadPixel(motions, x, y)).xy;
    const float2 prevUv = clamp(uv + motion, 0.0f, 1.0f);

    const int prevMeshId = (int)PlaneBilinear(buff, PLANE_PREV_MESH_IDS, size, prevUv).x;
    const float3 prevPosition = PlaneBilinear(buff, PLANE_PREV_POSITIONS, size, prevUv).xyz;
    const float3 prevNormal = PlaneBilinear(buff, PLANE_PREV_NORMALS, size, prevUv).xyz;
    float4 moments = PlaneBilinear(buff, PLANE_MOMENTS_IN, size, prevUv);

    // The previous colour from the taps whose geometry matches.
    const int2 base = convert_int2(floor(prevUv * fsize - 0.5f));
    const int2 taps[4] = {base, base + (int2)(1, 0), base + (int2)(1, 1), base + (int2)(0, 1)};
    float4 tapSum = (float4)(0.0f);
    int counted = 0;
    for (int k = 0; k < 4; ++k) {
        const float3 n = PlaneAt(buff, PLANE_PREV_NORMALS, size, taps[k].x, taps[k].y).xyz;
        const int id = (int)PlaneAt(buff, PLANE_PREV_MESH_IDS, size, taps[k].x, taps[k].y).x;
        if (dot(normal, n) > NORMAL_THRESHOLD && id == meshId) {
            tapSum += PlaneAt(buff, PLANE_COLORS_IN, size, taps[k].x, taps[k].y);
            ++counted;
        }
    }
    float4 prevColour;
    if (counted == 4)
        prevColour = PlaneBilinear(buff, PLANE_COLORS_IN, size, prevUv);
    else if (counted == 0)
        prevColour = colour;
    else
        prevColour = tapSum / (float)counted;

    const float d = length(position - prevPosition);
    const bool positionsConsistent =
        d < g && !isnan(d) && !isnan(g) && length(prevPosition) > 0.0f && length(position) > 0.0f;
    const bool meshesConsistent = meshId == prevMeshId;
    const bool normalsConsistent = dot(prevNormal, normal) > NORMAL_THRESHOLD;
    const float lum = dot(colour.xyz, (float3)(LUMINANCE_R, LUMINANCE_G, LUMINANCE_B));

    float4 colourAcc;
    if (positionsConsistent && meshesConsistent && normalsConsistent && !HasNaN(prevColour) && !HasNaN(moments)) {
        const float delta = (lum - moments.x) * (lum - moments.x);
        moments.x += FRAME_BLEND_ALPHA * (lum - moments.x);
        moments.y += FRAME_BLEND_ALPHA * (delta - moments.y);
        colourAcc = prevColour + FRAME_BLEND_ALPHA * (colour - prevColour);
        moments.w += 1.0f;
    } else {
        moments = (float4)(lum, 0.0f, 0.0f, 1.0f);
        colourAcc = colour;
    }

    float variance;
    if (moments.w > 4.0f) {
        variance = moments.y;
    } else {
        const float3 pc = Divided(position4);
        const float3 nc = Divided(LOCAL_AT(localNormals, x, y));
        float total = 0.0f;
        float3 mean = (float3)(0.0f);
        for (int j = max(0, y - HALF_WINDOW); j <= min(size.y - 1, y + HALF_WINDOW); ++j)
            for (int i = max(0, x - HALF_WINDOW); i <= min(size.x - 1, x + HALF_WINDOW); ++i) {
                const float dp = length(Divided(LOCAL_AT(localPositions, i, j)) - pc) / 0.1f;
                const float dn = length(Divided(LOCAL_AT(localNormals, i, j)) - nc) / 0.1f;
                const float w = exp(-0.5f * dp * dp) * exp(-0.5f * dn * dn);
                mean += w * Divided(LOCAL_AT(localColors, i, j));
                total += w;
            }
        const float denominator = max(DENOM_EPS, total);
        mean /= denominator;
        float3 spread = (float3)(0.0f);
        for (int j = max(0, y - HALF_WINDOW); j <= min(size.y - 1, y + HALF_WINDOW); ++j)
            for (int i = max(0, x - HALF_WINDOW); i <= min(size.x - 1, x + HALF_WINDOW); ++i) {
                const float dp = length(Divided(LOCAL_AT(localPositions, i, j)) - pc) / 0.1f;
                const float dn = length(Divided(LOCAL_AT(localNormals, i, j)) - nc) / 0.1f;
                const float w = exp(-0.5f * dp * dp) * exp(-0.5f * dn * dn);
                const float3 e = mean - Divided(LOCAL_AT(localColors, i, j));
                spread += w * e * e;
            }
        spread /= denominator;
        variance = dot(spread, (float3)(LUMINANCE_R, LUMINANCE_G, LUMINANCE_B));
    }
    variance = clamp(variance, 0.0f, 1000.0f);
#undef LOCAL_AT
    const size_t plane = (size_t)size.x * size.y;
    const size_t index = (size_t)y * size.x + x;
    buff[PLANE_MOMENTS_OUT * plane + index] = convert_vec4(moments);
    buff[PLANE_COLORS_OUT * plane + index] = convert_vec4(colourAcc);
    WritePixel(outVariances, x, y, (float4)(variance));
    WritePixel(outColors, x, y, colourAcc);
}
#endif

#ifdef COPY
__kernel void SwapOutToIn(srcBufferType(positions), srcBufferType(normals), srcBufferType(meshIds),
                          __global vec4* buff)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(positions));
    const int2 size = GET_BUFFER_SIZE(positions);
    const size_t plane = (size_t)size.x * size.y;
    const size_t index = (size_t)coord.y * size.x + coord.x;
    const float4 normal = convert_float4(ReadPixel(normals, coord.x, coord.y));
    buff[PLANE_PREV_POSITIONS * plane + index] = ReadPixel(positions, coord.x, coord.y);
    buff[PLANE_PREV_NORMALS * plane + index] = convert_vec4((float4)(normalize(normal.xyz), normal.w));
    buff[PLANE_PREV_MESH_IDS * plane + index] = ReadPixel(meshIds, coord.x, coord.y);
    buff[PLANE_MOMENTS_IN * plane + index] = buff[PLANE_MOMENTS_OUT * plane + index];
    buff[PLANE_COLORS_IN * plane + index] = buff[PLANE_COLORS_OUT * plane + index];
}
#endif
