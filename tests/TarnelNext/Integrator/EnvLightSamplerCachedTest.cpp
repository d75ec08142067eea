// The camera-dependent environment sampler over a world whose camera rays
// all hit: cells with enough recorded paths sample the bins the paths left
// through, the others all bins alike.
#include "Integrator/LightSceneFixture.h"

#include "Core/Camera.h"
#include "Core/WorldCpu.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerCached.h"

#include <cmath>
#include <random>

namespace
{
using namespace TarnelNext;
using lightscenetest::LightScene;
using lightscenetest::MapTexture;

// Rays from the camera hit a surface one unit away that faces back along
// them; every other ray escapes.
class ShellWorld : public WorldCpu
{
public:
    explicit ShellWorld(float4 eye) : WorldCpu(nullptr), m_eye(eye) {}
    float castRay(const float4& from, const float4& dir, float, float4* normalOut) const override
    {
        const float4 d = from - m_eye;
        if (d.x * d.x + d.y * d.y + d.z * d.z > 1e-12f) return -1.f;
        if (normalOut) *normalOut = dir * -1.f;
        return 1.f;
    }

private:
    float4 m_eye;
};

TEST(EnvCached, CellsWithEnoughSamplesFollowTheirBins)
{
    LightScene scene;
    MapTexture tex(64, 32);
    tex.fill({1.f, 1.f, 1.f, 1.f});
    EnvLight* light = scene.env(&tex);
    Camera camera(0);
    const float4 eye{0.f, 0.f, 0.f, 0.f};
    ShellWorld world(eye);
    EnvLightSamplerCached s(light);
    EXPECT_EQ(s.getCacheSize(), 10240000u);
    float4 d;
    float pdf = -1.f;
    s.sample({0.f, 0.f, 1.f, 0.f}, {0.5f, 0.5f, 0.5f, 0.5f}, d, pdf);
    EXPECT_EQ(pdf, 0.f); // no cache yet
    s.computeCache(&camera, &world, {64, 64});
    ASSERT_TRUE(s.hasCache());

    int full = 0, sparse = 0;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0.f, 0.999f);
    for (int c = 0; c < EnvLightSamplerCached::kCells; ++c)
    {
        const auto* cell = s.getCell(c);
        const float* cdf = cell->m_cdf;
        ASSERT_EQ(cdf[EnvLightSamplerCached::kBins], 1.f);
        if (cell->m_total <= EnvLightSamplerCached::kMinSamples)
        {
            if (++sparse > 20) continue;
            for (int j = 0; j < EnvLightSamplerCached::kBins; ++j)
                EXPECT_NEAR(cdf[j + 1] - cdf[j], 1.f / 512.f, 1e-6f);
            continue;
        }
        ++full;
        // A point of this cell: the centre of its direction cone.
        const int row = c / EnvLightSamplerCached::kGridX, col = c % EnvLightSamplerCached::kGridX;
        const float theta = (float(row) + 0.5f) / 50.f * 3.14159265f, phi = (float(col) + 0.5f) / 100.f * 6.2831853f;
        const float4 p{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi), 0.f};
        ASSERT_EQ(EnvLightSamplerCached::cellOf(p), c);
        int inRecorded = 0;
        const int n = 400;
        for (int i = 0; i < n; ++i)
        {
            s.sample(p, {u(rng), u(rng), u(rng), u(rng)}, d, pdf);
            ASSERT_GT(pdf, 0.f);
            EXPECT_NEAR(s.getPdf(p, d), pdf, 2e-3f * pdf);
            const int bin = s.binOf(EnvLightSamplerBase::crdToTexel(EnvLightSamplerBase::dirToCrd(d), {64, 32}));
            inRecorded += cell->m_counts[bin] > 0;
        }
        // Unvisited bins weigh 1e-4 against an average of 1: nearly all the
        // mass, and nearly all draws, fall on bins that paths left through.
        double mass = 0.0;
        for (int j = 0; j < EnvLightSamplerCached::kBins; ++j)
            if (cell->m_counts[j] > 0) mass += double(cdf[j + 1] - cdf[j]);
        EXPECT_GT(mass, 0.97) << c;
        EXPECT_NEAR(double(inRecorded) / n, mass, 0.03) << c;
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(sparse, 0);

    // Straight down and phi = 2 pi stay inside the grid.
    EXPECT_EQ(EnvLightSamplerCached::cellOf({0.f, -1.f, 0.f, 0.f}) / EnvLightSamplerCached::kGridX, 49);
    EXPECT_LT(EnvLightSamplerCached::cellOf({-1e-9f, 0.f, 1.f, 0.f}), EnvLightSamplerCached::kCells);

    std::vector<char> bytes(s.getCacheSize());
    int2 grid, bins;
    EXPECT_EQ(s.serializeCache(grid, bins, bytes.data()), 5000);
    EXPECT_EQ(grid.x, 100);
    EXPECT_EQ(bins.y, 16);
}

TEST(EnvCached, OtherWorldsBuildNoCache)
{
    LightScene scene;
    MapTexture tex(8, 4);
    tex.fill({1.f, 1.f, 1.f, 1.f});
    EnvLightSamplerCached s(scene.env(&tex));
    Camera camera(0);
    s.computeCache(&camera, nullptr, {8, 8});
    EXPECT_FALSE(s.hasCache());
    EXPECT_EQ(s.getPdf({}, {0.f, 1.f, 0.f, 0.f}), 0.f);
}
} // namespace
