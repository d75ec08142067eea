// The "gpudebug" preview on the OpenCL device: a world compiled through the
// integrator (caster choice, material step), prepared and rendered in the
// first-hit normal mode, against the normals of the analytic sphere that
// the mesh approximates, through the kernels' own pinhole camera.
#include "../RayCast/RayCastSceneFixture.h"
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
} // namespace
} // namespace gpupreviewtest
