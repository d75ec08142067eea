// The wavefront integrator's pass on the OpenCL device against a known
// answer: a diffuse sphere of albedo 0.5 in a uniform environment of
// radiance 1 shows 0.5 (every reflected ray leaves the convex sphere), the
// background 1. The scene is the kernel tests' hand-built one, handed to the
// integrator in place of a world.
#include "../../fixtures/lighttree/LightTreeBuilder.h"
#include "../../fixtures/wavefront/SimplePathTracer.h"
#include "../../fixtures/wavefront/WavefrontScenes.h"
#include "Common/DeviceExt.h"
#include "Common/FrameBufferHost.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "IntegratorGpu/SceneIntegrator.h"
#include "Integrator/PathSceneFixture.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastSceneFixture.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Device.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace nexttest::wavefrontdevice
{
namespace
{
using namespace TarnelNext;
using wavefrontscene::SceneIntegrator;

// Counts the kernels a pass had to build.
class BuildCounter : public WavefrontStages::StageLauncher
{
public:
    int32_t launch(kvn::Device* device, const WavefrontStages::Launch& l) override
    {
        const WavefrontStages::KernelTable& t = WavefrontStages::table(l.m_kernel);
        const std::string path = WavefrontStages::programPath(device, ClKernels::programName(t.m_program));
        if (!device->isKernelBuilt(path.c_str(), t.m_name, l.m_options->c_str())) ++m_built;
        return StageLauncher::launch(device, l);
    }
    int m_built = 0;
};

using AovFrameBufferNode = FrameBufferHostBase<float4, f4_f4>;

// The image-lit sphere as both the wavefront integrator and the CPU path
// tracer see it: the sphere of albedo 0.5 in 24 x 48 facets at the origin,
// from (0, 0, 4), under an 8 x 4 environment image of linear colour
// gradients (red along the longitude, green along the latitude).
struct ImageLitSphere
{
    static constexpr int kW = 8, kH = 4;
    ImageLitSphere()
    {
        wavefrontdriver::uvSphere(1.f, 24, 48, vertices, corners);
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW; ++i)
            {
                uint8_t* t = &texels[size_t(4 * (j * kW + i))];
                t[0] = uint8_t(40 + 25 * i);
                t[1] = uint8_t(255 - 60 * j);
                t[2] = 128;
                t[3] = 255;
            }
    }
    // Into the kernel form: the image replaces the flat environment's.
    void toKernelScene(wavefrontdriver::PathScene& scene) const
    {
        scene.texBuffer.assign(reinterpret_cast<const char*>(texels), reinterpret_cast<const char*>(texels) + sizeof texels);
    }
    // Into engine nodes: the mesh, a texture of the same texels behind an
    // environment light, the camera.
    void toEngine(pathscenetest::PathScene& cpu, float fov)
    {
        cpu.mesh(vertices, corners.counts, corners.indices, cpu.diffuse(0.5f));
        texture = cpu.make<Texture>(Tarnel::NODE_TEXTURE, 0);
        texture->setRes({kW, kH});
        // The engine stores a loaded image bottom row first: hand it the
        // rows reversed so its rows are the kernel scene's.
        std::vector<float> px(sizeof texels);
        for (int j = 0; j < kH; ++j)
            for (int k = 0; k < 4 * kW; ++k)
                px[size_t(4 * kW * j + k)] = float(texels[size_t(4 * kW * (kH - 1 - j) + k)]) / 255.f;
        TextureBase::load32(texture, px.data(), 4);
        texture->compile(&cpu.m_options);
        cpu.env(texture);
        cpu.perspective(make_float4(0.f, 0.f, 4.f, 0.f), fov);
    }
    // After toEngine: the kernel scene's environment reads the engine's own
    // compiled texels (an image this small is stored with shared exponents,
    // a few tenths of a percent from the 8-bit values).
    void toKernelSceneAsEngine(wavefrontdriver::PathScene& scene) const
    {
        ASSERT_NE(texture->beginCompiled(), nullptr);
        ASSERT_EQ(texture->getCompiledWordCount(), uint64_t(kW * kH));
        scene.texHeaders.at(0).m_type = texture->getTextureType();
        const char* w = reinterpret_cast<const char*>(texture->beginCompiled());
        scene.texBuffer.assign(w, w + 4 * kW * kH);
    }
    Texture* texture = nullptr;
    std::vector<float> vertices;
    raycasttest::Corners corners;
    uint8_t texels[4 * kW * kH];
};

class WavefrontIntegratorDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
        if (IsSkipped()) return;
        m_ext = std::make_unique<DeviceExt>(m_device.get());
    }
    void TearDown() override
    {
        m_integrator.reset();
        m_world.reset();
        // The fixture, not the wrapper, owns the device.
        if (m_ext) m_ext->set(nullptr);
        m_ext.reset();
        kvntest::ClFixture::TearDown();
    }

    NodeFactory m_factory;
    std::unique_ptr<DeviceExt> m_ext;
    std::unique_ptr<SceneIntegrator> m_integrator;
    std::unique_ptr<WorldGpu> m_world;

    // The sphere of albedo 0.5 in the uniform environment, seen from
    // (0, 0, 4), on a fresh integrator and world.
    void buildFurnace(const std::function<void(wavefrontdriver::PathScene&)>& edit = {})
    {
        std::vector<float> v;
        raycasttest::Corners c;
        wavefrontdriver::uvSphere(1.f, 24, 48, v, c);
        PolygonMesh* mesh = m_cast.mesh(v, c, false, false);
        m_cast.list();
        m_scene.headers = m_cast.m_headers;
        m_cast.refreshHeaders(m_scene.headers);
        auto caster = std::make_unique<RayCastSimple>(m_device.get());
        caster->compile(m_device.get(), &m_cast.m_factory, m_scene.headers.data(), m_cast.list());
        m_scene.headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = 0;
        wavefrontdriver::constantEnvironment(m_scene, 60u);
        wavefrontdriver::diffuseMaterial(m_scene, 0.5f);
        m_scene.camera = wavefrontdriver::camera(kFov);
        if (edit) edit(m_scene);

        m_camera.setF4("fov", make_float4(kFov, 0.f, 0.f, 0.f));
        m_camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 0);
        m_camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 1);
        {
            // Textures in core: no cache memory, no out-of-core requests.
            kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
            m_world = std::make_unique<WorldGpu>(nullptr, &m_factory, m_ext.get());
            m_integrator = std::make_unique<SceneIntegrator>(&m_factory, m_ext.get());
        }
        m_integrator->prepare(&m_camera, m_world.get());
        m_integrator->copySampleCount(0, kFrame);
        m_integrator->load(m_scene, std::move(caster));
    }
    void render()
    {
        m_integrator->renderTiles(&m_camera, m_world.get(), kFrame, kFrame, m_tiles.data(), int(m_tiles.size()),
                                  m_options, nullptr);
    }
    // The angle of a frame pixel's centre from the view axis, in degrees.
    static float pixelAngle(int i, int j)
    {
        const float u = (float(i) + 0.5f) / float(kFrame.x) - 0.5f, w = (float(j) + 0.5f) / float(kFrame.y) - 0.5f;
        return std::atan(2.f * std::tan(0.5f * kFov) * std::sqrt(u * u + w * w)) * 180.f / float(M_PI);
    }
    // Mean of channel x over the pixels well inside the sphere's disk;
    // expects every pixel well outside it to hold `outside`.
    static double sphereMean(const std::vector<float4>& img, float outside, int& inside)
    {
        const float sphereAngle = std::asin(0.25f) * 180.f / float(M_PI);
        double sum = 0.0;
        inside = 0;
        for (int j = 0; j < kFrame.y; ++j)
            for (int i = 0; i < kFrame.x; ++i)
            {
                const float4 p = img[size_t(j * kFrame.x + i)];
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i << " " << j;
                const float angle = pixelAngle(i, j);
                if (angle < sphereAngle - 2.f)
                {
                    sum += p.x;
                    ++inside;
                }
                else if (angle > sphereAngle + 2.f)
                {
                    EXPECT_NEAR(p.y, outside, 2e-3f) << i << " " << j;
                }
            }
        return inside ? sum / inside : 0.0;
    }

    static constexpr int kPasses = 8, kPerPass = 32;
    // Per 16 x 16 block and channel ([block * 3 + channel]), the block's mean
    // radiance in each pass.
    using BlockMeans = std::vector<std::vector<double>>;
    static void addBlocks(const std::vector<float4>& img, BlockMeans& out)
    {
        out.resize(12);
        for (int b = 0; b < 4; ++b)
        {
            double sum[3] = {0.0, 0.0, 0.0};
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i)
                {
                    const float4 p = img[size_t((16 * (b / 2) + j) * kFrame.x + 16 * (b % 2) + i)];
                    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
                    sum[0] += p.x;
                    sum[1] += p.y;
                    sum[2] += p.z;
                }
            for (int c = 0; c < 3; ++c) out[size_t(3 * b + c)].push_back(sum[c] / 256.0);
        }
    }
    // Every block (and each of the first `channels` channels) of the two
    // sides agrees within three standard deviations of the difference of
    // the two means, each taken from the spread of the passes.
    static void expectBlocksAgree(const BlockMeans& ours, const BlockMeans& theirs, int channels)
    {
        ASSERT_EQ(ours.size(), theirs.size());
        std::string why;
        EXPECT_EQ(blocksApart(ours, theirs, channels, &why), 0) << why;
    }
    // The block-channels that do not agree so (or are black on our side),
    // each described in `why`.
    static int blocksApart(const BlockMeans& ours, const BlockMeans& theirs, int channels, std::string* why)
    {
        const auto meanVar = [](const std::vector<double>& v, double& mean, double& varOfMean) {
            mean = 0.0;
            for (double x : v) mean += x;
            mean /= double(v.size());
            double s = 0.0;
            for (double x : v) s += (x - mean) * (x - mean);
            varOfMean = s / double(v.size() - 1) / double(v.size());
        };
        int apart = 0;
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < channels; ++c)
            {
                double ma, va, mb, vb;
                meanVar(ours[size_t(3 * b + c)], ma, va);
                meanVar(theirs[size_t(3 * b + c)], mb, vb);
                if (ma > 0.01 && std::fabs(ma - mb) <= 3.0 * std::sqrt(va + vb) + 1e-3 * mb) continue;
                ++apart;
                *why += "block " + std::to_string(b) + " channel " + std::to_string(c) + ": " + std::to_string(ma) +
                        " vs " + std::to_string(mb) + " (sigma " + std::to_string(std::sqrt(va + vb)) + ")\n";
            }
        return apart;
    }
    // The frame image of an AOV buffer of the batch's tiles (per-pixel sums
    // of `samples` samples, the count in w).
    std::vector<float4> tileAovImage(const half4* h, int samples)
    {
        std::vector<float4> img(size_t(kFrame.x * kFrame.y), make_float4(0.f, 0.f, 0.f, 0.f));
        for (size_t g = 0; g < m_tiles.size() * 256; ++g)
        {
            const int2 o = m_tiles[g / 256];
            const int i = o.x + int(g % 256 % 16), j = o.y + int(g % 256 / 16);
            const float k = 1.f / float(samples);
            img[size_t(j * kFrame.x + i)] = make_float4(float(h[g].x) * k, float(h[g].y) * k, float(h[g].z) * k, 0.f);
        }
        return img;
    }
    // Eight passes of 32 samples by the integrator over m_scene, and the
    // AOVs of the light path expressions `lpes`, one per entry of `lpeOut`.
    void integratorPasses(int depth, BlockMeans& ours, const std::vector<const char*>& lpes = {},
                          std::vector<BlockMeans>* lpeOut = nullptr)
    {
        integratorPasses(*m_integrator, &m_camera, m_world.get(), m_options, depth, ours, lpes, lpeOut);
    }
    // The same over the given integrator, camera, world and options.
    void integratorPasses(SceneIntegrator& integrator, const Camera* camera, WorldGpu* world, Options& options,
                          int depth, BlockMeans& ours, const std::vector<const char*>& lpes = {},
                          std::vector<BlockMeans>* lpeOut = nullptr)
    {
        options.m_iterations = kPerPass;
        options.m_maxrecursion = depth;
        options.m_rrDepth = 64;
        std::vector<std::unique_ptr<AovFrameBufferNode>> nodes;
        for (const char* e : lpes)
        {
            nodes.push_back(std::make_unique<AovFrameBufferNode>());
            options.insertAov(29, nodes.back().get());
            options.m_aovs.at(nodes.back().get())->set(29, e);
        }
        if (!lpes.empty())
        {
            lpeOut->assign(lpes.size(), {});
            integrator.clearLpeBuffer(16);
            ASSERT_TRUE(integrator.isLpeEnabled());
        }
        for (int k = 0; k < kPasses; ++k)
        {
            IntegratorBase::OptionOverride override;
            override.m_override = k;
            integrator.renderTiles(camera, world, kFrame, kFrame, m_tiles.data(), int(m_tiles.size()), options,
                                   &override);
            ASSERT_EQ(integrator.getPassStatus(), 0);
            addBlocks(integrator.image(m_tiles, kFrame, kPerPass), ours);
            for (size_t e = 0; e < nodes.size(); ++e)
            {
                AovFrameBufferNode* node = nodes[e].get();
                EXPECT_TRUE(integrator.getMatchedPaths(node, options.m_aovs.at(node).get(), int(m_tiles.size()) * 256,
                                                       kPerPass));
                addBlocks(tileAovImage(integrator.getAovBufferSet(node)->m_host.getPtr(), kPerPass),
                          (*lpeOut)[e]);
            }
        }
        for (auto& n : nodes) options.m_aovs.erase(n.get());
    }

    // The integrator against the kernel driver over m_scene (radiance x
    // only: the driver keeps one channel).
    void expectBlocksMatchDriver(RayCastSimple& driverCaster, int depth)
    {
        BlockMeans ours, theirs;
        ASSERT_NO_FATAL_FAILURE(integratorPasses(depth, ours));
        // The driver: 8 x 8 tiles, 4 paths per pixel per sample; its image is
        // cumulative, so each pass is the difference of two.
        wavefrontdriver::SimplePathTracer driver(m_device.get(), &driverCaster, m_scene, kFrame, 4);
        std::vector<float4> before(size_t(kFrame.x * kFrame.y), make_float4(0.f, 0.f, 0.f, 0.f));
        for (int k = 0; k < kPasses; ++k)
        {
            for (int n = 0; n < kPerPass / 4; ++n) driver.renderSample(depth);
            ASSERT_FALSE(driver.failed());
            const std::vector<float4> now = driver.image(1); // sums over the 4 paths of each sample
            std::vector<float4> pass(now.size());
            for (size_t p = 0; p < now.size(); ++p)
            {
                const float x = (now[p].x - before[p].x) * 4.f / float(kPerPass);
                pass[p] = make_float4(x, x, x, 0.f);
            }
            before = now;
            addBlocks(pass, theirs);
        }
        expectBlocksAgree(ours, theirs, 1);
    }

    // Eight passes of 32 samples by the CPU path tracer over `cpu` (updated
    // here) on four workers, at this frame and these tiles.
    void cpuPasses(pathscenetest::PathScene& cpu, int depth, BlockMeans& theirs,
                   const std::vector<const char*>& lpes = {}, std::vector<BlockMeans>* lpeOut = nullptr)
    {
        std::vector<const Node*> keys;
        for (const char* e : lpes) keys.push_back(cpu.aov(29, e));
        if (lpeOut) lpeOut->assign(lpes.size(), {});
        auto* pool = new Tarnel::ThreadPool(4);
        cpu.m_options.m_threadPool = pool;
        cpu.m_options.m_iterations = kPerPass;
        cpu.m_options.m_maxrecursion = depth;
        cpu.m_options.m_rrDepth = 64;
        const bool ok = cpu.update();
        EXPECT_TRUE(ok);
        cpu.m_integrator->copySampleCount(0, kFrame);
        if (!lpes.empty()) cpu.m_integrator->clearLpeBuffer(16);
        for (int k = 0; ok && k < kPasses; ++k)
        {
            cpu.m_integrator->renderTiles(cpu.m_camera, cpu.m_world.get(), kFrame, kFrame, m_tiles.data(),
                                          int(m_tiles.size()), cpu.m_options, nullptr);
            const half4* h = cpu.m_integrator->getHostTiles().getPtr();
            std::vector<float4> img(size_t(kFrame.x * kFrame.y));
            for (size_t t = 0; t < m_tiles.size(); ++t)
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i)
                    {
                        const half4& v = h[IntegratorCpuShared::tileEntry(int(t), j, i)];
                        const float k = 1.f / float(kPerPass);
                        img[size_t((m_tiles[t].y + j) * kFrame.x + m_tiles[t].x + i)] =
                            make_float4(float(v.x) * k, float(v.y) * k, float(v.z) * k, 0.f);
                    }
            addBlocks(img, theirs);
            for (size_t e = 0; e < keys.size(); ++e)
            {
                EXPECT_TRUE(cpu.m_integrator->getMatchedPaths(keys[e], cpu.aovInfo(keys[e]),
                                                              int(m_tiles.size()) * 256, kPerPass));
                addBlocks(tileAovImage(cpu.m_integrator->getAovBufferSet(keys[e])->m_host.getPtr(), kPerPass),
                          (*lpeOut)[e]);
            }
        }
        cpu.m_options.m_threadPool = nullptr;
        pool->removeReference();
    }

    // The meshes already in m_cast (their material 0 the diffuse albedo
    // `albedo`) lit by one sphere light of radiance L through the light
    // tree, seen from `eye` turned by `quat`, handed to a fresh integrator;
    // the driver's caster is compiled beside.
    void loadSphereLit(const std::vector<PolygonMesh*>& meshes, float4 centre, float radius, float L, float albedo,
                       float4 eye, float4 quat, float fov, RayCastSimple& driverCaster)
    {
        SphereLight* light = m_cast.sphere(centre, radius);
        m_cast.list();
        m_scene.headers = m_cast.m_headers;
        m_cast.refreshHeaders(m_scene.headers);
        auto caster = std::make_unique<RayCastSimple>(m_device.get());
        caster->compile(m_device.get(), &m_cast.m_factory, m_scene.headers.data(), m_cast.list());
        driverCaster.compile(m_device.get(), &m_cast.m_factory, m_scene.headers.data(), m_cast.list());
        for (PolygonMesh* m : meshes) m_scene.headers[m->getXformId()].u.m_shapeData.m_materialIdx = 0;
        XformNodeHeader& lh = m_scene.headers[light->getXformId()];
        lh.u.m_lightData.m_intensity = make_float4(L, L, L, 0.f);
        lh.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
        wavefrontdriver::diffuseMaterial(m_scene, albedo);
        const lighttree::Block tree =
            lighttree::Builder({{centre - make_float4(radius, radius, radius, 0.f),
                                 centre + make_float4(radius, radius, radius, 0.f), L, make_float4(0.f, 0.f, 1.f, 0.f),
                                 float(M_PI), float(M_PI) / 2.f, light->getXformId(), 0u}})
                .build({{light->getXformId(), 0u, false}});
        m_scene.aux = tree.m_aux;
        // The integrator's light-sampler node takes header 61.
        while (m_factory.assignXformNodeCount() < 60)
        {
        }
        m_scene.lightSamplerUid = 61;
        m_scene.headers[61] = tree.m_header;
        m_scene.sampleLights = true;
        m_scene.camera = wavefrontdriver::camera(fov);
        m_scene.camera.m_cam_translation = m_scene.camera.m_cam_translation1 = eye;
        m_scene.camera.m_cam_quat = m_scene.camera.m_cam_quat1 = quat;

        m_camera.setF4("fov", make_float4(fov, 0.f, 0.f, 0.f));
        m_camera.setTranslation(eye, 0);
        m_camera.setTranslation(eye, 1);
        m_camera.setQuaternion(quat, 0);
        m_camera.setQuaternion(quat, 1);
        {
            kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
            m_world = std::make_unique<WorldGpu>(nullptr, &m_factory, m_ext.get());
            m_integrator = std::make_unique<SceneIntegrator>(&m_factory, m_ext.get());
        }
        ASSERT_EQ(m_integrator->getLightSamplerNode()->getXformId(), 61u);
        m_integrator->prepare(&m_camera, m_world.get());
        m_integrator->copySampleCount(0, kFrame);
        m_integrator->m_lightIds = {int(light->getXformId())};
        m_integrator->load(m_scene, std::move(caster));
    }

    static constexpr float kFov = 0.8f;
    static constexpr int2 kFrame = {32, 32};
    raycasttest::CastScene m_cast;
    wavefrontdriver::PathScene m_scene;
    Camera m_camera{90};
    Options m_options;
    std::vector<int2> m_tiles = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
};

TEST_F(WavefrontIntegratorDevice, FurnaceSphereShowsItsAlbedo)
{
    buildFurnace();
    BuildCounter builds;
    m_integrator->setStageLauncher(&builds);
    m_options.m_iterations = 64;
    m_options.m_maxrecursion = 4;
    render();
    ASSERT_EQ(m_integrator->getPassStatus(), 0);
    EXPECT_GT(builds.m_built, 0);
    int inside = 0;
    const double mean = sphereMean(m_integrator->image(m_tiles, kFrame, m_options.m_iterations), 1.f, inside);
    ASSERT_GT(inside, 100);
    EXPECT_NEAR(mean, 0.5, 0.005);

    // A second pass of the same options builds nothing.
    builds.m_built = 0;
    render();
    EXPECT_EQ(m_integrator->getPassStatus(), 0);
    EXPECT_EQ(builds.m_built, 0);
}

// Two expressions over the furnace: every path ending at the light (the
// beauty image) and the light seen directly (the background only).
TEST_F(WavefrontIntegratorDevice, LightPathExpressionsSplitTheFurnace)
{
    buildFurnace();
    m_options.m_iterations = 16;
    m_options.m_maxrecursion = 4;
    AovFrameBufferNode all, direct;
    m_options.insertAov(29, &all);
    m_options.insertAov(29, &direct);
    m_options.m_aovs.at(&all)->set(29, "C.*L");
    m_options.m_aovs.at(&direct)->set(29, "CL");
    m_integrator->clearLpeBuffer(16);
    ASSERT_TRUE(m_integrator->isLpeEnabled());
    render();
    ASSERT_EQ(m_integrator->getPassStatus(), 0);

    const int pixels = int(m_tiles.size()) * 256;
    const auto aovImage = [&](AovFrameBufferNode& node) {
        std::vector<float4> img(size_t(kFrame.x * kFrame.y), make_float4(0.f, 0.f, 0.f, 0.f));
        if (!m_integrator->getMatchedPaths(&node, m_options.m_aovs.at(&node).get(), pixels, 16)) return img;
        const IntegratorBase::BufferSet* set = m_integrator->getAovBufferSet(&node);
        const half4* h = set->m_host.getPtr();
        for (int g = 0; g < pixels; ++g)
        {
            const int2 o = m_tiles[size_t(g / 256)];
            const int i = o.x + g % 256 % 16, j = o.y + g % 256 / 16;
            const float w = float(h[g].w);
            EXPECT_EQ(w, 16.f);
            img[size_t(j * kFrame.x + i)] =
                make_float4(float(h[g].x) / 16.f, float(h[g].y) / 16.f, float(h[g].z) / 16.f, 0.f);
        }
        return img;
    };
    int inside = 0;
    EXPECT_NEAR(sphereMean(aovImage(all), 1.f, inside), 0.5, 0.02);
    ASSERT_GT(inside, 100);
    EXPECT_NEAR(sphereMean(aovImage(direct), 1.f, inside), 0.0, 1e-6);
}
// A diffuse plane under a sphere light, traced by the integrator and by the
// kernel tests' driver of the same kernels (no sorting, host prefix sums):
// every 16 x 16 block agrees within three standard deviations, each side's
// deviation taken from eight independent passes.
TEST_F(WavefrontIntegratorDevice, PlaneUnderASphereLightMatchesTheKernelDriver)
{
    PolygonMesh* plane = wavefrontdriver::groundPlane(m_cast);
    const float a = float(M_PI) / 4.f;
    RayCastSimple driverCaster(m_device.get());
    ASSERT_NO_FATAL_FAILURE(loadSphereLit({plane}, make_float4(0.3f, 0.2f, 1.5f, 0.f), 0.5f, 2.f, 0.5f,
                                          make_float4(0.f, -4.f, 4.f, 0.f),
                                          make_float4(std::sin(a / 2.f), 0.f, 0.f, std::cos(a / 2.f)), 0.9f,
                                          driverCaster));
    expectBlocksMatchDriver(driverCaster, 3);
}

// The sphere under an environment image of colour gradients (the same
// sampling table for both), against the kernel driver.
TEST_F(WavefrontIntegratorDevice, ImageLitSphereMatchesTheKernelDriver)
{
    const ImageLitSphere lit;
    buildFurnace([&](wavefrontdriver::PathScene& scene) { lit.toKernelScene(scene); });
    std::vector<XformNodeHeader> headers = m_scene.headers;
    RayCastSimple driverCaster(m_device.get());
    driverCaster.compile(m_device.get(), &m_cast.m_factory, headers.data(), m_cast.list());
    expectBlocksMatchDriver(driverCaster, 3);
}

// The same image-lit sphere against the CPU path tracer over engine nodes
// (its own sampling table of the image), every channel of every block.
TEST_F(WavefrontIntegratorDevice, ImageLitSphereMatchesTheCpuPathTracer)
{
    ImageLitSphere lit;
    pathscenetest::PathScene cpu;
    lit.toEngine(cpu, kFov);
    buildFurnace([&](wavefrontdriver::PathScene& scene) { lit.toKernelSceneAsEngine(scene); });
    BlockMeans ours, theirs;
    ASSERT_NO_FATAL_FAILURE(integratorPasses(3, ours));
    ASSERT_NO_FATAL_FAILURE(cpuPasses(cpu, 3, theirs));
    expectBlocksAgree(ours, theirs, 3);
}

// The closed room: a cube of side 2 of inward-facing diffuse walls, a
// sphere light under the ceiling, the camera inside near a wall; the same
// vertices, light and camera for the wavefront pass and the CPU path
// tracer, paths of up to three bounces.
struct ClosedRoom
{
    static constexpr float kAlbedo = 0.6f, kRadiance = 4.f, kRadius = 0.25f;
    const float4 light = make_float4(0.2f, 0.6f, -0.2f, 0.f);
    const float4 eye = make_float4(0.f, -0.1f, 0.9f, 0.f);
    // Corner k at (+-1, +-1, +-1) by its bits; faces wound to face inside.
    std::vector<float> vertices()
    {
        std::vector<float> v;
        for (int k = 0; k < 8; ++k) v.insert(v.end(), {k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f});
        return v;
    }
    raycasttest::Corners corners()
    {
        raycasttest::Corners c;
        c.counts.assign(6, 4);
        c.indices = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
        return c;
    }
};

TEST_F(WavefrontIntegratorDevice, ClosedRoomMatchesTheCpuPathTracer)
{
    ClosedRoom room;
    const std::vector<float> v = room.vertices();
    const raycasttest::Corners c = room.corners();
    PolygonMesh* walls = m_cast.mesh(v, c, false, false);
    RayCastSimple driverCaster(m_device.get());
    ASSERT_NO_FATAL_FAILURE(loadSphereLit({walls}, room.light, ClosedRoom::kRadius, ClosedRoom::kRadiance,
                                          ClosedRoom::kAlbedo, room.eye, make_float4(0.f, 0.f, 0.f, 1.f), kFov,
                                          driverCaster));
    // Light seen directly off one wall, and after two walls.
    const std::vector<const char*> lpes = {"CDL", "CDDL"};
    BlockMeans ours, theirs;
    std::vector<BlockMeans> ourLpes, theirLpes;
    ASSERT_NO_FATAL_FAILURE(integratorPasses(3, ours, lpes, &ourLpes));

    pathscenetest::PathScene cpu;
    cpu.mesh(v, c.counts, c.indices, cpu.diffuse(ClosedRoom::kAlbedo));
    cpu.sphereLight(room.light, ClosedRoom::kRadius, ClosedRoom::kRadiance);
    cpu.perspective(room.eye, kFov);
    ASSERT_NO_FATAL_FAILURE(cpuPasses(cpu, 3, theirs, lpes, &theirLpes));
    expectBlocksAgree(ours, theirs, 3);
    for (size_t e = 0; e < lpes.size(); ++e)
    {
        SCOPED_TRACE(lpes[e]);
        expectBlocksAgree(ourLpes[e], theirLpes[e], 1);
    }
}

// Counts the launches of one kernel.
class KernelCounter : public WavefrontStages::StageLauncher
{
public:
    explicit KernelCounter(const char* name) : m_name(name) {}
    int32_t launch(kvn::Device* device, const WavefrontStages::Launch& l) override
    {
        if (std::strcmp(WavefrontStages::table(l.m_kernel).m_name, m_name) == 0) ++m_count;
        return StageLauncher::launch(device, l);
    }
    const char* m_name;
    int m_count = 0;
};

// The glass scene built from the same engine nodes and graph materials for
// the wavefront pass (on the device's world) and for the CPU path tracer:
// the wall lit through three see-through squares, paths of up to five
// bounces (the camera reaches the wall through the squares too).
struct GlassCase
{
    const char* name;
    float ourTransparency, theirTransparency;
    int ourShadowLimit, theirShadowLimit;
    // The squares' transmission found by running their material at each
    // crossing (the shadow rays extended through them), or folded into the
    // shapes (passed within each cast).
    bool evaluated;
    bool agree;
};

class WavefrontGlassScene : public WavefrontIntegratorDevice, public ::testing::WithParamInterface<GlassCase>
{
protected:
    // Eight passes of the wavefront pass over the glass scene with the
    // expression AOVs of kLpes; the launches of the ray extension are
    // counted.
    void wavefrontGlass(const GlassCase& c, BlockMeans& ours, std::vector<BlockMeans>& lpes, int& extensions)
    {
        std::unique_ptr<pathscenetest::PathSceneOf<SceneIntegrator>> gpu;
        {
            kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
            gpu = std::make_unique<pathscenetest::PathSceneOf<SceneIntegrator>>(m_device.get());
        }
        pathscenetest::GlassScene::build(*gpu, c.ourTransparency, c.evaluated);
        gpu->m_options.m_maxrecursionShadow = c.ourShadowLimit;
        gpu->m_options.m_maxrecursion = kDepth;
        ASSERT_TRUE(gpu->update());
        EXPECT_EQ(gpu->m_world->needTransmissionEval(), c.evaluated);
        gpu->m_integrator->copySampleCount(0, kFrame);
        KernelCounter counter("RayExtensionKernel");
        gpu->m_integrator->setStageLauncher(&counter);
        ASSERT_NO_FATAL_FAILURE(integratorPasses(*gpu->m_integrator, gpu->m_camera, gpu->m_world.get(),
                                                 gpu->m_options, kDepth, ours, kLpes, &lpes));
        gpu->m_integrator->setStageLauncher(nullptr);
        extensions = counter.m_count;
    }
    void cpuGlass(const GlassCase& c, BlockMeans& theirs, std::vector<BlockMeans>& lpes)
    {
        pathscenetest::PathScene cpu;
        pathscenetest::GlassScene::build(cpu, c.theirTransparency, c.evaluated);
        cpu.m_options.m_maxrecursionShadow = c.theirShadowLimit;
        ASSERT_NO_FATAL_FAILURE(cpuPasses(cpu, kDepth, theirs, kLpes, &lpes));
    }
    static constexpr int kDepth = 5;
    // The wall seen (through the squares or not) and lit straight from the
    // light: crossing a see-through surface adds no event.
    inline static const std::vector<const char*> kLpes = {"CDL"};
};

TEST_P(WavefrontGlassScene, MatchesTheCpuPathTracerPerBlockAndChannel)
{
    const GlassCase& c = GetParam();
    BlockMeans ours, theirs;
    std::vector<BlockMeans> ourLpes, theirLpes;
    int extensions = 0;
    ASSERT_NO_FATAL_FAILURE(wavefrontGlass(c, ours, ourLpes, extensions));
    ASSERT_NO_FATAL_FAILURE(cpuGlass(c, theirs, theirLpes));
    // Shadow rays are carried on through surfaces only where the material
    // has to be run there, and only below the limit.
    if (c.evaluated && c.ourShadowLimit > 1)
        EXPECT_GT(extensions, 0);
    else
        EXPECT_EQ(extensions, 0);
    std::string why;
    const int apart = blocksApart(ours, theirs, 3, &why);
    if (c.agree)
    {
        EXPECT_EQ(apart, 0) << why;
        for (size_t e = 0; e < kLpes.size(); ++e)
        {
            SCOPED_TRACE(kLpes[e]);
            expectBlocksAgree(ourLpes[e], theirLpes[e], 1);
        }
    }
    else
        EXPECT_GE(apart, 6) << why; // most of the wall is lit through the squares
}

// A limit of 4 lets a shadow ray through the three squares reach the light;
// at 2 the ray ends after its second cast, keeping the transmission of the
// one square it was carried through.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavefrontGlassScene,
    ::testing::Values(GlassCase{"Evaluated", 0.7f, 0.7f, 4, 4, true, true},
                      GlassCase{"EvaluatedClear", 1.f, 1.f, 4, 4, true, true},
                      GlassCase{"Folded", 0.7f, 0.7f, 4, 4, false, true},
                      GlassCase{"EndsAtTheLimit", 0.7f, 0.7f, 2, 2, true, true},
                      GlassCase{"OneSideClearer", 0.7f, 1.f, 4, 4, true, false},
                      GlassCase{"OneSideShallower", 0.7f, 0.7f, 4, 2, true, false}),
    [](const ::testing::TestParamInfo<GlassCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace nexttest::wavefrontdevice
