/*
 * Exercises the texture registry through its whole life: positions and reference counts, saving
 * and loading, loading images on request, and swapping texels out to a disk cache. Ownership runs
 * through all of it: a new texture belongs to its creator with a count of 0, the registry adds a
 * reference of its own, and the texture dies when the last owner lets go. Textures that count
 * their destruction make that moment visible. The image test also depends on process-wide load
 * formats and the path manager, which a scoped environment sets up and resets.
 */
#include "Texture/TextureSystem/DefaultTextureSystem.h"

#include "Cache/FileCacheDisk.h"
#include "Texture/TextureBc.h"
#include "Texture/TextureTestSupport.h"
#include "Notify/CallbackBase.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <Image/ImageIo.h>
#include <Notify/PointerTranslator.h>
#include <Util/PathManager.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using Tarnel::DefaultTextureSystem;
using Tarnel::float4;
using Tarnel::TextureBase;

namespace
{
// A float4 texture whose texels start at `base`, counting its destruction.
class RegistryTexture : public Tarnel::Texture2DFloat4
{
public:
    // The first component rises by one per texel and the second repeats `base`. Textures with
    // bases 0 and 10 share values in the first component but still differ in the second. The
    // counter behind `destroyed` must outlive the texture.
    RegistryTexture(float base, int* destroyed = nullptr, int w = 8, int h = 8) : m_destroyed(destroyed)
    {
        std::vector<float4> p;
        for (int i = 0; i < w * h; ++i)
            p.push_back({base + float(i), base, 0.f, 1.f});
        load(p.data(), {w, h});
    }
    ~RegistryTexture() override
    {
        if (m_destroyed) ++*m_destroyed;
    }
    int* m_destroyed;
};

// Keeps a reference to the caller's log, so the vector must outlive the callback. The ids record
// the order in which callbacks are told of a deletion.
class OrderCallback : public Tarnel::CallbackBase
{
public:
    OrderCallback(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    void onDelete(const void*) override { m_log.push_back(m_id); }
    std::vector<int>& m_log;
    int m_id;
};

// Registers a new texture and hands the creator's ownership to the registry.
void adopt(DefaultTextureSystem& system, TextureBase* texture)
{
    // The order matters: the count goes from 0 to 1 here and back to 0 below, leaving the registry
    // as sole owner. Dropping the creator's reference first would destroy the texture before it
    // was registered.
    system.pushBack(texture);
    texture->removeReference();
}

// Copies the bytes out, so the result can be compared after the texture has been swapped out,
// moved or removed.
std::vector<uint8_t> rawOf(const TextureBase& t)
{
    std::vector<uint8_t> raw(t.getRawSize());
    t.getRaw(raw.data());
    return raw;
}

// Loads and registers a system's path manager entry for absolute names, and
// restores the process-wide load kinds afterwards.
struct RegistryEnvironment
{
    RegistryEnvironment()
    {
        Tarnel::PathManager::init();
        Tarnel::PathManager::getInstance()->pushBack("");
    }
    ~RegistryEnvironment()
    {
        TextureBase::s_loadFormatHDR = 0;
        TextureBase::s_loadFormatLDR = 0;
        Tarnel::PathManager::quit();
    }
    // Members are destroyed after the destructor body, so the folder disappears only once the path
    // manager has quit.
    tarneltest::TempDir dir;
};
} // namespace

TEST(DefaultTextureSystem, RegistryReferencesAndPositions)
{
    int destroyed = 0;
    auto* system = new DefaultTextureSystem;
    std::vector<RegistryTexture*> t;
    for (int i = 0; i < 5; ++i)
        t.push_back(new RegistryTexture(float(10 * i), &destroyed));

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(system->pushBack(t[i]), uint32_t(i));
    EXPECT_EQ(system->pushBack(t[2]), 2u); // registered: no reference added
    EXPECT_EQ(t[2]->getRefCount(), 1);
    // Unlike pushBack, this adds a reference even for a registered texture, taking the count from
    // 1 to 2 while the position stays the same.
    EXPECT_EQ(system->pushBack2(t[2]), 2u);
    EXPECT_EQ(t[2]->getRefCount(), 2);
    EXPECT_EQ(system->get(-1), nullptr);
    EXPECT_EQ(system->get(5), nullptr);
    EXPECT_EQ(system->get(4), t[4]);
    t[3]->setName("three");
    EXPECT_EQ(system->indexOf("three"), 3u);
    EXPECT_EQ(system->indexOf("four"), DefaultTextureSystem::kNotFound);

    std::unique_ptr<Tarnel::TextureSystemBase::IteratorBase> it(system->begin());
    std::unique_ptr<Tarnel::TextureSystemBase::IteratorBase> end(system->end());
    std::vector<const TextureBase*> seen;
    // The first star opens the unique_ptr and the second asks the iterator for its texture;
    // likewise the increment must go to the iterator, not to the pointer.
    for (; it->isValid(); ++*it)
        seen.push_back(**it);
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], t[1]);
    EXPECT_TRUE(static_cast<Tarnel::TextureArrayIterator&>(*it) == static_cast<Tarnel::TextureArrayIterator&>(*end));

    // Removing position 1: callbacks told in order, the last texture moves in.
    std::vector<int> order;
    OrderCallback a(order, 1), b(order, 2), c(order, 3);
    t[1]->addCallback(&a);
    t[1]->addCallback(&b);
    t[1]->addCallback(&c);
    t[1]->addReference(); // a second owner keeps it alive
    // The count of this texture goes 1 after registration, 2 with the second owner, and 1 after
    // removal. The texture from position 4 fills the gap, so a position is not a lasting handle.
    system->remove(t[1]);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t[1]->getCallbackCount(), 0u);
    EXPECT_EQ(system->getSize(), 4u);
    EXPECT_EQ(system->get(1), t[4]);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(t[1]->getRefCount(), 1);

    // pop: the extra reference first, then out of the registry.
    system->pop(t[2]);
    EXPECT_EQ(system->indexOf(t[2]), 2u);
    system->pop(t[2]);
    EXPECT_EQ(system->indexOf(t[2]), DefaultTextureSystem::kNotFound);
    EXPECT_EQ(t[2]->getRefCount(), 0);
    EXPECT_EQ(destroyed, 0); // its creator still owns it

    system->clear();
    EXPECT_EQ(system->getSize(), 0u);
    EXPECT_EQ(destroyed, 0); // every texture still had its creator
    system->removeReference();
    for (RegistryTexture* x : t)
        x->removeReference();
    // This texture had a second owner added above, so it needs one more release than the others
    // before all five are destroyed.
    t[1]->removeReference();
    EXPECT_EQ(destroyed, 5);
}

TEST(DefaultTextureSystem, StreamRoundTripAndLegacyKinds)
{
    DefaultTextureSystem written;
    auto* f = new RegistryTexture(3.f);
    auto* bc = new Tarnel::TextureBc;
    const std::vector<Tarnel::u8x4> pixels(16 * 16, Tarnel::u8x4{10, 200, 30, 255});
    bc->load(pixels.data(), {16, 16});
    bc->toggleMipmap(true);
    bc->compile();
    const float half1[] = {0.5f};
    uint32_t status = 0;
    TextureBase* h = TextureBase::load<float>(TextureBase::TEX_R16F, half1, {1, 1}, 1, status);
    for (TextureBase* t : {static_cast<TextureBase*>(f), static_cast<TextureBase*>(bc), h})
        adopt(written, t);

    TarnelTest::MemoryStream stream;
    written.serialize(stream);

    int destroyed = 0;
    DefaultTextureSystem read;
    // The registry is the only owner of this texture, so when the reader clears the old contents
    // it is destroyed, and the counter shows 1.
    adopt(read, new RegistryTexture(0.f, &destroyed)); // cleared by the reader
    Tarnel::PointerTranslator translator;
    read.deserialize(stream, &translator, 13);
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(read.getSize(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const TextureBase* a = written.get(i);
        const TextureBase* b = read.get(i);
        EXPECT_EQ(b->m_type, a->m_type);
        EXPECT_EQ(rawOf(*b), rawOf(*a));
        EXPECT_EQ(b->getRefCount(), 0);
        // The translator maps the address a texture had when written to the object read in its
        // place, so stored pointers can be redirected.
        EXPECT_EQ(translator.translate(a), b);
    }
    const auto* bcRead = dynamic_cast<const Tarnel::TextureBc*>(read.get(1));
    ASSERT_TRUE(bcRead);
    EXPECT_EQ(bcRead->m_maxLodLevel, 3);
    // The tolerance is zero because the raw bytes already matched, so decoding a texel of a lower
    // mipmap level must give the same value.
    tarneltest::expectF4(bcRead->get(5, 5, 2), bc->get(5, 5, 2), 0.f);

    // Stored type values: version 0 numbers the kinds differently.
    auto withType = [&](uint32_t stored) {
        TarnelTest::MemoryStream one;
        DefaultTextureSystem single;
        adopt(single, new Tarnel::Texture2DHalf4);
        single.serialize(one);
        std::memcpy(one.bytes().data() + 4, &stored, 4);
        return one;
    };
    const struct
    {
        // The same number can mean different types: a stored 1 becomes type 2 under version 0 but
        // type 1 under version 13. Version 0 refuses 3, and both versions refuse 6.
        uint32_t stored, version;
        int type; // -1: fails with code 5
    } cases[] = {{5, 0, 1}, {1, 0, 2}, {4, 0, 3}, {1, 13, 1}, {3, 0, -1}, {6, 13, -1}, {6, 0, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.stored << " v" << c.version);
        auto s = withType(c.stored);
        DefaultTextureSystem target;
        if (c.type < 0)
        {
            tarneltest::expectEngineCode([&] { target.deserialize(s, nullptr, c.version); }, 5);
            continue;
        }
        target.deserialize(s, nullptr, c.version);
        ASSERT_EQ(target.getSize(), 1u);
        EXPECT_EQ(target.get(0)->m_type, c.type);
    }
}

TEST(DefaultTextureSystem, QueryLoadsImageFilesByKind)
{
    RegistryEnvironment env;
    const std::vector<float4> pixels(4 * 4, float4{0.25f, 0.5f, 1.f, 1.f});
    const std::string tif = env.dir.str() + "/image.tif.png"; // a ".tif" name, read as PNG
    const std::string png = env.dir.str() + "/image.png";
    Tarnel::ImageIo::getInstance()->write(tif.c_str(), pixels.data(), {4, 4});
    Tarnel::ImageIo::getInstance()->write(png.c_str(), pixels.data(), {4, 4});
    // The two formats differ, so the type of a loaded texture reveals which of them the query
    // chose. Both must be set before the first query.
    TextureBase::s_loadFormatHDR = TextureBase::TEX_RGBA16F;
    TextureBase::s_loadFormatLDR = TextureBase::TEX_RGBA8;

    DefaultTextureSystem system;
    const TextureBase* hdr = system.query(tif.c_str());
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->m_type, TextureBase::TEX_RGBA16F);
    EXPECT_STREQ(hdr->getName(), tif.c_str());
    // A count of 0 means the registry is the sole owner; the pointer from query is borrowed and
    // must not be released by the caller.
    EXPECT_EQ(hdr->getRefCount(), 0);
    const TextureBase* ldr = system.query(png.c_str());
    ASSERT_TRUE(ldr);
    EXPECT_EQ(ldr->m_type, TextureBase::TEX_RGBA8);
    const float4 texel = ldr->get(1, 1, 0);
    // 0.25 * 255 is 63.75, stored as about 64, and 0.5 * 255 is 127.5, stored as about 128; the
    // tolerance leaves two steps for rounding.
    EXPECT_NEAR(texel.x, 64 / 255.f, 2.f / 255.f);
    EXPECT_NEAR(texel.y, 128 / 255.f, 2.f / 255.f);
    EXPECT_NEAR(texel.z, 1.f, 2.f / 255.f);
    EXPECT_EQ(system.getSize(), 2u);

    std::filesystem::remove(tif); // a known name never touches the files again
    EXPECT_EQ(system.query(tif.c_str()), hdr);
    // A failed load gives null and registers nothing, so the size stays at 2.
    EXPECT_EQ(system.query((env.dir.str() + "/missing.png").c_str()), nullptr);
    EXPECT_EQ(system.getSize(), 2u);
}

TEST(DefaultTextureSystem, SwappedOutTexturesKeepTheirOwnData)
{
    tarneltest::TempDir dir;
    auto* system = new DefaultTextureSystem;
    system->initializeFileCache(0, ""); // no folder: accepted, nothing swapped out
    EXPECT_NE(system->getFileCache(), nullptr);
    system->initializeFileCache(1, (dir.str() + "/first").c_str());

    std::vector<TextureBase*> t;
    std::vector<std::vector<uint8_t>> raw;
    for (int i = 0; i < 4; ++i)
    {
        // Widths of 8, 12, 16 and 20 give 64, 96, 128 and 160 texels, so a mixed-up cache file
        // would differ in size as well as in content.
        auto* x = new RegistryTexture(float(100 * i), nullptr, 8 + 4 * i, 8);
        // Taken before registration, because pushBack may move the texels to disk.
        raw.push_back(rawOf(*x));
        x->addReference(); // the test keeps an owner
        t.push_back(x);
        system->pushBack(x);
    }
    auto* cache = static_cast<Tarnel::FileCacheDisk*>(system->getFileCache());
    for (TextureBase* x : t)
    {
        ASSERT_TRUE(x->isSwappedOut());
        EXPECT_TRUE(std::filesystem::exists(cache->getPath(uint64_t(x->m_cacheFileIndex))));
    }
    // Reads the texels by both routes, through the texture and through the registry's cache. Data
    // that came from the cache must be handed back; data held in memory must not, hence the
    // condition on the release.
    auto expectOwnData = [&](int i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rawOf(*t[i]), raw[i]);
        bool fromCache = false;
        const void* data = system->getCachedTextureData(t[i], fromCache);
        ASSERT_TRUE(data);
        EXPECT_EQ(fromCache, t[i]->isSwappedOut());
        EXPECT_EQ(std::memcmp(data, raw[i].data(), raw[i].size()), 0);
        if (fromCache) system->releaseCachedTextureData(data);
    };

    // Removing the first texture deletes its file; it keeps its texels in
    // memory, and the others (one of them moved to its position) read theirs.
    const std::string firstFile = cache->getPath(uint64_t(t[0]->m_cacheFileIndex));
    system->remove(t[0]);
    EXPECT_FALSE(std::filesystem::exists(firstFile));
    EXPECT_FALSE(t[0]->isSwappedOut());
    EXPECT_EQ(rawOf(*t[0]), raw[0]);
    // The last texture now sits at position 0 yet must still read its own file, so files are found
    // by m_cacheFileIndex and not by position.
    EXPECT_EQ(system->get(0), t[3]);
    for (int i = 1; i < 4; ++i)
        expectOwnData(i);
    // Starts as true so that the false below can only have been written by the call.
    bool fromCache = true;
    EXPECT_EQ(system->getCachedTextureData(t[0], fromCache), nullptr);
    EXPECT_FALSE(fromCache);

    // A new cache folder: the swapped-out textures go on reading their files.
    system->initializeFileCache(1, (dir.str() + "/second").c_str());
    for (int i = 1; i < 4; ++i)
        expectOwnData(i);
    auto* late = new RegistryTexture(7.f);
    adopt(*system, late);
    EXPECT_TRUE(late->isSwappedOut());
    // Indices must stay unique across folders: the three older textures still read files of the
    // first folder, and a repeated index could lead to the wrong texels.
    EXPECT_NE(late->m_cacheFileIndex, t[1]->m_cacheFileIndex);
    EXPECT_NE(late->m_cacheFileIndex, t[2]->m_cacheFileIndex);
    EXPECT_NE(late->m_cacheFileIndex, t[3]->m_cacheFileIndex);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "second" / (Tarnel::FileCache::fileName(late) + ".tndc")));
    expectOwnData(2);

    // A refused folder changes nothing.
    tarneltest::expectEngineCode([&] { system->initializeFileCache(1, "/proc/none/such"); }, 4);
    expectOwnData(3);

    // The registry goes; the textures the test still owns keep their texels.
    system->removeReference();
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_FALSE(t[i]->isSwappedOut());
        EXPECT_EQ(rawOf(*t[i]), raw[i]);
    }
    for (TextureBase* x : t)
    {
        // Two releases for each texture: the creator's reference and the one added at the start.
        // The registry's own is already gone, for the removed texture too.
        x->removeReference();
        x->removeReference();
    }
}
