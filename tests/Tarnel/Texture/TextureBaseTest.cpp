// What every texture shares: level-of-detail choice, the trilinear blend,
// the content hash, callbacks, cache attachment and the device header.
#include "Cache/FileCacheMem.h"
#include "Texture/GpuTextureHeader.h"
#include "Texture/TextureTestSupport.h"
#include "Notify/CallbackBase.h"

#include <cmath>

using namespace Tarnel;
using tarneltest::expectF4;

namespace
{
// A texture of the given level-0 size whose texels read (level, level,
// level, 1) everywhere; nothing is stored.
class LevelTexture : public TextureBase
{
public:
    // Fields are set directly, without load or compile, so a test can claim any size and level
    // count at no memory cost. The level offset table is left for the test to fill.
    LevelTexture(int w, int h, int levels) : TextureBase(TEX_RGBA32F)
    {
        m_res = {w, h};
        m_maxLodLevel = levels;
        m_mipmapEnabled = true;
    }
    // The position is ignored and the level is clamped, so x in a blended result reads directly as
    // the level that was sampled.
    float4 fetch(float, float, int level) const override
    {
        const int l = std::clamp(level, 0, m_maxLodLevel - 1);
        return {float(l), float(l) * 2, float(l) * 3, 1.f};
    }
    // Returning the coordinates makes an average easy to work out by hand, and an alpha of 2 shows
    // that alpha is averaged rather than set to 1.
    float4 get(int x, int y, int) const override { return {float(x), float(y), 0.f, 2.f}; }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return m_begin; }
    uint32_t getOptions() const override { return m_options; }
    bool isSwappedOut() const override { return m_begin == nullptr; }
    // Null makes the texture report itself as swapped out; the hash test sets it to switch to the
    // pointer-based hash.
    const void* m_begin = nullptr;
};

// Keeps the address it is told about without dereferencing it, as the object is being destroyed at
// that moment.
struct RecordingCallback : CallbackBase
{
    void onDelete(const void* object) override { seen.push_back(object); }
    std::vector<const void*> seen;
};
} // namespace

TEST(TextureBase, ConstructionDefaults)
{
    LevelTexture t(8, 8, 1);
    EXPECT_EQ(t.getType(), 5);
    EXPECT_EQ(t.getRefCount(), 0);
    EXPECT_EQ(t.m_options, 6u);
    EXPECT_EQ(t.m_lodMax, 16);
    EXPECT_EQ(t.m_gamma, -1.f);
    EXPECT_EQ(t.m_cacheFileIndex, -1);
    EXPECT_EQ(t.m_callbacks.getCapacity(), 128u);
    EXPECT_EQ(TextureBase::gpuElementSize(TextureBase::TEX_RGBA32F), 16u);
    EXPECT_EQ(TextureBase::gpuElementSize(TextureBase::TEX_R16F), 2u);
    // A type without a known element size yields 0 instead of failing.
    EXPECT_EQ(TextureBase::gpuElementSize(9), 0u);
}

TEST(TextureBase, LevelOfDetailBySizeAndByDerivatives)
{
    // A zero first derivative selects the level by size, even though the second is not zero. The
    // expected values follow integer halving until the side is at most 512: 1025 becomes 512 in
    // one step, while 1026 goes to 513 and then 256. The result is capped at 3 and at the last
    // level, so 65536 gives 3 and 4096 with two levels gives 1.
    struct SizeCase
    {
        int size, levels;
        float lod;
    } sizes[] = {
        {512, 10, 0}, {513, 10, 1}, {1024, 11, 1}, {1025, 11, 1}, {1026, 11, 2},
        {2048, 12, 2}, {4096, 13, 3}, {65536, 16, 3}, {4096, 2, 1}, {4096, 1, 0},
    };
    for (const SizeCase& c : sizes)
    {
        LevelTexture t(c.size, c.size, c.levels);
        EXPECT_EQ(t.computeLod({0, 0}, {1, 1}), c.lod) << c.size << " " << c.levels;
    }

    LevelTexture t(256, 128, 9);
    // One texel per pixel along x: level 0; four: level 2.
    EXPECT_FLOAT_EQ(t.computeLod({1.f / 256, 0}, {0, 1.f / 128}), 0.f);
    EXPECT_FLOAT_EQ(t.computeLod({4.f / 256, 0}, {0, 1.f / 128}), 2.f);
    // The larger footprint decides: 8 texels per pixel give log2(8) = 3.
    EXPECT_FLOAT_EQ(t.computeLod({0, 3.f / 256}, {0, 8.f / 128}), 3.f);
    // Never above the last usable level or below 0, whatever the bias.
    t.m_lodOffset = 100.f;
    // A derivative of 1 spans 256 texels, level 8, and the bias cannot push it past the last of 9
    // levels. With m_lodMax at 4 the last usable level becomes 3.
    EXPECT_FLOAT_EQ(t.computeLod({1, 0}, {0, 0}), 8.f);
    t.m_lodMax = 4;
    EXPECT_FLOAT_EQ(t.computeLod({1, 0}, {0, 0}), 3.f);
    t.m_lodOffset = -100.f;
    EXPECT_FLOAT_EQ(t.computeLod({1, 0}, {0, 0}), 0.f);
    t.m_lodOffset = 0.5f;
    // NaN counts as level 0. The tiny derivative below would give about -22, so a result of 0.5
    // means the level is clamped to 0 before the bias is added.
    EXPECT_FLOAT_EQ(t.computeLod({NAN, 0}, {0, 0}), 0.5f);
    EXPECT_FLOAT_EQ(t.computeLod({1e-9f, 0}, {0, 0}), 0.5f);
}

TEST(TextureBase, FetchLerpBlendsNeighbouringLevels)
{
    LevelTexture t(64, 64, 5);
    // Three quarters of level 2 and one quarter of level 3 give x = 2 * 0.75 + 3 * 0.25 = 2.25.
    expectF4(t.fetchLerp(0.5f, 0.5f, 2.25f), {2.25f, 4.5f, 6.75f, 1.f});
    expectF4(t.fetchLerp(0.5f, 0.5f, 4.f), {4.f, 8.f, 12.f, 1.f}); // the level past the last weighs 0
    expectF4(t.fetchLerp(0.5f, 0.5f, 1e30f), {4.f, 8.f, 12.f, 1.f});
    LevelTexture single(64, 64, 1);
    expectF4(single.fetchLerp(0.5f, 0.5f, 3.7f), {0.f, 0.f, 0.f, 1.f});
}

TEST(TextureBase, HashAverageAndCallbacks)
{
    LevelTexture t(1024, 512, 1);
    // With a null data pointer the hash is built from the size; once there is data, it is the
    // address itself.
    EXPECT_EQ(t.getHash(), (1024ull << 32) + 512);
    int anything = 0;
    t.m_begin = &anything;
    EXPECT_EQ(t.getHash(), reinterpret_cast<uint64_t>(&anything));
    LevelTexture small(4, 2, 1);
    // Over 4 x 2 texels x averages (0 + 1 + 2 + 3) / 4 = 1.5 and y averages 0.5. A texture without
    // texels gives zeros instead of dividing by zero.
    expectF4(small.getAverage(), {1.5f, 0.5f, 0.f, 2.f});
    LevelTexture empty(0, 0, 1);
    expectF4(empty.getAverage(), {0.f, 0.f, 0.f, 0.f});

    RecordingCallback a, b, c;
    const void* address = nullptr;
    {
        LevelTexture owner(4, 4, 1);
        address = &owner;
        owner.addCallback(&a);
        // A second registration of the same callback is ignored, so four calls leave three
        // entries.
        owner.addCallback(&a);
        owner.addCallback(&b);
        owner.addCallback(&c);
        EXPECT_EQ(owner.getCallbackCount(), 3u);
        owner.removeCallback(&a);
        // Removal moves the last entry into the freed slot, so order is not kept: a, b, c becomes
        // c, b.
        EXPECT_EQ(owner.getCallback(0), &c);
        owner.removeCallback(&a); // absent: ignored
        owner.addCallback(&a);
        EXPECT_EQ(owner.getCallbackCount(), 3u);
    }
    // The owner's destruction notifies each callback exactly once, including the one that was
    // removed and added again.
    for (auto* cb : {&a, &b, &c})
        EXPECT_EQ(cb->seen, (std::vector<const void*>{address}));
}

TEST(TextureBase, CacheAttachmentAndDetachment)
{
    FileCacheMem cache;
    cache.configure(4096, "", 512);
    auto t = tarneltest::makeFloatTexture(4, 4);
    // Passing null to a texture that has no cache changes nothing.
    t->setTexCache(nullptr);
    EXPECT_EQ(t->m_cacheFileIndex, -1);
    EXPECT_FALSE(t->isSwappedOut());
    auto other = tarneltest::makeFloatTexture(4, 4);
    // This takes file index 0, so the texture attached next must get 1.
    cache.createDiskCache(other.get());
    t->setTexCache(&cache);
    EXPECT_EQ(t->m_fileCache, &cache);
    EXPECT_EQ(t->m_cacheFileIndex, 1);
    t->setTexCache(nullptr);
    EXPECT_EQ(t->m_fileCache, nullptr);
    EXPECT_EQ(t->m_cacheFileIndex, -1);
}

TEST(TextureBase, DeviceHeader)
{
    LevelTexture t(1024, 512, 3);
    t.m_type = TextureBase::TEX_RGBA16F;
    t.m_options = TEXTURE_FILTER_NEAREST | TEX_WRAP_CLAMP_ONE;
    // The texture counts level offsets in elements, the header in bytes. TEX_RGBA16F has 8 bytes
    // per element, hence the factor of 8 in the expected values.
    t.m_lodOffsetTable[1] = 1024 * 512;
    t.m_lodOffsetTable[2] = 1024 * 512 + 512 * 256;
    t.m_lodOffsetTable[3] = 77; // beyond the levels: not carried
    t.m_lodOffset = 0.25f;

    GpuTextureHeader h = GpuTextureHeader::make(t, 4096, {});
    EXPECT_EQ(h.m_offset, 4096u);
    EXPECT_EQ(h.m_type, 1);
    EXPECT_EQ(h.m_options, 0x81);
    // The texture's gamma is still -1, meaning unset, so the header takes the value from the
    // settings argument, which is 1 by default.
    EXPECT_EQ(h.m_gamma, 1.f);
    EXPECT_EQ(h.m_width, 1024u);
    EXPECT_EQ(h.m_height, 512u);
    EXPECT_EQ(h.m_maxLodLevel, 3);
    EXPECT_EQ(h.m_lodMax, 16);
    EXPECT_EQ(h.m_lodOffset, 0.25f);
    EXPECT_EQ(h.m_lodOffsetTable[1], 1024u * 512 * 8);
    EXPECT_EQ(h.m_lodOffsetTable[2], (1024u * 512 + 512 * 256) * 8);
    EXPECT_EQ(h.m_lodOffsetTable[3], 0u);

    // The smaller of the two level limits, 16 and 5, goes into the header, and the unset gamma now
    // becomes 2.2. Once the texture has a gamma of its own, as with 1.8 below, that one wins.
    h = GpuTextureHeader::make(t, 0, {2.2f, 5, -1.f});
    EXPECT_FLOAT_EQ(h.m_gamma, 2.2f);
    EXPECT_EQ(h.m_lodMax, 5);
    EXPECT_EQ(h.m_lodOffset, -1.f);
    t.m_gamma = 1.8f;
    t.m_mipmapEnabled = false;
    h = GpuTextureHeader::make(t, 0, {2.2f, 16, 0.f});
    EXPECT_FLOAT_EQ(h.m_gamma, 1.8f);
    EXPECT_EQ(h.m_maxLodLevel, 1);
    // The level table stays that of all the texture's levels.
    EXPECT_EQ(h.m_lodOffsetTable[1], 1024u * 512 * 8);
    EXPECT_EQ(h.m_lodOffsetTable[3], 0u);
}
