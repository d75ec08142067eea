// The multi-device world with the real renderers on PoCL: a closed Lambert
// box lit by an emissive ceiling panel, rendered by two contexts on the one
// OpenCL device (standing in for two GPUs) and by a GPU with a CPU sub-world,
// against the same box rendered by one device.
#include "Shape/MeshTestSupport.h"
#include "World/MultiDeviceTestSupport.h"

#include <Base/Thread/ThreadPool.h>
#include <Camera/Camera.h>
#include <FrameBuffer/FrameBufferGpu.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <Shape/PolygonMesh.h>
#include <World/WorldFactories.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/WorldRTGpu.h>
#include <World/gpu/WorldRTMGpus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Tarnel::Array;
using Tarnel::float4;
using Tarnel::int2;
using Tarnel::Option;
using Tarnel::WorldBase;
using MgiRelease = mgptest::Release;

constexpr int2 kMgiSize = {24, 16};

// A room [-1, 1] x [0, 2] x [-1, 1] with a red left and a green right wall,
// a lamp panel just below the ceiling and the camera inside, looking at the
// back wall.
struct MgiBox
{
    explicit MgiBox(int workers) : pool(new Tarnel::ThreadPool(workers))
    {
        scene.set(&materials);
        const auto lambert = [&](const char* name, float r, float g, float b) {
            Tarnel::MaterialNode* node = materials.createMaterial(name, Tarnel::BRDF_LAMBERT);
            materials.set(node, "kd", float4{r, g, b, 1.f});
            return materials.createMaterialDesc(name, node, nullptr, 1.f);
        };
        const Tarnel::MaterialNode* white = lambert("white", .7f, .7f, .7f);
        const Tarnel::MaterialNode* red = lambert("red", .7f, .1f, .1f);
        const Tarnel::MaterialNode* green = lambert("green", .1f, .7f, .1f);
        Tarnel::MaterialNode* emitter = materials.createMaterial("lamp", Tarnel::BRDF_EMISSIVE);
        materials.set(emitter, "ke", float4{10.f, 10.f, 10.f, 1.f});
        const Tarnel::MaterialNode* lamp = materials.createMaterialDesc("lamp", emitter, nullptr, 1.f);

        quad({{-1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, -1, 0}, {-1, 0, -1, 0}}, white);   // floor
        quad({{-1, 2, -1, 0}, {1, 2, -1, 0}, {1, 2, 1, 0}, {-1, 2, 1, 0}}, white);   // ceiling
        quad({{-1, 0, -1, 0}, {1, 0, -1, 0}, {1, 2, -1, 0}, {-1, 2, -1, 0}}, white); // back
        quad({{1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 2, 1, 0}, {1, 2, 1, 0}}, white);     // front
        quad({{-1, 0, 1, 0}, {-1, 0, -1, 0}, {-1, 2, -1, 0}, {-1, 2, 1, 0}}, red);
        quad({{1, 0, -1, 0}, {1, 0, 1, 0}, {1, 2, 1, 0}, {1, 2, -1, 0}}, green);
        quad({{-.3f, 1.98f, -.3f, 0}, {.3f, 1.98f, -.3f, 0}, {.3f, 1.98f, .3f, 0}, {-.3f, 1.98f, .3f, 0}}, lamp);

        auto* camera = new Tarnel::Camera();
        camera->setTranslation({0.f, 1.f, .95f, 0.f});
        camera->setLocalLookAt({0.f, 0.f, -1.f, 0.f});
        camera->setLocalUp({0.f, 1.f, 0.f, 0.f});
        scene.setCamera(camera);
        camera->removeReference();
        scene.set(pool);
    }
    ~MgiBox()
    {
        scene.set(static_cast<Tarnel::ThreadPool*>(nullptr));
        pool->removeReference();
        scene.set(static_cast<Tarnel::MaterialSystemBase*>(nullptr));
    }
    void quad(std::initializer_list<float4> corners, const Tarnel::MaterialNode* material)
    {
        auto* m = new Tarnel::PolygonMesh();
        TarnelTest::addVertices(*m, corners);
        m->m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
        m->compile();
        m->setMaterial(material);
        scene.pushBack(m);
        m->removeReference();
    }

    Tarnel::GraphMaterialSystem materials;
    Tarnel::Scene scene;
    Tarnel::ThreadPool* pool;
};

// Renders `frames` frames of the whole image through a world of the factory
// and returns the frame buffer's sums.
std::vector<float4> mgiRender(Tarnel::WorldFactoryBase& factory, MgiBox& box, kvn::Device* target,
                              const Option& o, int frames)
{
    Array<WorldBase*> worlds;
    Tarnel::GlobalOption global;
    EXPECT_EQ(factory.create(&box.scene, worlds, global), 0);
    if (worlds.getSize() != 1) return {};
    std::unique_ptr<WorldBase, MgiRelease> world(worlds[0]);
    auto fb = mgptest::mgpFrameBuffer(target, kMgiSize.x, kMgiSize.y);
    const int2 xr = {0, kMgiSize.x}, yr = {0, kMgiSize.y};
    world->setCamera(box.scene.getCamera());
    for (int f = 0; f < frames; ++f)
    {
        EXPECT_EQ(world->prepare(xr, yr, kMgiSize, o), 0);
        EXPECT_EQ(world->render(xr, yr, fb.get(), o), 0);
    }
    return mgptest::mgpRead(*fb);
}

Option mgiOptions(uint32_t iterations)
{
    Option o;
    o.m_iterations = iterations;
    return o;
}

// Per column range, the mean of the pixel means (colour sum / samples) over
// the three colour channels and the standard error of that mean.
struct MgiStripMean
{
    double mean = 0.0;
    double error = 0.0;
};

MgiStripMean mgiStripMean(const std::vector<float4>& pixels, int x0, int x1)
{
    std::vector<double> values;
    for (int y = 0; y < kMgiSize.y; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const float4& p = pixels[size_t(x + y * kMgiSize.x)];
            values.push_back(p.w > 0.f ? double(p.x + p.y + p.z) / (3.0 * p.w) : 0.0);
        }
    MgiStripMean m;
    for (double v : values) m.mean += v / double(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - m.mean) * (v - m.mean);
    m.error = std::sqrt(squares / double(values.size() - 1) / double(values.size()));
    return m;
}

class WorldRTMGpusImage : public mgptest::TwoDevices
{
protected:
    // The box on one device: the reference image.
    std::vector<float4> single(MgiBox& box, const Option& o, int frames)
    {
        std::unique_ptr<Tarnel::WorldRTGpuFactory, MgiRelease> factory(new Tarnel::WorldRTGpuFactory(m_device.get()));
        return mgiRender(*factory, box, m_device.get(), o, frames);
    }
    std::vector<float4> multi(MgiBox& box, std::vector<kvn::Device*> devices, const Option& o, int frames)
    {
        Tarnel::DeviceList list;
        for (kvn::Device* d : devices) list.pushBack(d);
        std::unique_ptr<Tarnel::WorldRTMGpusFactory, MgiRelease> factory(new Tarnel::WorldRTMGpusFactory(list));
        return mgiRender(*factory, box, m_device.get(), o, frames);
    }
};
} // namespace

// Each strip draws from the same per-pixel random states as the one-device
// frame, so the images agree: the merge device's own strip exactly (added in
// float), the other device's strip within half precision.
TEST_F(WorldRTMGpusImage, TwoContextsGiveTheOneDeviceImage)
{
    MgiBox box(2);
    const Option o = mgiOptions(2);
    const int64_t base0 = m_device->getUsedMemory();
    const int64_t base1 = m_second->getUsedMemory();
    const std::vector<float4> one = single(box, o, 2);
    const std::vector<float4> two = multi(box, {m_device.get(), m_second.get()}, o, 2);
    // Every world, factory and merge buffer is gone again.
    EXPECT_EQ(m_device->getUsedMemory(), base0);
    EXPECT_EQ(m_second->getUsedMemory(), base1);
    ASSERT_EQ(one.size(), two.size());

    double lit = 0.0;
    for (int y = 0; y < kMgiSize.y; ++y)
        for (int x = 0; x < kMgiSize.x; ++x)
        {
            const float4& a = one[size_t(x + y * kMgiSize.x)];
            const float4& b = two[size_t(x + y * kMgiSize.x)];
            ASSERT_EQ(a.w, 4.f) << x << "," << y;
            lit += a.x + a.y + a.z;
            const float* pa = &a.x;
            const float* pb = &b.x;
            for (int c = 0; c < 4; ++c)
            {
                if (x < kMgiSize.x / 2)
                    EXPECT_EQ(pb[c], pa[c]) << x << "," << y << " component " << c;
                else // 11 significant bits per frame, two frames added
                    EXPECT_NEAR(pb[c], pa[c], std::fabs(pa[c]) * 1e-3f + 1e-6f) << x << "," << y << " component " << c;
            }
        }
    EXPECT_GT(lit, 0.0);
}

// A CPU sub-world renders its strip with the CPU renderer inside a render job
// of the scene's pool, waiting for its own tile jobs only; with one worker
// the job that renders the CPU strip is the only thread left to run them.
// The CPU renderer draws other random numbers, so its strip is compared by
// its mean.
TEST_F(WorldRTMGpusImage, CpuSubWorldRendersItsStripInsideARenderJob)
{
    const Option o = mgiOptions(16);
    for (int workers : {2, 1})
    {
        SCOPED_TRACE(workers);
        MgiBox box(workers);
        const std::vector<float4> one = single(box, o, 1);
        const std::vector<float4> mixed = multi(box, {m_device.get(), nullptr}, o, 1);
        ASSERT_EQ(one.size(), mixed.size());
        for (int y = 0; y < kMgiSize.y; ++y)
            for (int x = 0; x < kMgiSize.x; ++x)
            {
                const float4& a = one[size_t(x + y * kMgiSize.x)];
                const float4& b = mixed[size_t(x + y * kMgiSize.x)];
                if (x < kMgiSize.x / 2)
                {
                    EXPECT_EQ(b.x, a.x) << x << "," << y;
                }
                EXPECT_EQ(b.w, 16.f) << x << "," << y;
            }
        const MgiStripMean gpu = mgiStripMean(one, kMgiSize.x / 2, kMgiSize.x);
        const MgiStripMean cpu = mgiStripMean(mixed, kMgiSize.x / 2, kMgiSize.x);
        EXPECT_GT(gpu.mean, 0.01);
        EXPECT_NEAR(cpu.mean, gpu.mean, 4.0 * std::hypot(cpu.error, gpu.error) + 1e-3);
    }
}

// An abort reaches the caller from the CPU sub-world's and the GPU's scene
// compile of the real box; after it the worlds update and render again.
TEST_F(WorldRTMGpusImage, AbortOfTheBoxPassesThroughAndRenderingResumes)
{
    MgiBox box(2);
    Tarnel::DeviceList list;
    for (kvn::Device* d : {m_device.get(), static_cast<kvn::Device*>(nullptr), m_second.get()}) list.pushBack(d);
    std::unique_ptr<Tarnel::WorldRTMGpusFactory, MgiRelease> factory(new Tarnel::WorldRTMGpusFactory(list));
    Array<WorldBase*> worlds;
    Tarnel::GlobalOption global;
    box.scene.abort();
    EXPECT_EQ(factory->create(&box.scene, worlds, global), 17);
    ASSERT_TRUE(worlds.isEmpty());
    box.scene.resetAbort();
    ASSERT_EQ(factory->create(&box.scene, worlds, global), 0);
    std::unique_ptr<WorldBase, MgiRelease> world(worlds[0]);
    box.scene.abort();
    EXPECT_EQ(factory->hasChanged(Tarnel::SCENE_CHANGE_ALL, &box.scene, worlds, global), 17);
    box.scene.resetAbort();
    ASSERT_EQ(factory->hasChanged(Tarnel::SCENE_CHANGE_ALL, &box.scene, worlds, global), 0);

    auto fb = mgptest::mgpFrameBuffer(m_device.get(), kMgiSize.x, kMgiSize.y);
    const Option o = mgiOptions(1);
    const int2 xr = {0, kMgiSize.x}, yr = {0, kMgiSize.y};
    world->setCamera(box.scene.getCamera());
    ASSERT_EQ(world->prepare(xr, yr, kMgiSize, o), 0);
    ASSERT_EQ(world->render(xr, yr, fb.get(), o), 0);
    double lit = 0.0;
    for (const float4& p : mgptest::mgpRead(*fb))
    {
        EXPECT_EQ(p.w, 1.f);
        lit += p.x + p.y + p.z;
    }
    EXPECT_GT(lit, 0.0);
}
