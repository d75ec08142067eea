// Adaptive sampling: one work-group per block of tile pixels decides whether
// the whole block keeps sampling. A pixel's error is the difference between
// the gamma-encoded means of every second sample (x / y) and of all samples
// (z / w); pixels below the minimum sample count count as error 1. A block
// keeps sampling while its largest error reaches the threshold.

__kernel void SetFlag1Kernel(__global const half* gVariance, __global int* gFlags, __global int* gActiveCount,
                             int2 xRange, int2 yRange, int2 offset, int2 size, int startSpp, int tileSize,
                             float threshold)
{
    __local uint groupMax;
    int gx = get_global_id(0);
    int gy = get_global_id(1);
    int w = xRange.y - xRange.x;
    int h = yRange.y - yRange.x;
    int x = offset.x + gx;
    int y = offset.y + gy;
    bool active = gx < w && gy < h && x < size.x && y < size.y;
    if (get_local_id(0) == 0 && get_local_id(1) == 0) groupMax = 0u;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (active)
    {
        float4 v = vload_half4(x + y * size.x, gVariance);
        float variance = 1.f;
        if (v.w >= (float)startSpp)
        {
            float a = pow(fmax(v.x / v.y, 0.f), 1.f / 2.2f);
            float b = pow(fmax(v.z / v.w, 0.f), 1.f / 2.2f);
            variance = fabs(a - b);
            if (isnan(variance)) variance = 1.f;
        }
        // Non-negative floats order like their bit patterns.
        if (variance >= threshold) atomic_max(&groupMax, as_uint(variance));
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    bool keep = as_float(groupMax) >= threshold;
    if (active) gFlags[gx + gy * w] = keep ? 0 : 1;
    if (keep && get_local_id(0) == 0 && get_local_id(1) == 0)
        atomic_add(gActiveCount, (int)(get_local_size(0) * get_local_size(1)));
}
