#pragma once

// Stand-ins for the light tests: a generator that plays back fixed numbers,
// and a profile texture and texture registry small enough to see through.
#include "Sampling/RandomNumberGenBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

#include <vector>

namespace TarnelTest
{
class SequenceRng : public Tarnel::RandomNumberGenBase
{
public:
    explicit SequenceRng(std::vector<float> values) : m_values(std::move(values)) {}
    void next() override {}
    void set(Tarnel::uint2) override {}
    void jump(unsigned) override {}
    float drawNext() override
    {
        const float v = m_values[m_pos % m_values.size()];
        ++m_pos;
        return v;
    }
    // The numbers drawn so far.
    size_t drawn() const { return m_pos; }

private:
    std::vector<float> m_values;
    size_t m_pos = 0;
};

// A texture whose value at (u, v) is (u, v, level, 1); counts its
// destructions through a caller's counter.
class ProbeTexture : public Tarnel::TextureBase
{
public:
    explicit ProbeTexture(int* destroyed = nullptr) : TextureBase(TEX_RGBA32F), m_destroyed(destroyed) {}
    ~ProbeTexture() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    Tarnel::float4 getAverage() const override { return m_average; }
    Tarnel::float4 fetch(float u, float v, int level) const override
    {
        return {u, v, static_cast<float>(level), 1.f};
    }
    Tarnel::float4 get(int x, int y, int level) const override
    {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(level), 1.f};
    }
    uint32_t getRawSize() const override { return 0; }
    void getRaw(void*) const override {}
    const void* begin() const override { return nullptr; }
    uint32_t getOptions() const override { return kDefaultOptions; }
    bool isSwappedOut() const override { return false; }

    Tarnel::float4 m_average = {0.5f, 0.5f, 0.5f, 1.f};
    int* m_destroyed;
};

// The engine's registry: one reference per registration.
using ListTextureSystem = Tarnel::DefaultTextureSystem;
} // namespace TarnelTest
