/*
 * Feeds hand-made scene arrays into the wavefront passes by uploading them to the device and then
 * answering the base class's questions about the world from those uploads. The switch is one flag
 * that load sets and nothing here resets, so worldBuffer and worldFlags defer to the base class
 * before load and ignore their world argument after it. Rendering itself stays in the base class;
 * image afterwards turns the accumulated tile output into a row-major frame.
 */
#pragma once

// The wavefront integrator over a scene built by hand in the kernel tests'
// form (wavefrontdriver::PathScene): its own buffers stand for the world's,
// the caster is given, and the tile output is read back as an image. Until
// a scene is loaded it renders the world it is given like the engine's.
#include "../../fixtures/wavefront/SimplePathTracer.h"
#include "Core/IblOverride.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"
#include "RayCast/RayCastBase.h"

#include <kvn/Device.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace wavefrontscene
{
using namespace TarnelNext;

// The integrator over a hand-built scene: its buffers stand for the world's.
class SceneIntegrator : public IntegratorGpuSimple
{
public:
    SceneIntegrator(NodeFactory* factory, DeviceExt* device) : IntegratorGpuSimple(factory, device) {}

    // Takes ownership of the caster but does not compile it, so it must arrive ready for this same
    // scene. Call it before rendering the scene.
    void load(const wavefrontdriver::PathScene& scene, std::unique_ptr<RayCastBase> caster)
    {
        m_loaded = true;
        m_geometryCaster = std::move(caster);
        kvn::Device* d = m_device;
        put(m_headers, scene.headers.data(), scene.headers.size() * sizeof(XformNodeHeader));
        put(m_aux, scene.aux.data(), scene.aux.size());
        put(m_texHeaders, scene.texHeaders.data(), scene.texHeaders.size() * sizeof(TextureNodeHeader));
        put(m_texData, scene.texBuffer.data(), scene.texBuffer.size());
        // Unlike the buffers filled through put, the material buffers are not allocated here: they
        // must already exist and be large enough for the scene's bits and headers.
        d->copyH2D(&m_materials.getMaterialBits(), scene.bits.data(), int64_t(scene.bits.size()), 0, nullptr);
        d->copyH2D(&m_materials.getMaterialHeaders(), scene.materials.data(),
                   int64_t(scene.materials.size() * sizeof(MaterialHeader)), 0, nullptr);
        std::vector<int> env(scene.envUids, scene.envUids + IBL_OVERRIDE_COUNT);
        m_idBuffers[ID_ENVIRONMENT_LIGHTS].allocate(d, int64_t(env.size()), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        d->copyH2D(&m_idBuffers[ID_ENVIRONMENT_LIGHTS], env.data(), int64_t(env.size() * 4), 0, nullptr);
        m_idCounts[ID_ENVIRONMENT_LIGHTS] = int(env.size());
        // With no lights the buffer is left alone, and the count of 0 set below is what tells of
        // the empty list.
        if (!m_lightIds.empty())
        {
            m_idBuffers[ID_LIGHTS].allocate(d, int64_t(m_lightIds.size()), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
            d->copyH2D(&m_idBuffers[ID_LIGHTS], m_lightIds.data(), int64_t(m_lightIds.size() * 4), 0, nullptr);
        }
        m_idCounts[ID_LIGHTS] = int(m_lightIds.size());
        m_envSampler = scene.envUids[0] != TN_INVALID_IDX;
        // The env vector dies on return and the scene belongs to the caller, so the queued copies
        // have to finish first.
        d->waitForCompletion();
    }
    kvn::BufferBase* worldBuffer(const WorldGpu* world, int type) const override
    {
        if (!m_loaded) return IntegratorGpuSimple::worldBuffer(world, type);
        switch (type)
        {
        case WorldGpu::BUFFER_HEADER: return const_cast<kvn::Buffer<char>*>(&m_headers);
        case WorldGpu::BUFFER_TEXTURE_HEADER: return const_cast<kvn::Buffer<char>*>(&m_texHeaders);
        case WorldGpu::BUFFER_TEXTURE_DATA: return const_cast<kvn::Buffer<char>*>(&m_texData);
        case WorldGpu::BUFFER_AUX: return const_cast<kvn::Buffer<char>*>(&m_aux);
        }
        // After load, a request for another buffer type gets null rather than the real world's
        // buffer.
        return nullptr;
    }
    WorldFlags worldFlags(const WorldGpu* world) const override
    {
        return m_loaded ? WorldFlags{false, false, m_envSampler} : IntegratorGpuSimple::worldFlags(world);
    }

    // The mean radiance of every frame pixel of the batch.
    std::vector<float4> image(const std::vector<int2>& tiles, int2 frame, int samples)
    {
        // The back buffer holds four half floats per pixel, tile after tile, each a sum over the
        // samples; dividing by samples gives the mean, so samples must be nonzero and match what
        // was accumulated.
        copyToBackBuffer();
        std::vector<uint16_t> h(size_t(4 * kTilePixels) * tiles.size());
        m_device->copyD2H(h.data(), &m_backBuffer, int64_t(2 * h.size()), 0, nullptr);
        m_device->waitForCompletion();
        std::vector<float4> out(size_t(frame.x * frame.y));
        for (size_t g = 0; g < tiles.size() * kTilePixels; ++g)
        {
            const int t = int(g % kTilePixels);
            const int2 o = tiles[g / kTilePixels];
            // With 16 x 16 tiles, entry 273 is pixel 17 of tile 1; for an origin of (16, 0) that
            // is i = 17, j = 1, or index 49 in a frame 32 wide. Tiles must lie inside the frame,
            // as the index is not checked.
            const int i = o.x + t % kTileSize, j = o.y + t / kTileSize;
            const float k = 1.f / float(samples);
            out[size_t(j * frame.x + i)] = make_float4(halfBitsToFloat(h[4 * g]) * k, halfBitsToFloat(h[4 * g + 1]) * k,
                                                      halfBitsToFloat(h[4 * g + 2]) * k, 0.f);
        }
        return out;
    }

private:
    void put(kvn::Buffer<char>& b, const void* data, size_t bytes)
    {
        // At least 256 bytes are allocated, so an empty array still gives a valid buffer to bind;
        // 100 bytes of data leave a cleared tail of 156.
        b.allocate(m_device, int64_t(std::max<size_t>(bytes, 256)), kvn::BufferBase::BUFFER_DEFAULT, kBufferTag);
        m_device->clear(&b);
        if (bytes) m_device->copyH2D(&b, data, int64_t(bytes), 0, nullptr);
    }

    kvn::Buffer<char> m_headers, m_aux, m_texHeaders, m_texData;
    bool m_envSampler = false;
    bool m_loaded = false;

public:
    // The lights of the light tree, set before load.
    std::vector<int> m_lightIds;
};

} // namespace wavefrontscene
