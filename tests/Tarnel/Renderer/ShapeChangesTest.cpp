// Shape property changes reach the engine shapes: flags, the transform,
// motion, whole-shape materials with their change flags, and per-face
// materials with one description per material in use.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <ChangeRecords.h>
#include <Kaltor.h>

#include "ClKernels/ShapeDataFlags.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PropertyChangeSupport.h"
#include "Shape/ShapeBase.h"

namespace
{
using tarneltest::engineValue;
using tarneltest::expectLanes;
using tarneltest::storeAndNotify;

// gtest builds a new fixture object for each test, so ctx, its engine and its material
// descriptions start fresh every time. The helpers cross from a scene graph node to the engine
// object behind it, which is where the checks look.
struct ShapeChangesFixture : ::testing::Test
{
    tarneltest::SceneContext ctx;

    // Two triangles sharing an edge.
    SGNode* twoFaceMesh()
    {
        // Four corners of a unit square, 12 bytes (three floats) apart. Face 0 takes corners 0, 1,
        // 2 and face 1 takes 0, 2, 3, so they share the edge 0-2. The face sizes 3 + 3 must add up
        // to the six indices.
        static const float v[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        static const int faces[2] = {3, 3};
        return ctx.renderer.CreateMesh(v, 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, idx, 4,
                                       nullptr, 0, nullptr, nullptr, faces, 2, nullptr);
    }
    SGNode* material(kzr_material_node_type type)
    {
        return ctx.create(NodeTypes::MaterialNode,
                          [type](SGNode* n) { n->properties.SetProperty(KZR_MATERIAL_NODE_TYPE, type); });
    }
    // Reads the key as a ShaderNodeBase pointer. The uber material test reads the same key as a
    // Tarnel::Node pointer, so keep this helper for plain shader materials such as diffuse and
    // emissive.
    static Tarnel::gm::ShaderNodeBase* shaderOf(SGNode* material)
    {
        return material->properties.GetProperty<Tarnel::gm::ShaderNodeBase*>(Tarnel::kShaderNodeKey);
    }
    // Gives null when the engine node is not a ShapeBase. Most callers dereference the result at
    // once, so pass only mesh or instance nodes.
    static Tarnel::ShapeBase* shapeOf(SGNode* node) { return dynamic_cast<Tarnel::ShapeBase*>(Tarnel::engineNodeOf(node)); }
    // Null means that the face holds no material or one that is not a GraphMaterialDesc.
    static const Tarnel::gm::GraphMaterialDesc* descOfFace(SGNode* node, int face)
    {
        return dynamic_cast<const Tarnel::gm::GraphMaterialDesc*>(shapeOf(node)->getMaterial(face));
    }
    // Counts the descriptions of the whole material system, not those of one shape. Tests
    // therefore take a baseline first and compare differences.
    uint64_t descriptionCount()
    {
        return dynamic_cast<Tarnel::GraphMaterialSystem*>(Tarnel::DevApi::getMaterialSystem(&ctx.api()))
            ->getGraphMaterialDescCount();
    }
    // Per-face assignment as the core makes it: the list first, then the notice.
    void assignFaces(SGNode* mesh, SGNode* mat, std::vector<int32_t> faces)
    {
        // The reference edits the stored list in place, so no SetProperty follows and the notice
        // below is the only signal of the change.
        auto& list = mesh->properties.GetProperty<SGNodeVector>(KZR_SHAPE_MATERIALS_PER_FACE);
        // Two slots match twoFaceMesh. Face numbers must be 0 or 1, because the write below
        // indexes the list with no range check of its own.
        if (list.empty())
            list.resize(2, nullptr);
        for (int32_t f : faces)
            list[static_cast<size_t>(f)] = mat;
        // The record points into the by-value faces vector, so it is valid only until this call
        // returns. With an empty faces vector the count is 0 and no slot is written, yet the
        // notice still names mat.
        MaterialFacesChange change{faces.data(), faces.size(), mat};
        mesh->NotifyPropertyChanged(KZR_SHAPE_MATERIALS_PER_FACE, &change);
    }
};

TEST_F(ShapeChangesFixture, FlagsAreOneForAnyNonzeroValue)
{
    SGNode* mesh = ctx.triangle();
    Tarnel::ShapeBase* shape = shapeOf(mesh);
    struct Row
    {
        SGKey key;
        int bit;
    };
    // Each key is paired with the one engine flag it drives, so a new visibility property needs a
    // row here to be covered.
    const Row rows[] = {
        {KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, SHAPEDATA_FLAG_VISIBLE_PRIMARY},
        {KZR_SHAPE_VISIBILITY_SHADOW, SHAPEDATA_FLAG_VISIBLE_SHADOW},
        {KZR_SHAPE_VISIBILITY_REFLECTION, SHAPEDATA_FLAG_VISIBLE_REFLECTION},
        {KZR_SHAPE_VISIBILITY_REFRACTION, SHAPEDATA_FLAG_VISIBLE_REFRACTION},
        {KZR_SHAPE_VISIBILITY_TRANSPARENT, SHAPEDATA_FLAG_VISIBLE_TRANSPARENT},
        {KZR_SHAPE_VISIBILITY_DIFFUSE, SHAPEDATA_FLAG_VISIBLE_DIFFUSE},
        {KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION, SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION},
        {KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION, SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION},
        {KZR_SHAPE_VISIBILITY_LIGHT, SHAPEDATA_FLAG_VISIBLE_LIGHT},
        {KZR_SHAPE_SHADOW_CATCHER_FLAG, SHAPEDATA_FLAG_SHADOW_CATCHER},
        {KZR_SHAPE_REFLECTION_CATCHER_FLAG, SHAPEDATA_FLAG_REFLECTION_CATCHER},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        // The value 5 shows that anything nonzero counts as on, not just 1. Storing 0 afterwards
        // proves that the same key also clears the bit, and leaves it off for the rows that
        // follow.
        storeAndNotify(mesh, row.key, SGInt(5));
        EXPECT_EQ(shape->m_flags & static_cast<uint32_t>(row.bit), static_cast<uint32_t>(row.bit));
        storeAndNotify(mesh, row.key, SGInt(0));
        EXPECT_EQ(shape->m_flags & static_cast<uint32_t>(row.bit), 0u);
    }
}

TEST_F(ShapeChangesFixture, TransformMotionAndValues)
{
    SGNode* mesh = ctx.triangle();
    Tarnel::Node* engine = Tarnel::engineNodeOf(mesh);
    const float angle = 0.5f;
    // Rotation about y by 0.5 combined with scale 2. The first row (c, 0, -s) has length sqrt(c*c
    // + s*s) = 2, which is the scale expected back. The translation 1, 2, 3 sits in the last row,
    // and the rotation comes back as axis (0, 1, 0) with the angle 0.5 in the fourth lane.
    const float c = 2.0f * std::cos(angle);
    const float s = 2.0f * std::sin(angle);
    const Kaltor::matrix placement(c, 0, -s, 0, 0, 2, 0, 0, s, 0, c, 0, 1, 2, 3, 1);
    storeAndNotify(mesh, KZR_SHAPE_TRANSFORM, placement);
    expectLanes(engineValue(ctx.api(), engine, "translation"), {1, 2, 3, 0});
    expectLanes(engineValue(ctx.api(), engine, "rotation"), {0, 1, 0, angle});
    expectLanes(engineValue(ctx.api(), engine, "scale"), {2, 2, 2, 0});

    Kaltor::matrix singular;
    // The 9 in the translation row is a marker: had the refused matrix reached the engine, the
    // translation read below would no longer be 1, 2, 3.
    singular[3][0] = 9.0f;
    singular[3][3] = 0.0f;
    tarneltest::expectRefused([&] { storeAndNotify(mesh, KZR_SHAPE_TRANSFORM, singular); },
                              KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed");
    expectLanes(engineValue(ctx.api(), engine, "translation"), {1, 2, 3, 0});

    // The fourth lane is treated differently by each motion property: linear motion drops the 5
    // and reads back 0, angular motion keeps 0.25 as its angle, and scale motion turns the 0 into
    // 1.
    storeAndNotify(mesh, KZR_SHAPE_LINEAR_MOTION, Kaltor::float3(1, 2, 3, 5));
    storeAndNotify(mesh, KZR_SHAPE_ANGULAR_MOTION, Kaltor::float3(0, 0, 1, 0.25f));
    storeAndNotify(mesh, KZR_SHAPE_SCALE_MOTION, Kaltor::float3(4, 5, 6, 0));
    expectLanes(engineValue(ctx.api(), engine, "linearmotion"), {1, 2, 3, 0});
    expectLanes(engineValue(ctx.api(), engine, "angularmotion"), {0, 0, 1, 0.25f});
    expectLanes(engineValue(ctx.api(), engine, "scalemotion"), {4, 5, 6, 1});

    // engineValue hands integers back as float lanes, so the mask 0x30 is compared as 48. Integers
    // this small are exact in a float, which makes the plain equality checks valid.
    storeAndNotify(mesh, KZR_SHAPE_OBJECT_GROUP_ID, SGUInt(7));
    storeAndNotify(mesh, KZR_SHAPE_LAYER_MASK, SGUInt(0x30));
    storeAndNotify(mesh, KZR_SHAPE_OBJECT_ID, SGUInt(42));
    storeAndNotify(mesh, KZR_SHAPE_SUBDIVISION_FACTOR, SGUInt(3));
    EXPECT_EQ(engineValue(ctx.api(), engine, "objectgroupid")[0], 7.0f);
    EXPECT_EQ(engineValue(ctx.api(), engine, "layer")[0], 48.0f);
    EXPECT_EQ(engineValue(ctx.api(), engine, "shapeid")[0], 42.0f);
    EXPECT_EQ(engineValue(ctx.api(), engine, "subd")[0], 3.0f);

    // The record is a sparse list of pairs in no particular vertex order: vertex 2 gets 0.5 and
    // vertex 0 gets 0.25. The values travel in the record alone, and nothing is stored on the node
    // beforehand.
    const int32_t vertices[2] = {2, 0};
    const float values[2] = {0.5f, 0.25f};
    VertexValueChange change{vertices, values, 2};
    mesh->NotifyPropertyChanged(KZR_SHAPE_PER_VERTEX_VALUE2, &change);
    EXPECT_EQ(shapeOf(mesh)->getVertexValue(2, 2), 0.5f);
    EXPECT_EQ(shapeOf(mesh)->getVertexValue(2, 0), 0.25f);

    storeAndNotify(mesh, KZR_OBJECT_NAME, SGString("box"));
    EXPECT_STREQ(ctx.api().getNodeName(engine), "box");
}

TEST_F(ShapeChangesFixture, WholeShapeMaterialsAndFlags)
{
    SGNode* mesh = ctx.triangle();
    SGNode* diffuse = material(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* emissive = material(KZR_MATERIAL_NODE_EMISSIVE);
    // The pointer is kept for the whole test, because plain materials are expected to change the
    // fields of this one description and not to replace it.
    const Tarnel::gm::GraphMaterialDesc* own = descOfFace(mesh, 0);
    ASSERT_NE(own, nullptr);
    // Drops the flags raised while the nodes were created, so that the next read shows only what
    // the assignment raised.
    ctx.takeFlags();

    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, diffuse);
    EXPECT_EQ(own->m_surface, shaderOf(diffuse));
    // Only bits 0x1 and 0x8 are compared. A diffuse material raises 0x8 alone, an emissive one
    // raises both, and going back from emissive to the default raises 0x8 alone again.
    EXPECT_EQ(ctx.takeFlags() & 0x9u, 0x8u);

    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, emissive);
    EXPECT_EQ(own->m_surface, shaderOf(emissive));
    EXPECT_EQ(ctx.takeFlags() & 0x9u, 0x9u);

    // Clearing goes back to the default material, without an engine call.
    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, static_cast<SGNode*>(nullptr));
    EXPECT_EQ(own->m_surface, dynamic_cast<Tarnel::gm::ShaderNodeBase*>(ctx.renderer.getDefaultMaterial()));
    EXPECT_EQ(own->m_volume, nullptr);
    EXPECT_EQ(descOfFace(mesh, 0), own);
    EXPECT_EQ(ctx.takeFlags() & 0x9u, 0x8u);

    // An uber material binds its own description.
    SGNode* uber = material(KZR_MATERIAL_NODE_UBERV2);
    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, uber);
    auto* principled = dynamic_cast<Tarnel::PrincipledMaterial*>(
        uber->properties.GetProperty<Tarnel::Node*>(Tarnel::kShaderNodeKey));
    ASSERT_NE(principled, nullptr);
    // The face now points at the root node of the uber material, while own still exists unbound.
    // That is why the volume check below goes through own and not through face 0.
    EXPECT_EQ(shapeOf(mesh)->getMaterial(0), principled->getRootNode());

    // The volume material goes on the shape's own description.
    storeAndNotify(mesh, KZR_SHAPE_VOLUME_MATERIAL, diffuse);
    EXPECT_EQ(own->m_volume, shaderOf(diffuse));
}

TEST_F(ShapeChangesFixture, InstancesGetADescriptionMeshesWithoutOneFail)
{
    SGNode* mesh = ctx.triangle();
    SGNode* diffuse = material(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* instance = ctx.create(NodeTypes::Instance, [mesh](SGNode* n) {
        n->properties.SetProperty(KZR_INSTANCE_BASE_SHAPE, mesh);
    });
    storeAndNotify(instance, KZR_SHAPE_MATERIAL, diffuse);
    const auto* desc = descOfFace(instance, 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->m_surface, shaderOf(diffuse));

    // Null is an accepted value for the material key while the shape has its description, so the
    // refusals below come from the absent description and not from the null.
    ctx.renderer.DestroyMatDescForShape(mesh);
    for (SGKey key : {KZR_SHAPE_MATERIAL, KZR_SHAPE_VOLUME_MATERIAL, KZR_SHAPE_HETERO_VOLUME})
        tarneltest::expectRefused([&] { storeAndNotify(mesh, key, static_cast<SGNode*>(nullptr)); },
                                  KZR_ERROR_INTERNAL_ERROR, "no desc for shape");
}

TEST_F(ShapeChangesFixture, PerFaceDescriptionsReusedAndPruned)
{
    SGNode* mesh = twoFaceMesh();
    ASSERT_NE(mesh, nullptr);
    SGNode* first = material(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* second = material(KZR_MATERIAL_NODE_DIFFUSE);
    // Taken after the mesh and both materials exist, so later differences count only the
    // descriptions made for per-face use.
    const uint64_t ownOnly = descriptionCount();
    ctx.takeFlags();

    assignFaces(mesh, first, {0});
    EXPECT_EQ(descriptionCount(), ownOnly + 1);
    ASSERT_NE(descOfFace(mesh, 0), nullptr);
    EXPECT_EQ(descOfFace(mesh, 0)->m_surface, shaderOf(first));
    // A per-face assignment raises 0x1 even for a diffuse material, unlike the whole-shape
    // assignment.
    EXPECT_EQ(ctx.takeFlags() & 0x1u, 0x1u);

    // The same material on another face reuses its description.
    assignFaces(mesh, first, {1});
    EXPECT_EQ(descriptionCount(), ownOnly + 1);
    EXPECT_EQ(descOfFace(mesh, 1), descOfFace(mesh, 0));

    // A second material on every face the first held prunes the first.
    assignFaces(mesh, second, {0, 1});
    // One description added for the second material and one dropped for the first, which no face
    // holds any more, leave the count at baseline + 1.
    EXPECT_EQ(descriptionCount(), ownOnly + 1);
    EXPECT_EQ(descOfFace(mesh, 0)->m_surface, shaderOf(second));
    EXPECT_EQ(descOfFace(mesh, 1), descOfFace(mesh, 0));

    // A notice naming no face keeps the list valid.
    assignFaces(mesh, first, {});
    // The notice alone creates a description for the first material although both faces still hold
    // the second, hence baseline + 2.
    EXPECT_EQ(descriptionCount(), ownOnly + 2);

    // All per-face assignments removed: only the shape's own description stays.
    mesh->properties.SetProperty(KZR_SHAPE_MATERIALS_PER_FACE, SGNodeVector());
    // The null record means that there is no face list to apply; the handler has to work from the
    // emptied property.
    mesh->NotifyPropertyChanged(KZR_SHAPE_MATERIALS_PER_FACE, nullptr);
    EXPECT_EQ(descriptionCount(), ownOnly);
}
TEST_F(ShapeChangesFixture, DeletedMaterialsLeaveTheShapes)
{
    SGNode* mesh = ctx.triangle();
    SGNode* diffuse = material(KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* uber = material(KZR_MATERIAL_NODE_UBERV2);
    const Tarnel::gm::GraphMaterialDesc* own = descOfFace(mesh, 0);
    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, diffuse);
    // The same material sits in both slots, so one deletion has to clear both: the surface falls
    // back to the default material and the volume to null.
    storeAndNotify(mesh, KZR_SHAPE_VOLUME_MATERIAL, diffuse);
    ctx.graph->DeleteNode(diffuse);
    EXPECT_EQ(own->m_surface, dynamic_cast<Tarnel::gm::ShaderNodeBase*>(ctx.renderer.getDefaultMaterial()));
    EXPECT_EQ(own->m_volume, nullptr);

    storeAndNotify(mesh, KZR_SHAPE_MATERIAL, uber);
    // The uber material has displaced own on the face, so its deletion must bind own again and not
    // just reset a field.
    EXPECT_NE(shapeOf(mesh)->getMaterial(0), own);
    ctx.graph->DeleteNode(uber);
    EXPECT_EQ(shapeOf(mesh)->getMaterial(0), own);
}
} // namespace
