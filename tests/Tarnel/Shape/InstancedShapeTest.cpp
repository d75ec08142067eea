// Shape instances: forwarding to the parent, material overrides and per-face
// tables, references on the parent, and the payload.
#include "MeshTestSupport.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include "Base/Error.h"
#include "Notify/PointerTranslator.h"
#include "Shape/CurveShape.h"
#include "Shape/InstancedShape.h"

#include <gtest/gtest.h>

using namespace Tarnel;
using TarnelTest::addVertices;
using TarnelTest::makeFace;

namespace
{
// The tests only compare these pointers and never read through them, so any distinct number can
// stand for a material.
const void* mat(uintptr_t v) { return reinterpret_cast<const void*>(v); }

// A mesh of n quads side by side, reporting its destruction.
class InstCountedMesh : public PolygonMesh
{
public:
    // Builds n + 1 columns of two vertices, so neighbouring quads share an edge. Column i holds
    // vertex 2i at y 0 and 2i + 1 at y 1. With n = 3 there are 8 vertices, and quad 1 is 2, 4, 5,
    // 3, counter-clockwise seen from +z.
    explicit InstCountedMesh(int n, bool* destroyed = nullptr) : m_destroyed(destroyed)
    {
        for (int i = 0; i <= n; ++i) addVertices(*this, {{float(i), 0, 0, 1}, {float(i), 1, 0, 1}});
        for (int i = 0; i < n; ++i) m_faces.pushBack(makeFace({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}));
        // Four floats make two uv entries, (0, 0) and (1, 1), whatever n is.
        TarnelTest::setUv2(*this, {0.f, 0.f, 1.f, 1.f});
        finishLoading();
        computeAabbsForElements();
    }
    ~InstCountedMesh() override
    {
        if (m_destroyed) *m_destroyed = true;
    }
    // Not owned. The destructor writes through it, so the flag must outlive the mesh; null turns
    // the report off.
    bool* m_destroyed;
};

TEST(InstancedShape, ForwardsGeometryToTheParent)
{
    // The parent is declared before its instances because locals are destroyed in reverse: each
    // instance gives back its reference while the mesh still exists.
    InstCountedMesh parent(3);
    parent.setMaterial(mat(0x10));
    parent.m_translation = {5, 0, 0, 0};
    InstancedShape inst(&parent);
    EXPECT_EQ(inst.getShapeType(), SHAPE_INSTANCE);
    // A new shape counts 0, as its creator's own hold is not included, so one instance makes 1.
    EXPECT_EQ(parent.getRefCount(), 1);
    EXPECT_EQ(inst.getParent(), &parent);
    EXPECT_EQ(inst.getNElements(), 3);
    EXPECT_EQ(inst.getNVtx(), parent.getNVtx());
    EXPECT_EQ(inst.getNNormal(), parent.getNNormal());
    EXPECT_EQ(inst.getNUv(0), 2);
    EXPECT_EQ(inst.getVtxPtr(), parent.getVtxPtr());
    EXPECT_EQ(inst.getNormalPtr(), parent.getNormalPtr());
    EXPECT_EQ(inst.getUvPtr(0), parent.getUvPtr(0));
    EXPECT_EQ(inst.getUvRangePtr(0), parent.getUvRangePtr(0));
    EXPECT_EQ(inst.getElement(2), parent.getElement(2));
    EXPECT_EQ(inst.getAabbsForElements(), parent.getAabbsForElements());
    // Entry 1 of channel 0 is the (1, 1) uv stored by the mesh's constructor.
    EXPECT_EQ(inst.getUv(1, 0).x, 1.f);
    EXPECT_EQ(inst.getMaterial(2), parent.getMaterial(2));
    EXPECT_FALSE(inst.hasPerFaceMaterial());
    // Boxes are the parent's, not moved by the instance's own transform.
    inst.m_translation = {-7, 0, 0, 0};
    EXPECT_EQ(inst.getWorldAabb().m_min.x, parent.getWorldAabb().m_min.x);
    // Three quads of width 1 span x 0 to 3; neither the parent's translation of 5 nor the
    // instance's -7 enters the local box.
    EXPECT_EQ(inst.getLocalAabb().m_max.x, 3.f);
    // An instance of an instance resolves down the chain.
    InstancedShape second(&inst);
    EXPECT_EQ(second.getNElements(), 3);
    EXPECT_EQ(second.getMaterial(0), parent.getMaterial(0));
    // The instance hands back the index it was given, while a polygon mesh answers with its own
    // m_sortedIdx.
    inst.setSortedParentIdx(42);
    EXPECT_EQ(inst.getSortedParentIdx(), 42u);
    parent.setSortedParentIdx(42);
    EXPECT_EQ(parent.getSortedParentIdx(), parent.m_sortedIdx);
}

TEST(InstancedShape, WithoutParentAnswersEmpty)
{
    InstancedShape inst(nullptr);
    EXPECT_EQ(inst.getNElements(), 0);
    EXPECT_EQ(inst.getNVtx(), 0);
    EXPECT_EQ(inst.getNUv(0), 0);
    EXPECT_EQ(inst.getVtxPtr(), nullptr);
    EXPECT_EQ(inst.getUvRangePtr(0), nullptr);
    EXPECT_EQ(inst.getElement(0), nullptr);
    EXPECT_EQ(inst.getAabbsForElements(), nullptr);
    EXPECT_EQ(inst.getMaterial(0), nullptr);
    EXPECT_FALSE(inst.hasPerFaceMaterial());
    // With nothing to enclose, the boxes must be empty ones, not a point at the origin.
    EXPECT_TRUE(inst.getLocalAabb().isEmpty());
    EXPECT_TRUE(inst.getWorldAabb().isEmpty());
    // All bits set is what an instance answers before any index has been given to it.
    EXPECT_EQ(inst.getSortedParentIdx(), 0xFFFFFFFFu);
}

TEST(InstancedShape, MaterialOverrides)
{
    struct Case
    {
        const char* name;
        std::vector<const void*> meshMaterials; // one per face, or a single one
        // Whether the instance gets a material of its own before the per-face call, which decides
        // what uncovered faces show.
        bool setMaterialFirst;
        std::vector<const void*> expected;
    };
    const void* e[4] = {mat(0xe0), mat(0xe1), mat(0xe2), mat(0xe3)};
    const void* p = mat(0x99);
    const void* own = mat(0x77);
    // Each row puts p on face 2 and reads all four faces. A per-face mesh keeps its other three
    // entries. A single mesh material stays on face 0 only; faces 1 and 3 then give the instance's
    // own material, or null if it has none.
    const Case cases[] = {
        {"per-face mesh", {e[0], e[1], e[2], e[3]}, false, {e[0], e[1], p, e[3]}},
        {"single mesh material", {e[0]}, false, {e[0], nullptr, p, nullptr}},
        {"single, own material set", {e[0]}, true, {e[0], own, p, own}},
    };
    for (const Case& c : cases)
    {
        InstCountedMesh parent(4);
        for (size_t i = 0; i < c.meshMaterials.size(); ++i)
            if (c.meshMaterials.size() == 1)
                parent.setMaterial(c.meshMaterials[0]);
            else
                parent.setMaterialFace(c.meshMaterials[i], static_cast<int>(i));
        InstancedShape inst(&parent);
        if (c.setMaterialFirst) inst.setMaterial(own);
        inst.setMaterialFace(p, 2);
        EXPECT_TRUE(inst.hasMaterialOverride());
        EXPECT_TRUE(inst.hasPerFaceMaterial()) << c.name;
        ASSERT_EQ(inst.getNPerFaceMaterials(), 4u) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(inst.getMaterial(i), c.expected[i]) << c.name << " face " << i;
        // A face outside 0 to 3 gives null even in the last row, where the instance has a material
        // to fall back on.
        EXPECT_EQ(inst.getMaterial(4), nullptr);
        EXPECT_EQ(inst.getMaterial(-1), nullptr);
    }

    // setMaterial empties the table, with one change notification.
    InstCountedMesh parent(4);
    InstancedShape inst(&parent);
    inst.setMaterialFace(p, 1);
    inst.setMaterial(own);
    EXPECT_EQ(inst.getNPerFaceMaterials(), 0u);
    // With the table gone, p no longer shows on face 1 and every face gives the instance's own
    // material.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(inst.getMaterial(i), own);
}

TEST(InstancedShape, SetMaterialFaceRefusesWhatItCannotHold)
{
    InstCountedMesh mesh(4);
    CurveShape curve;
    // Per-face materials need a polygon mesh as the direct parent. An instance of an instance is
    // refused too, although its getters resolve down the chain.
    InstancedShape ofMesh(&mesh), ofCurve(&curve), ofNothing(nullptr);
    InstancedShape ofInstance(&ofMesh);
    struct Case
    {
        InstancedShape* inst;
        int face;
    } cases[] = {{&ofMesh, 4}, {&ofMesh, -1}, {&ofCurve, 0}, {&ofNothing, 0}, {&ofInstance, 0}};
    for (const Case& c : cases)
    {
        try
        {
            c.inst->setMaterialFace(mat(1), c.face);
            // ADD_FAILURE records the failure without leaving the test, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted face " << c.face;
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 4);
        }
        // A refused call must change nothing: no table is left behind and no override is flagged.
        EXPECT_EQ(c.inst->getNPerFaceMaterials(), 0u);
        EXPECT_FALSE(c.inst->hasMaterialOverride());
    }
    // A table already built still refuses an index past it.
    ofMesh.setMaterialFace(mat(1), 3);
    EXPECT_THROW(ofMesh.setMaterialFace(mat(1), 4), Exception);
    // The mesh's own material list is untouched by the instance's table.
    EXPECT_EQ(mesh.m_materials.getSize(), 0u);
}

// The count is 2 with both instances, 1 after the scene lets go and 0 after the first delete.
// Reaching 0 does not destroy the mesh; the next release does.
TEST(InstancedShape, LastOwnerDestroysTheParent)
{
    bool destroyed = false;
    auto* parent = new InstCountedMesh(1, &destroyed);
    auto* a = new InstancedShape(parent);
    auto* b = new InstancedShape(parent);
    EXPECT_EQ(parent->getRefCount(), 2);
    parent->removeReference(); // the scene lets go first
    EXPECT_FALSE(destroyed);
    delete a;
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(parent->getRefCount(), 0);
    delete b;
    EXPECT_TRUE(destroyed);
}

TEST(InstancedShape, PayloadRoundTrip)
{
    InstCountedMesh parent(2);
    InstancedShape src(&parent);
    src.m_translation = {1, 2, 3, 0};
    src.setMaterial(mat(0x5000));
    TarnelTest::MemoryStream stream;
    src.serialize(stream);
    // Pins the payload size: the instance adds 17 bytes to the base part, so any change to what it
    // writes shows here.
    ASSERT_EQ(stream.getSize(), ShapeBase::kPayloadBytes + 17);

    InstCountedMesh loaded(2); // outlives the instance that will hold it
    InstancedShape dst(nullptr);
    dst.deserialize(stream, 13);
    EXPECT_EQ(stream.position(), stream.getSize());
    EXPECT_EQ(dst.m_translation.z, 3.f);
    EXPECT_TRUE(dst.hasMaterialOverride());
    // Until linked, the stored identity is never followed.
    EXPECT_EQ(dst.getParent(), nullptr);
    EXPECT_EQ(dst.getNElements(), 0);

    PointerTranslator translator;
    // The key is the address the parent had when src was written, and the value is the shape that
    // takes its place. fixPointer looks up the stored identity here.
    translator.pushBack(reinterpret_cast<uintptr_t>(&parent), static_cast<ShapeBase*>(&loaded));
    dst.fixPointer(&translator);
    EXPECT_EQ(dst.getParent(), &loaded);
    // Linking takes a reference just as the constructor does, so the count goes from 0 to 1.
    EXPECT_EQ(loaded.getRefCount(), 1);
    EXPECT_EQ(dst.getMaterial(0), nullptr); // the material was not recorded

    // A parent the translator does not know leaves the instance unlinked.
    InstancedShape orphan(nullptr);
    stream.reset();
    orphan.deserialize(stream, 13);
    PointerTranslator empty;
    orphan.fixPointer(&empty);
    EXPECT_EQ(orphan.getParent(), nullptr);
    // Still only dst's reference: the failed link took none.
    EXPECT_EQ(loaded.getRefCount(), 1);
}
} // namespace
