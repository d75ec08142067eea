#pragma once

// TarnelNext::UdimTexture: a UDIM tile set, up to 100 image textures on a
// 10 x 10 grid of the texture-coordinate plane (cell u + 10 v covers
// [u, u + 1) x [v, v + 1)). Its device form is the list of the 100 tile
// texture ids, 0xFFFFFFFF for an empty cell. Compile compiles the tiles as
// thread-pool jobs and helps run them until all have finished.
#include "Material/Texture/TextureBase.h"

#include <Base/Array.h>

#include <atomic>
#include <memory>

namespace TarnelNext
{
constexpr int kUdimTiles = 100;
constexpr uint32_t kUdimEmptyTile = 0xFFFFFFFFu;

struct UdimTextureImpl
{
    UdimTextureImpl();
    Tarnel::Array<const TextureBase*, kUdimTiles> tiles;
    Tarnel::Array<uint32_t, kUdimTiles> ids;

    // Compiles one tile, then counts down however the compile ended.
    struct CompileJob
    {
        void run(std::atomic<uint32_t>* counter, const TextureBase* tile, const Options* options);
    };
};

class UdimTexture : public TextureBase
{
public:
    explicit UdimTexture(uint32_t id);
    ~UdimTexture() override;

    // No bounds check: u and v in 0..9.
    void set(int u, int v, const TextureBase* tile) { m_impl->tiles[uint64_t(u + 10 * v)] = tile; }
    const TextureBase* getUdim(int u, int v) const { return m_impl->tiles[uint64_t(u + 10 * v)]; }

    int compile(const Options* options) override;
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 4 * kUdimTiles; }
    const void* begin() const override { return &m_impl->ids[0]; }
    float4 get(int, int, int) const override { return {0.f, 0.f, 0.f, 0.f}; }
    // The tile under floor(u), floor(v), read with clamping at the
    // coordinates' fractions; (0, 0, 0, 0) outside the grid or in an empty
    // cell. The wrap modes and the level are not used.
    float4 fetch(float u, float v, uint32_t wrapU, uint32_t wrapV, int level = 0) const override;

private:
    std::unique_ptr<UdimTextureImpl> m_impl;
};
} // namespace TarnelNext
