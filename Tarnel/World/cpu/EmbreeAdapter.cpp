#include "World/cpu/EmbreeAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace Tarnel
{
using RtEmbreeImpl::ERay;

// Callbacks and user data of one user geometry; embree's user pointer of the
// geometry points here.
struct EmbreeAdapter::UserGeometry
{
    void* m_userData = nullptr;
    BoundsFunction m_bounds = nullptr;
    IntersectFunction m_intersect = nullptr;
    OccludedFunction m_occluded = nullptr;
};

namespace
{
// The intersection context of every query: embree's context first, then
// what the mask emulation and the user geometry callbacks need.
struct AdapterContext
{
    RTCIntersectContext m_base;
    uint32_t m_rayMask;
    bool m_emulateMasks;
    // The top-level scene's emulated masks by geometry id.
    const uint32_t* m_masks;
    size_t m_maskCount;
};

const AdapterContext& adapterContext(const RTCIntersectContext* context)
{
    return *reinterpret_cast<const AdapterContext*>(context);
}

// Whether the ray may hit what lies under the instance being traversed (or
// the top-level geometry itself when there is none).
bool passesMask(const AdapterContext& context, unsigned topGeomId)
{
    if (!context.m_emulateMasks) return true;
    const uint32_t mask = topGeomId < context.m_maskCount ? context.m_masks[topGeomId] : 0xFFFFFFFFu;
    return (mask & context.m_rayMask) != 0;
}

// Context filter of the emulated masks: rejects hits under instances (or
// top-level geometry) whose mask the ray does not share.
void maskFilter(const RTCFilterFunctionNArguments* args)
{
    const AdapterContext& context = adapterContext(args->context);
    for (unsigned i = 0; i < args->N; ++i)
    {
        if (args->valid[i] == 0) continue;
        unsigned top = RTCHitN_instID(args->hit, args->N, i, 0);
        if (top == RTC_INVALID_GEOMETRY_ID) top = RTCHitN_geomID(args->hit, args->N, i);
        if (!passesMask(context, top)) args->valid[i] = 0;
    }
}

// The hit fields and far distance of embree's record into the engine's.
void copyHitOut(const RTCRayHit& from, ERay& to)
{
    to.tfar = from.ray.tfar;
    to.Ng[0] = -from.hit.Ng_x, to.Ng[1] = -from.hit.Ng_y, to.Ng[2] = -from.hit.Ng_z;
    to.u = from.hit.u;
    to.v = from.hit.v;
    to.geomID = from.hit.geomID;
    to.primID = from.hit.primID;
    to.instID = from.hit.instID[0];
}

void toERay(const RTCRayHit& from, ERay& to, uint32_t mask)
{
    to.org[0] = from.ray.org_x, to.org[1] = from.ray.org_y, to.org[2] = from.ray.org_z;
    to.dir[0] = from.ray.dir_x, to.dir[1] = from.ray.dir_y, to.dir[2] = from.ray.dir_z;
    to.align0 = to.align1 = to.align2 = 0.f;
    to.tnear = from.ray.tnear;
    to.time = from.ray.time;
    to.mask = mask;
    copyHitOut(from, to);
    to.m_engineWord = 0;
}

// embree 3 reports the normal of a face (p0, p1, p2) as (p1 - p0) x (p2 - p0);
// the engine's record holds the opposite, (p0 - p1) x (p2 - p0), which the
// engine negates into the face's front normal. Built-in hits are flipped on
// the way out, so a user geometry's normal (already in the engine's sense)
// is flipped on the way in.
void copyHit(const ERay& from, RTCRayHit& to)
{
    to.ray.tfar = from.tfar;
    to.hit.Ng_x = -from.Ng[0], to.hit.Ng_y = -from.Ng[1], to.hit.Ng_z = -from.Ng[2];
    to.hit.u = from.u;
    to.hit.v = from.v;
    to.hit.geomID = from.geomID;
    to.hit.primID = from.primID;
}

void boundsTrampoline(const RTCBoundsFunctionArguments* args)
{
    const auto* geometry = static_cast<const EmbreeAdapter::UserGeometry*>(args->geometryUserPtr);
    *args->bounds_o = RTCBounds{};
    if (geometry->m_bounds) geometry->m_bounds(geometry->m_userData, args->primID, *args->bounds_o);
}

// The user geometry behind a callback's arguments when its callback is to
// run: a single valid ray (the record is then embree's single-ray record),
// a callback set, and the mask of the instance being traversed passed.
template <typename Args, typename Function>
const EmbreeAdapter::UserGeometry* reachable(const Args* args, Function EmbreeAdapter::UserGeometry::*callback)
{
    if (args->N != 1 || args->valid[0] == 0) return nullptr;
    const auto* geometry = static_cast<const EmbreeAdapter::UserGeometry*>(args->geometryUserPtr);
    if (!(geometry->*callback)) return nullptr;
    const unsigned instance = args->context->instID[0];
    const unsigned top = instance != RTC_INVALID_GEOMETRY_ID ? instance : args->geomID;
    return passesMask(adapterContext(args->context), top) ? geometry : nullptr;
}

void intersectTrampoline(const RTCIntersectFunctionNArguments* args)
{
    const EmbreeAdapter::UserGeometry* geometry = reachable(args, &EmbreeAdapter::UserGeometry::m_intersect);
    if (!geometry) return;
    const AdapterContext& context = adapterContext(args->context);
    RTCRayHit& rayHit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
    ERay ray;
    toERay(rayHit, ray, context.m_rayMask);
    const float before = rayHit.ray.tfar;
    geometry->m_intersect(geometry->m_userData, ray, args->primID);
    // A reported hit lies inside the segment that was still open.
    if (!(ray.tfar < before) || !(ray.tfar >= rayHit.ray.tnear)) return;
    copyHit(ray, rayHit);
    rayHit.hit.instID[0] = args->context->instID[0];
}

void occludedTrampoline(const RTCOccludedFunctionNArguments* args)
{
    const EmbreeAdapter::UserGeometry* geometry = reachable(args, &EmbreeAdapter::UserGeometry::m_occluded);
    if (!geometry) return;
    const AdapterContext& context = adapterContext(args->context);
    RTCRay& embreeRay = *reinterpret_cast<RTCRay*>(args->ray);
    RTCRayHit rayHit{};
    rayHit.ray = embreeRay;
    rayHit.hit.geomID = rayHit.hit.primID = rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    ERay ray;
    toERay(rayHit, ray, context.m_rayMask);
    geometry->m_occluded(geometry->m_userData, ray, args->primID);
    if (ray.geomID == 0) embreeRay.tfar = -std::numeric_limits<float>::infinity();
}
} // namespace

EmbreeAdapter::EmbreeAdapter(const char* config, bool forceMaskEmulation) : m_device(rtcNewDevice(config))
{
    if (!m_device) return;
    m_emulateMasks = forceMaskEmulation || rtcGetDeviceProperty(m_device, RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED) == 0;
}

EmbreeAdapter::~EmbreeAdapter()
{
    // Scenes still alive keep the device through their own reference.
    m_userGeometry.clear();
    if (m_device) rtcReleaseDevice(m_device);
}

RTCScene EmbreeAdapter::newScene()
{
    RTCScene scene = rtcNewScene(m_device);
    if (!scene) return nullptr;
    // Masks, when emulated, are tested by the context filter, which embree
    // calls only in scenes that ask for it.
    if (m_emulateMasks) rtcSetSceneFlags(scene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    return scene;
}

void EmbreeAdapter::deleteScene(RTCScene scene)
{
    if (!scene) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::erase_if(m_userGeometry, [scene](const auto& entry) { return entry.first == scene; });
        std::erase_if(m_changed, [scene](const auto& entry) { return entry.first == scene; });
        std::erase_if(m_masks, [scene](const auto& entry) { return entry.first == scene; });
    }
    rtcReleaseScene(scene);
}

RTCGeometry EmbreeAdapter::attach(RTCScene scene, RTCGeometry geometry, unsigned& geomId)
{
    geomId = rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry); // the scene holds it from here on
    std::lock_guard<std::mutex> hold(m_lock);
    m_changed.emplace_back(scene, geomId);
    return geometry;
}

unsigned EmbreeAdapter::newQuadMesh(RTCScene scene, size_t faces, size_t vertices, unsigned timeSteps)
{
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_QUAD);
    if (!geometry) return RTC_INVALID_GEOMETRY_ID;
    rtcSetGeometryTimeStepCount(geometry, std::max(timeSteps, 1u));
    // Both buffers use 16-byte records; embree reads 16 bytes at the last
    // vertex, which the stride covers.
    if (!rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, vertices) ||
        !rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, faces))
    {
        rtcReleaseGeometry(geometry);
        return RTC_INVALID_GEOMETRY_ID;
    }
    unsigned geomId;
    attach(scene, geometry, geomId);
    return geomId;
}

unsigned EmbreeAdapter::newQuadMeshSharedVertices(RTCScene scene, size_t faces, const void* vertices, size_t count)
{
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_QUAD);
    if (!geometry) return RTC_INVALID_GEOMETRY_ID;
    // 16-byte records: embree's read of 16 bytes at the last vertex stays
    // inside the caller's array.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0, 16, count);
    if (!rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, faces) ||
        rtcGetDeviceError(m_device) != RTC_ERROR_NONE)
    {
        rtcReleaseGeometry(geometry);
        return RTC_INVALID_GEOMETRY_ID;
    }
    unsigned geomId;
    attach(scene, geometry, geomId);
    return geomId;
}

unsigned EmbreeAdapter::newQuadMeshShared(RTCScene scene, size_t faces, const void* indices, size_t indexStride,
                                          const void* vertices, size_t count)
{
    return newSharedMesh(scene, RTC_GEOMETRY_TYPE_QUAD, faces, indices, indexStride, vertices, count);
}

unsigned EmbreeAdapter::newTriangleMeshShared(RTCScene scene, size_t faces, const void* indices, size_t indexStride,
                                              const void* vertices, size_t count)
{
    return newSharedMesh(scene, RTC_GEOMETRY_TYPE_TRIANGLE, faces, indices, indexStride, vertices, count);
}

unsigned EmbreeAdapter::newSharedMesh(RTCScene scene, RTCGeometryType type, size_t faces, const void* indices,
                                      size_t indexStride, const void* vertices, size_t count)
{
    RTCGeometry geometry = rtcNewGeometry(m_device, type);
    if (!geometry) return RTC_INVALID_GEOMETRY_ID;
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0, 16, count);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                               type == RTC_GEOMETRY_TYPE_TRIANGLE ? RTC_FORMAT_UINT3 : RTC_FORMAT_UINT4, indices, 0,
                               indexStride, faces);
    if (rtcGetDeviceError(m_device) != RTC_ERROR_NONE)
    {
        rtcReleaseGeometry(geometry);
        return RTC_INVALID_GEOMETRY_ID;
    }
    unsigned geomId;
    attach(scene, geometry, geomId);
    return geomId;
}

void* EmbreeAdapter::mapBuffer(RTCScene scene, unsigned geomId, BufferType type)
{
    return rtcGetGeometryBufferData(rtcGetGeometry(scene, geomId),
                                    type == VERTEX_BUFFER ? RTC_BUFFER_TYPE_VERTEX : RTC_BUFFER_TYPE_INDEX, 0);
}

void EmbreeAdapter::unmapBuffer(RTCScene scene, unsigned geomId, BufferType type)
{
    rtcUpdateGeometryBuffer(rtcGetGeometry(scene, geomId),
                            type == VERTEX_BUFFER ? RTC_BUFFER_TYPE_VERTEX : RTC_BUFFER_TYPE_INDEX, 0);
    update(scene, geomId);
}

unsigned EmbreeAdapter::newUserGeometry(RTCScene scene, size_t items, unsigned timeSteps)
{
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_USER);
    if (!geometry) return RTC_INVALID_GEOMETRY_ID;
    auto record = std::make_unique<UserGeometry>();
    rtcSetGeometryUserPrimitiveCount(geometry, unsigned(items));
    rtcSetGeometryTimeStepCount(geometry, std::max(timeSteps, 1u));
    rtcSetGeometryUserData(geometry, record.get());
    rtcSetGeometryBoundsFunction(geometry, boundsTrampoline, nullptr);
    rtcSetGeometryIntersectFunction(geometry, intersectTrampoline);
    rtcSetGeometryOccludedFunction(geometry, occludedTrampoline);
    unsigned geomId;
    attach(scene, geometry, geomId);
    std::lock_guard<std::mutex> hold(m_lock);
    m_userGeometry.emplace_back(scene, std::move(record));
    return geomId;
}

EmbreeAdapter::UserGeometry* EmbreeAdapter::userGeometry(RTCScene scene, unsigned geomId)
{
    update(scene, geomId);
    return static_cast<UserGeometry*>(rtcGetGeometryUserData(rtcGetGeometry(scene, geomId)));
}

void EmbreeAdapter::setUserData(RTCScene scene, unsigned geomId, void* userData)
{
    userGeometry(scene, geomId)->m_userData = userData;
}

void EmbreeAdapter::setBoundsFunction(RTCScene scene, unsigned geomId, BoundsFunction function)
{
    userGeometry(scene, geomId)->m_bounds = function;
}

void EmbreeAdapter::setIntersectFunction(RTCScene scene, unsigned geomId, IntersectFunction function)
{
    userGeometry(scene, geomId)->m_intersect = function;
}

void EmbreeAdapter::setOccludedFunction(RTCScene scene, unsigned geomId, OccludedFunction function)
{
    userGeometry(scene, geomId)->m_occluded = function;
}

unsigned EmbreeAdapter::newInstance(RTCScene top, RTCScene prototype, unsigned timeSteps)
{
    RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_INSTANCE);
    if (!geometry) return RTC_INVALID_GEOMETRY_ID;
    rtcSetGeometryInstancedScene(geometry, prototype);
    rtcSetGeometryTimeStepCount(geometry, std::max(timeSteps, 1u));
    unsigned geomId;
    attach(top, geometry, geomId);
    return geomId;
}

void EmbreeAdapter::setTransform(RTCScene top, unsigned instanceId, const float* rowMajor3x4, unsigned timeStep)
{
    rtcSetGeometryTransform(rtcGetGeometry(top, instanceId), timeStep, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, rowMajor3x4);
    update(top, instanceId);
}

void EmbreeAdapter::setMask(RTCScene scene, unsigned geomId, unsigned mask)
{
    if (!m_emulateMasks)
    {
        rtcSetGeometryMask(rtcGetGeometry(scene, geomId), mask);
        update(scene, geomId);
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    auto entry = std::find_if(m_masks.begin(), m_masks.end(), [scene](const auto& e) { return e.first == scene; });
    if (entry == m_masks.end()) entry = m_masks.insert(m_masks.end(), {scene, {}});
    if (entry->second.size() <= geomId) entry->second.resize(size_t(geomId) + 1, 0xFFFFFFFFu);
    entry->second[geomId] = mask;
}

void EmbreeAdapter::update(RTCScene scene, unsigned geomId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_changed.emplace_back(scene, geomId);
}

void EmbreeAdapter::commit(RTCScene scene)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::sort(m_changed.begin(), m_changed.end());
        m_changed.erase(std::unique(m_changed.begin(), m_changed.end()), m_changed.end());
        for (const auto& [owner, geomId] : m_changed)
            if (owner == scene) rtcCommitGeometry(rtcGetGeometry(scene, geomId));
        std::erase_if(m_changed, [scene](const auto& entry) { return entry.first == scene; });
    }
    rtcCommitScene(scene);
}

void EmbreeAdapter::getBounds(RTCScene scene, RTCBounds& bounds) const { rtcGetSceneBounds(scene, &bounds); }

namespace
{
// Embree asserts on a ray it takes for invalid: a coordinate that is not
// finite or lies beyond 1.844e18, a NaN distance or a time outside [0, 1].
// A degenerate camera or an extreme placement can make such a ray; it hits
// nothing instead.
bool traceable(const RtEmbreeImpl::ERay& ray)
{
    constexpr float kLargest = 1.844e18f;
    // !(|x| <= kLargest) for the three coordinates of the origin and of the
    // direction at once (true for a NaN as well); the padding lanes are not
    // looked at.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(kLargest);
    const __m128 org = _mm_and_ps(_mm_loadu_ps(ray.org), absMask);
    const __m128 dir = _mm_and_ps(_mm_loadu_ps(ray.dir), absMask);
    const __m128 coordinates = _mm_or_ps(_mm_cmpnle_ps(org, largest), _mm_cmpnle_ps(dir, largest));
    // (tnear, tfar, time) outside (-inf, -inf, 0) .. (inf, inf, 1): a NaN
    // distance, a NaN time or one outside [0, 1], in the same three lanes.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const __m128 segment = _mm_load_ps(&ray.tnear);
    const __m128 outside = _mm_or_ps(_mm_cmpnge_ps(segment, _mm_setr_ps(-kInf, -kInf, 0.f, 0.f)),
                                     _mm_cmpnle_ps(segment, _mm_setr_ps(kInf, kInf, 1.f, 0.f)));
    return (_mm_movemask_ps(_mm_or_ps(coordinates, outside)) & 0x7) == 0;
}
} // namespace

namespace
{
// The context of one query: embree's, with the mask emulation's table of
// the scene when masks are emulated.
void initContext(AdapterContext& context, uint32_t rayMask, bool emulateMasks,
                 const std::vector<std::pair<RTCScene, std::vector<uint32_t>>>& masks, RTCScene scene)
{
    rtcInitIntersectContext(&context.m_base);
    context.m_rayMask = rayMask;
    context.m_emulateMasks = emulateMasks;
    // The table is read only when masks are emulated.
    if (emulateMasks)
    {
        context.m_masks = nullptr;
        context.m_maskCount = 0;
        context.m_base.filter = maskFilter;
        // Masks are fixed while queries run; the scene's table is read as is.
        for (const auto& [owner, table] : masks)
            if (owner == scene) context.m_masks = table.data(), context.m_maskCount = table.size();
    }
}

// embree's record of the ray in three 16-byte stores: (origin, tnear),
// (direction, time), (tfar, mask, id 0, flags 0). embree reads the record
// 16 bytes at a time at once; stores of single fields could not be
// forwarded to those loads.
void toRtcRay(const ERay& from, RTCRay& to, bool emulateMasks)
{
    static_assert(sizeof(RTCRay) == 48 && offsetof(RTCRay, dir_x) == 16 && offsetof(RTCRay, tfar) == 32);
    const __m128 org = _mm_load_ps(from.org);
    const __m128 dir = _mm_load_ps(from.dir);
    // (tnear, tfar, time, mask)
    const __m128 segment = _mm_load_ps(&from.tnear);
    // (org z, org z, tnear, tnear) then (org x, org y, org z, tnear); the
    // same for the direction and the time.
    const __m128 orgTail = _mm_shuffle_ps(org, segment, _MM_SHUFFLE(0, 0, 2, 2));
    const __m128 dirTail = _mm_shuffle_ps(dir, segment, _MM_SHUFFLE(2, 2, 2, 2));
    float* const out = reinterpret_cast<float*>(&to);
    _mm_store_ps(out, _mm_shuffle_ps(org, orgTail, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_store_ps(out + 4, _mm_shuffle_ps(dir, dirTail, _MM_SHUFFLE(2, 0, 1, 0)));
    uint32_t tfarBits;
    std::memcpy(&tfarBits, &from.tfar, sizeof tfarBits);
    const uint32_t mask = emulateMasks ? 0xFFFFFFFFu : from.mask;
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8),
                    _mm_setr_epi32(static_cast<int>(tfarBits), static_cast<int>(mask), 0, 0));
}
} // namespace

namespace
{
// copyHitOut of a query's hit, in vector moves where embree's record and
// the engine's line up: the normal (negated; the record's padding beside it
// kept), then (u, v, geomID, primID) in one store. A hit on geometry of the
// top-level scene itself is reported as a hit under an instance would be:
// the top-level id, and geometry 0 within it.
void copyHitOutOfQuery(const RTCRayHit& from, ERay& to)
{
    static_assert(offsetof(RTCRayHit, hit) == 48 && offsetof(RTCHit, u) == 12 && offsetof(RTCHit, v) == 16);
    static_assert(offsetof(RTCHit, primID) == 20 && offsetof(RTCHit, geomID) == 24 && sizeof(RTCHit) == 32);
    static_assert(offsetof(ERay, v) == offsetof(ERay, u) + 4 && offsetof(ERay, geomID) == offsetof(ERay, u) + 8 &&
                  offsetof(ERay, primID) == offsetof(ERay, u) + 12 && offsetof(ERay, u) % 16 == 0);
    const float* const hit = reinterpret_cast<const float*>(&from.hit);
    const __m128 normalU = _mm_load_ps(hit);     // (Ng x, Ng y, Ng z, u)
    const __m128 rest = _mm_load_ps(hit + 4);     // (v, primID, geomID, instID)
    const __m128 normal = _mm_xor_ps(normalU, _mm_set1_ps(-0.f));
    _mm_storel_pi(reinterpret_cast<__m64*>(to.Ng), normal);
    _mm_store_ss(&to.Ng[2], _mm_movehl_ps(normal, normal));
    uint32_t geomID = from.hit.geomID;
    const uint32_t instID = from.hit.instID[0];
    const bool topLevel = instID == RTC_INVALID_GEOMETRY_ID;
    to.instID = topLevel ? geomID : instID;
    geomID = topLevel ? 0u : geomID;
    // (u, u, v, v), then (u, v, primID, primID), geomID put in lane 2.
    const __m128 uv = _mm_shuffle_ps(normalU, rest, _MM_SHUFFLE(0, 0, 3, 3));
    const __m128i uvPrim = _mm_castps_si128(_mm_shuffle_ps(uv, rest, _MM_SHUFFLE(1, 1, 2, 0)));
    const __m128i lane2 = _mm_setr_epi32(0, 0, -1, 0);
    const __m128i out = _mm_or_si128(_mm_andnot_si128(lane2, uvPrim),
                                     _mm_and_si128(lane2, _mm_set1_epi32(static_cast<int>(geomID))));
    _mm_store_si128(reinterpret_cast<__m128i*>(&to.u), out);
    to.tfar = from.ray.tfar;
}
} // namespace

void EmbreeAdapter::intersect(RTCScene scene, ERay& ray) const
{
    if (!traceable(ray)) return;
    AdapterContext context;
    initContext(context, ray.mask, m_emulateMasks, m_masks, scene);
    RTCRayHit rayHit;
    toRtcRay(ray, rayHit.ray, m_emulateMasks);
    // (v, primID, geomID, instID): no hit yet.
    static_assert(offsetof(RTCHit, v) == 16 && offsetof(RTCHit, instID) == 28 && alignof(RTCHit) == 16);
    _mm_store_si128(reinterpret_cast<__m128i*>(&rayHit.hit.v), _mm_setr_epi32(0, -1, -1, -1));
    rtcIntersect1(scene, &context.m_base, &rayHit);
    if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return;
    copyHitOutOfQuery(rayHit, ray);
}

bool EmbreeAdapter::occluded(RTCScene scene, const ERay& ray) const
{
    if (!traceable(ray)) return false;
    AdapterContext context;
    initContext(context, ray.mask, m_emulateMasks, m_masks, scene);
    RTCRay query;
    toRtcRay(ray, query, m_emulateMasks);
    rtcOccluded1(scene, &context.m_base, &query);
    // embree marks an occluded ray by setting its far distance to -inf.
    constexpr float kMarked = -std::numeric_limits<float>::infinity();
    return query.tfar == kMarked && ray.tfar != kMarked;
}
} // namespace Tarnel
