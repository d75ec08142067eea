// Serialization and copying of polygon meshes.
#include "Light/LightBase.h"
#include "Notify/PointerTranslator.h"
#include "Shape/PayloadArray.h"
#include "Shape/PolygonMesh.h"

#include <new>

namespace Tarnel
{
namespace
{
// First stream versions of the current normal and uv layouts.
constexpr unsigned kHalfVersion = 11;
constexpr unsigned kUvw32Version = 5;

struct Uv2
{
    float u, v;
};
struct Uv3
{
    float u, v, w;
};

half4 fromFloat4(const float4& p) { return make_half4(p.x, p.y, p.z, p.w); }
half4 fromUv2(const Uv2& t) { return make_half4(t.u, t.v, 0.f, 0.f); }
half4 fromUv3(const Uv3& t) { return make_half4(t.u, t.v, t.w, 0.f); }

// The faces with their uvs and lights as one array of 80-byte records, written in
// blocks rather than gathered whole.
void writeFullFaces(StreamBase& stream, const PolygonMesh& mesh)
{
    const uint64_t count = mesh.m_faces.getSize(), capacity = mesh.m_faces.getCapacity();
    stream.write(&count, sizeof(count));
    stream.write(&capacity, sizeof(capacity));
    FullFace block[256];
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t n = std::min<uint64_t>(count - done, sizeof(block) / sizeof(block[0]));
        for (uint64_t k = 0; k < n; ++k)
        {
            const int i = static_cast<int>(done + k);
            block[k] = fullFace(mesh.m_faces[done + k], mesh.getFaceUvs(i), mesh.getFaceLight(i));
        }
        stream.write(block, n * sizeof(FullFace));
        done += n;
    }
}
} // namespace

void PolygonMesh::serialize(StreamBase& stream) const
{
    ShapeBase::serialize(stream);
    writeFullFaces(stream, *this);
    writePayloadArray(stream, m_vtx);
    writePayloadArray(stream, m_n);
    writePayloadArray(stream, m_uv);
    writePayloadArray(stream, m_materials);
    const uint64_t portal = m_portal ? reinterpret_cast<uintptr_t>(m_portal) : m_storedPortal;
    stream.write(&portal, sizeof(portal));
}

void PolygonMesh::deserialize(StreamBase& stream, unsigned version)
{
    ShapeBase::deserialize(stream, version);
    // An array the memory cannot hold fails the read, as every other host
    // allocation of the engine does: a mesh missing part of what the stream
    // holds is never loaded as if it were complete.
    const auto held = [](bool complete) {
        if (!complete) throw std::bad_alloc();
    };
    // The faces' light indices are kept as stored, whatever their range:
    // both worlds clear every face's light and number the emitting faces
    // anew when they take the mesh, and what reads them before (the checks
    // for a light rebuild) tests them against the light list first.
    {
        Array<FullFace, 0> faces;
        held(readPayloadArray(stream, faces));
        held(setFullFaces(faces.getPtr(), faces.getSize()));
    }
    held(readPayloadArray(stream, m_vtx));
    if (version >= kHalfVersion)
        held(readPayloadArray(stream, m_n));
    else
        held(readPayloadArray<float4>(stream, m_n, fromFloat4));
    if (version >= kHalfVersion)
        held(readPayloadArray(stream, m_uv));
    else if (version >= kUvw32Version)
        held(readPayloadArray<Uv3>(stream, m_uv, fromUv3));
    else
        held(readPayloadArray<Uv2>(stream, m_uv, fromUv2));
    if (m_uv.isEmpty()) setDefaultUv();
    held(readPayloadArray(stream, m_materials));
    // The portal stays unlinked until fixPointer: a stored identity is never
    // used as an address.
    setPortal(nullptr);
    stream.read(&m_storedPortal, sizeof(m_storedPortal));
    // Indices that name no stored position would be read as addresses by
    // every consumer; such faces are dropped.
    const uint64_t nVtx = m_vtx.getSize();
    const uint64_t heldUvs = m_faceUvs.getSize(), heldLights = m_faceLights.getSize();
    uint64_t kept = 0, keptUvs = 0, keptLights = 0;
    for (uint64_t i = 0; i < m_faces.getSize(); ++i)
    {
        const Face& f = m_faces[i];
        bool valid = true;
        for (int j = 0; j < f.getNCorners(); ++j)
            valid = valid && f.m_v[j] >= 0 && static_cast<uint64_t>(f.m_v[j]) < nVtx;
        if (!valid) continue;
        if (i < heldUvs) m_faceUvs[keptUvs++] = m_faceUvs[i];
        if (i < heldLights) m_faceLights[keptLights++] = m_faceLights[i];
        m_faces[kept++] = f;
    }
    if (kept != m_faces.getSize())
    {
        m_faces.setSize(kept);
        if (heldUvs > keptUvs) m_faceUvs.setSize(keptUvs);
        if (heldLights > keptLights) m_faceLights.setSize(keptLights);
    }
    finishLoading();
    clearRenderMesh();
    // The faces were read anew: the next compile finishes them with the box.
    m_renderMeshState->m_facesFinished = false;
}

void PolygonMesh::fixPointer(const PointerTranslator* translator)
{
    for (const void*& m : m_materials)
        if (m) m = translator->translate(reinterpret_cast<uintptr_t>(m));
    const uint64_t stored = m_storedPortal;
    m_storedPortal = 0;
    if (stored) setPortal(static_cast<const LightBase*>(translator->translate(stored)));
}

PolygonMesh* PolygonMesh::copy() const
{
    auto* dst = new PolygonMesh();
    ShapeBase::copy(dst);
    dst->m_faces = m_faces;
    dst->m_faceUvs = m_faceUvs;
    dst->m_faceLights = m_faceLights;
    dst->m_vtx = m_vtx;
    dst->m_n = m_n;
    dst->m_uv = m_uv;
    dst->m_uv1 = m_uv1;
    dst->m_materials = m_materials;
    dst->m_aabbsForElements = m_aabbsForElements;
    {
        // Face boxes still to be filled are filled for the copy too.
        std::lock_guard<std::mutex> lock(m_renderMeshState->m_boxLock);
        dst->m_renderMeshState->m_boxesPending = m_renderMeshState->m_boxesPending;
    }
    dst->m_uvRange[0] = m_uvRange[0];
    dst->m_uvRange[1] = m_uvRange[1];
    if (m_portal) dst->setPortal(m_portal);
    return dst;
}
} // namespace Tarnel
