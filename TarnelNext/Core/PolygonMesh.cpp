/*
 * Stores, checks and hands out mesh data, and keeps an optional chain of refined meshes behind a
 * mesh. Positions, normals and coordinate counts have to be in place before setIndices, which
 * checks indices against them and compresses them per attribute. A changed subdivision or
 * displacement setting goes through releaseRefinedMesh, which drops the chain and raises the
 * counter shared along it. Size, pointer and acceleration-structure getters recurse to the end of
 * the chain, while reads of single faces and vertices mostly stay on the mesh itself and give
 * zeros or -1 for an index out of range.
 */
#include "Core/PolygonMesh.h"

#include "Core/PolygonMeshImpl.h"
#include "RayCast/FatBVH.h"

#include <Base/Error.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace TarnelNext
{
namespace
{
void release(Tarnel::ReferencedObject*& object)
{
    if (object) object->removeReference();
    object = nullptr;
}

float4 toFloat4(const Tarnel::float3& v)
{
    return {v.x, v.y, v.z, 0.f};
}
} // namespace

PolygonMesh::PolygonMesh(uint32_t id)
    : ShapeBase(Tarnel::SHAPE_POLYGON_MESH, id)
    , m_state(std::make_unique<PolygonMeshState>())
{
}

PolygonMesh::~PolygonMesh()
{
    // Released by hand because release() takes a reference to a ReferencedObject pointer, to which
    // a FatBVH pointer cannot bind.
    if (m_state->m_bvh) m_state->m_bvh->removeReference();
    m_state->m_bvh = nullptr;
    release(m_state->m_bvh4);
    if (m_state->m_refinedMesh) m_state->m_refinedMesh->removeReference();
}

// Gives this mesh when nothing is refined. The loop ends only while the chain has no cycle.
const PolygonMesh* PolygonMesh::innermost() const
{
    const PolygonMesh* mesh = this;
    while (mesh->m_state->m_refinedMesh) mesh = mesh->m_state->m_refinedMesh;
    return mesh;
}

// Counts a change even when there was no refined mesh, so a setting changed before the first
// subdivision shows up too. The counter is shared, so a release on a refined mesh is also seen on
// the mesh in front of it.
void PolygonMesh::releaseRefinedMesh()
{
    if (m_state->m_refinedMesh) m_state->m_refinedMesh->removeReference();
    m_state->m_refinedMesh = nullptr;
    countChange();
}

void PolygonMesh::setRefinedMesh(PolygonMesh* refined)
{
    TN_ASSERT(refined != this, "a mesh cannot refine itself", -12);
    if (m_state->m_refinedMesh) m_state->m_refinedMesh->removeReference();
    m_state->m_refinedMesh = refined;
    // Sharing the pointer instead of copying the value makes a later change on one mesh visible to
    // the whole chain. The loop also reaches meshes already standing behind the new one, which
    // would otherwise keep their old counter.
    for (PolygonMesh* r = refined; r; r = r->m_state->m_refinedMesh)
        r->m_state->m_changeCounter = m_state->m_changeCounter;
}

// Limits count entries of three components: 24 stored floats are 8 positions, so indices 0 to 7
// pass. An attribute that is still empty gives 0, which refuses every index.
uint64_t PolygonMesh::indexLimit(IndexType type) const
{
    switch (type)
    {
    case INDEX_VTX: return m_vtx.getSize() / 3;
    case INDEX_NORMAL: return m_normals.getSize() / 3;
    // Texture-coordinate indices address every set; the first set's count
    // bounds them (a shorter second set reads 0 beyond its own entries).
    case INDEX_UV: return m_uvCounts[0];
    }
    return 0;
}

// Decodes all faces into temporaries before touching a member, so a bad corner count or index
// leaves the mesh as it was.
void PolygonMesh::setIndices(IndexType type, const int32_t* indices, const int32_t* cornerCounts, int32_t faceCount,
                             int32_t stride)
{
    TN_ASSERT(type >= INDEX_VTX && type <= INDEX_UV, "unknown index type", -12);
    TN_ASSERT(faceCount >= 0, "negative face count", -12);
    TN_ASSERT(faceCount == 0 || (indices && cornerCounts), "missing index arrays", -12);
    TN_ASSERT(stride >= 0, "negative index stride", -12);
    const uint64_t faces = static_cast<uint64_t>(faceCount);
    const uint64_t limit = indexLimit(type);

    Tarnel::Array<int4, 128> temporary;
    TN_ASSERT(temporary.setSize(faces, false), "out of memory", -2);
    Tarnel::Array<uint8_t> types;
    TN_ASSERT(types.setSize(faces, false), "out of memory", -2);
    const auto* source = reinterpret_cast<const uint8_t*>(indices);
    for (uint64_t i = 0; i < faces; ++i)
    {
        const int32_t n = cornerCounts[i];
        TN_ASSERT(n == 3 || n == 4, "a face has 3 or 4 corners", -12);
        types[i] = n == 3 ? kTriangle : kQuad;
        int32_t v[4] = {-1, -1, -1, -1};
        for (int c = 0; c < n; ++c)
        {
            // The stride separates corners, not faces, and a triangle takes no fourth slot: with
            // stride 4, a quad after one triangle starts at byte 12. Copying the bytes allows
            // strides that leave an index unaligned.
            std::memcpy(&v[c], source, sizeof(int32_t));
            source += stride;
            TN_ASSERT(v[c] >= 0 && static_cast<uint64_t>(v[c]) < limit, "index outside its array", -12);
        }
        temporary[i] = {v[0], v[1], v[2], v[3]};
    }
    TN_ASSERT(m_elemTypes.setSize(faces, type == INDEX_VTX ? false : true) || faces == 0, "out of memory", -2);
    // Only position indices define the element types. Corner counts passed with normals or
    // coordinates just steer the decoding, so they have to agree with those of the positions.
    if (type == INDEX_VTX && faces) std::memcpy(m_elemTypes.getPtr(), types.getPtr(), faces);
    TN_ASSERT(PolygonMeshImpl::compressIndexBuffer(temporary, m_indexBuffers[type]), "out of memory", -2);
}

// Moves the sets to a new stride, the largest count among them. Counts of 4 and 6 give stride 6:
// set 1 starts at entry 6, which is half 18, and entries 4 and 5 of set 0 are zero padding.
void PolygonMesh::layoutUvSets(uint32_t sets)
{
    uint32_t stride = 0;
    for (uint32_t i = 0; i < sets; ++i) stride = std::max(stride, m_uvCounts[i]);
    const uint32_t oldSets = m_nUvs ? static_cast<uint32_t>(m_uvs.getSize() / 3 / m_nUvs) : 0;
    if (stride == m_nUvs && sets == oldSets) return;
    Tarnel::Array<Tarnel::half, 0> laid;
    TN_ASSERT(laid.setSize(3 * uint64_t(sets) * stride, false) || stride == 0, "out of memory", -2);
    std::fill(laid.begin(), laid.end(), Tarnel::half(0.f));
    for (uint32_t s = 0; s < std::min(sets, oldSets); ++s)
    {
        // A smaller stride cuts the tail off a set; a larger one leaves the zeros filled in above
        // behind the copied entries.
        const uint64_t keep = std::min(m_nUvs, stride);
        std::memcpy(laid.getPtr() + 3 * uint64_t(s) * stride, m_uvs.getPtr() + 3 * uint64_t(s) * m_nUvs,
                    3 * keep * sizeof(Tarnel::half));
    }
    m_uvs = laid;
    TN_ASSERT(m_uvs.getSize() == laid.getSize(), "out of memory", -2);
    // Updated last, because the copy above still finds the old sets by the old stride.
    m_nUvs = stride;
}

void PolygonMesh::setUv(float u, float v, float w, uint32_t index, uint32_t set)
{
    TN_ASSERT(set < kMaxUvSets, "a mesh has at most two texture-coordinate sets", -12);
    TN_ASSERT(index < m_requestedUvs, "texture coordinate outside its set", -12);
    // Takes the sets already stored into account, so writing set 0 again does not drop set 1.
    const uint32_t sets = m_nUvs ? std::max(set + 1, static_cast<uint32_t>(m_uvs.getSize() / 3 / m_nUvs)) : set + 1;
    if (m_uvCounts[set] != m_requestedUvs)
    {
        // A set written anew: the entries of its earlier count go.
        m_uvCounts[set] = m_requestedUvs;
        // The new count has to be stored before this call, which derives the stride from the
        // counts. Clearing comes after it, because the layout carries the set's earlier entries
        // along.
        layoutUvSets(sets);
        const uint64_t first = 3 * uint64_t(set) * m_nUvs;
        std::fill(m_uvs.getPtr() + first, m_uvs.getPtr() + first + 3 * uint64_t(m_nUvs), Tarnel::half(0.f));
    }
    else
        layoutUvSets(sets);
    Tarnel::half* p = m_uvs.getPtr() + 3 * (uint64_t(set) * m_nUvs + index);
    p[0] = Tarnel::half(u);
    p[1] = Tarnel::half(v);
    p[2] = Tarnel::half(w);
}

void PolygonMesh::setSubdLevel(int level)
{
    // Negative levels count as 0, so going from 0 to -1 is no change and keeps the refined mesh.
    const auto stored = static_cast<uint32_t>(std::max(level, 0));
    if (stored == m_state->m_subdLevel) return;
    m_state->m_subdLevel = stored;
    releaseRefinedMesh();
}

void PolygonMesh::setCreaseWeight(float w)
{
    if (w == m_state->m_creaseWeight) return;
    m_state->m_creaseWeight = w;
    releaseRefinedMesh();
}

void PolygonMesh::setBoundaryInterpolation(uint32_t b)
{
    if (b > 2 || b == m_state->m_boundaryInterpolation) return;
    m_state->m_boundaryInterpolation = b;
    releaseRefinedMesh();
}

// Stops at the first mesh whose pair differs, since releasing its refined mesh ends the chain
// there. If this mesh already holds the pair, the call moves on and may change only a mesh further
// back.
void PolygonMesh::setDisplacementScaleRange(float minimum, float maximum)
{
    for (PolygonMesh* mesh = this; mesh; mesh = mesh->m_state->m_refinedMesh)
    {
        PolygonMeshState& s = *mesh->m_state;
        if (s.m_displacementScaleMin == minimum && s.m_displacementScaleMax == maximum) continue;
        s.m_displacementScaleMin = minimum;
        s.m_displacementScaleMax = maximum;
        mesh->releaseRefinedMesh();
        return;
    }
}

void PolygonMesh::getDisplacementScaleRange(float& minimum, float& maximum) const
{
    minimum = m_state->m_displacementScaleMin;
    maximum = m_state->m_displacementScaleMax;
}

void PolygonMesh::setSubdivAutoCapRatio(float r)
{
    // Both comparisons are false for NaN, which therefore ends at 0.001; reordering them could let
    // it through.
    m_state->m_subdivAutoCapRatio = r > 1.f ? 1.f : r > 0.001f ? r : 0.001f;
}

void PolygonMesh::setMaterialSystemForDisplacement(MaterialSystem* system)
{
    for (PolygonMesh* mesh = this; mesh; mesh = mesh->m_state->m_refinedMesh) mesh->m_materialSystem = system;
}

// Keeps the bare pointer without taking a reference, so the camera has to stay alive as long as it
// is used through this mesh.
bool PolygonMesh::setCameraPos(const Camera* camera)
{
    m_state->m_camera = camera;
    return false;
}

// Leaves a single base material and no face indices, which also ends per-face mode:
// hasPerFaceMaterial needs more than one entry. A null material is stored too, and getMaterial
// then returns null.
void PolygonMesh::setMaterial(const void* material)
{
    m_materials.clear();
    TN_ASSERT(m_materials.pushBack(material), "out of memory", -2);
    m_localMaterialIdx.clear();
    if (m_state->m_refinedMesh) m_state->m_refinedMesh->setMaterial(material);
}

void PolygonMesh::setMaterialFace(const void* material, int face)
{
    const int n = getNElements();
    TN_ASSERT(face >= 0 && face < n, "face index outside the mesh", -12);
    uint64_t position = 0;
    while (position < m_materials.getSize() && m_materials[position] != material) ++position;
    // Position 255 would equal kBaseMaterial, so the last usable one is 254. A material already in
    // the list reuses its position and takes no new one.
    TN_ASSERT(position < kBaseMaterial, "a mesh addresses at most 255 materials per face", -12);
    // A face count that differs from the stored one, as after a refinement, restarts the table
    // with every face on the base material; earlier choices are dropped.
    if (m_localMaterialIdx.getSize() != static_cast<uint64_t>(n))
    {
        TN_ASSERT(m_localMaterialIdx.setSize(static_cast<uint64_t>(n), false), "out of memory", -2);
        std::fill(m_localMaterialIdx.begin(), m_localMaterialIdx.end(), kBaseMaterial);
    }
    // The first material added to an empty list lands at position 0 and so also becomes the base
    // for faces still marked 0xFF.
    if (position == m_materials.getSize()) TN_ASSERT(m_materials.pushBack(material), "out of memory", -2);
    m_localMaterialIdx[static_cast<uint64_t>(face)] = static_cast<uint8_t>(position);
}

const void* PolygonMesh::getMaterial(int face) const
{
    if (m_materials.isEmpty()) return nullptr;
    if (hasPerFaceMaterial() && face >= 0 && static_cast<uint64_t>(face) < m_localMaterialIdx.getSize())
    {
        const uint8_t index = m_localMaterialIdx[static_cast<uint64_t>(face)];
        // The base marker and an index beyond the list both fall through to material 0.
        if (index != kBaseMaterial && index < m_materials.getSize()) return m_materials[index];
    }
    return m_materials[0];
}

void PolygonMesh::getUsedMaterials(std::set<const void*>& materials, std::set<const void*>&) const
{
    if (!hasPerFaceMaterial())
    {
        if (const void* m = getMaterial(0)) materials.insert(m);
        return;
    }
    // Reports at most the first 24 list entries, whether or not a face uses them, and skips null
    // ones.
    const uint64_t n = std::min(m_materials.getSize(), kMaxPerFaceMaterials);
    for (uint64_t i = 0; i < n; ++i)
        if (m_materials[i]) materials.insert(m_materials[i]);
}

// Each mesh asks the one behind it, so the last of the chain answers. The same pattern carries the
// getters below, which keeps counts, pointers and sizes describing the same mesh.
int PolygonMesh::getNElements() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNElements() : static_cast<int>(m_elemTypes.getSize());
}

int PolygonMesh::getNVtx() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNVtx() : static_cast<int>(m_vtx.getSize() / 3);
}

int PolygonMesh::getNNormal() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNNormal() : static_cast<int>(m_normals.getSize() / 3);
}

// Counts the entries of all sets together, padding included, and only passes the set number on:
// counts of 4 and 6 give 12.
int PolygonMesh::getNUv(int set) const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNUv(set) : static_cast<int>(m_uvs.getSize() / 3);
}

const float* PolygonMesh::getVtxPtr() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getVtxPtr() : m_vtx.getPtr();
}

const Tarnel::half* PolygonMesh::getNormalPtr() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNormalPtr() : m_normals.getPtr();
}

const Tarnel::half* PolygonMesh::getUvPtr(int set) const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getUvPtr(set) : m_uvs.getPtr();
}

// Bytes, at 4 per float: 8 vertices hold 24 floats and take 96. Normals and coordinates take 2 per
// half.
uint32_t PolygonMesh::getVtxBufferSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getVtxBufferSize() : static_cast<uint32_t>(4 * m_vtx.getSize());
}

uint32_t PolygonMesh::getNormalBufferSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getNormalBufferSize() : static_cast<uint32_t>(2 * m_normals.getSize());
}

uint32_t PolygonMesh::getUvBufferSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getUvBufferSize() : static_cast<uint32_t>(2 * m_uvs.getSize());
}

uint32_t PolygonMesh::getFaceBufferSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    if (r) return r->getFaceBufferSize();
    // The one-byte element types are rounded up to a multiple of 4, so 5 faces take 8 bytes,
    // before the three compressed index buffers are added.
    uint64_t bytes = (m_elemTypes.getSize() + 3) & ~uint64_t(3);
    for (const auto& buffer : m_indexBuffers) bytes += buffer.getSize();
    return static_cast<uint32_t>(bytes);
}

const Aabb* PolygonMesh::getAabbsForElements() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getAabbsForElements() : m_aabbs.getPtr();
}

const FatBVH* PolygonMesh::getAccStructure() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getAccStructure() : m_state->m_bvh;
}

uint64_t PolygonMesh::getAccStructureSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getAccStructureSize() : (m_state->m_bvh ? m_state->m_bvh->getNodeBytes() : 0);
}

const void* PolygonMesh::getHWIAccStructure() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getHWIAccStructure() : m_state->m_bvh4;
}

uint64_t PolygonMesh::getHWIAccStructureSize() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getHWIAccStructureSize() : (m_state->m_bvh4 ? m_state->m_bvh4Nodes * 64 : 0);
}

const std::unordered_map<uint32_t, uint32_t>& PolygonMesh::getBvh2Bvh4NodesIdxMap() const
{
    const PolygonMesh* r = m_state->m_refinedMesh;
    return r ? r->getBvh2Bvh4NodesIdxMap() : m_state->m_bvh2Bvh4NodesIdxMap;
}

// With a refined mesh, that mesh computes its box first and this one copies it, so both agree. A
// mesh without vertices keeps the empty box.
void PolygonMesh::computeLocalAabb()
{
    if (PolygonMesh* r = m_state->m_refinedMesh)
    {
        r->computeLocalAabb();
        m_localAabb = r->m_localAabb;
        return;
    }
    Aabb box;
    const uint64_t n = m_vtx.getSize() / 3;
    for (uint64_t i = 0; i < n; ++i)
        box.grow(float4{m_vtx[3 * i], m_vtx[3 * i + 1], m_vtx[3 * i + 2], 0.f});
    // The fourth components stay those of the empty box.
    box.m_max.w = -FLT_MAX;
    box.m_min.w = FLT_MAX;
    m_localAabb = box;
}

// Reads this mesh's own layout: 36 halves are 12 entries, and at stride 6 that makes 2 sets. The
// zero check avoids dividing by an unset stride.
int PolygonMesh::getNUvSets() const
{
    return m_nUvs == 0 ? 0 : static_cast<int>((m_uvs.getSize() / 3) / m_nUvs);
}

// An unknown face counts as a triangle, so the four-corner getters leave their last output alone
// for it.
uint32_t PolygonMesh::getElemType(int face) const
{
    if (face < 0 || static_cast<uint64_t>(face) >= m_elemTypes.getSize()) return kTriangle;
    return m_elemTypes[static_cast<uint64_t>(face)];
}

int4 PolygonMesh::getIndices(IndexType type, int face) const
{
    if (type < INDEX_VTX || type > INDEX_UV) return {-1, -1, -1, -1};
    const Tarnel::Array<uint8_t>& buffer = m_indexBuffers[type];
    return PolygonMeshImpl::decodeIndices(buffer.getPtr(), buffer.getSize(), face);
}

// The sign is tested before the cast, which would turn -1 into a huge index. The zero result lets
// callers pass on the -1 of a face that was not found.
Tarnel::float3 PolygonMesh::getVtx(int vertex) const
{
    if (vertex < 0 || 3 * static_cast<uint64_t>(vertex) + 2 >= m_vtx.getSize()) return {0.f, 0.f, 0.f};
    const float* p = m_vtx.getPtr() + 3 * static_cast<uint64_t>(vertex);
    return {p[0], p[1], p[2]};
}

Tarnel::float3 PolygonMesh::getNormal(int n) const
{
    if (n < 0 || 3 * static_cast<uint64_t>(n) + 2 >= m_normals.getSize()) return {0.f, 0.f, 0.f};
    const Tarnel::half* p = m_normals.getPtr() + 3 * static_cast<uint64_t>(n);
    return {float(p[0]), float(p[1]), float(p[2])};
}

Tarnel::float3 PolygonMesh::getUv(int n) const
{
    if (n < 0 || 3 * static_cast<uint64_t>(n) + 2 >= m_uvs.getSize()) return {0.f, 0.f, 0.f};
    const Tarnel::half* p = m_uvs.getPtr() + 3 * static_cast<uint64_t>(n);
    return {float(p[0]), float(p[1]), 0.f};
}

// Leaves d unwritten for a triangle, so the caller has to set it beforehand or check the element
// type.
void PolygonMesh::getVtx4(int face, float4& a, float4& b, float4& c, float4& d) const
{
    const int4 i = getIndices(INDEX_VTX, face);
    a = toFloat4(getVtx(i.x));
    b = toFloat4(getVtx(i.y));
    c = toFloat4(getVtx(i.z));
    if (getElemType(face) != kTriangle) d = toFloat4(getVtx(i.w));
}

void PolygonMesh::getN(int face, float4& a, float4& b, float4& c) const
{
    const int4 i = getIndices(INDEX_NORMAL, face);
    a = toFloat4(getNormal(i.x));
    b = toFloat4(getNormal(i.y));
    c = toFloat4(getNormal(i.z));
}

void PolygonMesh::getN4(int face, float4& a, float4& b, float4& c, float4& d) const
{
    getN(face, a, b, c);
    if (getElemType(face) != kTriangle) d = toFloat4(getNormal(getIndices(INDEX_NORMAL, face).w));
}

// Uses its own lookup because getUv(int) returns 0 as the third component, while this keeps the
// stored one.
void PolygonMesh::getUv4(int face, Tarnel::float3& a, Tarnel::float3& b, Tarnel::float3& c, Tarnel::float3& d) const
{
    const int4 i = getIndices(INDEX_UV, face);
    auto entry = [this](int n) -> Tarnel::float3 {
        if (n < 0 || 3 * static_cast<uint64_t>(n) + 2 >= m_uvs.getSize()) return {0.f, 0.f, 0.f};
        const Tarnel::half* p = m_uvs.getPtr() + 3 * static_cast<uint64_t>(n);
        return {float(p[0]), float(p[1]), float(p[2])};
    };
    a = entry(i.x);
    b = entry(i.y);
    c = entry(i.z);
    if (getElemType(face) != kTriangle) d = entry(i.w);
}

// Unlike getVtx(int), this overload reads the end of the chain, so face has to be numbered as in
// the refined mesh.
void PolygonMesh::getVtx(int face, float4& a, float4& b, float4& c) const
{
    const PolygonMesh* mesh = innermost();
    const int4 i = mesh->getIndices(INDEX_VTX, face);
    a = toFloat4(mesh->getVtx(i.x));
    b = toFloat4(mesh->getVtx(i.y));
    c = toFloat4(mesh->getVtx(i.z));
}

const Tarnel::Array<uint8_t>& PolygonMesh::getElemTypeBuffer() const
{
    return innermost()->m_elemTypes;
}

// An unknown type yields the position indices. The reference belongs to the innermost mesh and
// dies with it, so it must not be held across a setting that releases the refined mesh.
const Tarnel::Array<uint8_t>& PolygonMesh::getRawIndexBuffer(IndexType type) const
{
    const int t = type >= INDEX_VTX && type <= INDEX_UV ? type : INDEX_VTX;
    return innermost()->m_indexBuffers[t];
}
} // namespace TarnelNext
