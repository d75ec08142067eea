#pragma once

// TarnelNext::RayCastHWI: the ray caster for devices with ray-intersection
// hardware. Per polygon mesh its face block, vertex block and converted
// hardware BVH (Bvh4) live in the caster's three pools, kept across compiles
// by change counter; every compile builds a top-level BVH whose leaves are
// instances and, for the quarter of the shapes with the largest world
// surface area, the upper nodes of their own BVHs (re-braiding), converted
// into the same node format. castRays runs RayCastKernel, which walks both
// levels with the node-intersection operation and a local-memory stack, then
// the two-level caster's FillHitsKernel. The kernels are always built with
// the operation's reference model, so the caster runs on any device.
#include "RayCast/RayCastBase.h"

#include <memory>

namespace TarnelNext
{
class RayCastHWIImpl;

class RayCastHWI : public RayCastBase
{
public:
    explicit RayCastHWI(const kvn::Device* device);
    ~RayCastHWI() override;
    RayCastHWI(const RayCastHWI&) = delete;
    RayCastHWI& operator=(const RayCastHWI&) = delete;

    // A pool that cannot hold the scene (a failed growth or retry, a BVH
    // pool past 4 GiB) raises an engine error and leaves the top level
    // invalid (every ray misses). A compile without items drops the old top
    // level: rays then miss.
    void compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                 const Tarnel::Array<const TransformNode*, 128>& nodes) override;
    const kvn::Buffer<char>* getBuffer(BufferType type) const override;
    // Failures (a program that does not build, a hit buffer that cannot be
    // had, a launch that is refused) raise an engine error.
    void castRays(const kvn::Buffer<u32>* rayIndices, int n, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;

    // The top level's place in the BVH pool in 256-byte units
    // (TN_INVALID_IDX without one), its root pointer and its slot count.
    u32 getBvhRootOffset() const;
    u32 getBvh4RootNode() const;
    u32 getBvh4TotalNodes() const;

    RayCastHWIImpl& impl() { return *m_impl; }
    const RayCastHWIImpl& impl() const { return *m_impl; }

private:
    std::unique_ptr<RayCastHWIImpl> m_impl;
};
} // namespace TarnelNext
