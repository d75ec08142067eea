#pragma once

// A test integrator and a test world for the scene and dispatcher tests. The
// integrator "renders" a tile by writing, for every pixel, its coordinates and
// a constant into the tile area, so that any pixel merged twice, missed or
// written to the wrong place shows in the frame buffer.
#include "Core/IntegratorBase.h"
#include "Core/Options.h"
#include "Core/WorldBase.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace TarnelNextTest
{
using namespace TarnelNext;

class TestIntegrator : public IntegratorBase
{
public:
    explicit TestIntegrator(int type = 0, kvn::Device* device = nullptr) : m_type(type), m_device(device) {}

    void compileMaterial(MaterialSystem*, const void**, int, std::set<const void*>*) override {}
    bool useTexture() const override { return m_useTexture; }
    int getIntegratorType() const override { return m_type; }
    kvn::Device* getDevice() const override { return m_device; }
    void prepare(const Camera*, const WorldBase*) override { ++m_prepared; }
    int renderPre(const RenderTarget&, const Options& options) override
    {
        return m_samples > 0 ? m_samples : options.m_iterations;
    }

    void renderTiles(const Camera*, const WorldBase*, int2, int2, int2* tiles, int count, const Options& options,
                     const OptionOverride*) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_tiles.assign(tiles, tiles + count);
            m_rendered.insert(m_rendered.end(), tiles, tiles + count);
        }
        if (m_onRender)
            m_onRender(const_cast<Options&>(options), count);
    }
    void readback(void* destination) override
    {
        auto* out = static_cast<half4*>(destination);
        for (size_t t = 0; t < m_tiles.size(); ++t)
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    out[t * 256 + size_t(r) * 16 + size_t(c)] =
                        Tarnel::make_half4(float(m_tiles[t].x + c), float(m_tiles[t].y + r), m_value, m_w);
        for (auto& entry : m_bufferSets)
            for (size_t i = 0; i < entry.second->m_host.getSize(); ++i)
                entry.second->m_host.getPtr()[i] = Tarnel::make_half4(m_value, 1.0f, 2.0f, 0.0f);
    }
    // Gives an AOV a host buffer set (no device needed).
    void addAovSet(const Node* aov)
    {
        auto* set = new BufferSet();
        set->m_host.setSize(kTileAreaValues);
        m_bufferSets[aov] = set;
        m_tiles.reserve(256);
    }

    int m_type;
    kvn::Device* m_device;
    bool m_useTexture = true;
    int m_samples = 0;
    float m_value = 1.0f;
    float m_w = 0.0f;
    std::atomic<int> m_prepared{0};
    std::function<void(Options&, int)> m_onRender;
    std::mutex m_lock;
    std::vector<int2> m_tiles;
    std::vector<int2> m_rendered;
};

class TestWorld : public WorldBase
{
public:
    explicit TestWorld(bool ok = true) : m_ok(ok) {}
    bool update(IntegratorBase*, Scene*, const NodeList& nodes, const uint32_t* counts, uint32_t changes,
                Tarnel::ProfData*, Options*) override
    {
        m_nodes = nodes;
        m_counts.assign(counts, counts + kKindCount);
        m_changes = changes;
        ++m_updates;
        return m_ok;
    }

    bool m_ok;
    NodeList m_nodes;
    std::vector<uint32_t> m_counts;
    uint32_t m_changes = 0;
    int m_updates = 0;
};
} // namespace TarnelNextTest
