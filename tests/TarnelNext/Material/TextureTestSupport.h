#pragma once

// Helpers of the image texture tests: a texture whose stores the tests can
// fill, an image reader that always throws, and small image files.
#include "Common/Image/ImageIo.h"
#include "Common/Image/ImageIoFuncBase.h"
#include "Material/Texture/Texture.h"

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace texturetest
{
using namespace TarnelNext;

class OpenTexture : public Texture
{
public:
    using Texture::Texture;
    void setCompiledWords(const std::vector<uint32_t>& words)
    {
        m_data.setSize(words.size());
        std::memcpy(&m_data[0], words.data(), 4 * words.size());
    }
};

// Files ending in ".throwtex" fail to read by throwing.
class ThrowingReader : public ImageIoFuncBase
{
public:
    void* load(const char*, int2&, int&, int&) const override { throw std::runtime_error("unreadable"); }
    void* loadFromData(std::istream&, int2&) const override { return nullptr; }
    void deallocate(void*) const override {}
    bool write(const char*, const float4*, const int2&) const override { return false; }
};

inline const char* throwingExtension()
{
    // Kept reachable for the life of the process: the registry holds it.
    static ThrowingReader* const reader = [] {
        auto* r = new ThrowingReader();
        ImageIo::getInstance().registerFunc(".throwtex", r);
        return r;
    }();
    (void)reader;
    return ".throwtex";
}

// Files ending in ".switchtex" read as a 100 x 100 image of four channels:
// 8-bit while floatMode() is false, float (values 2, above any byte) after.
class SwitchingReader : public ImageIoFuncBase
{
public:
    static bool& floatMode()
    {
        static bool on = false;
        return on;
    }
    void* load(const char*, int2& size, int& type, int& channels) const override
    {
        size = {100, 100};
        channels = 4;
        type = floatMode() ? 1 : 0;
        const size_t n = 100 * 100 * 4;
        if (floatMode())
        {
            auto* f = static_cast<float*>(std::malloc(n * sizeof(float)));
            for (size_t i = 0; i < n; ++i) f[i] = 2.f;
            return f;
        }
        auto* b = static_cast<uint8_t*>(std::malloc(n));
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
        return b;
    }
    void* loadFromData(std::istream&, int2&) const override { return nullptr; }
    void deallocate(void* p) const override { std::free(p); }
    bool write(const char*, const float4*, const int2&) const override { return false; }
};

inline const char* switchingExtension()
{
    static SwitchingReader* const reader = [] {
        auto* r = new SwitchingReader();
        ImageIo::getInstance().registerFunc(".switchtex", r);
        return r;
    }();
    (void)reader;
    return ".switchtex";
}

// RGBA8 texels of a w x h pattern that varies along both axes.
inline std::vector<uint8_t> patternTexels(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t((x * 7 + y * 3) & 255);
            p[3] = 255;
        }
    return px;
}

inline bool sameRes(int2 a, int2 b) { return a.x == b.x && a.y == b.y; }

inline bool writePng(const std::string& path, int w, int h)
{
    const std::vector<uint8_t> px = patternTexels(w, h);
    return stbi_write_png(path.c_str(), w, h, 4, px.data(), 0) != 0;
}
} // namespace texturetest
