// The first-hit render-mode program on the device: one build per mode,
// paths listed with holes and beyond the count, hits and misses in the
// shading data, colours added to the paths' accumulation halves.
#include "../RayCast/RayCastSceneFixture.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"

#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace firsthittest
{
using namespace raycasttest;

namespace
{
// The stride of one path record; the four accumulation halves take bytes 64 to 71 of it.
constexpr uint32_t kPathBytes = 80;
constexpr uint32_t kAccumulationAt = 64;
constexpr uint32_t kPaths = 8;

// What a test sets for one path before the kernel runs: hit or miss, the hit position and the
// traversal count.
struct Path
{
    bool m_hit;
    float4 m_position;
    uint16_t m_bvhCount;
};

class FirstHitProgram : public kvntest::ClFixture
{
protected:
    // Without a device the base class skips the test. With the variable set, that skip becomes a
    // failure, so a run that expects a device can't pass without testing anything. The base call
    // comes first because it decides on the skip.
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // Runs the mode's program over paths listed as list (count entries
    // count); returns every path's accumulation. Each path starts with
    // (0.5, 0.25, 0, 0).
    std::vector<float4> run(const char* mode, const std::vector<Path>& paths, const std::vector<u32>& list,
                            u32 count, u32 bvhMaxCount)
    {
        kvn::Device* d = m_device.get();
        const TarnelNext::ClKernels::SourceList src =
            TarnelNext::ClKernels::programSources(TarnelNext::ClKernels::Program::SimpleFirstHit);
        const std::string options = std::string("-D TN_CMJ=1 -D MAX_CLOSURES=6 -D ") + mode + "=1";
        // The mode goes into the name as well as the options, so each build is requested under a
        // name of its own.
        const std::string file = std::string("TarnelNextTest/FirstHit_") + mode;
        const kvn::Kernel* k = d->getKernel(file.c_str(), "ProcessRenderModeFirstHitKernel", options.c_str(),
                                            src.m_texts, src.m_count, nullptr, 0, true);
        EXPECT_NE(k, nullptr) << mode;
        // ASSERT macros need a void function, so a missing kernel returns an empty vector and the
        // callers' size checks end the test.
        if (!k) return {};

        const SoaLayout soa{kPaths};
        std::vector<uint8_t> block(soa.bytes(), 0);
        const std::vector<uint8_t> head = soa.header();
        std::memcpy(block.data(), head.data(), head.size());
        std::vector<uint8_t> pathData(kPaths * kPathBytes, 0);
        for (uint32_t r = 0; r < kPaths; ++r)
        {
            // The paths vector must hold at least kPaths entries, whatever the list contains.
            const Path& p = paths[r];
            ShaderInputsHot hot;
            std::memset(&hot, 0, sizeof hot);
            hot.m_xx = p.m_position.x, hot.m_xy = p.m_position.y, hot.m_xz = p.m_position.z;
            // A miss carries the invalid index in shape, primitive and material; a hit refers to
            // shape 0, whose header is cleared below.
            hot.m_shapeIdx = hot.m_primIdx = p.m_hit ? 0u : TN_INVALID_IDX;
            hot.m_materialIdx = p.m_hit ? 5u : TN_INVALID_IDX;
            std::memcpy(block.data() + soa.at(0, r), &hot, sizeof hot);
            // The count is stored for misses too, since the statistic mode shows it for them as
            // well.
            std::memcpy(block.data() + soa.at(2, r) + 24, &p.m_bvhCount, 2);
            u16 start[4];
            // A start value other than zero tells adding apart from overwriting. Both 0.5 and 0.25
            // are exact as halves.
            store4HalfsFromFloat4(float4{0.5f, 0.25f, 0.f, 0.f}, start);
            std::memcpy(pathData.data() + r * kPathBytes + kAccumulationAt, start, sizeof start);
        }
        kvn::Buffer<char> headers, faces, vtx, shading, pathBuf;
        kvn::Buffer<u32> idx, countBuf;
        headers.allocate(d, 256);
        faces.allocate(d, 16);
        vtx.allocate(d, 16);
        d->clear(&headers);
        shading.allocate(d, int64_t(block.size()));
        pathBuf.allocate(d, int64_t(pathData.size()));
        idx.allocate(d, int64_t(list.size()));
        countBuf.allocate(d, 1);
        d->copyH2D(&shading, block.data(), int64_t(block.size()), 0, nullptr);
        d->copyH2D(&pathBuf, pathData.data(), int64_t(pathData.size()), 0, nullptr);
        d->copyH2D(&idx, list.data(), int64_t(list.size() * 4), 0, nullptr);
        d->copyH2D(&countBuf, &count, 4, 0, nullptr);
        kvn::Launcher launcher(d, k);
        // The order of the buffers, followed by the constant, has to match the kernel's
        // parameters.
        const kvn::BufferInfo buffers[] = {{&headers, 0}, {&faces, 0},  {&vtx, 0},     {&idx, 0},
                                           {&countBuf, 0}, {&shading, 0}, {&pathBuf, 0}};
        launcher.setBuffers(buffers, 7);
        launcher.setConst(bvhMaxCount);
        float ms = 0.f;
        // One work item runs per list entry, not per counted path. With seven entries and a count
        // of 6, the kernel itself has to reject the last one.
        EXPECT_EQ(launcher.launch2D(int32_t(list.size()), 1, 1, 1, nullptr, ms), CL_SUCCESS);
        d->copyD2H(pathData.data(), &pathBuf, int64_t(pathData.size()), 0, nullptr);
        // The copied data may be read only after this wait.
        d->waitForCompletion();
        std::vector<float4> out;
        // Returns listed and unlisted paths alike, so tests can also check that the others stayed
        // untouched.
        for (uint32_t r = 0; r < kPaths; ++r)
        {
            u16 h[4];
            std::memcpy(h, pathData.data() + r * kPathBytes + kAccumulationAt, sizeof h);
            out.push_back(makeFloat4From4Halfs(h));
        }
        return out;
    }
};

// Halves between 1 and 2 lie about 0.001 apart, so the default tolerance allows for their
// rounding.
void expectF4(const float4& got, const float4& want, float tol = 2e-3f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

// Must equal the start value that run() stores in each path.
const float4 kStart{0.5f, 0.25f, 0.f, 0.f};

// Paths 0..5 listed (4 as a hole), 6 beyond the count, 7 unlisted.
const std::vector<u32> kList{0, 1, 2, 3, TN_INVALID_IDX, 5, 6};
// Covers the first six list entries including the hole, so five paths are processed: 0, 1, 2, 3
// and 5.
constexpr u32 kCount = 6;

// Odd paths hit and even ones miss. Counts rise by 32 per path, except that path 3 gets 128 to
// land exactly on the maximum the tests use.
std::vector<Path> scene()
{
    std::vector<Path> p;
    for (uint32_t r = 0; r < kPaths; ++r)
        p.push_back({r % 2 == 1, float4{0.25f * float(r), 0.5f, 1.f, 0.f}, uint16_t(r == 3 ? 128 : 32 * r)});
    return p;
}

TEST_F(FirstHitProgram, GeometricModeAddsPositionsAndMissesBlack)
{
    const std::vector<float4> got = run("RENDER_MODE_FIRST_HIT", scene(), kList, kCount, 128);
    ASSERT_EQ(got.size(), size_t(kPaths));
    for (u32 r : {0u, 2u})
        expectF4(got[r], kStart + float4{0.f, 0.f, 0.f, 1.f});
    // Path 5 lies at x = 1.25 and so ends at (1.75, 0.75, 1, 1).
    for (u32 r : {1u, 3u, 5u})
        expectF4(got[r], kStart + float4{0.25f * float(r), 0.5f, 1.f, 1.f});
    // The hole, the entry past the count and the unlisted path don't even gain weight, unlike the
    // misses above.
    for (u32 r : {4u, 6u, 7u})
        expectF4(got[r], kStart);
}

TEST_F(FirstHitProgram, MaterialIndexModeAddsOnlyTheWeight)
{
    const std::vector<float4> got = run("RENDER_MODE_MATERIAL_INDEX", scene(), kList, kCount, 128);
    ASSERT_EQ(got.size(), size_t(kPaths));
    // Hits with material 5 and misses end up alike here: the colour stays and only w grows by 1.
    for (u32 r : {0u, 1u, 2u, 3u, 5u})
        expectF4(got[r], kStart + float4{0.f, 0.f, 0.f, 1.f});
    expectF4(got[4], kStart);
}

// Counts apply to misses too; a count at the maximum is black.
TEST_F(FirstHitProgram, StatisticModeShowsTheCountRamp)
{
    const std::vector<float4> got = run("RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT", scene(), kList, kCount, 128);
    ASSERT_EQ(got.size(), size_t(kPaths));
    // Path 3 reaches the maximum exactly and path 5 exceeds it at 160 / 128 = 1.25; both add
    // black.
    for (u32 r : {3u, 5u}) // 128 and 160
        expectF4(got[r], kStart + float4{0.f, 0.f, 0.f, 1.f});
    for (u32 r : {0u, 1u, 2u})
    {
        SCOPED_TRACE(r);
        // The expected colour comes from the ramp function run on the host, at 0, 0.25 and 0.5 for
        // paths 0, 1 and 2. Paths 0 and 2 are misses.
        const float4 ramp = RMode_mapF2Color(float(32 * r) / 128.f);
        expectF4(got[r], kStart + float4{ramp.x, ramp.y, ramp.z, 1.f}, 4e-3f);
    }
}
} // namespace
} // namespace firsthittest
