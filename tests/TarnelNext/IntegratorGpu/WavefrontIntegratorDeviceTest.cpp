// The wavefront integrator's pass on the OpenCL device against a known
// answer: a diffuse sphere of albedo 0.5 in a uniform environment of
// radiance 1 shows 0.5 (every reflected ray leaves the convex sphere), the
// background 1. The scene is the kernel tests' hand-built one, handed to the
// integrator in place of a world.
#include "../../fixtures/wavefront/SimplePathTracer.h"
#include "../../fixtures/wavefront/WavefrontScenes.h"
#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "KvnTestSupport.h"
#include "RayCast/RayCastSceneFixture.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Device.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nexttest::wavefrontdevice
{
namespace
{
using namespace TarnelNext;

// The integrator over a hand-built scene: its buffers stand for the world's.
class SceneIntegrator : public IntegratorGpuSimple
{
public:
    SceneIntegrator(NodeFactory* factory, DeviceExt* device) : IntegratorGpuSimple(factory, device) {}

    void load(const wavefrontdriver::PathScene& scene, std::unique_ptr<RayCastBase> caster)
    {
        m_geometryCaster = std::move(caster);
        kvn::Device* d = m_device;
        put(m_headers, scene.headers.data(), scene.headers.size() * sizeof(XformNodeHeader));
        put(m_aux, scene.aux.data(), scene.aux.size());
        put(m_texHeaders, scene.texHeaders.data(), scene.texHeaders.size() * sizeof(TextureNodeHeader));
        put(m_texData, scene.texBuffer.data(), scene.texBuffer.size());
        d->copyH2D(&m_materials.getMaterialBits(), scene.bits.data(), int64_t(scene.bits.size()), 0, nullptr);
        d->copyH2D(&m_materials.getMaterialHeaders(), scene.materials.data(),
                   int64_t(scene.materials.size() * sizeof(MaterialHeader)), 0, nullptr);
        std::vector<int> env(scene.envUids, scene.envUids + IBL_OVERRIDE_COUNT);
        m_idBuffers[ID_ENVIRONMENT_LIGHTS].allocate(d, int64_t(env.size()), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        d->copyH2D(&m_idBuffers[ID_ENVIRONMENT_LIGHTS], env.data(), int64_t(env.size() * 4), 0, nullptr);
        m_idCounts[ID_ENVIRONMENT_LIGHTS] = int(env.size());
        m_envSampler = scene.envUids[0] != TN_INVALID_IDX;
        d->waitForCompletion();
    }
    kvn::BufferBase* worldBuffer(const WorldGpu*, int type) const override
    {
        switch (type)
        {
        case WorldGpu::BUFFER_HEADER: return const_cast<kvn::Buffer<char>*>(&m_headers);
        case WorldGpu::BUFFER_TEXTURE_HEADER: return const_cast<kvn::Buffer<char>*>(&m_texHeaders);
        case WorldGpu::BUFFER_TEXTURE_DATA: return const_cast<kvn::Buffer<char>*>(&m_texData);
        case WorldGpu::BUFFER_AUX: return const_cast<kvn::Buffer<char>*>(&m_aux);
        }
        return nullptr;
    }
    WorldFlags worldFlags(const WorldGpu*) const override { return {false, false, m_envSampler}; }

    // The mean radiance of every frame pixel of the batch.
    std::vector<float4> image(const std::vector<int2>& tiles, int2 frame, int samples)
    {
        copyToBackBuffer();
        std::vector<uint16_t> h(size_t(4 * kTilePixels) * tiles.size());
        m_device->copyD2H(h.data(), &m_backBuffer, int64_t(2 * h.size()), 0, nullptr);
        m_device->waitForCompletion();
        std::vector<float4> out(size_t(frame.x * frame.y));
        for (size_t g = 0; g < tiles.size() * kTilePixels; ++g)
        {
            const int t = int(g % kTilePixels);
            const int2 o = tiles[g / kTilePixels];
            const int i = o.x + t % kTileSize, j = o.y + t / kTileSize;
            const float k = 1.f / float(samples);
            out[size_t(j * frame.x + i)] = make_float4(halfBitsToFloat(h[4 * g]) * k, halfBitsToFloat(h[4 * g + 1]) * k,
                                                      halfBitsToFloat(h[4 * g + 2]) * k, 0.f);
        }
        return out;
    }

private:
    void put(kvn::Buffer<char>& b, const void* data, size_t bytes)
    {
        b.allocate(m_device, int64_t(std::max<size_t>(bytes, 256)), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_device->clear(&b);
        if (bytes) m_device->copyH2D(&b, data, int64_t(bytes), 0, nullptr);
    }

    kvn::Buffer<char> m_headers, m_aux, m_texHeaders, m_texData;
    bool m_envSampler = false;
};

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
};

TEST_F(WavefrontIntegratorDevice, FurnaceSphereShowsItsAlbedo)
{
    raycasttest::CastScene s;
    std::vector<float> v;
    raycasttest::Corners c;
    wavefrontdriver::uvSphere(1.f, 24, 48, v, c);
    PolygonMesh* mesh = s.mesh(v, c, false, false);
    s.list();
    wavefrontdriver::PathScene scene;
    scene.headers = s.m_headers;
    s.refreshHeaders(scene.headers);
    auto caster = std::make_unique<RayCastSimple>(m_device.get());
    caster->compile(m_device.get(), &s.m_factory, scene.headers.data(), s.list());
    scene.headers[mesh->getXformId()].u.m_shapeData.m_materialIdx = 0;
    wavefrontdriver::constantEnvironment(scene, 60u);
    wavefrontdriver::diffuseMaterial(scene, 0.5f);

    const float fov = 0.8f;
    Camera camera(90);
    camera.setF4("fov", make_float4(fov, 0.f, 0.f, 0.f));
    camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 0);
    camera.setTranslation(make_float4(0.f, 0.f, 4.f, 0.f), 1);
    Options options;
    options.m_iterations = 64;
    options.m_maxrecursion = 4;
    const int2 frame = make_int2(32, 32);
    std::vector<int2> tiles = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
    {
        // Textures in core: no cache memory, no out-of-core requests.
        kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
        m_world = std::make_unique<WorldGpu>(nullptr, &m_factory, m_ext.get());
        m_integrator = std::make_unique<SceneIntegrator>(&m_factory, m_ext.get());
    }
    m_integrator->prepare(&camera, m_world.get());
    m_integrator->copySampleCount(0, frame);
    m_integrator->load(scene, std::move(caster));
    BuildCounter builds;
    m_integrator->setStageLauncher(&builds);

    m_integrator->renderTiles(&camera, m_world.get(), frame, frame, tiles.data(), int(tiles.size()), options, nullptr);
    ASSERT_EQ(m_integrator->getPassStatus(), 0);
    EXPECT_GT(builds.m_built, 0);
    const std::vector<float4> img = m_integrator->image(tiles, frame, options.m_iterations);

    // Pixels well inside the sphere's disk and well outside it.
    const float sphereAngle = std::asin(0.25f) * 180.f / float(M_PI);
    double sphereSum = 0.0;
    int sphereN = 0;
    for (int j = 0; j < frame.y; ++j)
        for (int i = 0; i < frame.x; ++i)
        {
            const float u = (float(i) + 0.5f) / float(frame.x) - 0.5f, w = (float(j) + 0.5f) / float(frame.y) - 0.5f;
            const float angle = std::atan(2.f * std::tan(0.5f * fov) * std::sqrt(u * u + w * w)) * 180.f / float(M_PI);
            const float4 p = img[size_t(j * frame.x + i)];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i << " " << j;
            if (angle < sphereAngle - 2.f)
            {
                sphereSum += p.x;
                ++sphereN;
            }
            else if (angle > sphereAngle + 2.f)
            {
                EXPECT_NEAR(p.y, 1.f, 2e-3f) << i << " " << j;
            }
        }
    ASSERT_GT(sphereN, 100);
    EXPECT_NEAR(sphereSum / sphereN, 0.5, 0.005);

    // A second pass of the same options builds nothing.
    builds.m_built = 0;
    m_integrator->renderTiles(&camera, m_world.get(), frame, frame, tiles.data(), int(tiles.size()), options, nullptr);
    EXPECT_EQ(m_integrator->getPassStatus(), 0);
    EXPECT_EQ(builds.m_built, 0);
}
} // namespace
} // namespace nexttest::wavefrontdevice
