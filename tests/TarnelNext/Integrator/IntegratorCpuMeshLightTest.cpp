// Mesh lights whose faces the CPU path tracer loads once per batch: which
// lights are loaded, and that light connections through the loaded faces
// give the image of connections that fetch each face from the scene, bit
// for bit.
#include "PathSceneFixture.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace meshlighttest
{
namespace
{
using namespace pathscenetest;

class MeshLightTracer : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;
    using IntegratorCpuShared::loadMeshLightFaces;
    using IntegratorCpuShared::m_meshLightEmissions;
    using IntegratorCpuShared::m_meshLightFaces;
    using IntegratorCpuShared::m_meshLights;
    using IntegratorCpuShared::renderTileLine;
};
using LampPathScene = PathSceneOf<MeshLightTracer>;

// A floor under a tilted, scaled lamp of one quad and one triangle, and
// with `more` a small static lamp, one that moves during the frame and one
// whose emission varies over its face (a checker); none is seen by the
// camera.
struct LampScene
{
    explicit LampScene(bool more)
    {
        s.floor(50.f, s.diffuse(0.5f));
        const float h = 2.f;
        lamp = s.mesh({-0.5f, h, -0.5f, 0.5f, h, -0.5f, 0.5f, h, 0.5f, -0.5f, h, 0.5f, 0.9f, h, 0.f, 1.4f, h, 0.6f},
                      {4, 3}, {0, 1, 2, 3, 2, 4, 5}, s.emissive(8.f, 6.f, 4.f));
        lamp->setFlags(lamp->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
        lamp->setQuaternion(rotationX(0.3f), 0);
        lamp->setScale({1.5f, 1.f, 0.75f, 1.f}, 0);
        lamp->setTranslation({0.2f, 0.1f, -0.3f, 0.f}, 0);
        if (more)
        {
            PolygonMesh* small =
                s.mesh({1.f, 2.5f, 1.f, 1.6f, 2.5f, 1.f, 1.6f, 2.5f, 1.6f}, {3}, {0, 1, 2}, s.emissive(5.f, 5.f, 5.f));
            small->setFlags(small->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
            moving = s.mesh({-2.f, 3.f, -2.f, -1.f, 3.f, -2.f, -1.f, 3.f, -1.f}, {3}, {0, 1, 2}, s.emissive(3.f, 3.f, 3.f));
            moving->setFlags(moving->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
            moving->setTranslation({0.f, 0.f, 0.f, 0.f}, 0);
            moving->setTranslation({0.5f, 0.f, 0.f, 0.f}, 1);
            PolygonMesh* checked = s.mesh({1.f, 2.2f, -2.f, 2.f, 2.2f, -2.f, 2.f, 2.2f, -1.f}, {3}, {0, 1, 2},
                                          s.emissiveTexture());
            checked->setFlags(checked->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
        }
        s.orthoDown({0.f, 5.f, 0.f, 0.f}, 4.f);
        s.m_options.m_iterations = 4;
    }
    LampPathScene s;
    PolygonMesh* lamp = nullptr;
    PolygonMesh* moving = nullptr;
};

std::vector<half4> tiles(LampPathScene& s)
{
    const half4* p = s.m_integrator->getHostTiles().getPtr();
    return std::vector<half4>(p, p + size_t(LampPathScene::kSize * LampPathScene::kSize));
}

TEST(NextCpuMeshLights, LoadedFacesGiveTheImageOfFacesFetchedFromTheScene)
{
    for (const bool more : {false, true})
    {
        SCOPED_TRACE(more);
        LampScene l(more);
        ASSERT_TRUE(l.s.update());
        l.s.renderBatch();
        const std::vector<half4> loaded = tiles(l.s);

        // The same batch line by line, without the loading that a batch of
        // tiles does.
        l.s.m_integrator->copySampleCount(0, {LampPathScene::kSize, LampPathScene::kSize});
        std::memset(static_cast<void*>(const_cast<half4*>(l.s.m_integrator->getHostTiles().getPtr())), 0,
                    loaded.size() * sizeof(half4));
        for (int j = 0; j < IntegratorCpuShared::kLinesPerTile; ++j)
            l.s.m_integrator->renderTileLine(l.s.m_camera, l.s.m_world.get(), {LampPathScene::kSize, LampPathScene::kSize}, 0, j,
                                             {0, 0}, l.s.m_options, nullptr, 0, nullptr);
        const std::vector<half4> fetched = tiles(l.s);

        double sum = 0.0;
        for (size_t i = 0; i < loaded.size(); ++i)
        {
            ASSERT_EQ(loaded[i].x.bits(), fetched[i].x.bits()) << i;
            ASSERT_EQ(loaded[i].y.bits(), fetched[i].y.bits()) << i;
            ASSERT_EQ(loaded[i].z.bits(), fetched[i].z.bits()) << i;
            sum += float(loaded[i].x);
        }
        EXPECT_GT(sum, 0.0) << "the lamp lights the floor";
    }
}

TEST(NextCpuMeshLights, OnlyLightsWithoutMotionWithinTheBudgetAreLoaded)
{
    LampScene l(true);
    ASSERT_TRUE(l.s.update());
    MeshLightTracer& t = *l.s.m_integrator;
    t.loadMeshLightFaces(l.s.m_world.get(), 1 << 20);
    ASSERT_EQ(t.m_meshLights.size(), 3u) << "the moving lamp is sampled from the scene";
    EXPECT_LT(t.m_meshLights[0].m_header, t.m_meshLights[1].m_header);
    EXPECT_LT(t.m_meshLights[1].m_header, t.m_meshLights[2].m_header);
    // The lamps' faces lie one after the other, whichever comes first.
    uint32_t next = 0;
    for (int k = 0; k < 3; ++k)
        for (const MeshLightFaces& lamp : t.m_meshLights)
            if (lamp.m_first == next)
            {
                next += lamp.m_count;
                break;
            }
    EXPECT_EQ(next, 4u);
    // The constant emitters' radiance is kept, front and back, once per
    // material; the checker's is run at each connection.
    ASSERT_EQ(t.m_meshLightFaces.size(), 4u);
    int kept = 0;
    for (const MeshLightFace& f : t.m_meshLightFaces)
        kept += f.m_emission != TN_INVALID_IDX ? 1 : 0;
    EXPECT_EQ(kept, 3);
    ASSERT_EQ(t.m_meshLightEmissions.size(), 4u);
    for (int k = 0; k < 4; k += 2)
    {
        EXPECT_GT(t.m_meshLightEmissions[size_t(k)].x, 1.f) << "the front side emits";
        EXPECT_TRUE(isZero4(t.m_meshLightEmissions[size_t(k) + 1])) << "the back side does not";
    }
    // Fewer samples than twice the faces would not repay loading them: three
    // samples pay for the one-face lamps only, one for none.
    t.loadMeshLightFaces(l.s.m_world.get(), 3);
    ASSERT_EQ(t.m_meshLights.size(), 1u);
    EXPECT_EQ(t.m_meshLights[0].m_count, 1u);
    t.loadMeshLightFaces(l.s.m_world.get(), 1);
    EXPECT_TRUE(t.m_meshLights.empty());
    EXPECT_TRUE(t.m_meshLightEmissions.empty());
    t.loadMeshLightFaces(nullptr, 1 << 20);
    EXPECT_TRUE(t.m_meshLights.empty());
}

// Programs whose closure weights are the same at every point of a side:
// constants made into emission, jumps within the program. Anything that
// reads the point, a texture or a random number, a jump past the end and a
// program without its end are not.
// A loaded face's corner normals are in world space, as its corners and
// geometric normal are: the tilted lamp's flat faces, whose corner normals
// are their face normal, keep normals along the turned face normal.
TEST(NextCpuMeshLights, LoadedCornerNormalsAreTurnedWithTheLamp)
{
    LampScene l(false);
    // Both faces face -y in the lamp's own space.
    PolygonMesh* lamp = l.lamp;
    ASSERT_TRUE(lamp->normals().setSize(3));
    lamp->normals()[0] = Tarnel::half(0.f);
    lamp->normals()[1] = Tarnel::half(-1.f);
    lamp->normals()[2] = Tarnel::half(0.f);
    const std::vector<int32_t> normalIdx(7, 0), counts = {4, 3};
    lamp->setIndices(PolygonMesh::INDEX_NORMAL, normalIdx.data(), counts.data(), 2, 4);
    ASSERT_TRUE(l.s.update());
    MeshLightTracer& t = *l.s.m_integrator;
    t.loadMeshLightFaces(l.s.m_world.get(), 1 << 20);
    ASSERT_EQ(t.m_meshLightFaces.size(), 2u);
    for (const MeshLightFace& face : t.m_meshLightFaces)
    {
        const float4 g = face.m_lng;
        ASSERT_LT(std::fabs(g.y), 0.99f) << "the lamp is tilted";
        for (int k = 0; k < (face.m_type == FACE_QUAD ? 4 : 3); ++k)
        {
            const float4 n = face.m_n[k];
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            ASSERT_GT(len, 0.f) << k;
            EXPECT_NEAR((n.x * g.x + n.y * g.y + n.z * g.z) / len, 1.f, 1e-3f) << k;
        }
    }
}

TEST(NextCpuMeshLights, ConstantEmittersAreRecognised)
{
    const auto node = [](u32 type, u32 uid = 0u) {
        MaterialBits b;
        std::memset(&b, 0, sizeof b);
        b.m_type = type;
        b.m_secondStackIdx = TN_INVALID_IDX;
        b.u.m_uidData.m_uid = uid;
        return b;
    };
    struct Case
    {
        std::vector<MaterialBits> program;
        bool constant;
    };
    const Case cases[] = {
        {{node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)}, true},
        {{node(NODE_SELECT_SIDE_CLOSURE, 2u), node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE),
          node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)},
         true},
        {{node(NODE_ADD_CLOSURE), node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE),
          node(NODE_CLOSURE_DIFFUSE), node(NODE_NULL)},
         false},
        {{node(NODE_CHECKER_TEXTURE), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)}, false},
        {{node(NODE_INPUT_LOOKUP), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)}, false},
        {{node(NODE_STACK_LOOKUP), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)}, false},
        {{node(NODE_OP_MOVE, 5u), node(NODE_CLOSURE_EMISSIVE), node(NODE_NULL)}, false},
        {{node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE)}, false},
        {{node(NODE_OP_MOVE, 0xffffffffu), node(NODE_NULL)}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shaderWeightsConstantPerSide(cases[i].program.data(), cases[i].program.size()), cases[i].constant)
            << i;
    EXPECT_FALSE(shaderWeightsConstantPerSide(cases[0].program.data(), 2u)) << "the end lies beyond the buffer";
}
} // namespace
} // namespace meshlighttest
