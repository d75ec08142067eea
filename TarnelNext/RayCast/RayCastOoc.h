#pragma once

// TarnelNext::RayCastOoc: the triangle ray caster for scenes whose meshes do
// not fit the device. The top-level BVH and the mesh lights' geometry stay
// resident in the caster's pools; every other mesh's four-wide BVH and
// geometry are paged on demand into one fixed-size device buffer, the
// geometry cache, filled like a stack and emptied all at once when full.
// castRays runs traversal passes (RayCastKernel) and fill passes
// (FillShadingInputsOocKernel), bringing in what the rays asked for between
// passes.
#include "RayCast/RayCastBase.h"

#include <cstdint>
#include <memory>

namespace TarnelNext
{
class RayCastOocImpl;

class RayCastOoc : public RayCastBase
{
public:
    // Passes per series and placements per pass.
    static constexpr int kMaxPasses = 16;
    static constexpr int kMaxRequests = 256;
    // Records of the page list.
    static constexpr uint32_t kMaxPages = 16777215u;

    // The cache takes three quarters of the device's memory above 8 GiB,
    // half of it otherwise, never more than the largest allocation.
    explicit RayCastOoc(const kvn::Device* device);
    // A cache of exactly cacheBytes (rounded down to 16 bytes).
    RayCastOoc(const kvn::Device* device, uint64_t cacheBytes);
    ~RayCastOoc() override;
    RayCastOoc(const RayCastOoc&) = delete;
    RayCastOoc& operator=(const RayCastOoc&) = delete;

    // The cache size for a device of memSize bytes whose largest allocation
    // is maxAlloc bytes (a negative maxAlloc sets no limit).
    static uint64_t cacheSizeFor(int64_t memSize, int64_t maxAlloc);

    void compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                 const Tarnel::Array<const TransformNode*, 128>& nodes) override;
    const kvn::Buffer<char>* getBuffer(BufferType type) const override;
    void castRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;
    bool hasOoc() const override { return true; }

    u32 getBvhRootOffset() const;
    void setProfiler(void* profileData);
    uint64_t getCacheSize() const;
    // The end of the newest page; 0 while no page is placed.
    uint64_t getCacheUsage() const;

    // The caster's state, for the tests and the statistics.
    RayCastOocImpl& impl() { return *m_impl; }
    const RayCastOocImpl& impl() const { return *m_impl; }

private:
    std::unique_ptr<RayCastOocImpl> m_impl;
};
} // namespace TarnelNext
