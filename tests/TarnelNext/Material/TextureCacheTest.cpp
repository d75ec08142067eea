// The texture cache: one texture per path made through the engine
// interface, nothing kept for files that do not open or decode, and paths
// whose hashes collide kept apart.
#include "TextureTestSupport.h"

#include "../NextTestSupport.h"

#include "Core/KzrBackendTarnelNext.h"
#include "Material/TextureCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>

namespace texturetest
{
namespace
{
std::unique_ptr<KzrBackendTarnelNext> makeBackend()
{
    return std::make_unique<KzrBackendTarnelNext>(KzrBackend::DeviceBackendType::OpenCL, 0);
}

TEST(NextTextureCache, OneTexturePerPath)
{
    nexttest::TempDir dir;
    const std::string png = dir.file("a.png");
    ASSERT_TRUE(writePng(png, 4, 2));
    auto backend = makeBackend();
    TextureCache cache(backend.get());
    TextureBase* first = cache.query(png.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getTextureType(), TEX_RGBA8);
    EXPECT_TRUE(sameRes(first->getRes(), int2{4, 2}));
    // Texel (3, 0) is the image's bottom-right pixel: red 255, green 255.
    EXPECT_FLOAT_EQ(first->get(3, 0, 0).x, 1.f);
    EXPECT_FLOAT_EQ(first->get(3, 0, 0).y, 1.f);
    // The second query does not open the file again.
    std::filesystem::remove(png);
    EXPECT_EQ(cache.query(png.c_str()), first);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(NextTextureCache, NothingKeptForFilesThatDoNotLoad)
{
    nexttest::TempDir dir;
    auto backend = makeBackend();
    TextureCache cache(backend.get());
    EXPECT_EQ(cache.query(dir.file("missing.png").c_str()), nullptr);
    const std::string bad = dir.file("bad.png");
    nexttest::writeFile(bad, "not a picture");
    EXPECT_EQ(cache.query(bad.c_str()), nullptr);
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(cache.query(fifo.c_str()), nullptr);
    EXPECT_EQ(cache.query(dir.path().c_str()), nullptr);
    EXPECT_EQ(cache.size(), 0u);
    // Once the file decodes, the query succeeds.
    ASSERT_TRUE(writePng(bad, 2, 2));
    EXPECT_NE(cache.query(bad.c_str()), nullptr);
}

TEST(NextTextureCache, HdrPathsMakeFloatTextures)
{
    nexttest::TempDir dir;
    auto backend = makeBackend();
    TextureCache cache(backend.get());
    // ".tiff.png" is high dynamic range by its substring; ".TIF" is not.
    const std::string hdr = dir.file("x.tiff.png"), upper = dir.file("y.TIF.png");
    ASSERT_TRUE(writePng(hdr, 2, 2));
    ASSERT_TRUE(writePng(upper, 2, 2));
    TextureBase* h = cache.query(hdr.c_str());
    TextureBase* u = cache.query(upper.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(h->getTextureType(), TEX_RGBA16F);
    EXPECT_EQ(u->getTextureType(), TEX_RGBA8);
}

TEST(NextTextureCache, CollidingHashesGetTwoTextures)
{
    EXPECT_EQ(TextureCache::pathHash("a"), 0xca2e9442u);
    nexttest::TempDir dir;
    std::unordered_map<uint32_t, std::string> seen;
    std::string p1, p2;
    for (int i = 0; p1.empty() && i < 2000000; ++i)
    {
        std::string p = dir.file("t" + std::to_string(i) + ".png");
        auto [it, added] = seen.emplace(TextureCache::pathHash(p.c_str()), p);
        if (!added)
        {
            p1 = it->second;
            p2 = p;
        }
    }
    ASSERT_FALSE(p1.empty());
    ASSERT_TRUE(writePng(p1, 2, 2));
    ASSERT_TRUE(writePng(p2, 2, 2));
    auto backend = makeBackend();
    TextureCache cache(backend.get());
    TextureBase* a = cache.query(p1.c_str());
    TextureBase* b = cache.query(p2.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.size(), 2u);
}
} // namespace
} // namespace texturetest
