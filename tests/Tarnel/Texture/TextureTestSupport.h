#pragma once

// Helpers of the texture and texel-cache tests: textures filled with known
// texels, a cache of the disk back end in a folder of its own, and the check
// of an engine assertion's code.
#include <gtest/gtest.h>

#include <Base/Error.h>

#include "Cache/FileCacheDisk.h"
#include "Texture/Texture.h"
#include "TarnelTestSupport.h"

#include <memory>
#include <vector>

namespace tarneltest
{
// Texel (x, y) of the test images: distinct in every channel.
inline Tarnel::float4 testTexel(int x, int y)
{
    return {float(x), float(y), float(x + 10 * y), 1.f};
}

inline std::vector<Tarnel::float4> testImage(int w, int h)
{
    std::vector<Tarnel::float4> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(testTexel(x, y));
    return pixels;
}

inline std::unique_ptr<Tarnel::Texture2DFloat4> makeFloatTexture(int w, int h)
{
    auto t = std::make_unique<Tarnel::Texture2DFloat4>();
    const auto pixels = testImage(w, h);
    EXPECT_EQ(t->load(pixels.data(), {w, h}), 0);
    return t;
}

inline void expectF4(const Tarnel::float4& a, const Tarnel::float4& b, float eps = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

// A disk-backed cache of the given size with its line storage, in a folder
// that lives as long as the object.
struct DiskCache
{
    explicit DiskCache(uint64_t bytes = 64 * 1024, uint64_t lineSize = 512)
    {
        cache.configure(bytes, (dir.str() + "/store").c_str(), lineSize);
        storage.resize(cache.getCacheSize());
        cache.setCacheStorage(storage.data());
    }
    TempDir dir;
    Tarnel::FileCacheDisk cache;
    std::vector<uint8_t> storage;
};
} // namespace tarneltest
