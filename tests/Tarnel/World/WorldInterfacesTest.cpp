// What every world, algorithm and factory shares: the kernel root, the
// algorithm defaults, profiling records and the check for mesh-light faces
// after a material change.
#include "World/KernelTextsGuard.h"
#include "World/RtAlgorithmBase.h"
#include "World/WorldBase.h"
#include "World/WorldFactoryBase.h"
#include "World/cpu/WorldRT.h"

#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "Scene/Scene.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"

#include <Profiling/ProfData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
class WiDefaultAlgorithm : public RtAlgorithmBase
{
public:
    int render(const WorldRT*, int2, int2, int2, Array<float4>&, Option) override { return 0; }
};

// A shape of faces whose light indices a case sets; counts face reads.
class WiFaceShape : public ShapeBase
{
public:
    // m_faces is declared before m_lights and so is initialized first, while lightIndices still
    // has its size. Swapping the two declarations would take the size after the move and could
    // leave the shape without faces.
    WiFaceShape(ShapeType type, std::vector<int32_t> lightIndices)
        : ShapeBase(type), m_faces(lightIndices.size(), Face{}), m_lights(std::move(lightIndices))
    {
    }
    int getNElements() const override { return static_cast<int>(m_faces.size()); }
    const void* getElement(int i) const override
    {
        ++m_reads;
        return &m_faces[i];
    }
    int32_t getElementLight(int i) const override
    {
        ++m_reads;
        return m_lights[size_t(i)];
    }
    std::vector<Face> m_faces;
    std::vector<int32_t> m_lights;
    // Mutable because the const getters count their calls. Both getters add to it, so zero means
    // that neither faces nor light indices were read.
    mutable int m_reads = 0;
};

} // namespace

TEST(WorldInterfaces, BoundedNames)
{
    // The kernel root is static and shared by the whole process, so the guard has to exist before
    // the first change to it.
    tarneltest::KernelTextsGuard guard;
    // 255 characters is the longest name accepted; the 256 used below is the first length refused.
    const std::string longest(255, 'k');
    EXPECT_TRUE(WorldBase::setKernelRoot(longest.c_str()));
    EXPECT_EQ(std::string(WorldBase::s_clroot), longest);
    EXPECT_TRUE(WorldBase::setKernelRoot("/kernels/"));
    // Too long or null: refused, the root stays.
    EXPECT_FALSE(WorldBase::setKernelRoot(std::string(256, 'x').c_str()));
    EXPECT_FALSE(WorldBase::setKernelRoot(nullptr));
    EXPECT_STREQ(WorldBase::s_clroot, "/kernels/");

    WiDefaultAlgorithm algorithm;
    EXPECT_STREQ(algorithm.getRandomNumberType(), "");
    algorithm.setRandomNumberType(longest.c_str());
    EXPECT_EQ(std::string(algorithm.getRandomNumberType()), longest);
    algorithm.setRandomNumberType("cmj");
    // Unlike setKernelRoot, this setter's result is not examined. The refusal of the long name and
    // of null shows only in "cmj" surviving both calls.
    algorithm.setRandomNumberType(std::string(300, 's').c_str());
    algorithm.setRandomNumberType(nullptr);
    EXPECT_STREQ(algorithm.getRandomNumberType(), "cmj");
}

TEST(WorldInterfaces, AlgorithmDefaults)
{
    WiDefaultAlgorithm algorithm;
    EXPECT_EQ(algorithm.getActiveCounts(), 2073600);
    EXPECT_EQ(algorithm.prepare({0, 1}, {0, 1}, {1, 1}, Option{}), 0);
    algorithm.setRandomNumberOffset(77);
    EXPECT_EQ(algorithm.getRandomNumberOffset(), 77u);
}

TEST(WorldInterfaces, ProfilingRecord)
{
    // The count leaves out the creator's own reference: it reads 0 while the record is still
    // alive. That last reference is given up by removeReference at the end of the test.
    auto* record = new ProfData();
    {
        WorldRT world;
        world.setProfile(record);
        EXPECT_EQ(record->getRefCount(), 1);
        // Setting the same record again must not take a second reference, or the count would stay
        // above 0 after the world lets go.
        world.setProfile(record);
        EXPECT_EQ(record->getRefCount(), 1);
        world.setProfile(nullptr);
        EXPECT_EQ(world.getProfile(), nullptr);
        EXPECT_EQ(record->getRefCount(), 0);
        // Attached again so that the world's destructor has a reference to drop when the block
        // ends.
        world.setProfile(record);
        world.toggleProfiling(1);
        EXPECT_EQ(world.isProfilingEnabled(), 1);
    } // the world drops its reference
    EXPECT_EQ(record->getRefCount(), 0);
    record->removeReference();
}

TEST(WorldInterfaces, MeshLightFacesRaiseTheLightsBit)
{
    // Scene lights: 0 a point light, 1 a mesh light.
    PointLight point;
    MeshLight mesh;
    // Each row gives the faces' light indices and the flags before and after the call. In the
    // first row, face 1 refers to light 1, the mesh light, so 0x4 is added: 0x8 | 0x4 = 0xC.
    // Negative indices and indices at or past the light count match no light and must leave the
    // flags alone.
    const struct
    {
        const char* name;
        ShapeType type;
        std::vector<int32_t> indices;
        uint32_t flagsIn;
        uint32_t flagsOut;
        // When false, the scene holds the point light alone, so index 1 in the last row equals the
        // light count.
        bool meshLightInScene = true;
    } cases[] = {
        {"mesh light", SHAPE_POLYGON_MESH, {-1, 1}, 0x8, 0xC},
        {"no light", SHAPE_POLYGON_MESH, {-1, -1}, 0x8, 0x8},
        {"point light", SHAPE_POLYGON_MESH, {0}, 0x8, 0x8},
        {"index = light count", SHAPE_POLYGON_MESH, {2}, 0x8, 0x8},
        {"past the list", SHAPE_POLYGON_MESH, {-7, 1000}, 0x8, 0x8},
        {"curve", SHAPE_CURVE, {1}, 0x8, 0x8},
        {"bit already set", SHAPE_POLYGON_MESH, {1}, 0x4, 0x4},
        {"no mesh light in the scene", SHAPE_POLYGON_MESH, {0, 1}, 0x8, 0x8, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WiFaceShape shape(c.type, c.indices);
        {
            // The scene is declared inside its own block, after the shape, so it is gone before
            // the shape and lights it points to are destroyed.
            Scene scene;
            scene.pushBack(&point);
            if (c.meshLightInScene) scene.pushBack(&mesh);
            scene.pushBack(&shape);
            ASSERT_EQ(scene.getLights().getSize(), c.meshLightInScene ? 2u : 1u);
            uint32_t flags = c.flagsIn;
            WorldFactoryBase::flagRebuildLightsIfAnyShapeHasEmissiveMaterial(&scene, flags);
            EXPECT_EQ(flags, c.flagsOut);
            // In these cases the answer is known without the faces: a curve is not examined, the
            // bit is already up, or there is no mesh light to find. Scanning would cost time in
            // proportion to the face count.
            if (c.type == SHAPE_CURVE || (c.flagsIn & 0x4) || !c.meshLightInScene)
            {
                EXPECT_EQ(shape.m_reads, 0); // never scanned
            }
        }
    }
}
