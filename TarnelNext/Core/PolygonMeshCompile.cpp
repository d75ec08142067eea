// PolygonMesh::compile: subdivision hand-off with the camera's adaptive
// level, displacement, flat normals, the per-triangle boxes, the BVH through
// the build cache and the hardware BVH.
#include "Core/PolygonMesh.h"

#include "Common/CacheIo.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/PolygonMeshImpl.h"
#include "RayCast/Bvh4.h"
#include "RayCast/FatBVH.h"

#include <Base/Error.h>
#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace TarnelNext
{
namespace
{
// The trailer stored after the node block of a cached mesh BVH: a format
// version and the leaf count the block was built over. A block whose trailer
// differs is a miss.
struct MeshBvhCacheTrailer
{
    uint32_t m_version;
    uint32_t m_leafCount;
};
// Goes into both the key and the trailer, so raising it turns blocks stored under the old number
// into misses. It has to rise when the node layout or the leaf order of buildBvh() changes.
constexpr uint32_t kMeshBvhCacheVersion = 1;

// The key block hashed with the boxes: the face count, the box count and
// the format version, so that equal boxes of a different layout never meet.
struct MeshBvhCacheKey
{
    uint32_t m_version;
    // Four boxes can come from four triangles or from two quads; the face count, 4 against 2,
    // tells them apart.
    uint32_t m_faceCount;
    // The struct is hashed as raw bytes. Two 32-bit fields before a 64-bit one leave no padding,
    // whose undefined content could give the same mesh a different key each time.
    uint64_t m_boxCount;
};

Aabb meshCompileTriangleBox(const float4& a, const float4& b, const float4& c)
{
    Aabb box;
    box.grow(a);
    box.grow(b);
    box.grow(c);
    // The boxes are hashed byte for byte for the cache key, so w goes back to the empty interval
    // instead of keeping what the corners carried there.
    box.m_max.w = -FLT_MAX;
    box.m_min.w = FLT_MAX;
    return box;
}

} // namespace

// Turns the longest projected edge of the unrefined mesh into a subdivision level. The result
// never exceeds the stored level and may be negative; compile() subdivides only above 0.
int PolygonMesh::adaptiveSubdLevel() const
{
    const PolygonMeshState& s = *m_state;
    const int stored = static_cast<int>(s.m_subdLevel);
    const Camera* camera = s.m_camera;
    if (!camera) return stored;
    float4 fov;
    camera->getF4("fov", fov);
    const float4 c = invTransform(camera->getTranslation(0));
    const float4 qc = camera->getQuaternion(0);
    const float4 qm = Tarnel::qtConjugate(getQuaternion(0));
    const float4 scale = getScale(0);
    // The dot product of a scaled and rotated offset with a view axis equals that of the plain
    // offset with the axis rotated back and then scaled. So the scale multiplies here, and the
    // vertices are used as stored.
    auto axis = [&](float x, float y, float z) {
        const float4 r = Tarnel::qtRotate(qm, Tarnel::qtRotate(qc, float4{x, y, z, 0.f}));
        return float4{r.x * scale.x, r.y * scale.y, r.z * scale.z, 0.f};
    };
    const float4 X = axis(1.f, 0.f, 0.f), Y = axis(0.f, 1.f, 0.f), F = axis(0.f, 0.f, -1.f);

    float m = 0.f;
    const int faces = getNElements();
    for (int f = 0; f < faces; ++f)
    {
        float4 p[3];
        getVtx(f, p[0], p[1], p[2]);
        float x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k)
        {
            const float4 d = p[k] - c;
            x[k] = Tarnel::dot3(X, d);
            y[k] = Tarnel::dot3(Y, d);
            z[k] = Tarnel::dot3(F, d);
        }
        if (z[0] < 0.f && z[1] < 0.f && z[2] < 0.f) continue;
        float u[3], v[3];
        for (int k = 0; k < 3; ++k)
        {
            u[k] = x[k] / z[k];
            v[k] = y[k] / z[k];
        }
        for (int k = 0; k < 3; ++k)
        {
            const int n = (k + 1) % 3;
            const float du = u[k] - u[n], dv = v[k] - v[n];
            const float d2 = du * du + dv * dv;
            // A corner on the camera plane projects to infinity; it says
            // nothing about the face's size on screen.
            if (std::isfinite(d2)) m = std::max(m, d2);
        }
    }
    LogWriter& log = LogWriter::getInstance();
    // m stays 0 when no face lies in front of the camera. Without this return log2(0) would be
    // infinite, and the fallback below would pick the full stored level for a mesh that is out of
    // view.
    if (m == 0.f)
    {
        log.print(LOG_DEBUG, "SubdivLevel adjusted to %d from %d\n", 0, stored);
        return 0;
    }
    // 2 tan(fov / 2) is the image extent at depth 1, so the quotient is the edge as a fraction of
    // the image. Half the image with a cap ratio of 0.125 gives log2(0.5 / 0.125) + 1 = 3.
    const double level = std::log2(std::sqrt(double(m)) / (2.0 * std::tan(0.5 * double(fov.x))) /
                                   double(s.m_subdivAutoCapRatio)) +
                         1.0;
    // The clamp keeps the cast within int, and the cast truncates: 2.9 becomes level 2. A cap
    // ratio of 0 makes the value infinite and keeps the stored level.
    int adapted = std::isfinite(level) ? static_cast<int>(std::clamp(level, -64.0, 64.0)) : stored;
    adapted = std::min(adapted, stored);
    log.print(LOG_DEBUG, "SubdivLevel adjusted to %d from %d\n", std::max(adapted, 0), stored);
    return adapted;
}

// Fills m_aabbs in the order buildBvh() gives its leaves. For a triangle followed by two quads,
// boxes 0 to 2 hold the first triangles of the faces, box 3 the second triangle of face 1 and box
// 4 that of face 2.
void PolygonMesh::computeTriangleBoxes()
{
    const int faces = getNElements();
    Aabb local;
    TN_ASSERT(m_aabbs.setSize(static_cast<uint64_t>(std::max(faces, 0)), false) || faces == 0, "out of memory", -2);
    for (int f = 0; f < faces; ++f)
    {
        float4 a, b, c, d;
        getVtx4(f, a, b, c, d);
        const Aabb first = meshCompileTriangleBox(a, b, c);
        m_aabbs[static_cast<uint64_t>(f)] = first;
        local.grow(first);
        if (getElemType(f) != kTriangle)
        {
            const Aabb second = meshCompileTriangleBox(c, d, a);
            TN_ASSERT(m_aabbs.pushBack(second), "out of memory", -2);
            local.grow(second);
        }
    }
    local.m_max.w = -FLT_MAX;
    local.m_min.w = FLT_MAX;
    m_localAabb = local;
}

// Needs the boxes of computeTriangleBoxes() and a released m_bvh, because the pointer is
// overwritten at the end.
void PolygonMesh::buildBvh(const Options* options)
{
    const int faces = getNElements();
    const uint64_t boxes = m_aabbs.getSize();
    CacheIo* cache = options && faces > kCacheFaceCount ? options->m_cacheIo.get() : nullptr;
    std::string key;
    if (cache)
    {
        const MeshBvhCacheKey keyBlock{kMeshBvhCacheVersion, static_cast<uint32_t>(faces), boxes};
        CacheIo::getFileName(key, m_aabbs.getPtr(), boxes * sizeof(Aabb), &keyBlock, sizeof keyBlock, "geo_",
                             nullptr);
    }

    FatBVH* bvh = new FatBVH();
    bool ready = false;
    if (cache)
    {
        CacheIo::DataMash loaded;
        if (cache->load(key, loaded) && loaded.m_bytes.getSize() > sizeof(MeshBvhCacheTrailer))
        {
            const uint64_t blockBytes = loaded.m_bytes.getSize() - sizeof(MeshBvhCacheTrailer);
            MeshBvhCacheTrailer trailer;
            std::memcpy(&trailer, loaded.m_bytes.getPtr() + blockBytes, sizeof trailer);
            ready = trailer.m_version == kMeshBvhCacheVersion && trailer.m_leafCount == boxes &&
                    bvh->load(loaded.m_bytes.getPtr(), blockBytes, true);
        }
    }
    if (!ready)
    {
        // Leaves in the order of the boxes: each face's first triangle, then
        // the second triangles of the quads in face order.
        Tarnel::Array<FatBVH::LeafNode> leaves;
        if (!leaves.setSize(boxes, false) && boxes)
        {
            // The assertion throws, and nothing else holds the new BVH yet, so its reference is
            // dropped first.
            bvh->removeReference();
            TN_ASSERT(false, "out of memory", -2);
        }
        uint64_t second = static_cast<uint64_t>(std::max(faces, 0));
        for (int f = 0; f < faces; ++f)
        {
            const int4 i = getIndices(INDEX_VTX, f);
            leaves[static_cast<uint64_t>(f)] = {static_cast<uint32_t>(f), static_cast<uint32_t>(i.x),
                                                static_cast<uint32_t>(i.y), static_cast<uint32_t>(i.z)};
            if (getElemType(f) != kTriangle)
                leaves[second++] = {static_cast<uint32_t>(f) | BVH_SECOND_TRI, static_cast<uint32_t>(i.z),
                                    static_cast<uint32_t>(i.w), static_cast<uint32_t>(i.x)};
        }
        // An empty mesh keeps an empty BVH; any other failure is memory.
        if (!bvh->build(leaves.getPtr(), m_aabbs.getPtr(), static_cast<int>(boxes), true) && boxes)
        {
            bvh->removeReference();
            TN_ASSERT(false, "mesh BVH build failed", -2);
        }
        if (cache && bvh->getNodeBytes())
        {
            const MeshBvhCacheTrailer trailer{kMeshBvhCacheVersion, static_cast<uint32_t>(boxes)};
            cache->store(key, bvh->getNodePtr(), bvh->getNodeBytes(), &trailer, sizeof trailer);
        }
    }
    m_state->m_bvh = bvh;
}

void PolygonMesh::buildHardwareBvh()
{
    PolygonMeshState& s = *m_state;
    if (!s.m_bvh || s.m_bvh->getNodeBytes() == 0 || m_aabbs.isEmpty()) return;
    s.m_bvh2Bvh4NodesIdxMap.clear();
    Bvh4ShapeMaps scratch;
    auto* bvh4 = new Bvh4<FatBVH>(s.m_bvh, getXformId(), false, m_aabbs.getPtr(), s.m_bvh2Bvh4NodesIdxMap, scratch,
                                  this, true);
    s.m_bvh4 = bvh4;
    s.m_bvh4Nodes = bvh4->getTotalNodes();
}

// A subdivided mesh builds nothing of its own: the refined mesh is compiled in its place. When the
// level comes out at 0 or below, or the subdivision fails, control falls through and the unrefined
// mesh is displaced and built instead.
int PolygonMesh::compile(const Options* options)
{
    PolygonMeshState& s = *m_state;
    if (s.m_subdLevel > 0)
    {
        // While a refined mesh is set the camera is not consulted again, so the adaptive level
        // stays as first chosen.
        if (s.m_refinedMesh) return s.m_refinedMesh->compile(options);
        int level = static_cast<int>(s.m_subdLevel);
        if (s.m_subdivAutoCapRatio < 1.f && s.m_camera && s.m_camera->getData().m_type == CAM_PERSP)
            level = adaptiveSubdLevel();
        PolygonMesh* refined = level > 0 ? subdivideMeshForCompile(this, level) : nullptr;
        if (level > 0 && !refined)
            LogWriter::getInstance().print(LOG_DEBUG, "OsdUtils::subdivideUniform() failed : %s\n", getName());
        if (refined)
        {
            setRefinedMesh(refined);
            // applyDisplacement() of the refined mesh reads that mesh's own first material,
            // material system and scale range, so they are handed over before its compile().
            if (!m_materials.isEmpty()) refined->setMaterial(m_materials[0]);
            refined->setMaterialSystemForDisplacement(m_materialSystem);
            refined->setDisplacementScaleRange(s.m_displacementScaleMin, s.m_displacementScaleMax);
            return refined->compile(options);
        }
    }

    // Has to precede the counter test: it reports moved vertices through countChange(), and a BVH
    // of the old surface could otherwise be kept.
    if (!s.m_refinedMesh) applyDisplacement(options);
    if (s.m_bvh)
    {
        if (s.m_compiledCounter == *s.m_changeCounter) return 0;
        s.m_bvh->removeReference();
        s.m_bvh = nullptr;
    }
    if (s.m_bvh4)
    {
        s.m_bvh4->removeReference();
        s.m_bvh4 = nullptr;
        s.m_bvh4Nodes = 0;
        s.m_bvh2Bvh4NodesIdxMap.clear();
    }

    if (m_normals.isEmpty() || m_indexBuffers[INDEX_NORMAL].isEmpty()) PolygonMeshImpl::computeNormal(this);
    computeTriangleBoxes();
    buildBvh(options);
    if (options && options->m_useRtHw) buildHardwareBvh();
    // Read after the steps that may change the mesh, so that the test above compares with the
    // state this BVH was built from.
    s.m_compiledCounter = *s.m_changeCounter;
    return 0;
}
} // namespace TarnelNext
