// The contour integrator on the OpenCL device: two boxes compiled through
// the integrator, one pass rendered into object-id, material-index and
// normal AOVs, merged as the dispatcher merges them, and outlined by the
// post pass. The ids and normals are checked against the boxes traced on
// the host through the kernels' pinhole, the outline against the post pass
// run on those host AOVs.
#include "../RayCast/RayCastSceneFixture.h"
#include "KvnTestSupport.h"

#include "Common/DeviceExt.h"
#include "Common/FrameBufferHost.h"
#include "Common/KeyHash.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/KzrBackend.h"
#include "Core/MergeImpl.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/ContourPostPass.h"
#include "Integrator/IntegratorGpu/IntegratorGpuContour.h"
#include "Common/FileCache.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"

#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

namespace contourdevicetest
{
namespace
{
using namespace TarnelNext;
using ContourDeviceFrameBuffer = FrameBufferHostBase<float4, f4_f4>;

constexpr int kRes = 64;
constexpr int kTileCount = (kRes / 16) * (kRes / 16);
constexpr float kFov = 0.6f;
constexpr float kDistance = 6.f;

struct ContourBox
{
    float c[3];
    float h;
    uint16_t uid;
};
// Two boxes side by side, the right one further away.
constexpr ContourBox kBoxes[2] = {{{-0.8f, 0.f, 0.f}, 0.6f, 1}, {{0.8f, 0.1f, -0.5f}, 0.5f, 2}};

void boxMesh(PolygonMesh* mesh, const ContourBox& b)
{
    std::vector<float> v;
    for (int k = 0; k < 8; ++k)
        v.insert(v.end(), {b.c[0] + (k & 1 ? b.h : -b.h), b.c[1] + (k & 2 ? b.h : -b.h), b.c[2] + (k & 4 ? b.h : -b.h)});
    // Outward-facing quads.
    const std::vector<int32_t> idx = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    const std::vector<int32_t> counts(6, 4);
    mesh->vertices().setSize(v.size());
    for (size_t k = 0; k < v.size(); ++k) mesh->vertices()[k] = v[k];
    mesh->setIndices(PolygonMesh::INDEX_VTX, idx.data(), counts.data(), 6, 4);
    mesh->setUid(b.uid);
    mesh->computeLocalAabb();
    raycasttest::CastScene::buildBvh(mesh);
}

// The nearest box along the ray of pixel (px, py) through the kernels'
// pinhole without jitter (the pixel's corner: film (i - res / 2) d, looking
// down -z): its uid and face normal, or uid 0 for a miss. Rays within
// `margin` of an edge report -2.
int traceBox(int px, int py, float normal[3], double margin)
{
    const double d = 2.0 * std::tan(kFov * 0.5) / kRes;
    const double dir[3] = {d * (px - kRes / 2), d * (py - kRes / 2), -1.0};
    const double o[3] = {0, 0, kDistance};
    double best = 1e30;
    int uid = 0;
    for (const ContourBox& b : kBoxes)
    {
        double t0 = -1e30, t1 = 1e30;
        int axis = -1;
        for (int a = 0; a < 3; ++a)
        {
            const double lo = (b.c[a] - b.h - o[a]) / dir[a], hi = (b.c[a] + b.h - o[a]) / dir[a];
            const double n = std::min(lo, hi), f = std::max(lo, hi);
            if (n > t0) t0 = n, axis = a;
            t1 = std::min(t1, f);
        }
        // Near the silhouette or an edge the sampled ray may land either side.
        const bool hit = t0 <= t1 && t0 > 0;
        if (std::fabs(t1 - t0) < margin * t0)
            return -2;
        if (hit && t0 < best)
        {
            best = t0;
            uid = b.uid;
            for (int a = 0; a < 3; ++a) normal[a] = 0.f;
            normal[axis] = dir[axis] > 0 ? -1.f : 1.f;
            // A ray close to the edge between two faces.
            double second = -1e30;
            for (int a = 0; a < 3; ++a)
                if (a != axis)
                {
                    const double lo = (b.c[a] - b.h - o[a]) / dir[a], hi = (b.c[a] + b.h - o[a]) / dir[a];
                    second = std::max(second, std::min(lo, hi));
                }
            if (std::fabs(t0 - second) < margin * t0)
                return -2;
        }
    }
    return uid;
}

// The engine's material system with its default material; the scene has no
// textures to upload.
class ContourMaterials : public MaterialSystem
{
public:
    ContourMaterials() : MaterialSystem(nullptr, nullptr) {}
    bool compileTexture(const kvn::Device*, const NodeFactory*, Tarnel::DeviceMemManager*, ObjToMemSegment<Node>&,
                        const Tarnel::Array<TextureBase*>&, FileCache*, bool) override
    {
        return true;
    }
};

class ContourDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

struct ContourNodeRefs
{
    ~ContourNodeRefs()
    {
        for (Node* n : m_nodes)
            if (n) n->removeReference();
    }
    std::vector<Node*> m_nodes;
};

TEST_F(ContourDevice, TwoBoxesIdsNormalsAndOutline)
{
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    NodeFactory factory;
    ContourMaterials materials;
    DeviceExt entry(m_device.release());
    Scene scene;
    ContourNodeRefs refs;
    auto* a = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    auto* b = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    auto* camera = dynamic_cast<Camera*>(factory.create(2, 0));
    refs.m_nodes = {a, b, camera};
    ASSERT_TRUE(a && b && camera);
    boxMesh(a, kBoxes[0]);
    boxMesh(b, kBoxes[1]);
    camera->setTranslation({0.f, 0.f, kDistance, 0.f}, 0);
    camera->setF4("fov", {kFov, 0.f, 0.f, 0.f});

    auto world = std::make_unique<WorldGpu>(&materials, &factory, &entry);
    IntegratorGpuContour contour(&factory, &entry);
    ASSERT_TRUE(contour.isReady());
    std::unordered_set<void*> set{a, b, camera};
    uint32_t counts[WorldBase::kKindCount];
    const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFFu, counts);
    ASSERT_TRUE(world->update(&contour, &scene, list, counts, 0xFFFFFFFFu, nullptr, nullptr));

    ContourDeviceFrameBuffer colour, ids, matIds, normals;
    for (ContourDeviceFrameBuffer* fb : {&colour, &ids, &matIds, &normals})
    {
        fb->setSize(kRes, kRes);
        fb->clear();
    }
    Options options;
    options.m_iterations = 4;
    // Pixel centres only, so the host trace is the reference.
    options.m_internalParameters[keyHash("contour.antialiasing")] = -1.0f;
    options.insertAov(8, &ids);
    options.insertAov(3, &matIds);
    options.insertAov(6, &normals);
    const RenderTarget target{kRes, kRes, 0, 0, &colour};
    ASSERT_EQ(contour.renderPre(target, options), 1);
    options.m_iterations = 1;
    contour.prepare(camera, world.get());
    contour.copySampleCount(0, {kRes, kRes});
    std::vector<int2> tiles;
    for (int y = 0; y < kRes; y += 16)
        for (int x = 0; x < kRes; x += 16) tiles.push_back({x, y});
    contour.renderTiles(camera, world.get(), {kRes, kRes}, {kRes, kRes}, tiles.data(), kTileCount, options, nullptr);
    for (auto [fb, channel] : {std::pair{&ids, 8u}, {&matIds, 3u}, {&normals, 6u}})
    {
        IntegratorBase::BufferSet* s = contour.getAovBufferSet(fb);
        ASSERT_NE(s, nullptr);
        s->copyToBackBuffer();
        s->readback();
        kvn::DeviceUtils::waitForCompletion(entry.getDevice());
        mergeImpl(fb, {kRes, kRes}, tiles.data(), s->m_host.getPtr(), channel, options, kTileCount, 16);
    }

    // Ids and normals against the host trace.
    ContourDeviceFrameBuffer hostColour, hostIds, hostMaterials, hostNormals;
    for (ContourDeviceFrameBuffer* fb : {&hostColour, &hostIds, &hostMaterials, &hostNormals})
    {
        fb->setSize(kRes, kRes);
        fb->clear();
    }
    int compared = 0, hits = 0;
    for (int y = 0; y < kRes; ++y)
        for (int x = 0; x < kRes; ++x)
        {
            const size_t p = size_t(y) * kRes + x;
            float n[3] = {0, 0, 0};
            const int uid = traceBox(x, y, n, 0.02);
            const float4 got = ids.begin()[p];
            if (uid == -2)
            {
                // Undecided rays: the device's own answer stands in.
                hostIds.begin()[p] = got;
                hostNormals.begin()[p] = normals.begin()[p];
                hostMaterials.begin()[p] = matIds.begin()[p];
                continue;
            }
            ++compared;
            EXPECT_EQ(got.x, float(uid)) << x << "," << y;
            hostIds.begin()[p] = {float(uid), 0, 0, 0};
            hostMaterials.begin()[p] = matIds.begin()[p];
            if (uid > 0)
            {
                ++hits;
                const float4 g = normals.begin()[p];
                EXPECT_NEAR(g.x, (n[0] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                EXPECT_NEAR(g.y, (n[1] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                EXPECT_NEAR(g.z, (n[2] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                hostNormals.begin()[p] = {(n[0] + 1.f) * 0.5f, (n[1] + 1.f) * 0.5f, (n[2] + 1.f) * 0.5f, 0.f};
            }
        }
    EXPECT_GT(compared, kRes * kRes * 3 / 4);
    EXPECT_GT(hits, 300);

    // The outline of the device AOVs equals the post pass on the host AOVs.
    contour.renderPost(target, options);
    Options hostOptions;
    hostOptions.m_internalParameters = options.m_internalParameters;
    hostOptions.insertAov(8, &hostIds);
    hostOptions.insertAov(3, &hostMaterials);
    hostOptions.insertAov(6, &hostNormals);
    extractContour({kRes, kRes, 0, 0, &hostColour}, hostOptions, nullptr);
    int dark = 0;
    for (size_t p = 0; p < size_t(kRes) * kRes; ++p)
    {
        ASSERT_EQ(colour.beginCounter()[p], 1u);
        EXPECT_NEAR(colour.begin()[p].x, hostColour.begin()[p].x, 1e-6f) << p % kRes << "," << p / kRes;
        dark += colour.begin()[p].x < 1.0f;
    }
    // The silhouettes and the visible creases draw lines.
    EXPECT_GT(dark, 100);
}
} // namespace
} // namespace contourdevicetest
