// The CPU path tracer's bounce loop on small scenes lit by a uniform
// environment: the white furnace, the lighting stages, the recursion limit,
// the background options, thread-count independence and finite results at
// grazing angles.
#include "LightConnectionSupport.h"
#include "Base/Thread/ThreadPool.h"
#include "Camera/Camera.h"
#include "Texture/TextureBase.h"
#include "Volume/SampleOnlyGrid.h"
#include "Volume/HeteroVolumeNode.h"
#include "World/cpu/PathTracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Tarnel;
using TarnelTest::ConnectionScene;

namespace
{
constexpr int kPbSize = 4;
constexpr float kPbPi = 3.14159265f;

// Radiance 1 from every direction, sampled uniformly over the sphere.
class PbUniformEnvironment : public LightBase
{
public:
    PbUniformEnvironment() : LightBase(LIGHT_IBL) {}
    float4 sample(const float4&, const float4&, float4& d, float& pdf, float, RandomNumberGenBase& rng) const override
    {
        const float2 u = rng.draw2d();
        const float z = 1.f - 2.f * u.x;
        const float r = std::sqrt(std::max(0.f, 1.f - z * z));
        const float phi = 2.f * kPbPi * u.y;
        d = float4{r * std::cos(phi), r * std::sin(phi), z, 0.f} * 1000.f;
        pdf = 1.f / (4.f * kPbPi);
        return {1, 1, 1, 0};
    }
    float getPdf(const float4&, const float4&, const float4&) const override { return 1.f / (4.f * kPbPi); }
    float4 getIntensity(const float4&, const float4&) const override { return {1, 1, 1, 0}; }
    bool isSingular() const override { return false; }
    float getPower(float) const override { return 1.f; }
};

// A texture of one colour whose lookups can be made to throw.
class PbFlatTexture : public TextureBase
{
public:
    PbFlatTexture() : TextureBase(TEX_RGBA32F) {}
    float4 fetch(float, float, int) const override
    {
        if (m_throw) throw std::runtime_error("texture lookup failed");
        return m_colour;
    }
    float4 get(int, int, int) const override { return m_colour; }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return nullptr; }
    uint32_t getOptions() const override { return 0; }
    bool isSwappedOut() const override { return false; }

    float4 m_colour = {0, 0, 0, 0};
    bool m_throw = false;
};

// A closed sphere of triangles about the origin.
void pbMakeSphere(PolygonMesh& m, float radius, int rings, int segments)
{
    for (int i = 0; i <= rings; ++i)
    {
        const float theta = kPbPi * float(i) / float(rings);
        for (int j = 0; j < segments; ++j)
        {
            const float phi = 2.f * kPbPi * float(j) / float(segments);
            m.m_vtx.pushBack(float4{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                                    radius * std::cos(theta), 0.f});
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const int a = i * segments + j, b = i * segments + (j + 1) % segments;
            const int c = a + segments, d = b + segments;
            if (i != 0) m.m_faces.pushBack(TarnelTest::makeFace({a, c, b}));
            if (i != rings - 1) m.m_faces.pushBack(TarnelTest::makeFace({b, c, d}));
        }
}

// A sphere of radius 0.5 seen by a 4 x 4 frame from z = 2 in a uniform
// environment; the middle 2 x 2 pixels see the sphere, the corners miss it.
struct PbScene : ConnectionScene
{
    // Without the sphere when albedo is negative.
    explicit PbScene(float albedo)
    {
        if (albedo >= 0.f)
        {
            pbMakeSphere(sphere, 0.5f, 16, 24);
            sphere.setMaterial(diffuse(albedo));
            w.add(&sphere);
        }
        auto* environment = new PbUniformEnvironment;
        scene.setEnvLight(environment, 0xFFFFFFFFu);
        environment->removeReference();
        lights({environment});
        compile();
        camera.m_data.m_translation = {0, 0, 2, 0};
        camera.m_data.m_lookAt = {0, 0, -1, 0};
        camera.m_data.m_fov = 45.f;
        w.world.setCamera(&camera);
        tile.setSize(kPbSize * kPbSize);
        for (uint64_t i = 0; i < tile.getSize(); ++i) tile[i] = {0, 0, 0, 0};
        w.rt.setRandomNumberType("random");
        w.rt.m_seedSize = {kPbSize, kPbSize};
        w.rt.m_pixelSeeds.setSize(kPbSize * kPbSize);
        options.m_aa = 0;
    }
    ~PbScene() { w.world.setCamera(nullptr); }

    // `passes` passes by `jobs` jobs; the mean colour of pixel (x, y).
    void render(int passes, int jobs = 1)
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            w.rt.m_frameIndex = pass;
            // The small generator does not jump: fresh seeds every pass.
            for (uint32_t i = 0; i < kPbSize * kPbSize; ++i)
                w.rt.m_pixelSeeds[i] = {(i + 1u) * 7919u + uint32_t(pass) * 2654435761u,
                                        (i + 3u) * 104729u ^ (uint32_t(pass) * 40503u + 1u)};
            int rows = 0;
            if (jobs == 1)
            {
                ASSERT_EQ(RtEmbreePtImpl::render(&w.rt, &w.world, nullptr, {0, kPbSize}, {0, kPbSize},
                                                 {kPbSize, kPbSize}, &tile, options, &rows, pass, {0, 0}),
                          0);
                continue;
            }
            ThreadPool pool(jobs);
            w.rt.m_pendingJobs = jobs;
            for (int j = 0; j < jobs; ++j)
                pool.pushBack(makeJob<CpuPtRenderJob>(&w.rt, static_cast<const WorldRT*>(&w.world),
                                                      static_cast<GraphMaterialSystem::EvalInput*>(nullptr),
                                                      int2{0, kPbSize}, int2{0, kPbSize}, int2{kPbSize, kPbSize},
                                                      &tile, options, &rows, pass, uint2{0, 0}));
            pool.start();
            pool.waitForCompletion();
        }
    }
    float4 mean(int x, int y) const
    {
        const float4 p = tile[uint64_t(y) * kPbSize + x];
        return p.w > 0.f ? float4{p.x / p.w, p.y / p.w, p.z / p.w, p.w} : p;
    }
    static bool onSphere(int x, int y) { return (x == 1 || x == 2) && (y == 1 || y == 2); }

    PolygonMesh sphere;
    Camera camera;
    Array<float4> tile;
};

// A slab of the material between z = -0.5 and z = 0.5, wide enough to fill
// the frame: the top face looks up, the bottom face down, so a ray going
// down enters at the top and leaves at the bottom.
void pbAddSlab(PbScene& s, const MaterialNode* material)
{
    s.quad(5.f, 0.5f, material);
    PolygonMesh& bottom = s.quads.emplace_back();
    TarnelTest::addVertices(bottom, {{-5, -5, 0, 0}, {-5, 5, 0, 0}, {5, 5, 0, 0}, {5, -5, 0, 0}});
    bottom.m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
    bottom.m_translation = {0, 0, -0.5f, 0};
    bottom.setMaterial(material);
    s.w.add(&bottom, bottom.m_flags);
}

// Mean colour of the four middle pixels.
float4 pbMiddleMean(const PbScene& s)
{
    float4 mean = {0, 0, 0, 0};
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) mean = mean + s.mean(x, y) * 0.25f;
    return mean;
}

// One value inside the box |x|, |y| <= 5, |z| <= 0.5.
class PbConstantGrid : public TarnelTest::SampleOnlyGrid
{
public:
    explicit PbConstantGrid(float value) : m_value(value) {}
    bool sample(const float4& p, void* value) const override
    {
        if (std::fabs(p.x) > 5.f || std::fabs(p.y) > 5.f || std::fabs(p.z) > 0.5f) return false;
        *static_cast<half*>(value) = half(m_value);
        return true;
    }

private:
    float m_value;
};

void pbExpectEveryPixel(const PbScene& s, float onSphere, float background, float tolerance, int samples)
{
    for (int y = 0; y < kPbSize; ++y)
        for (int x = 0; x < kPbSize; ++x)
        {
            const float4 m = s.mean(x, y);
            const float expected = PbScene::onSphere(x, y) ? onSphere : background;
            EXPECT_NEAR(m.x, expected, tolerance) << x << " " << y;
            EXPECT_EQ(m.x, m.y);
            EXPECT_EQ(m.x, m.z);
            EXPECT_EQ(m.w, float(samples));
        }
}
} // namespace

TEST(PathBounce, WhiteFurnaceGivesOne)
{
    PbScene s(1.f);
    s.render(1024);
    // Each pixel within its noise; the sphere's mean over its 4096 samples
    // within 1%.
    pbExpectEveryPixel(s, 1.f, 1.f, 0.03f, 1024);
    const float sphere = (s.mean(1, 1).x + s.mean(2, 1).x + s.mean(1, 2).x + s.mean(2, 2).x) / 4.f;
    EXPECT_NEAR(sphere, 1.f, 0.01f);
}

TEST(PathBounce, StagesAndRecursionLimitOnAGreySphere)
{
    struct Case
    {
        const char* name;
        uint32_t stage;
        int32_t maxRecursion;
        float sphere, background, tolerance;
    };
    // A convex sphere of albedo 0.5 in radiance 1 reflects 0.5 after one
    // bounce and never sees itself, so direct lighting is all there is.
    const Case cases[] = {
        {"global illumination", 0xFFFF, 4, 0.5f, 1.f, 0.02f},
        {"direct", 256, 4, 0.5f, 1.f, 0.02f},
        {"direct without shadows", 255, 4, 0.5f, 1.f, 0.02f},
        // Neither the camera hit's lighting nor emission before the second
        // opaque bounce reaches the pixel.
        {"indirect", 257, 4, 0.f, 0.f, 0.f},
        // Emission found at the camera vertex only, no light connection.
        {"recursion 0", 0xFFFF, 0, 0.f, 1.f, 0.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PbScene s(0.5f);
        s.options.m_stage = c.stage;
        s.options.m_maxRecursion = uint32_t(c.maxRecursion);
        s.render(256);
        pbExpectEveryPixel(s, c.sphere, c.background, c.tolerance, 256);
    }
}

TEST(PathBounce, DiffuseStageShadesWithTheDefaultMaterial)
{
    PbScene s(0.f);
    s.render(64);
    EXPECT_EQ(s.mean(1, 1).x, 0.f);
    s.options.m_stage = 258;
    for (uint64_t i = 0; i < s.tile.getSize(); ++i) s.tile[i] = {0, 0, 0, 0};
    s.render(64);
    EXPECT_GT(s.mean(1, 1).x, 0.2f);
    EXPECT_LT(s.mean(1, 1).x, 1.f);
}

TEST(PathBounce, BackgroundOptions)
{
    PbScene s(0.5f);
    s.options.m_transparentBackground = 1;
    s.render(64);
    // Missed camera rays add nothing but count; the sphere is still lit.
    pbExpectEveryPixel(s, 0.5f, 0.f, 0.06f, 64);

    PbScene t(0.5f);
    PbFlatTexture texture;
    texture.m_colour = {0.25f, 0.5f, 1.f, 1.f};
    texture.m_gamma = 2.f;
    t.scene.setBackgroundTexture(&texture);
    t.render(4);
    const float4 corner = t.mean(0, 0);
    EXPECT_FLOAT_EQ(corner.x, 0.0625f);
    EXPECT_FLOAT_EQ(corner.y, 0.25f);
    EXPECT_FLOAT_EQ(corner.z, 1.f);
    t.scene.setBackgroundTexture(nullptr);
}

TEST(PathBounce, ThrowingSampleStillCountsTheJobDown)
{
    PbScene s(0.5f);
    PbFlatTexture texture;
    texture.m_throw = true;
    s.scene.setBackgroundTexture(&texture);
    s.w.rt.m_pendingJobs = 1;
    int rows = 0;
    CpuPtRenderJob job;
    EXPECT_THROW(job(&s.w.rt, &s.w.world, nullptr, {0, kPbSize}, {0, kPbSize}, {kPbSize, kPbSize}, &s.tile, s.options,
                     &rows, 0, {0, 0}),
                 std::runtime_error);
    EXPECT_EQ(s.w.rt.m_pendingJobs.load(), 0);
    // The sample that threw still counted.
    EXPECT_EQ(s.tile[0].w, 1.f);
    s.scene.setBackgroundTexture(nullptr);
}

TEST(PathBounce, OneAndEightThreadsGiveIdenticalImages)
{
    PbScene s(0.7f);
    s.options.m_aa = 1;
    s.render(4, 1);
    std::vector<float4> one(s.tile.getPtr(), s.tile.getPtr() + s.tile.getSize());
    for (uint64_t i = 0; i < s.tile.getSize(); ++i) s.tile[i] = {0, 0, 0, 0};
    s.render(4, 8);
    ASSERT_EQ(std::memcmp(one.data(), s.tile.getPtr(), one.size() * sizeof(float4)), 0);
}

TEST(PathBounce, FieldsTheMaterialReadsReachIt)
{
    // A diffuse sphere in the uniform environment shows its albedo; here the
    // albedo is read from a field that hits fill only for the materials that
    // read it.
    struct Case
    {
        uint32_t input;
        float4 albedo;
    };
    for (const Case& c : {Case{INPUT_UV1, {0.25f, 0.5f, 0.f, 0.f}}, Case{INPUT_VALUE1, {0.75f, 0.75f, 0.75f, 0.f}},
                          Case{INPUT_UV, {0.5f, 0.25f, 0.f, 0.f}}})
    {
        PbScene s(-1.f);
        pbMakeSphere(s.sphere, 0.5f, 16, 24);
        s.sphere.m_uv.pushBack(make_half4(0.5f, 0.25f, 0.f, 0.f));
        s.sphere.m_uv1.pushBack(make_half4(0.25f, 0.5f, 0.f, 0.f));
        s.sphere.holdFaceUvs();
        for (FaceUvs& face : s.sphere.m_faceUvs)
            for (int k = 0; k < 4; ++k) face.m_t[k] = face.m_t1[k] = 0;
        for (int v = 0; v < s.sphere.getNVtx(); ++v) s.sphere.setVertexValue(1, v, 0.75f);
        s.sphere.setMaterial(s.g.desc("read", s.g.node(NODE_CLOSURE_DIFFUSE, {{0, s.g.lookup(c.input)}})));
        s.w.add(&s.sphere);
        s.compile();
        s.render(256);
        const float4 m = pbMiddleMean(s);
        EXPECT_NEAR(m.x, c.albedo.x, 0.03f) << c.input;
        EXPECT_NEAR(m.y, c.albedo.y, 0.03f) << c.input;
        EXPECT_NEAR(m.z, c.albedo.z, 0.03f) << c.input;
    }
}

TEST(PathBounce, GrazingAnglesStayFinite)
{
    // A floor seen almost edge-on, with the sphere resting on it, from
    // cameras at random low heights.
    PbScene s(0.9f);
    s.quad(20.f, -0.5f, s.diffuse(0.8f));
    s.compile();
    s.options.m_aa = 1;
    s.options.m_maxRecursion = 8;
    uint32_t state = 12345u;
    for (int k = 0; k < 16; ++k)
    {
        state = state * 1664525u + 1013904223u;
        const float h = -0.5f + 1e-4f * float(state >> 16) / 65536.f;
        s.camera.m_data.m_translation = {0, 3.f, h, 0};
        s.camera.m_data.m_lookAt = {0, -1.f, 1e-5f * float(k % 3), 0};
        s.render(2);
    }
    for (uint64_t i = 0; i < s.tile.getSize(); ++i)
    {
        const float4 p = s.tile[i];
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
        EXPECT_EQ(p.w, 32.f);
    }
}

TEST(PathBounce, AbsorbingSlabFollowsBeerLambert)
{
    // A transparent slab between z = -0.5 and z = 0.5, wide enough to fill
    // the frame, holding a purely absorbing medium; behind it the uniform
    // environment.
    PbScene s(-1.f);
    const float4 sigmaA = {0.2f, 0.7f, 1.5f, 0.f};
    gm::GraphMaterialDesc* slab = s.g.desc(
        "slab", s.g.node(NODE_CLOSURE_TRANSPARENT, {{0, s.g.constant(1.f)}}),
        s.g.node(NODE_CLOSURE_VOLUME, {{0, s.g.constant(0.f)}, {1, s.g.constant(sigmaA.x, sigmaA.y, sigmaA.z, 0.f)}}));
    pbAddSlab(s, slab);
    s.compile();
    s.render(1024);

    // The middle pixels see through the slab within a few degrees of its
    // normal: a path length of about 1.01.
    const float4 mean = pbMiddleMean(s);
    EXPECT_NEAR(mean.x, std::exp(-sigmaA.x * 1.01f), 0.02f);
    EXPECT_NEAR(mean.y, std::exp(-sigmaA.y * 1.01f), 0.02f);
    EXPECT_NEAR(mean.z, std::exp(-sigmaA.z * 1.01f), 0.02f);
}

TEST(PathBounce, OpacityAndVarianceOutputs)
{
    PbScene s(0.5f);
    std::vector<std::unique_ptr<TarnelTest::HostFloat4Buffer>> outputs;
    for (int channel : {int(AOV_OPACITY), int(AOV_VARIANCE)})
    {
        outputs.push_back(std::make_unique<TarnelTest::HostFloat4Buffer>(0));
        outputs.back()->setSize(kPbSize, kPbSize);
        outputs.back()->clear();
        s.options.m_aovs[channel] = outputs.back().get();
    }
    s.render(8);
    for (int y = 0; y < kPbSize; ++y)
        for (int x = 0; x < kPbSize; ++x)
        {
            const int i = y * kPbSize + x;
            // Opaque where the camera ray met the sphere; the fourth lane
            // counts camera vertices only.
            const float4 opacity = outputs[0]->begin()[i];
            const float o = PbScene::onSphere(x, y) ? 8.f : 0.f;
            EXPECT_EQ(opacity.x, o) << x << " " << y;
            EXPECT_EQ(opacity.z, o);
            EXPECT_EQ(opacity.w, 8.f);
            // The variance output sums each sample's mean colour.
            const float4 variance = outputs[1]->begin()[i];
            const float4 p = s.tile[uint64_t(i)];
            EXPECT_EQ(variance.w, 8.f);
            EXPECT_NEAR(variance.z, (p.x + p.y + p.z) / 3.f, 1e-4f);
            EXPECT_LE(variance.y, 8.f);
        }
}

TEST(PathBounce, ConstantGridEqualsTheHomogeneousMedium)
{
    // Density 0.75 with albedo a in a grid against sigma_s = 0.75 a,
    // sigma_a = 0.75 (1 - a) in the closure, scattering any number of times.
    for (float albedo : {0.f, 0.8f})
    {
        SCOPED_TRACE(albedo);
        float4 means[2];
        for (int useGrid = 0; useGrid < 2; ++useGrid)
        {
            PbScene s(-1.f);
            const float density = 0.75f;
            gm::ShaderNodeBase* volume = s.g.node(
                NODE_CLOSURE_VOLUME, {{0, s.g.constant(useGrid ? 0.f : density * albedo)},
                                      {1, s.g.constant(useGrid ? 0.f : density * (1.f - albedo))},
                                      {4, s.g.constant(1.f)}});
            gm::GraphMaterialDesc* slab =
                s.g.desc("slab", s.g.node(NODE_CLOSURE_TRANSPARENT, {{0, s.g.constant(1.f)}}), volume);
            // The grids outlive the volume that holds references on them.
            PbConstantGrid densityGrid(density), albedoGrid(albedo);
            HeteroVolumeNode grid;
            grid.set(HeteroVolumeNode::GRID_DENSITY, &densityGrid);
            grid.set(HeteroVolumeNode::GRID_ALBEDO, &albedoGrid);
            if (useGrid) slab->m_heteroVolume = &grid;
            pbAddSlab(s, slab);
            s.options.m_maxRecursion = 16;
            s.compile();
            s.render(1024);
            means[useGrid] = pbMiddleMean(s);
            slab->m_heteroVolume = nullptr;
        }
        if (albedo == 0.f)
        {
            EXPECT_NEAR(means[0].x, std::exp(-0.75f * 1.01f), 0.02f);
        }
        else
        {
            // Light scattered into the view brightens the slab.
            EXPECT_GT(means[0].x, std::exp(-0.75f * 1.01f) + 0.1f);
        }
        EXPECT_NEAR(means[1].x, means[0].x, 0.03f);
        EXPECT_NEAR(means[1].y, means[0].y, 0.03f);
        EXPECT_NEAR(means[1].z, means[0].z, 0.03f);
    }
}
