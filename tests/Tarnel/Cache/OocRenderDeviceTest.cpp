// A textured scene rendered by the OpenCL world (PoCL) with its textures in
// core and with them served by the out-of-core texture cache: the page-in
// loops repeat every faulted item until its texels are present, so both give
// the same picture.
//
// The factory sizes a new cache from the device's largest allocation (at most
// 512 MiB; the cache-size option only enlarges it), and lowering the device's
// limit would starve the world's other buffers. A world keeps the cache it
// has, so the test gives a compiled world a 1 MiB cache (the call the factory
// makes) and has the factory's texture step move the textures into it.
#include "Shape/MeshTestSupport.h"
#include "TarnelTestSupport.h"
#include "World/FirstHitCheckGuard.h"
#include "World/MultiDeviceTestSupport.h"

#include <Base/LogWriter.h>
#include <Base/Thread/ThreadPool.h>
#include <Cache/FileCache.h>
#include <Camera/Camera.h>
#include <Material/GraphMaterialSystem/GraphMaterialSystem.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <Shape/PolygonMesh.h>
#include <Texture/Texture.h>
#include <Texture/TextureSystem/DefaultTextureSystem.h>
#include <World/WorldFactories.h>
#include <World/gpu/WorldRTGpuFactory.h>
#include <World/gpu/RtGpuPathTrace.h>
#include <World/gpu/WorldRTGpu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::int2;
using OrcRelease = mgptest::Release;

constexpr int2 kOrcSize = {32, 32};
constexpr uint64_t kOrcMiB = uint64_t(1) << 20;

// A floor under a 512 x 512 RGBA8 texture and a back wall under a 256 x 256
// one-channel texture, both with mipmaps, lit by a lamp panel; the camera
// looks down at the floor. The textures (1.4 MiB with their levels) do not fit
// a 1 MiB cache at once.
struct OrcScene
{
    OrcScene() : pool(new Tarnel::ThreadPool(2))
    {
        textures = new Tarnel::DefaultTextureSystem;
        scene.set(textures);
        textures->removeReference();
        scene.set(&materials);

        std::vector<Tarnel::u8x4> colour(512 * 512);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
            {
                // Rings and a fine checker: every level differs.
                const float r = std::sqrt(float((x - 256) * (x - 256) + (y - 200) * (y - 200)));
                const auto ring = static_cast<unsigned char>(128 + 120 * std::sin(r * 0.15f));
                const auto checker = static_cast<unsigned char>(((x >> 2) + (y >> 2)) & 1 ? 230 : 40);
                colour[size_t(y) * 512 + x] = {ring, checker, static_cast<unsigned char>((x * 3 + y) & 255), 255};
            }
        std::vector<unsigned char> grey(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) grey[size_t(y) * 256 + x] = static_cast<unsigned char>((x ^ y) & 255);
        floorTexture = addTexture(new Tarnel::Texture2DRgba8, colour.data(), {512, 512});
        wallTexture = addTexture(new Tarnel::Texture2DR8, grey.data(), {256, 256});

        Tarnel::MaterialNode* floorNode = materials.createMaterial("floor", Tarnel::BRDF_LAMBERT);
        materials.set(floorNode, "kd", floorTexture);
        const Tarnel::MaterialNode* floor = materials.createMaterialDesc("floor", floorNode, nullptr, 1.f);
        Tarnel::MaterialNode* wallNode = materials.createMaterial("wall", Tarnel::BRDF_LAMBERT);
        materials.set(wallNode, "kd", wallTexture);
        const Tarnel::MaterialNode* wall = materials.createMaterialDesc("wall", wallNode, nullptr, 1.f);
        Tarnel::MaterialNode* emitter = materials.createMaterial("lamp", Tarnel::BRDF_EMISSIVE);
        materials.set(emitter, "ke", float4{8.f, 8.f, 8.f, 1.f});
        const Tarnel::MaterialNode* lamp = materials.createMaterialDesc("lamp", emitter, nullptr, 1.f);

        quad({{-2, 0, 2, 0}, {2, 0, 2, 0}, {2, 0, -2, 0}, {-2, 0, -2, 0}}, floor, true);
        quad({{-2, 0, -2, 0}, {2, 0, -2, 0}, {2, 3, -2, 0}, {-2, 3, -2, 0}}, wall, true);
        quad({{-.5f, 2.5f, -.5f, 0}, {.5f, 2.5f, -.5f, 0}, {.5f, 2.5f, .5f, 0}, {-.5f, 2.5f, .5f, 0}}, lamp, false);

        auto* camera = new Tarnel::Camera();
        camera->setTranslation({0.f, 1.8f, 2.2f, 0.f});
        camera->setLocalLookAt({0.f, -.5f, -1.f, 0.f});
        camera->setLocalUp({0.f, 1.f, 0.f, 0.f});
        scene.setCamera(camera);
        camera->removeReference();
        scene.set(pool);
    }
    ~OrcScene()
    {
        scene.set(static_cast<Tarnel::ThreadPool*>(nullptr));
        pool->removeReference();
        scene.set(static_cast<Tarnel::MaterialSystemBase*>(nullptr));
    }

    template <typename Texture, typename Texel>
    Texture* addTexture(Texture* t, const Texel* pixels, int2 size)
    {
        EXPECT_EQ(t->load(pixels, size), 0);
        t->m_options = Tarnel::TEXTURE_FILTER_LINEAR | Tarnel::TEXTURE_WRAP_REPEAT;
        t->toggleMipmap(true);
        textures->pushBack(t);
        t->removeReference();
        return t;
    }

    // A quad with uvs (0, 0), (4, 0), (4, 4), (0, 4) on its corners when
    // textured: the texture repeats four times across it.
    void quad(std::initializer_list<float4> corners, const Tarnel::MaterialNode* material, bool textured)
    {
        auto* m = new Tarnel::PolygonMesh();
        TarnelTest::addVertices(*m, corners);
        m->m_faces.pushBack(TarnelTest::makeFace({0, 1, 2, 3}));
        if (textured)
        {
            TarnelTest::setUv2(*m, {0, 0, 4, 0, 4, 4, 0, 4});
            m->holdFaceUvs();
            for (int j = 0; j < 4; ++j) m->m_faceUvs[0].m_t[j] = j;
        }
        m->compile();
        m->setMaterial(material);
        scene.pushBack(m);
        m->removeReference();
    }

    Tarnel::GraphMaterialSystem materials;
    Tarnel::DefaultTextureSystem* textures = nullptr;
    Tarnel::Texture2DRgba8* floorTexture = nullptr;
    Tarnel::Texture2DR8* wallTexture = nullptr;
    Tarnel::Scene scene;
    Tarnel::ThreadPool* pool;
};

struct OrcFrame
{
    std::vector<float4> pixels;
    bool outOfCore = false;
    uint64_t cacheBytes = 0;
};

class OocRenderDevice : public kvntest::ClFixture
{
protected:
    // Four frames of two samples through a world of the one-device factory;
    // with cacheMiB the world's textures are then served by a cache of that
    // size.
    OrcFrame render(OrcScene& s, unsigned cacheMiB)
    {
        std::unique_ptr<Tarnel::WorldRTGpuFactory, OrcRelease> factory(new Tarnel::WorldRTGpuFactory(m_device.get()));
        Tarnel::Array<Tarnel::WorldBase*> worlds;
        Tarnel::GlobalOption global;
        OrcFrame frame;
        EXPECT_EQ(factory->create(&s.scene, worlds, global), 0);
        if (worlds.getSize() != 1) return frame;
        std::unique_ptr<Tarnel::WorldBase, OrcRelease> world(worlds[0]);
        auto* gpu = dynamic_cast<Tarnel::WorldRTGpu*>(world.get());
        if (!gpu) return frame;
        if (cacheMiB != 0)
        {
            gpu->setupOoc(cacheMiB, 0, "");
            global.m_oocCacheSize = cacheMiB; // no in-core attempt
            EXPECT_EQ(factory->hasChanged(Tarnel::SCENE_CHANGE_TEXTURES, &s.scene, worlds, global), 0);
        }
        frame.outOfCore = gpu->isOocEnabled();
        if (frame.outOfCore) frame.cacheBytes = gpu->getFileCache()->getCacheSize();
        auto fb = mgptest::mgpFrameBuffer(m_device.get(), kOrcSize.x, kOrcSize.y);
        Tarnel::Option o;
        o.m_iterations = 2;
        const int2 xr = {0, kOrcSize.x}, yr = {0, kOrcSize.y};
        world->setCamera(s.scene.getCamera());
        for (int f = 0; f < 4; ++f)
        {
            EXPECT_EQ(world->prepare(xr, yr, kOrcSize, o), 0);
            EXPECT_EQ(world->render(xr, yr, fb.get(), o), 0);
        }
        frame.pixels = mgptest::mgpRead(*fb);
        return frame;
    }

    tarneltest::KernelTextsGuard m_texts{true};
    tarneltest::FirstHitCheckGuard m_firstHit;
};
} // namespace

TEST_F(OocRenderDevice, CachedTexturesGiveTheInCorePicture)
{
    OrcScene s;
    tarneltest::EngineLog log;
    // Every category but the material printout, which this test does not need.
    Tarnel::LogWriter::getInstance().resetFilter();
    Tarnel::LogWriter::getInstance().addFilter(Tarnel::LOG_ALL & ~Tarnel::LOG_MAT);
    const OrcFrame inCore = render(s, 0);
    ASSERT_FALSE(inCore.outOfCore);
    const OrcFrame cached = render(s, 1);
    ASSERT_TRUE(cached.outOfCore);
    // The cache holds less than the textures: lines are paged in and out.
    const uint64_t textureBytes = s.floorTexture->getRawSize() + s.wallTexture->getRawSize();
    EXPECT_EQ(cached.cacheBytes, kOrcMiB);
    EXPECT_GT(textureBytes, cached.cacheBytes);
    // Every page-in loop finished before its cap.
    EXPECT_EQ(log.text().find("OOC: max iteration reached"), std::string::npos);

    ASSERT_EQ(inCore.pixels.size(), cached.pixels.size());
    ASSERT_EQ(inCore.pixels.size(), size_t(kOrcSize.x) * size_t(kOrcSize.y));
    double lit = 0.0, spread = 0.0;
    for (size_t i = 0; i < inCore.pixels.size(); ++i)
    {
        const float* a = &inCore.pixels[i].x;
        const float* b = &cached.pixels[i].x;
        ASSERT_EQ(a[3], 8.f) << "pixel " << i; // four frames of two samples
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(b[c], a[c], std::fabs(a[c]) * 1e-4f + 1e-5f) << "pixel " << i << " channel " << c;
            lit += a[c];
            spread += std::fabs(a[c] - inCore.pixels[0].x);
        }
    }
    // A lit, textured picture, not a flat one.
    EXPECT_GT(lit / double(inCore.pixels.size()), 0.1);
    EXPECT_GT(spread, 1.0);
}

