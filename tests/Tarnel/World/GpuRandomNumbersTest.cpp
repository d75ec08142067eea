// The path tracer's device random numbers: the three generators against the
// engine's independent CPU generators and their defining properties, the
// device build of the same header against its host build, and the seeding
// and stepping of the per-pixel states.
#include "ClKernels/EmbeddedSources.h"
#include "ClKernels/Random.h"
#include "ClKernels/SoaAccess.h"
#include "Sampling/RandomNumberSobol.h"
#include "Sampling/SobolSequence.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
TEST(GpuRandomHost, MultiplyWithCarryMatchesTheCpuGenerator)
{
    for (const uint2 seed : {uint2{1u, 2u}, uint2{0xDEADBEEFu, 0x12345678u}, uint2{0u, 0u}, uint2{~0u, ~0u}})
    {
        uint2 state = seed;
        RandomNumberGenRNG cpu(seed);
        for (int i = 0; i < 50; ++i)
        {
            const float v = gm::randomDrawMwc(&state);
            ASSERT_EQ(v, cpu.draw()) << "draw " << i;
            ASSERT_GE(v, 0.f);
            ASSERT_LT(v, 1.f);
        }
    }
}

// Device Sobol' points start 64 indices into the sequence: the CPU
// generator moved to index + 64 gives the same numbers, offsets included.
TEST(GpuRandomHost, SobolPointsAreTheSequenceShiftedBy64)
{
    const uint32_t* matrix = SobolSequence::s_matrix.data();
    uint2 s = {0u, 0u};
    EXPECT_FLOAT_EQ(gm::randomDrawSobol(&s, matrix), 0.0078125f); // index 64 in dimension 0
    EXPECT_EQ(s.x, 1u << 16);                                    // dimension grew, index kept
    s = {1u, 0u};
    EXPECT_FLOAT_EQ(gm::randomDrawSobol(&s, matrix), 0.5078125f); // index 65

    for (const uint32_t offsets : {0u, 0x8000FFFFu, 0x12345678u})
        for (const uint32_t index : {0u, 3u, 1000u, 65535u - 64u})
        {
            uint2 state = {index, offsets};
            RandomNumberSobol cpu({index + 64u, offsets});
            for (int d = 0; d < 60; ++d)
                ASSERT_EQ(gm::randomDrawSobol(&state, matrix), cpu.draw()) << "index " << index << " dim " << d;
        }
    // Sample steps wrap at 16 bits and restart the dimensions.
    uint2 wrap = {(7u << 16) | 0xFFFFu, 0u};
    gm::randomNextSobol(&wrap);
    EXPECT_EQ(wrap.x, 0u);
    gm::randomJumpSobol(&wrap, 0x10005u);
    EXPECT_EQ(wrap.x, 5u);
}

// A pair of Sobol' draws in one walk gives the two single draws and their
// state: on either parity, across the matrix's last row and the 16-bit wrap
// of the dimension, for indices with few and many set bits.
TEST(GpuRandomHost, SobolPairIsTwoDraws)
{
    const uint32_t* matrix = SobolSequence::s_matrix.data();
    for (const uint32_t d : {0u, 1u, 50u, 51u, 52u, 103u, 65534u, 65535u})
        for (const uint32_t index : {0u, 1u, 0x7FBFu, 0xFFFFu})
            for (const uint32_t offsets : {0u, 0x8000FFFFu, 0x12345678u})
            {
                uint2 single = {d << 16 | index, offsets};
                uint2 pair = single;
                const float a = gm::randomDrawSobol(&single, matrix);
                const float b = gm::randomDrawSobol(&single, matrix);
                const float2 ab = gm::randomDraw2Sobol(&pair, matrix);
                EXPECT_EQ(ab.x, a) << "dim " << d << " index " << index;
                EXPECT_EQ(ab.y, b) << "dim " << d << " index " << index;
                EXPECT_EQ(pair.x, single.x) << "dim " << d << " index " << index;
                EXPECT_EQ(pair.y, single.y);
            }
}

// One draw of each of the 64 samples of a pattern lands one per stratum of
// [0, 1), whatever the pattern.
TEST(GpuRandomHost, CmjSamplesOfOnePatternFillEveryStratum)
{
    const uint32_t grid = RtGpuPathTraceImpl::kCmjGrid;
    for (const uint32_t pattern : {0u, 1u, 77u, 0xFFFFu})
    {
        std::vector<int> hits(64, 0);
        for (uint32_t sample = 0; sample < 64; ++sample)
        {
            uint2 s = {(pattern << 16) | sample, 0u};
            const float v = gm::randomDrawCmj(&s, grid);
            ASSERT_GE(v, 0.f);
            ASSERT_LT(v, 1.f);
            ++hits[static_cast<size_t>(v * 64.f)];
            EXPECT_EQ(s.x, (((pattern + 1u) & 0xFFFFu) << 16) | sample); // pattern grows per draw
        }
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 64) << "pattern " << pattern;
    }
}

TEST(GpuRandomHost, CmjStepsAndJumpsMoveThroughPatterns)
{
    const uint32_t grid = 8;
    // Initial pattern 3, pattern start 3, sample 62.
    uint2 s = {(3u << 16) | 62u, (3u << 16) | 3u};
    gm::randomNextCmj(&s, grid);
    EXPECT_EQ(s.x, (3u << 16) | 63u);
    gm::randomNextCmj(&s, grid); // s = N wraps, the start grows
    EXPECT_EQ(s.x, 4u << 16);
    EXPECT_EQ(s.y, (3u << 16) | 4u);
    // Sample 130 = 2 * 64 + 2: start = initial + 2, then one step.
    gm::randomJumpCmj(&s, 130u, grid);
    EXPECT_EQ(s.x, (5u << 16) | 3u);
    EXPECT_EQ(s.y, (3u << 16) | 5u);
}

// --- device -------------------------------------------------------------------

constexpr const char* kRandomTestKernel = R"CL(
__kernel void randomDraws(__global const uint2* seeds, __global float* out, __global uint2* finalStates, uint4 param,
                          int n, int draws)
{
    int i = get_global_id(0);
    if (i >= n) return;
    RandomState r = randomOpen(seeds[i], seeds, param);
    for (int d = 0; d < draws; d += 2)
    {
        float2 v = getRandom2(&r);
        out[i * draws + d] = v.y;
        out[i * draws + d + 1] = v.x;
    }
    finalStates[i] = randomSeed(&r);
}

// Four numbers read ahead at a time, the state then moved past (i + p) % 4
// of them.
__kernel void randomPeeks(__global const uint2* seeds, __global float* out, __global uint2* finalStates, uint4 param,
                          int n, int peeks)
{
    int i = get_global_id(0);
    if (i >= n) return;
    RandomState r = randomOpen(seeds[i], seeds, param);
    for (int p = 0; p < peeks; ++p)
    {
        vstore4(randomPeek4(&r), i * peeks + p, out);
        randomAdvance(&r, (uint)((i + p) % 4));
    }
    finalStates[i] = randomSeed(&r);
}
)CL";

// The three generator types: the program's define and the random
// parameters of a state buffer whose Sobol' matrix follows its states.
struct GrType
{
    const char* options;
    uint4 param;
};
std::vector<GrType> grTypes(int states)
{
    return {{"", {0, 0, 0, 0}}, {"-D TN_QMC=1", {uint32_t(states), 0, 0, 0}}, {"-D TN_CMJ=1", {8, 0, 0, 0}}};
}

// The host build's draw of the type.
float grHostDraw(const GrType& type, uint2* s)
{
    if (type.param.x == 0) return gm::randomDrawMwc(s);
    if (type.param.x == 8) return gm::randomDrawCmj(s, 8);
    return gm::randomDrawSobol(s, SobolSequence::s_matrix.data());
}

class GpuRandomDevice : public kvntest::ClFixture
{
protected:
    // Runs kernel `name` of the test program built for the type over one
    // work-item per seed (the Sobol' matrix after the seeds), with the count
    // per item last: perItem numbers per item come back in *out, each item's
    // final state in *finals.
    void run(const char* name, const GrType& type, const std::vector<uint2>& seeds, int count, int perItem,
             std::vector<float>* out, std::vector<uint2>* finals)
    {
        const std::string text = ClKernels::program({"ClCompat.h", "Random.h"}) + kRandomTestKernel;
        const char* sources[] = {text.c_str()};
        const int n = static_cast<int>(seeds.size());
        std::vector<uint2> withMatrix = seeds;
        withMatrix.resize(seeds.size() + SobolSequence::s_matrix.size() / 2);
        std::memcpy(withMatrix.data() + seeds.size(), SobolSequence::s_matrix.data(), sizeof(SobolSequence::s_matrix));
        const kvn::Kernel* kernel =
            m_device->getKernel("TarnelTest/GpuRandom", name, type.options, sources, 1, nullptr, 0, true);
        ASSERT_NE(kernel, nullptr);
        kvn::Buffer<uint2> seedBuf, finalBuf;
        kvn::Buffer<float> outBuf;
        seedBuf.allocate(m_device.get(), static_cast<int64_t>(withMatrix.size()));
        outBuf.allocate(m_device.get(), n * perItem);
        finalBuf.allocate(m_device.get(), n);
        m_device->copyH2D(&seedBuf, withMatrix.data(), static_cast<int64_t>(withMatrix.size() * 8), 0, nullptr);
        m_device->waitForCompletion();
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&seedBuf, 0}, {&outBuf, 0}, {&finalBuf, 0}};
        launcher.setBuffers(buffers, 3);
        launcher.setConst(type.param);
        launcher.setConst(n);
        launcher.setConst(count);
        float ms = 0;
        ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        out->assign(static_cast<size_t>(n * perItem), 0.f);
        finals->assign(static_cast<size_t>(n), uint2{0u, 0u});
        m_device->copyD2H(out->data(), &outBuf, static_cast<int64_t>(out->size() * 4), 0, nullptr);
        m_device->copyD2H(finals->data(), &finalBuf, n * 8, 0, nullptr);
        m_device->waitForCompletion();
    }
};

// The device build of the generators gives the host build's numbers (and
// states) for every type; pairs of draws start on either parity, on the
// Sobol' matrix's last row and at the 16-bit wrap of the dimension.
TEST_F(GpuRandomDevice, DeviceDrawsMatchTheHostBuild)
{
    const int draws = 8;
    const uint32_t dims[] = {0u, 1u, 50u, 51u, 52u, 103u, 65532u, 65533u, 65534u, 65535u};
    std::vector<uint2> seeds;
    for (int i = 0; i < 40; ++i) seeds.push_back({static_cast<uint32_t>(i * 7919 + 3), 0x9E3779B9u ^ uint32_t(i)});
    for (const uint32_t d : dims) seeds.push_back({d << 16 | (d * 40503u + 17u) % 65536u, 0x7F4A7C15u ^ d});
    const int n = static_cast<int>(seeds.size());
    for (const GrType& c : grTypes(n))
    {
        SCOPED_TRACE(c.options);
        std::vector<float> got;
        std::vector<uint2> finals;
        run("randomDraws", c, seeds, draws, draws, &got, &finals);
        if (HasFatalFailure()) return;
        for (int i = 0; i < n; ++i)
        {
            uint2 s = seeds[static_cast<size_t>(i)];
            for (int d = 0; d < draws; ++d)
                ASSERT_EQ(got[static_cast<size_t>(i * draws + d)], grHostDraw(c, &s)) << "ray " << i << " draw " << d;
            EXPECT_EQ(finals[static_cast<size_t>(i)].x, s.x);
            EXPECT_EQ(finals[static_cast<size_t>(i)].y, s.y);
        }
    }
}

// Four numbers read ahead are the next four draws, on every type, and
// moving past some of them leaves the state those draws leave; the Sobol'
// dimensions read ahead across the matrix's last row and the 16-bit wrap.
TEST_F(GpuRandomDevice, ReadAheadGivesTheNextDraws)
{
    const int n = 40, peeks = 6;
    const uint32_t dims[] = {0u, 1u, 49u, 50u, 51u, 52u, 103u, 65533u, 65534u, 65535u};
    std::vector<uint2> seeds;
    for (int i = 0; i < n; ++i)
        seeds.push_back({dims[i % 10] << 16 | static_cast<uint32_t>(i * 7919 + 3) % 65536u, 0x9E3779B9u ^ uint32_t(i)});
    for (const GrType& c : grTypes(n))
    {
        SCOPED_TRACE(c.options);
        std::vector<float> got;
        std::vector<uint2> finals;
        run("randomPeeks", c, seeds, peeks, 4 * peeks, &got, &finals);
        if (HasFatalFailure()) return;
        for (int i = 0; i < n; ++i)
        {
            uint2 s = seeds[static_cast<size_t>(i)];
            std::vector<float> drawn;
            std::vector<uint2> states = {s};
            for (int d = 0; d < 4 * peeks; ++d)
            {
                drawn.push_back(grHostDraw(c, &s));
                states.push_back(s);
            }
            size_t at = 0;
            for (int p = 0; p < peeks; ++p)
            {
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(got[static_cast<size_t>((i * peeks + p) * 4 + k)], drawn[at + k])
                        << "ray " << i << " read " << p << " lane " << k;
                at += static_cast<size_t>((i + p) % 4);
            }
            EXPECT_EQ(finals[static_cast<size_t>(i)].x, states[at].x) << "ray " << i;
            EXPECT_EQ(finals[static_cast<size_t>(i)].y, states[at].y) << "ray " << i;
        }
    }
}

// States as 64-bit words, for comparisons.
std::vector<uint64_t> grWords(const std::vector<uint2>& states)
{
    std::vector<uint64_t> out;
    for (const uint2 s : states) out.push_back(uint64_t(s.y) << 32 | s.x);
    return out;
}

std::vector<uint2> grSeeds(kvn::Device* device, RtGpuPathTraceImpl& impl, int64_t count)
{
    std::vector<uint2> out(static_cast<size_t>(count));
    device->copyD2H(out.data(), impl.getRandSeeds(), count * 8, 0, nullptr);
    device->waitForCompletion();
    return out;
}

TEST_F(GpuRandomDevice, TypeSelectionSizesTheStatesAndEditsTheOptions)
{
    tarneltest::KernelTextsGuard texts(true);
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    const auto count = [](const char* what) {
        int k = 0;
        for (const char* p = KernelSettings::s_clCompileOption; (p = std::strstr(p, what)); ++p) ++k;
        return k;
    };

    EXPECT_EQ(impl.setRandomNumberType("sobol"), RtGpuPathTraceImpl::RANDOM_SOBOL);
    EXPECT_EQ(impl.getMaxSize(), 16384 + int64_t(SobolSequence::s_maxDim) * SobolSequence::s_size / 2);
    EXPECT_EQ(impl.getRandParam().x, 16384u);
    EXPECT_EQ(count(" -D TN_QMC=1"), 1);
    // The matrix sits right after the states.
    const std::vector<uint2> sobol = grSeeds(m_device.get(), impl, impl.getMaxSize());
    EXPECT_EQ(std::memcmp(sobol.data() + 16384, SobolSequence::s_matrix.data(), sizeof(SobolSequence::s_matrix)), 0);
    EXPECT_TRUE(std::all_of(sobol.begin(), sobol.begin() + 16384, [](uint2 s) { return s.x == 0; }));

    EXPECT_EQ(impl.setRandomNumberType("sobol "), RtGpuPathTraceImpl::RANDOM_MWC);
    EXPECT_EQ(count("TN_QMC"), 0);
    EXPECT_EQ(count("TN_CMJ"), 0);
    EXPECT_EQ(impl.getRandParam().x, 0u);
    const std::vector<uint64_t> mwc = grWords(grSeeds(m_device.get(), impl, 16384));

    impl.setRandomNumberType("cmj");
    impl.setRandomNumberType("cmj");
    EXPECT_EQ(count(" -D TN_CMJ=1"), 1);
    EXPECT_EQ(count("TN_QMC"), 0);
    EXPECT_EQ(impl.getRandParam().x, 8u);
    const std::vector<uint2> cmj = grSeeds(m_device.get(), impl, 16384);
    for (const uint2 s : cmj)
    {
        ASSERT_EQ(s.x, 0u);
        ASSERT_EQ(s.y >> 16, s.y & 0xFFFFu);
    }
    // Buffers never shrink; re-seeding gives the same states each time.
    EXPECT_EQ(impl.getMaxSize(), 16384 + int64_t(SobolSequence::s_maxDim) * SobolSequence::s_size / 2);
    impl.setRandomNumberType("other");
    EXPECT_EQ(grWords(grSeeds(m_device.get(), impl, 16384)), mwc);
    // Neighbouring pixels get different states.
    EXPECT_NE(mwc[0], mwc[1]);
    EXPECT_NE(mwc[1], mwc[128]);
}

TEST_F(GpuRandomDevice, UpdateStepsOrJumpsTheTileStatesOnly)
{
    tarneltest::KernelTextsGuard texts(true);
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    impl.setSeedResolution({16, 8});
    impl.setRandomNumberType("sobol");
    ASSERT_EQ(impl.updateRandSeeds({2, 5}, {1, 3}, -1), 0);
    ASSERT_EQ(impl.updateRandSeeds({2, 5}, {1, 3}, -1), 0);
    std::vector<uint2> s = grSeeds(m_device.get(), impl, 16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            ASSERT_EQ(s[static_cast<size_t>(x + 16 * y)].x, inside ? 2u : 0u) << x << "," << y;
        }
    // A tile reaching past the state grid changes nothing outside it.
    ASSERT_EQ(impl.updateRandSeeds({10, 40}, {6, 30}, 9), 0);
    s = grSeeds(m_device.get(), impl, 16 * 8);
    EXPECT_EQ(s[15 + 16 * 7].x, 9u);
    EXPECT_EQ(s[9 + 16 * 7].x, 0u);
}

TEST_F(GpuRandomDevice, TestOutputAddsThreeDrawsPerRay)
{
    tarneltest::KernelTextsGuard texts(true);
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    impl.setRandomNumberType("mwc");
    const int n = 5;
    // Shading data: the random seed (array 1) and render-target pixel (3).
    SoaBuffer& shading = impl.getShadingData(0);
    const uint32_t* h = shading.getHeader();
    const auto offsetOf = [&](uint32_t a, uint32_t e) {
        return static_cast<int64_t>(gm::soaOffset(h[0], h[1 + a], e));
    };
    std::vector<uint2> seeds;
    for (int i = 0; i < n; ++i)
    {
        seeds.push_back({uint32_t(100 + i), uint32_t(7 * i + 1)});
        const uint32_t pixel = uint32_t(n - 1 - i);
        m_device->copyH2D(&shading.getBuffer(), &seeds.back(), 8, offsetOf(1, uint32_t(i)), nullptr);
        m_device->copyH2D(&shading.getBuffer(), &pixel, 4, offsetOf(3, uint32_t(i)), nullptr);
        m_device->waitForCompletion(); // the copies read the locals
    }
    m_device->copyH2D(&impl.getRayCount(0), &n, 4, 0, nullptr);
    kvn::Buffer<float4> frame;
    frame.allocate(m_device.get(), n);
    m_device->clear(&frame);
    ASSERT_EQ(impl.randomGeneration(64, &frame), 0);
    std::vector<float4> got(n);
    m_device->copyD2H(got.data(), &frame, n * 16, 0, nullptr);
    m_device->waitForCompletion();

    std::vector<float4> want(n, float4{0, 0, 0, 0});
    for (int i = 0; i < n; ++i)
    {
        uint2 s = seeds[static_cast<size_t>(i)];
        float4& p = want[static_cast<size_t>(n - 1 - i)];
        p.x += gm::randomDrawMwc(&s);
        p.y += gm::randomDrawMwc(&s);
        p.z += gm::randomDrawMwc(&s);
        p.w += 1.f;
    }
    for (int k = 0; k < n; ++k)
    {
        EXPECT_NEAR(got[static_cast<size_t>(k)].x, want[static_cast<size_t>(k)].x, 1e-6f);
        EXPECT_NEAR(got[static_cast<size_t>(k)].y, want[static_cast<size_t>(k)].y, 1e-6f);
        EXPECT_NEAR(got[static_cast<size_t>(k)].z, want[static_cast<size_t>(k)].z, 1e-6f);
        EXPECT_EQ(got[static_cast<size_t>(k)].w, want[static_cast<size_t>(k)].w);
    }
}
} // namespace
