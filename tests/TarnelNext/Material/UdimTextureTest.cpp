// UDIM sets: the tile-id list, compiling tiles on the pool while the caller
// helps, and the fetch that picks a tile by the coordinates' integer parts.
#include "TextureTestSupport.h"

#include "../NextTestSupport.h"

#include "Core/Options.h"
#include "Material/Texture/UdimTexture.h"

#include <Base/Thread/ThreadPool.h>

#include <gtest/gtest.h>

namespace texturetest
{
namespace
{
// A 2 x 2 RGBA8 tile of one grey value.
std::unique_ptr<Texture> greyTile(uint32_t id, uint8_t v)
{
    auto t = std::make_unique<Texture>(TEX_RGBA8, id);
    t->init();
    t->setRes({2, 2});
    const uint8_t px[16] = {v, v, v, 255, v, v, v, 255, v, v, v, 255, v, v, v, 255};
    // load8() is given no size, so the resolution has to be set first: 2 x 2 texels of 4 channels
    // are the 16 bytes of px.
    TextureBase::load8(t.get(), px, 4);
    return t;
}

TEST(NextUdim, CompileListsTileIdsWithHoles)
{
    UdimTexture set(7);
    // 100 cells of one 32-bit id each; the size is the same with no tile set.
    EXPECT_EQ(set.getRawSize(), 400u);
    auto a = greyTile(40, 10), b = greyTile(41, 20);
    set.set(0, 0, a.get());
    // A tile's place in the list is u + 10 * v, so (1, 1) is entry 11.
    set.set(1, 1, b.get());
    EXPECT_EQ(set.getUdim(1, 1), b.get());
    Tarnel::ThreadPool* pool = new Tarnel::ThreadPool(3);
    pool->start();
    Options options;
    options.m_threadPool = pool;
    EXPECT_EQ(set.compile(&options), 0);
    const auto* ids = static_cast<const uint32_t*>(set.begin());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ids[i], i == 0 ? 40u : (i == 11 ? 41u : kUdimEmptyTile)) << i;
    // Compiling the set also compiled its tiles; the test never compiles them itself.
    EXPECT_TRUE(a->isCompressed());
    EXPECT_TRUE(b->isCompressed());
    EXPECT_EQ(set.getRawSize(), 400u);
    pool->waitForCompletion();
    pool->removeReference();
}

TEST(NextUdim, ThrowingTileStillLetsTheSetReturn)
{
    nexttest::TempDir dir;
    const std::string path = dir.file(std::string("bad") + throwingExtension());
    nexttest::writeFile(path, "x");
    Texture bad(TEX_RGBA8, 50);
    bad.init();
    // The read must not happen here, or the exception would end the test. It comes when the tile
    // is compiled.
    bad.load(path.c_str(), nullptr);
    auto good = greyTile(51, 30);
    UdimTexture set(8);
    set.set(3, 0, &bad);
    set.set(4, 0, good.get());
    // The same set is compiled in each round. The second round expects a throw again, so a failed
    // tile must not count as done.
    for (int threads : {-1, 2})
    {
        Tarnel::ThreadPool* pool = new Tarnel::ThreadPool(threads);
            pool->start();
        Options options;
        options.m_threadPool = pool;
        EXPECT_EQ(set.compile(&options), 0) << threads;
        const auto* ids = static_cast<const uint32_t*>(set.begin());
        // The failed tile keeps its id in the list, and its neighbour is not affected.
        EXPECT_EQ(ids[3], 50u);
        EXPECT_EQ(ids[4], 51u);
        if (threads > 0)
        {
            EXPECT_ANY_THROW(pool->waitForCompletion()); // the pool kept the failure
        }
        pool->removeReference();
    }
    // No pool at all: the caller compiles.
    Options none;
    // Here the exception arises on the calling thread and still must not leave compile().
    EXPECT_EQ(set.compile(&none), 0);
}

TEST(NextUdim, FetchPicksTheTileByIntegerParts)
{
    UdimTexture set(9);
    auto t12 = greyTile(60, 120), t9 = greyTile(61, 90);
    set.set(2, 1, t12.get());
    set.set(9, 0, t9.get());
    // (2.5, 1.25) picks entry 12. A u of 10 and a negative u lie outside the grid, and (3.5, 1.5)
    // is an empty cell; these give 0. 1e30 does not fit an int, so the range must be checked
    // before converting.
    struct Case
    {
        float u, v;
        float want;
    } cases[] = {
        {2.5f, 1.25f, 120.f / 255.f}, {9.999f, 0.5f, 90.f / 255.f}, {10.f, 0.5f, 0.f},
        {-0.5f, 0.5f, 0.f},           {3.5f, 1.5f, 0.f},            {2.5f, 1e30f, 0.f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(set.fetch(c.u, c.v, WRAP_PERIODIC, WRAP_PERIODIC, 3).x, c.want) << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(set.get(0, 0, 0).x, 0.f);
}
} // namespace
} // namespace texturetest
