// The GPU tone mapper's program, built after FrameBufferAccess: per-pixel
// operators and the statistic (copy into a work buffer, then one 256-wide
// reduction pass whose partial results the host combines). The host picks
// the frame-buffer storage with PARAM_{RGBA32,RGBA16,IMAGE}_{SRC,DST}_FRAMEBUFFER.
// Per-pixel kernels run 1-D over the R.x * R.y pixels of the destination.

#define WORKGROUP_SIZE 256

// Only float4, half4 and image storage reach this program.
#if !defined(SRC_BUFFER)
#error "Internal error in Tone Mapping ReadPixel() definitions !"
#endif
#if !defined(DST_BUFFER)
#error "Internal error in Tone Mapping WritePixel() definitions !"
#endif

inline float Luminance(float4 c) { return 0.212671f * c.x + 0.715160f * c.y + 0.072169f * c.z; }

// The pixel divided by its weight, alpha 1; zero where the weight is not positive.
inline float4 ReadWeightedPixel(SRC_BUFFER src, int2 R, int x, int y)
{
    const float4 a = ReadPixel(src, R, x, y);
    if (!(a.w > 0.f)) return make_float4(0.f, 0.f, 0.f, 0.f);
    const float k = 1.f / a.w;
    return make_float4(a.x * k, a.y * k, a.z * k, 1.f);
}

__kernel void ApplyToneMapping_None(SRC_BUFFER src, DST_BUFFER dst, int2 R, float gamma)
{
    const int i = get_global_id(0);
    if (i >= R.x * R.y) return;
    const int x = i % R.x, y = i / R.x;
    WritePixel(dst, R, x, y, applyGammaCorrection(gamma, ReadWeightedPixel(src, R, x, y)));
}

__kernel void ApplyToneMapping_Linear(SRC_BUFFER src, DST_BUFFER dst, int2 R, float gamma, float scale)
{
    const int i = get_global_id(0);
    if (i >= R.x * R.y) return;
    const int x = i % R.x, y = i / R.x;
    float4 c = ReadWeightedPixel(src, R, x, y);
    c.xyz *= scale;
    WritePixel(dst, R, x, y, c);
}

__kernel void ApplyToneMapping_Reinhard02(SRC_BUFFER src, DST_BUFFER dst, int2 R, float gamma, float invYw2,
                                          float pScale)
{
    const int i = get_global_id(0);
    if (i >= R.x * R.y) return;
    const int x = i % R.x, y = i / R.x;
    float4 c = ReadWeightedPixel(src, R, x, y);
    const float Y = Luminance(c);
    c.xyz *= pScale * (1.f + Y * invYw2) / (1.f + Y);
    WritePixel(dst, R, x, y, applyGammaCorrection(gamma, c));
}

__kernel void ApplyToneMapping_Exponential(SRC_BUFFER src, DST_BUFFER dst, int2 R, float exposure, float gamma,
                                           float intensity)
{
    const int i = get_global_id(0);
    if (i >= R.x * R.y) return;
    const int x = i % R.x, y = i / R.x;
    const float4 c = ReadWeightedPixel(src, R, x, y) * exp2(exposure);
    const float4 one = make_float4(1.f, 1.f, 1.f, 1.f);
    WritePixel(dst, R, x, y, applyGammaCorrection(gamma, c / (c * intensity + one)));
}

// work[i]: the weighted pixel i, zero past the image (up to the power-of-two length).
__kernel void CopyToWorkBuffer(SRC_BUFFER src, __global float4* work, int2 R)
{
    const int i = get_global_id(0);
    work[i] = i >= R.x * R.y ? make_float4(0.f, 0.f, 0.f, 0.f) : ReadWeightedPixel(src, R, i % R.x, i / R.x);
}

// Each group of 256 reduces 512 work entries into reduce[group].
__kernel __attribute__((reqd_work_group_size(WORKGROUP_SIZE, 1, 1))) void ComputeTotalRGB_Step(
    __global const float4* work, __global float4* reduce)
{
    __local float4 local_[WORKGROUP_SIZE];
    const int t = get_local_id(0);
    const int i = get_global_id(0);
    local_[t] = work[2 * i] + work[2 * i + 1];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int s = WORKGROUP_SIZE / 2; s > 0; s >>= 1)
    {
        if (t < s) local_[t] += local_[t + s];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (t == 0) reduce[get_group_id(0)] = local_[0];
}

__kernel __attribute__((reqd_work_group_size(WORKGROUP_SIZE, 1, 1))) void ComputeMaxRGB_Step(
    __global const float4* work, __global float4* reduce)
{
    __local float4 local_[WORKGROUP_SIZE];
    const int t = get_local_id(0);
    const int i = get_global_id(0);
    local_[t] = fmax(work[2 * i], work[2 * i + 1]);
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int s = WORKGROUP_SIZE / 2; s > 0; s >>= 1)
    {
        if (t < s) local_[t] = fmax(local_[t], local_[t + s]);
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (t == 0) reduce[get_group_id(0)] = local_[0];
}
