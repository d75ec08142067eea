// The host ray cast of the two-level caster: the four-wide traversal of the
// kernel texts run on the calling thread over the pools of the host device,
// then the shading inputs of the hit.
#include "RayCast/HitFillHost.h"
#include "RayCast/HostCopyWalk.h"
#include "RayCast/IntersectHost.h"
#include "RayCast/RayCastImpl.h"
#include "RayCast/RayCastSimple.h"

#include <kvn/Device.h>
#include <Math/Half.h>

#include <cstring>

namespace TarnelNext
{
namespace
{
const u8* rcsHostBytes(const kvn::BufferBase* b)
{
    return b && b->isAllocated() ? static_cast<const u8*>(b->getHandle()) : nullptr;
}

// x, y, z and 0 of v as halves, by the processor's conversion where it
// has one (the half type's bits for every float).
void rcsStoreHalves(u16* out, float4 v)
{
#if defined(__x86_64__)
    if (Tarnel::kHalfConversionInHardware)
    {
        Tarnel::float4ToHalf4BitsHardware(_mm_setr_ps(v.x, v.y, v.z, 0.f), out);
        return;
    }
#endif
    out[0] = TN_HALF_BITS(v.x);
    out[1] = TN_HALF_BITS(v.y);
    out[2] = TN_HALF_BITS(v.z);
    out[3] = TN_HALF_BITS(0.f);
}

// The record zeroed by whole vectors (a string store's start-up costs more
// than the record's twelve stores).
TN_FORCE_INLINE void rcsClear(ShaderInputs& r)
{
#if defined(__SSE2__)
    // Written out: a loop of them is turned back into the string store.
    static_assert(sizeof(ShaderInputs) == 192 && alignof(ShaderInputs) >= 16);
    float* f = reinterpret_cast<float*>(&r);
    const __m128 z = _mm_setzero_ps();
    _mm_store_ps(f, z), _mm_store_ps(f + 4, z), _mm_store_ps(f + 8, z), _mm_store_ps(f + 12, z);
    _mm_store_ps(f + 16, z), _mm_store_ps(f + 20, z), _mm_store_ps(f + 24, z), _mm_store_ps(f + 28, z);
    _mm_store_ps(f + 32, z), _mm_store_ps(f + 36, z), _mm_store_ps(f + 40, z), _mm_store_ps(f + 44, z);
#else
    std::memset(&r, 0, sizeof(r));
#endif
}

float4 rcsBlend(float4 b, float4 a0, float4 a1, float4 a2) { return a0 * b.x + a1 * b.y + a2 * b.z; }

__attribute__((noinline)) void rcsCornersToWorldPlaced(u32 type, float4* v, const XformNodeHeader* h, float time)
{
    Scene_cornersToWorld(type, &v[0], &v[1], &v[2], &v[3], h, time);
}

// Scene_cornersToWorld, its shortcut taken in line for a shape without
// placement.
TN_FORCE_INLINE void rcsCornersToWorld(u32 type, float4* v, const XformNodeHeader* h, float time, bool unplaced)
{
    if (!(unplaced && Scene_cornersToWorldPlain(type, &v[0], &v[1], &v[2], &v[3], h->m_translation)))
        rcsCornersToWorldPlaced(type, v, h, time);
}

// A cast's walk through a view as intersect walks it with the tree copies
// (the hit's normal unset), by the walk made for its kind where it applies.
// Asked for with the lane, face is the hit face's record in the tree copies
// (HostLeafTrees::face; null without copies or a face hit).
template <int kPick, bool kStopAtFirst>
TN_FORCE_INLINE Hit rcsWalk(const RayCastSimple::HostView& v, const float4& from, const float4& to, float time,
                            u32 rayFlag, u32 shapeToIgnore, float4* transmission, const u8** lane, bool* placed,
                            u32 pickedShape = TN_INVALID_IDX, const HostLeafTrees::Face** face = nullptr)
{
    if (face) *face = nullptr;
#if defined(TN_HOST_COPY_WALK)
    if (v.m_top)
        return hostCopyWalk<kPick, kStopAtFirst>(v.m_top, from, to, time, rayFlag, shapeToIgnore, transmission,
                                                 v.m_headers, v.m_faces, *v.m_trees, lane, placed, pickedShape, face);
#endif
    u32 stack[FAT_NODE_STACK_SIZE];
    const Hit hit = intersect(stack, v.m_root, from, to, time, rayFlag, shapeToIgnore, transmission, v.m_headers,
                              v.m_bvh, v.m_faces, v.m_vtx, v.m_trees, lane, false, kPick, pickedShape, kStopAtFirst,
                              placed);
    if (face && v.m_trees && HitHasHit(&hit)) *face = v.m_trees->face(HitGetShapeIdx(&hit), hit.m_idx);
    return hit;
}

// The casts compiled twice: for processors with AVX2, whose three-operand
// forms of the same operations drop most register copies of the SSE forms
// (without fused multiply-adds, so with the same roundings), and for every
// other. Every call in them is compiled in line, in each form.
#define TN_RCS_CAST __attribute__((target_clones("avx2", "default"), flatten))

// The host pointers of a cast of m, taken once for the casts of a view.
RayCastSimple::HostView rcsView(const RayCastImpl& m, const kvn::BufferBase* xformHeaders,
                                const kvn::BufferBase* auxData)
{
    RayCastSimple::HostView v;
    v.m_impl = &m;
    const kvn::Buffer<char>* bvhPool = m.m_bvhMem->getMemPtr();
    if (m.m_bvhRoot == TN_INVALID_IDX || !bvhPool || !bvhPool->m_device ||
        bvhPool->m_device->m_type != kvn::DEVICE_TYPE_HOST)
        return v;
    const u8* bvh = rcsHostBytes(bvhPool);
    const auto* headers = reinterpret_cast<const XformNodeHeader*>(rcsHostBytes(xformHeaders));
    if (!bvh || !headers) return v;
    v.m_bvh = bvh;
    v.m_vtx = rcsHostBytes(m.m_vtxMem->getMemPtr());
    v.m_faces = rcsHostBytes(m.m_faceMem->getMemPtr());
    v.m_headers = headers;
    v.m_aux = rcsHostBytes(auxData);
    v.m_trees = m.m_hostTrees.table() ? &m.m_hostTrees : nullptr;
    v.m_root = m.m_bvhRoot;
#if defined(TN_HOST_COPY_WALK)
    if (hostCopyWalkApplies(v.m_trees, v.m_root)) v.m_top = v.m_trees->top(v.m_root);
#endif
    return v;
}

} // namespace

TN_RCS_CAST ShaderInputs rayCastSimpleHostCast(const RayCastSimple::HostView& view, const float4& from,
                                               const float4& dir, float t, float time, u32 rayFlag,
                                               float4* transmission, u32 shapeToIgnore, const HitFill& fill)
{
    ShaderInputs r;
    rcsClear(r);
    r.m_shapeIdx = r.m_primIdx = TN_INVALID_IDX;
    r.m_materialIdx = TN_INVALID_IDX;
#if defined(__SSE2__)
    _mm_store_ps(&r.m_inVec.x, hitfill::directionOf(hitfill::load(dir)));
#else
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    r.m_inVec = len > 0.f ? make_float4(dir.x / len, dir.y / len, dir.z / len, dir.w / len) : dir;
#endif
    r.cone.m_t = t;

    if (!view.m_bvh) return r;
    const u8* vtx = view.m_vtx;
    const u8* faces = view.m_faces;
    const XformNodeHeader* headers = view.m_headers;

    const float4 to = from + dir * t;
    float4 unused = make_float4(1.f, 1.f, 1.f, 1.f);
    // Asked for, the walk tells whether the shape hit is placed and loads
    // the records the fill reads.
    const u8* lane = nullptr;
    bool placed = true;
    const HostLeafTrees::Face* copied = nullptr;
    const Hit hit = rcsWalk<BVH4_PICK_ALL, false>(view, from, to, time, rayFlag, shapeToIgnore,
                                                  transmission ? transmission : &unused, &lane, &placed,
                                                  TN_INVALID_IDX, &copied);
    if (!HitHasHit(&hit)) return r;

    const float4 x = from + (to - from) * hit.m_fraction;
    r.cone.m_t = t * hit.m_fraction;
    const u32 shape = HitGetShapeIdx(&hit);
    const bool second = HitGetHitSecondTri(&hit) != 0u;
    const XformNodeHeader* h = headers + shape;
    r.m_p = x;
    r.m_shapeIdx = shape;
    r.m_primIdx = hit.m_idx;
    if (h->m_type == NODE_LIGHT)
    {
        const float4 n = h->m_subtype == LIGHT_SPHERE ? normalize3(x - h->m_translation) : make_float4(1.f, 0.f, 0.f, 0.f);
        r.m_ns = r.m_ng = n;
        return r;
    }

    const u32 face = hit.m_idx;
    // The walk has told whether the shape's placement is the identity.
    const bool unplaced = !placed;
    // The traversal's corner order: (0, 1, 2), or (0, 2, 3) for the second
    // triangle of a quad.
    const int c1 = second ? 2 : 1, c2 = second ? 3 : 2;
    const float4 b = make_float4(hit.m_bx, hit.m_by, 1.f - hit.m_bx - hit.m_by, 0.f);
    // The face's type and world corners: for the geometric normal where the
    // tree copy does not hold it, and for the whole fill.
    float4 v[4];
    for (int k = 0; k < 4; ++k) v[k] = make_float4(0.f, 0.f, 0.f, 0.f);
    u32 type = 0;
    bool cornersMoved = false;
    // With tree copies, the face's record there: its corner normals' halves
    // where the shape has normals (else they are zero), its geometric normal
    // then for a shape without placement, and its type and corners, which a
    // triangle's block lane also holds. Otherwise the pools give the corners
    // and normals. The walk has looked the record up.
    const auto copiedCorners = [&] {
        if (const u32 own = HostLeafTrees::laneFace(lane, face))
        {
            type = own & ~HostLeafTrees::kOwnCorners;
            HostLeafTrees::laneCorners(lane, v);
        }
        else
        {
            type = copied->m_faceType;
            const int corners = type == FACE_QUAD ? 4 : 3;
            for (int k = 0; k < corners; ++k)
#if defined(__SSE2__)
                _mm_store_ps(&v[k].x, Scene_load3Lanes(copied->m_corner[k]));
#else
                v[k] = make_float4(copied->m_corner[k][0], copied->m_corner[k][1], copied->m_corner[k][2], 0.f);
#endif
        }
        rcsCornersToWorld(type, v, h, time, unplaced);
        cornersMoved = true;
    };
    float4 ng, nrm[3];
    if (copied)
    {
        const bool normals = bvh4HasNormals(h, faces);
        if (normals)
        {
            nrm[0] = hitFillCornerNormal(copied->m_normal[0]);
            nrm[1] = hitFillCornerNormal(copied->m_normal[c1]);
            nrm[2] = hitFillCornerNormal(copied->m_normal[c2]);
        }
        else
            nrm[0] = nrm[1] = nrm[2] = make_float4(0.f, 0.f, 0.f, 0.f);
        if (normals && unplaced)
            ng = copied->m_unplacedNg[second ? 1 : 0];
        else
        {
            copiedCorners();
            ng = hitFillGeometricNormal(v[0], v[c1], v[c2]);
        }
    }
    else
    {
        float4 n[4];
        for (int k = 0; k < 4; ++k) n[k] = make_float4(0.f, 0.f, 0.f, 0.f);
        type = Scene_getVtxWs(0, face, &v[0], &v[1], &v[2], &v[3], h, faces, vtx, time);
        Scene_getNormalOfType(type, 0, face, &n[0], &n[1], &n[2], &n[3], h, faces, vtx);
        cornersMoved = true;
        nrm[0] = n[0], nrm[1] = n[c1], nrm[2] = n[c2];
        ng = hitFillGeometricNormal(v[0], v[c1], v[c2]);
    }

    // The shading normal in world space, or the geometric one where the
    // interpolated normal is unusable.
#if defined(__SSE2__)
    __m128 n = hitfill::blend(_mm_set1_ps(b.x), _mm_set1_ps(b.y), _mm_set1_ps(b.z), hitfill::load(nrm[0]),
                              hitfill::load(nrm[1]), hitfill::load(nrm[2]));
    const bool badNormal = hitfill::badForShadingNormal(n);
    if (badNormal)
        r.m_ns = ng;
    else
    {
        // Scene_rotatePlain of a finite normal, or the placement's rotation.
        if (unplaced)
            n = hitfill::xyz(_mm_add_ps(n, _mm_setzero_ps()));
        else
        {
            float4 f;
            _mm_store_ps(&f.x, n);
            n = hitfill::load(Scene_rotate(0, f, h, time));
        }
        _mm_store_ps(&r.m_ns.x, hitfill::normalize1(n));
    }
    r.m_ng = ng;
#else
    float4 n = rcsBlend(b, nrm[0], nrm[1], nrm[2]);
    if (isBadForShadingNormal(n))
        n = ng;
    else
    {
        if (!(unplaced && Scene_rotatePlain(&n))) n = Scene_rotate(0, n, h, time);
        n = normalize3(n);
    }
    r.m_ns = n;
    r.m_ng = ng;
#endif
    const u8* aux = view.m_aux;
    const u32 material = aux ? Scene_getMaterialIdx(face, h, faces, aux) : (h->u.m_shapeData.m_materialIdx & 0x7fffffffu);
    r.m_materialIdx = material;
    r.cone.m_ta_pa = 1.f;
    if (material < fill.m_count && fill.m_lightingOnly[material]) return r;

    r.m_origin = make_float4(h->m_translation.x, h->m_translation.y, h->m_translation.z, 0.f);
    if (!cornersMoved) copiedCorners();

    float4 uvSet[2] = {make_float4(0.f, 0.f, 0.f, 0.f), make_float4(0.f, 0.f, 0.f, 0.f)};
    float4 uv[4];
    for (int k = 0; k < 4; ++k) uv[k] = make_float4(0.f, 0.f, 0.f, 0.f);
    const u32 sets = Scene_getNUVset(0, h) < 2u ? Scene_getNUVset(0, h) : 2u;
    for (int s = int(sets) - 1; s >= 0; --s)
    {
        for (int k = 0; k < 4; ++k) uv[k] = make_float4(0.f, 0.f, 0.f, 0.f);
        Scene_getUVset(0, face, &uv[0], &uv[1], &uv[2], &uv[3], h, faces, vtx, u32(s));
        uvSet[s] = rcsBlend(b, uv[0], uv[c1], uv[c2]);
    }

    // The texture to surface area ratio is 1 wherever the texture area is
    // below epsilon, whatever the surface area.
    float tArea = std::fabs(cross2(uv[1] - uv[0], uv[2] - uv[0])) * 0.5f;
    if (second) tArea += std::fabs(cross2(uv[2] - uv[0], uv[3] - uv[0])) * 0.5f;
    if (!(tArea < FLT_EPSILON))
    {
        float pArea = length3(cross3(v[1] - v[0], v[2] - v[0])) * 0.5f;
        if (second) pArea += length3(cross3(v[2] - v[0], v[3] - v[0])) * 0.5f;
        if (pArea < FLT_EPSILON) pArea = tArea;
        r.cone.m_ta_pa = tArea / pArea;
    }

    float4 dpdu, dpdv;
    calcDpduTangents(v[0], v[c1], v[c2], uv[0], uv[c1], uv[c2], r.m_ns, &dpdu, &dpdv);
    hitFillOctRoundTrip2(dpdu, dpdv, r.m_dpdu, r.m_dpdv);
    // The halves of a set the shape lacks stay the cleared record's +0.
    if (sets > 0u) rcsStoreHalves(r.m_uv, uvSet[0]);
    if (sets > 1u) rcsStoreHalves(r.m_uv1, uvSet[1]);
    return r;
}

namespace
{
// The hit a shadow cast through a view records (none: no hit); see
// RayCastSimple::castShadowRay.
TN_FORCE_INLINE Hit rcsShadowHit(const RayCastSimple::HostView& v, const float4& from, const float4& end, float time,
                                 u32 rayFlag, float4* transmission, u32 shapeToIgnore, u32 acceptedShape,
                                 bool blockedOnly)
{
    const XformNodeHeader* headers = v.m_headers;
    if (acceptedShape != TN_INVALID_IDX && (shapeToIgnore == TN_INVALID_IDX || shapeToIgnore == acceptedShape))
    {
        // First a walk that skips the accepted shape and stops at the first
        // hit or face passed through. Where it finds none, the full walk
        // finds no hit but on the accepted shape and passes through nothing:
        // with no hit recorded its reach stays the whole segment, so it
        // enters every box the full walk enters and tests every face of the
        // other shapes the full walk tests, within a reach at least as long.
        float4 probe = make_float4(1.f, 1.f, 1.f, 1.f);
        const Hit other = rcsWalk<BVH4_PICK_ALL_BUT, true>(v, from, end, time, rayFlag, shapeToIgnore, &probe, nullptr,
                                                           nullptr, acceptedShape);
        if (!HitHasHit(&other)) return other;
        // A hit it did not pass through lies at or beyond the full walk's
        // nearest one among the other shapes: the segment is blocked unless
        // the accepted shape's nearest hit lies no farther (a tie goes to the
        // full walk's order).
        const XformNodeHeader* oh = headers + HitGetShapeIdx(&other);
        if (blockedOnly && !(oh->m_type != NODE_LIGHT && Bvh4_transmits(oh, rayFlag)))
        {
            float4 unused = make_float4(1.f, 1.f, 1.f, 1.f);
            const Hit mine = rcsWalk<BVH4_PICK_ONLY, false>(v, from, end, time, rayFlag, shapeToIgnore, &unused,
                                                            nullptr, nullptr, acceptedShape);
            if (!HitHasHit(&mine) || mine.m_fraction > other.m_fraction) return other;
        }
    }
    float4 passed = make_float4(1.f, 1.f, 1.f, 1.f);
    return rcsWalk<BVH4_PICK_ALL, false>(v, from, end, time, rayFlag, shapeToIgnore,
                                         transmission ? transmission : &passed, nullptr, nullptr);
}

TN_RCS_CAST ShaderInputs rcsCastShadowRay(const RayCastSimple::HostView& v, const float4& from, const float4& dir,
                                          float t, float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore,
                                          u32 acceptedShape, bool blockedOnly)
{
    ShaderInputs r;
    rcsClear(r);
    r.m_shapeIdx = r.m_primIdx = r.m_materialIdx = TN_INVALID_IDX;
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    r.m_inVec = len > 0.f ? make_float4(dir.x / len, dir.y / len, dir.z / len, dir.w / len) : dir;
    r.cone.m_t = t;
    if (!v.m_bvh) return r;
    const float4 end = from + dir * t;
    const Hit hit = rcsShadowHit(v, from, end, time, rayFlag, transmission, shapeToIgnore, acceptedShape, blockedOnly);
    if (!HitHasHit(&hit)) return r;
    // What castRay writes of these fields for a hit, computed the same way.
    const u32 shape = HitGetShapeIdx(&hit);
    const XformNodeHeader* h = v.m_headers + shape;
    r.m_p = from + (end - from) * hit.m_fraction;
    r.cone.m_t = t * hit.m_fraction;
    r.m_shapeIdx = shape;
    r.m_primIdx = hit.m_idx;
    if (h->m_type == NODE_LIGHT) return r;
    r.m_materialIdx = v.m_aux ? Scene_getMaterialIdx(hit.m_idx, h, v.m_faces, v.m_aux)
                              : (h->u.m_shapeData.m_materialIdx & 0x7fffffffu);
    return r;
}
} // namespace

TN_RCS_CAST u32 rayCastSimpleHostShadow(const RayCastSimple::HostView& view, const float4& from, const float4& dir,
                                        float t, float time, u32 rayFlag, float4* transmission, u32 shapeToIgnore,
                                        u32 acceptedShape, bool blockedOnly)
{
    if (!view.m_bvh) return TN_INVALID_IDX;
    const Hit hit = rcsShadowHit(view, from, from + dir * t, time, rayFlag, transmission, shapeToIgnore, acceptedShape,
                                 blockedOnly);
    return HitHasHit(&hit) ? HitGetShapeIdx(&hit) : TN_INVALID_IDX;
}
#undef TN_RCS_CAST

RayCastSimple::HostView RayCastSimple::hostView(const kvn::BufferBase* xformHeaders,
                                                const kvn::BufferBase* auxData) const
{
    return rcsView(*m_impl, xformHeaders, auxData);
}

ShaderInputs RayCastSimple::castRay(const float4& from, const float4& dir, float t, float time, u32 rayFlag,
                                    float4* transmission, const kvn::BufferBase* xformHeaders,
                                    const kvn::BufferBase* auxData, u32 shapeToIgnore) const
{
    return rayCastSimpleHostCast(rcsView(*m_impl, xformHeaders, auxData), from, dir, t, time, rayFlag, transmission,
                                 shapeToIgnore, HitFill{});
}

ShaderInputs RayCastSimple::castShadowRay(const float4& from, const float4& dir, float t, float time, u32 rayFlag,
                                          float4* transmission, const kvn::BufferBase* xformHeaders,
                                          const kvn::BufferBase* auxData, u32 shapeToIgnore,
                                          u32 acceptedShape, bool blockedOnly) const
{
    return rcsCastShadowRay(rcsView(*m_impl, xformHeaders, auxData), from, dir, t, time, rayFlag, transmission,
                            shapeToIgnore, acceptedShape, blockedOnly);
}
} // namespace TarnelNext
