// The contour integrator on the OpenCL device: two boxes compiled through
// the integrator, one pass rendered into object-id, material-index and
// normal AOVs, merged as the dispatcher merges them, and outlined by the
// post pass. The ids and normals are checked against the boxes traced on
// the host through the kernels' pinhole, the outline against the post pass
// run on those host AOVs.
#include "../RayCast/RayCastSceneFixture.h"
#include "Integrator/PathSceneFixture.h"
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

std::vector<float> boxVertices(const ContourBox& b)
{
    std::vector<float> v;
    for (int k = 0; k < 8; ++k)
        v.insert(v.end(), {b.c[0] + (k & 1 ? b.h : -b.h), b.c[1] + (k & 2 ? b.h : -b.h), b.c[2] + (k & 4 ? b.h : -b.h)});
    return v;
}
// Outward-facing quads.
const std::vector<int32_t> kBoxIndices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
const std::vector<int32_t> kBoxCounts(6, 4);

void boxMesh(PolygonMesh* mesh, const ContourBox& b)
{
    const std::vector<float> v = boxVertices(b);
    const std::vector<int32_t>& idx = kBoxIndices;
    const std::vector<int32_t>& counts = kBoxCounts;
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
int traceBox(double px, double py, float normal[3], double margin, int res = kRes)
{
    const double d = 2.0 * std::tan(kFov * 0.5) / res;
    const double dir[3] = {d * (px - res / 2), d * (py - res / 2), -1.0};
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

// One pass of the contour integrator over the two boxes at res x res,
// merged into host frame buffers the way the dispatcher merges them.
struct ContourDeviceRun
{
    ContourDeviceRun(kvn::Device* device, int resolution) : res(resolution), entry(device)
    {
        for (ContourDeviceFrameBuffer* fb : {&colour, &ids, &matIds, &normals})
        {
            fb->setSize(res, res);
            fb->clear();
        }
        // Pixel corners only, so the host trace is the reference.
        options.m_internalParameters[keyHash("contour.antialiasing")] = -1.0f;
        options.insertAov(8, &ids);
        options.insertAov(3, &matIds);
        options.insertAov(6, &normals);
    }
    ~ContourDeviceRun()
    {
        for (Node* n : nodes)
            if (n) n->removeReference();
    }
    void render()
    {
        auto* a = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
        auto* b = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
        auto* camera = dynamic_cast<Camera*>(factory.create(2, 0));
        nodes = {a, b, camera};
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

        const RenderTarget target{uint32_t(res), uint32_t(res), 0, 0, &colour};
        options.m_iterations = 4;
        ASSERT_EQ(contour.renderPre(target, options), 1);
        options.m_iterations = 1;
        contour.prepare(camera, world.get());
        contour.copySampleCount(0, {res, res});
        std::vector<int2> tiles;
        for (int y = 0; y < res; y += 16)
            for (int x = 0; x < res; x += 16) tiles.push_back({x, y});
        const int tileCount = int(tiles.size());
        contour.renderTiles(camera, world.get(), {res, res}, {res, res}, tiles.data(), tileCount, options, nullptr);
        ASSERT_EQ(contour.getRenderStatus(), 0);
        for (auto [fb, channel] : {std::pair{&ids, 8u}, {&matIds, 3u}, {&normals, 6u}})
        {
            IntegratorBase::BufferSet* s = contour.getAovBufferSet(fb);
            ASSERT_NE(s, nullptr);
            s->copyToBackBuffer();
            s->readback();
            kvn::DeviceUtils::waitForCompletion(entry.getDevice());
            mergeImpl(fb, {res, res}, tiles.data(), s->m_host.getPtr(), channel, options, tileCount, 16);
        }
        contour.renderPost(target, options);
    }

    int res;
    NodeFactory factory;
    ContourMaterials materials;
    DeviceExt entry;
    Scene scene;
    std::vector<Node*> nodes;
    ContourDeviceFrameBuffer colour, ids, matIds, normals;
    Options options;
};

// Host frame buffers of res x res, cleared.
struct ContourHostAovs
{
    explicit ContourHostAovs(int res)
    {
        for (ContourDeviceFrameBuffer* fb : {&colour, &ids, &matIds, &normals})
        {
            fb->setSize(res, res);
            fb->clear();
        }
    }
    // The post pass over these AOVs with the run's parameters.
    void outline(const ContourDeviceRun& run)
    {
        Options hostOptions;
        hostOptions.m_internalParameters = run.options.m_internalParameters;
        hostOptions.insertAov(8, &ids);
        hostOptions.insertAov(3, &matIds);
        hostOptions.insertAov(6, &normals);
        extractContour({uint32_t(run.res), uint32_t(run.res), 0, 0, &colour}, hostOptions, nullptr);
    }
    ContourDeviceFrameBuffer colour, ids, matIds, normals;
};

// Every pixel's outline of the run equals the host pass's.
void expectSameOutline(ContourDeviceRun& run, ContourHostAovs& host, int minDark)
{
    int dark = 0;
    for (size_t p = 0; p < size_t(run.res) * run.res; ++p)
    {
        ASSERT_EQ(run.colour.beginCounter()[p], 1u);
        EXPECT_NEAR(run.colour.begin()[p].x, host.colour.begin()[p].x, 1e-6f) << p % run.res << "," << p / run.res;
        dark += run.colour.begin()[p].x < 1.0f;
    }
    // The silhouettes and the visible creases draw lines.
    EXPECT_GT(dark, minDark);
}

TEST_F(ContourDevice, TwoBoxesIdsNormalsAndOutline)
{
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    ContourDeviceRun run(m_device.release(), kRes);
    ASSERT_NO_FATAL_FAILURE(run.render());

    // Ids and normals against the host trace.
    ContourHostAovs host(kRes);
    int compared = 0, hits = 0;
    for (int y = 0; y < kRes; ++y)
        for (int x = 0; x < kRes; ++x)
        {
            const size_t p = size_t(y) * kRes + x;
            float n[3] = {0, 0, 0};
            const int uid = traceBox(x, y, n, 0.02);
            const float4 got = run.ids.begin()[p];
            host.matIds.begin()[p] = run.matIds.begin()[p];
            if (uid == -2)
            {
                // Undecided rays: the device's own answer stands in.
                host.ids.begin()[p] = got;
                host.normals.begin()[p] = run.normals.begin()[p];
                continue;
            }
            ++compared;
            EXPECT_EQ(got.x, float(uid)) << x << "," << y;
            host.ids.begin()[p] = {float(uid), 0, 0, 0};
            if (uid > 0)
            {
                ++hits;
                const float4 g = run.normals.begin()[p];
                EXPECT_NEAR(g.x, (n[0] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                EXPECT_NEAR(g.y, (n[1] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                EXPECT_NEAR(g.z, (n[2] + 1.f) * 0.5f, 0.01f) << x << "," << y;
                host.normals.begin()[p] = {(n[0] + 1.f) * 0.5f, (n[1] + 1.f) * 0.5f, (n[2] + 1.f) * 0.5f, 0.f};
            }
        }
    EXPECT_GT(compared, kRes * kRes * 3 / 4);
    EXPECT_GT(hits, 300);

    // The outline of the device AOVs equals the post pass on the host AOVs.
    host.outline(run);
    expectSameOutline(run, host, 100);
}

TEST_F(ContourDevice, AovsAndOutlineMatchTheCpuIntegrator)
{
    kvntest::ScopedEnv incore("TNN_TEXTURE_INCORE", "1");
    constexpr int res = pathscenetest::PathScene::kSize;
    // The CPU path tracer over the same boxes and camera.
    pathscenetest::PathScene cpu;
    const void* grey = cpu.diffuse(0.5f);
    for (const ContourBox& b : kBoxes)
        cpu.mesh(boxVertices(b), kBoxCounts, kBoxIndices, grey)->setUid(b.uid);
    cpu.perspective({0.f, 0.f, kDistance, 0.f}, kFov);
    const Node* cpuIds = cpu.aov(8);
    const Node* cpuMats = cpu.aov(3);
    const Node* cpuNormals = cpu.aov(6);
    ASSERT_TRUE(cpu.update());
    cpu.renderBatch();

    ContourDeviceRun run(m_device.release(), res);
    ASSERT_NO_FATAL_FAILURE(run.render());

    // Pixels whose whole footprint sees one face compare exactly; the CPU
    // tracer's own values of the others stand in for the host pass.
    ContourHostAovs host(res);
    int compared = 0;
    for (int y = 0; y < res; ++y)
        for (int x = 0; x < res; ++x)
        {
            const size_t p = size_t(y) * res + x;
            const half4 id = cpu.aovValue(cpuIds, x, y), mat = cpu.aovValue(cpuMats, x, y);
            const half4 nrm = cpu.aovValue(cpuNormals, x, y);
            const float4 cpuId{float(id.x), float(id.y), 0.f, 1.f}, cpuMat{float(mat.x), float(mat.y), 0.f, 1.f};
            const float4 cpuNormal{float(nrm.x), float(nrm.y), float(nrm.z), float(nrm.w)};
            float n0[3] = {0, 0, 0};
            const int centre = traceBox(x, y, n0, 0.02, res);
            bool decided = centre != -2;
            for (double dy = -1; dy <= 1 && decided; ++dy)
                for (double dx = -1; dx <= 1 && decided; ++dx)
                {
                    float n[3] = {0, 0, 0};
                    decided = traceBox(x + dx, y + dy, n, 0.02, res) == centre && n[0] == n0[0] && n[1] == n0[1] &&
                              n[2] == n0[2];
                }
            if (!decided)
            {
                host.ids.begin()[p] = run.ids.begin()[p];
                host.matIds.begin()[p] = run.matIds.begin()[p];
                host.normals.begin()[p] = run.normals.begin()[p];
                continue;
            }
            ++compared;
            host.ids.begin()[p] = cpuId;
            host.matIds.begin()[p] = cpuMat;
            host.normals.begin()[p] = cpuNormal;
            EXPECT_EQ(run.ids.begin()[p].x, cpuId.x) << x << "," << y;
            EXPECT_EQ(run.matIds.begin()[p].x, cpuMat.x) << x << "," << y;
            EXPECT_NEAR(run.normals.begin()[p].x, cpuNormal.x, 0.01f) << x << "," << y;
            EXPECT_NEAR(run.normals.begin()[p].y, cpuNormal.y, 0.01f) << x << "," << y;
            EXPECT_NEAR(run.normals.begin()[p].z, cpuNormal.z, 0.01f) << x << "," << y;
        }
    EXPECT_GT(compared, res * res / 2);
    host.outline(run);
    expectSameOutline(run, host, 10);
}
} // namespace
} // namespace contourdevicetest
