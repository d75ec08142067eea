#pragma once

// Stand-ins for the light tests: a generator that plays back fixed numbers,
// and a profile texture and texture registry small enough to see through.
#include "Sampling/RandomNumberGenBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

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
    float draw() override
    {
        const float v = m_values[m_pos % m_values.size()];
        ++m_pos;
        return v;
    }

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

// A registry that holds one reference per registration.
class ListTextureSystem : public Tarnel::TextureSystemBase
{
public:
    class Iterator : public IteratorBase
    {
    public:
        explicit Iterator(const std::vector<const Tarnel::TextureBase*>& list) : m_list(list) {}
        const Tarnel::TextureBase* operator*() const override { return m_list[m_pos]; }
        IteratorBase& operator++() override
        {
            ++m_pos;
            return *this;
        }
        bool isValid() const override { return m_pos < m_list.size(); }

    private:
        const std::vector<const Tarnel::TextureBase*>& m_list;
        size_t m_pos = 0;
    };

    ~ListTextureSystem() override
    {
        for (const Tarnel::TextureBase* t : m_list)
            const_cast<Tarnel::TextureBase*>(t)->removeReference();
    }
    uint32_t pushBack2(const Tarnel::TextureBase* t) override
    {
        const_cast<Tarnel::TextureBase*>(t)->addReference();
        const uint32_t i = indexOf(t);
        if (i != 0xFFFFFFFFu)
            return i;
        m_list.push_back(t);
        return static_cast<uint32_t>(m_list.size() - 1);
    }
    uint32_t indexOf(const Tarnel::TextureBase* t) const override
    {
        for (size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i] == t)
                return static_cast<uint32_t>(i);
        return 0xFFFFFFFFu;
    }
    void remove(Tarnel::TextureBase* t) override
    {
        for (size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i] == t)
            {
                m_list.erase(m_list.begin() + static_cast<long>(i));
                t->removeReference();
                return;
            }
    }
    const Tarnel::TextureBase* get(int index) const override
    {
        return index >= 0 && static_cast<size_t>(index) < m_list.size() ? m_list[static_cast<size_t>(index)]
                                                                         : nullptr;
    }
    IteratorBase* begin() const override { return new Iterator(m_list); }

    std::vector<const Tarnel::TextureBase*> m_list;
};
} // namespace TarnelTest
