// The scene splits its polygon meshes into triangles together with the
// instances that carry per-face materials, and leaves the other instances alone.
#include "../Shape/MeshTestSupport.h"

#include "Scene/Scene.h"
#include "Shape/InstancedShape.h"
#include "Shape/PolygonMesh.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tarnel;

namespace
{
const void* sceneMat(uintptr_t v) { return reinterpret_cast<const void*>(v); }

PolygonMesh* newQuadPair()
{
    auto* m = new PolygonMesh;
    for (int i = 0; i < 6; ++i) TarnelTest::addVertices(*m, {{float(i % 3), float(i / 3), 0, 1}});
    m->m_faces.pushBack(TarnelTest::makeFace({0, 1, 4, 3}));
    m->m_faces.pushBack(TarnelTest::makeFace({1, 2, 5, 4}));
    m->computeAabbsForElements();
    m->setMaterialFace(sceneMat(0xA), 0);
    m->setMaterialFace(sceneMat(0xB), 1);
    return m;
}
} // namespace

TEST(SceneTriangulate, SplitsMeshesWithTheirPerFaceInstances)
{
    auto* scene = new Scene("s");
    PolygonMesh* mesh = newQuadPair();
    auto* perFace = new InstancedShape(mesh);
    perFace->setMaterialFace(sceneMat(0xC), 0);
    perFace->setMaterialFace(sceneMat(0xD), 1);
    auto* single = new InstancedShape(mesh);
    single->setMaterial(sceneMat(0xE));
    for (ShapeBase* s : {static_cast<ShapeBase*>(mesh), static_cast<ShapeBase*>(perFace), static_cast<ShapeBase*>(single)})
    {
        scene->pushBack(s);
        s->removeReference();
    }

    scene->triangulate();

    EXPECT_EQ(mesh->getNElements(), 4);
    ASSERT_EQ(perFace->getNPerFaceMaterials(), 4u);
    const void* expected[4] = {sceneMat(0xC), sceneMat(0xC), sceneMat(0xD), sceneMat(0xD)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(perFace->getMaterial(i), expected[i]) << i;
    // An instance with one material of its own is not handed to the split.
    EXPECT_EQ(single->getNPerFaceMaterials(), 0u);
    EXPECT_EQ(single->getMaterial(3), sceneMat(0xE));

    // A second pass finds only triangles and changes nothing.
    scene->triangulate();
    EXPECT_EQ(mesh->getNElements(), 4);
    scene->removeReference();
}
