// The kernel library's embedded texts built on the OpenCL device against the
// host build of the same texts: packing words, the random sequences and TEA
// bit for bit; noise, distributions and scene fetch within 1e-6 (float
// contraction and library rounding on the device); the default
// approximations within their error bounds; frame-buffer atomics under
// contention.
#include "Core/ClKernels/EmbeddedSources.h"
#include "KernelSceneFixture.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Each kernel here calls library functions on one input per work item and writes the results to
// fixed slots of an output buffer. The tests repeat the same calls on the host and compare slot by
// slot, so the stride, the slot numbers and the order of the calls must be kept alike on both
// sides. Work items whose id lies past the count return early and leave the buffers alone. The
// exception is atomicAddProbe, which takes no count, so every item launched adds.
constexpr const char* kProbes = R"CL(
__kernel void wordProbe(__global const float4* dirs, __global const uint* words, __global uint* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 d = dirs[i];
    uint a = words[3 * i], b = words[3 * i + 1], c = words[3 * i + 2];
    __global uint* o = out + 12 * i;
    o[0] = encodeDir32(d);
    o[1] = encodeRgb(d * 7.f);
    o[2] = as_uint(decodeRgb(a | 0x80000000u).x);
    uint2 t = TEA(a, b);
    o[3] = t.x;
    o[4] = t.y;
    uint l = 1u + c % 300u;
    o[5] = cmjPermute(a % l, l, b);
    o[6] = as_uint(cmjHash(a, b));
    RngState s;
    s.m_seed = (uint2)(0u, c & 0xffffu);
    cmjJump(b % 5000u, &s);
    o[7] = as_uint(getRandom(&s));
    float2 r2 = getRandom2(&s);
    o[8] = as_uint(r2.x);
    o[9] = as_uint(r2.y);
    o[10] = s.m_seed.x;
    u16 h[4];
    store4HalfsFromFloat4(d * 300.f, h);
    o[11] = (uint)h[0] | ((uint)h[3] << 16);
}

__kernel void halfProbe(__global uint* out, int n)
{
    const int i = get_global_id(0);
    if (3 * i >= n) return;
    const uint3 h = (uint3)(3 * i, 3 * i + 1, 3 * i + 2) & 0xffffu;
    const float4 f = Scene_halfBits3ToFloat4(h);
    out[4 * i] = as_uint(f.x);
    out[4 * i + 1] = as_uint(f.y);
    out[4 * i + 2] = as_uint(f.z);
    out[4 * i + 3] = as_uint(f.w);
}

__kernel void floatProbe(__global const float4* in, __global const float* dist, __global float4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 p = in[i];
    __global float4* o = out + 4 * i;
    float pdf1 = 0.f, pdf2 = 0.f;
    int off = 0;
    float x1 = Distribution1D_SampleContinuous(dist, p.w, &pdf1, &off);
    float2 uv;
    __global const float* d2 = dist + as_int(dist[0]) * 2 + 2;
    Distribution2D_SampleContinuous(d2, p.w, fabs(p.x) / 8.f, &uv, &pdf2);
    o[0] = (float4)(sgnoise3d(p), sgnoise2d(p.xy), PerlinFractalFBM3d(p, 0.7f, 4.f, 2.f, 0.5f), x1);
    o[1] = (float4)(pdf1, uv.x, uv.y, pdf2);
    o[2] = cellnoise(p * 3.f, 0.5f);
    o[3] = (float4)(Distribution2D_Pdf(d2, p.w, fabs(p.y) / 8.f), (float)off, heatMap(p.z, -8.f, 8.f).y, 0.f);
}

__kernel void approxProbe(__global const float* x, __global float* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float v = x[i];
    out[6 * i] = tnSin(v);
    out[6 * i + 1] = tnCos(v * 0.5f);
    out[6 * i + 2] = tnAcos(v / 9.5f);
    out[6 * i + 3] = tnAtan2(v, v * 0.37f - 1.f);
    out[6 * i + 4] = tnExp(v * 3.f);
    out[6 * i + 5] = tnPow2(v * 4.f);
}

__kernel void atomicAddProbe(__global uint* f, float v) { AtomicAddF(f, v); }

__kernel void atomMinProbe(__global uint* word, __global const float2* vz, int n)
{
    int i = get_global_id(0);
    if (i < n) atomMinYHalf2(word, vz[i].x, vz[i].y);
}

__kernel void accProbe(__global uint* pixels, int n)
{
    int i = get_global_id(0);
    if (i < n) accHalf4(pixels, 1u, (float4)(1.f, 2.f, 0.5f, 0.25f));
    if (i == 0) writeHalf4((__global u16*)pixels, 2u, (float4)(0.25f, -1.f, 65504.f, 3.f));
}

__kernel void sceneProbe(__global const XformNodeHeader* h, __global const u8* faces, __global const u8* vtx,
                         __global const u8* aux, __global const Camera* cam, __global int4* idx,
                         __global float4* out, __global uint* mats, int n, float time)
{
    int f = get_global_id(0);
    if (f >= n) return;
    __global const u8* block = faces + h->u.m_shapeData.m_faceOffset * 16u;
    idx[f] = Scene_decompressIdx(f, Scene_loadU32(block + 4), block);
    float4 v[4] = {0}, nrm[4] = {0}, t[4] = {0};
    Scene_getVtxWs(0, f, &v[0], &v[1], &v[2], &v[3], h, faces, vtx, time);
    Scene_getNormal(0, f, &nrm[0], &nrm[1], &nrm[2], &nrm[3], h, faces, vtx);
    Scene_getUVset(0, f, &t[0], &t[1], &t[2], &t[3], h, faces, vtx, 1u);
    __global float4* o = out + 16 * f;
    for (int k = 0; k < 4; k++)
    {
        o[k] = v[k];
        o[4 + k] = nrm[k];
        o[8 + k] = t[k];
    }
    float4 a = v[0], b = v[1];
    Scene_invTransform2T(h, &a, &b, time);
    o[12] = a;
    float4 origin = (float4)(0.f, 0.f, 0.f, 0.f);
    float2 px = (float2)((float)(f % 16) * 4.f, (float)(f / 16) * 8.f);
    o[13] = Camera_getRay(px, (int2)(64, 40), cam->m_cam_quat, cam, &origin, tan(cam->m_fov * 0.5f));
    o[14] = origin;
    o[15] = (float4)(Camera_UnProject(cam, v[2], (int2)(64, 40), 0.f), 0.f, 0.f);
    mats[f] = Scene_getMaterialIdx(f, h, faces, aux);
}
)CL";

// Where PoCL is asked to stand in for a GPU, a missing device is a failure.
class KernelDeviceParity : public kvntest::ClFixture
{
protected:
    // The base SetUp must run first, because IsSkipped can only report a skip that it has already
    // raised.
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // Builds one named probe out of a program made of the library texts and the probes. Callers
    // assert that the result is not null before they launch it.
    const kvn::Kernel* kernel(const char* name, const char* options = nullptr)
    {
        // OpenCL C needs a declaration before its use, so the order of this list matters, and the
        // probes are appended last because they call functions from these texts.
        static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math", "Aabb", "Pixel", "Types",
                                             "s_Random", "Random", "SoaAccess", "s_Funcs", "s_Camera", "s_Scene",
                                             "Noise", "s_Builtin", "s_Aov", "s_RenderMode"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        sources.push_back(kProbes);
        // Builds with options get their own program path, ending in KernelLibraryMotion. The
        // suffix does not depend on what the options say, so a second, different set of options
        // would share that path with the motion build.
        const std::string path = std::string("TarnelNextTest/KernelLibrary") + (options ? "Motion" : "");
        return buildKernel(path.c_str(), name, options, sources);
    }

    // Binds the buffers, then the values, and runs n work items.
    template <typename... Values>
    void run(const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, int32_t n, Values... values)
    {
        // n sets only the number of work items. A probe that checks its id needs its count again
        // among the values, in the order of the kernel's parameters, and the two can differ:
        // halfProbe is launched with 21846 items but is passed 65538.
        launchKernel(k, buffers, n, 64, values...);
    }
};

// Any difference in a bit fails, so floats are compared through their bit patterns. Each item
// fills twelve words, and the host loop below goes through them in the order in which wordProbe
// wrote them.
TEST_F(KernelDeviceParity, PackingRandomAndTeaWordsAreBitExact)
{
    const kvn::Kernel* k = kernel("wordProbe");
    ASSERT_NE(k, nullptr);
    // The seed is fixed, so the words are the same on each run and the item number printed by a
    // failure can be looked at again.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    const int n = 4096;
    std::vector<float4> dirs;
    std::vector<uint32_t> words;
    for (int i = 0; i < n; ++i)
    {
        // Items 0 and 1 are the +z and -z poles, whose packed words are known constants and are
        // checked after the loop. The others are random unit vectors with w = 0.
        dirs.push_back(i < 2 ? make_float4(0.f, 0.f, i ? -1.f : 1.f, 0.f)
                             : normalize3(make_float4(u(rng), u(rng), u(rng), 0.f)));
        for (int w = 0; w < 3; ++w) words.push_back(rng());
    }
    kvn::Buffer<float4> dirBuf;
    upload(dirBuf, dirs);
    kvn::Buffer<uint32_t> wordBuf, outBuf;
    upload(wordBuf, words);
    outBuf.allocate(m_device.get(), 12 * size_t(n));
    run(k, {{&dirBuf, 0}, {&wordBuf, 0}, {&outBuf, 0}}, n, n);
    const std::vector<uint32_t> got = download(outBuf, 12 * size_t(n));
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const float4 d = dirs[size_t(i)];
        // The same three words per item that the probe reads as a, b and c.
        const uint32_t a = words[3 * size_t(i)], b = words[3 * size_t(i) + 1], c = words[3 * size_t(i) + 2];
        const uint32_t* o = &got[12 * size_t(i)];
        ASSERT_EQ(o[0], encodeDir32(d));
        ASSERT_EQ(o[1], encodeRgb(d * 7.f));
        // Setting the top bit puts the red byte at 128 or more, the form encodeRgb writes when red
        // is the largest channel. For example 0x00402081 becomes 0x80402081, the word of (1, 0.5,
        // 0.25).
        ASSERT_EQ(o[2], std::bit_cast<uint32_t>(decodeRgb(a | 0x80000000u).x));
        const uint2 t = TEA(a, b);
        ASSERT_EQ(o[3], t.x);
        ASSERT_EQ(o[4], t.y);
        // The length runs from 1 to 300 and is never zero, so a % l is defined and gives an index
        // below the length. c = 299 gives 300, and c = 300 gives 1 again.
        const uint32_t l = 1u + c % 300u;
        ASSERT_EQ(o[5], cmjPermute(a % l, l, b));
        ASSERT_EQ(o[6], std::bit_cast<uint32_t>(cmjHash(a, b)));
        RngState s;
        // The upper half of y is cleared here exactly as in the probe. cmjJump then builds x from
        // the sample number and y's low 16 bits.
        s.m_seed = make_uint2(0u, c & 0xffffu);
        cmjJump(b % 5000u, &s);
        // Both draws advance the state, so getRandom must come before getRandom2 as in the probe.
        // The check of m_seed.x afterwards shows that both sides also ended on the same pattern
        // and index.
        ASSERT_EQ(o[7], std::bit_cast<uint32_t>(getRandom(&s)));
        const float2 r2 = getRandom2(&s);
        ASSERT_EQ(o[8], std::bit_cast<uint32_t>(r2.x));
        ASSERT_EQ(o[9], std::bit_cast<uint32_t>(r2.y));
        ASSERT_EQ(o[10], s.m_seed.x);
        u16 h[4];
        // The scale of 300 takes the components well away from the unit range. Since w is 0 in
        // every direction, the upper half of the compared word must be a packed zero.
        store4HalfsFromFloat4(d * 300.f, h);
        ASSERT_EQ(o[11], uint32_t(h[0]) | (uint32_t(h[3]) << 16));
    }
    // Host and device compile the same text, so a mistake common to both would pass the loop.
    // These two literals pin the encoding itself: got[0] is the first word of item 0, the +z pole,
    // and got[12] that of item 1, the -z pole.
    EXPECT_EQ(got[0], 0x7fff7fffu);
    EXPECT_EQ(got[12], 0xffffffffu);
}

// The scene fetch's conversion of three halves' bits in integer lanes, for
// every half in every lane: the host conversion's float bit for bit,
// subnormal halves included, and +0 in the fourth lane; NaNs stay NaNs.
TEST_F(KernelDeviceParity, HalfBitsToFloatIsExactForEveryHalf)
{
    const kvn::Kernel* k = kernel("halfProbe");
    ASSERT_NE(k, nullptr);
    // 65536 is not a multiple of 3, so two more are added: 65538 / 3 = 21846 items of three halves
    // each. The last item holds 65535 and then wraps to the halves 0 and 1, which the mask below
    // repeats.
    const int n = 65536 + 2, items = n / 3;
    kvn::Buffer<uint32_t> outBuf;
    outBuf.allocate(m_device.get(), 4 * size_t(items));
    // The probe compares 3 * i with its count, so it is passed the number of halves and not the
    // number of items.
    run(k, {{&outBuf, 0}}, items, n);
    const std::vector<uint32_t> got = download(outBuf, 4 * size_t(items));
    for (int i = 0; i < items; ++i)
    {
        // Comparing the bits with 0 also rejects a negative zero, which a float comparison would
        // accept.
        ASSERT_EQ(0u, got[4 * size_t(i) + 3]) << "item " << i;
        for (int l = 0; l < 3; ++l)
        {
            const int h = (3 * i + l) & 0xffff;
            const float want = halfBitsToFloat(u16(h));
            const uint32_t bits = got[4 * size_t(i) + size_t(l)];
            // A NaN's payload may differ between device and host, so any NaN is accepted for one.
            // Infinities such as 0x7c00 are not NaNs and still have to match bit for bit.
            if (std::isnan(want))
                ASSERT_TRUE(std::isnan(std::bit_cast<float>(bits))) << std::hex << h;
            else
                ASSERT_EQ(std::bit_cast<uint32_t>(want), bits) << std::hex << h;
        }
    }
}

// The buffer holds a 1D distribution directly followed by a 2D one. Each item leaves four float4
// values, and the host builds want[4] with the same layout, so a failure's row and column name the
// function that differs.
TEST_F(KernelDeviceParity, NoiseAndDistributionsAgreeWithTheHost)
{
    const kvn::Kernel* k = kernel("floatProbe");
    ASSERT_NE(k, nullptr);
    // A 1D distribution of 37 values, then a 5 x 3 2D one.
    std::vector<float> dist = distribution1D([] {
        std::vector<float> f;
        // The values run from 0 to 10 and are 0 at i = 0, 11, 22 and 33, so the distribution
        // contains empty intervals, the first one among them.
        for (int i = 0; i < 37; ++i) f.push_back(float((i * 7) % 11));
        return f;
    }());
    // A copy is kept because its size tells where the 2D part starts. The probe finds the same
    // place from the count stored in dist[0]: 37 * 2 + 2 = 76 floats.
    const std::vector<float> d1 = dist;
    // Counts are stored as integer bits in the float buffer, since the kernels read them back with
    // as_int. The width of 5 comes before the height of 3.
    dist.push_back(std::bit_cast<float>(5));
    dist.push_back(std::bit_cast<float>(3));
    // These are the sums of the three rows below: 1 + 0 + 2 + 2 + 1 = 6, five times 2 = 10, and 3.
    // They must change together with the rows, or the marginal would no longer weigh them
    // correctly.
    const std::vector<float> marginal = distribution1D({6.f, 10.f, 3.f});
    dist.insert(dist.end(), marginal.begin(), marginal.end());
    for (const std::vector<float>& row :
         {std::vector<float>{1.f, 0.f, 2.f, 2.f, 1.f}, std::vector<float>{2.f, 2.f, 2.f, 2.f, 2.f},
          std::vector<float>{0.f, 0.f, 3.f, 0.f, 0.f}})
    {
        const std::vector<float> r = distribution1D(row);
        dist.insert(dist.end(), r.begin(), r.end());
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-8.f, 8.f), w(0.f, 1.f);
    const int n = 4096;
    std::vector<float4> in;
    // w is the sample value, and the first two items take exactly 0 and 1 so that both ends of the
    // range are drawn. x and y become the second 2D coordinate as fabs / 8, which lies between 0
    // and 1.
    for (int i = 0; i < n; ++i) in.push_back(make_float4(u(rng), u(rng), u(rng), i == 0 ? 0.f : (i == 1 ? 1.f : w(rng))));
    kvn::Buffer<float4> inBuf, outBuf;
    upload(inBuf, in);
    kvn::Buffer<float> distBuf;
    upload(distBuf, dist);
    outBuf.allocate(m_device.get(), 4 * size_t(n));
    run(k, {{&inBuf, 0}, {&distBuf, 0}, {&outBuf, 0}}, n, n);
    const std::vector<float4> got = download(outBuf, 4 * size_t(n));
    // The host reads the 2D part from the same array that was uploaded, so both sides work on
    // identical floats.
    const float* d2 = dist.data() + d1.size();
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const float4 p = in[size_t(i)];
        float pdf1 = 0.f, pdf2 = 0.f;
        int off = 0;
        const float x1 = Distribution1D_SampleContinuous(dist.data(), p.w, &pdf1, &off);
        float2 uv{};
        Distribution2D_SampleContinuous(d2, p.w, std::fabs(p.x) / 8.f, &uv, &pdf2);
        const float4 want[4] = {
            make_float4(sgnoise3d(p), sgnoise2d(make_float2(p.x, p.y)), PerlinFractalFBM3d(p, 0.7f, 4.f, 2.f, 0.5f), x1),
            make_float4(pdf1, uv.x, uv.y, pdf2), cellnoise(p * 3.f, 0.5f),
            make_float4(Distribution2D_Pdf(d2, p.w, std::fabs(p.y) / 8.f), float(off), heatMap(p.z, -8.f, 8.f).y, 0.f)};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(got[4 * size_t(i) + size_t(r)][c], want[r][c], 1e-6f) << r << " " << c;
    }
}

// Finds the largest error of each approximation over a dense sweep, with the double precision
// library functions as reference, and holds it to a fixed bound.
TEST_F(KernelDeviceParity, ApproximationsStayInsideTheirBounds)
{
    const kvn::Kernel* k = kernel("approxProbe");
    ASSERT_NE(k, nullptr);
    // From -3 PI to 3 PI of the kernels (PI = 3.1415).
    const float kPi = 3.1415f;
    const int n = 60001;
    std::vector<float> x;
    // i / n stays below 1, so the sweep ends just short of 3 PI, about 9.4245. Divided by 9.5 this
    // stays inside (-1, 1), where the arccosine is defined.
    for (int i = 0; i < n; ++i) x.push_back(-3.f * kPi + 6.f * kPi * float(i) / float(n));
    kvn::Buffer<float> inBuf, outBuf;
    upload(inBuf, x);
    outBuf.allocate(m_device.get(), 6 * size_t(n));
    run(k, {{&inBuf, 0}, {&outBuf, 0}}, n, n);
    const std::vector<float> got = download(outBuf, 6 * size_t(n));
    double sinIn = 0, sinWrapped = 0, cosErr = 0, acosErr = 0, atanErr = 0, expErr = 0, pow2Err = 0;
    for (int i = 0; i < n; ++i)
    {
        const double v = x[size_t(i)];
        const double e = std::fabs(got[6 * size_t(i)] - std::sin(v));
        // The sine's error is kept in two maxima, because arguments outside [-PI, PI] are wrapped
        // first and so have a looser bound.
        double& sinErr = std::fabs(v) <= kPi ? sinIn : sinWrapped;
        sinErr = std::max(sinErr, e);
        cosErr = std::max(cosErr, std::fabs(double(got[6 * size_t(i) + 1]) - std::cos(v * 0.5)));
        // The reference takes the argument as the probe computed it, in float, so the rounding of
        // the division is not counted as an error of the approximation. The second argument of
        // atan2 is treated alike.
        acosErr = std::max(acosErr, std::fabs(double(got[6 * size_t(i) + 2]) - std::acos(double(float(v) / 9.5f))));
        atanErr = std::max(atanErr, std::fabs(got[6 * size_t(i) + 3] - std::atan2(v, float(v) * 0.37f - 1.f)));
        // The error is relative, because e^(3v) runs from about 5e-13 to 1.9e12 over the sweep and
        // an absolute bound would mean nothing at either end.
        expErr = std::max(expErr, std::fabs(got[6 * size_t(i) + 4] / std::exp(v * 3.0) - 1.0));
        pow2Err = std::max(pow2Err, std::fabs(got[6 * size_t(i) + 5] / std::exp2(v * 4.0) - 1.0));
    }
    // The parabolic sine: 0.0011 on [-PI, PI]; outside, the wrap by 2 PI of
    // the kernels' four-decimal PI adds its difference from pi.
    EXPECT_LE(sinIn, 0.0011);
    // Up to 3 PI a single wrap by 2 PI is enough, so the difference is added once: 2 * 0.0000927 =
    // 0.000185, which makes the bound about 0.00129.
    EXPECT_LE(sinWrapped, 0.0011 + 2.0 * (3.14159265358979 - kPi));
    EXPECT_GT(sinIn, 1e-4); // the approximation, not the library sine
    // The cosine is given v * 0.5, which reaches 4.71 and so lies past PI. That is why it gets the
    // wrapped bound.
    EXPECT_LE(cosErr, 0.0011 + 2.0 * (3.14159265358979 - kPi));
    EXPECT_LE(acosErr, 1e-4);
    EXPECT_LE(atanErr, 2e-5);
    EXPECT_LE(expErr, 2e-4);
    EXPECT_LE(pow2Err, 2e-4);
}

TEST_F(KernelDeviceParity, FrameBufferAtomicsUnderContention)
{
    const kvn::Kernel* add = kernel("atomicAddProbe");
    const kvn::Kernel* minK = kernel("atomMinProbe");
    const kvn::Kernel* acc = kernel("accProbe");
    ASSERT_TRUE(add && minK && acc);

    // 65,536 work items adding 1 to one float: exactly 65536.
    kvn::Buffer<uint32_t> word;
    // Every partial sum is an integer far below 2^24 and so exact in float, which means that a
    // single lost update would show in the total.
    upload(word, std::vector<uint32_t>{0u});
    run(add, {{&word, 0}}, 65536, 1.f);
    EXPECT_EQ(std::bit_cast<float>(download(word, 1)[0]), 65536.f);
    // From 0, adding FLT_MAX keeps 0.
    kvn::Buffer<uint32_t> zero;
    upload(zero, std::vector<uint32_t>{0u});
    run(add, {{&zero, 0}}, 1, FLT_MAX);
    EXPECT_EQ(download(zero, 1)[0], 0u);

    // 1,024 distinct half depths in shuffled order: the nearest wins.
    std::vector<int> order(1024);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<float2> vz;
    // Halves between 1 and 2 are 1/1024 apart, so these depths stay distinct once packed. The
    // values up to 1023 are exact as halves too, which lets the result be compared for equality.
    for (int i = 0; i < 1024; ++i) vz.push_back(make_float2(float(i), 1.f + float(order[size_t(i)]) / 1024.f));
    // The shuffled position of 0 is the item whose depth is exactly 1, the smallest of all.
    const int nearest = int(std::find(order.begin(), order.end(), 0) - order.begin());
    kvn::Buffer<uint32_t> pair;
    // The word starts at 0, and the test expects this to count as empty. Taken as a depth, 0 would
    // be nearer than every candidate and nothing could replace it.
    upload(pair, std::vector<uint32_t>{0u});
    kvn::Buffer<float2> vzBuf;
    upload(vzBuf, vz);
    run(minK, {{&pair, 0}, {&vzBuf, 0}}, 1024, 1024);
    const uint32_t best = download(pair, 1)[0];
    // The low half of the word holds the value and the high half its depth.
    EXPECT_EQ(halfBitsToFloat(u16(best & 0xffffu)), float(nearest));
    EXPECT_EQ(halfBitsToFloat(u16(best >> 16)), 1.f);
    // An equal depth later keeps the first value.
    kvn::Buffer<float2> same;
    upload(same, std::vector<float2>{make_float2(7.f, 0.5f)});
    // The pair buffer carries on from the run above, so 0.5 replaces the stored depth of 1. The
    // next run offers 0.5 again with the value 9, which must not replace 7.
    run(minK, {{&pair, 0}, {&same, 0}}, 1, 1);
    kvn::Buffer<float2> again;
    upload(again, std::vector<float2>{make_float2(9.f, 0.5f)});
    run(minK, {{&pair, 0}, {&again, 0}}, 1, 1);
    EXPECT_EQ(halfBitsToFloat(u16(download(pair, 1)[0] & 0xffffu)), 7.f);

    // 256 items accumulating into one half pixel: exact sums; pixel 2 written.
    kvn::Buffer<uint32_t> pixels;
    // Six words are three pixels of four halves each: pixel 1 takes words 2 and 3, pixel 2 takes
    // words 4 and 5, and pixel 0 has to stay untouched.
    upload(pixels, std::vector<uint32_t>(6, 0u));
    run(acc, {{&pixels, 0}}, 256, 256);
    const std::vector<uint32_t> px = download(pixels, 6);
    u16 halves[8];
    // Skipping two words leaves out pixel 0, and the eight halves copied are pixels 1 and 2. The
    // sums are 256 times (1, 2, 0.5, 0.25), and each step on the way is exact in a half.
    std::memcpy(halves, px.data() + 2, sizeof halves);
    const float4 sum = makeFloat4From4Halfs(halves), written = makeFloat4From4Halfs(halves + 4);
    EXPECT_EQ(sum.x, 256.f);
    EXPECT_EQ(sum.y, 512.f);
    EXPECT_EQ(sum.z, 128.f);
    EXPECT_EQ(sum.w, 64.f);
    EXPECT_EQ(written.x, 0.25f);
    EXPECT_EQ(written.z, 65504.f);
    EXPECT_EQ(px[0], 0u);
}

// Runs the scene probe once for a still object and once for a moving one. Each face fills sixteen
// float4 slots: corners in 0 to 3, normals in 4 to 7, UVs in 8 to 11, then the local corner, the
// ray, its origin and the projected point.
TEST_F(KernelDeviceParity, SceneFetchAndCameraAgreeWithTheHost)
{
    for (bool moving : {false, true})
    {
        SCOPED_TRACE(moving);
        // The inverse transform interpolates only with motion blur compiled in.
        const kvn::Kernel* k = kernel("sceneProbe", moving ? "-DENABLE_MOTION_BLUR=1" : nullptr);
        ASSERT_NE(k, nullptr);
        KernelSceneFixture fx;
        if (moving) fx.setMoving();
        CameraDataType cam{};
        cam.m_type = CAM_PERSP;
        cam.m_fov = 0.9f;
        cam.m_sensorSize = {-1.f, -1.f};
        cam.m_cam_translation = {0.f, 1.f, 30.f, 0.f};
        cam.m_cam_quat = qtSet(make_float4(0.2f, 1.f, 0.f, 0.f), 0.3f);
        // The all-ones bit pattern is a NaN when read as a float, so it is put in place with
        // bit_cast. The second quaternion receives the same four components.
        cam.m_cam_translation1 = {std::bit_cast<float>(0xffffffffu), 0.f, 0.f, 0.f};
        cam.m_cam_quat1 = cam.m_cam_translation1;
        const float time = 0.3f;
        const int n = int(KernelSceneFixture::kFaces);
        kvn::Buffer<XformNodeHeader> hBuf;
        upload(hBuf, std::vector<XformNodeHeader>{fx.header});
        kvn::Buffer<uint8_t> fBuf, vBuf, aBuf;
        upload(fBuf, fx.faces);
        upload(vBuf, fx.vertices);
        upload(aBuf, fx.aux);
        kvn::Buffer<CameraDataType> cBuf;
        upload(cBuf, std::vector<CameraDataType>{cam});
        kvn::Buffer<int4> idxBuf;
        kvn::Buffer<float4> outBuf;
        kvn::Buffer<uint32_t> matBuf;
        idxBuf.allocate(m_device.get(), size_t(n));
        outBuf.allocate(m_device.get(), 16 * size_t(n));
        matBuf.allocate(m_device.get(), size_t(n));
        run(k, {{&hBuf, 0}, {&fBuf, 0}, {&vBuf, 0}, {&aBuf, 0}, {&cBuf, 0}, {&idxBuf, 0}, {&outBuf, 0}, {&matBuf, 0}},
            n, n, time);
        const std::vector<int4> idx = download(idxBuf, size_t(n));
        const std::vector<float4> out = download(outBuf, 16 * size_t(n));
        const std::vector<uint32_t> mats = download(matBuf, size_t(n));
        for (u32 f = 0; f < u32(n); ++f)
        {
            SCOPED_TRACE(f);
            // The face offset counts units of 16 bytes, as in the probe. The word 4 bytes into the
            // block is passed to the index decoder.
            const u8* block = fx.faces.data() + 16 * KernelSceneFixture::kFaceOffset;
            const int4 want = Scene_decompressIdx(f, Scene_loadU32(block + 4), block);
            ASSERT_TRUE(idx[f].x == want.x && idx[f].y == want.y && idx[f].z == want.z && idx[f].w == want.w);
            float4 v[4] = {}, nrm[4] = {}, t[4] = {};
            Scene_getVtxWs(0, f, &v[0], &v[1], &v[2], &v[3], &fx.header, fx.faces.data(), fx.vertices.data(), time);
            Scene_getNormal(0, f, &nrm[0], &nrm[1], &nrm[2], &nrm[3], &fx.header, fx.faces.data(), fx.vertices.data());
            Scene_getUVset(0, f, &t[0], &t[1], &t[2], &t[3], &fx.header, fx.faces.data(), fx.vertices.data(), 1);
            const float4* o = &out[16 * size_t(f)];
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < 4; ++l)
                {
                    // The tolerance grows with the coordinate: near 0 it is 1e-6, and at 30 it is
                    // 3.1e-5. Normals and UVs must be equal, without any tolerance.
                    ASSERT_NEAR(o[c][l], v[c][l], 1e-6f * (1.f + std::fabs(v[c][l]))) << c << " " << l;
                    ASSERT_EQ(o[4 + c][l], nrm[c][l]);
                    ASSERT_EQ(o[8 + c][l], t[c][l]);
                }
            float4 a = v[0], b = v[1];
            // The inverse transform overwrites its two points, so it works on copies and v keeps
            // the world space corners for the projection below.
            Scene_invTransform2T(&fx.header, &a, &b, time);
            // Only the device kernel is built with the motion blur option, so the host's inverse
            // is compared in the still pass alone. The moving pass is checked after the loop
            // instead.
            if (!moving)
            {
                for (int l = 0; l < 3; ++l) ASSERT_NEAR(o[12][l], a[l], 2e-5f * (1.f + std::fabs(a[l])));
            }
            // The device's approximate trigonometry against the host's exact one.
            float4 origin = {0.f, 0.f, 0.f, 0.f};
            // Faces are spread over the 64 x 40 image, 16 to a row, with steps of 4 pixels across
            // and 8 down. Face 17, for instance, looks through pixel (4, 8).
            const float2 px = make_float2(float(f % 16) * 4.f, float(f / 16) * 8.f);
            const float4 ray = Camera_getRay(px, make_int2(64, 40), cam.m_cam_quat, &cam, &origin,
                                             std::tan(cam.m_fov * 0.5f));
            for (int l = 0; l < 3; ++l) ASSERT_NEAR(o[13][l], ray[l], 1e-5f);
            const float2 s = Camera_UnProject(&cam, v[2], make_int2(64, 40), 0.f);
            // The device's tangent of the field of view is the parabolic one.
            ASSERT_NEAR(o[15].x, s.x, 3e-3f * (1.f + std::fabs(s.x)));
            ASSERT_NEAR(o[15].y, s.y, 3e-3f * (1.f + std::fabs(s.y)));
            ASSERT_EQ(mats[f], Scene_getMaterialIdx(f, &fx.header, fx.faces.data(), fx.aux.data()));
        }
        // Moving: the device's interpolated inverse gives back the local corner.
        if (moving)
        {
            // Scene_getVtx returns the corner before any transform. The device moved that corner
            // to world space at time 0.3 and back again into slot 12, so index 16 * 7 + 12 = 124
            // must give the starting point. This checks the forward and inverse interpolation
            // against each other.
            float4 l[4];
            Scene_getVtx(0, 7, &l[0], &l[1], &l[2], &l[3], &fx.header, fx.faces.data(), fx.vertices.data());
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[16 * 7 + 12][c], l[0][c], 1e-4f * (1.f + std::fabs(l[0][c])));
        }
    }
}
} // namespace
} // namespace nexttest
