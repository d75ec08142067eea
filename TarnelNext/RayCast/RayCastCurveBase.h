#pragma once

// TarnelNext::RayCastCurveBase: what the two curve ray casters share. Every
// compile gathers the curve shapes that have curves, builds a binary
// top-level BVH over their world boxes and lays three device regions out in
// pools of its own: the BVH blocks (the top level first, then one block per
// shape, each on a 256-byte boundary), the shapes' Curve records and their
// strand texture coordinates; it writes each shape's region offsets into the
// shape's node header. bvhMode chooses the block layout (0 binary, 1
// four-wide) and the subclasses' program definitions the traversal; both
// casters cast ray lists on the device (castRays) and single rays on the
// host (castRay), a curve hit replacing the given hit only when it is not
// farther.
#include "RayCast/RayCastBase.h"

#include <kvn/Buffer.h>
#include <kvn/CompileOptions.h>
#include <kvn/KernelPrefixPath.h>

#include <memory>

namespace TarnelNext
{
class RayCastCurveImpl;

class RayCastCurveBase : public RayCastBase
{
public:
    enum CurveBufferType : uint32_t
    {
        CURVE_BUFFER_BVH = 0,
        CURVE_BUFFER_CURVES = 1,
        CURVE_BUFFER_STRANDS = 2,
    };

    explicit RayCastCurveBase(const kvn::Device* device);
    ~RayCastCurveBase() override;
    RayCastCurveBase(const RayCastCurveBase&) = delete;
    RayCastCurveBase& operator=(const RayCastCurveBase&) = delete;

    // Builds and uploads the regions and writes the curve fields of the
    // gathered shapes' headers. A pool that cannot serve its segment after
    // growing raises an engine error (code 5) before any header is written.
    void compile(const kvn::Device* device, NodeFactory* factory, XformNodeHeader* headers,
                 const Tarnel::Array<const TransformNode*, 128>& nodes) override;
    // The curve casters expose no triangle pools: null for every type.
    const kvn::Buffer<char>* getBuffer(BufferType type) const override;
    virtual int bvhMode() const = 0;
    // The input record with a nearer (or equally near) curve hit written in;
    // the input itself when there is none, when the caster holds no curves
    // or when its memory is not on the host device. dir is taken to be of
    // unit length.
    // The host walk follows bvhMode: intersect_curve over binary blocks,
    // intersect_curve_hwi over four-wide ones.
    ShaderInputs castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                         float4* transmission, const kvn::BufferBase* xformHeaders, const kvn::BufferBase* auxData,
                         const ShaderInputs& input, u32 shapeToIgnore) const;
    // Enqueues RayCastCurveKernel over the ray list and returns without
    // waiting; nothing when the last compile gathered no curve shape. The
    // program carries the caster's definitions. A program that does not
    // build or a refused launch raises an engine error.
    void castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;

    const kvn::CompileOptions& compileOptions() const;
    const kvn::KernelPrefixPath& kernelPrefix() const;
    const kvn::Buffer<char>* getCurveBuffer(CurveBufferType type) const;
    u32 getCpuBVHAlignmentOffset() const;
    u32 getBvhRootOffset() const;
    u32 getStartNode() const;
    bool hasShape() const;

    RayCastCurveImpl& impl() { return *m_impl; }
    const RayCastCurveImpl& impl() const { return *m_impl; }

protected:
    // The definitions that choose the caster's traversal in the program.
    virtual void addProgramDefinitions(kvn::CompileOptions& options) const = 0;

private:
    // RayCastCurveKernel over `slots` slots with the given program options.
    // Failures raise an engine error.
    void launch(const kvn::CompileOptions& options, const kvn::Buffer<u32>* rayIndices, int slots,
                const kvn::Buffer<u32>* rayCount, const kvn::Buffer<u32>* rayFlags,
                const kvn::Buffer<char>* xformHeaders, const kvn::Buffer<char>* rays,
                const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission) const;
    // castRay's common frame: the host regions, the known fraction, one
    // traversal (hwi chooses intersect_curve_hwi) and the record update.
    ShaderInputs castRayHost(bool hwi, const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                             float4* transmission, const kvn::BufferBase* xformHeaders, const ShaderInputs& input,
                             u32 shapeToIgnore) const;

    std::unique_ptr<RayCastCurveImpl> m_impl;
};
} // namespace TarnelNext
