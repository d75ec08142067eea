// The "gpudebug" preview on the OpenCL device: a world compiled through the
// integrator (caster choice, material step), prepared and rendered in the
// first-hit normal mode, against the normals of the analytic sphere that
// the mesh approximates, through the kernels' own pinhole camera; and its
// first-hit normal and UV modes against the CPU path tracer's over one scene.
#include "../RayCast/RayCastSceneFixture.h"
#include "Integrator/PathSceneFixture.h"
#include "KvnTestSupport.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Common/FileCache.h"
#include "Material/MaterialSystem.h"
#include "Material/Texture/TextureBase.h"
#include "RayCast/RayCastSimple.h"

#include <Math/Half.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

namespace gpupreviewtest
{
namespace
{
using namespace TarnelNext;

struct PlainMaterial
{
    uint32_t m_id = 0;
};

// Every shape takes the default material; nothing emits or transmits.
class PlainMaterials : public MaterialSystem
{
public:
    PlainMaterials() : MaterialSystem(nullptr, nullptr) {}
    const void* getDefaultMaterial() const override { return &m_default; }
    uint32_t getMatId(const void*) const override { return 0; }
    bool hasEmissive(const void*) const override { return false; }
    bool hasCaustics(const void*) const override { return false; }
    float4 estimateTransmission(const void*, bool* needs, bool* exact) const override
    {
        *needs = false;
        *exact = true;
        return {0.f, 0.f, 0.f, 0.f};
    }
    bool compileTexture(const kvn::Device*, const NodeFactory*, Tarnel::DeviceMemManager*, ObjToMemSegment<Node>&,
                        const Tarnel::Array<TextureBase*>&, FileCache*, bool) override
    {
        return true;
    }
    PlainMaterial m_default;
};

// Gives the test's references back however the test ends.
struct NodeRefs
{
    ~NodeRefs()
    {
        for (Node* n : m_nodes)
            if (n) n->removeReference();
    }
    std::vector<Node*> m_nodes;
};

constexpr int kRes = 64;
constexpr int kTiles = (kRes / 16) * (kRes / 16);
constexpr float kFov = 0.6f;
constexpr float kDistance = 4.f;
constexpr int kModeFirstHitNormal = 3;
constexpr int kModeFirstHitUv = 4;

class GpuPreview : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

// A unit sphere of nLat x nLon quads (triangles at the poles).
void sphereMesh(PolygonMesh* mesh, int nLat, int nLon)
{
    std::vector<float> v;
    for (int j = 0; j <= nLat; ++j)
        for (int i = 0; i < nLon; ++i)
        {
            const float t = float(M_PI) * float(j) / float(nLat), p = 2.f * float(M_PI) * float(i) / float(nLon);
            v.insert(v.end(), {std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)});
        }
    auto at = [nLon](int i, int j) { return j * nLon + (i % nLon); };
    std::vector<int32_t> counts, indices;
    for (int j = 0; j < nLat; ++j)
        for (int i = 0; i < nLon; ++i)
        {
            if (j == 0)
                counts.push_back(3), indices.insert(indices.end(), {at(i, 0), at(i + 1, 1), at(i, 1)});
            else if (j == nLat - 1)
                counts.push_back(3), indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
            else
                counts.push_back(4), indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    mesh->vertices().setSize(v.size());
    for (size_t k = 0; k < v.size(); ++k) mesh->vertices()[k] = v[k];
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), counts.data(), int32_t(counts.size()), 4);
}

TEST_F(GpuPreview, FirstHitNormalsOfASphere)
{
    NodeFactory factory;
    PlainMaterials materials;
    DeviceExt entry(m_device.release());
    kvn::Device* device = entry.getDevice();
    Scene scene;
    NodeRefs refs;
    auto* mesh = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
    auto* camera = dynamic_cast<Camera*>(factory.create(2, 0));
    refs.m_nodes = {mesh, camera};
    ASSERT_TRUE(mesh && camera);
    auto world = std::make_unique<WorldGpu>(&materials, &factory, &entry);
    IntegratorGpuDebug debug(&factory, device);

    sphereMesh(mesh, 96, 192);
    // The mesh's own tree, as its compile makes it.
    mesh->computeLocalAabb();
    raycasttest::CastScene::buildBvh(mesh);
    camera->setTranslation({0.f, 0.f, kDistance, 0.f}, 0);
    camera->setF4("fov", {kFov, 0.f, 0.f, 0.f});
    std::unordered_set<void*> set{mesh, camera};
    uint32_t counts[WorldBase::kKindCount];
    const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFFu, counts);
    ASSERT_TRUE(world->update(&debug, &scene, list, counts, 0xFFFFFFFFu, nullptr, nullptr));
    ASSERT_NE(dynamic_cast<RayCastSimple*>(debug.getGeometryCaster()), nullptr) << "the two-level caster";

    Options options;
    options.m_renderMode = kModeFirstHitNormal;
    debug.prepare(camera, world.get());
    EXPECT_EQ(debug.getIdCount(IntegratorGpuDebug::ID_SHAPES), 1);
    debug.copySampleCount(0, {kRes, kRes});
    std::vector<int2> tiles;
    for (int y = 0; y < kRes; y += 16)
        for (int x = 0; x < kRes; x += 16) tiles.push_back({x, y});
    debug.renderTiles(camera, world.get(), {kRes, kRes}, {kRes, kRes}, tiles.data(), kTiles, options, nullptr);
    debug.copyToBackBuffer();
    std::vector<Tarnel::half> out(size_t(kTiles) * 256 * 4);
    device->copyD2H(out.data(), debug.getBackBuffer(), int64_t(out.size() * 2), 0, nullptr);
    device->waitForCompletion();

    // The pinhole of the kernels: film position (i + 0.5 - res / 2) d with
    // d = 2 tan(fov / 2) / height, looking down -z from the camera.
    const float d = 2.f * std::tan(kFov * 0.5f) / float(kRes);
    int compared = 0, misses = 0;
    double sumError = 0.0;
    for (int t = 0; t < kTiles; ++t)
        for (int k = 0; k < 256; ++k)
        {
            const int px = tiles[size_t(t)].x + k % 16, py = tiles[size_t(t)].y + k / 16;
            const float dx = d * (float(px) + 0.5f - float(kRes / 2)), dy = d * (float(py) + 0.5f - float(kRes / 2));
            const float len = std::sqrt(dx * dx + dy * dy + 1.f);
            const float rx = dx / len, ry = dy / len, rz = -1.f / len;
            // |o + s r| = 1 with o = (0, 0, D).
            const float b = kDistance * rz, c = kDistance * kDistance - 1.f, disc = b * b - c;
            const size_t at = (size_t(t) * 256 + size_t(k)) * 4;
            const float got[3] = {float(out[at]), float(out[at + 1]), float(out[at + 2])};
            // The sphere's edge, where a jittered ray may hit or miss and the
            // normal turns fast, is left out (disc changes by about 0.08 a
            // pixel there).
            if (disc < 0.1f)
            {
                if (disc < -0.06f)
                {
                    ++misses;
                    for (float g : got) EXPECT_EQ(g, 0.f) << px << "," << py;
                }
                continue;
            }
            const float s = -b - std::sqrt(disc);
            const float n[3] = {s * rx, s * ry, kDistance + s * rz};
            for (int a = 0; a < 3; ++a)
            {
                const float want = (n[a] + 1.f) * 0.5f;
                EXPECT_NEAR(got[a], want, 0.05f) << px << "," << py << " axis " << a;
                sumError += std::fabs(got[a] - want);
            }
            ++compared;
        }
    EXPECT_GT(compared, 1500);
    EXPECT_GT(misses, 1000);
    EXPECT_LT(sumError / (3.0 * compared), 0.01);
}

// A mesh given as arrays: positions, optional per-vertex normals, and UVs
// with an index list of their own.
struct PreviewMeshData
{
    std::vector<float> v, n, uv;
    std::vector<int32_t> counts, idx, uvIdx;
};

// A smooth unit sphere about (0, 1, 0) of rings x segments quads whose UV
// set (u along the segments, v down the rings) has its own seam column, and
// the square of side 6 in y = 0 without normals and with UVs that no affine
// map fits, so that each triangle of a quad interpolates its own corners.
std::vector<PreviewMeshData> previewScene()
{
    constexpr int rings = 10, segments = 20;
    PreviewMeshData sphere;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j)
        {
            const float t = float(M_PI) * float(i) / float(rings), p = 2.f * float(M_PI) * float(j) / float(segments);
            sphere.uv.insert(sphere.uv.end(), {float(j) / float(segments), float(i) / float(rings)});
            if (j == segments) continue;
            const float n[3] = {std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)};
            sphere.v.insert(sphere.v.end(), {n[0], 1.f + n[1], n[2]});
            sphere.n.insert(sphere.n.end(), {n[0], n[1], n[2]});
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const int a = i * segments + j, b = i * segments + (j + 1) % segments;
            const int ua = i * (segments + 1) + j;
            sphere.counts.push_back(4);
            sphere.idx.insert(sphere.idx.end(), {a, b, b + segments, a + segments});
            sphere.uvIdx.insert(sphere.uvIdx.end(), {ua, ua + 1, ua + 2 + segments, ua + 1 + segments});
        }
    PreviewMeshData floor;
    floor.v = {-3.f, 0.f, -3.f, -3.f, 0.f, 3.f, 3.f, 0.f, 3.f, 3.f, 0.f, -3.f};
    floor.uv = {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.5f, 0.2f};
    floor.counts = {4};
    floor.idx = floor.uvIdx = {0, 1, 2, 3};
    return {sphere, floor};
}

void fillPreviewMesh(PolygonMesh* m, const PreviewMeshData& d)
{
    const int32_t faces = int32_t(d.counts.size());
    m->vertices().setSize(d.v.size());
    for (size_t k = 0; k < d.v.size(); ++k) m->vertices()[k] = d.v[k];
    m->setIndices(PolygonMesh::INDEX_VTX, d.idx.data(), d.counts.data(), faces, 4);
    if (!d.n.empty())
    {
        m->normals().setSize(d.n.size());
        for (size_t k = 0; k < d.n.size(); ++k) m->normals()[k] = Tarnel::half(d.n[k]);
        m->setIndices(PolygonMesh::INDEX_NORMAL, d.idx.data(), d.counts.data(), faces, 4);
    }
    m->setNUvs(uint32_t(d.uv.size() / 2));
    for (size_t k = 0; k < d.uv.size() / 2; ++k) m->setUv(d.uv[2 * k], d.uv[2 * k + 1], 0.f, uint32_t(k), 0);
    m->setIndices(PolygonMesh::INDEX_UV, d.uvIdx.data(), d.counts.data(), faces, 4);
    m->computeLocalAabb();
    raycasttest::CastScene::buildBvh(m);
}

using PreviewImage = std::vector<float4>;

// The largest channel difference between pixel (x, y) of an image and its
// eight neighbours.
float previewSpread(const PreviewImage& img, int x, int y)
{
    const float4& c = img[size_t(y * kRes + x)];
    float s = 0.f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const float4& o = img[size_t((y + dy) * kRes + x + dx)];
            s = std::max({s, std::fabs(o.x - c.x), std::fabs(o.y - c.y), std::fabs(o.z - c.z)});
        }
    return s;
}

// Passes averaged per pixel on each side.
constexpr int kPreviewPasses = 16;

bool previewHit(const float4& p) { return p.x != 0.f || p.y != 0.f || p.z != 0.f; }

TEST_F(GpuPreview, FirstHitModesEqualTheCpuIntegrators)
{
    const std::vector<PreviewMeshData> shapes = previewScene();
    const float4 eye{0.f, 1.f, 5.f, 0.f};
    const int modes[2] = {kModeFirstHitNormal, kModeFirstHitUv};
    std::vector<int2> tiles;
    for (int y = 0; y < kRes; y += 16)
        for (int x = 0; x < kRes; x += 16) tiles.push_back({x, y});
    PreviewImage cpuImages[2], gpuImages[2];

    // The CPU path tracer on the host device.
    {
        pathscenetest::PathScene cpu;
        const void* grey = cpu.diffuse(0.5f);
        for (const PreviewMeshData& d : shapes)
        {
            auto* m = cpu.make<PolygonMesh>(Tarnel::NODE_SHAPE, 0);
            ASSERT_NE(m, nullptr);
            fillPreviewMesh(m, d);
            m->setMaterial(grey);
        }
        cpu.perspective(eye, kFov);
        ASSERT_TRUE(cpu.update());
        for (int m = 0; m < 2; ++m)
        {
            cpu.m_options.m_renderMode = modes[m];
            cpu.m_integrator->copySampleCount(0, {kRes, kRes});
            cpuImages[m].assign(size_t(kRes * kRes), float4{0.f, 0.f, 0.f, 0.f});
            for (int pass = 0; pass < kPreviewPasses; ++pass)
            {
                cpu.m_integrator->renderTiles(cpu.m_camera, cpu.m_world.get(), {kRes, kRes}, {kRes, kRes},
                                              tiles.data(), kTiles, cpu.m_options, nullptr);
                const half4* p = cpu.m_integrator->getHostTiles().getPtr();
                for (int t = 0; t < kTiles; ++t)
                    for (int k = 0; k < 256; ++k)
                    {
                        const half4& v = p[IntegratorCpuShared::tileEntry(t, k / 16, k % 16)];
                        const int2 at = tiles[size_t(t)];
                        float4& o = cpuImages[m][size_t((at.y + k / 16) * kRes + at.x + k % 16)];
                        o = o + float4{float(v.x), float(v.y), float(v.z), 0.f} * (1.f / kPreviewPasses);
                    }
            }
        }
    }

    // The preview on the OpenCL device over the same meshes and camera.
    {
        NodeFactory factory;
        PlainMaterials materials;
        DeviceExt entry(m_device.release());
        kvn::Device* device = entry.getDevice();
        Scene scene;
        NodeRefs refs;
        std::unordered_set<void*> set;
        Options options;
        for (const PreviewMeshData& d : shapes)
        {
            auto* m = dynamic_cast<PolygonMesh*>(factory.create(0, 0));
            ASSERT_NE(m, nullptr);
            refs.m_nodes.push_back(m);
            fillPreviewMesh(m, d);
            set.insert(m);
        }
        auto* camera = dynamic_cast<Camera*>(factory.create(2, 0));
        ASSERT_NE(camera, nullptr);
        refs.m_nodes.push_back(camera);
        set.insert(camera);
        camera->setTranslation(eye, 0);
        camera->setF4("fov", {kFov, 0.f, 0.f, 0.f});
        for (Node* n : refs.m_nodes) n->compile(&options);
        auto world = std::make_unique<WorldGpu>(&materials, &factory, &entry);
        IntegratorGpuDebug debug(&factory, device);
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFFu, counts);
        ASSERT_TRUE(world->update(&debug, &scene, list, counts, 0xFFFFFFFFu, nullptr, &options));
        debug.prepare(camera, world.get());
        ASSERT_EQ(debug.getIdCount(IntegratorGpuDebug::ID_SHAPES), 2);
        std::vector<Tarnel::half> out(size_t(kTiles) * 256 * 4);
        for (int m = 0; m < 2; ++m)
        {
            options.m_renderMode = modes[m];
            debug.copySampleCount(0, {kRes, kRes});
            gpuImages[m].assign(size_t(kRes * kRes), float4{0.f, 0.f, 0.f, 0.f});
            for (int pass = 0; pass < kPreviewPasses; ++pass)
            {
                debug.renderTiles(camera, world.get(), {kRes, kRes}, {kRes, kRes}, tiles.data(), kTiles, options,
                                  nullptr);
                debug.copyToBackBuffer();
                device->copyD2H(out.data(), debug.getBackBuffer(), int64_t(out.size() * 2), 0, nullptr);
                device->waitForCompletion();
                for (int t = 0; t < kTiles; ++t)
                    for (int k = 0; k < 256; ++k)
                    {
                        const size_t i = (size_t(t) * 256 + size_t(k)) * 4;
                        const int2 at = tiles[size_t(t)];
                        float4& o = gpuImages[m][size_t((at.y + k / 16) * kRes + at.x + k % 16)];
                        const float4 v{float(out[i]), float(out[i + 1]), float(out[i + 2]), 0.f};
                        o = o + v * (1.f / kPreviewPasses);
                    }
            }
        }
    }

    // The two sides jitter their camera rays differently inside the pixel
    // and each averages its own samples. A pixel takes part where the CPU's
    // 3 x 3 neighbourhood saw one smooth stretch of surface in both modes (no
    // silhouette, floor against sphere, or UV seam) or missed throughout; a
    // hit may then differ by part of what the surface changes over a pixel,
    // a miss is black on both sides.
    int compared = 0, misses = 0;
    float worst[2] = {0.f, 0.f};
    double sumD[2] = {0, 0}, sumS[2] = {0, 0};
    bool sawSphere = false, sawFloor = false;
    for (int y = 1; y < kRes - 1; ++y)
        for (int x = 1; x < kRes - 1; ++x)
        {
            const size_t p = size_t(y * kRes + x);
            bool allHit = true, allMiss = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const bool h = previewHit(cpuImages[0][size_t((y + dy) * kRes + x + dx)]);
                    allHit = allHit && h;
                    allMiss = allMiss && !h;
                }
            if (allMiss)
            {
                ++misses;
                for (int m = 0; m < 2; ++m)
                    EXPECT_FALSE(previewHit(gpuImages[m][p])) << "mode " << modes[m] << " at " << x << "," << y;
                continue;
            }
            const float spread[2] = {previewSpread(cpuImages[0], x, y), previewSpread(cpuImages[1], x, y)};
            if (!allHit || spread[0] > 0.15f || spread[1] > 0.15f) continue;
            ++compared;
            // The floor's normal is (0, 1, 0) exactly.
            const bool floorPixel = cpuImages[0][p].y == 1.f;
            sawFloor = sawFloor || floorPixel;
            sawSphere = sawSphere || !floorPixel;
            for (int m = 0; m < 2; ++m)
            {
                const float4& c = cpuImages[m][p];
                const float4& g = gpuImages[m][p];
                const float d = std::max({std::fabs(c.x - g.x), std::fabs(c.y - g.y), std::fabs(c.z - g.z)});
                worst[m] = std::max(worst[m], d);
                sumD[m] += d;
                sumS[m] += spread[m];
                EXPECT_LE(d, 0.5f * spread[m] + 0.01f)
                    << "mode " << modes[m] << " at " << x << "," << y << ": cpu (" << c.x << ", " << c.y << ", "
                    << c.z << ") preview (" << g.x << ", " << g.y << ", " << g.z << ")";
            }
        }
    ASSERT_GT(compared, 1000);
    EXPECT_GT(misses, 500);
    EXPECT_TRUE(sawSphere && sawFloor);
    // Over 2,000 hit pixels of 4,096 compare; the averages agree to about
    // 0.002 against a change of about 0.02 a pixel.
    for (int m = 0; m < 2; ++m)
        EXPECT_LT(sumD[m] / compared, 0.25 * sumS[m] / compared)
            << "mode " << modes[m] << ": mean difference " << sumD[m] / compared << ", largest " << worst[m];
}
} // namespace
} // namespace gpupreviewtest
