// The GPU light samplers: the power table and the searches on the host
// (vectors, zero-weight cells, p > 0), the split grouping rule, and every
// sampler's kernels on the device against host results for a handful of
// rays (live, dead, missed, at a shadow catcher).
#include "ClKernels/LightSampling.h"
#include "ClKernels/Random.h"
#include "ClKernels/SoaAccess.h"
#include "Light/PointLight.h"
#include "Scene/Scene.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"
#include "World/gpu/LightSampler/PowerLightSampler.h"
#include "World/gpu/LightSampler/SplitLightSamplers.h"
#include "World/gpu/RtGpuPathTraceImpl.h"

#include <Base/Error.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Tarnel;

namespace
{
// --- host ---------------------------------------------------------------------

struct GlsPick
{
    // Position in the weight list, which equals the scene index only when the sampled list starts
    // at 0 and has no gaps.
    int k;
    float p;
};
// Takes the same three steps as a power draw: build the table, find the cell holding u, and use
// the cell's width as probability. Weights {1, 3} give the table {0, 0.25, 1}, so u = 0.5 falls in
// cell 1 with p = 1 - 0.25 = 0.75.
GlsPick glsPick(const std::vector<float>& weights, float u)
{
    const std::vector<float> cdf = LightPowerTable::build(weights);
    const int k = gm::lightCdfSearch(cdf.data(), static_cast<int>(weights.size()), u);
    return {k, gm::lightCdfWidth(cdf.data(), k)};
}

TEST(GpuLightSamplerHost, PowerTableAndSearchVectors)
{
    // Running sums divided by the total, with a leading 0: n weights give n + 1 entries, and cell
    // k spans entries k to k + 1.
    EXPECT_EQ(LightPowerTable::build(std::vector<float>{1.f, 3.f}), (std::vector<float>{0.f, 0.25f, 1.f}));
    // A zero total cannot be divided out, so the last entry is set to 1 regardless and the final
    // cell spans the whole range.
    EXPECT_EQ(LightPowerTable::build(std::vector<double>{0., 0., 0.}), (std::vector<double>{0., 0., 0., 1.}));
    // Even an empty list keeps one entry. The split samplers' offsets count on n + 1 entries for
    // an empty group too.
    EXPECT_EQ(LightPowerTable::build(std::vector<float>{}), (std::vector<float>{1.f}));

    struct Case
    {
        std::vector<float> weights;
        float u;
        int k;
        float p;
    };
    // Cells include their lower bound and exclude their upper one, so u = 0.25 over {1, 3} belongs
    // to light 1. The exception is u = 1 over {1, 0}: the table is {0, 1, 1} and the search has to
    // stay on cell 0 instead of ending in the empty last cell.
    const Case cases[] = {
        {{1.f, 3.f}, 0.1f, 0, 0.25f},
        {{1.f, 3.f}, 0.5f, 1, 0.75f},
        {{1.f, 3.f}, 0.25f, 1, 0.75f},
        {{1.f, 3.f}, 0.f, 0, 0.25f},
        // Without any weight the last light takes the whole range.
        {{0.f, 0.f, 0.f}, 0.3f, 2, 1.f},
        {{0.f, 0.f, 0.f}, 0.f, 2, 1.f},
        // Weightless lights own empty cells and are never picked.
        {{1.f, 0.f, 1.f}, 0.5f, 2, 0.5f},
        {{1.f, 0.f, 1.f}, 0.49f, 0, 0.5f},
        {{0.f, 1.f}, 0.f, 1, 1.f},
        {{1.f, 0.f}, 0.99f, 0, 1.f},
        {{1.f, 0.f}, 1.f, 0, 1.f},
        {{2.f}, 0.7f, 0, 1.f},
    };
    for (const Case& c : cases)
    {
        const GlsPick got = glsPick(c.weights, c.u);
        EXPECT_EQ(got.k, c.k) << "u " << c.u << " over " << c.weights.size() << " lights";
        EXPECT_FLOAT_EQ(got.p, c.p) << "u " << c.u;
    }
}

TEST(GpuLightSamplerHost, EveryPickHasPositiveProbability)
{
    // Empty cells sit at the front, in the middle, in runs and at the end. The 1e-30 weight is
    // positive but vanishes when added to 5 in float, so its cell has no width and must be skipped
    // like a weightless one.
    const std::vector<std::vector<float>> tables = {
        {0.f, 5.f, 0.f, 0.f, 1e-30f, 3.f, 0.f}, {1e-8f, 1e8f, 1e-8f}, {0.f, 0.f, 0.f, 0.f, 7.f}, {7.f, 0.f, 0.f}};
    for (const auto& weights : tables)
        for (int i = 0; i <= 1000; ++i)
        {
            // The last step uses the largest float below 1, the upper end of a draw from [0, 1),
            // since 1000 / 1000 would give exactly 1.
            const float u = i == 1000 ? 0.99999994f : static_cast<float>(i) / 1000.f;
            const GlsPick got = glsPick(weights, u);
            // Asserting here ends the test at the first bad u, where an EXPECT could print up to a
            // thousand messages per table.
            ASSERT_GT(got.p, 0.f) << "u " << u;
            ASSERT_GT(weights[static_cast<size_t>(got.k)], 0.f) << "u " << u;
        }
}

TEST(GpuLightSamplerHost, UniformPickAndIndexSearch)
{
    EXPECT_EQ(gm::lightUniformPick(0.999f, 4), 3);
    EXPECT_EQ(gm::lightUniformPick(0.f, 4), 0);
    // The product with 3 lies just under 3 and must truncate to 2; rounding up to 3 would index
    // one past the last light.
    EXPECT_EQ(gm::lightUniformPick(0.99999994f, 3), 2);
    EXPECT_EQ(gm::lightUniformPick(0.5f, 1), 0);
    // The search returns the position in the list, not the light index: 9 is found at 2. A missing
    // value such as 6 gives -1, and so does a count of 0.
    const int list[] = {2, 5, 9, 11};
    EXPECT_EQ(gm::lightIndexSearch(list, 4, 9), 2);
    EXPECT_EQ(gm::lightIndexSearch(list, 4, 2), 0);
    EXPECT_EQ(gm::lightIndexSearch(list, 4, 11), 3);
    EXPECT_EQ(gm::lightIndexSearch(list, 4, 6), -1);
    EXPECT_EQ(gm::lightIndexSearch(list, 0, 2), -1);
}

TEST(GpuLightSamplerHost, AllocateRefusesUnknownTypes)
{
    try
    {
        // The delete matters only if allocate returns instead of throwing; the object is then
        // freed before the failure is recorded.
        delete LightSamplerBase::allocate(static_cast<LightSamplerType>(4), nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
    }
    // The random sampler can be created without a scene. With no lights to inspect, its type mask
    // has all eight low bits set, while the split samplers report only types present in their
    // scene.
    std::unique_ptr<LightSamplerBase> random(LightSamplerBase::allocate(LIGHT_SAMPLER_RANDOM, nullptr));
    EXPECT_EQ(random->getType(), 0);
    EXPECT_EQ(random->getNShadowRayCasts(), 1);
    EXPECT_EQ(random->hasLight(), 255);
}

// A light of a chosen type and power.
class GlsLight : public PointLight
{
public:
    // The type is assigned in the body because the field is inherited and cannot appear in this
    // class's initializer list.
    GlsLight(LightType type, float power) : m_power(power) { m_lightType = type; }
    // The argument is ignored, so the shares stay the same whatever value a sampler passes in;
    // SPLSImpl::initialize is given 10 below.
    float getPower(float) const override { return m_power; }
    bool isEnvironmental() const override { return m_lightType == LIGHT_IBL || m_lightType == LIGHT_SKY; }
    float m_power;
};

// A scene built from (type, power) pairs; the one marked base becomes the
// base environment light.
struct GlsScene
{
    // The position in the list becomes the light's index in the scene, for the base light as well.
    // The default base of -1 matches no position, so such a scene has no base environment light.
    GlsScene(std::initializer_list<std::pair<LightType, float>> lights, int base = -1)
    {
        int i = 0;
        for (const auto& [type, power] : lights)
        {
            auto* light = new GlsLight(type, power);
            if (i++ == base)
                scene.setEnvLight(light, 0xFFFFFFFFu);
            else
                scene.pushBack(light);
            // Gives up the reference held since new; from here on the light is reached through the
            // scene alone.
            light->removeReference();
        }
    }
    // The header indices the world samples: all but the non-base
    // environment lights.
    std::vector<int> sampled() const
    {
        // Indices come out ascending and may have gaps. With a base IBL at 1 and another sky light
        // at 3 among six lights, the result is {0, 1, 2, 4, 5}.
        std::vector<int> out;
        const Node* base = scene.getEnvLight(0xFFFFFFFFu);
        for (uint64_t i = 0; i < scene.getLights().getSize(); ++i)
            if (!scene.getLights()[i]->isEnvironmental() || scene.getLights()[i] == base)
                out.push_back(static_cast<int>(i));
        return out;
    }
    Scene scene;
};

TEST(GpuLightSamplerHost, SplitGroupsFollowTheSceneLightList)
{
    // 0 point, 1 IBL (base), 2 directional, 3 sky (not base), 4 point, 5 directional.
    GlsScene s({{LIGHT_POINT, 1.f},
                {LIGHT_IBL, 2.f},
                {LIGHT_DIRECTIONAL, 1.f},
                {LIGHT_SKY, 1.f},
                {LIGHT_POINT, 3.f},
                {LIGHT_DIRECTIONAL, 0.f}},
               1);
    Array<unsigned int> env, dir, other;
    Array<double> envT, dirT, otherT;
    // Fills three groups of scene indices with one power table each, and returns a mask with one
    // bit per light type. The mask covers the whole scene: the sky light at 3 sets its bit
    // although it joins no group.
    const int types = SPLSImpl::initialize(&s.scene, 10.f, env, dir, other, envT, dirT, otherT);
    EXPECT_EQ(types, (1 << LIGHT_POINT) | (1 << LIGHT_IBL) | (1 << LIGHT_DIRECTIONAL) | (1 << LIGHT_SKY));
    ASSERT_EQ(env.getSize(), 1u);
    EXPECT_EQ(env[0], 1u);
    ASSERT_EQ(dir.getSize(), 2u);
    EXPECT_EQ(dir[1], 5u);
    ASSERT_EQ(other.getSize(), 2u);
    EXPECT_EQ(other[0], 0u);
    EXPECT_EQ(other[1], 4u);
    // Two lights of power 1 and 3 give {0, 0.25, 1}, the n + 1 layout again.
    ASSERT_EQ(otherT.getSize(), 3u);
    EXPECT_DOUBLE_EQ(otherT[1], 0.25);
    EXPECT_DOUBLE_EQ(dirT[1], 1.0); // the weightless second light owns nothing
    EXPECT_DOUBLE_EQ(envT[0], 0.0);
    EXPECT_DOUBLE_EQ(envT[1], 1.0);
}

// --- device -------------------------------------------------------------------

// Rays of the device cases: alive or dead, hit or miss, shadow catcher.
struct GlsRay
{
    bool alive;
    bool hit;
    bool catcher;
};
// Rays 1 and 6 are at catchers, ray 2 is dead although it has a hit, and ray 3 is alive but
// missed. Tests address these slots by number, so reordering the table changes what they cover.
const GlsRay kGlsRays[] = {{true, true, false},  {true, true, true},  {false, true, false}, {true, false, false},
                           {true, true, false},  {true, true, false}, {true, true, true},   {true, true, false},
                           {true, true, false},  {true, true, false}, {true, true, false},  {true, true, false}};
constexpr int kGlsRayCount = static_cast<int>(sizeof kGlsRays / sizeof kGlsRays[0]);
// A probability cannot be 7, so a record still holding this value was not written by the kernel.
const float2 kGlsUntouched = {7.f, 7.f};

// Keeps a host copy of each ray's random seed next to the device buffers. A test runs a kernel,
// then replays the same draws on the host and compares the records.
class GpuLightSamplers : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        m_texts = std::make_unique<tarneltest::KernelTextsGuard>(true);
        m_impl = std::make_unique<RtGpuPathTraceImpl>(m_device.get(), nullptr);
        // Has to match the generator in drawFor, or the host draws would differ from the kernel's.
        m_impl->setRandomNumberType("mwc");
        kvn::Device* d = m_device.get();
        SoaBuffer& rays = m_impl->getRays(0);
        SoaBuffer& shading = m_impl->getShadingData(0);
        SoaBuffer& path = m_impl->getPathData();
        // Comes before the loop, since clearing afterwards would wipe the catcher flags written
        // there.
        path.clear();
        for (int g = 0; g < kGlsRayCount; ++g)
        {
            const GlsRay& r = kGlsRays[g];
            // The w component carries the alive state: 1 for a live ray, 0 for a dead one.
            const float4 from = {0.f, 0.f, 0.f, r.alive ? 1.f : 0.f};
            // The second field tells hit from miss: -1 is a miss, any index such as 3 a hit.
            const Hit hit = {0.5f, r.hit ? 3 : -1, 0};
            // Every ray gets its own seed pair: (1000, 99) for ray 0, (1017, 100) for ray 1. A
            // kernel reading another ray's seed would thus produce a different sequence.
            m_seeds.push_back({uint32_t(1000 + 17 * g), uint32_t(99 + g)});
            // Ray g shades tile pixel 2g, whose path flags mark catchers.
            const uint32_t pixel = uint32_t(2 * g);
            const uint16_t flags = r.catcher ? uint16_t(1u << 7) : uint16_t(0);
            d->copyH2D(&rays.getBuffer(), &from, 16, at(rays, 0, g), nullptr);
            // Hits form a plain array of 12-byte records, so the offset is 12 * g; the other
            // per-ray copies need the attribute offsets from at().
            d->copyH2D(&m_impl->getHits(0), &hit, 12, 12 * g, nullptr);
            d->copyH2D(&shading.getBuffer(), &m_seeds.back(), 8, at(shading, 1, g), nullptr);
            d->copyH2D(&shading.getBuffer(), &pixel, 4, at(shading, 2, g), nullptr);
            // Indexed by pixel, not by ray: the flags of catcher ray 1 go to element 2. A kernel
            // that looked them up by ray number would miss them.
            d->copyH2D(&path.getBuffer(), &flags, 2, at(path, 3, int(pixel)), nullptr);
            d->waitForCompletion(); // the copies read the locals
        }
        d->copyH2D(&m_impl->getRayCount(0), &kGlsRayCount, 4, 0, nullptr);
        d->waitForCompletion();
    }

    // Byte offset of element e of attribute a. Header word 0 enters every lookup, and word 1 + a
    // belongs to the attribute.
    static int64_t at(SoaBuffer& b, uint32_t a, int e)
    {
        return static_cast<int64_t>(gm::soaOffset(b.getHeader()[0], b.getHeader()[1 + a], uint32_t(e)));
    }

    // Uploads the scene's light headers (type per light) and the sampled
    // light list.
    void setLights(const GlsScene& s, const std::vector<int>& sampled)
    {
        std::vector<int2> headers;
        for (const LightBase* l : s.scene.getLights()) headers.push_back({int(l->getLightType()), 0});
        m_headers.allocate(m_device.get(), std::max<int64_t>(int64_t(headers.size()), 1));
        m_lightIdx.allocate(m_device.get(), int64_t(sampled.size()));
        m_data.allocate(m_device.get(), 16);
        if (!headers.empty()) m_device->copyH2D(&m_headers, headers.data(), int64_t(headers.size() * 8), 0, nullptr);
        if (!sampled.empty())
            m_device->copyH2D(&m_lightIdx, sampled.data(), int64_t(sampled.size() * 4), 0, nullptr);
        // The copies read the local header vector, so they must finish before it goes out of
        // scope.
        m_device->waitForCompletion();
        // Without lights the header buffer ends up with zero elements, the state the test without
        // light headers depends on.
        if (headers.empty()) m_headers.allocate(m_device.get(), 0);
    }

    void fillSelection(const std::vector<float2>& records)
    {
        m_device->copyH2D(&m_impl->getLightSelectionInfo(), records.data(), int64_t(records.size() * 8), 0, nullptr);
        // Callers pass temporaries, so the copy has to be complete before this returns.
        m_device->waitForCompletion();
    }

    std::vector<float2> readSelection()
    {
        std::vector<float2> out(kGlsRayCount);
        m_device->copyD2H(out.data(), &m_impl->getLightSelectionInfo(), kGlsRayCount * 8, 0, nullptr);
        // The vector holds the device's data only once the copy has completed.
        m_device->waitForCompletion();
        return out;
    }

    // The draw ray g's next sampling starts from (its seed moves on).
    float drawFor(int g)
    {
        // Taken by reference so the advanced seed is stored. Each call uses up one draw, in step
        // with one sampling of that ray on the device.
        uint2& s = m_seeds[static_cast<size_t>(g)];
        return gm::randomDrawMwc(&s);
    }

    LightSamplerBase::Input input()
    {
        return {m_device.get(),
                &m_impl->getRays(0),
                &m_impl->getHits(0),
                &m_impl->getShadingData(0),
                &m_impl->getPathData(),
                &m_impl->getRayCount(0),
                &m_impl->getHitNormals(),
                m_impl->getRandSeeds(),
                {nullptr, nullptr},
                m_impl->getRandParam()};
    }
    LightSamplerBase::LightInfo info() { return {&m_lightIdx, &m_headers, &m_data}; }

    int sample(LightSamplerBase& sampler, int setIndex)
    {
        LightSamplerBase::Input in = input();
        LightSamplerBase::LightInfo li = info();
        // Every record is preset, so results of an earlier call cannot pass for results of this
        // one.
        fillSelection(std::vector<float2>(kGlsRayCount, kGlsUntouched));
        return sampler.sample(in, li, m_impl->getLightSelectionInfo(), {64, 1, 64, 1}, setIndex);
    }
    // Unlike sample(), this starts from the caller's records, because the query reads the light
    // index in x and, for some samplers, the value in y.
    int probability(LightSamplerBase& sampler, const std::vector<float2>& records)
    {
        LightSamplerBase::Input in = input();
        LightSamplerBase::LightInfo li = info();
        fillSelection(records);
        return sampler.calcLightSelectionProbability(in, li, m_impl->getLightSelectionInfo(), {64, 1, 64, 1});
    }

    // Checks the records of one sample call: untouched for dead and missed
    // rays; for the others pick(g, u) with u the ray's next draw.
    template <typename Pick>
    void expectRecords(const std::vector<float2>& got, const Pick& pick)
    {
        for (int g = 0; g < kGlsRayCount; ++g)
        {
            const GlsRay& r = kGlsRays[g];
            const float2 rec = got[static_cast<size_t>(g)];
            if (!r.alive || !r.hit)
            {
                EXPECT_EQ(rec, kGlsUntouched) << "ray " << g;
                continue;
            }
            const float2 want = pick(g, drawFor(g));
            // x holds a light index stored as a float, so it is compared exactly; y is computed
            // and gets a rounding tolerance.
            EXPECT_EQ(rec.x, want.x) << "ray " << g;
            EXPECT_FLOAT_EQ(rec.y, want.y) << "ray " << g;
            // An x of -1 means no light was selected and comes with a probability of 0, so it is
            // exempt from the positive check.
            if (rec.x != -1.f)
            {
                EXPECT_GT(rec.y, 0.f) << "ray " << g;
            }
        }
    }

    // Declared before m_impl and therefore destroyed after it, so the guard outlives the
    // implementation created under it.
    std::unique_ptr<tarneltest::KernelTextsGuard> m_texts;
    std::unique_ptr<RtGpuPathTraceImpl> m_impl;
    std::vector<uint2> m_seeds;
    kvn::Buffer<int2> m_headers;
    kvn::Buffer<int> m_lightIdx;
    kvn::Buffer<char> m_data;
};

TEST_F(GpuLightSamplers, RandomSamplerPicksUniformly)
{
    GlsScene s({{LIGHT_POINT, 1.f}, {LIGHT_POINT, 1.f}, {LIGHT_SKY, 1.f}, {LIGHT_POINT, 1.f}, {LIGHT_SPOT, 1.f}});
    // Leaves out the sky light at 2, so list position and scene index differ: u = 0.6 gives
    // position 2, which is light 3.
    const std::vector<int> lights = {0, 1, 3, 4};
    setLights(s, lights);
    RandomLightSampler sampler;
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [&](int, float u) {
        return float2{float(lights[size_t(gm::lightUniformPick(u, 4))]), 0.25f};
    });
    // Seeds were written back: a second call continues the sequences.
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [&](int, float u) {
        return float2{float(lights[size_t(gm::lightUniformPick(u, 4))]), 0.25f};
    });

    // The random sampler multiplies y by the pick probability: 0.5 * 1/4 = 0.125. Slot 3 belongs
    // to the missed ray, so the query goes by the record and not by the ray's hit.
    ASSERT_EQ(probability(sampler, std::vector<float2>(kGlsRayCount, float2{1.f, 0.5f})), 0);
    EXPECT_FLOAT_EQ(readSelection()[3].y, 0.125f);
    // With x = -1 there is no light to weigh, and the record stays as it was.
    ASSERT_EQ(probability(sampler, std::vector<float2>(kGlsRayCount, float2{-1.f, 0.5f})), 0);
    EXPECT_EQ(readSelection()[0], (float2{-1.f, 0.5f}));

    // One light: probability 1. No light at all: no selection.
    setLights(s, {3});
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [](int, float) { return float2{3.f, 1.f}; });
    setLights(s, {});
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [](int, float) { return float2{-1.f, 0.f}; });
}

TEST_F(GpuLightSamplers, RandomSamplerLeavesRecordsWithoutLightHeaders)
{
    GlsScene s({});
    setLights(s, {});
    RandomLightSampler sampler;
    // The record names light 0, yet without headers y keeps its 0.5 instead of being scaled.
    ASSERT_EQ(probability(sampler, std::vector<float2>(kGlsRayCount, float2{0.f, 0.5f})), 0);
    EXPECT_EQ(readSelection()[0], (float2{0.f, 0.5f}));
}

TEST_F(GpuLightSamplers, PowerSamplerPicksByPowerAndUniformlyAtCatchers)
{
    GlsScene s({{LIGHT_POINT, 1.f}, {LIGHT_POINT, 0.f}, {LIGHT_POINT, 3.f}, {LIGHT_SPOT, 4.f}});
    const std::vector<int> lights = s.sampled();
    setLights(s, lights);
    PowerLightSampler sampler(&s.scene);
    ASSERT_EQ(sample(sampler, 0), 0);
    ASSERT_NE(sampler.getTable(), nullptr);
    // Gives {0, 0.125, 0.125, 0.5, 1}. All four lights are sampled, so a cell number is also the
    // scene index and needs no mapping.
    const std::vector<float> cdf = LightPowerTable::build(std::vector<float>{1.f, 0.f, 3.f, 4.f});
    expectRecords(readSelection(), [&](int g, float u) {
        // At a catcher the power table is bypassed and each of the four lights has probability
        // 1/4.
        if (kGlsRays[g].catcher) return float2{float(gm::lightUniformPick(u, 4)), 0.25f};
        const int k = gm::lightCdfSearch(cdf.data(), 4, u);
        return float2{float(k), cdf[size_t(k) + 1] - cdf[size_t(k)]};
    });
    for (const float2& rec : readSelection()) EXPECT_NE(rec.x, 1.f) << "the weightless light was picked";

    // The query replaces y by the light's share; a light the sampler does
    // not list has none.
    std::vector<float2> records(kGlsRayCount, float2{2.f, 0.9f});
    records[1] = {-1.f, 0.9f};
    records[2] = {7.f, 0.9f};
    records[3] = {3.f, 0.9f};
    ASSERT_EQ(probability(sampler, records), 0);
    const std::vector<float2> got = readSelection();
    // Light 2 owns the cell from 0.125 to 0.5, hence 0.375. The old 0.9 does not enter the result,
    // unlike in the random sampler, which scales it.
    EXPECT_FLOAT_EQ(got[0].y, 0.375f);
    EXPECT_EQ(got[1].y, 0.9f);
    EXPECT_EQ(got[2].y, 0.f);
    EXPECT_FLOAT_EQ(got[3].y, 0.5f);
}

TEST_F(GpuLightSamplers, SplitRandomSamplesOneGroupPerCast)
{
    // Base environment, two directional lights, five point lights.
    GlsScene s({{LIGHT_DIRECTIONAL, 1.f},
                {LIGHT_IBL, 1.f},
                {LIGHT_POINT, 1.f},
                {LIGHT_POINT, 1.f},
                {LIGHT_DIRECTIONAL, 1.f},
                {LIGHT_POINT, 1.f},
                {LIGHT_POINT, 1.f},
                {LIGHT_POINT, 1.f}},
               1);
    setLights(s, s.sampled());
    SplitRandomLightSampler sampler(&s.scene);
    // The set index selects the group: 0 the environment, 1 the directional lights, 2 the others.
    // Probabilities are relative to the group, so a directional light has 1/2 whatever the number
    // of point lights.
    ASSERT_EQ(sample(sampler, 1), 0);
    EXPECT_EQ(sampler.getNShadowRayCasts(), 3);
    const std::vector<int> dirs = {0, 4}, others = {2, 3, 5, 6, 7};
    expectRecords(readSelection(), [&](int, float u) {
        return float2{float(dirs[size_t(gm::lightUniformPick(u, 2))]), 0.5f};
    });
    ASSERT_EQ(sample(sampler, 2), 0);
    expectRecords(readSelection(), [&](int, float u) {
        return float2{float(others[size_t(gm::lightUniformPick(u, 5))]), 0.2f};
    });
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [&](int, float) { return float2{1.f, 1.f}; });
    // A cast past the groups selects no light.
    ASSERT_EQ(sample(sampler, 3), 0);
    expectRecords(readSelection(), [&](int, float) { return float2{-1.f, 0.f}; });

    std::vector<float2> records(kGlsRayCount, float2{-1.f, 1.f});
    records[0] = {4.f, 1.f};
    records[1] = {6.f, 2.f};
    records[2] = {1.f, 1.f};
    // Here y is multiplied by one over the group's size: light 6 is one of five others, so 2 * 0.2
    // = 0.4, and light 4 is one of two directional lights, so 1 * 0.5.
    ASSERT_EQ(probability(sampler, records), 0);
    const std::vector<float2> got = readSelection();
    EXPECT_FLOAT_EQ(got[0].y, 0.5f);
    EXPECT_FLOAT_EQ(got[1].y, 0.4f);
    EXPECT_FLOAT_EQ(got[2].y, 1.f);
    EXPECT_EQ(got[3], (float2{-1.f, 1.f}));
}

TEST_F(GpuLightSamplers, SplitSamplersWithoutLightsCastNothing)
{
    GlsScene s({});
    setLights(s, {});
    SplitRandomLightSampler random(&s.scene);
    SplitPowerLightSampler power(&s.scene);
    // The casts give both pointers one common type, which the braced list needs for its element
    // type to be deduced.
    for (LightSamplerBase* sampler : {static_cast<LightSamplerBase*>(&random), static_cast<LightSamplerBase*>(&power)})
    {
        // Having no lights is not an error: the call returns 0 and the live hits receive the
        // record {-1, 0}.
        ASSERT_EQ(sample(*sampler, 0), 0);
        EXPECT_EQ(sampler->getNShadowRayCasts(), 0);
        expectRecords(readSelection(), [&](int, float) { return float2{-1.f, 0.f}; });
    }
    EXPECT_EQ(power.hasLight(), 0);
}

TEST_F(GpuLightSamplers, SplitPowerPicksByPowerInsideEachGroup)
{
    // Environment (base), no directional light, three others; a sky light
    // that is not the base one belongs to no group.
    GlsScene s({{LIGHT_POINT, 1.f}, {LIGHT_IBL, 5.f}, {LIGHT_SPOT, 0.f}, {LIGHT_SKY, 2.f}, {LIGHT_POINT, 3.f}}, 1);
    setLights(s, s.sampled());
    SplitPowerLightSampler sampler(&s.scene);
    // Set indices count only groups that hold lights. With no directional light here, set 1 is the
    // group of others, and two casts cover everything.
    ASSERT_EQ(sample(sampler, 1), 0);
    EXPECT_EQ(sampler.getNShadowRayCasts(), 2);
    EXPECT_EQ(sampler.hasLight(), (1 << LIGHT_POINT) | (1 << LIGHT_IBL) | (1 << LIGHT_SPOT) | (1 << LIGHT_SKY));
    // Tables of n + 1 entries: the empty directional group keeps one.
    EXPECT_EQ(sampler.getCdfOffsets()[1], 2);
    // Offsets add up the table sizes: 1 + 1 = 2 for the environment, 0 + 1 more for the empty
    // group gives 3, and 3 + 1 more for the others gives 7.
    EXPECT_EQ(sampler.getCdfOffsets()[2], 3);
    EXPECT_EQ(sampler.getCdfOffsets()[3], 7);
    const std::vector<int> others = {0, 2, 4};
    // Yields {0, 0.25, 0.25, 1}. The cell number is a position in the group: cell 2 stands for
    // light 4 with p = 0.75.
    const std::vector<float> cdf = LightPowerTable::build(std::vector<float>{1.f, 0.f, 3.f});
    expectRecords(readSelection(), [&](int g, float u) {
        if (kGlsRays[g].catcher) return float2{float(others[size_t(gm::lightUniformPick(u, 3))]), 1.f / 3.f};
        const int k = gm::lightCdfSearch(cdf.data(), 3, u);
        return float2{float(others[size_t(k)]), cdf[size_t(k) + 1] - cdf[size_t(k)]};
    });
    ASSERT_EQ(sample(sampler, 0), 0);
    expectRecords(readSelection(), [&](int, float) { return float2{1.f, 1.f}; });

    // The query: the light's share in its group, never below 2^-23.
    std::vector<float2> records(kGlsRayCount, float2{-1.f, 0.3f});
    records[0] = {4.f, 0.3f};
    records[1] = {2.f, 0.3f};
    records[2] = {1.f, 0.3f};
    records[3] = {3.f, 0.3f}; // the sky light of no group
    ASSERT_EQ(probability(sampler, records), 0);
    const std::vector<float2> got = readSelection();
    EXPECT_FLOAT_EQ(got[0].y, 0.75f);
    // 1.1920929e-7 is 2^-23. Light 2 has zero width in its group and is raised to this floor;
    // light 3, in no group, gets the same value, where the plain power sampler reports 0 for a
    // light it does not list.
    EXPECT_FLOAT_EQ(got[1].y, 1.1920929e-7f);
    EXPECT_FLOAT_EQ(got[2].y, 1.f);
    EXPECT_FLOAT_EQ(got[3].y, 1.1920929e-7f);
    EXPECT_EQ(got[4], (float2{-1.f, 0.3f}));

    // updateLight drops the groups; the next use rebuilds them.
    sampler.updateLight();
    // Sampling straight after the update, with no other setup call, shows that the groups are
    // rebuilt on demand.
    ASSERT_EQ(sample(sampler, 1), 0);
    EXPECT_EQ(sampler.getNShadowRayCasts(), 2);
}
} // namespace
