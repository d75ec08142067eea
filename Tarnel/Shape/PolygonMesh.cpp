/*
 * Finishes, bounds and edits a mesh of triangles and quads, and gives out its face boxes and BVH
 * on first use. Once the arrays are filled, a finish pass gives bare faces a normal, turns over
 * faces whose normals oppose them and clears bad uv indices. The deferring calls and compile only
 * mark the boxes and the BVH as pending; the const getters then build them under the locks in the
 * render mesh state. Setters that affect the derived render mesh end in clearRenderMesh, while fit
 * and setUvs clear m_facesFinished so that the next finish runs in full.
 */
#include "Shape/PolygonMesh.h"

#include "Base/Error.h"
#include "Light/LightBase.h"
#include "Serialization/MaterialNode.h"
#include "Math/VectorMath.h"
#include "Utils/ParallelBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace Tarnel
{
namespace
{

// Releases one holder's reference; null is ignored.
void release(const ReferencedObject* o)
{
    // The count is changed through const pointers because holders such as m_portal keep their
    // object as const.
    if (o) const_cast<ReferencedObject*>(o)->removeReference();
}

// Adds one holder's reference, to be paired with one release; null is ignored.
void reference(const ReferencedObject* o)
{
    if (o) const_cast<ReferencedObject*>(o)->addReference();
}

// Clears the first n uv indices that name no stored uv.
// Meshes of at least this many faces are finished and bounded in parallel.
constexpr int64_t kParallelFaces = 1 << 16;
// Faces per block of a parallel finish.
constexpr int64_t kFinishBlock = 1 << 14;

// A bad index is not moved to the nearest entry but becomes "no uv": with count 4, {0, 3, 4, -1}
// turns into {0, 3, kNone, kNone}. A count of 0 clears every index.
void clampUvIndices(int32_t* t, int n, int count)
{
    for (int j = 0; j < n; ++j)
        if (t[j] < 0 || t[j] >= count) t[j] = Face::kNone;
}
} // namespace

PolygonMesh::PolygonMesh() : ShapeBase(SHAPE_POLYGON_MESH) {}

float4 PolygonMesh::faceNormal(const float4& p0, const float4& p1, const float4& p2)
{
    const float4 g = cross3(p1 - p0, p2 - p0);
    const float l = length3(g);
    // A face without area keeps its zero vector instead of dividing by 0. Its dot product with a
    // finite normal is 0, so such a face is not taken for one that opposes its normals.
    return l != 0.f ? g / l : g;
}

PolygonMesh::~PolygonMesh()
{
    // The render mesh state is still alive here, as members are destroyed after this body;
    // clearRenderMesh and the last release both use it.
    clearRenderMesh();
    release(m_portal);
    release(m_renderMeshState->m_displacementShader);
}

// The caller picks what a missing normal means. The winding tests pass the face normal itself, so
// a missing corner gives a dot product that is not negative; getN and getN4 pass zeros.
float4 PolygonMesh::getNormal(int k, const float4& fallback) const
{
    if (k < 0 || static_cast<uint64_t>(k) >= m_n.getSize()) return fallback;
    const half4& h = m_n[k];
    return {float(h.x), float(h.y), float(h.z), 0.f};
}

float3 PolygonMesh::getUv(int index, int channel) const
{
    const Array<half4, 0>& uvs = channel == 1 && !m_uv1.isEmpty() ? m_uv1 : m_uv;
    if (index < 0 || static_cast<uint64_t>(index) >= uvs.getSize()) return {0.f, 0.f, 0.f};
    const UvRange& r = m_uvRange[channel != 0 ? 1 : 0];
    const float4 h = half4ToFloat4(uvs[index]);
    // Undoes the normalising of setUvs: with a range of 2 to 6, a stored 0.25 reads as 2 + 0.25 *
    // 4 = 3.
    return {r.m_min.x + h.x * (r.m_max.x - r.m_min.x), r.m_min.y + h.y * (r.m_max.y - r.m_min.y),
            r.m_min.z + h.z * (r.m_max.z - r.m_min.z)};
}

const MaterialNode* PolygonMesh::getMaterial(int i) const
{
    const uint64_t n = m_materials.getSize();
    // A single material answers for any i. Otherwise a negative i becomes a huge unsigned value
    // and fails the range test below, giving null.
    const uint64_t k = n == 1 ? 0 : static_cast<uint64_t>(i);
    return k < n ? static_cast<const MaterialNode*>(m_materials[k]) : nullptr;
}

const Aabb* PolygonMesh::getAabbsForElements() const
{
    {
        RenderMeshState& state = *m_renderMeshState;
        // Held while the boxes are filled, so that threads asking at the same time wait for one
        // fill and then read the same boxes.
        std::lock_guard<std::mutex> lock(state.m_boxLock);
        // Filling the deferred boxes changes the mesh, which is not const;
        // only this view of it is.
        if (state.m_boxesPending) const_cast<PolygonMesh&>(*this).fillFaceBoxes();
        state.m_boxesPending = false;
    }
    // A count that differs from the faces means the boxes were not made, or not for these faces.
    // Null then keeps callers from indexing past the end, and they must test for it.
    return m_aabbsForElements.getSize() == m_faces.getSize() ? m_aabbsForElements.getPtr() : nullptr;
}

const AccBase* PolygonMesh::getAccStructure() const
{
    RenderMeshState& state = *m_renderMeshState;
    // Held through the whole build, so that only one thread builds. The box lock is taken inside
    // this one, so code holding the box lock must not ask for this lock.
    std::lock_guard<std::mutex> lock(state.m_accLock);
    // Without a call to compile nothing is pending, and the result is whatever structure is
    // already there, possibly null.
    if (state.m_accPending && !state.m_accStructure)
    {
        // Building fills in the face boxes when they are missing; the mesh
        // itself is not const, only this view of it.
        auto& self = const_cast<PolygonMesh&>(*this);
        // getAabbsForElements has let go of the box lock by the time it returns, which matters
        // because computeAabbsForElements locks it again and a std::mutex cannot be locked twice
        // by one thread.
        if (!getAabbsForElements()) self.computeAabbsForElements();
        const int n = getNElements();
        std::vector<unsigned> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), 0u);
        auto bvh = std::make_unique<InplaceBVH>();
        if (const Aabb* boxes = getAabbsForElements()) bvh->build(ids.data(), boxes, n);
        state.m_accStructure = std::move(bvh);
    }
    state.m_accPending = false;
    return state.m_accStructure.get();
}

// Nothing is range-checked: i must name a face, and its corner indices must name stored vertices.
void PolygonMesh::getVtx(int i, float4& a, float4& b, float4& c) const
{
    const Face& f = m_faces[i];
    a = m_vtx[f.m_v[0]];
    b = m_vtx[f.m_v[1]];
    c = m_vtx[f.m_v[2]];
}

void PolygonMesh::getVtx4(int i, float4& a, float4& b, float4& c, float4& d) const
{
    getVtx(i, a, b, c);
    // For a finished triangle the fourth index repeats the third, so d equals c.
    d = m_vtx[m_faces[i].m_v[3]];
}

void PolygonMesh::getN(int i, float4& a, float4& b, float4& c) const
{
    const Face& f = m_faces[i];
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    a = getNormal(f.m_n[0], none);
    b = getNormal(f.m_n[1], none);
    c = getNormal(f.m_n[2], none);
}

void PolygonMesh::getN4(int i, float4& a, float4& b, float4& c, float4& d) const
{
    getN(i, a, b, c);
    // Meaningful for quads only: a triangle that finishFaces gave a normal has 0 as its fourth
    // index, which reads the first normal of the mesh.
    d = getNormal(m_faces[i].m_n[3], {0.f, 0.f, 0.f, 0.f});
}

void PolygonMesh::getUv4(int i, float3& a, float3& b, float3& c, float3& d) const
{
    // Faces past the held uv entries get the shared "no uv" entry, so all four results are zero.
    // Unlike getUv, the channel's range is not applied.
    const FaceUvs& f = getFaceUvs(i);
    float3* out[4] = {&a, &b, &c, &d};
    for (int j = 0; j < 4; ++j)
    {
        const int k = f.m_t[j];
        if (k < 0 || static_cast<uint64_t>(k) >= m_uv.getSize())
            *out[j] = {0.f, 0.f, 0.f};
        else
            *out[j] = {float(m_uv[k].x), float(m_uv[k].y), float(m_uv[k].z)};
    }
}

namespace
{
// Folds the corners with min and max, so their order does not matter and turning a face over
// leaves its box unchanged.
Aabb faceBox(const Face& f, const float4* vertices)
{
    Aabb box;
    for (int j = 0; j < f.getNCorners(); ++j)
    {
        const float4& p = vertices[f.m_v[j]];
        for (int a = 0; a < 3; ++a)
        {
            box.m_max[a] = std::max(box.m_max[a], p[a]);
            box.m_min[a] = std::min(box.m_min[a], p[a]);
        }
    }
    return box;
}

void grow(Aabb& into, const Aabb& box)
{
    for (int a = 0; a < 3; ++a)
    {
        into.m_max[a] = std::max(into.m_max[a], box.m_max[a]);
        into.m_min[a] = std::min(into.m_min[a], box.m_min[a]);
    }
}
} // namespace

// Works in two parallel passes: one counts the faces without normals, the other finishes each face
// using only its own block's counter and box. Vertex indices must already be valid, since only uv
// indices are checked here.
bool PolygonMesh::finishFaces(Aabb* bounds)
{
    const int nUv = getNUv(0);
    const int nUv1 = getNUv(1);
    const bool hasChannel1 = hasUv1();
    const int64_t n = static_cast<int64_t>(m_faces.getSize());
    Face* faces = m_faces.getPtr();
    FaceUvs* uvs = m_faceUvs.getPtr();
    // The uv array may be shorter than the face array; faces past its end are finished with a null
    // uv pointer.
    const int64_t heldUvs = static_cast<int64_t>(std::min(m_faceUvs.getSize(), m_faces.getSize()));
    // A face that needs a normal of its own takes the next new entry at the
    // end of the normals, in face order. The faces are finished in blocks:
    // each block counts its faces without normals first, so that it knows
    // its first new entry, and the blocks then run independently.
    const int64_t blockSize = n >= kParallelFaces ? kFinishBlock : std::max<int64_t>(n, 1);
    // Rounds up: 70000 faces in blocks of 16384 make 5 blocks, the last with 4464 faces. An empty
    // mesh has no blocks.
    const int64_t blocks = (n + blockSize - 1) / blockSize;
    std::vector<int64_t> first(static_cast<size_t>(blocks) + 1, 0);
    std::vector<Aabb> boxes(bounds ? static_cast<size_t>(blocks) : 0);
    const float4* vertices = m_vtx.getPtr();
    parallelBlocks(blocks, [&](int64_t b) {
        const Face* begin = faces + b * blockSize;
        const Face* end = faces + std::min(n, (b + 1) * blockSize);
        // Each count goes one slot further on, so that the running sum gives starting offsets.
        // Counts 3, 0, 2 are stored as {0, 3, 0, 2} and become {0, 3, 3, 5}: the third block
        // starts at 3, and 5 is the total.
        first[static_cast<size_t>(b) + 1] =
            std::count_if(begin, end, [](const Face& f) { return f.m_n[0] == Face::kNone; });
    });
    std::partial_sum(first.begin(), first.end(), first.begin());
    const int64_t base = static_cast<int64_t>(m_n.getSize());
    // The normals grow once, before the second pass, because growing them inside a block could
    // move entries that other blocks are using. The limit is there because faces hold their normal
    // indices as int32_t.
    const int64_t added = first.back();
    // Without room for the new normals the faces that need one are left as
    // they are (and unfinished), as when one could not be appended.
    const bool room = added == 0 || (base + added <= INT32_MAX &&
                                     m_n.setSize(static_cast<uint64_t>(base + added), true));

    const auto finish = [&](Face& f, FaceUvs* t, int64_t& next) {
        const bool triangle = f.m_type == FACE_TRIANGLE;
        // Taken from the winding as supplied, before any turn below.
        const float4 g = faceNormal(m_vtx[f.m_v[0]], m_vtx[f.m_v[1]], m_vtx[f.m_v[2]]);
        if (f.m_n[0] == Face::kNone)
        {
            // No normals: the face's own, shared by its corners.
            if (!room) return;
            // This branch must use the same test as the counting pass; otherwise a block would run
            // past its share and overwrite the next block's normals.
            const int32_t k = static_cast<int32_t>(next++);
            m_n[static_cast<uint64_t>(k)] = make_half4(g.x, g.y, g.z, 0.f);
            if (triangle)
                f.m_n[0] = f.m_n[1] = f.m_n[2] = k, f.m_n[3] = 0;
            else if (f.m_type == FACE_QUAD)
                f.m_n[0] = f.m_n[1] = f.m_n[2] = f.m_n[3] = k;
        }
        else if (dot3(getNormal(f.m_n[0], g), g) < 0.f && dot3(getNormal(f.m_n[1], g), g) < 0.f &&
                 dot3(getNormal(f.m_n[2], g), g) < 0.f)
        {
            // Every supplied normal opposes the winding: turn the face over
            // (the second uv set keeps its order).
            if (triangle)
            {
                // Exchanging the outer corners reverses a triangle while the middle one stays.
                // Normals and uvs move along, so each position keeps its own.
                std::swap(f.m_v[0], f.m_v[2]);
                std::swap(f.m_n[0], f.m_n[2]);
                if (t) std::swap(t->m_t[0], t->m_t[2]);
            }
            else
            {
                // Corners (0, 1, 2, 3) become (3, 2, 1, 0).
                std::reverse(f.m_v, f.m_v + 4);
                std::reverse(f.m_n, f.m_n + 4);
                if (t) std::reverse(t->m_t, t->m_t + 4);
            }
        }
        // Has to follow the swap, or the fourth index would repeat the corner that was third
        // before it.
        if (triangle) f.m_v[3] = f.m_v[2];
        if (!t) return;
        clampUvIndices(t->m_t, triangle ? 3 : 4, nUv);
        if (hasChannel1) clampUvIndices(t->m_t1, triangle ? 3 : 4, nUv1);
    };
    parallelBlocks(blocks, [&](int64_t b) {
        // With 100 normals at the start and an offset of 3, this block's first new normal is entry
        // 103.
        int64_t next = base + first[static_cast<size_t>(b)];
        const int64_t end = std::min(n, (b + 1) * blockSize);
        for (int64_t i = b * blockSize; i < end; ++i) finish(faces[i], i < heldUvs ? uvs + i : nullptr, next);
        if (bounds)
        {
            Aabb& box = boxes[static_cast<size_t>(b)];
            // Each block grows a box of its own, so the threads share none; they are merged after
            // all blocks are done.
            for (int64_t i = b * blockSize; i < end; ++i) grow(box, faceBox(faces[i], vertices));
        }
    });
    if (bounds)
    {
        bounds->reset();
        for (const Aabb& box : boxes) grow(*bounds, box);
    }
    return room;
}

void PolygonMesh::finishLoading() { finishFaces(nullptr); }

void PolygonMesh::finishAndDeferAabbs()
{
    RenderMeshState& state = *m_renderMeshState;
    // The early return relies on this flag, which fit and setUvs clear when they change what a
    // finish depends on.
    if (state.m_facesFinished)
    {
        // The faces and their boxes (filled or still pending) are as they
        // were; only the local box, which copying the source's placement
        // overwrites, is set again.
        m_aabb = state.m_finishedBox;
        return;
    }
    Aabb box;
    const bool finished = finishFaces(&box);
    m_aabb = box;
    state.m_finishedBox = box;
    // When the new normals could not be stored the flag stays false, and the next call tries the
    // finish again.
    state.m_facesFinished = finished;
    std::lock_guard<std::mutex> lock(state.m_boxLock);
    state.m_boxesPending = true;
}

void PolygonMesh::computeAabbsForElements()
{
    {
        std::lock_guard<std::mutex> lock(m_renderMeshState->m_boxLock);
        // Boxes made now replace any deferred ones. The lock covers just the flag and is free
        // again before the parallel work starts.
        m_renderMeshState->m_boxesPending = false;
    }
    m_aabb.reset();
    // On failure the local box stays reset.
    if (!m_aabbsForElements.setSize(m_faces.getSize(), false)) return;
    // Block boxes grown in block order give the box a face-by-face pass
    // gives.
    const int64_t n = static_cast<int64_t>(m_faces.getSize());
    const int64_t block = n >= kParallelFaces ? kFinishBlock : std::max<int64_t>(n, 1);
    const int64_t blocks = (n + block - 1) / block;
    std::vector<Aabb> boxes(static_cast<size_t>(blocks));
    const Face* faces = m_faces.getPtr();
    const float4* vertices = m_vtx.getPtr();
    Aabb* out = m_aabbsForElements.getPtr();
    parallelBlocks(blocks, [&](int64_t b) {
        const int64_t end = std::min(n, (b + 1) * block);
        Aabb& box = boxes[static_cast<size_t>(b)];
        for (int64_t i = b * block; i < end; ++i)
        {
            out[i] = faceBox(faces[i], vertices);
            grow(box, out[i]);
        }
    });
    for (const Aabb& box : boxes) grow(m_aabb, box);
}

// Runs with the box lock held by getAabbsForElements, so it must not take that lock. It leaves the
// local box alone, which a const read should not alter.
void PolygonMesh::fillFaceBoxes()
{
    if (!m_aabbsForElements.setSize(m_faces.getSize(), false)) return;
    const int64_t n = static_cast<int64_t>(m_faces.getSize());
    const int64_t block = n >= kParallelFaces ? kFinishBlock : std::max<int64_t>(n, 1);
    const Face* faces = m_faces.getPtr();
    const float4* vertices = m_vtx.getPtr();
    Aabb* out = m_aabbsForElements.getPtr();
    parallelBlocks((n + block - 1) / block, [&](int64_t b) {
        const int64_t end = std::min(n, (b + 1) * block);
        for (int64_t i = b * block; i < end; ++i) out[i] = faceBox(faces[i], vertices);
    });
}

void PolygonMesh::computeBounds()
{
    m_aabb.reset();
    // The box of the faces' corners, as computeAabbsForElements makes it;
    // a large mesh's in parallel (the box does not depend on the order).
    const int64_t n = static_cast<int64_t>(m_faces.getSize());
    const Face* faces = m_faces.getPtr();
    const float4* vertices = m_vtx.getPtr();
    // Small meshes are done in one loop, without the block boxes.
    if (n < kParallelFaces)
    {
        for (int64_t i = 0; i < n; ++i) grow(m_aabb, faceBox(faces[i], vertices));
        return;
    }
    const int64_t blocks = (n + kFinishBlock - 1) / kFinishBlock;
    std::vector<Aabb> boxes(static_cast<size_t>(blocks));
    parallelBlocks(blocks, [&](int64_t b) {
        const int64_t end = std::min(n, (b + 1) * kFinishBlock);
        Aabb& box = boxes[static_cast<size_t>(b)];
        for (int64_t i = b * kFinishBlock; i < end; ++i) grow(box, faceBox(faces[i], vertices));
    });
    for (const Aabb& box : boxes) grow(m_aabb, box);
}

void PolygonMesh::deferAabbsForElements()
{
    computeBounds();
    std::lock_guard<std::mutex> lock(m_renderMeshState->m_boxLock);
    // The flag makes the next read refill the boxes even if their count already matches the faces,
    // as after vertices have moved.
    m_renderMeshState->m_boxesPending = true;
}

int PolygonMesh::compile()
{
    calculateTangentsIfNeeded();
    RenderMeshState& state = *m_renderMeshState;
    // A caller that did not compute the face boxes gets them (the local box
    // now, the face boxes when first read). The BVH over them is built when
    // it is first asked for: the CPU world traces through embree and never
    // does.
    if (!m_renderMeshState->m_boxesPending && m_aabbsForElements.getSize() != m_faces.getSize())
        deferAabbsForElements();
    std::lock_guard<std::mutex> lock(state.m_accLock);
    // A BVH that already exists is kept, not rebuilt.
    if (!state.m_accStructure) state.m_accPending = true;
    return 0;
}

void PolygonMesh::fit(const Aabb& box)
{
    if (m_vtx.isEmpty()) return;
    Aabb bounds;
    for (const float4& v : m_vtx) bounds.grow(v);
    const float4 e = bounds.getExtent();
    const float4 eb = box.getExtent();
    const float extentMesh = std::max(std::max(e.x, e.y), e.z);
    // The longest side of the mesh is matched to the longest side of the box: a 2 x 4 x 1 mesh and
    // an 8 x 8 x 8 box give a scale of 2, and the mesh becomes 4 x 8 x 2.
    const float extentBox = std::max(std::max(eb.x, eb.y), eb.z);
    // A mesh without extent (one point) is only moved.
    const float s = extentMesh > 0.f ? extentBox / extentMesh : 1.f;
    const float4 cm = bounds.getCenter(), cb = box.getCenter();
    m_renderMeshState->m_facesFinished = false;
    m_aabb.reset();
    for (float4& v : m_vtx)
    {
        v = {(v.x - cm.x) * s + cb.x, (v.y - cm.y) * s + cb.y, (v.z - cm.z) * s + cb.z, 1.f};
        m_aabb.grow(v);
    }
    // Replaces the box grown above from all vertices by one from the corners of faces, so vertices
    // that no face uses no longer count.
    computeAabbsForElements();
}

void PolygonMesh::setUvRange(const float4& minValue, const float4& maxValue, int channel)
{
    UvRange& r = m_uvRange[channel != 0 ? 1 : 0];
    r.m_min = minValue;
    r.m_max = maxValue;
}

void PolygonMesh::setUvs(const void* data, int count, int strideBytes, int components, int channel)
{
    if (count <= 0 || !data) return;
    // The faces' uv indices are checked against the new count when next
    // finished.
    m_renderMeshState->m_facesFinished = false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto item = [&](int k) {
        const float* p = reinterpret_cast<const float*>(bytes + static_cast<ptrdiff_t>(k) * strideBytes);
        float4 v = {0.f, 0.f, 0.f, 0.f};
        // Copying bytes lets the stride put items at addresses that are not aligned for float.
        // Components that are not supplied stay 0.
        for (int c = 0; c < std::min(components, 3); ++c) std::memcpy(&v[c], p + c, sizeof(float));
        return v;
    };
    const int used = std::clamp(components, 0, 3);
    float4 lo = item(0), hi = lo;
    for (int k = 1; k < count; ++k)
    {
        const float4 v = item(k);
        for (int c = 0; c < used; ++c)
        {
            lo[c] = std::min(lo[c], v[c]);
            hi[c] = std::max(hi[c], v[c]);
        }
    }
    setUvRange(lo, hi, channel);
    float4 scale = {1.f, 1.f, 1.f, 1.f};
    // A component with the same value everywhere keeps scale 1, which avoids dividing by 0. The
    // single uv of setDefaultUv is stored as 0 with a range of 0.5 to 0.5, and getUv returns 0.5.
    for (int c = 0; c < used; ++c)
        if (hi[c] != lo[c]) scale[c] = 1.f / (hi[c] - lo[c]);
    Array<half4, 0>& target = channel != 0 ? m_uv1 : m_uv;
    if (!target.setSize(static_cast<uint64_t>(count), false)) return;
    for (int k = 0; k < count; ++k)
    {
        // With values from 2 to 6 the scale is 0.25, so an item of 3 is stored as (3 - 2) * 0.25 =
        // 0.25.
        const float4 v = (item(k) - lo) * scale;
        target[k] = make_half4(v.x, v.y, v.z, v.w);
    }
}

// Only records the result; finishFaces makes the same test for each face and does the turning.
// Both pointers must give three entries.
void PolygonMesh::setLeftHanded(const int32_t* vtxIdx, const int32_t* nIdx)
{
    const float4 g = faceNormal(m_vtx[vtxIdx[0]], m_vtx[vtxIdx[1]], m_vtx[vtxIdx[2]]);
    // An absent normal reads as the face's own, which never opposes it.
    m_leftHanded = dot3(getNormal(nIdx[0], g), g) < 0.f && dot3(getNormal(nIdx[1], g), g) < 0.f &&
                   dot3(getNormal(nIdx[2], g), g) < 0.f;
}

void PolygonMesh::setSubdiv(unsigned level)
{
    // An unchanged level returns early, so the cached render mesh survives.
    if (level == m_subdiv) return;
    m_subdiv = level;
    clearRenderMesh();
}

void PolygonMesh::setBoundaryInterpolation(unsigned rule)
{
    if (rule == m_boundaryInterpolation) return;
    m_boundaryInterpolation = rule;
    clearRenderMesh();
}

void PolygonMesh::setCreaseWeight(float weight)
{
    if (weight == m_creaseWeight) return; // a NaN never compares equal
    m_creaseWeight = weight;
    clearRenderMesh();
}

void PolygonMesh::setDisplacementScaleRange(float minValue, float maxValue)
{
    m_dispScaleMin = minValue;
    m_dispScaleMax = maxValue;
    clearRenderMesh();
}

void PolygonMesh::setAdaptiveSubdParams(const float4& cameraPos, float pixelArea, int subdivisionFactor)
{
    RenderMeshState& s = *m_renderMeshState;
    if (s.m_cameraPos == cameraPos && s.m_pixelArea == pixelArea && s.m_subdivisionFactor == subdivisionFactor)
        return;
    s.m_cameraPos = cameraPos;
    s.m_pixelArea = pixelArea;
    s.m_subdivisionFactor = subdivisionFactor;
    clearRenderMesh();
}

void PolygonMesh::setDisplacementShader(MaterialNode* node)
{
    RenderMeshState& s = *m_renderMeshState;
    if (node == s.m_displacementShader) return;
    // The new shader is referenced before the old one is released, in case the old one held the
    // last other reference to it.
    reference(node);
    release(s.m_displacementShader);
    s.m_displacementShader = node;
    clearRenderMesh();
}

void PolygonMesh::setPortal(const LightBase* light)
{
    // Referencing first keeps the count of a portal set again unchanged.
    reference(light);
    release(m_portal);
    m_portal = light;
    clearRenderMesh();
}

void PolygonMesh::setMaterial(const void* material)
{
    const bool differs = m_materials.isEmpty() || m_materials[0] != material;
    // Must come before clearRenderMesh, which lets go of that separate mesh.
    if (differs && m_renderMesh && m_renderMesh != this && m_subdiv != 0) m_renderMesh->setMaterial(material);
    if (m_materials.getSize() != 1)
    {
        // Sent only when the number of materials changes, and before the array is touched;
        // swapping one single material for another sends nothing from here.
        notify(kDefaultChangeKind);
        const bool wasEmpty = m_materials.isEmpty();
        if (!m_materials.setSize(1)) return;
        if (wasEmpty) m_materials[0] = nullptr;
    }
    m_materials[0] = material;
    clearRenderMesh();
}

void PolygonMesh::setMaterialFace(const void* material, int i)
{
    const uint64_t nFaces = m_faces.getSize();
    if (i < 0 || static_cast<uint64_t>(i) >= nFaces)
        ErrorStruct::processError(__FILE__, __LINE__, "i < m_faces.getSize()",
                                  "cannot set material to non existing face", 4);
    if (m_materials.getSize() != nFaces)
    {
        // Read before the resize, which may move or drop the old entries. With 4 faces and one
        // material A, giving face 2 material B results in A, A, B, A.
        const void* meshMaterial = m_materials.isEmpty() ? nullptr : m_materials[0];
        if (!m_materials.setSize(nFaces)) return;
        std::fill(m_materials.begin(), m_materials.end(), meshMaterial);
    }
    m_materials[static_cast<uint64_t>(i)] = material;
    clearRenderMesh();
}

void PolygonMesh::setDefaultUv()
{
    const float centre[2] = {0.5f, 0.5f};
    // One item of two floats; all corners then refer to entry 0.
    setUvs(centre, 1, sizeof(centre), 2, 0);
    if (holdFaceUvs())
        for (FaceUvs& f : m_faceUvs) f.m_t[0] = f.m_t[1] = f.m_t[2] = f.m_t[3] = 0;
    clearRenderMesh();
}

bool PolygonMesh::holdFaceUvs()
{
    // With 3 entries held for 5 faces, entries 3 and 4 are added as "no uv"; entries beyond the
    // last face are cut off.
    const uint64_t held = m_faceUvs.getSize(), n = m_faces.getSize();
    if (held == n) return true;
    if (!m_faceUvs.setSize(n, true)) return false;
    // Faces added since the uvs were last held have none.
    if (held < n) std::fill(m_faceUvs.begin() + held, m_faceUvs.end(), kNoFaceUvs);
    return true;
}

Array<FullFace, 0> PolygonMesh::getFullFaces() const
{
    Array<FullFace, 0> out;
    // The array is the return value and leaves no room for a failure flag, hence the exception.
    if (!out.setSize(m_faces.getSize(), false)) throw std::bad_alloc();
    for (uint64_t i = 0; i < m_faces.getSize(); ++i)
        out[i] = fullFace(m_faces[i], getFaceUvs(static_cast<int>(i)), getFaceLight(static_cast<int>(i)));
    return out;
}

bool PolygonMesh::setElementLight(int i, int32_t light)
{
    // Clearing the light of a face that does not exist counts as done; setting one fails.
    if (i < 0 || static_cast<uint64_t>(i) >= m_faces.getSize()) return light == Face::kNone;
    const uint64_t k = static_cast<uint64_t>(i), held = m_faceLights.getSize();
    if (k >= held)
    {
        // Nothing is stored for "no light" past the end, so a mesh without lights holds no
        // entries. Setting light 7 on face 3 of such a mesh stores three empty entries and then
        // the 7.
        if (light == Face::kNone) return true;
        if (!m_faceLights.setSize(k + 1, true)) return false;
        std::fill(m_faceLights.begin() + held, m_faceLights.end(), Face::kNone);
    }
    m_faceLights[k] = light;
    return true;
}

bool PolygonMesh::setFullFaces(const FullFace* faces, uint64_t n)
{
    m_faceUvs.clear();
    m_faceLights.clear();
    // Out of memory part way, the mesh holds no faces rather than faces
    // without their uvs or lights.
    const auto fail = [this] {
        m_faces.clear();
        m_faceUvs.clear();
        m_faceLights.clear();
        return false;
    };
    if (!m_faces.setSize(n, false)) return fail();
    bool anyUv = false;
    FaceUvs uvs;
    for (uint64_t i = 0; i < n; ++i)
        if (splitFace(faces[i], m_faces[i], uvs)) anyUv = true;
    // Runs from the last face down, so the lights are sized once, by the highest lit face; going
    // up would resize at each further one. The test before the decrement also ends the loop
    // correctly for n = 0, as i is unsigned.
    for (uint64_t i = n; i-- > 0;)
        if (!setElementLight(static_cast<int>(i), faces[i].m_lightIdx)) return fail();
    if (!anyUv) return true;
    if (!holdFaceUvs()) return fail();
    Face face;
    // The faces are split a second time for their uvs alone, since only the first pass could tell
    // whether any need holding.
    for (uint64_t i = 0; i < n; ++i) splitFace(faces[i], face, m_faceUvs[i]);
    return true;
}

bool PolygonMesh::pushFullFace(const FullFace& face)
{
    Face f;
    FaceUvs uvs;
    const bool uv = splitFace(face, f, uvs);
    if (!uv && m_faceUvs.isEmpty())
    {
        if (!m_faces.pushBack(f)) return false;
    }
    else
    {
        // holdFaceUvs first fills in entries for the earlier faces, so that the new uvs land at
        // the same index as the new face.
        if (!holdFaceUvs() || !m_faceUvs.pushBack(uvs)) return false;
        if (!m_faces.pushBack(f))
        {
            // Takes back the uv entry just added, so that uvs and faces match again.
            m_faceUvs.setSize(m_faces.getSize());
            return false;
        }
    }
    // The light comes last because setElementLight accepts only a face that is already stored.
    if (setElementLight(static_cast<int>(m_faces.getSize() - 1), face.m_lightIdx)) return true;
    // The face goes again with its uvs.
    m_faces.setSize(m_faces.getSize() - 1);
    if (m_faceUvs.getSize() > m_faces.getSize()) m_faceUvs.setSize(m_faces.getSize());
    return false;
}

void PolygonMesh::clearRenderMesh()
{
    // When the mesh renders as itself it holds no reference to itself, so there is none to give
    // back.
    if (m_renderMesh && m_renderMesh != this) m_renderMesh->removeReference();
    m_renderMesh = nullptr;
    // The mesh's own faces stay as they were finished: the setters that
    // drop the render mesh change how it is derived, not the faces.
    m_renderMeshState->m_processed = false;
}
} // namespace Tarnel
