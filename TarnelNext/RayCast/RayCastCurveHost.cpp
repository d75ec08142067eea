// The host ray cast of the curve casters: the curve traversal of the kernel
// texts run on the calling thread over the pools of the host device, then
// the hit written into the caller's record.
#include "RayCast/IntersectCurveHost.h"
#include "RayCast/RayCastCurveBase.h"
#include "RayCast/RayCastCurveImpl.h"

#include <kvn/Device.h>

#include <cassert>
#include <cmath>

namespace TarnelNext
{
namespace
{
const u8* curveHostBytes(const kvn::BufferBase* b)
{
    // Null and unallocated buffers both come back as nullptr, so the caller can test all its
    // regions in one condition.
    return b && b->isAllocated() ? static_cast<const u8*>(b->getHandle()) : nullptr;
}
} // namespace

ShaderInputs RayCastCurveBase::castRayHost(bool hwi, const float4& from, const float4& dir, float tmax, float time,
                                           u32 rayFlag, float4* transmission, const kvn::BufferBase* xformHeaders,
                                           const ShaderInputs& input, u32 shapeToIgnore) const
{
    const RayCastCurveImpl& m = *m_impl;
    if (!hasShape()) return input;
    const kvn::Buffer<char>* bvhPool = m.m_pools[0]->getMemPtr();
    // The device type is tested before curveHostBytes, because the pool's handle is read as a
    // plain address from here on.
    if (!bvhPool || !bvhPool->m_device || bvhPool->m_device->m_type != kvn::DEVICE_TYPE_HOST) return input;
    const u8* bvh = curveHostBytes(bvhPool);
    const u8* curves = curveHostBytes(m.m_pools[1]->getMemPtr());
    const u8* strands = curveHostBytes(m.m_pools[2]->getMemPtr());
    const auto* headers = reinterpret_cast<const XformNodeHeader*>(curveHostBytes(xformHeaders));
    if (!bvh || !curves || !strands || !headers) return input;
    // Offsets inside the blocks count from the pool's first 256-byte boundary, not from its start.
    // A pool starting 64 bytes past a boundary is moved on by 192.
    bvh += m.m_cpuBvhAlignmentOffset;

    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const float4 unit = len > 0.f ? dir * (1.f / len) : dir;
    const float4 to = from + dir * tmax;
    // An earlier hit's distance over tmax is its parameter only along a
    // unit direction.
    assert(len == 0.f || !(std::fabs(len - 1.f) > 1e-3f));
    // Hits are compared as fractions of from..to. With no earlier hit the whole segment is open
    // (1); an earlier hit 3 away with tmax 10 gives 0.3, and a curve beyond that cannot replace
    // it.
    float known = 1.f;
    if (input.m_shapeIdx != TN_INVALID_IDX)
    {
        const float4 d = input.m_p - from;
        known = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / tmax;
    }
    u32 stack[FAT_NODE_STACK_SIZE];
    float4 unused = make_float4(1.f, 1.f, 1.f, 1.f);
    // The traversal takes a transmission pointer in either case; without one from the caller it
    // works on a local value that is dropped.
    float4* t = transmission ? transmission : &unused;
    const CurveHit hit = hwi ? intersect_curve_hwi(m.m_startNode, stack, m.m_bvhRootOffset, from, to, time, rayFlag,
                                                   shapeToIgnore, t, headers, bvh, known, curves, strands)
                             : intersect_curve(stack, m.m_bvhRootOffset, from, to, time, rayFlag, shapeToIgnore, t,
                                               headers, bvh, known, curves, strands);
    if (!CurveHitHasHit(&hit)) return input;

    const XformNodeHeader* h = headers + hit.m_shapeIdx;
    const float4 n = normalize3(Scene_rotate(hit.m_shapeIdx, CurveHitGetNormal(&hit), h, time));
    const float4 tangent = normalize3(Scene_rotate(hit.m_shapeIdx, CurveHitGetTangent(&hit), h, time));
    // The frame is built from the strand tangent and the normal. With tangent (1,0,0) and n
    // (0,0,1), dpdv is (0,-1,0) and dpdu is (-1,0,0), so dpdu runs against the tangent. Swapping
    // the operands of either product flips the frame.
    const float4 dpdv = normalize3(cross3(tangent, n));
    const float4 dpdu = cross3(dpdv, n);
    // Starting from the caller's record keeps the fields that are not assigned below.
    ShaderInputs r = input;
    r.m_p = from + dir * (tmax * hit.m_fraction);
    r.m_ns = r.m_ng = n;
    r.m_inVec = unit;
    r.m_dpdu = make_float4(dpdu.x, dpdu.y, dpdu.z, 0.f);
    r.m_dpdv = make_float4(dpdv.x, dpdv.y, dpdv.z, 0.f);
    r.cone.m_t = tmax * hit.m_fraction;
    r.cone.m_ta_pa = 1.f;
    r.m_shapeIdx = hit.m_shapeIdx;
    r.m_primIdx = hit.m_strandIdx;
    for (int k = 0; k < 4; ++k) r.m_uv[k] = r.m_uv1[k] = hit.m_uv[k];
    r.m_materialIdx = h->u.m_curveData.m_materialIdx;
    return r;
}
} // namespace TarnelNext
