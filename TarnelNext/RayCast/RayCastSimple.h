#pragma once

// TarnelNext::RayCastSimple: the two-level triangle ray caster. Per mesh a
// face block, a vertex block and the mesh's own four-wide BVH live in the
// caster's three pools, kept across compiles by change counter; one
// four-wide top-level BVH over all nodes but curves is rebuilt at every
// compile. castRays runs RayCastKernel (nearest hit per ray) and
// FillHitsKernel (shading inputs) on the device; castRay traverses the same
// pools on the host device, from many threads at once.
#include "RayCast/RayCastBase.h"

#include <memory>

namespace TarnelNext
{
class HostLeafTrees;
class RayCastImpl;
struct XformNodeHeader;

// Which triangle hits a host cast fills with the lighting fields alone: the
// point, both normals, the direction, the distance and the shape, face and
// material indices, as a whole fill gives them (what light sampling,
// emission and closures that read no texture coordinate, tangent or object
// origin take of a hit; the texture coordinates, tangents and origin then
// stay zero and the texture to surface area ratio 1). Those are the hits on
// a material m below m_count with m_lightingOnly[m] set; every other hit is
// filled whole. The device's hit fill takes the same table as a device buffer
// (setLightingOnlyMaterials).
struct HitFill
{
    const u8* m_lightingOnly = nullptr;
    u32 m_count = 0;
};

class RayCastSimple : public RayCastBase
{
public:
    // Pools grow in whole steps of this many bytes.
    static constexpr uint64_t kGrowStep = 10485760;

    explicit RayCastSimple(const kvn::Device* device);
    ~RayCastSimple() override;
    RayCastSimple(const RayCastSimple&) = delete;
    RayCastSimple& operator=(const RayCastSimple&) = delete;

    // A pool that cannot hold the scene (a failed growth or retry, or
    // offsets beyond the 32-bit 16-byte units of the node headers) raises
    // an engine error and leaves the root word invalid (every ray misses).
    void compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                 const Tarnel::Array<const TransformNode*, 128>& nodes) override;
    const kvn::Buffer<char>* getBuffer(BufferType type) const override;
    // Failures (a program that does not build, a hit buffer that cannot be
    // had, a launch that is refused) raise an engine error.
    void castRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;
    // The cast with FillOcclusionHitsKernel's fill: the shape index and the
    // direction of each cast ray alone.
    void castOcclusionRays(const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
                           const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                           const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                           const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                           float motionBlur, u32 renderMode) override;
    // The table the hit fill of castRays reads (the occlusion fill fills no
    // such field).
    void setLightingOnlyMaterials(const kvn::BufferBase* table, uint32_t count) override;

    u32 getBvhRootOffset() const;

    // The host memory that host casts read, looked up once for many casts:
    // valid until the next compile or a change of the buffers it was taken
    // from. Off the host device, or without a tree or headers, it is empty
    // and every cast through it misses.
    struct HostView
    {
        const RayCastImpl* m_impl = nullptr;
        const u8* m_bvh = nullptr;
        const u8* m_vtx = nullptr;
        const u8* m_faces = nullptr;
        const XformNodeHeader* m_headers = nullptr;
        const u8* m_aux = nullptr;
        const HostLeafTrees* m_trees = nullptr;
        // The copy of the top-level tree the walks over the copies start
        // from; null where they do not apply.
        const u8* m_top = nullptr;
        u32 m_root = TN_INVALID_IDX;
    };
    HostView hostView(const kvn::BufferBase* xformHeaders, const kvn::BufferBase* auxData) const;
    // The nearest hit of the segment from + dir * [0, t] on the host device;
    // a miss on any other device.
    ShaderInputs castRay(const float4& from, const float4& dir, float t, float time, u32 rayFlag,
                         float4* transmission, const kvn::BufferBase* xformHeaders,
                         const kvn::BufferBase* auxData, u32 shapeToIgnore) const;
    // The same cast through a view this caster gave, filling what fill says.
    ShaderInputs castRay(const HostView& view, const float4& from, const float4& dir, float t, float time,
                         u32 rayFlag, float4* transmission, u32 shapeToIgnore, const HitFill& fill) const;
    // The same nearest hit with only what a shadow ray reads of it: the
    // shape, face and material indices, the hit point, the direction and the
    // distance (as castRay gives them); every other field is zero. With an
    // acceptedShape (a transform id the caller does not count as blocking,
    // such as the light the ray aims at), a segment on which nothing but
    // that shape is hit or passed through gives a miss and leaves
    // transmission as it is; every other segment gives the nearest hit as
    // without it, except that with blockedOnly (for a caller that asks only
    // whether a shape other than the accepted one is hit first) a segment so
    // blocked may give another such hit than the nearest, and a transmission
    // that is not the whole segment's.
    ShaderInputs castShadowRay(const float4& from, const float4& dir, float t, float time, u32 rayFlag,
                               float4* transmission, const kvn::BufferBase* xformHeaders,
                               const kvn::BufferBase* auxData, u32 shapeToIgnore,
                               u32 acceptedShape = TN_INVALID_IDX, bool blockedOnly = false) const;
    // The shape index of the hit that castShadowRay with the same arguments
    // gives (TN_INVALID_IDX for a miss), cast through a view this caster
    // gave, with the same transmission.
    u32 castShadowShape(const HostView& view, const float4& from, const float4& dir, float t, float time, u32 rayFlag,
                        float4* transmission, u32 shapeToIgnore, u32 acceptedShape = TN_INVALID_IDX,
                        bool blockedOnly = false) const;

    // The caster's state, for its compile steps and the tests.
    RayCastImpl& impl() { return *m_impl; }
    const RayCastImpl& impl() const { return *m_impl; }

private:
    // RayCastKernel and then `fillKernel`, or where both compile with the
    // same options the one kernel `castAndFillKernel` doing both.
    void cast(const char* fillKernel, const char* castAndFillKernel, const kvn::Buffer<u32>* rayIndices, int maxRays, const kvn::Buffer<u32>* rayCount,
              const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders, const kvn::Buffer<char>* auxData,
              const kvn::Buffer<char>* rays, const kvn::Buffer<ShaderInputs>* shadingData,
              kvn::Buffer<float4>* transmission, float motionBlur, u32 renderMode);

    std::unique_ptr<RayCastImpl> m_impl;
    const kvn::BufferBase* m_lightingOnly = nullptr;
    uint32_t m_lightingOnlyCount = 0;
};

// The host cast through a view (RayCastSimple::castRay), compiled for the
// processor it runs on and called without a forwarding step.
ShaderInputs rayCastSimpleHostCast(const RayCastSimple::HostView& view, const float4& from, const float4& dir, float t,
                                   float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore,
                                   const HitFill& fill);

// RayCastSimple::castShadowShape, called the same way.
u32 rayCastSimpleHostShadow(const RayCastSimple::HostView& view, const float4& from, const float4& dir, float t,
                            float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore, u32 acceptedShape,
                            bool blockedOnly);

inline u32 RayCastSimple::castShadowShape(const HostView& view, const float4& from, const float4& dir, float t,
                                          float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore,
                                          u32 acceptedShape, bool blockedOnly) const
{
    return rayCastSimpleHostShadow(view, from, dir, t, time, rayFlag, transmission, shapeToIgnore, acceptedShape,
                                   blockedOnly);
}

inline ShaderInputs RayCastSimple::castRay(const HostView& view, const float4& from, const float4& dir, float t,
                                           float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore,
                                           const HitFill& fill) const
{
    return rayCastSimpleHostCast(view, from, dir, t, time, rayFlag, transmission, shapeToIgnore, fill);
}
} // namespace TarnelNext
