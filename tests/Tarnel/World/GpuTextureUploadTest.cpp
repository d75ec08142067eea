// The GPU world's texture step: header fields, the in-core limit and the
// out-of-core cache size, and on PoCL the upload with reuse of unchanged
// textures, the fall-back to the out-of-core cache, resident textures and
// the failure of a resident texture that finds no room.
#include "Cache/FileCacheCLUtil.h"
#include "TarnelTestSupport.h"
#include "Texture/TextureTestSupport.h"
#include "World/KernelTextsGuard.h"

#include <Base/Thread/ThreadPool.h>
#include <Cache/FileCache.h>
#include <EngineBase/Option.h>
#include <Scene/Scene.h>
#include <Texture/TextureSystem/DefaultTextureSystem.h>
#include <World/gpu/GpuTextureUpload.h>
#include <World/gpu/WorldRTGpu.h>
#include <kvn/DeviceCL.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Tarnel::GlobalOption;
using Tarnel::GpuTextureHeader;
using Tarnel::TextureBase;
using Tarnel::WorldRTGpu;
namespace Impl = Tarnel::WorldRTGpuFactoryImpl;

// A float4 texture of w x h texels, all of value v.
Tarnel::Texture2DFloat4* gtuTexture(int w, int h, float v)
{
    auto* t = new Tarnel::Texture2DFloat4();
    const std::vector<Tarnel::float4> pixels(static_cast<size_t>(w) * h, Tarnel::float4{v, v, v, v});
    EXPECT_EQ(t->load(pixels.data(), {w, h}), 0);
    return t;
}

std::vector<uint8_t> gtuRaw(const TextureBase& t)
{
    std::vector<uint8_t> raw(t.getRawSize());
    t.getRaw(raw.data());
    return raw;
}
} // namespace

TEST(GpuTextureUpload, HeaderFields)
{
    std::unique_ptr<Tarnel::Texture2DFloat4> t(gtuTexture(4, 4, 1.f));
    t->m_type = TextureBase::TEX_RGBA16F;
    t->m_maxLodLevel = 3;
    t->m_lodOffsetTable[1] = 65536;
    t->m_lodOffsetTable[2] = 81920;
    t->m_lodMax = 9;
    t->m_lodOffset = 0.5f;
    struct Case
    {
        const char* name;
        bool mipmapped;
        float textureGamma, optionGamma;
        uint32_t optionLodLimit;
        float optionLodBias;
        int maxLodLevel;
        float gamma;
        int lodMax;
        float lodBias;
    };
    const Case cases[] = {
        {"mipmapped, own gamma, own limit and bias", true, 1.8f, 2.2f, 16, 0.f, 3, 1.8f, 9, 0.5f},
        {"not mipmapped, the options' gamma", false, 0.f, 2.2f, 16, 0.f, 1, 2.2f, 9, 0.5f},
        {"no gamma anywhere, limit 0 and a bias from the options", true, 0.f, 0.f, 0, -1.f, 3, 1.f, 0, -1.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        t->m_mipmapEnabled = c.mipmapped;
        t->m_gamma = c.textureGamma;
        GlobalOption option;
        option.m_textureGamma = c.optionGamma;
        option.m_maxTextureLevel = c.optionLodLimit;
        option.m_textureLodOffset = c.optionLodBias;
        GpuTextureHeader h;
        std::memset(&h, 0xAB, sizeof h);
        Impl::fillGpuHeader(t.get(), 4096, &h, option);
        EXPECT_EQ(h.m_offset, 4096u);
        EXPECT_EQ(h.m_type, TextureBase::TEX_RGBA16F);
        EXPECT_EQ(h.m_width, 4u);
        EXPECT_EQ(h.m_height, 4u);
        EXPECT_EQ(h.m_maxLodLevel, c.maxLodLevel);
        EXPECT_FLOAT_EQ(h.m_gamma, c.gamma);
        EXPECT_EQ(h.m_lodMax, c.lodMax);
        EXPECT_EQ(h.m_lodOffset, c.lodBias);
        EXPECT_EQ(h.m_pad0, 0xABABu); // not written
        // Eight bytes per half4 texel; the table is the same with and
        // without mipmapping.
        const uint32_t expected[16] = {0, 524288, 655360};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(h.m_lodOffsetTable[i], expected[i]) << "level " << i;
    }
}

TEST(GpuTextureUpload, InCoreLimitAndCacheSize)
{
    constexpr int64_t MiB = 1 << 20;
    // Textures go in core only when their total fits one allocation.
    EXPECT_EQ(Impl::inCoreTextureLimit(256 * MiB), uint64_t(256 * MiB));
    EXPECT_EQ(Impl::inCoreTextureLimit(-1), 0u);
    struct Case
    {
        int64_t maxAllocation;
        uint32_t optionMB;
        uint32_t cacheMB;
    };
    const Case cases[] = {
        {256 * MiB, 0, 256},  // the device's part: its largest allocation
        {4096 * MiB, 0, 512}, // at most 512 MiB
        {4096 * MiB, 1024, 1024}, // a larger option wins
        {300 * MiB, 1024, 300},   // but never above one allocation
        {3 * MiB / 2, 0, 1},      // whole MiB
        {0, 64, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Impl::oocCacheSizeMB(c.maxAllocation, c.optionMB), c.cacheMB)
            << c.maxAllocation << " bytes, option " << c.optionMB;
}

namespace
{
class GpuTextureUploadDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        savedMaxAllocation = cl().m_maxAllocationSize;
        system = new Tarnel::DefaultTextureSystem;
        scene.set(system); // the scene holds the only reference
        system->removeReference();
        pool.reset(new Tarnel::ThreadPool(2));
        scene.set(pool.get());
        world.reset(new WorldRTGpu(m_device.get(), nullptr));
    }
    void TearDown() override
    {
        world.reset();
        scene.set(static_cast<Tarnel::ThreadPool*>(nullptr));
        if (m_device) cl().m_maxAllocationSize = savedMaxAllocation;
    }

    // Registers a texture with the scene's texture system, which owns it.
    Tarnel::Texture2DFloat4* add(int w, int h, float v)
    {
        Tarnel::Texture2DFloat4* t = gtuTexture(w, h, v);
        system->pushBack(t);
        t->removeReference();
        return t;
    }
    std::vector<GpuTextureHeader> headers(size_t n)
    {
        std::vector<GpuTextureHeader> out(n);
        m_device->copyD2H(out.data(), world->getTextureHeaders(), static_cast<int64_t>(n * sizeof(GpuTextureHeader)), 0,
                          nullptr);
        m_device->waitForCompletion();
        return out;
    }
    std::vector<uint8_t> poolBytes(uint64_t offset, uint64_t size)
    {
        std::vector<uint8_t> out(size);
        m_device->copyD2H(out.data(), world->getTextureBuffer(), static_cast<int64_t>(size),
                          static_cast<int64_t>(offset), nullptr);
        m_device->waitForCompletion();
        return out;
    }
    int run(Impl::TextureStepReport& report) { return Impl::compileTextures(&scene, world.get(), option, &report); }

    struct WorldRelease
    {
        void operator()(WorldRTGpu* w) const { w->removeReference(); }
    };
    struct PoolRelease
    {
        void operator()(Tarnel::ThreadPool* p) const { p->removeReference(); }
    };
    tarneltest::KernelTextsGuard texts;
    uint64_t savedMaxAllocation = 0;
    GlobalOption option;
    std::unique_ptr<Tarnel::ThreadPool, PoolRelease> pool;
    Tarnel::Scene scene;
    Tarnel::DefaultTextureSystem* system = nullptr;
    // Declared last: the world lets go of the textures before they die.
    std::unique_ptr<WorldRTGpu, WorldRelease> world;
};
} // namespace

TEST_F(GpuTextureUploadDevice, UnchangedTexturesAreNotUploadedAgain)
{
    tarneltest::EngineLog log;
    Tarnel::Texture2DFloat4* t[3] = {add(16, 16, 1.f), add(8, 4, 2.f), add(32, 2, 3.f)};
    Impl::TextureStepReport report;
    ASSERT_EQ(run(report), 0);
    EXPECT_TRUE(report.m_inCore);
    EXPECT_FALSE(report.m_outOfCore);
    EXPECT_EQ(report.m_uploaded, 3u);
    std::vector<GpuTextureHeader> first = headers(3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].m_width, uint32_t(t[i]->m_res.x));
        EXPECT_EQ(poolBytes(first[i].m_offset, t[i]->getRawSize()), gtuRaw(*t[i]));
    }

    ASSERT_EQ(run(report), 0);
    EXPECT_EQ(report.m_uploaded, 0u);
    EXPECT_EQ(headers(3)[2].m_offset, first[2].m_offset);

    // New texels for texture 1 (a new size, so new storage and a new hash).
    const std::vector<Tarnel::float4> pixels(64, Tarnel::float4{7.f, 7.f, 7.f, 7.f});
    ASSERT_EQ(t[1]->load(pixels.data(), {8, 8}), 0);
    ASSERT_EQ(run(report), 0);
    EXPECT_EQ(report.m_uploaded, 1u);
    const std::vector<GpuTextureHeader> after = headers(3);
    EXPECT_EQ(after[0].m_offset, first[0].m_offset);
    EXPECT_EQ(after[1].m_height, 8u);
    EXPECT_EQ(poolBytes(after[1].m_offset, t[1]->getRawSize()), gtuRaw(*t[1]));
    EXPECT_EQ(poolBytes(after[0].m_offset, t[0]->getRawSize()), gtuRaw(*t[0]));
    EXPECT_NE(log.text().find("Texture upload: 1/3"), std::string::npos) << log.text();
}

TEST_F(GpuTextureUploadDevice, TexturesBeyondOneAllocationGoOutOfCoreWithResidentOnes)
{
    cl().m_maxAllocationSize = 1 << 20;
    // 1.5 MiB in all: more than one allocation.
    Tarnel::Texture2DFloat4* a = add(256, 128, 1.f);
    Tarnel::Texture2DFloat4* background = add(64, 64, 2.f);
    add(256, 128, 3.f);
    scene.setBackgroundTexture(background);
    Impl::TextureStepReport report;
    ASSERT_EQ(run(report), 0);
    EXPECT_FALSE(report.m_inCore);
    EXPECT_TRUE(report.m_outOfCore);
    ASSERT_TRUE(world->isOocEnabled());
    EXPECT_EQ(world->m_backgroundTextureIndex, 1);
    // Every texture is a cache file; only the background stays in the pool.
    EXPECT_EQ(world->getFileCache()->getFileOffsets().getSize(), 3u);
    EXPECT_EQ(world->getFileCache()->getCacheSize(), uint64_t(1) << 20);
    // The device copy of the cache holds its lines and the three files.
    ASSERT_NE(world->getFileCacheUtil(), nullptr);
    EXPECT_EQ(world->getFileCacheUtil()->getFileCache(), world->getFileCache());
    EXPECT_EQ(world->getFileCacheUtil()->getLineStorage().getSize(), int64_t(1) << 20);
    const std::vector<GpuTextureHeader> h = headers(3);
    EXPECT_EQ(h[0].m_offset, 0u);
    EXPECT_EQ(h[2].m_offset, 0u);
    EXPECT_EQ(h[0].m_width, uint32_t(a->m_res.x));
    ASSERT_NE(world->getTextureSegments().find(background), nullptr);
    EXPECT_EQ(world->getTextureSegments().find(a), nullptr);
    EXPECT_EQ(h[1].m_offset, world->getTextureSegments().find(background)->offset);
    EXPECT_EQ(poolBytes(h[1].m_offset, background->getRawSize()), gtuRaw(*background));

    // Once a world has a cache it keeps the cache's headers, even when the
    // textures would fit now.
    cl().m_maxAllocationSize = savedMaxAllocation;
    ASSERT_EQ(run(report), 0);
    EXPECT_TRUE(report.m_inCore);
    EXPECT_TRUE(report.m_outOfCore);
    EXPECT_EQ(headers(3)[0].m_offset, 0u);
}

TEST_F(GpuTextureUploadDevice, CacheSizeOptionSelectsTheCache)
{
    option.m_oocCacheSize = 1;
    cl().m_maxAllocationSize = 8 << 20;
    add(4, 4, 1.f);
    Impl::TextureStepReport report;
    ASSERT_EQ(run(report), 0);
    EXPECT_FALSE(report.m_inCore);
    EXPECT_TRUE(report.m_outOfCore);
    // The device's part (8 MiB) is larger than the option's 1 MiB.
    EXPECT_EQ(world->getFileCache()->getCacheSize(), uint64_t(8) << 20);
    EXPECT_EQ(headers(1)[0].m_offset, 0u);
}

TEST_F(GpuTextureUploadDevice, AFailedGrowthLeavesOtherTexturesIntact)
{
    cl().m_maxAllocationSize = 1 << 20;
    Tarnel::Texture2DFloat4* a = add(128, 128, 1.f); // 256 KiB
    Tarnel::Texture2DFloat4* b = add(128, 128, 2.f); // 256 KiB right after it
    Impl::TextureStepReport report;
    ASSERT_EQ(run(report), 0);
    ASSERT_TRUE(report.m_inCore);
    const Tarnel::MemSegment bSegment = *world->getTextureSegments().find(b);

    // a grows to 600 KiB: still one allocation in all, but no free range
    // holds it and the pool cannot grow past one allocation.
    const std::vector<Tarnel::float4> pixels(200 * 192, Tarnel::float4{5.f, 5.f, 5.f, 5.f});
    ASSERT_EQ(a->load(pixels.data(), {200, 192}), 0);
    ASSERT_LE(a->getRawSize() + b->getRawSize(), 1u << 20);
    ASSERT_EQ(run(report), 0);
    EXPECT_FALSE(report.m_inCore);
    EXPECT_TRUE(report.m_outOfCore); // served by the cache instead
    EXPECT_EQ(poolBytes(bSegment.offset, b->getRawSize()), gtuRaw(*b));
    EXPECT_EQ(headers(2)[0].m_offset, 0u);
    EXPECT_EQ(world->getFileCache()->getFileOffsets().getSize(), 2u);
}

TEST_F(GpuTextureUploadDevice, AResidentTextureWithoutRoomFailsWithCode2)
{
    cl().m_maxAllocationSize = 1 << 20;
    // A background of 2 MiB cannot stay in a pool of at most one allocation.
    scene.setBackgroundTexture(add(256, 512, 1.f));
    add(4, 4, 1.f);
    Impl::TextureStepReport report;
    try
    {
        run(report);
        FAIL() << "no error raised";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 2);
    }
}
