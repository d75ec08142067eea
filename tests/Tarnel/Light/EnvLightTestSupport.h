#pragma once

// A texture of given texels without the tiling and size rounding of the
// engine's textures, so that importance maps of any size can be built, and a
// generator of uniform numbers for statistical checks.
#include "Texture/TextureBase.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Sampling/RandomNumberGenBase.h"

namespace TarnelTest
{
class GridTexture : public Tarnel::TextureBase
{
public:
    GridTexture(int w, int h, Tarnel::float4 fill = {1.f, 1.f, 1.f, 1.f})
        : TextureBase(TEX_RGBA32F), m_texels(static_cast<size_t>(w) * static_cast<size_t>(h), fill)
    {
        m_res = {w, h};
    }
    Tarnel::float4& at(int x, int y) { return m_texels[static_cast<size_t>(y) * m_res.x + x]; }
    Tarnel::float4 get(int x, int y, int) const override
    {
        return m_texels[static_cast<size_t>(y) * m_res.x + x];
    }
    // Nearest texel, coordinates clamped to the image.
    Tarnel::float4 fetch(float u, float v, int) const override
    {
        const int x = std::min(m_res.x - 1, std::max(0, static_cast<int>(std::floor(u * m_res.x))));
        const int y = std::min(m_res.y - 1, std::max(0, static_cast<int>(std::floor(v * m_res.y))));
        return get(x, y, 0);
    }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return m_texels.data(); }
    uint32_t getOptions() const override { return kDefaultOptions; }
    bool isSwappedOut() const override { return false; }

    std::vector<Tarnel::float4> m_texels;
};

class UniformRng : public Tarnel::RandomNumberGenBase
{
public:
    explicit UniformRng(unsigned seed) : m_engine(seed) {}
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override { return m_dist(m_engine); }

private:
    std::mt19937 m_engine;
    std::uniform_real_distribution<float> m_dist{0.f, std::nextafter(1.f, 0.f)};
};
} // namespace TarnelTest
