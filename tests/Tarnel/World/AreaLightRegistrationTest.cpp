// Area lights of the GPU world: which faces become lights, their order in
// the light list (independent of the thread count), the device faces'
// indices, the light records, and re-registration over the same faces.
#include "ExpectFloat4.h"
#include "Light/MeshLight.h"
#include "LightConnectionSupport.h"
#include "TarnelTestSupport.h"
#include "World/gpu/AreaLightRegistration.h"
#include "World/gpu/RayCastBinder.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
// Meshes of the test, the scene's light list and the bound device faces.
// The list owns the mesh lights; lights of the test itself are not released.
struct AlrScene
{
    GraphBuilder g;
    // A deque, because adding at its end leaves the existing elements where they are. The pointers
    // in shapes and the references mesh() hands out would dangle after a vector had grown.
    std::deque<PolygonMesh> meshes;
    Array<ShapeBase*> shapes;
    Array<LightBase*> lights;
    // Handed to registerAreaLights as the list of emissive materials. lamp() enters its material
    // here, matte() does not.
    Array<const void*> emissive;
    // Kept between calls, because a re-registration writes new light indices into the same device
    // faces.
    BindedShapes bound;

    // The destructor body runs before the members are destroyed, so the mesh lights are released
    // while the list, the meshes and the materials still exist.
    ~AlrScene() { dropMeshLights(); }

    PolygonMesh& mesh()
    {
        meshes.emplace_back();
        shapes.pushBack(&meshes.back());
        return meshes.back();
    }
    gm::GraphMaterialDesc* lamp(gm::ShaderNodeBase* colour)
    {
        gm::GraphMaterialDesc* d = g.desc("lamp", g.node(NODE_CLOSURE_EMISSIVE, {{0, colour}}));
        emissive.pushBack(d);
        return d;
    }
    gm::GraphMaterialDesc* matte() { return g.desc("matte", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}})); }
    SceneProcessingInputs inputs()
    {
        SceneProcessingInputs in;
        in.m_shapes = &shapes;
        in.m_materialSystem = &g.graphs;
        in.m_lights = &lights;
        return in;
    }
    int bindAndRegister()
    {
        SceneProcessingInputs in = inputs();
        // Binding has to come first, as it creates the device faces whose light index registration
        // fills in. The check is an EXPECT because a gtest ASSERT can only be used in a function
        // returning void.
        EXPECT_EQ(bindGeometry(&in, nullptr, &bound), 0);
        return registerAreaLights(&in, nullptr, emissive, bound.m_faces.getPtr());
    }
    // What the scene compiler's preparation does before a registration.
    void dropMeshLights()
    {
        // Walks from the back so that the light moved into a freed place has already been looked
        // at. With [a, m1, m2], m2 goes first, then m1, and a stays at 0. The order of the other
        // lights survives because the mesh lights stand behind them.
        for (uint64_t i = lights.getSize(); i-- > 0;)
            if (lights[i]->getLightType() == LIGHT_MESH)
            {
                lights[i]->removeReference();
                lights[i] = lights.back();
                lights.popBack();
            }
    }
    // Only for positions that hold a mesh light; the cast gives null for other kinds, and the
    // result is dereferenced at once.
    const MeshLight& light(uint64_t i) const { return *dynamic_cast<const MeshLight*>(lights[i]); }
    // The face number runs on through the meshes in the order they were added. A result of -1
    // means that the face is no light.
    int deviceIdx(uint64_t face) const { return bound.m_faces[face].m_lightIdx; }
};

// n triangles side by side at height z.
void alrTriangles(PolygonMesh& m, int n, float z = 0.f)
{
    // Triangle k has its right angle at (k, 0, z) and legs of length 1, so its area is 0.5 and its
    // normal +z. The vertex indices start at 0 (triangle 2 uses 6, 7 and 8), so the mesh must have
    // no vertices yet.
    for (int k = 0; k < n; ++k)
    {
        const float x = float(k);
        addVertices(m, {{x, 0, z, 0}, {x + 1, 0, z, 0}, {x, 1, z, 0}});
        m.m_faces.pushBack(makeFace({3 * k, 3 * k + 1, 3 * k + 2}));
    }
}
} // namespace

TEST(AreaLightRegistration, LightsFollowTheExistingOnesInFaceOrder)
{
    // Declared before the scene so that they outlive it. They are point lights, so dropMeshLights
    // leaves them alone.
    FixedLight a(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
    FixedLight b(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
    AlrScene s;
    s.lights.pushBack(&a);
    s.lights.pushBack(&b);
    PolygonMesh& matte = s.mesh();
    alrTriangles(matte, 2);
    matte.setMaterial(s.matte());
    PolygonMesh& lamp = s.mesh();
    alrTriangles(lamp, 3, 2.f);
    lamp.m_lightGroupIdx = 4;
    lamp.m_flags = 0x5;
    lamp.m_linearMotion = {0, 1, 0, 0};
    gm::GraphMaterialDesc* lampMaterial = s.lamp(s.g.constant(2.f, 3.f, -1.f, 0.f));
    lamp.setMaterial(lampMaterial);

    ASSERT_EQ(s.bindAndRegister(), 0);
    ASSERT_EQ(s.lights.getSize(), 5u);
    EXPECT_EQ(s.lights[0], &a);
    EXPECT_EQ(s.lights[1], &b);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(s.deviceIdx(k), -1);
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        // The two sides agree by coincidence of the set-up: the 2 on the left counts the matte
        // faces, the 2 on the right the lights already in the list.
        EXPECT_EQ(s.deviceIdx(2 + k), 2 + k); // the lamp's faces follow the matte mesh's two
        const MeshLight& l = s.light(2 + k);
        EXPECT_EQ(l.m_shapeIndex, 1);
        // The first index is the number of the face within its own mesh, not among the device
        // faces.
        EXPECT_EQ(l.m_indices[0], k);
        EXPECT_EQ(l.m_faceType, FACE_TRIANGLE);
        EXPECT_EQ(l.m_lightGroup, 4);
        EXPECT_EQ(l.m_shapeFlags, 0x5u);
        EXPECT_FLOAT_EQ(l.m_area, 0.5f);
        expectNear(l.m_p[0], {float(k), 0, 2, 0});
        // A triangle leaves the fourth corner at zero.
        expectNear(l.m_p[3], {0, 0, 0, 0});
        expectNear(l.m_normal, {0, 0, 1, 0});
        expectNear(l.m_linearMotion, {0, 1, 0, 0});
        // A constant emission averages to itself, clamped at 0 per component.
        expectNear(l.getIntensityValue(), {2, 3, 0, 0});
        EXPECT_EQ(l.getMaterialDesc(), lampMaterial);
        EXPECT_EQ(l.m_materialIndex, static_cast<int>(s.g.graphs.indexOf(lampMaterial)));
        EXPECT_FALSE(l.hasEnvLight());
    }
}

TEST(AreaLightRegistration, OrderIsTheSameWithOneAndEightThreads)
{
    struct Snapshot
    {
        std::vector<int> deviceIdx;
        std::vector<std::pair<int, int>> owner; // (shape, element) per list position
        std::vector<float> intensity;
    };
    // The OpenMP thread count is a setting that outlives this test, so it is remembered here and
    // put back after the runs.
    const int savedThreads = omp_get_max_threads();
    Snapshot runs[2];
    const int threadCounts[2] = {1, 8};
    for (int r = 0; r < 2; ++r)
    {
        omp_set_num_threads(threadCounts[r]);
        AlrScene s;
        // Emission equal to position gives faces at different places different intensities, so a
        // light that ended up with its neighbour's value would be noticed.
        gm::GraphMaterialDesc* lamp = s.lamp(s.g.lookup(INPUT_P));
        gm::GraphMaterialDesc* matte = s.matte();
        // Shapes of different sizes, with every third face dark, so that
        // threads finish their ranges at different times.
        for (int i = 0; i < 24; ++i)
        {
            PolygonMesh& m = s.mesh();
            // Gives between 1 and 13 triangles in uneven order: shape 0 has 1, shape 1 has 8,
            // shape 2 has 2.
            const int n = 1 + (i * 7) % 13;
            alrTriangles(m, n, float(i));
            for (int k = 0; k < n; ++k) m.setMaterialFace(k % 3 == 1 ? matte : lamp, k);
        }
        ASSERT_EQ(s.bindAndRegister(), 0);
        Snapshot& snap = runs[r];
        for (uint64_t f = 0; f < s.bound.m_faces.getSize(); ++f) snap.deviceIdx.push_back(s.deviceIdx(f));
        for (uint64_t i = 0; i < s.lights.getSize(); ++i)
        {
            const MeshLight& l = s.light(i);
            snap.owner.emplace_back(l.m_shapeIndex, l.m_indices[0]);
            snap.intensity.push_back(l.getIntensityValue().x);
            if (i > 0)
            {
                // Pairs compare by shape first and then by face, so a strict increase proves the
                // order and also that no face was registered twice.
                EXPECT_LT(snap.owner[i - 1], snap.owner[i]) << "list position " << i;
            }
        }
    }
    omp_set_num_threads(savedThreads);
    // Two empty runs would compare equal and prove nothing.
    EXPECT_FALSE(runs[0].owner.empty());
    EXPECT_EQ(runs[0].deviceIdx, runs[1].deviceIdx);
    EXPECT_EQ(runs[0].owner, runs[1].owner);
    // Compared exactly, not within a tolerance: the average of a face must not depend on which
    // thread computes it or when.
    EXPECT_EQ(runs[0].intensity, runs[1].intensity);
}

TEST(AreaLightRegistration, DegenerateAndMirroredFaces)
{
    struct Case
    {
        const char* name;
        std::vector<float4> corners;
        // The sign of the product of x, y and z decides whether the normal is turned: (-1, 1, 1)
        // and (1, -1, 1) both mirror.
        float4 scale;
        float area;
        float4 normal;
        bool emits;
    };
    // Without any area the normal falls back to +x, or -x when mirrored. In the collapsed quad,
    // corners 0, 1 and 2 span nothing, so area and normal come from corners 0, 2 and 3: a triangle
    // of area 0.5 facing +z.
    const Case cases[] = {
        {"coincident corners", {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}, {1, 1, 1, 1}, 0.f, {1, 0, 0, 0}, false},
        {"coincident corners, mirrored", {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}, {-1, 1, 1, 1}, 0.f,
         {-1, 0, 0, 0}, false},
        {"quad with a collapsed first half", {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, {1, 1, 1, 1},
         0.5f, {0, 0, 1, 0}, true},
        // The mirror turns the world-space winding to -z; the scale sign
        // turns the normal back to the side the face was modelled facing.
        {"mirrored quad", {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, {1, -1, 1, 1}, 1.f,
         {0, 0, 1, 0}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AlrScene s;
        PolygonMesh& m = s.mesh();
        for (const float4& p : c.corners) m.m_vtx.pushBack(p);
        m.m_faces.pushBack(c.corners.size() == 3 ? makeFace({0, 1, 2}) : makeFace({0, 1, 2, 3}));
        m.m_scale = c.scale;
        m.setMaterial(s.lamp(s.g.constant(1.f)));
        ASSERT_EQ(s.bindAndRegister(), 0);
        // A face without area still gets its light, only a dark one, so the numbering does not
        // depend on the shape of the faces.
        ASSERT_EQ(s.lights.getSize(), 1u);
        EXPECT_FLOAT_EQ(s.light(0).m_area, c.area);
        expectNear(s.light(0).m_normal, c.normal);
        expectNear(s.light(0).getIntensityValue(), c.emits ? float4{1, 1, 1, 1} : float4{0, 0, 0, 0});
    }
}

TEST(AreaLightRegistration, NothingEmitsNothingChanges)
{
    FixedLight a(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
    AlrScene s;
    s.lights.pushBack(&a);
    PolygonMesh& m = s.mesh();
    alrTriangles(m, 3);
    m.setMaterial(s.matte());
    ASSERT_EQ(s.bindAndRegister(), 0);
    EXPECT_EQ(s.lights.getSize(), 1u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(s.deviceIdx(k), -1);
        // The light index is kept twice, in the device face and in the mesh, and both must say
        // that there is none.
        EXPECT_EQ(m.getFaceLight(k), -1);
    }
}

TEST(AreaLightRegistration, ReRegistrationClearsFacesThatNoLongerEmit)
{
    AlrScene s;
    PolygonMesh& m = s.mesh();
    alrTriangles(m, 3);
    gm::GraphMaterialDesc* lamp = s.lamp(s.g.constant(1.f));
    for (int k = 0; k < 3; ++k) m.setMaterialFace(lamp, k);
    ASSERT_EQ(s.bindAndRegister(), 0);
    ASSERT_EQ(s.lights.getSize(), 3u);

    // The update path: same bound faces, the previous mesh lights removed,
    // face 1 dark now.
    m.setMaterialFace(s.matte(), 1);
    // Registration adds behind the lights it finds in the list, so the three old ones have to go
    // first for the new indices to start at 0 again.
    s.dropMeshLights();
    SceneProcessingInputs in = s.inputs();
    // Called without binding again, so the device faces still hold 0, 1 and 2 from the first time.
    // Face 1 has to be reset to -1 explicitly, and face 2 moves up from light 2 to light 1.
    ASSERT_EQ(registerAreaLights(&in, nullptr, s.emissive, s.bound.m_faces.getPtr()), 0);
    ASSERT_EQ(s.lights.getSize(), 2u);
    EXPECT_EQ(s.deviceIdx(0), 0);
    EXPECT_EQ(s.deviceIdx(1), -1);
    EXPECT_EQ(s.deviceIdx(2), 1);
    EXPECT_EQ(m.getFaceLight(1), -1);
    EXPECT_EQ(s.light(1).m_indices[0], 2);
}

TEST(AreaLightRegistration, PortalFacesAreDarkLightsBoundToTheirEnvironmentLight)
{
    FixedLight env(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
    FixedLight absent(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
    // The first round uses an environment light that is in the scene's list, the second one that
    // is not. The mesh light keeps the pointer in both, but its index is 0 in the first and -1 in
    // the second.
    for (const FixedLight* portal : {&env, &absent})
    {
        AlrScene s;
        s.lights.pushBack(&env);
        PolygonMesh& m = s.mesh();
        alrTriangles(m, 2);
        // One emissive and one matte face: with a portal set, both become lights and both are
        // dark, whatever their material says.
        m.setMaterialFace(s.lamp(s.g.constant(5.f)), 0);
        m.setMaterialFace(s.matte(), 1);
        m.setPortal(portal);
        ASSERT_EQ(s.bindAndRegister(), 0);
        ASSERT_EQ(s.lights.getSize(), 3u);
        for (int k = 0; k < 2; ++k)
        {
            const MeshLight& l = s.light(1 + k);
            EXPECT_EQ(s.deviceIdx(k), 1 + k);
            expectNear(l.getIntensityValue(), {0, 0, 0, 0});
            EXPECT_EQ(l.getEnvLight(), portal);
            EXPECT_EQ(l.m_envIndex, portal == &env ? 0 : -1);
        }
        m.setPortal(nullptr);
        s.dropMeshLights(); // the lights hold references to the portal light
    }
}

TEST(AreaLightRegistration, EqualFacesGetEqualEmissions)
{
    // Emission = position: two faces with the same corners (the second mesh
    // repeats the first) average the same five points.
    AlrScene s;
    gm::GraphMaterialDesc* lamp = s.lamp(s.g.lookup(INPUT_P));
    for (int i = 0; i < 2; ++i)
    {
        PolygonMesh& m = s.mesh();
        alrTriangles(m, 1, 1.f);
        m.setMaterial(lamp);
    }
    ASSERT_EQ(s.bindAndRegister(), 0);
    ASSERT_EQ(s.lights.getSize(), 2u);
    const float4 e0 = s.light(0).getIntensityValue();
    const float4 e1 = s.light(1).getIntensityValue();
    // Compared bit for bit, so the sample points cannot depend on the index of the shape or on the
    // place in the list.
    EXPECT_EQ(std::memcmp(&e0, &e1, sizeof e0), 0);
    // The mean of points inside the triangle lies inside it.
    EXPECT_GT(e0.x, 0.f);
    EXPECT_GT(e0.y, 0.f);
    // x + y = 1 is the slanted edge of the triangle (0, 0), (1, 0), (0, 1).
    EXPECT_LT(e0.x + e0.y, 1.f);
    EXPECT_FLOAT_EQ(e0.z, 1.f);
}

TEST(AreaLightRegistration, FaceIndicesBeyondTheKeyRangeAreLoggedOnce)
{
    tarneltest::EngineLog log;
    FixedLight env(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
    AlrScene s;
    PolygonMesh& m = s.mesh();
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    // More than 65536 faces, so that the indices from 65536 to 69999 no longer fit in 16 bits.
    // Each of them shares its key with the face 65536 below it.
    const int n = 70000;
    for (int k = 0; k < n; ++k) m.m_faces.pushBack(makeFace({0, 1, 2}));
    m.setPortal(&env); // portal faces: lights without emission to evaluate
    ASSERT_EQ(s.bindAndRegister(), 0);
    ASSERT_EQ(s.lights.getSize(), uint64_t(n));
    const std::string text = log.text();
    const std::string message = "Area light determinism is lost for faces (65536) more than 65535";
    ASSERT_NE(text.find(message), std::string::npos) << text;
    // The search goes on behind the first message, so a second one, for this or another face,
    // would be found.
    EXPECT_EQ(text.find("determinism", text.find(message) + message.size()), std::string::npos) << "logged more than once";
    // Faces 65536 and up share their keys with faces 0 and up and keep the
    // numbering order among them.
    EXPECT_EQ(s.light(0).m_indices[0], 0);
    // 65536 wraps to key 0, so it sorts right behind face 0 and ahead of face 1. No light is lost,
    // only the order changes.
    EXPECT_EQ(s.light(1).m_indices[0], 65536);
    EXPECT_EQ(s.light(2).m_indices[0], 1);
    EXPECT_EQ(s.deviceIdx(65536), 1);
    m.setPortal(nullptr);
    s.dropMeshLights();
}
