#pragma once

// The one place the CPU world talks to embree. It offers the calls the
// world's scene building and the path tracer are written against (devices,
// scenes, quad meshes, user geometry, multi-step instances, masks, commits
// and single-ray intersection) and maps them onto embree 3:
// - geometry is created, attached and released at once, and every geometry
//   changed since the last commit is committed with its scene;
// - quads keep embree's own parameterisation (triangles (0, 1, 3) and
//   (2, 3, 1), u + v > 1 in the second), so a triangle sent as a quad whose
//   last index repeats the third never reports the second triangle;
// - the hit normal Ng of a face (p0, p1, p2) is (p0 - p1) x (p2 - p0), the
//   opposite of the face's counter-clockwise front normal;
// - user geometry callbacks see the engine's ray record, and a hit they
//   report carries the instance id of the instance that was traversed;
// - masks use embree's ray masks when the device supports them and
//   otherwise a context filter that tests the instance's mask, so that both
//   give the same hits;
// - every query runs with an initialised intersection context, and the
//   engine's ray is copied into embree's record and the hit copied back.
#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "World/cpu/ERay.h"

namespace Tarnel
{
class EmbreeAdapter
{
public:
    // Callbacks of user geometry, called with the user data given to
    // setUserData. A hit is reported by shortening ray.tfar and filling the
    // hit fields; an occlusion by setting ray.geomID to 0.
    using BoundsFunction = void (*)(void* userData, size_t item, RTCBounds& bounds);
    using IntersectFunction = void (*)(void* userData, RtEmbreeImpl::ERay& ray, size_t item);
    using OccludedFunction = void (*)(void* userData, RtEmbreeImpl::ERay& ray, size_t item);

    enum BufferType
    {
        VERTEX_BUFFER = 0, // 16-byte records, x, y, z used
        INDEX_BUFFER = 1,  // four 32-bit vertex indices per quad
    };

    // A device made with embree's configuration text (null for the
    // defaults). Masks are emulated when the device lacks ray-mask support
    // or when forceMaskEmulation is set.
    explicit EmbreeAdapter(const char* config = nullptr, bool forceMaskEmulation = false);
    // Deletes the scenes made here that are still alive, then the device.
    ~EmbreeAdapter();
    EmbreeAdapter(const EmbreeAdapter&) = delete;
    EmbreeAdapter& operator=(const EmbreeAdapter&) = delete;

    // False when embree could not make a device; nothing else may be called.
    bool isValid() const { return m_device != nullptr; }
    RTCDevice getDevice() const { return m_device; }
    bool emulatesMasks() const { return m_emulateMasks; }

    // A static scene for single-ray queries, owned by the caller until
    // deleteScene; null on failure.
    RTCScene newScene();
    // Releases the scene and the user-geometry records that belong to it;
    // null is ignored.
    void deleteScene(RTCScene scene);

    // A quad mesh of faces quads over vertices vertices; returns its
    // geometry id (counting up from 0 in each scene), or RTC_INVALID_GEOMETRY_ID.
    unsigned newQuadMesh(RTCScene scene, size_t faces, size_t vertices, unsigned timeSteps = 1);
    // The same over the caller's own vertex array (16-byte records, x, y, z
    // used), which embree reads in place: it must stay alive and unchanged
    // until the scene is deleted or the mesh rebuilt. Only the index buffer
    // is embree's to fill (mapBuffer).
    unsigned newQuadMeshSharedVertices(RTCScene scene, size_t faces, const void* vertices, size_t count);
    // The same with the index buffer read in place too: faces records of
    // indexStride bytes from indices, each starting with the four 32-bit
    // corner indices. The same lifetime rule holds for both arrays.
    unsigned newQuadMeshShared(RTCScene scene, size_t faces, const void* indices, size_t indexStride,
                               const void* vertices, size_t count);
    // The same for a mesh of triangles only: each record's first three
    // indices. Hits report the primitive and (u, v) as the quad mesh would
    // for a triangle that repeats its third corner.
    unsigned newTriangleMeshShared(RTCScene scene, size_t faces, const void* indices, size_t indexStride,
                                   const void* vertices, size_t count);
    // The mesh's buffer to fill; valid until the scene is deleted.
    void* mapBuffer(RTCScene scene, unsigned geomId, BufferType type);
    void unmapBuffer(RTCScene scene, unsigned geomId, BufferType type);

    // User geometry of items primitives; its callbacks are set below.
    unsigned newUserGeometry(RTCScene scene, size_t items, unsigned timeSteps = 1);
    void setUserData(RTCScene scene, unsigned geomId, void* userData);
    void setBoundsFunction(RTCScene scene, unsigned geomId, BoundsFunction function);
    void setIntersectFunction(RTCScene scene, unsigned geomId, IntersectFunction function);
    void setOccludedFunction(RTCScene scene, unsigned geomId, OccludedFunction function);

    // An instance of prototype (a committed scene) in top with timeSteps
    // transforms spread evenly over the ray time [0, 1].
    unsigned newInstance(RTCScene top, RTCScene prototype, unsigned timeSteps);
    // Transform of one time step: 3 x 4 floats, row major.
    void setTransform(RTCScene top, unsigned instanceId, const float* rowMajor3x4, unsigned timeStep);
    // A ray meets the geometry only when (ray mask & mask) != 0. Geometry
    // never given a mask keeps the default, all bits set.
    void setMask(RTCScene scene, unsigned geomId, unsigned mask);
    // Marks a geometry changed so that the next commit takes it.
    void update(RTCScene scene, unsigned geomId);
    // Commits the geometry changed since the last commit, then the scene.
    void commit(RTCScene scene);
    void getBounds(RTCScene scene, RTCBounds& bounds) const;

    // Nearest hit of the ray in [tnear, tfar] at its time. On a hit: tfar,
    // Ng, u, v, geomID, primID and instID are written (instID the top-level
    // geometry hit: the instance, or a geometry of the top-level scene itself,
    // whose geomID is then 0); otherwise the ray is left as it was.
    void intersect(RTCScene scene, RtEmbreeImpl::ERay& ray) const;
    // Whether anything the ray's mask lets through lies in [tnear, tfar] at
    // its time (embree's occlusion query: any hit ends the traversal). The
    // ray is not changed.
    bool occluded(RTCScene scene, const RtEmbreeImpl::ERay& ray) const;

    // Callbacks and user data of one user geometry (embree's user pointer).
    struct UserGeometry;

private:
    RTCGeometry attach(RTCScene scene, RTCGeometry geometry, unsigned& geomId);
    unsigned newSharedMesh(RTCScene scene, RTCGeometryType type, size_t faces, const void* indices,
                           size_t indexStride, const void* vertices, size_t count);
    UserGeometry* userGeometry(RTCScene scene, unsigned geomId);

    RTCDevice m_device = nullptr;
    bool m_emulateMasks = false;
    // Scene building runs on one thread at a time; the lock only keeps the
    // book-keeping below consistent if it does not.
    std::mutex m_lock;
    std::vector<RTCScene> m_scenes;
    std::vector<std::pair<RTCScene, unsigned>> m_changed;
    std::vector<std::pair<RTCScene, std::unique_ptr<UserGeometry>>> m_userGeometry;
    // Emulated masks: per scene, one mask per geometry id.
    std::vector<std::pair<RTCScene, std::vector<uint32_t>>> m_masks;
};
} // namespace Tarnel
